#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Common/LinearGlide.h"

/** The first two stages of the effects chain, which the processor runs on the rendered voices
    before anything else: a soft clipper that always runs, and a one-pole low-pass.

    Both are stateless functions; the low-pass memories are the processor's, so that switching the
    filter off and on again resumes from where it stopped.
*/
namespace OutputStage
{
    /** Samples up to this magnitude pass the clipper untouched. */
    constexpr float softClipThreshold = 0.9f;

    /** Width of the knee above the threshold. Evaluated in float on purpose: the curve's numbers
        are defined by this exact value, not by the float nearest to 0.1. */
    constexpr float softClipKnee = 1.0f - softClipThreshold;

    /** Bends samples beyond ±0.9 smoothly towards ±1 with a tanh knee of slope 1 at the threshold. */
    float softClip (float x) noexcept;

    /** Soft-clips every channel of the block in place. */
    void softClip (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The one-pole smoothing amount a = 1 - exp(-2π·cutoff/rate), in single precision. */
    float lowPassAmount (float cutoffHz, float sampleRate) noexcept;

    /** Runs the one-pole low-pass s += a·(x - s) over channel 0 with stateLeft and channel 1 with
        stateRight; a block with one channel filters channel 0 only, and later channels stay as
        they are. */
    void lowPass (const juce::dsp::AudioBlock<float>& block, float amount,
                  float& stateLeft, float& stateRight) noexcept;

    /** The same with an amount that may be gliding to a new one: sample by sample while it glides,
        then as above. */
    void lowPass (const juce::dsp::AudioBlock<float>& block, LinearGlide& amount,
                  float& stateLeft, float& stateRight) noexcept;
}
