#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Common/LinearGlide.h"

/** The dry/wet blend of an effect: output = dry x (1 - mix) + wet x mix, per channel.

    A new mix is not jumped to: the blend glides there sample by sample in a straight line and
    lands exactly on it, so a mix that holds gives the very samples a fixed blend gives. After
    prepare or reset the first mix it is given applies at once, so a note at the very start is
    heard with the mix it was set to, not fading in from another one.

    Up to two channels; a block must not be longer than the block size given to prepare.
*/
class DryWetBlend
{
public:
    /** How long a mix change takes, and how long the effect takes to come in from a mix of 0 or
        to go out to it. */
    static constexpr double glideSeconds = 0.02;
    static constexpr double switchSeconds = 0.015;

    /** A mix at or below this counts as 0: the effect goes out and stops running. */
    static constexpr float silentMix = 0.001f;

    /** Sizes the copy of the dry block (allocates); the next mix applies at once. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** The next mix applies at once. */
    void reset() noexcept
    {
        mix.reset();
        feed.reset();
    }

    /** The wet share to glide to, 0-1 (kept within that); a share of silentMix or less is 0. */
    void setMix (float newMix) noexcept;

    /** The wet share now, and whether it is still on its way to the last one set. */
    float getMix() const noexcept { return mix.get(); }
    bool isGliding() const noexcept { return mix.isGliding(); }

    /** Whether the effect has to run: its wet share is above 0, or on its way somewhere. */
    bool isRunning() const noexcept { return mix.get() > 0.0f || mix.isGliding(); }

    /** How many of the next samples the effect is heard in: all of them, unless it is on its way
        out, when they end with the sample its share lands on 0 in. An effect that runs only those
        stops with its memories as they stood at that sample, wherever the block ends. */
    size_t samplesHeard (size_t numSamples) const noexcept
    {
        return mix.getTarget() == 0.0f ? juce::jmin (numSamples, (size_t) mix.samplesLeft()) : numSamples;
    }

    /** What an effect with memory (a delay line) writes into it: its input faded out as the
        effect goes out of the mix, and in as it comes back, so the lines hold no step where the
        effect stopped or started. 1 while the effect is in the mix. */
    LinearGlide& getFeed() noexcept { return feed; }

    /** Keeps a copy of the block before the effect runs on it. */
    void pushDrySamples (const juce::dsp::AudioBlock<float>& dry) noexcept;

    /** Blends the copy into the effect's output, which the block holds. */
    void mixWetSamples (const juce::dsp::AudioBlock<float>& wet) noexcept;

private:
    void blendSteadily (const juce::dsp::AudioBlock<float>& wet, size_t start) noexcept;

    juce::AudioBuffer<float> dry;
    double sampleRate = 44100.0;
    LinearGlide mix, feed;
};
