#include "Processor/ReverbProcessor.h"

#include <cmath>
#include <cstring>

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

    // A new modulation depth glides in over this time: a step would move every modulated read
    // position at once.
    constexpr double modulationGlideSeconds = 0.05;

    // Once out of the mix the reverb has forgotten its tail within this time.
    constexpr double forgetSeconds = 0.05;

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

    // Four values side by side: four LFOs, or half of the eight lines of the feedback network or
    // of a diffusion stage. Four lanes fill one register on every 64-bit target (SSE on baseline
    // x86-64, NEON on ARM), where the compiler keeps comparisons and selects in vector form too.
    // Every operation on them is the scalar one lane by lane, so the results are those of plain
    // per-line loops.
    typedef float Four __attribute__ ((vector_size (4 * sizeof (float))));
    typedef int32_t FourInts __attribute__ ((vector_size (4 * sizeof (int32_t))));

    template <typename Vector>
    inline Vector load (const void* source) noexcept
    {
        Vector v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    template <typename Vector>
    inline void store (void* destination, Vector v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    // The sum of eight lanes as ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)), in every lane: pairs
    // first, so the additions do not wait on one another, and no lane taken out and spread again.
    inline Four pairwiseSum (Four low, Four high) noexcept
    {
        const Four pairs = __builtin_shufflevector (low, high, 0, 2, 4, 6) + __builtin_shufflevector (low, high, 1, 3, 5, 7);
        const Four quads = pairs + __builtin_shufflevector (pairs, pairs, 1, 0, 3, 2);
        return quads + __builtin_shufflevector (quads, quads, 2, 3, 0, 1);
    }

    // sin(2π·phase) for phases in [0, 1), to within 2.1e-7 (a few float roundings), without a
    // library call per LFO and sample: the angle is folded into [-π/2, π/2] and the sine series
    // taken to its x^11 term.
    inline Four sinOfTurn (Four phase) noexcept
    {
        Four q = 0.5f - phase; // sin(2π·phase) = sin(2π·q), q in (-0.5, 0.5]
        q = q > 0.25f ? 0.5f - q : (q < -0.25f ? -0.5f - q : q);

        const Four x = twoPi * q;
        const Four x2 = x * x;
        // clang-format off
        return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f
                   + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
        // clang-format on
    }

    // Steps four LFOs by one sample: each phase advances by its increment and drops by 1 once it
    // reaches 1.
    inline Four nextPhases (Four phases, Four increments) noexcept
    {
        phases += increments;
        return phases >= 1.0f ? phases - 1.0f : phases;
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
    rewind();
    resetState();
}

void ReverbProcessor::ShimmerShifter::rewind() noexcept
{
    writeIndex = 0;
    phase = 0.0f;
}

void ReverbProcessor::ShimmerShifter::resetState() noexcept
{
    previousInput = 0.0f;
    highPassState = 0.0f;
}

void ReverbProcessor::ShimmerShifter::skip (int samples) noexcept
{
    writeIndex = (writeIndex + samples) & mask;

    // The grain position is a whole even number below the window, so this is exact.
    const int steps = samples % (shifterWindow / (int) shifterPhaseStep);
    phase = (float) (((int) phase + steps * (int) shifterPhaseStep) % shifterWindow);
}

void ReverbProcessor::ShimmerShifter::write (float x) noexcept
{
    buffer[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) & mask;
}

ReverbProcessor::ShimmerShifter::Tap ReverbProcessor::ShimmerShifter::tap (int index) const noexcept
{
    // The grain position starts at 0 and moves in steps of 2, so every tap's delay is a whole
    // number of samples: the interpolated read lands exactly on a sample, and is taken as one.
    const int c = ((int) phase + index * shifterTapSpacing) & (shifterWindow - 1);
    int d = shifterWindow - c;
    if (d < 1)
        d += shifterWindow;

    return { (writeIndex - d) & mask, window[(size_t) c] };
}

float ReverbProcessor::ShimmerShifter::finish (float sum) noexcept
{
    // Four Hann windows a quarter period apart add up to 2.
    const float y = 0.5f * sum;

    highPassState = highPassCoefficient * (highPassState + y - previousInput);
    previousInput = y;

    phase += shifterPhaseStep;
    if (phase >= (float) shifterWindow)
        phase -= (float) shifterWindow;

    return highPassState;
}

float ReverbProcessor::ShimmerShifter::process (float x) noexcept
{
    write (x);

    float sum = 0.0f;
    for (int index = 0; index < 4; ++index)
    {
        const auto t = tap (index);
        sum += buffer[(size_t) t.readIndex] * t.window;
    }

    return finish (sum);
}

void ReverbProcessor::ShimmerShifter::processPair (ShimmerShifter& a, ShimmerShifter& b, float& x, float& y) noexcept
{
    jassert (a.phase == b.phase && a.writeIndex == b.writeIndex && a.mask == b.mask);

    a.write (x);
    b.write (y);

    float sumA = 0.0f, sumB = 0.0f;
    for (int index = 0; index < 4; ++index)
    {
        const auto t = a.tap (index);
        sumA += a.buffer[(size_t) t.readIndex] * t.window;
        sumB += b.buffer[(size_t) t.readIndex] * t.window;
    }

    x = a.finish (sumA);
    y = b.finish (sumB);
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

    feedbackCount = feedbackCountMask = 0;

    for (int i = 0; i < numLines; ++i)
    {
        const float d = feedbackBaseLengths[i] * s;
        const int length = smallestPowerOfTwoAbove ((int) (2.0f * d) + 64);
        feedbackLines[(size_t) i].assign ((size_t) length, 0.0f);
        feedbackMasks[i] = length - 1;
        feedbackCountMask = juce::jmax (feedbackCountMask, length - 1);
        dampingStates[i] = 0.0f;
        delayTimes[i] = d;
    }

    for (int k = 0; k < numLines / 2; ++k)
    {
        lfoIncrements[k] = lfoRates[k] / r;
        lfoPhases[k] = 0.0f;
    }

    shimmerLeft.prepare (r);
    shimmerRight.prepare (r);
    shimmerOutLeft = shimmerOutRight = 0.0f;

    mixer.prepare (spec);
    size.prepare (r);
    modulation.reset();
    predelay.prepare (r);
    predelayLinesSilent = true;

    tail.forgetBuffers();
    for (auto* line : { &preDelayLeft.buffer, &preDelayRight.buffer, &shimmerLeft.memory(), &shimmerRight.memory() })
        tail.add (*line);
    for (auto& stage : diffusers)
        tail.add (stage.buffer);
    for (auto& line : feedbackLines)
        tail.add (line);
    tailValuesPerSample = juce::jmax ((size_t) 1, (size_t) std::ceil ((double) tail.size() / (forgetSeconds * spec.sampleRate)));
}

void ReverbProcessor::reset()
{
    tail.start();
    tail.finish();
    resetStates();

    preDelayLeft.writeIndex = preDelayRight.writeIndex = 0;
    for (auto& stage : diffusers)
        stage.writeIndex = 0;
    feedbackCount = 0;
    std::fill (std::begin (lfoPhases), std::end (lfoPhases), 0.0f);
    shimmerLeft.rewind();
    shimmerRight.rewind();

    samplesToNextStep = 0;
    mixer.reset();
    size.reset();
    modulation.reset();
    predelay.reset();
    predelayLinesSilent = true;
}

void ReverbProcessor::resetStates() noexcept
{
    for (auto& states : diffuserStates)
        std::fill (std::begin (states), std::end (states), 0.0f);

    std::fill (std::begin (dampingStates), std::end (dampingStates), 0.0f);

    shimmerLeft.resetState();
    shimmerRight.resetState();
    shimmerOutLeft = shimmerOutRight = 0.0f;

    for (auto* limits : { &inputBandLimits, &wetBandLimits })
        for (auto& limit : *limits)
            for (auto& section : limit)
                section.reset();
}

void ReverbProcessor::setParameters (float size, float damp, float predelayMs, float mix, float mod, float shimmer) noexcept
{
    currentSize = size;
    currentDamp = damp;
    currentPredelay = predelayMs;
    currentMix = mix;
    currentMod = mod;
    currentShimmer = shimmer;
    mixer.setMix (mix);
}

void ReverbProcessor::takeSize() noexcept
{
    setLineLengths (delayTimes, size.getDelay());
    feedbackGain = loopGain (delayTimes, size.getDelay());

    if (size.isFading())
    {
        setLineLengths (incomingTimes, size.getIncomingDelay());
        incomingFeedbackGain = loopGain (incomingTimes, size.getIncomingDelay());
    }
}

void ReverbProcessor::setLineLengths (float* lengths, float roomSize) const noexcept
{
    for (int i = 0; i < numLines; ++i)
        lengths[i] = (roomSize + 0.5f) * (sampleRate / referenceRate) * feedbackBaseLengths[i];
}

// The loop gain for lines of these lengths at a room size: 60 dB down after the decay time.
float ReverbProcessor::loopGain (const float* lengths, float roomSize) const noexcept
{
    float sumOfLengths = 0.0f;
    for (int i = 0; i < numLines; ++i)
        sumOfLengths += lengths[i];

    const float meanLength = juce::jmax (1.0f, sumOfLengths * 0.125f);
    const float decaySeconds = 0.2f + 11.8f * roomSize * roomSize;
    return std::pow (10.0f, -3.0f * meanLength / (sampleRate * decaySeconds));
}

void ReverbProcessor::bypass() noexcept
{
    mixer.setMix (0.0f);
}

void ReverbProcessor::applyInputDiffusion (float* x) noexcept
{
    // The sign of each line's output per stage, in halves of four lines: the sign bit where the
    // line's output is negated. Flipping the bit is the exact multiply by -1, without its latency.
    constexpr int32_t n = (int32_t) 0x80000000u;
    // clang-format off
    static const FourInts polarityPatterns[numStages][2] = {
        { { 0, n, 0, 0 }, { n, 0, n, n } },
        { { 0, 0, n, 0 }, { n, n, 0, n } },
        { { n, 0, 0, n }, { 0, n, n, 0 } },
        { { 0, n, n, 0 }, { 0, n, 0, n } },
    };
    // clang-format on

    Four lines[2] = { load<Four> (x), load<Four> (x + 4) };

    for (int t = 0; t < numStages; ++t)
    {
        auto& stage = diffusers[(size_t) t];
        const float* delayed = stage.buffer.data() + numLines * ((stage.writeIndex - kDiffusionDelays[t]) & stage.mask);
        float* written = stage.buffer.data() + numLines * stage.writeIndex;
        float* states = diffuserStates[t];
        stage.writeIndex = (stage.writeIndex + 1) & stage.mask;

        Four u[2];
        for (int half = 0; half < 2; ++half)
        {
            // The state is the value read in the previous sample, so each all-pass spans D + 1.
            const Four z = load<Four> (states + 4 * half);
            const Four v = lines[half] - allPassCoefficient * z;
            store (states + 4 * half, load<Four> (delayed + 4 * half));
            store (written + 4 * half, v);
            u[half] = (Four) ((FourInts) (allPassCoefficient * v + z) ^ polarityPatterns[t][half]);
        }

        const Four sum = pairwiseSum (u[0], u[1]);
        for (int half = 0; half < 2; ++half)
            lines[half] = u[half] - householderWeight * sum;
    }

    store (x, lines[0]);
    store (x + 4, lines[1]);
}

// Reads four lines of the feedback network, written at the given slots, by linear interpolation
// the given lengths (at least 1) behind.
static forcedinline Four readLines (const std::vector<float>* lines, FourInts written, FourInts masks, Four lengths) noexcept
{
    const Four d = lengths > 1.0f ? lengths : 1.0f;
    const Four position = __builtin_convertvector(written, Four) - d;
    const FourInts truncated = __builtin_convertvector(position, FourInts);
    const FourInts below = truncated + (position < __builtin_convertvector(truncated, Four)); // true is -1
    const Four f = position - __builtin_convertvector(below, Four);

    alignas (16) int32_t first[4], second[4];
    store (first, below & masks);
    store (second, (below + 1) & masks);

    const Four earlier = { lines[0][(size_t) first[0]], lines[1][(size_t) first[1]],
                           lines[2][(size_t) first[2]], lines[3][(size_t) first[3]] };
    const Four later = { lines[0][(size_t) second[0]], lines[1][(size_t) second[1]],
                         lines[2][(size_t) second[2]], lines[3][(size_t) second[3]] };
    return (1.0f - f) * earlier + f * later;
}

forcedinline void ReverbProcessor::readPredelay (float p, float& left, float& right) const noexcept
{
    if (p > 0.0f)
    {
        // The two lines have one size and are written together, so they are read at one place.
        const auto read = preDelayLeft.readPoint ((float) preDelayLeft.writeIndex - p);
        left = preDelayLeft.readAt (read);
        right = preDelayRight.readAt (read);
    }
}

// Inlined into the block loops, so that its constants are set up once per block, not per sample.
forcedinline void ReverbProcessor::processSample (float& left, float& right, const BlockSettings& settings) noexcept
{
    float inLeft = left;
    float inRight = right;
    // The lines are written also without a pre-delay, so one that fades in from 0 reads what was
    // played just before.
    preDelayLeft.push (inLeft);
    preDelayRight.push (inRight);

    if (settings.predelayFading)
    {
        float toLeft = inLeft, toRight = inRight;
        readPredelay (settings.predelayIncoming, toLeft, toRight);
        readPredelay (settings.predelaySamples, inLeft, inRight);
        inLeft += settings.predelayShare * (toLeft - inLeft);
        inRight += settings.predelayShare * (toRight - inRight);
    }
    else
    {
        readPredelay (settings.predelaySamples, inLeft, inRight);
    }

    float m = 0.5f * (inLeft + inRight);

    if (settings.shimmerOn)
        m = m + 0.5f * currentShimmer * shimmerOutLeft + 0.5f * currentShimmer * shimmerOutRight;

    float x[numLines];
    std::fill (std::begin (x), std::end (x), m);
    applyInputDiffusion (x);

    const Four phases = nextPhases (load<Four> (lfoPhases), load<Four> (lfoIncrements));
    store (lfoPhases, phases);

    // LFO k swings line 2k; the odd lines keep their lengths.
    const Four swing = settings.modulationDepth * sinOfTurn (phases);
    const Four modulation[2] = { __builtin_shufflevector (swing, Four {}, 0, 4, 1, 4),
                                 __builtin_shufflevector (swing, Four {}, 2, 4, 3, 4) };

    // Each line is read its length behind where it is written; while the size crossfades, its
    // length for the new size too, and the two reads blended by the share.
    alignas (16) int32_t writeIndices[numLines];
    Four o[2];

    for (int half = 0; half < 2; ++half)
    {
        const FourInts masks = load<FourInts> (feedbackMasks + 4 * half);
        const FourInts written = feedbackCount & masks;
        store (writeIndices + 4 * half, written);

        const auto* lines = feedbackLines.data() + 4 * half;
        o[half] = readLines (lines, written, masks, load<Four> (delayTimes + 4 * half) + modulation[half]);

        if (settings.sizeFading)
        {
            const Four incoming = readLines (lines, written, masks, load<Four> (incomingTimes + 4 * half) + modulation[half]);
            o[half] += settings.sizeShare * (incoming - o[half]);
        }
    }

    const float sum = (((((((0.0f + o[0][0]) + o[0][1]) + o[0][2]) + o[0][3]) + o[1][0]) + o[1][1]) + o[1][2]) + o[1][3];
    alignas (16) float h[numLines], writes[numLines];

    for (int half = 0; half < 2; ++half)
    {
        const Four mixed = o[half] - householderWeight * sum;
        store (h + 4 * half, mixed);

        // The damping is a one-pole low-pass per line, after the feedback gain.
        const Four t = settings.feedbackGain * mixed;
        Four state = load<Four> (dampingStates + 4 * half);
        state = t + dampingCoefficient * (state - t);
        store (dampingStates + 4 * half, state);

        Four fed = load<Four> (x + 4 * half) + state;
        fed = fed < -feedbackLimit ? -feedbackLimit : (feedbackLimit < fed ? feedbackLimit : fed);
        store (writes + 4 * half, fed);
    }

    for (int i = 0; i < numLines; ++i)
        feedbackLines[(size_t) i][(size_t) writeIndices[i]] = writes[i];

    feedbackCount = (feedbackCount + 1) & feedbackCountMask;

    const float outLeft = 0.5f * (h[0] + h[2] + h[4] + h[6]);
    const float outRight = 0.5f * (h[1] + h[3] + h[5] + h[7]);

    if (settings.shimmerOn)
    {
        shimmerOutLeft = outLeft;
        shimmerOutRight = outRight;
        ShimmerShifter::processPair (shimmerLeft, shimmerRight, shimmerOutLeft, shimmerOutRight);
    }

    left = outLeft;
    right = outRight;
}

// Out of the mix the reverb's clocks run on as they would on silence: where it stopped running
// depends on where the host's block ended, where it comes back in does not.
void ReverbProcessor::skip (size_t numSamples) noexcept
{
    int steps = (int) numSamples;
    if (rateMultiple > 1)
    {
        steps = 0;
        for (size_t n = 0; n < numSamples; ++n)
        {
            if (--samplesToNextStep <= 0)
            {
                samplesToNextStep = rateMultiple;
                ++steps;
            }
        }
    }

    if (steps == 0)
        return;

    // The phases are stepped as processSample steps them, so they land on the very same values.
    const Four increments = load<Four> (lfoIncrements);
    Four phases = load<Four> (lfoPhases);
    for (int n = 0; n < steps; ++n)
        phases = nextPhases (phases, increments);
    store (lfoPhases, phases);

    for (auto* line : { &preDelayLeft, &preDelayRight })
        line->writeIndex = (line->writeIndex + steps) & line->mask;
    for (auto& stage : diffusers)
        stage.writeIndex = (stage.writeIndex + steps) & stage.mask;
    feedbackCount = (feedbackCount + steps) & feedbackCountMask;

    if (currentShimmer > enableThreshold)
    {
        shimmerLeft.skip (steps);
        shimmerRight.skip (steps);
    }
}

void ReverbProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() == 0)
        return;

    // Out of the mix the reverb leaves the block alone and forgets its tail a part at a time, so
    // it never plays an old tail when it comes back in; back in before it is done, it forgets the
    // rest at once.
    if (! mixer.isRunning())
    {
        tail.clearUpTo (tailValuesPerSample * block.getNumSamples());
        predelayLinesSilent = true; // by the time they are read again
        skip (block.getNumSamples());
        return;
    }

    tail.finish();

    const auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    mixer.pushDrySamples (stereo);

    const float r = sampleRate;

    // A new size or pre-delay is crossfaded to; after prepare and reset the first ones apply at once.
    size.setTarget (currentSize);
    takeSize();
    predelay.setTarget (currentPredelay * 0.001f * r);

    // Pre-delay lines that hold nothing read nothing at either time: no crossfade is needed.
    if (predelayLinesSilent)
    {
        predelay.land();
        const auto range = stereo.findMinAndMax();
        predelayLinesSilent = range.getStart() == 0.0f && range.getEnd() == 0.0f;
    }

    dampingCoefficient = currentDamp * dampingFactor;
    modulation.setTarget (modulationDepthSamples * currentMod, (int) std::lround (modulationGlideSeconds * r));

    BlockSettings settings { predelay.getDelay(),
                             predelay.getIncomingDelay(),
                             0.0f,
                             predelay.isFading(),
                             size.isFading(),
                             0.0f,
                             feedbackGain,
                             modulation.get(),
                             currentShimmer > enableThreshold };

    const bool gliding = size.isFading() || predelay.isFading() || modulation.isGliding();
    bool predelayLanded = false, sizeLanded = false;
    const auto glide = [this, &settings, &predelayLanded, &sizeLanded] {
        // The sample after a crossfade ended reads the time it ended on, and fades on to the next.
        if (predelayLanded)
        {
            settings.predelaySamples = predelay.getDelay();
            settings.predelayIncoming = predelay.getIncomingDelay();
            settings.predelayFading = predelay.isFading();
            predelayLanded = false;
        }

        if (settings.predelayFading)
            predelayLanded = predelay.next (settings.predelayShare);

        // So does the size, and the loop gain moves from the one for the old lengths to the one
        // for the new with the share.
        if (sizeLanded)
        {
            takeSize();
            settings.sizeFading = size.isFading();
            settings.feedbackGain = feedbackGain;
            sizeLanded = false;
        }

        if (settings.sizeFading)
        {
            sizeLanded = size.next (settings.sizeShare);
            settings.feedbackGain = sizeLanded ? incomingFeedbackGain
                                               : feedbackGain + settings.sizeShare * (incomingFeedbackGain - feedbackGain);
        }

        if (modulation.isGliding())
            settings.modulationDepth = modulation.next();
    };

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;
    const auto numSamples = stereo.getNumSamples();

    // What goes into the reverb fades out as it goes out of the mix and in as it comes back, so
    // its lines hold no step where it stopped or started.
    auto& feed = mixer.getFeed();
    const bool feeding = feed.isGliding() || feed.get() != 1.0f;
    const auto fade = [&feed] (float& l, float& r) {
        const float gain = feed.next();
        l *= gain;
        r *= gain;
    };

    if (rateMultiple == 1)
    {
        for (size_t n = 0; n < numSamples; ++n)
        {
            if (feeding)
                fade (left[n], right[n]);
            if (gliding)
                glide();
            processSample (left[n], right[n], settings);
        }
    }
    else
    {
        for (size_t n = 0; n < numSamples; ++n)
        {
            if (feeding)
                fade (left[n], right[n]);
            float wetLeft = run (inputBandLimits[0], left[n]);
            float wetRight = run (inputBandLimits[1], right[n]);

            if (--samplesToNextStep <= 0)
            {
                samplesToNextStep = rateMultiple;
                if (gliding)
                    glide();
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

    if (! mixer.isRunning())
    {
        tail.start();
        resetStates();
    }
}
