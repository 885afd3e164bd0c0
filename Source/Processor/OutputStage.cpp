/*
 * Soft-clips and low-pass filters blocks in place without holding any state of its own. The
 * low-pass reads its two memories from the caller and writes them back at the end, so each
 * stream's blocks must come in order with the same memories. The gliding low-pass feeds
 * single-sample sub-blocks until the glide ends, then runs the rest of the block in one call.
 */
#include "Processor/OutputStage.h"

#include <cmath>

namespace OutputStage
{
    float softClip (float x) noexcept
    {
        const float a = std::abs (x);

        if (a <= softClipThreshold)
            return x;

        // The knee starts with slope 1 and flattens towards 1: for x = 1.0 the argument is 1, tanh
        // gives about 0.762, and y is about 0.976.
        const float y = softClipThreshold + softClipKnee * std::tanh ((a - softClipThreshold) / softClipKnee);
        return x > 0.0f ? y : -y;
    }

    void softClip (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* samples = block.getChannelPointer (ch);

            for (size_t i = 0; i < block.getNumSamples(); ++i)
                samples[i] = softClip (samples[i]);
        }
    }

    float lowPassAmount (float cutoffHz, float sampleRate) noexcept
    {
        // At 44.1 kHz a 1 kHz cutoff gives exp(-0.1425), about 0.867, so the amount is about
        // 0.133; a cutoff of 0 gives 0, which holds the output at the memory.
        const float c = std::exp (-2.0f * juce::MathConstants<float>::pi * cutoffHz / sampleRate);
        return 1.0f - c;
    }

    void lowPass (const juce::dsp::AudioBlock<float>& block, float amount,
                  float& stateLeft, float& stateRight) noexcept
    {
        const auto numSamples = block.getNumSamples();

        if (block.getNumChannels() == 0 || numSamples == 0)
            return;

        auto* left = block.getChannelPointer (0);
        float sl = stateLeft;

        if (block.getNumChannels() == 1)
        {
            for (size_t i = 0; i < numSamples; ++i)
                left[i] = sl = sl + amount * (left[i] - sl);

            stateLeft = sl;
            return;
        }

        auto* right = block.getChannelPointer (1);
        float sr = stateRight;

        for (size_t i = 0; i < numSamples; ++i)
        {
            left[i] = sl = sl + amount * (left[i] - sl);
            right[i] = sr = sr + amount * (right[i] - sr);
        }

        stateLeft = sl;
        stateRight = sr;
    }

    void lowPass (const juce::dsp::AudioBlock<float>& block, LinearGlide& amount,
                  float& stateLeft, float& stateRight) noexcept
    {
        size_t i = 0;
        for (; i < block.getNumSamples() && amount.isGliding(); ++i)
            lowPass (block.getSubBlock (i, 1), amount.next(), stateLeft, stateRight);

        lowPass (block.getSubBlock (i), amount.get(), stateLeft, stateRight);
    }
}
