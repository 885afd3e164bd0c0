#include "Processor/DryWetBlend.h"

#include <cmath>

void DryWetBlend::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    dry.setSize (2, (int) juce::jmax ((juce::uint32) 1, spec.maximumBlockSize));
    remaining = 0;
    startsAtNextMix = true;
}

void DryWetBlend::setMix (float newMix) noexcept
{
    const float mix = newMix > silentMix ? juce::jmin (1.0f, newMix) : 0.0f;

    if (startsAtNextMix)
    {
        current = target = mix;
        remaining = 0;
        startsAtNextMix = false;
        return;
    }

    if (mix == target)
        return;

    // Coming in from nothing or going out to it is a crossfade of a few milliseconds.
    const double seconds = mix == 0.0f || current == 0.0f ? switchSeconds : glideSeconds;
    target = mix;
    remaining = juce::jmax (1, (int) std::lround (seconds * sampleRate));
    step = (target - current) / (float) remaining;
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

    if (remaining > 0)
    {
        float mix = current;
        int left = remaining;

        for (; i < numSamples && left > 0; ++i)
        {
            mix = --left == 0 ? target : mix + step;
            for (size_t ch = 0; ch < channels; ++ch)
            {
                auto* wet = block.getChannelPointer (ch);
                wet[i] = wet[i] * mix + dry.getSample ((int) ch, (int) i) * (1.0f - mix);
            }
        }

        current = mix;
        remaining = left;
    }

    blendSteadily (block, i);
}

// With the mix holding, the same vector steps as juce::dsp::DryWetMixer takes: the wet scaled,
// the dry scaled, then the two added.
void DryWetBlend::blendSteadily (const juce::dsp::AudioBlock<float>& block, size_t start) noexcept
{
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto n = (int) (block.getNumSamples() - start);

    // Fully wet is the effect's output as it stands.
    if (n <= 0 || current == 1.0f)
        return;

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* wet = block.getChannelPointer (ch) + start;
        auto* copy = dry.getWritePointer ((int) ch, (int) start);
        juce::FloatVectorOperations::multiply (wet, current, n);
        juce::FloatVectorOperations::multiply (copy, 1.0f - current, n);
        juce::FloatVectorOperations::add (wet, copy, n);
    }
}
