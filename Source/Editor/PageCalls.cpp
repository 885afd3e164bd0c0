/*
 * Builds the call records the editor's timer sends to the page, all as data: meter percentages,
 * note-on and note-off calls found by comparing the 128-note held mask with the last one reported,
 * and the held-notes call with rounded frequencies.
 */
#include "Editor/PageCalls.h"

#include <cmath>

namespace PageCalls
{
    // Worked example: 0.876f gives 87.6, cut to 87; 1.5f is limited to 1.0 and gives 100.
    int levelPercent (float level) noexcept
    {
        // Levels are peak magnitudes and never negative, so only the top needs a limit.
        return static_cast<int> (juce::jmin (level, 1.0f) * 100.0f);
    }

    Call levels (float leftLevel, float rightLevel)
    {
        return { "updateMeterLevels", { levelPercent (leftLevel), levelPercent (rightLevel) } };
    }

    namespace
    {
        bool isSet (uint64_t word, int bit) noexcept { return ((word >> bit) & 1u) != 0; }

        void appendChanged (std::vector<Call>& calls, const char* function, uint64_t now, uint64_t before, int firstNote)
        {
            // A note is appended only when its bit is set in now and clear in before, so passing
            // the masks in swapped order finds the released notes.
            for (int n = 0; n < 64; ++n)
                if (isSet (now, n) && ! isSet (before, n))
                    calls.push_back ({ function, { firstNote + n } });
        }
    }

    std::vector<Call> noteChanges (uint64_t low, uint64_t high, uint64_t lastLow, uint64_t lastHigh)
    {
        std::vector<Call> calls;
        appendChanged (calls, "tuningNoteOn", low, lastLow, 0);
        // Bit n of the high words is note 64 + n, so bit 5 here yields note 69.
        appendChanged (calls, "tuningNoteOn", high, lastHigh, 64);
        // With lastLow bit 60 set and low bit 60 clear, this adds tuningNoteOff (60), after every
        // note-on.
        appendChanged (calls, "tuningNoteOff", lastLow, low, 0);
        appendChanged (calls, "tuningNoteOff", lastHigh, high, 64);
        return calls;
    }

    Call heldNotes (const juce::Array<int>& notes, const juce::Array<double>& frequencies)
    {
        juce::Array<juce::var> noteValues, frequencyValues;

        for (auto note : notes)
            noteValues.add (note);

        for (auto frequency : frequencies)
            frequencyValues.add (std::round (frequency * 10000.0) / 10000.0);

        return { "updateHeldNotes", { noteValues, frequencyValues } };
    }
}
