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
    time.prepare (spec.sampleRate);
    time.jumpTo (sampleRate * defaultDelaySeconds);
    time.reset();
    feedback.reset();
    feedbackGlideSamples = juce::jmax (1, (int) std::lround (feedbackGlideSeconds * spec.sampleRate));
    lines.forgetBuffers();
    lines.add (delayLineLeft.buffer);
    lines.add (delayLineRight.buffer);
    valuesClearedPerSample = juce::jmax ((size_t) 1, (size_t) std::ceil ((double) lines.size() / (clearingSeconds * spec.sampleRate)));
    linesSilent = true;
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::reset()
{
    delayLineLeft.clear();
    delayLineRight.clear();
    feedbackFilterLeft.reset();
    feedbackFilterRight.reset();
    mixer.reset();
    time.reset();
    feedback.reset();
    lines.finish(); // an emptying under way has nothing left to do
    linesSilent = true;
    feedbackLeft = feedbackRight = 0.0f;
}

void DelayProcessor::setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept
{
    // Out of the mix nothing of the lines is heard, so nothing is faded.
    const bool out = ! mixer.isRunning();
    mixer.setMix (mix);

    if (out)
    {
        time.jumpTo (timeSeconds * sampleRate);
        feedback.reset();
    }
    else
    {
        time.setTarget (timeSeconds * sampleRate);
    }

    feedback.setTarget (feedbackGain, feedbackGlideSamples);
    mode = (int) modeValue;
}

void DelayProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() == 0)
        return;

    // Out of the mix the lines are emptied a part in every block; back in before they are empty,
    // what is left of the old echoes goes at once.
    if (! mixer.isRunning())
    {
        lines.clearUpTo (valuesClearedPerSample * block.getNumSamples());
        linesSilent = ! lines.isClearing();
        return;
    }

    if (lines.isClearing())
    {
        lines.finish();
        linesSilent = true;
    }

    const auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    mixer.pushDrySamples (stereo);

    // Lines that hold nothing read nothing at either time: a new time needs no crossfade, so one
    // set before the first note is heard from that note on exactly as if it had always been set.
    if (linesSilent)
    {
        time.land();
        const auto range = stereo.findMinAndMax();
        linesSilent = range.getStart() == 0.0f && range.getEnd() == 0.0f;
    }

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;
    const bool pingPong = mode != 0;

    auto reading = Reading::at (time.getDelay(), maximumDelay);
    auto incoming = Reading::at (time.getIncomingDelay(), maximumDelay);
    bool fading = time.isFading();
    auto& feed = mixer.getFeed();

    for (size_t i = 0; i < stereo.getNumSamples(); ++i)
    {
        const float inLeft = left[i];
        const float inRight = right[i];
        const float gain = feedback.isGliding() ? feedback.next() : feedback.get();

        float intoLeft = inLeft + gain * (pingPong ? feedbackRight : feedbackLeft);
        float intoRight = inRight + gain * (pingPong ? feedbackLeft : feedbackRight);

        if (feed.get() != 1.0f || feed.isGliding())
        {
            const float fade = feed.next();
            intoLeft *= fade;
            intoRight *= fade;
        }

        delayLineLeft.push (intoLeft);
        delayLineRight.push (intoRight);

        float outLeft = delayLineLeft.read (reading);
        float outRight = delayLineRight.read (reading);

        if (fading)
        {
            float share;
            const bool landed = time.next (share);
            outLeft += share * (delayLineLeft.read (incoming) - outLeft);
            outRight += share * (delayLineRight.read (incoming) - outRight);

            if (landed)
            {
                reading = incoming;
                incoming = Reading::at (time.getIncomingDelay(), maximumDelay);
                fading = time.isFading();
            }
        }

        feedbackLeft = feedbackFilterLeft.processSample (0, outLeft);
        feedbackRight = feedbackFilterRight.processSample (0, outRight);

        left[i] = outLeft;
        right[i] = outRight;
    }

    mixer.mixWetSamples (stereo);

    // Just gone out: the lines and the filters start over, the lines a part per block.
    if (! mixer.isRunning())
    {
        lines.start();
        feedbackFilterLeft.reset();
        feedbackFilterRight.reset();
        feedbackLeft = feedbackRight = 0.0f;
    }
}
