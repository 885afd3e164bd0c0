/*
 * Implements a stereo reverb one sample at a time. A predelay feeds four stages of eight allpass
 * diffusers, each followed by an eight-way mix, then an eight-line feedback network with damping,
 * LFO-modulated lengths and a crossfade between room sizes. Two grain pitch shifters feed the
 * output back into the input as shimmer. prepare sizes everything for an internal rate, the host
 * rate divided by rateMultiple; process band-limits, runs processSample on every rateMultiple-th
 * sample and blends the result with the dry signal.
 */
#include "ReferenceReverb.h"

#include "Processor/ReverbProcessor.h"

#include <cmath>

namespace
{
    constexpr int diffusionDelays[4] = { 142, 107, 79, 53 };
    // Lengths in samples at 48 kHz, scaled to the internal rate in prepare and by the room size in
    // process.
    constexpr float feedbackBaseLengths[8] = { 809, 877, 937, 1049, 1151, 1249, 1373, 1499 };
    constexpr float lfoRates[4] = { 0.15f, 0.33f, 0.57f, 0.97f };
    // clang-format off
    constexpr float polarityPatterns[4][8] = {
        { +1, -1, +1, +1, -1, +1, -1, -1 },
        { +1, +1, -1, +1, -1, -1, +1, -1 },
        { -1, +1, +1, -1, +1, -1, -1, +1 },
        { +1, -1, -1, +1, +1, -1, +1, -1 },
    };
    // clang-format on

    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // The shipped reverb's LFO sine: the angle folded into [-π/2, π/2] and the series to x^11.
    float sinOfTurn (float phase)
    {
        // Folds the turn into a quarter so the series stays accurate: sin(2π·phase) equals
        // sin(2π·q) for q = 0.5 − phase, and reflecting q about ±0.25 keeps the sine; phase 0.9
        // gives q = −0.4, folded to −0.1, about −0.588.
        float q = 0.5f - phase;
        if (q > 0.25f)
            q = 0.5f - q;
        else if (q < -0.25f)
            q = -0.5f - q;

        const float x = twoPi * q;
        const float x2 = x * x;
        // clang-format off
        return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f
                   + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
        // clang-format on
    }
}

void ReferenceReverb::Line::setSize (int minimumLength)
{
    // Smallest power of two strictly above minimumLength, so indices wrap with the mask: 809 gives
    // 1024, and 1024 gives 2048.
    int n = 1;
    while (n <= minimumLength)
        n <<= 1;

    buffer.assign ((size_t) n, 0.0f);
    mask = n - 1;
    writeIndex = 0;
}

float ReferenceReverb::Line::read (float position) const noexcept
{
    // floor rather than a cast keeps negative positions right: −1.25 gives j = −2 and f = 0.75,
    // and the mask then wraps j into the buffer.
    const int j = (int) std::floor (position);
    const float f = position - (float) j;
    return (1.0f - f) * buffer[(size_t) (j & mask)] + f * buffer[(size_t) ((j + 1) & mask)];
}

void ReferenceReverb::Line::push (float x) noexcept
{
    buffer[(size_t) writeIndex] = x;
    // writeIndex ends on the slot after the newest sample, so a read at writeIndex − 1 returns the
    // newest and writeIndex − d the sample d steps back.
    writeIndex = (writeIndex + 1) & mask;
}

void ReferenceReverb::Shifter::prepare (float sampleRate)
{
    buffer.assign (16384, 0.0f);
    mask = 16383;
    writeIndex = 0;
    phase = previousInput = highPassState = 0.0f;

    const float rc = 1.0f / (twoPi * 2000.0f);
    highPassCoefficient = rc / (rc + 1.0f / sampleRate);
}

float ReferenceReverb::Shifter::process (float x) noexcept
{
    buffer[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) & mask;
    const float w = (float) writeIndex;

    float sum = 0.0f;
    // Four grains a quarter cycle apart; their Hann windows sum to 2 at every phase, which the 0.5
    // below scales back to 1.
    for (const float offset : { 0.0f, 1024.0f, 2048.0f, 3072.0f })
    {
        float c = phase + offset;
        if (c >= 4096.0f)
            c -= 4096.0f;

        // The delay 4096 − c shrinks by 2 each sample while writing moves by 1, so each grain's
        // read point advances three samples per sample written; a delay under one sample is pushed
        // a full cycle back.
        float d = 4096.0f - c;
        if (d < 1.0f)
            d += 4096.0f;

        const float window = 0.5f - 0.5f * std::cos (twoPi * c / 4096.0f);
        const float position = w - d;
        const int j = (int) std::floor (position);
        const float f = position - (float) j;
        const float value = f == 0.0f ? buffer[(size_t) (j & mask)]
                                      : (1.0f - f) * buffer[(size_t) (j & mask)] + f * buffer[(size_t) ((j + 1) & mask)];
        sum += value * window;
    }

    const float y = 0.5f * sum;
    // First-order high-pass difference equation on the summed grains, with the 2000 Hz coefficient
    // set in prepare.
    highPassState = highPassCoefficient * (highPassState + y - previousInput);
    previousInput = y;

    phase += 2.0f;
    if (phase >= 4096.0f)
        phase -= 4096.0f;

    return highPassState;
}

float ReferenceReverb::run (BandLimit& sections, float x) noexcept
{
    for (auto& section : sections)
        x = section.processSample (x);
    return x;
}

void ReferenceReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    // r is the rate the network runs at; with rateMultiple 1 it equals the host rate and no
    // band-limit sections are built.
    rateMultiple = ReverbProcessor::rateMultipleOf (spec.sampleRate);
    samplesToNextStep = 0;
    const float r = (float) (spec.sampleRate / rateMultiple);
    const float s = r / 48000.0f;
    sampleRate = r;

    for (auto* limits : { &inputBandLimits, &wetBandLimits })
        for (auto& limit : *limits)
        {
            limit.clear();
            // Elliptic low-pass centred at 0.45·r, with a transition 0.1·r wide, 0.1 dB ripple and
            // −70 dB stopband. At 96 kHz with a multiple of 2, r = 48000, so the passband ends
            // near 19.2 kHz and the stopband starts near 24 kHz.
            if (rateMultiple > 1)
                for (auto* section : juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
                         0.5f * (0.4f + 0.5f) * r, spec.sampleRate, (0.5f - 0.4f) / (float) rateMultiple, -0.1f, -70.0f))
                    limit.emplace_back (section);
        }

    // Room for 200 ms of predelay at the internal rate, plus one sample.
    preDelayLeft.setSize ((int) (0.2f * r) + 1);
    preDelayRight.setSize ((int) (0.2f * r) + 1);

    for (int t = 0; t < 4; ++t)
        for (int j = 0; j < 8; ++j)
        {
            // The length is at least the unscaled delay, since processSample reads
            // diffusionDelays[t] as it stands, plus 33 samples of headroom.
            diffusers[(size_t) t][(size_t) j].setSize (juce::jmax ((int) ((float) diffusionDelays[t] * s), diffusionDelays[t]) + 33);
            diffuserStates[t][j] = 0.0f;
        }

    for (int i = 0; i < 8; ++i)
    {
        const float d = feedbackBaseLengths[i] * s;
        feedbackLines[(size_t) i].setSize ((int) (2.0f * d) + 64);
        dampingStates[i] = 0.0f;
        delayTimes[i] = d;
    }

    for (int k = 0; k < 4; ++k)
    {
        lfoIncrements[k] = lfoRates[k] / r;
        lfoPhases[k] = 0.0f;
    }

    shimmerLeft.prepare (r);
    shimmerRight.prepare (r);
    shimmerOutLeft = shimmerOutRight = 0.0f;
    mixer.prepare (spec);
    sizeFade.prepare (r);
    lastMix = -999.0f;
}

void ReferenceReverb::setParameters (float newSize, float newDamp, float newPredelayMs, float newMix, float newMod, float newShimmer) noexcept
{
    // Values are only stored here; process turns them into delays, gains, damping and predelay at
    // the start of the next block.
    size = newSize;
    damp = newDamp;
    predelayMs = newPredelayMs;
    mix = newMix;
    mod = newMod;
    shimmer = newShimmer;
}

void ReferenceReverb::processSample (float& left, float& right) noexcept
{
    float inLeft = left, inRight = right;

    // With zero predelay the read would land on writeIndex, the oldest slot after the push, so the
    // line is skipped instead.
    if (predelaySamples > 0.0f)
    {
        preDelayLeft.push (inLeft);
        preDelayRight.push (inRight);
        inLeft = preDelayLeft.read ((float) preDelayLeft.writeIndex - predelaySamples);
        inRight = preDelayRight.read ((float) preDelayRight.writeIndex - predelaySamples);
    }

    float m = 0.5f * (inLeft + inRight);
    // The shimmer outputs come from the previous sample's shifters, so the pitch-shifted tail
    // feeds back into the diffusers.
    if (shimmer > 0.001f)
        m = m + 0.5f * shimmer * shimmerOutLeft + 0.5f * shimmer * shimmerOutRight;

    float x[8];
    for (auto& v : x)
        v = m;

    for (int t = 0; t < 4; ++t)
    {
        float u[8];
        for (int j = 0; j < 8; ++j)
        {
            auto& line = diffusers[(size_t) t][(size_t) j];
            const float z = diffuserStates[t][j];
            // Allpass with coefficient 0.625; z was read from the line one sample earlier, so each
            // loop is one sample longer than diffusionDelays[t].
            const float v = x[j] - 0.625f * z;
            diffuserStates[t][j] = line.buffer[(size_t) ((line.writeIndex - diffusionDelays[t]) & line.mask)];
            line.push (v);
            u[j] = polarityPatterns[t][j] * (0.625f * v + z);
        }

        // Summed in a fixed pairwise order, since float addition order changes the last bits of
        // the result.
        const float sum = ((u[0] + u[1]) + (u[2] + u[3])) + ((u[4] + u[5]) + (u[6] + u[7]));
        // Subtracting a quarter of the sum reflects the eight values through I − (2/8)·ones,
        // mixing every line into every other while keeping their total energy.
        for (int j = 0; j < 8; ++j)
            x[j] = u[j] - 0.25f * sum;
    }

    for (int k = 0; k < 4; ++k)
    {
        lfoPhases[k] += lfoIncrements[k];
        if (lfoPhases[k] >= 1.0f)
            lfoPhases[k] -= 1.0f;
    }

    float o[8], h[8];
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        float d = delayTimes[i];
        if (i % 2 == 0)
            d += 16.0f * mod * sinOfTurn (lfoPhases[i / 2]);

        // At least one sample, so the read never reaches the slot the next push overwrites.
        d = juce::jmax (1.0f, d);
        const auto& line = feedbackLines[(size_t) i];
        o[i] = line.read ((float) line.writeIndex - d);

        if (sizeFading)
        {
            float incoming = incomingTimes[i];
            if (i % 2 == 0)
                incoming += 16.0f * mod * sinOfTurn (lfoPhases[i / 2]);
            // During a size fade a second tap at the incoming length is blended in by sizeShare.
            o[i] += sizeShare * (line.read ((float) line.writeIndex - juce::jmax (1.0f, incoming)) - o[i]);
        }

        sum += o[i];
    }

    for (int i = 0; i < 8; ++i)
    {
        h[i] = o[i] - 0.25f * sum;
        const float t = feedbackGain * h[i];
        // One-pole low-pass in the loop: damping 0 passes t straight through, and larger values
        // hold more of the previous state.
        dampingStates[i] = t + damping * (dampingStates[i] - t);
        feedbackLines[(size_t) i].push (juce::jlimit (-2.0f, 2.0f, x[i] + dampingStates[i]));
    }

    const float outLeft = 0.5f * (h[0] + h[2] + h[4] + h[6]);
    const float outRight = 0.5f * (h[1] + h[3] + h[5] + h[7]);

    if (shimmer > 0.001f)
    {
        shimmerOutLeft = shimmerLeft.process (outLeft);
        shimmerOutRight = shimmerRight.process (outRight);
    }

    left = outLeft;
    right = outRight;
}

void ReferenceReverb::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // With no wet share the block is left as it came in.
    if (mix <= 0.001f || block.getNumChannels() == 0)
        return;

    if (mix != lastMix)
    {
        mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, mix));

        // The first mix after prepare applies at once, not gliding in from JUCE's fully wet start.
        if (lastMix == -999.0f)
            mixer.reset();

        lastMix = mix;
    }

    const auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    mixer.pushDrySamples (stereo);

    const float r = sampleRate;
    const auto gainOf = [&] (const float* lengths, float s) {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i)
            sum += lengths[i];
        // Decay time grows with the square of s, from 0.2 s at 0 to 12 s at 1, and s = 0.5 gives
        // 3.15 s. The gain lowers a pass through the mean loop length so the tail falls 60 dB over
        // that time.
        const float decaySeconds = 0.2f + 11.8f * s * s;
        return std::pow (10.0f, -3.0f * juce::jmax (1.0f, sum * 0.125f) / (r * decaySeconds));
    };
    const auto takeSize = [&] {
        for (int i = 0; i < 8; ++i)
        {
            delayTimes[i] = (sizeFade.getDelay() + 0.5f) * (r / 48000.0f) * feedbackBaseLengths[i];
            incomingTimes[i] = (sizeFade.getIncomingDelay() + 0.5f) * (r / 48000.0f) * feedbackBaseLengths[i];
        }
        sizeGain = gainOf (delayTimes, sizeFade.getDelay());
        incomingSizeGain = gainOf (incomingTimes, sizeFade.getIncomingDelay());
        sizeFading = sizeFade.isFading();
        feedbackGain = sizeGain;
    };

    sizeFade.setTarget (size);
    takeSize();

    // The sample after a fade ended reads the size it ended on, and fades on to the next.
    bool sizeLanded = false;
    // Called once per network sample. While fading, sizeShare and the feedback gain move toward
    // the incoming size, and on the landing sample the gain is the incoming one. The next call
    // re-reads delays and gains from the settled fade.
    const auto glideSize = [&] {
        if (sizeLanded)
        {
            takeSize();
            sizeLanded = false;
        }
        if (! sizeFading)
            return;

        sizeLanded = sizeFade.next (sizeShare);
        feedbackGain = sizeLanded ? incomingSizeGain : sizeGain + sizeShare * (incomingSizeGain - sizeGain);
    };
    damping = damp * 0.7f;
    predelaySamples = predelayMs * 0.001f * r;

    auto* left = stereo.getChannelPointer (0);
    auto* right = stereo.getNumChannels() > 1 ? stereo.getChannelPointer (1) : left;

    for (size_t n = 0; n < stereo.getNumSamples(); ++n)
    {
        if (rateMultiple == 1)
        {
            glideSize();
            processSample (left[n], right[n]);
            continue;
        }

        // The input is band-limited at the host rate on every sample, so the network, which reads
        // only every rateMultiple-th one, gets nothing above its own band.
        float wetLeft = run (inputBandLimits[0], left[n]);
        float wetRight = run (inputBandLimits[1], right[n]);

        // samplesToNextStep is 0 after prepare, so the first sample runs the network; the count
        // carries across blocks.
        if (--samplesToNextStep <= 0)
        {
            samplesToNextStep = rateMultiple;
            glideSize();
            processSample (wetLeft, wetRight);
            // Between network samples zeros go to the output filter, and scaling by rateMultiple
            // restores the level those zeros take away.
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

    mixer.mixWetSamples (stereo);
}
