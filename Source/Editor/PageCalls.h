#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** What the editor's timer tells the page: calls of the page's four global functions, as a name
    and its arguments. They travel as data (WebBrowserComponent::callPageFunction), never as
    script text with the values written into it, which would be a new text for the page's engine
    to parse and compile on nearly every tick while notes play. A page that has not defined a
    global yet (or whose tuning panel is still loading) simply misses the call.
*/
namespace PageCalls
{
    struct Call
    {
        juce::String function;
        juce::Array<juce::var> arguments;
    };

    /** A peak level as the meter's percentage: limited to 1.0, times 100, cut towards zero. */
    int levelPercent (float level) noexcept;

    /** updateMeterLevels (leftPercent, rightPercent). */
    Call levels (float leftLevel, float rightLevel);

    /** tuningNoteOn (note) for every note held now but not before, then tuningNoteOff (note) for
        every note held before but not now, each group in ascending note order. Words are the
        held-note mask: bit n of low is note n, bit n of high is note 64 + n. Empty when nothing
        changed.
    */
    std::vector<Call> noteChanges (uint64_t low, uint64_t high, uint64_t lastLow, uint64_t lastHigh);

    /** updateHeldNotes (notes, frequencies): the sounding notes and their frequencies in Hz,
        index for index, the frequencies rounded to four decimals.
    */
    Call heldNotes (const juce::Array<int>& notes, const juce::Array<double>& frequencies);
}
