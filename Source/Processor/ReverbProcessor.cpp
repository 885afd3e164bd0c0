#include "Processor/ReverbProcessor.h"

#include <cmath>

namespace
{
    constexpr float referenceRate = 48000.0f;
    constexpr float allPassCoefficient = 0.625f;
    constexpr float householderWeight = 0.25f; // 2 / number of lines
    constexpr float feedbackLimit = 2.0f;
    constexpr float dampingFactor = 0.7f;
    constexpr float modulationDepthSamples = 16.0f;
    constexpr float maximumPredelaySeconds = 0.2f;
    constexpr float enableThreshold = 0.001f;

    constexpr int shifterBufferSize = 16384;
    constexpr int shifterWindow = 4096;
    constexpr int shifterTapSpacing = 1024;
    constexpr float shifterPhaseStep = 2.0f;
    constexpr float shifterHighPassHz = 2000.0f;

    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    int smallestPowerOfTwoAbove (int n)
    {
        int size = 1;
        while (size <= n)
            size <<= 1;
        return size;
    }
}

const int ReverbProcessor::kDiffusionDelays[numStages] = { 142, 107, 79, 53 };
const float ReverbProcessor::feedbackBaseLengths[numLines] = { 809, 877, 937, 1049, 1151, 1249, 1373, 1499 };
const float ReverbProcessor::lfoRates[numLines / 2] = { 0.15f, 0.33f, 0.57f, 0.97f };

//==============================================================================
void ReverbProcessor::DelayLine::setSize (int minimumLength)
{
    buffer.assign ((size_t) smallestPowerOfTwoAbove (minimumLength), 0.0f);
    mask = (int) buffer.size() - 1;
    writeIndex = 0;
}

void ReverbProcessor::DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

float ReverbProcessor::DelayLine::readLinear (float position) const noexcept
{
    const float floorPosition = std::floor (position);
    const int j = (int) floorPosition;
    const float f = position - floorPosition;
    return (1.0f - f) * buffer[(size_t) (j & mask)] + f * buffer[(size_t) ((j + 1) & mask)];
}

//==============================================================================
void ReverbProcessor::ShimmerShifter::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    buffer.assign (shifterBufferSize, 0.0f);
    mask = shifterBufferSize - 1;

    // The grain position only ever takes whole values, so the window is looked up, not computed.
    window.resize (shifterWindow);
    for (int c = 0; c < shifterWindow; ++c)
        window[(size_t) c] = 0.5f - 0.5f * std::cos (twoPi * (float) c / (float) shifterWindow);

    const float rc = 1.0f / (twoPi * shifterHighPassHz);
    highPassCoefficient = rc / (rc + 1.0f / sampleRate);
    reset();
}

void ReverbProcessor::ShimmerShifter::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0f;
    previousInput = 0.0f;
    highPassState = 0.0f;
}

float ReverbProcessor::ShimmerShifter::process (float x) noexcept
{
    buffer[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) & mask;
    const float w = (float) writeIndex;

    float sum = 0.0f;

    for (int tap = 0; tap < 4; ++tap)
    {
        float c = phase + (float) (tap * shifterTapSpacing);
        if (c >= (float) shifterWindow)
            c -= (float) shifterWindow;

        float d = (float) shifterWindow - c;
        if (d < 1.0f)
            d += (float) shifterWindow;

        const float position = w - d;
        const float floorPosition = std::floor (position);
        const int j = (int) floorPosition;
        const float f = position - floorPosition;
        const float value = (1.0f - f) * buffer[(size_t) (j & mask)] + f * buffer[(size_t) ((j + 1) & mask)];

        sum += value * window[(size_t) ((int) c & (shifterWindow - 1))];
    }

    // Four Hann windows a quarter period apart add up to 2.
    const float y = 0.5f * sum;

    highPassState = highPassCoefficient * (highPassState + y - previousInput);
    previousInput = y;

    phase += shifterPhaseStep;
    if (phase >= (float) shifterWindow)
        phase -= (float) shifterWindow;

    return highPassState;
}

//==============================================================================
void ReverbProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const float r = (float) spec.sampleRate;
    const float s = r / referenceRate;
    sampleRate = r;

    const int preDelayLength = (int) (maximumPredelaySeconds * r) + 1;
    preDelayLeft.setSize (preDelayLength);
    preDelayRight.setSize (preDelayLength);

    // The stages read their delays unscaled at every rate. Below about 32 kHz the rate-scaled size
    // would be shorter than the delay itself and the read would wrap to a shorter one, so each
    // buffer holds at least the full delay.
    for (int t = 0; t < numStages; ++t)
    {
        const int scaled = juce::jmax ((int) ((float) kDiffusionDelays[t] * s), kDiffusionDelays[t]);

        for (int j = 0; j < numLines; ++j)
        {
            diffusers[(size_t) t][(size_t) j].setSize (scaled + 33);
            diffuserStates[t][j] = 0.0f;
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        const float d = feedbackBaseLengths[i] * s;
        feedbackLines[(size_t) i].setSize ((int) (2.0f * d) + 64);
        dampingFilters[(size_t) i].state = 0.0f;
        delayTimes[i] = d;
    }

    for (size_t k = 0; k < lfos.size(); ++k)
    {
        lfos[k].increment = lfoRates[k] / r;
        lfos[k].phase = 0.0f;
    }

    shimmerLeft.prepare (r);
    shimmerRight.prepare (r);
    shimmerOutLeft = shimmerOutRight = 0.0f;

    mixer.prepare (spec);
    lastSize = -1.0f;
    lastMix = -999.0f;
}

void ReverbProcessor::reset()
{
    preDelayLeft.clear();
    preDelayRight.clear();

    for (auto& stage : diffusers)
        for (auto& line : stage)
            line.clear();

    for (auto& states : diffuserStates)
        std::fill (std::begin (states), std::end (states), 0.0f);

    for (auto& line : feedbackLines)
        line.clear();

    for (auto& filter : dampingFilters)
        filter.state = 0.0f;

    for (auto& lfo : lfos)
        lfo.phase = 0.0f;

    shimmerLeft.reset();
    shimmerRight.reset();
    shimmerOutLeft = shimmerOutRight = 0.0f;
    mixer.reset();
}

void ReverbProcessor::setParameters (float size, float damp, float predelayMs, float mix, float mod, float shimmer) noexcept
{
    currentSize = size;
    currentDamp = damp;
    currentPredelay = predelayMs;
    currentMix = mix;
    currentMod = mod;
    currentShimmer = shimmer;
}

void ReverbProcessor::applyInputDiffusion (float* x) noexcept
{
    static const int polarityPatterns[numStages][numLines] = {
        { +1, -1, +1, +1, -1, +1, -1, -1 },
        { +1, +1, -1, +1, -1, -1, +1, -1 },
        { -1, +1, +1, -1, +1, -1, -1, +1 },
        { +1, -1, -1, +1, +1, -1, +1, -1 },
    };

    for (int t = 0; t < numStages; ++t)
    {
        const int delay = kDiffusionDelays[t];
        float u[numLines];
        float sum = 0.0f;

        for (int j = 0; j < numLines; ++j)
        {
            auto& line = diffusers[(size_t) t][(size_t) j];
            float& state = diffuserStates[t][j];

            const float z = state;
            const float v = x[j] - allPassCoefficient * z;
            state = line.buffer[(size_t) ((line.writeIndex - delay) & line.mask)];
            line.push (v);

            const float y = allPassCoefficient * v + z;
            u[j] = (float) polarityPatterns[t][j] * y;
            sum += u[j];
        }

        for (int j = 0; j < numLines; ++j)
            x[j] = u[j] - householderWeight * sum;
    }
}

void ReverbProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (currentMix <= enableThreshold || block.getNumChannels() == 0)
        return;

    if (currentMix != lastMix)
    {
        mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, currentMix));
        lastMix = currentMix;
    }

    const auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    mixer.pushDrySamples (stereo);

    const float r = sampleRate;

    if (currentSize != lastSize)
    {
        for (int i = 0; i < numLines; ++i)
            delayTimes[i] = (currentSize + 0.5f) * (r / referenceRate) * feedbackBaseLengths[i];

        lastSize = currentSize;
    }

    float sumOfLengths = 0.0f;
    for (float d : delayTimes)
        sumOfLengths += d;

    const float meanLength = juce::jmax (1.0f, sumOfLengths * 0.125f);
    const float decaySeconds = 0.2f + 11.8f * currentSize * currentSize;
    const float g = std::pow (10.0f, -3.0f * meanLength / (r * decaySeconds));

    const float c = currentDamp * dampingFactor;
    for (auto& filter : dampingFilters)
        filter.coefficient = c;

    const float p = currentPredelay * 0.001f * r;
    const bool shimmerOn = currentShimmer > enableThreshold;
    const float modDepth = modulationDepthSamples * currentMod;

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;

    for (size_t n = 0; n < stereo.getNumSamples(); ++n)
    {
        float inLeft = left[n];
        float inRight = right[n];

        if (p > 0.0f)
        {
            preDelayLeft.push (inLeft);
            preDelayRight.push (inRight);
            inLeft = preDelayLeft.readLinear ((float) preDelayLeft.writeIndex - p);
            inRight = preDelayRight.readLinear ((float) preDelayRight.writeIndex - p);
        }

        float m = 0.5f * (inLeft + inRight);

        if (shimmerOn)
            m = m + 0.5f * currentShimmer * shimmerOutLeft + 0.5f * currentShimmer * shimmerOutRight;

        float x[numLines];
        std::fill (std::begin (x), std::end (x), m);
        applyInputDiffusion (x);

        for (auto& lfo : lfos)
        {
            lfo.phase += lfo.increment;
            if (lfo.phase >= 1.0f)
                lfo.phase -= 1.0f;
        }

        float o[numLines];
        float sum = 0.0f;

        for (int i = 0; i < numLines; ++i)
        {
            float d = delayTimes[i];

            if ((i & 1) == 0)
                d += modDepth * std::sin (twoPi * lfos[(size_t) (i / 2)].phase);

            d = juce::jmax (1.0f, d);

            const auto& line = feedbackLines[(size_t) i];
            o[i] = line.readLinear ((float) line.writeIndex - d);
            sum += o[i];
        }

        float h[numLines];
        for (int i = 0; i < numLines; ++i)
            h[i] = o[i] - householderWeight * sum;

        for (int i = 0; i < numLines; ++i)
        {
            auto& filter = dampingFilters[(size_t) i];
            const float t = g * h[i];
            filter.state = t + filter.coefficient * (filter.state - t);

            feedbackLines[(size_t) i].push (juce::jlimit (-feedbackLimit, feedbackLimit, x[i] + filter.state));
        }

        const float outLeft = 0.5f * (h[0] + h[2] + h[4] + h[6]);
        const float outRight = 0.5f * (h[1] + h[3] + h[5] + h[7]);

        if (shimmerOn)
        {
            shimmerOutLeft = shimmerLeft.process (outLeft);
            shimmerOutRight = shimmerRight.process (outRight);
        }

        left[n] = outLeft;
        right[n] = outRight;
    }

    mixer.mixWetSamples (stereo);
}
