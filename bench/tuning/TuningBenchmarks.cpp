#include <benchmark/benchmark.h>

#include "Tuning/TuningEngine.h"

namespace
{
    // A note-on's read: one table entry, one bend check (no bend held).
    void getNoteFrequency (benchmark::State& state)
    {
        TuningEngine engine;
        engine.setBuiltInPreset (TuningEngine::WerckmeisterIII);
        int note = 0;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (engine.getNoteFrequency (note));
            note = (note + 1) & 127;
        }
    }

    // The same read for notes whose wheel is away from the centre: one power of two more.
    void getNoteFrequencyBent (benchmark::State& state)
    {
        TuningEngine engine;

        for (int n = 0; n < 128; ++n)
            engine.setNoteBend (n, 12000);

        int note = 0;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (engine.getNoteFrequency (note));
            note = (note + 1) & 127;
        }
    }

    // A full rebuild from the message thread: 128 notes through the keyboard mapping, under the lock.
    void fullRebuild (benchmark::State& state)
    {
        TuningEngine engine;
        std::vector<double> thirtyOne;

        for (int i = 0; i <= 31; ++i)
            thirtyOne.push_back (1200.0 * i / 31.0);

        engine.setCustomIntervals (thirtyOne, "31");
        engine.setTonic (3);
        engine.setKeyboardMapping (12, 0, 127, 69, 69, 31, { 0, 3, 5, 8, 10, 13, 16, 18, 21, 23, 26, 29 });

        for (auto _ : state)
            engine.updateFrequencyTable();
    }

    // What host automation of the master tune costs the audio thread: 128 powers of two, no lock.
    void automatedReferenceChange (benchmark::State& state)
    {
        TuningEngine engine;
        bool high = false;

        for (auto _ : state)
        {
            engine.setReferenceFrequency (high ? 442.0 : 440.0);
            high = ! high;
        }
    }

    // Host automation of the temperament (the list is installed under an uncontended try-lock).
    void automatedTemperamentChange (benchmark::State& state)
    {
        TuningEngine engine;
        bool other = false;

        for (auto _ : state)
        {
            engine.setBuiltInPreset (other ? TuningEngine::Vallotti : TuningEngine::Pythagorean);
            other = ! other;
        }
    }
}

BENCHMARK (getNoteFrequency);
BENCHMARK (getNoteFrequencyBent);
BENCHMARK (fullRebuild);
BENCHMARK (automatedReferenceChange);
BENCHMARK (automatedTemperamentChange);
BENCHMARK_MAIN();
