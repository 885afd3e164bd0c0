/*
 * Builds the script texts the editor's timer runs in the page; each calls a page global only after
 * testing that it exists, and the note changes come from comparing the current held-note masks
 * with the last ones reported.
 */
#include "Editor/PageScripts.h"

namespace PageScripts
{
    // Worked example: 0.876f gives 87.6, cut to 87; anything at or above 1.0 gives 100.
    int levelPercent (float level) noexcept
    {
        // Levels are peak magnitudes and never negative, so only the top needs a limit.
        return static_cast<int> (juce::jmin (level, 1.0f) * 100.0f);
    }

    juce::String levels (float leftLevel, float rightLevel)
    {
        // Both percentages are ints, so %d prints them as whole numbers, such as
        // updateMeterLevels(87, 100).
        return juce::String::formatted ("if (window.updateMeterLevels) window.updateMeterLevels(%d, %d);",
                                        levelPercent (leftLevel), levelPercent (rightLevel));
    }

    namespace
    {
        bool isSet (uint64_t word, int bit) noexcept { return ((word >> bit) & 1u) != 0; }

        void appendChanged (juce::String& script, const char* format, uint64_t now, uint64_t before, int firstNote)
        {
            // Each set bit of now that is clear in before adds one formatted piece, in ascending
            // bit order.
            for (int n = 0; n < 64; ++n)
                if (isSet (now, n) && ! isSet (before, n))
                    script << juce::String::formatted (format, firstNote + n);
        }
    }

    juce::String noteChanges (uint64_t low, uint64_t high, uint64_t lastLow, uint64_t lastHigh)
    {
        // The pieces carry no spaces or newlines, since several are concatenated into one script.
        static constexpr const char* noteOn = "if(window.tuningNoteOn)window.tuningNoteOn(%d);";
        static constexpr const char* noteOff = "if(window.tuningNoteOff)window.tuningNoteOff(%d);";

        juce::String script;
        appendChanged (script, noteOn, low, lastLow, 0);
        appendChanged (script, noteOn, high, lastHigh, 64);
        // Note-offs reuse the helper with the masks swapped, so all note-on pieces come before any
        // note-off piece.
        appendChanged (script, noteOff, lastLow, low, 0);
        appendChanged (script, noteOff, lastHigh, high, 64);
        return script;
    }

    juce::String heldNotes (const juce::Array<int>& notes, const juce::Array<double>& frequencies)
    {
        juce::StringArray noteTexts, frequencyTexts;

        for (auto note : notes)
            noteTexts.add (juce::String (note));

        for (auto frequency : frequencies)
            frequencyTexts.add (juce::String (frequency, 4));

        // With no notes sounding, both lists are empty and the call reads updateHeldNotes([],[]).
        return "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes(["
             + noteTexts.joinIntoString (",") + "],[" + frequencyTexts.joinIntoString (",") + "]);";
    }
}
