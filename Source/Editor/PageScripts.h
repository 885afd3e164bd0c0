#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The scripts the editor's timer sends to the page's globals. Each script tests that its global
    exists first, so a page that has not defined it yet (or the tuning panel still loading) simply
    misses the call. The texts are part of the page contract and must not change.
*/
namespace PageScripts
{
    /** A peak level as the meter's percentage: limited to 1.0, times 100, cut towards zero. */
    int levelPercent (float level) noexcept;

    /** "if (window.updateMeterLevels) window.updateMeterLevels(left, right);" */
    juce::String levels (float leftLevel, float rightLevel);

    /** Note-on pieces for every note held now but not before, then note-off pieces for every note
        held before but not now, each group in ascending note order, joined into one script. Words
        are the held-note mask: bit n of low is note n, bit n of high is note 64 + n. Empty when
        nothing changed.
    */
    juce::String noteChanges (uint64_t low, uint64_t high, uint64_t lastLow, uint64_t lastHigh);

    /** The updateHeldNotes call with the sounding notes and their frequencies, index for index;
        frequencies with exactly four decimals.
    */
    juce::String heldNotes (const juce::Array<int>& notes, const juce::Array<double>& frequencies);
}
