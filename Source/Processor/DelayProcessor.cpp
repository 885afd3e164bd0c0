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

DelayProcessor::Reading DelayProcessor::Reading::at (float delaySamples, int maximumDelay) noexcept
{
    // As juce::dsp::DelayLine<float, Lagrange3rd>::setDelay and its interpolation compute them.
    const float delay = juce::jlimit (0.0f, (float) maximumDelay, delaySamples);
    Reading r;
    r.newest = (int) std::floor (delay);
    r.fraction = delay - (float) r.newest;

    if (r.newest >= 1)
    {
        r.fraction++;
        r.newest--;
    }

    const auto d1 = r.fraction - 1.f;
    const auto d2 = r.fraction - 2.f;
    const auto d3 = r.fraction - 3.f;

    r.c1 = -d1 * d2 * d3 / 6.f;
    r.c2 = d2 * d3 * 0.5f;
    r.c3 = -d1 * d3 * 0.5f;
    r.c4 = d1 * d2 / 6.f;
    return r;
}

void DelayProcessor::Line::setMaximumDelay (int samples)
{
    // The four points reach three samples past the longest delay.
    const int size = juce::nextPowerOfTwo (samples + 4);
    buffer.assign ((size_t) size, 0.0f);
    mask = size - 1;
    newest = 0;
}

void DelayProcessor::Line::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    newest = 0;
}

void DelayProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;

    // Sized from the rate, so the longest delay time is the same 2 s at every sample rate.
    maximumDelay = (int) std::ceil (maximumDelaySeconds * spec.sampleRate) + interpolationHeadroom;

    for (auto* line : { &delayLineLeft, &delayLineRight })
        line->setMaximumDelay (maximumDelay);

    for (auto* filter : { &feedbackFilterLeft, &feedbackFilterRight })
    {
        filter->prepare (spec);
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter->setCutoffFrequency (feedbackCutoffHz);
    }

    mixer.prepare (spec);
    delaySamples = readDelay = sampleRate * defaultDelaySeconds;
    readJumpsToNext = true;
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::reset()
{
    delayLineLeft.clear();
    delayLineRight.clear();
    feedbackFilterLeft.reset();
    feedbackFilterRight.reset();
    mixer.reset();
    readJumpsToNext = true;
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept
{
    delaySamples = timeSeconds * sampleRate;
    if (readJumpsToNext)
        readDelay = delaySamples;
    readJumpsToNext = false;
    feedback = feedbackGain;
    mode = (int) modeValue;
    mixer.setMix (mix);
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

    auto reading = Reading::at (readDelay, maximumDelay);
    auto& feed = mixer.getFeed();

    for (size_t i = 0; i < stereo.getNumSamples(); ++i)
    {
        const float inLeft = left[i];
        const float inRight = right[i];

        float intoLeft = inLeft + feedback * (pingPong ? feedbackRight : feedbackLeft);
        float intoRight = inRight + feedback * (pingPong ? feedbackLeft : feedbackRight);

        if (feed.get() != 1.0f || feed.isGliding())
        {
            const float gain = feed.next();
            intoLeft *= gain;
            intoRight *= gain;
        }

        delayLineLeft.push (intoLeft);
        delayLineRight.push (intoRight);

        if (readDelay != delaySamples)
        {
            readDelay = std::abs (delaySamples - readDelay) <= glideSamplesPerSample
                          ? delaySamples
                          : readDelay + (delaySamples > readDelay ? glideSamplesPerSample : -glideSamplesPerSample);
            reading = Reading::at (readDelay, maximumDelay);
        }

        const float outLeft = delayLineLeft.read (reading);
        const float outRight = delayLineRight.read (reading);

        feedbackLeft = feedbackFilterLeft.processSample (0, outLeft);
        feedbackRight = feedbackFilterRight.processSample (0, outRight);

        left[i] = outLeft;
        right[i] = outRight;
    }

    mixer.mixWetSamples (stereo);
}
