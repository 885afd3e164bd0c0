// What a big scale costs when it travels in the host's saved state and in a user preset, and what
// listing a large preset library costs. Every benchmark works in a temporary home folder of its
// own, so the real presets folder is never touched.
#include <benchmark/benchmark.h>

#include "../../tests/support/JuceBenchmarkMain.h"
#include "../../tests/support/ScopedEnvironment.h"
#include "Processor/PluginProcessor.h"

#include <memory>
#include <vector>

namespace
{
    constexpr int degreesAtBound = TuningEngine::maxScaleDegrees;

    // Cents with as many digits as a double prints, so the text is as long as such a scale's gets.
    std::vector<double> longScale (int degrees)
    {
        std::vector<double> cents { 0.0 };

        for (int i = 1; i <= degrees; ++i)
            cents.push_back (1200.0 * i / degrees + 1.0 / 3.0);

        return cents;
    }

    std::unique_ptr<TollvaneAudioProcessor> processorWithScale (int degrees)
    {
        auto processor = std::make_unique<TollvaneAudioProcessor>();
        processor->tuningEngine.setCustomIntervals (longScale (degrees), "Long scale");
        return processor;
    }

    // The host hands back the block it was given: restored into a second instance.
    void restoreStateWithScale (benchmark::State& state)
    {
        const tollvane::test::TemporaryHomeFolder home ("tollvane-bench-home-");
        const auto degrees = static_cast<int> (state.range (0));
        auto saved = processorWithScale (degrees);
        TollvaneAudioProcessor restored;

        juce::MemoryBlock block;
        saved->getStateInformation (block);

        for (auto _ : state)
            restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        if (restored.tuningEngine.scaleSize.load() != degrees)
            state.SkipWithError ("the scale was not restored");

        state.counters["state_bytes"] = static_cast<double> (block.getSize());
    }

    // A user preset saved and loaded back by name.
    void presetRoundTripWithScale (benchmark::State& state)
    {
        const tollvane::test::TemporaryHomeFolder home ("tollvane-bench-home-");
        const auto degrees = static_cast<int> (state.range (0));
        auto processor = processorWithScale (degrees);
        auto& manager = processor->presetManager;

        for (auto _ : state)
        {
            if (! manager.savePreset ("Long scale") || ! manager.loadPreset ("Long scale"))
                state.SkipWithError ("the preset did not round-trip");
        }

        state.counters["preset_bytes"] = static_cast<double> (manager.getUserDirectory().getChildFile ("Long scale.json").getSize());
    }

    // The preset list with this many user presets beside the 25 factory ones.
    void presetListing (benchmark::State& state)
    {
        const tollvane::test::TemporaryHomeFolder home ("tollvane-bench-home-");
        const auto count = static_cast<int> (state.range (0));
        TollvaneAudioProcessor processor;
        auto& manager = processor.presetManager;

        const auto userFolder = manager.getUserDirectory();
        userFolder.createDirectory();

        for (int i = 0; i < count; ++i)
            userFolder.getChildFile ("User preset " + juce::String (i).paddedLeft ('0', 6) + ".json").replaceWithText ("{}");

        for (auto _ : state)
            benchmark::DoNotOptimize (manager.getPresetList());

        state.counters["presets"] = static_cast<double> (manager.getPresetList().size());
    }
}

BENCHMARK (restoreStateWithScale)->Arg (degreesAtBound)->Unit (benchmark::kMillisecond);
BENCHMARK (presetRoundTripWithScale)->Arg (degreesAtBound)->Unit (benchmark::kMillisecond);
BENCHMARK (presetListing)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
