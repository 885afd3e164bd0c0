// Cost of the effects chain per stereo sample at 48 kHz, run through the processor's own block
// path with a noise signal in place of the voices. "percent_core_at_48k" is the share of one core that
// the chain takes in real time (the target is at most 1 with every effect on).

#include <benchmark/benchmark.h>

#include "../../tests/support/JuceBenchmarkMain.h"
#include "../../tests/support/SignalVoice.h"
#include "../../tests/support/TestHelpers.h"
#include "Processor/PluginProcessor.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
    using Settings = std::vector<std::pair<const char*, float>>;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // clang-format off
    const Settings everyEffectAtItsLargest = {
        { "lpFilterEnabled", 1.0f }, { "lpFilterCutoff", 200.0f },
        { "chorusMix", 1.0f }, { "chorusDepth", 1.0f }, { "chorusRate", 10.0f },
        { "delayMix", 1.0f }, { "delayTime", 2.0f }, { "delayFeedback", 0.95f }, { "delayMode", 1.0f },
        { "reverbMix", 1.0f }, { "reverbSize", 1.0f }, { "reverbDamp", 1.0f }, { "reverbPredelay", 200.0f },
        { "reverbMod", 1.0f }, { "reverbShimmer", 1.0f },
        { "eqLowGain", 12.0f }, { "eqMidGain", 12.0f }, { "eqMidFreq", 8000.0f }, { "eqHighGain", 12.0f },
    };
    // clang-format on

    // At the defaults the soft clip, the reverb (mix 0.3) and the equaliser run; the chorus and the
    // delay are on but skipped for their zero mix.
    const Settings defaults = {};

    // clang-format off
    const Settings everythingOff = {
        { "chorusBypass", 1.0f }, { "delayBypass", 1.0f }, { "reverbBypass", 1.0f }, { "eqBypass", 1.0f },
    };
    // clang-format on

    // What a block does to the parameters before it runs, given its number.
    using BlockHook = std::function<void (juce::AudioProcessorValueTreeState&, int64_t block)>;

    // Every control that glides, moved every block between its largest setting and a value near
    // it, so every glide is always under way.
    // clang-format off
    const Settings glidingControlsMoved = {
        { "lpFilterCutoff", 300.0f }, { "chorusMix", 0.8f }, { "delayMix", 0.8f }, { "delayTime", 1.9f }, { "delayFeedback", 0.8f },
        { "reverbMix", 0.8f }, { "reverbSize", 0.8f }, { "reverbPredelay", 150.0f }, { "reverbMod", 0.5f },
        { "eqLowGain", 6.0f }, { "eqMidGain", 6.0f }, { "eqMidFreq", 2000.0f }, { "eqHighGain", 6.0f }, { "outputGain", -6.0f },
    };
    // clang-format on

    void moveEveryGlidingControl (juce::AudioProcessorValueTreeState& apvts, int64_t block)
    {
        for (const auto& [id, moved] : glidingControlsMoved)
        {
            const auto largest = std::find_if (everyEffectAtItsLargest.begin(), everyEffectAtItsLargest.end(),
                                               [id = id] (const auto& s) { return juce::String (s.first) == id; });
            const float still = largest != everyEffectAtItsLargest.end() ? largest->second : 0.0f;
            tollvane::test::setParameter (apvts, id, block % 2 == 0 ? moved : still);
        }
    }

    // An effect switched out and back in every ten blocks (about a tenth of a second): out, it
    // forgets its tail a part in every block.
    template <const char* bypassId>
    void switchEveryTenBlocks (juce::AudioProcessorValueTreeState& apvts, int64_t block)
    {
        tollvane::test::setParameter (apvts, bypassId, (block / 10) % 2 == 0 ? 1.0f : 0.0f);
    }

    constexpr char reverbBypass[] = "reverbBypass";
    constexpr char delayBypass[] = "delayBypass";

    void runChain (benchmark::State& state, const Settings& settings, const BlockHook& eachBlock = {})
    {
        auto processor = std::make_unique<TollvaneAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        for (const auto& [id, value] : settings)
            tollvane::test::setParameter (processor->apvts, id, value);

        auto random = std::make_shared<juce::Random> (1);
        tollvane::test::replaceVoicesWithSignal (processor->synth, [random] (int64_t) { return random->nextFloat() - 0.5f; });

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        processor->processBlock (buffer, midi);
        midi.clear();

        // Let the tails build up before measuring.
        for (int i = 0; i < (int) sampleRate / blockSize; ++i)
            processor->processBlock (buffer, midi);

        int64_t block = 0;
        for (auto _ : state)
        {
            if (eachBlock)
                eachBlock (processor->apvts, block++);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto samples = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["ns_per_stereo_sample"] = benchmark::Counter (samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["percent_core_at_48k"] = benchmark::Counter (samples / (sampleRate * 100.0),
                                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void EffectsChainEveryEffectAtItsLargest (benchmark::State& state) { runChain (state, everyEffectAtItsLargest); }
    void EffectsChainDefaults (benchmark::State& state) { runChain (state, defaults); }
    void EffectsChainAllBypassed (benchmark::State& state) { runChain (state, everythingOff); }
    void EffectsChainEveryGlideMovingEachBlock (benchmark::State& state) { runChain (state, everyEffectAtItsLargest, moveEveryGlidingControl); }
    void EffectsChainReverbSwitchedEveryTenBlocks (benchmark::State& state) { runChain (state, everyEffectAtItsLargest, switchEveryTenBlocks<reverbBypass>); }
    void EffectsChainDelaySwitchedEveryTenBlocks (benchmark::State& state) { runChain (state, everyEffectAtItsLargest, switchEveryTenBlocks<delayBypass>); }
}

// The machine is shared while we measure, so the fastest of several runs is the figure to read.
static double fastest (const std::vector<double>& runs) { return *std::min_element (runs.begin(), runs.end()); }

BENCHMARK (EffectsChainEveryEffectAtItsLargest)->Repetitions (8)->ComputeStatistics ("min", fastest);
BENCHMARK (EffectsChainDefaults)->Repetitions (8)->ComputeStatistics ("min", fastest);
BENCHMARK (EffectsChainAllBypassed)->Repetitions (8)->ComputeStatistics ("min", fastest);
BENCHMARK (EffectsChainEveryGlideMovingEachBlock)->Repetitions (8)->ComputeStatistics ("min", fastest);
BENCHMARK (EffectsChainReverbSwitchedEveryTenBlocks)->Repetitions (8)->ComputeStatistics ("min", fastest);
BENCHMARK (EffectsChainDelaySwitchedEveryTenBlocks)->Repetitions (8)->ComputeStatistics ("min", fastest);
