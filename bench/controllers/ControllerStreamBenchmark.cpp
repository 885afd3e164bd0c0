// Cost of controller streams under held notes: 16 notes at the largest voice settings (Unison 4,
// Sub and Oct in full, High Fidelity, the longest Body Time) through the processor's own block
// path at 48 kHz in blocks of 512, with every message at its own sample as an LV2 host delivers
// them. Each stream is measured against the notes alone; the summary prints the share of a core
// and that ratio (the target is at most 1.5 for any stream, and 1 for messages nothing uses).

#include <benchmark/benchmark.h>

#include "../../tests/support/ScopedEnvironment.h"
#include "../../tests/support/TestHelpers.h"
#include "Processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numNotes = 16;
    constexpr int blocksPerStrike = 188; // the notes are struck again about every 2 s, so they never die out

    // clang-format off
    const std::pair<const char*, float> largestSettings[] {
        { "unisonCount", 4.0f }, { "octaveBlendSub", 1.0f }, { "octaveBlendOct", 1.0f }, { "highFidelity", 1.0f },
        { "bodyTime", 5000.0f },
    };
    // clang-format on

    // The messages a block carries besides the notes, written into the block's MIDI.
    using Stream = std::function<void (juce::MidiBuffer&, int64_t block)>;

    // A wheel moving up and down over a quarter of its travel, one message every `spacing` samples,
    // each at a new position.
    Stream wheelEvery (int spacing)
    {
        return [spacing] (juce::MidiBuffer& midi, int64_t block) {
            for (int i = 0; i < blockSize; i += spacing)
            {
                const auto step = (block * blockSize + i) / spacing;
                const int travel = (int) (step % 4096);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (travel < 2048 ? travel : 4096 - travel)), i);
            }
        };
    }

    // A modulation wheel nobody listens to: 100 messages a block.
    void hundredModWheelMessages (juce::MidiBuffer& midi, int64_t block)
    {
        for (int i = 0; i < 100; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) ((block + i) % 128)), i * blockSize / 100);
    }

    // Channel pressure at every sample, as some controllers stream it.
    void pressureEverySample (juce::MidiBuffer& midi, int64_t block)
    {
        for (int i = 0; i < blockSize; ++i)
            midi.addEvent (juce::MidiMessage::channelPressureChange (1, (int) ((block + i) % 128)), i);
    }

    struct Case
    {
        const char* name;
        Stream stream;
    };

    const Case cases[] {
        { "notes alone", {} },
        { "wheel every sample", wheelEvery (1) },
        { "wheel every 8 samples", wheelEvery (8) },
        { "100 CC 1 a block", hundredModWheelMessages },
        { "pressure every sample", pressureEverySample },
    };

    std::map<std::string, double>& percentOfACore()
    {
        static std::map<std::string, double> fastest;
        return fastest;
    }

    void run (benchmark::State& state, const Case& c)
    {
        auto processor = std::make_unique<TollvaneAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        for (const auto& [id, value] : largestSettings)
            tollvane::test::setParameter (processor->apvts, id, value);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8 * 1024);
        int64_t block = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            midi.clear();
            if (block % blocksPerStrike == 0)
                for (int n = 0; n < numNotes; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 45 + 2 * n, (juce::uint8) 100), 0);
            if (c.stream)
                c.stream (midi, block);
            ++block;
            state.ResumeTiming();

            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto samples = (double) state.iterations() * blockSize;
        state.counters["percent_core_at_48k"] = benchmark::Counter (samples / (sampleRate * 100.0),
                                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Keeps the fastest repetition of each case: the machine is shared while we measure.
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto it = run.counters.find ("percent_core_at_48k");
                if (it == run.counters.end() || run.run_type != Run::RT_Iteration)
                    continue;

                const auto name = run.run_name.function_name;
                auto& fastest = percentOfACore()[name];
                fastest = fastest > 0.0 ? std::min (fastest, it->second.value) : it->second.value;
            }
        }
    };
}

int main (int argc, char** argv)
{
    // The processor installs its factory presets: into a folder of its own, not the real home.
    const tollvane::test::TemporaryHomeFolder home ("tollvane-bench-home-");
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& c : cases)
        benchmark::RegisterBenchmark (c.name, [&c] (benchmark::State& st) { run (st, c); })
            ->Unit (benchmark::kMillisecond)
            ->MinTime (1.0)
            ->Repetitions (5)
            ->ReportAggregatesOnly (false);

    benchmark::Initialize (&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double alone = percentOfACore()[cases[0].name];
    std::printf ("\n%d held notes at the largest settings, %.0f kHz, blocks of %d; fastest of 5 runs\n", numNotes,
                 sampleRate / 1000.0, blockSize);
    std::printf ("%-24s %12s %16s\n", "stream", "% of a core", "x notes alone");

    for (const auto& c : cases)
    {
        const double percent = percentOfACore()[c.name];
        if (percent > 0.0)
            std::printf ("%-24s %11.2f%% %15.2fx\n", c.name, percent, alone > 0.0 ? percent / alone : 0.0);
    }

    benchmark::Shutdown();
    return 0;
}
