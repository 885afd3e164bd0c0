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

    // From twice this rate on the reverb runs at the rate divided by the whole multiple it holds:
    // 44.1 kHz at 88.2 and 176.4 kHz, 48 kHz at 96 and 192 kHz.
    constexpr double familyRate = 44100.0;

    // The band kept around the decimation at such a rate: flat to 0.4 of the reverb's own rate,
    // 70 dB down from its Nyquist frequency on.
    constexpr float bandEdge = 0.4f;
    constexpr float stopEdge = 0.5f;
    constexpr float bandRippleDb = -0.1f;
    constexpr float stopbandDb = -70.0f;

    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // sin(2π·phase) for phase in [0, 1), to within 2.1e-7 (a few float roundings), without a
    // library call per modulated line and sample: the angle is folded into [-π/2, π/2] and the
    // sine series taken to its x^11 term.
    inline float sinOfTurn (float phase) noexcept
    {
        float q = 0.5f - phase; // sin(2π·phase) = sin(2π·q), q in (-0.5, 0.5]
        if (q > 0.25f)
            q = 0.5f - q;
        else if (q < -0.25f)
            q = -0.5f - q;

        const float x = twoPi * q;
        const float x2 = x * x;
        return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f
                   + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
    }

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

    // The grain position starts at 0 and moves in steps of 2, so every tap's delay is a whole
    // number of samples: the interpolated read lands exactly on a sample, and is taken as one.
    const int grain = (int) phase;
    float sum = 0.0f;

    for (int tap = 0; tap < 4; ++tap)
    {
        const int c = (grain + tap * shifterTapSpacing) & (shifterWindow - 1);
        int d = shifterWindow - c;
        if (d < 1)
            d += shifterWindow;

        sum += buffer[(size_t) ((writeIndex - d) & mask)] * window[(size_t) c];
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
int ReverbProcessor::rateMultipleOf (double hostSampleRate) noexcept
{
    return juce::jmax (1, (int) (hostSampleRate / familyRate));
}

float ReverbProcessor::run (BandLimit& sections, float x) noexcept
{
    for (auto& section : sections)
        x = section.processSample (x);

    return x;
}

void ReverbProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    rateMultiple = rateMultipleOf (spec.sampleRate);
    samplesToNextStep = 0;

    const float r = (float) (spec.sampleRate / rateMultiple);
    const float s = r / referenceRate;
    sampleRate = r;

    for (auto* limits : { &inputBandLimits, &wetBandLimits })
        for (auto& limit : *limits)
            limit.clear();

    if (rateMultiple > 1)
    {
        // The input is band-limited before every rateMultiple-th sample is taken, so nothing
        // folds back; the zero-filled wet output goes through the same low-pass, which
        // interpolates it and removes the images of the reverb's band.
        const auto sections = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
            0.5f * (bandEdge + stopEdge) * r, spec.sampleRate, (stopEdge - bandEdge) / (float) rateMultiple,
            bandRippleDb, stopbandDb);

        for (auto* limits : { &inputBandLimits, &wetBandLimits })
            for (auto& limit : *limits)
                for (auto* section : sections)
                    limit.emplace_back (section);
    }

    const int preDelayLength = (int) (maximumPredelaySeconds * r) + 1;
    preDelayLeft.setSize (preDelayLength);
    preDelayRight.setSize (preDelayLength);

    // The stages read their delays unscaled at every rate. Below about 32 kHz the rate-scaled size
    // would be shorter than the delay itself and the read would wrap to a shorter one, so each
    // buffer holds at least the full delay.
    for (int t = 0; t < numStages; ++t)
    {
        const int scaled = juce::jmax ((int) ((float) kDiffusionDelays[t] * s), kDiffusionDelays[t]);

        auto& stage = diffusers[(size_t) t];
        const int slots = smallestPowerOfTwoAbove (scaled + 33);
        stage.buffer.assign ((size_t) (slots * numLines), 0.0f);
        stage.mask = slots - 1;
        stage.writeIndex = 0;

        for (int j = 0; j < numLines; ++j)
            diffuserStates[t][j] = 0.0f;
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
    {
        std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
        stage.writeIndex = 0;
    }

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

    for (auto* limits : { &inputBandLimits, &wetBandLimits })
        for (auto& limit : *limits)
            for (auto& section : limit)
                section.reset();

    samplesToNextStep = 0;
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
    static const float polarityPatterns[numStages][numLines] = {
        { +1, -1, +1, +1, -1, +1, -1, -1 },
        { +1, +1, -1, +1, -1, -1, +1, -1 },
        { -1, +1, +1, -1, +1, -1, -1, +1 },
        { +1, -1, -1, +1, +1, -1, +1, -1 },
    };

    for (int t = 0; t < numStages; ++t)
    {
        auto& stage = diffusers[(size_t) t];
        const float* delayed = stage.buffer.data() + numLines * ((stage.writeIndex - kDiffusionDelays[t]) & stage.mask);
        float* written = stage.buffer.data() + numLines * stage.writeIndex;
        stage.writeIndex = (stage.writeIndex + 1) & stage.mask;

        float u[numLines];
        float* states = diffuserStates[t];

        for (int j = 0; j < numLines; ++j)
        {
            // The state is the value read in the previous sample, so each all-pass spans D + 1.
            const float z = states[j];
            const float v = x[j] - allPassCoefficient * z;
            states[j] = delayed[j];
            written[j] = v;

            u[j] = polarityPatterns[t][j] * (allPassCoefficient * v + z);
        }

        // Summed in pairs: the four stages run one after another every sample, so a chain of
        // eight dependent additions in each would be the longest wait in the whole reverb.
        const float sum = ((u[0] + u[1]) + (u[2] + u[3])) + ((u[4] + u[5]) + (u[6] + u[7]));

        for (int j = 0; j < numLines; ++j)
            x[j] = u[j] - householderWeight * sum;
    }
}

void ReverbProcessor::processSample (float& left, float& right, const BlockSettings& settings) noexcept
{
    float inLeft = left;
    float inRight = right;
    const float p = settings.predelaySamples;

    if (p > 0.0f)
    {
        preDelayLeft.push (inLeft);
        preDelayRight.push (inRight);
        inLeft = preDelayLeft.readLinear ((float) preDelayLeft.writeIndex - p);
        inRight = preDelayRight.readLinear ((float) preDelayRight.writeIndex - p);
    }

    float m = 0.5f * (inLeft + inRight);

    if (settings.shimmerOn)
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
            d += settings.modulationDepth * sinOfTurn (lfos[(size_t) (i / 2)].phase);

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
        const float t = settings.feedbackGain * h[i];
        filter.state = t + filter.coefficient * (filter.state - t);

        feedbackLines[(size_t) i].push (juce::jlimit (-feedbackLimit, feedbackLimit, x[i] + filter.state));
    }

    const float outLeft = 0.5f * (h[0] + h[2] + h[4] + h[6]);
    const float outRight = 0.5f * (h[1] + h[3] + h[5] + h[7]);

    if (settings.shimmerOn)
    {
        shimmerOutLeft = shimmerLeft.process (outLeft);
        shimmerOutRight = shimmerRight.process (outRight);
    }

    left = outLeft;
    right = outRight;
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

    const BlockSettings settings { currentPredelay * 0.001f * r, g, modulationDepthSamples * currentMod,
                                   currentShimmer > enableThreshold };

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;
    const auto numSamples = stereo.getNumSamples();

    if (rateMultiple == 1)
    {
        for (size_t n = 0; n < numSamples; ++n)
            processSample (left[n], right[n], settings);
    }
    else
    {
        for (size_t n = 0; n < numSamples; ++n)
        {
            float wetLeft = run (inputBandLimits[0], left[n]);
            float wetRight = run (inputBandLimits[1], right[n]);

            if (--samplesToNextStep <= 0)
            {
                samplesToNextStep = rateMultiple;
                processSample (wetLeft, wetRight, settings);

                // One host sample in rateMultiple carries the wet signal, so it carries that many
                // times its level into the interpolating low-pass.
                wetLeft *= (float) rateMultiple;
                wetRight *= (float) rateMultiple;
            }
            else
            {
                wetLeft = wetRight = 0.0f;
            }

            left[n] = run (wetBandLimits[0], wetLeft);
            right[n] = run (wetBandLimits[1], wetRight);
        }
    }

    mixer.mixWetSamples (stereo);
}
