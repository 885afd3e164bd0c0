#pragma once

#include "TestHelpers.h"

#include <juce_dsp/juce_dsp.h>

// Runs one signal through an effect and through the plainer code it must agree with, the way a
// host calls them: noise for the first part, then silence for the tail, in blocks of random
// length up to 512, with setParameters (index of the block) called on both before each block.
namespace sidebyside
{
    struct Agreement
    {
        float peak;  // of the plainer code's output
        float worst; // the largest difference between the two outputs

        bool withinAMillionthOfThePeak() const noexcept { return worst <= 1.0e-6f * peak; }
    };

    template <typename Shipped, typename Plain, typename SetParameters>
    Agreement run (Shipped& shipped, Plain& plain, int channels, int totalSamples, int noiseSamples,
                   juce::Random& random, SetParameters&& setParameters)
    {
        juce::AudioBuffer<float> a (channels, totalSamples), b (channels, totalSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < totalSamples; ++i)
                a.setSample (ch, i, i < noiseSamples ? random.nextFloat() - 0.5f : 0.0f);
        b.makeCopyOf (a);

        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        for (int start = 0, index = 0; start < totalSamples; ++index)
        {
            const int n = juce::jmin (1 + random.nextInt (512), totalSamples - start);
            setParameters (index);
            shipped.process (blockA.getSubBlock ((size_t) start, (size_t) n));
            plain.process (blockB.getSubBlock ((size_t) start, (size_t) n));
            start += n;
        }

        return { b.getMagnitude (0, totalSamples), tollvane::test::largestDifference (a, b) };
    }
}
