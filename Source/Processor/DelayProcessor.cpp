#include "Processor/DelayProcessor.h"

#include <cmath>

namespace
{
    constexpr float feedbackCutoffHz = 8000.0f;
    constexpr float defaultDelaySeconds = 0.375f;

    // Lagrange interpolation reads up to two samples beyond the integer delay, so the lines keep a
    // few samples more than the longest delay.
    constexpr int interpolationHeadroom = 4;
}

void DelayProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;

    // Sized from the rate, so the longest delay time is the same 2 s at every sample rate.
    const auto lineLength = (int) std::ceil (maximumDelaySeconds * spec.sampleRate) + interpolationHeadroom;

    for (auto* line : { &delayLineLeft, &delayLineRight })
    {
        line->setMaximumDelayInSamples (lineLength);
        line->prepare (spec);
    }

    for (auto* filter : { &feedbackFilterLeft, &feedbackFilterRight })
    {
        filter->prepare (spec);
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter->setCutoffFrequency (feedbackCutoffHz);
    }

    mixer.prepare (spec);
    delaySamples = sampleRate * defaultDelaySeconds;
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::reset()
{
    delayLineLeft.reset();
    delayLineRight.reset();
    feedbackFilterLeft.reset();
    feedbackFilterRight.reset();
    mixer.reset();
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept
{
    delaySamples = timeSeconds * sampleRate;
    feedback = feedbackGain;
    mode = (int) modeValue;
    mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mix));
}

void DelayProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() == 0)
        return;

    const auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    mixer.pushDrySamples (stereo);

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;
    const bool pingPong = mode != 0;

    delayLineLeft.setDelay (delaySamples);
    delayLineRight.setDelay (delaySamples);

    for (size_t i = 0; i < stereo.getNumSamples(); ++i)
    {
        const float inLeft = left[i];
        const float inRight = right[i];

        delayLineLeft.pushSample (0, inLeft + feedback * (pingPong ? feedbackRight : feedbackLeft));
        delayLineRight.pushSample (0, inRight + feedback * (pingPong ? feedbackLeft : feedbackRight));

        const float outLeft = delayLineLeft.popSample (0);
        const float outRight = delayLineRight.popSample (0);

        feedbackLeft = feedbackFilterLeft.processSample (0, outLeft);
        feedbackRight = feedbackFilterRight.processSample (0, outRight);

        left[i] = outLeft;
        right[i] = outRight;
    }

    mixer.mixWetSamples (stereo);
}
