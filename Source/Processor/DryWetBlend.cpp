#include "Processor/DryWetBlend.h"

#include <cmath>

void DryWetBlend::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    dry.setSize (2, (int) juce::jmax ((juce::uint32) 1, spec.maximumBlockSize));
    mix.reset();
    feed.reset();
}

void DryWetBlend::setMix (float newMix) noexcept
{
    const float target = newMix > silentMix ? juce::jmin (1.0f, newMix) : 0.0f;

    // Coming in from nothing or going out to it is a crossfade of a few milliseconds.
    const double seconds = target == 0.0f || mix.get() == 0.0f ? switchSeconds : glideSeconds;
    mix.setTarget (target, (int) std::lround (seconds * sampleRate));
    feed.setTarget (target > 0.0f ? 1.0f : 0.0f, (int) std::lround (switchSeconds * sampleRate));
}

void DryWetBlend::pushDrySamples (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    juce::dsp::AudioBlock<float> (dry).getSubsetChannelBlock (0, channels).getSubBlock (0, block.getNumSamples()).copyFrom (block);
}

void DryWetBlend::mixWetSamples (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    size_t i = 0;

    for (; i < numSamples && mix.isGliding(); ++i)
    {
        const float m = mix.next();
        for (size_t ch = 0; ch < channels; ++ch)
        {
            auto* wet = block.getChannelPointer (ch);
            wet[i] = wet[i] * m + dry.getSample ((int) ch, (int) i) * (1.0f - m);
        }
    }

    blendSteadily (block, i);
}

// With the mix holding, the same vector steps as juce::dsp::DryWetMixer takes: the wet scaled,
// the dry scaled, then the two added.
void DryWetBlend::blendSteadily (const juce::dsp::AudioBlock<float>& block, size_t start) noexcept
{
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto n = (int) (block.getNumSamples() - start);
    const float m = mix.get();

    // Fully wet is the effect's output as it stands.
    if (n <= 0 || m == 1.0f)
        return;

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* wet = block.getChannelPointer (ch) + start;
        auto* copy = dry.getWritePointer ((int) ch, (int) start);
        juce::FloatVectorOperations::multiply (wet, m, n);
        juce::FloatVectorOperations::multiply (copy, 1.0f - m, n);
        juce::FloatVectorOperations::add (wet, copy, n);
    }
}
