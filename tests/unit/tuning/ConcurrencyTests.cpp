/*
 * Runs a TuningEngine under three threads at once: a message thread changing scale, tonic, stretch
 * and reference; an automation thread changing reference, stretch and built-in preset; and an
 * audio thread reading every note's frequency. Every value read must appear in some table that a
 * single-threaded engine builds from one combination of those settings. PossibleTables is built
 * before the threads start, with the same keyboard mapping as the stressed engine. After the
 * joins, the engine's final table is rebuilt on a fresh engine from its locked scale and atomics,
 * and the two are compared note by note.
 */
#include <gtest/gtest.h>

#include "Tuning/TuningEngine.h"
#include "TuningTestHelpers.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The values the threads below move between.
    const std::vector<double> sevenDegrees { 0, 190, 380, 510, 700, 890, 1080, 1200 };
    const std::vector<double> twelveJust { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 1017.6, 1088.27, 1200 };
    // Each pair is indexed by (i / n) % 2 in runStress, where n is that thread's number of switch
    // cases, so a value flips once per full cycle: message-thread iterations 0 to 4 use index 0
    // and 5 to 9 use index 1.
    const double messageReferences[] { 440.0, 442.0 };
    const double automationReferences[] { 440.0, 450.0 };
    const float messageStretches[] { 1.0f, 1.1f };
    const float automationStretches[] { 1.0f, 1.2f };
    const int tonics[] { 0, 3 };
    const TuningEngine::BuiltInPreset automatedPresets[] { TuningEngine::Pythagorean, TuningEngine::Vallotti };

    // The mapping's own reference (middle-C-like), which master tune only fine-tunes.
    constexpr double mappingReference = 261.625565;

    // Every frequency a note can have in a table built from one consistent state of the threads.
    struct PossibleTables
    {
        // values[n] holds every frequency note n took across all combinations, sorted at the end
        // of construction so contains can binary-search it.
        std::array<std::vector<double>, 128> values;

        // Builds one engine for each of five scale choices × two tonics × three references × three
        // stretches, 90 tables in all. The references and stretches are the unions of the message
        // and automation values, so any mix the two writers can leave is covered.
        explicit PossibleTables (const std::vector<int>& mapping)
        {
            // The empty lambda keeps the engine's starting scale, which the audio thread may read
            // before either writer has run.
            std::vector<std::function<void (TuningEngine&)>> scales {
                [] (TuningEngine&) {},
                [] (TuningEngine& e) { e.setCustomIntervals (sevenDegrees, "Seven"); },
                [] (TuningEngine& e) { e.setCustomIntervals (twelveJust, "Just"); },
            };

            for (auto preset : automatedPresets)
                scales.push_back ([preset] (TuningEngine& e) { e.setBuiltInPreset (preset); });

            for (auto& scale : scales)
                for (int t : tonics)
                    for (double reference : { 440.0, 442.0, 450.0 })
                        for (float stretch : { 1.0f, 1.1f, 1.2f })
                        {
                            TuningEngine engine;

                            // The mapping goes in before the scale, with the same reference the
                            // stressed engine gets in stressAndCheck.
                            if (! mapping.empty())
                                engine.setKeyboardMapping ((int) mapping.size(), 0, 127, 60, 69, 0, mapping, mappingReference);

                            scale (engine);
                            engine.setTonic (t);
                            engine.setReferenceFrequency (reference);
                            engine.setOctaveStretch (stretch);
                            engine.updateFrequencyTable();

                            for (int n = 0; n < 128; ++n)
                                values[(size_t) n].push_back (engine.getNoteFrequency (n));
                        }

            for (auto& v : values)
                std::sort (v.begin(), v.end());
        }

        // Matches within a relative 1e-12 either side: lower_bound finds the first stored value at
        // or above hz minus the margin, and that value must not exceed hz plus it. At 440 Hz the
        // window is about ±4.4e-10.
        bool contains (int note, double hz) const
        {
            const auto& v = values[(size_t) note];
            const auto it = std::lower_bound (v.begin(), v.end(), hz * (1.0 - 1e-12));
            return it != v.end() && *it <= hz * (1.0 + 1e-12);
        }
    };

    struct StressResult
    {
        // Written only by the audio thread and read only after it joins, so plain longs are
        // enough.
        long reads = 0, foreignValues = 0, readsOver10us = 0;
        double worstReadMicroseconds = 0.0;
    };

    StressResult runStress (TuningEngine& engine, const PossibleTables& possible, std::chrono::milliseconds duration)
    {
        // Each loop checks this only between iterations, so a join waits for the call or 128-note
        // sweep in progress.
        std::atomic<bool> running { true };
        StressResult result;

        // The message thread: page functions, Scala files, restored state.
        std::thread messageThread ([&] {
            for (int i = 0; running.load(); ++i)
            {
                // Five steps per cycle; case 4 rebuilds the table from whatever the other cases
                // left.
                switch (i % 5)
                {
                    case 0:
                        engine.setCustomIntervals ((i / 5) % 2 == 0 ? sevenDegrees : twelveJust, "Message");
                        break;
                    case 1:
                        engine.setTonic (tonics[(i / 5) % 2]);
                        break;
                    case 2:
                        engine.setOctaveStretch (messageStretches[(i / 5) % 2]);
                        break;
                    case 3:
                        engine.setReferenceFrequency (messageReferences[(i / 5) % 2]);
                        break;
                    default:
                        engine.updateFrequencyTable();
                        break;
                }
            }
        });

        // Host automation of the tuning parameters, as parameterChanged would run it on the audio thread.
        std::thread automationThread ([&] {
            for (int i = 0; running.load(); ++i)
            {
                switch (i % 3)
                {
                    case 0:
                        engine.setReferenceFrequency (automationReferences[(i / 3) % 2]);
                        break;
                    case 1:
                        engine.setOctaveStretch (automationStretches[(i / 3) % 2]);
                        break;
                    default:
                        engine.setBuiltInPreset (automatedPresets[(i / 3) % 2]);
                        break;
                }
            }
        });

        // Note-ons: every note, over and over, timing each read.
        std::thread audioThread ([&] {
            while (running.load())
            {
                for (int n = 0; n < 128; ++n)
                {
                    const auto start = Clock::now();
                    const double hz = engine.getNoteFrequency (n);
                    // Only getNoteFrequency is timed; the contains lookup comes after the clock is
                    // read.
                    const std::chrono::duration<double, std::micro> took = Clock::now() - start;

                    result.worstReadMicroseconds = std::max (result.worstReadMicroseconds, took.count());
                    result.readsOver10us += took.count() > 10.0 ? 1 : 0;
                    ++result.reads;

                    // A value found in no possible table is a frequency no single consistent state
                    // produces.
                    if (! possible.contains (n, hz))
                        ++result.foreignValues;
                }
            }
        });

        std::this_thread::sleep_for (duration);
        running.store (false);
        messageThread.join();
        automationThread.join();
        audioThread.join();
        return result;
    }

    // After the threads stop, the table must show the engine's final state, not an earlier one.
    void expectTableMatchesFinalState (TuningEngine& engine)
    {
        TuningEngine fresh;

        {
            const auto scale = engine.lockScale();
            fresh.setKeyboardMapping (scale->kbmMapSize, scale->kbmFirstNote, scale->kbmLastNote, scale->kbmMiddleNote,
                                      scale->kbmReferenceNote, scale->kbmFormalOctave, scale->kbmMapping,
                                      scale->kbmReferenceFrequency);
            fresh.setCustomIntervals (scale->intervals, scale->scaleName);

            // The kbm fields are copied even when unused, so when the engine had no active mapping
            // the fresh one is reset to match.
            if (! scale->kbmActive)
                fresh.resetKeyboardMapping();
        }

        fresh.setTonic (engine.tonic.load());
        fresh.setReferenceFrequency (engine.referenceFrequency.load());
        fresh.setOctaveStretch (engine.octaveStretch.load());
        fresh.updateFrequencyTable();

        // The tolerance is relative: 1e-9 of the expected frequency, about 4.4e-7 Hz at 440 Hz.
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR (engine.getNoteFrequency (n), fresh.getNoteFrequency (n), 1e-9 * fresh.getNoteFrequency (n)) << n;
    }

    void stressAndCheck (const std::vector<int>& mapping)
    {
        const PossibleTables possible (mapping);
        TuningEngine engine;

        if (! mapping.empty())
        {
            engine.setKeyboardMapping ((int) mapping.size(), 0, 127, 60, 69, 0, mapping, mappingReference);
            engine.updateFrequencyTable();
        }

        const auto result = runStress (engine, possible, std::chrono::milliseconds (400));

        // Timed, never asserted: the worst case includes the scheduler taking the reader off its core.
        std::cout << "  " << result.reads << " reads, worst " << result.worstReadMicroseconds << " us, "
                  << result.readsOver10us << " over 10 us" << std::endl;
        // Without reads, the zero foreign-value check below would pass with nothing checked.
        EXPECT_GT (result.reads, 0);
        EXPECT_EQ (result.foreignValues, 0) << "values that no complete table of these states holds";
        expectTableMatchesFinalState (engine);
    }
}

TEST (TuningConcurrency, EveryReadComesFromACompleteTablePlainPath)
{
    stressAndCheck ({});
}

TEST (TuningConcurrency, EveryReadComesFromACompleteTableMappingPath)
{
    // A map size of 10 is passed; the -1 entry is recorded by PossibleTables like any other key,
    // so whatever the engine answers for it must match too.
    stressAndCheck ({ 0, 2, 4, 5, 7, 9, 11, -1, 1, 3 });
}
