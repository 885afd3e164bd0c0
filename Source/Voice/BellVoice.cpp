#include "Voice/BellVoice.h"

#include "Tuning/TuningEngine.h"

#include <cstdlib>

const float BellVoice::harmonicRatios[numPartials] { 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
const float BellVoice::bellRatios[numPartials] { 0.5f, 1.0f, 2.4f, 3.0f, 4.0f, 5.2f, 6.0f, 8.0f };
const float BellVoice::gamelanRatios[numPartials] { 0.5f, 1.0f, 2.1f, 3.5f, 4.8f, 5.8f, 7.2f, 9.5f };
const float BellVoice::DECAY_MULTIPLIERS[numPartials] { 1.2f, 1.0f, 0.85f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f };

namespace
{
    constexpr float strikeFactors[BellVoice::numPartials] { 2.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f };

    struct Material
    {
        float decayScale;
        float brightnessOffset;
    };

    constexpr Material materials[] { { 1.0f, 0.0f }, { 0.7f, 0.2f }, { 2.0f, 0.25f }, { 0.5f, 0.3f }, { 1.5f, -0.25f } };

    // The near-silence stretch that ends a note: 1024 samples at 44.1 kHz, the same time at any rate.
    constexpr double silenceWindowSeconds = 1024.0 / 44100.0;

    constexpr float silenceThreshold = 0.0005f;
    constexpr float inaudible = 0.001f;

    // A partial at or above half the sample rate would fold back as inharmonic noise.
    constexpr float highestIncrement = 0.5f;

    float panGainLeft (float pan) noexcept { return std::sqrt ((1.0f - pan) / 2.0f); }
    float panGainRight (float pan) noexcept { return std::sqrt ((1.0f + pan) / 2.0f); }
}

BellVoice::BellVoice()
{
    for (auto& bank : oscillatorBanks)
        bank.switchOff();

    exciter.prepare (sampleRate, partialkernels::maxSamples);
    stolenNoteFade.prepare (sampleRate);
}

void BellVoice::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    silenceWindow = juce::jmax (1, (int) std::lround (silenceWindowSeconds * newSampleRate));
    exciter.prepare (newSampleRate, samplesPerBlock);
    stolenNoteFade.prepare (newSampleRate);
}

//==============================================================================
float BellVoice::draw() noexcept
{
    return 2.0f * random->nextFloat() - 1.0f;
}

float BellVoice::gaussianish() noexcept
{
    const float w1 = draw();
    const float w2 = draw();
    const float w3 = draw();
    return (w1 + w2 + w3) / 1.73f;
}

float BellVoice::shimmerStartPhase() noexcept
{
    // rand() spans exactly 0 .. 2^31 - 1 only where RAND_MAX says so; elsewhere a uniform draw.
    if constexpr (RAND_MAX == 2147483647)
        return (float) std::rand() / 2147483648.0f;
    else
        return random->nextFloat();
}

void BellVoice::setUpBloom (ModalPartial& p, int k) const noexcept
{
    float speed, amount, baseMs, spanMs, depth;

    if (k < 2)
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedLow : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountLow : params.bloomAmount;
        baseMs = 15.0f; spanMs = 235.0f; depth = 0.4f;
    }
    else if (k < 5)
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedMid : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountMid : params.bloomAmount;
        baseMs = 25.0f; spanMs = 375.0f; depth = 0.6f;
    }
    else
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedHigh : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountHigh : params.bloomAmount;
        baseMs = 50.0f; spanMs = 750.0f; depth = 0.9f;
    }

    if (amount <= 0.0f)
    {
        p.bloomProgress = 1.0f;
        return;
    }

    const float swellMs = baseMs + spanMs * speed;
    const float a = p.amplitude;
    p.bloomProgress = 0.0f;
    p.bloomRate = 1.0f / (swellMs / 1000.0f * (float) sampleRate);
    p.bloomTargetAmplitude = a;
    p.bloomStartAmplitude = a * (1.0f - depth * amount);
    p.amplitude = p.bloomStartAmplitude;
}

void BellVoice::setUpShimmer (ModalPartial& p, int k) noexcept
{
    static constexpr float primeLFORatios[numPartials] { 1.0f, 1.31f, 1.73f, 2.17f, 2.71f, 3.31f, 4.13f, 5.03f };

    if (params.shimmer > 0.0f)
    {
        p.shimmerIncrement = (0.1f + 7.9f * params.shimmer) * primeLFORatios[k] / (float) sampleRate;
        p.shimmerDepth = 1.0f + 4.0f * params.shimmer;
        p.shimmerPhase = shimmerStartPhase();
    }
    else
    {
        p.shimmerIncrement = 0.0f;
        p.shimmerDepth = 0.0f;
    }
}

double BellVoice::slotBendFactor() const noexcept
{
    if (tuningEngine == nullptr)
        return 1.0;

    const float bend = tuningEngine->getNoteBend (noteNumber);
    if (bend < -1.0f || bend > 1.0f)
        return 1.0;

    return std::pow (2.0, (double) (bend * tuningEngine->pitchBendRange.load (std::memory_order_relaxed)) / 12.0);
}

float BellVoice::currentBendFactor() const noexcept
{
    if (tuningEngine == nullptr)
        return 1.0f;

    // The release clears the note's bend slot; a releasing note keeps the bend it had until the
    // wheel moves again, rather than jumping back to its unbent pitch.
    if (releasing)
    {
        const float bend = tuningEngine->getNoteBend (noteNumber);
        if (bend < -1.0f || bend > 1.0f)
            return releaseBendFactor;
    }

    return (float) (slotBendFactor() / noteOnBendFactor);
}

//==============================================================================
void BellVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    // The synthesiser has taken this voice from a sounding note: that note fades out rather than
    // stopping dead. Nothing of it stays in the voice's state, so the new note starts as on a free voice.
    if (active)
        fadeOutStolenNote();

    const float R = (float) sampleRate;

    // 1. Note state
    noteNumber = midiNoteNumber;
    float curved = velocity;
    if (params.velocityCurve == 1)
        curved = velocity * velocity;
    else if (params.velocityCurve == 2)
        curved = std::sqrt (velocity);
    velocityGain = curved * curved;

    active = true;
    releasing = false;
    releaseLevel = 1.0f;
    releaseCoefficient = 1.0f;
    sampleCounter = 0;
    shimmerRamp = 0.0f;
    silentSampleCount = 0;

    // 2. Humanize factors
    if (params.humanize > 0.0f)
    {
        humanizeStrike = juce::jlimit (0.8f, 1.2f, 1.0f + gaussianish() * 0.05f * params.humanize);
        humanizeMallet = juce::jlimit (0.7f, 1.3f, 1.0f + gaussianish() * 0.10f * params.humanize);
        humanizeContact = juce::jlimit (0.5f, 1.5f, 1.0f + gaussianish() * 0.20f * params.humanize);
    }
    else
    {
        humanizeStrike = humanizeMallet = humanizeContact = 1.0f;
    }

    // 3. Air absorption
    airFilterState = {};
    airCounter = 0;

    // 4. Frequency
    const double frequency = tuningEngine != nullptr ? tuningEngine->getNoteFrequency (noteNumber)
                                                     : 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
    const float f = (float) frequency;
    noteFrequency = f;
    noteOnBendFactor = slotBendFactor();
    releaseBendFactor = 1.0f;

    // 5. Material
    const auto& material = materials[juce::jlimit (0, 4, (int) std::lround (params.material))];
    const float d = material.decayScale;

    // 6. Partial ratios
    const float h = params.inharmonicity;
    for (int k = 0; k < numPartials; ++k)
    {
        if (h < 0.5f)
            ratios[(size_t) k] = harmonicRatios[k] + (bellRatios[k] - harmonicRatios[k]) * 2.0f * h;
        else
            ratios[(size_t) k] = bellRatios[k] + (gamelanRatios[k] - bellRatios[k]) * 2.0f * (h - 0.5f);
    }

    if (params.partialTuning != 0.0f)
        ratios[2] *= std::exp2 (params.partialTuning / 1200.0f);

    // 7. Decay multipliers
    const float H = 1.0f + 2.0f * params.humSustain / 100.0f;
    const float c = 2.0e-8f * (100.0f - params.brilliance) / 100.0f;

    for (int k = 0; k < numPartials; ++k)
    {
        const auto i = (size_t) k;
        strikeDecay[i] = std::exp (-1.0f / (strikeFactors[k] * params.strikeTime / 1000.0f * d * R));

        const float beta = 1.0f - 0.75f * ((float) k / 8.0f) * (1.0f - params.acousticBrightness);
        bodyDecay[i] = std::exp (-1.0f / (DECAY_MULTIPLIERS[k] * params.bodyTime / 1000.0f * d * beta * R));

        const float D = k < 2 ? 3.0f - 1.6f * params.damping : 1.0f;
        const float rf = ratios[i] * f;
        const float T = D * H * d / (0.5f + c * (rf * rf));
        tailDecay[i] = std::exp (-1.0f / (T * R));
    }

    // 8. Pitch envelope
    pitchEnvLevel = 1.0f;
    pitchEnvCoefficient = params.pitchEnvTime > 0.0f ? std::exp (-1.0f / (params.pitchEnvTime / 1000.0f * R)) : 0.0f;

    // 9. Unison offsets
    const int n = juce::jlimit (1, maxUnison, params.unisonCount);
    for (int u = 0; u < n; ++u)
    {
        float offset = 0.0f;
        if (n > 1 && n % 2 == 0)
            offset = ((float) u - ((float) n / 2.0f - 0.5f)) / ((float) n / 2.0f);
        else if (n > 1)
            offset = ((float) u - (float) (n - 1) / 2.0f) / ((float) (n - 1) / 2.0f);

        for (int layer = 0; layer < 3; ++layer)
        {
            auto& bank = oscillatorBanks[(size_t) (layer * maxUnison + u)];
            bank.detuneCents = offset * params.unisonDetune;
            bank.pan = juce::jlimit (-1.0f, 1.0f, offset * params.stereoSpread);
        }
    }

    // 10. Contact window
    const float ms = (50.0f - 50.0f * juce::jlimit (0.0f, 1.0f, params.malletHardness * humanizeMallet)) * humanizeContact;
    contactSamples = ms > 0.0f ? (int) ((double) ms / 1000.0 * sampleRate) : 0;
    contactCounter = 0;

    // 11. Main layer. The records are kept until the sub and octave layers have copied them.
    ModalPartial main[maxUnison][numPartials];
    bool audible[maxUnison][numPartials];

    const float b = juce::jlimit (0.0f, 1.0f, params.overtoneBrightness + material.brightnessOffset);
    const float p = juce::jlimit (0.0f, 1.0f, params.strikePosition * humanizeStrike);
    const float q = juce::jlimit (0.0f, 1.0f, params.malletHardness * humanizeMallet);

    for (int u = 0; u < n; ++u)
    {
        const float detune = std::exp2 (oscillatorBanks[(size_t) u].detuneCents / 1200.0f);

        for (int k = 0; k < numPartials; ++k)
        {
            auto& partial = main[u][k];
            partial = {};
            const float kf = (float) k;
            const float B = (1.0f + (1.9f * b - 0.9f) * kf / 8.0f) / (kf + 1.0f);
            const float S = (1.0f - 0.85f * p) + (1.7f * p - 0.85f) * kf / 7.0f;
            const float M = 1.0f + q * kf / 8.0f;
            const float V = juce::jlimit (0.5f, 1.5f, 1.0f + 0.25f * gaussianish());

            partial.phase = 0.0f;
            partial.amplitude = velocityGain * M * S * B * V;
            audible[u][k] = partial.amplitude > inaudible;
            partial.phaseIncrement = ratios[(size_t) k] * f * detune / R;
            partial.active = audible[u][k] && partial.phaseIncrement < highestIncrement;
            setUpBloom (partial, k);
            setUpShimmer (partial, k);
            oscillatorBanks[(size_t) u].setPartial (k, partial);
        }
    }

    // 12, 13. Sub and octave layers, each copied from the main layer, with its own micro-detune
    // and amplitude variation.
    const float layerBlend[2] { params.octaveBlendSub, params.octaveBlendOct };
    const float layerFrequency[2] { f / 2.0f, 2.0f * f };

    for (int layer = 1; layer < 3; ++layer)
    {
        if (layerBlend[layer - 1] <= 0.0f)
            continue;

        for (int u = 0; u < n; ++u)
        {
            auto& bank = oscillatorBanks[(size_t) (layer * maxUnison + u)];
            const float detune = std::exp2 (bank.detuneCents / 1200.0f);

            for (int k = 0; k < numPartials; ++k)
            {
                ModalPartial partial = main[u][k];
                partial.phase = 0.0f;
                if (partial.bloomProgress < 1.0f)
                    partial.amplitude = partial.bloomStartAmplitude;

                const float micro = std::exp2 (10.0f * gaussianish() / 1200.0f);
                partial.phaseIncrement = ratios[(size_t) k] * layerFrequency[layer - 1] * detune * micro / R;
                partial.amplitude *= juce::jlimit (0.5f, 1.5f, 1.0f + 0.25f * gaussianish());
                partial.active = audible[u][k] && partial.phaseIncrement < highestIncrement;
                setUpBloom (partial, k);
                setUpShimmer (partial, k);
                bank.setPartial (k, partial);
            }
        }
    }

    // 14. Nothing of an earlier note may sound in this one.
    for (int layer = 0; layer < 3; ++layer)
    {
        const bool layerOn = layer == 0 || layerBlend[layer - 1] > 0.0f;

        for (int u = 0; u < maxUnison; ++u)
            if (! layerOn || u >= n)
                oscillatorBanks[(size_t) (layer * maxUnison + u)].switchOff();
    }

    // 15. Strike transient
    exciter.start (f, ratios.data(), velocityGain, params.malletHardness, params.strikeNoiseChar);
}

//==============================================================================
void BellVoice::stopNote (float, bool allowTailOff)
{
    const float tau = allowTailOff ? 3.0f - 2.5f * params.damping : 0.05f;
    releaseCoefficient = std::exp (-1.0f / ((float) sampleRate * tau));

    if (! releasing)
        releaseBendFactor = currentBendFactor();

    releasing = true;

    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (noteNumber);
}

void BellVoice::pitchWheelMoved (int newPitchWheelValue)
{
    if (tuningEngine != nullptr && active)
        tuningEngine->setNoteBend (noteNumber, newPitchWheelValue);
}

int BellVoice::samplesBefore (int counter, int length, float seconds, float rate) noexcept
{
    // Time only grows, so the samples before the boundary are a leading run of the chunk.
    if ((float) counter / rate >= seconds)
        return 0;
    if ((float) (counter + length - 1) / rate < seconds)
        return length;

    int i = 1;
    while ((float) (counter + i) / rate < seconds)
        ++i;
    return i;
}

int BellVoice::countSilence (int from, int last) noexcept
{
    const auto quiet = [this] (int i) {
        return std::abs (chunkLeft[(size_t) i]) < silenceThreshold && std::abs (chunkRight[(size_t) i]) < silenceThreshold;
    };

    int i = juce::jmax (0, from);

    // The run of quiet samples that continues the count carried in from earlier chunks.
    for (; i <= last && quiet (i); ++i)
        if (++silentSampleCount >= silenceWindow)
            return i;

    if (i > last)
        return -1;

    // A loud sample resets the count; within one chunk no later run can fill the window (it is
    // longer than a chunk), so only the run at the chunk's end is carried on.
    if (silenceWindow > partialkernels::maxSamples)
    {
        int trailing = 0;
        for (int j = last; j > i && quiet (j); --j)
            ++trailing;
        silentSampleCount = trailing;
        return -1;
    }

    silentSampleCount = 0;
    for (++i; i <= last; ++i)
    {
        if (! quiet (i))
            silentSampleCount = 0;
        else if (++silentSampleCount >= silenceWindow)
            return i;
    }
    return -1;
}

void BellVoice::fadeOutStolenNote() noexcept
{
    // The fade alone ends the old note. The synthesiser has just stopped it without tail-off, and
    // that quick release would bend its envelope at this very sample, a faint click of its own;
    // so its release level holds where the steal found it while the fade runs.
    releaseCoefficient = 1.0f;

    auto& continuation = stolenNoteFade.startCapture();
    renderNote (continuation, 0, continuation.getNumSamples());
    stolenNoteFade.finishCapture();
}

//==============================================================================
void BellVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    stolenNoteFade.addTo (outputBuffer, startSample, numSamples);

    if (active && numSamples > 0 && ! renderNote (outputBuffer, startSample, numSamples))
        clearCurrentNote();
}

// Adds the current note into the buffer; false once the note has ended (active is then false, and
// the caller frees the voice).
bool BellVoice::renderNote (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const float R = (float) sampleRate;
    const int n = juce::jlimit (1, maxUnison, params.unisonCount);
    const float sub = params.octaveBlendSub;
    const float oct = params.octaveBlendOct;

    // Values the voice stages would compute per sample but that cannot change within one call.
    const float normalisation = 0.2f / (std::sqrt ((float) n) * (1.0f + sub + oct));
    const float outputGain = params.outputGain > -100.0f ? std::pow (10.0f, params.outputGain / 20.0f) : 0.0f;
    const float strikeEnd = params.strikeTime / 1000.0f;
    const float bodyEnd = (params.strikeTime + params.bodyTime) / 1000.0f;
    const bool saturate = params.nonlinearEffects > 0.0f;
    const float drive = 1.0f + 2.0f * params.nonlinearEffects;
    const bool absorb = params.airAbsorption > 0.0f;
    const bool pitchGlide = params.pitchEnvelope > 0.0f;

    partialkernels::BankRender banks[numBanks];
    int numRendered = 0;

    for (int layer = 0; layer < 3; ++layer)
    {
        const float blend = layer == 0 ? 1.0f : (layer == 1 ? sub : oct);
        if (layer > 0 && blend <= 0.0f)
            continue;

        for (int u = 0; u < n; ++u)
        {
            auto& bank = oscillatorBanks[(size_t) (layer * maxUnison + u)];
            banks[numRendered++] = { &bank, blend * panGainLeft (bank.pan), blend * panGainRight (bank.pan) };
        }
    }

    partialkernels::VoiceBlock block {};
    block.pitch = chunkPitch.data();
    block.vibratoScale = chunkVibrato.data();
    block.strikeDecay = strikeDecay.data();
    block.bodyDecay = bodyDecay.data();
    block.tailDecay = tailDecay.data();
    block.shimmer = params.shimmer;
    block.bendFactor = currentBendFactor();

    const int bufferLength = outputBuffer.getNumSamples();
    float* const left = outputBuffer.getNumChannels() > 0 ? outputBuffer.getWritePointer (0) : nullptr;
    float* const right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) : nullptr;

    for (int done = 0; done < numSamples;)
    {
        const int length = juce::jmin (partialkernels::maxSamples, numSamples - done);

        // What every partial shares per sample: pitch glide, decay stage and vibrato depth.
        block.numSamples = length;
        block.glide = pitchGlide && pitchEnvLevel > 0.0f;
        block.strikeUntil = samplesBefore (sampleCounter, length, strikeEnd, R);
        block.bodyUntil = samplesBefore (sampleCounter, length, bodyEnd, R);

        if (block.glide)
        {
            const float depth = params.pitchEnvelope;
            for (int i = 0; i < length; ++i)
            {
                float pitch = 1.0f;
                if (pitchEnvLevel > 0.0f)
                {
                    const float L = pitchEnvLevel;
                    pitchEnvLevel = L * pitchEnvCoefficient;
                    pitch = std::exp2 (-0.5f * depth * L / 1200.0f);
                }
                chunkPitch[(size_t) i] = pitch;
            }
        }

        // The ramp rises with time since note-on and stays at 1 once strike and body are over.
        const float shimmer = params.shimmer;
        if (shimmerRamp >= 1.0f && ((float) sampleCounter / R) / bodyEnd >= 1.0f)
        {
            std::fill (chunkVibrato.begin(), chunkVibrato.begin() + length, shimmer * 1.0f * (1.0f / 1200.0f));
            sampleCounter += length;
        }
        else
        {
            for (int i = 0; i < length; ++i)
            {
                chunkVibrato[(size_t) i] = shimmer * shimmerRamp * (1.0f / 1200.0f);
                ++sampleCounter;
                shimmerRamp = juce::jlimit (0.0f, 1.0f, ((float) sampleCounter / R) / bodyEnd);
            }
        }

        std::fill (chunkLeft.begin(), chunkLeft.begin() + length, 0.0f);
        std::fill (chunkRight.begin(), chunkRight.begin() + length, 0.0f);
        const int partialsDeadFrom = kernels->render (banks, numRendered, block, chunkLeft.data(), chunkRight.data());

        // Strike transient, contact window and release: sequential, and only while one of them runs.
        // Each of them ends once per note, so the chunk remembers the sample from which it is over.
        int writable = length;
        bool releaseOver = false;
        int exciterDoneFrom = exciter.isActive() ? length : 0;
        int contactDoneFrom = contactCounter < contactSamples ? length : 0;

        if (exciter.isActive() || contactCounter < contactSamples || releasing)
        {
            for (int i = 0; i < length; ++i)
            {
                float l = chunkLeft[(size_t) i];
                float r = chunkRight[(size_t) i];

                if (exciter.isActive())
                {
                    const float e = exciter.processSample (params.attackLevel);
                    l += 0.3f * e;
                    r += 0.3f * e;

                    if (! exciter.isActive())
                        exciterDoneFrom = i;
                }

                if (contactCounter < contactSamples)
                {
                    const float window = (1.0f - std::cos (juce::MathConstants<float>::pi * (float) contactCounter / (float) contactSamples)) / 2.0f;
                    l *= window;
                    r *= window;

                    if (++contactCounter >= contactSamples)
                        contactDoneFrom = i;
                }

                if (releasing)
                {
                    const float L = releaseLevel;
                    releaseLevel = L * releaseCoefficient;

                    if (releaseLevel < inaudible)
                    {
                        writable = i;
                        releaseOver = true;
                        break;
                    }

                    l *= L;
                    r *= L;
                }

                chunkLeft[(size_t) i] = l;
                chunkRight[(size_t) i] = r;
            }
        }

        if (saturate)
            kernels->saturate (chunkLeft.data(), chunkRight.data(), writable, drive);

        if (absorb)
        {
            // The cutoff sweeps from 18 kHz down; its filter coefficients come in one vector pass.
            const float sweepSamples = params.airAbsorptionTime * R;
            for (int i = 0; i < writable; ++i)
            {
                const float progress = juce::jlimit (0.0f, 1.0f, (float) (airCounter + i) / sweepSamples);
                const float sweep = 1.0f - (1.0f - progress) * (1.0f - progress);
                chunkAir[(size_t) i] = juce::jlimit (400.0f, 18000.0f, 18000.0f - 17200.0f * params.airAbsorption * sweep);
            }
            kernels->oneMinusExp (chunkAir.data(), writable, -2.0f * juce::MathConstants<float>::pi / R);
            airCounter += writable;
        }

        for (int i = 0; i < writable; ++i)
        {
            chunkLeft[(size_t) i] *= normalisation;
            chunkRight[(size_t) i] *= normalisation;
        }

        if (absorb)
        {
            auto& s = airFilterState;
            for (int i = 0; i < writable; ++i)
            {
                const float a = chunkAir[(size_t) i];
                s[0] = s[0] + a * (chunkLeft[(size_t) i] - s[0]);
                s[1] = s[1] + a * (s[0] - s[1]);
                s[2] = s[2] + a * (chunkRight[(size_t) i] - s[2]);
                s[3] = s[3] + a * (s[2] - s[3]);
                chunkLeft[(size_t) i] = s[1];
                chunkRight[(size_t) i] = s[3];
            }
        }

        // Where this chunk ends the note, if it does: once no partial and no transient sounds (the
        // sample is still written), or after a stretch of near silence.
        int lastWritten = writable - 1;
        bool ends = false;
        const int doneFrom = juce::jmax (exciterDoneFrom, partialsDeadFrom);

        if (! releasing && doneFrom <= lastWritten)
        {
            lastWritten = doneFrom;
            ends = true;
        }

        if (! highFidelity)
        {
            // The silence stop counts only once the strike has been heard in full: the contact
            // window's fade-in and the transient are never taken for the end of a note.
            const int silenceFrom = juce::jmax (exciterDoneFrom, contactDoneFrom);
            const int silentAt = countSilence (silenceFrom, lastWritten);
            if (silentAt >= 0)
            {
                lastWritten = silentAt;
                ends = true;
            }
        }

        const int base = startSample + done;
        const int toWrite = juce::jmin (lastWritten + 1, bufferLength - base);

        if (left != nullptr)
            for (int i = 0; i < toWrite; ++i)
                left[base + i] += chunkLeft[(size_t) i] * outputGain;

        if (right != nullptr)
            for (int i = 0; i < toWrite; ++i)
                right[base + i] += chunkRight[(size_t) i] * outputGain;

        if (ends || releaseOver)
        {
            active = false;
            return false;
        }

        done += length;
    }

    return true;
}
