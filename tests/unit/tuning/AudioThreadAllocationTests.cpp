#include <gtest/gtest.h>

#include "Tuning/TuningEngine.h"
#include "TuningTestHelpers.h"

#include <thread>

// The sanitiser runtime brings its own allocator; these checks run in the plain build.
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)

#include "HeapCallCounter.h"

using tollvane::test::heapCallsDuring;

namespace
{

    void automate (TuningEngine& engine)
    {
        for (int i = 0; i < 3; ++i)
        {
            engine.setReferenceFrequency (i % 2 == 0 ? 445.0 : 440.0);
            engine.setOctaveStretch (i % 2 == 0 ? 1.1f : 1.0f);
            engine.setPitchBendRange (i % 2 == 0 ? 12.0f : 2.0f);

            for (int preset : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1 })
                engine.setBuiltInPreset (static_cast<TuningEngine::BuiltInPreset> (preset));
        }
    }

    void playEveryNote (TuningEngine& engine)
    {
        double sum = 0.0;

        for (int n = 0; n < 128; ++n)
        {
            engine.setNoteBend (n, 3000 + 64 * n);
            sum += engine.getNoteFrequency (n);
            engine.clearNoteBend (n);
            sum += engine.getNoteFrequency (n);
        }

        EXPECT_GT (sum, 0.0);
    }
}

TEST (TuningAudioThread, NoteReadsAndBendsNeverTouchTheHeap)
{
    TuningEngine engine;
    engine.setCustomIntervals (tollvane::test::equalDivisions (31, 1200.0), "Thirty-one");

    // The counter does see the heap: a message-thread change allocates.
    ASSERT_GT (heapCallsDuring ([&] { engine.setCustomIntervals (tollvane::test::pythagorean(), "P"); }), 0);
    EXPECT_EQ (heapCallsDuring ([&] { playEveryNote (engine); }), 0);
}

TEST (TuningAudioThread, AutomationNeverTouchesTheHeap)
{
    TuningEngine engine;

    // A long custom list and a name of its own, which the temperaments then replace.
    engine.setCustomIntervals (tollvane::test::equalDivisions (31, 1200.0), juce::String ("My scale ") + juce::String (31));
    engine.setTonic (4);
    engine.setKeyboardMapping (12, 0, 127, 60, 69, 12, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    engine.updateFrequencyTable();

    EXPECT_EQ (heapCallsDuring ([&] { automate (engine); }), 0);

    // The names replaced on the way are released later, by the message thread.
    engine.setCustomIntervals (tollvane::test::pythagorean(), juce::String ("Another ") + juce::String (12));
    EXPECT_EQ (heapCallsDuring ([&] { automate (engine); }), 0);
}

TEST (TuningAudioThread, AutomationWhileTheScaleIsLockedNeverTouchesTheHeap)
{
    TuningEngine engine;
    engine.setCustomIntervals (tollvane::test::pythagorean(), juce::String ("Mine ") + juce::String (1));
    int calls = -1;

    {
        const auto heldByAWriter = engine.lockScale();
        std::thread audio ([&] { calls = heapCallsDuring ([&] { automate (engine); playEveryNote (engine); }); });
        audio.join();
    }

    EXPECT_EQ (calls, 0);
    EXPECT_EQ (engine.getActiveTuningName(), ""); // the last value, -1, has no table
}

#endif
