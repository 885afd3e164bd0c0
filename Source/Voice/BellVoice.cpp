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

    // A new output gain or saturation is glided to, not stepped to, between blocks.
    constexpr double controlGlideSeconds = 0.02;

    constexpr float silenceThreshold = 0.0005f;
    constexpr float inaudible = 0.001f;

    // A partial at or above half the sample rate would fold back as inharmonic noise.
    constexpr float highestIncrement = 0.5f;

    float panGainLeft (float pan) noexcept { return std::sqrt ((1.0f - pan) / 2.0f); }
    float panGainRight (float pan) noexcept { return std::sqrt ((1.0f + pan) / 2.0f); }

    float centsToRatio (float cents) noexcept { return std::exp2 (cents / 1200.0f); }

    // The per-sample multiplier of an exponential decay with this time constant.
    float perSampleDecay (float seconds, float rate) noexcept { return std::exp (-1.0f / (seconds * rate)); }

    // The velocity curve: Exponential squares the velocity, Logarithmic takes its root, any other
    // choice is Linear.
    float curvedVelocity (float velocity, int curve) noexcept
    {
        if (curve == 1)
            return velocity * velocity;
        if (curve == 2)
            return std::sqrt (velocity);
        return velocity;
    }

    // Note-on step 5: the material's row, the choice rounded and limited to the table.
    const Material& materialAt (float choice) noexcept
    {
        return materials[juce::jlimit (0, 4, (int) std::lround (choice))];
    }

    // Where copy u of n sits in the unison spread, evenly spaced over -1..1 around the centre.
    float unisonOffset (int u, int n) noexcept
    {
        if (n > 1 && n % 2 == 0)
            return ((float) u - ((float) n / 2.0f - 0.5f)) / ((float) n / 2.0f);
        if (n > 1)
            return ((float) u - (float) (n - 1) / 2.0f) / ((float) (n - 1) / 2.0f);
        return 0.0f;
    }

    // The three shapes of a struck partial's amplitude, each for partial k. Brightness tilts the
    // spectrum (upper partials lifted above mid brightness, cut below) over a 1 / (k + 1) fall.
    float brightnessTerm (int k, float brightness) noexcept
    {
        const float kf = (float) k;
        return (1.0f + (1.9f * brightness - 0.9f) * kf / 8.0f) / (kf + 1.0f);
    }

    // Struck at position 0 the low partials sound strongest, at 1 the high ones.
    float strikePositionTerm (int k, float position) noexcept
    {
        const float kf = (float) k;
        return (1.0f - 0.85f * position) + (1.7f * position - 0.85f) * kf / 7.0f;
    }

    // A harder mallet excites the upper partials more.
    float malletTerm (int k, float hardness) noexcept
    {
        return 1.0f + hardness * (float) k / 8.0f;
    }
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
    controlGlideSamples = juce::jmax (1, (int) std::lround (controlGlideSeconds * newSampleRate));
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

// A partial's bloom, set up in every layer: with an amount above 0 it swells from below its
// amplitude up to it, at the speed, time and depth of its band (low, mid or high partials).
void BellVoice::setUpBloom (ModalPartial& p, int k) const noexcept
{
    float speed, amount;
    const BloomBand* band;

    if (k < 2)
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedLow : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountLow : params.bloomAmount;
        band = &lowBloom;
    }
    else if (k < 5)
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedMid : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountMid : params.bloomAmount;
        band = &midBloom;
    }
    else
    {
        speed = params.bloomFineEnabled ? params.bloomSpeedHigh : params.bloomSpeed;
        amount = params.bloomFineEnabled ? params.bloomAmountHigh : params.bloomAmount;
        band = &highBloom;
    }

    if (amount <= 0.0f)
    {
        p.bloomProgress = 1.0f;
        return;
    }

    const float a = p.amplitude;
    p.bloomProgress = 0.0f;
    p.bloomRate = 1.0f / (band->swellMs (speed) / 1000.0f * (float) sampleRate);
    p.bloomTargetAmplitude = a;
    p.bloomStartAmplitude = a * (1.0f - band->depth * amount);
    p.amplitude = p.bloomStartAmplitude;
}

// A partial's shimmer vibrato, set up in every layer after its bloom: each partial at its own rate
// and from its own random start phase.
void BellVoice::setUpShimmer (ModalPartial& p, int k) noexcept
{
    static constexpr float primeLFORatios[numPartials] { 1.0f, 1.31f, 1.73f, 2.17f, 2.71f, 3.31f, 4.13f, 5.03f };

    if (params.shimmer > 0.0f)
    {
        p.shimmerIncrement = (0.1f + 7.9f * params.shimmer) * primeLFORatios[k] / (float) sampleRate;
        p.shimmerDepth = 1.0f + 4.0f * params.shimmer;
        p.shimmerPhase = random->nextFloat();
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

    // Read at every wheel move, so the cheaper exp2 rather than pow.
    return std::exp2 ((double) (bend * tuningEngine->pitchBendRange.load (std::memory_order_relaxed)) / 12.0);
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
// The main layer's partials as note-on sets them up, kept until the sub and octave layers have
// copied them.
struct BellVoice::MainLayer
{
    ModalPartial partials[maxUnison][numPartials];
    bool audible[maxUnison][numPartials];
};

void BellVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    // The synthesiser has taken this voice from a sounding note: that note fades out rather than
    // stopping dead. Nothing of it stays in the voice's state, so the new note starts as on a free voice.
    if (active)
        fadeOutStolenNote();

    resetNoteState (midiNoteNumber, velocity);
    drawHumanizeFactors();

    // The copies and layers are the note's from its start: changing them acts on new notes, and a
    // sounding note keeps its level.
    noteLayers = { juce::jlimit (1, maxUnison, params.unisonCount), params.octaveBlendSub, params.octaveBlendOct };

    // A note struck under a held wheel starts where the wheel is, as a note already sounding
    // there is bent: its slot takes the channel's wheel before the frequency is read.
    if (tuningEngine != nullptr)
        tuningEngine->setNoteBend (noteNumber, currentPitchWheelPosition);

    // Note-on step 3: the air absorption starts from rest, its cutoff sweep from the top.
    airFilterState = {};
    airCounter = 0;
    airAmount.reset();
    airSweepRate.reset();
    airMix.reset();

    const float frequency = tuneNote();
    const auto& material = materialAt (params.material);
    setPartialRatios();
    setStageDecays (frequency, material.decayScale);
    startPitchEnvelope();

    const int copies = unisonCopies();
    spreadUnisonCopies (copies);
    startContactWindow();

    MainLayer main;
    setUpMainLayer (main, copies, frequency, material.brightnessOffset);

    if (layerBlend (subLayer) > 0.0f)
        setUpCopiedLayer (subLayer, frequency / 2.0f, main, copies);

    if (layerBlend (octaveLayer) > 0.0f)
        setUpCopiedLayer (octaveLayer, 2.0f * frequency, main, copies);

    switchOffUnusedBanks (copies);

    // Note-on step 15: the strike transient, tuned to the partials just set up.
    // At the note's own level, as the partials; a note without velocity has no strike.
    exciter.start (frequency, partialRatios.data(), velocityGain > 0.0f ? 1.0f : 0.0f, params.malletHardness,
                   params.strikeNoiseChar);
}

// Note-on step 1: the note's number and velocity gain; release, counters and shimmer ramp start over.
void BellVoice::resetNoteState (int midiNoteNumber, float velocity) noexcept
{
    noteNumber = midiNoteNumber;
    const float curved = curvedVelocity (velocity, params.velocityCurve);
    velocityGain = curved * curved;

    active = true;
    releasing = false;
    releaseLevel = 1.0f;
    releaseCoefficient = 1.0f;
    sampleCounter = 0;
    shimmerRamp = 0.0f;
    silentSampleCount = 0;
    outputGain.reset();
    saturationDrive.reset();
    saturationMix.reset();
}

// Note-on step 2: how far this strike's position, mallet hardness and contact time stray from their
// set values, drawn in that order; exactly 1 without humanize.
void BellVoice::drawHumanizeFactors() noexcept
{
    if (params.humanize > 0.0f)
    {
        humanizeStrike = humanizeFactor (0.05f, 0.8f, 1.2f);
        humanizeMallet = humanizeFactor (0.10f, 0.7f, 1.3f);
        humanizeContact = humanizeFactor (0.20f, 0.5f, 1.5f);
    }
    else
    {
        humanizeStrike = humanizeMallet = humanizeContact = 1.0f;
    }
}

float BellVoice::humanizeFactor (float spread, float lowest, float highest) noexcept
{
    return juce::jlimit (lowest, highest, 1.0f + gaussianish() * spread * params.humanize);
}

// Note-on step 4: the note's frequency from the tuning (12-tone equal temperament on 440 Hz without
// one), including the bend its slot already holds.
float BellVoice::tuneNote() noexcept
{
    const double frequency = tuningEngine != nullptr ? tuningEngine->getNoteFrequency (noteNumber)
                                                     : 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
    noteFrequency = (float) frequency;
    noteOnBendFactor = slotBendFactor();
    releaseBendFactor = 1.0f;
    return noteFrequency;
}

// Note-on step 6: the partial ratios, blended from harmonic through bell to gamelan by the
// inharmonicity, with partial 2 retuned; every layer, the tail decay and the strike filters use them.
void BellVoice::setPartialRatios() noexcept
{
    const float inharmonicity = params.inharmonicity;
    for (int k = 0; k < numPartials; ++k)
    {
        if (inharmonicity < 0.5f)
            partialRatios[(size_t) k] = harmonicRatios[k] + (bellRatios[k] - harmonicRatios[k]) * 2.0f * inharmonicity;
        else
            partialRatios[(size_t) k] = bellRatios[k] + (gamelanRatios[k] - bellRatios[k]) * 2.0f * (inharmonicity - 0.5f);
    }

    if (params.partialTuning != 0.0f)
        partialRatios[2] *= centsToRatio (params.partialTuning);
}

// Note-on step 7: each partial's decay multiplier in the strike, body and tail stages, shared by
// every copy and layer; the material's decay scale stretches all three.
void BellVoice::setStageDecays (float frequency, float decayScale) noexcept
{
    const float rate = (float) sampleRate;

    for (int k = 0; k < numPartials; ++k)
    {
        const auto i = (size_t) k;
        strikeDecay[i] = perSampleDecay (strikeTimeConstant (k, decayScale), rate);
        bodyDecay[i] = perSampleDecay (bodyTimeConstant (k, decayScale), rate);
        tailDecay[i] = perSampleDecay (tailTimeConstant (k, frequency, decayScale), rate);
    }
}

// The strike stage rings the two lowest partials longest and lets the highest go quickest.
float BellVoice::strikeTimeConstant (int k, float decayScale) const noexcept
{
    return strikeFactors[k] * params.strikeTime / 1000.0f * decayScale;
}

// In the body stage higher partials fade sooner, and sooner still the less acoustic brightness.
float BellVoice::bodyTimeConstant (int k, float decayScale) const noexcept
{
    const float brightnessScale = 1.0f - 0.75f * ((float) k / 8.0f) * (1.0f - params.acousticBrightness);
    return DECAY_MULTIPLIERS[k] * params.bodyTime / 1000.0f * decayScale * brightnessScale;
}

// In the tail the hum and prime (partials 0 and 1) ring on longer the less the bell is damped, hum
// sustain lengthens every partial, and high frequencies die faster the less brilliant the bell.
float BellVoice::tailTimeConstant (int k, float frequency, float decayScale) const noexcept
{
    const float humSustainScale = 1.0f + 2.0f * params.humSustain / 100.0f;
    const float highFrequencyLoss = 2.0e-8f * (100.0f - params.brilliance) / 100.0f;
    const float dampingScale = k < 2 ? 3.0f - 1.6f * params.damping : 1.0f;
    const float partialFrequency = partialRatios[(size_t) k] * frequency;
    return dampingScale * humSustainScale * decayScale / (0.5f + highFrequencyLoss * (partialFrequency * partialFrequency));
}

// Note-on step 8: the pitch envelope starts at full depth and falls with the pitch envelope time.
void BellVoice::startPitchEnvelope() noexcept
{
    pitchEnvLevel = 1.0f;
    pitchEnvCoefficient = params.pitchEnvTime > 0.0f ? perSampleDecay (params.pitchEnvTime / 1000.0f, (float) sampleRate) : 0.0f;
}

// Note-on step 9: each unison copy's detune and pan, written to its bank in all three layers.
void BellVoice::spreadUnisonCopies (int copies) noexcept
{
    for (int u = 0; u < copies; ++u)
    {
        const float offset = unisonOffset (u, copies);

        for (int layer = 0; layer < numLayers; ++layer)
        {
            auto& bank = oscillatorBanks[bankIndex (layer, u)];
            bank.detuneCents = offset * params.unisonDetune;
            bank.pan = juce::jlimit (-1.0f, 1.0f, offset * params.stereoSpread);
        }
    }
}

// Note-on step 10: the mallet's contact window, the longer the softer the mallet.
void BellVoice::startContactWindow() noexcept
{
    const float ms = (50.0f - 50.0f * humanizedHardness()) * humanizeContact;
    contactSamples = ms > 0.0f ? (int) ((double) ms / 1000.0 * sampleRate) : 0;
    contactCounter = 0;
}

// Note-on step 11: the main layer on the note frequency. Brightness, strike position and mallet
// hardness shape the partials' amplitudes, and every partial gets its own small variation. The
// amplitudes are the note's own, without its velocity, which scales the voice's output: so a
// partial is judged inaudible, here and as it decays, against the note itself, and a soft note
// keeps every partial a loud one keeps.
void BellVoice::setUpMainLayer (MainLayer& main, int copies, float frequency, float brightnessOffset) noexcept
{
    const float rate = (float) sampleRate;
    const float brightness = juce::jlimit (0.0f, 1.0f, params.overtoneBrightness + brightnessOffset);
    const float position = juce::jlimit (0.0f, 1.0f, params.strikePosition * humanizeStrike);
    const float hardness = humanizedHardness();

    for (int u = 0; u < copies; ++u)
    {
        auto& bank = oscillatorBanks[bankIndex (mainLayer, u)];
        const float detune = centsToRatio (bank.detuneCents);

        for (int k = 0; k < numPartials; ++k)
        {
            auto& partial = main.partials[u][k];
            partial = {}; // phase 0, until its swell and vibrato are set up below
            partial.amplitude = malletTerm (k, hardness) * strikePositionTerm (k, position) * brightnessTerm (k, brightness)
                              * amplitudeVariation();
            main.audible[u][k] = partial.amplitude > inaudible && velocityGain > 0.0f;
            partial.phaseIncrement = partialRatios[(size_t) k] * frequency * detune / rate;
            finishPartial (partial, k, main.audible[u][k]);
            bank.setPartial (k, partial);
        }
    }
}

// Note-on steps 12 and 13: the sub or octave layer, each partial a copy of the main one (from its
// swell's start when it blooms) with its own micro-detune and amplitude variation.
void BellVoice::setUpCopiedLayer (int layer, float layerFrequency, const MainLayer& main, int copies) noexcept
{
    const float rate = (float) sampleRate;

    for (int u = 0; u < copies; ++u)
    {
        auto& bank = oscillatorBanks[bankIndex (layer, u)];
        const float detune = centsToRatio (bank.detuneCents);

        for (int k = 0; k < numPartials; ++k)
        {
            ModalPartial partial = main.partials[u][k];
            partial.phase = 0.0f;
            if (partial.bloomProgress < 1.0f)
                partial.amplitude = partial.bloomStartAmplitude;

            const float microDetune = centsToRatio (10.0f * gaussianish());
            partial.phaseIncrement = partialRatios[(size_t) k] * layerFrequency * detune * microDetune / rate;
            partial.amplitude *= amplitudeVariation();
            finishPartial (partial, k, main.audible[u][k]);
            bank.setPartial (k, partial);
        }
    }
}

// The end of every partial's set-up, in any layer: it sounds only when loud enough and below half
// the sample rate (where it would fold back as inharmonic noise), then takes its swell and vibrato.
void BellVoice::finishPartial (ModalPartial& partial, int k, bool audible) noexcept
{
    partial.active = audible && partial.phaseIncrement < highestIncrement;
    setUpBloom (partial, k);
    setUpShimmer (partial, k);
}

// Note-on step 14: every bank this note did not set up is switched off, so nothing of an earlier
// note can sound in this one, whatever the parameters do later.
void BellVoice::switchOffUnusedBanks (int copies) noexcept
{
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const bool layerOn = layer == mainLayer || layerBlend (layer) > 0.0f;

        for (int u = 0; u < maxUnison; ++u)
            if (! layerOn || u >= copies)
                oscillatorBanks[bankIndex (layer, u)].switchOff();
    }
}

// No two partials, and no two strikes, are quite alike, whatever the humanize amount.
float BellVoice::amplitudeVariation() noexcept
{
    return juce::jlimit (0.5f, 1.5f, 1.0f + 0.25f * gaussianish());
}

// The mallet hardness of this strike, which shapes the partials and the contact time.
float BellVoice::humanizedHardness() const noexcept
{
    return juce::jlimit (0.0f, 1.0f, params.malletHardness * humanizeMallet);
}

int BellVoice::unisonCopies() const noexcept
{
    return noteLayers.copies;
}

// The gain of a layer: the main layer sounds in full, the sub and octave layers as blended in.
float BellVoice::layerBlend (int layer) const noexcept
{
    return layer == subLayer ? noteLayers.subBlend : (layer == octaveLayer ? noteLayers.octaveBlend : 1.0f);
}

//==============================================================================
void BellVoice::stopNote (float, bool allowTailOff)
{
    const float tau = allowTailOff ? 3.0f - 2.5f * params.damping : 0.05f;
    releaseCoefficient = perSampleDecay (tau, (float) sampleRate);

    if (! releasing)
        releaseBendFactor = currentBendFactor();

    releasing = true;

    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (noteNumber);
}

void BellVoice::soundOff() noexcept
{
    if (! active)
        return;

    fadeOutStolenNote();
    active = false;

    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (noteNumber);

    clearCurrentNote();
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
// What the stages take from the parameter block, worked out once per render call: the processor
// hands over a new block only between calls.
struct BellVoice::RenderSettings
{
    float rate;
    int copies;
    float normalisation; // render step 9
    float outputGain;    // render step 11
    float strikeEnd;     // seconds after note-on at which the body stage takes over from the strike ...
    float bodyEnd;       // ... and the tail from the body
    bool pitchGlide;
    bool saturate;
    float drive;
    bool absorbAir;
};

void BellVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    renderNextBlock (outputBuffer, startSample, numSamples, {});
}

void BellVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples, WheelMoves moves)
{
    stolenNoteFade.addTo (outputBuffer, startSample, numSamples);

    if (active && numSamples > 0 && ! renderNote (outputBuffer, startSample, numSamples, moves))
        clearCurrentNote();
}

// Adds the current note into the buffer; false once the note has ended (active is then false, and
// the caller frees the voice). The note is rendered in chunks of the kernels' length, every stage
// over a whole chunk at a time.
bool BellVoice::renderNote (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples, WheelMoves moves) noexcept
{
    const auto settings = renderSettings();
    outputGain.setTarget (settings.outputGain, controlGlideSamples);
    setSaturationTargets (settings);
    setAirTargets (settings);

    partialkernels::BankRender banks[numBanks];
    const int numRendered = banksToRender (banks, settings.copies);
    auto block = partialBlock();
    wheelBendFactor = currentBendFactor();

    const int bufferLength = outputBuffer.getNumSamples();
    float* const left = outputBuffer.getNumChannels() > 0 ? outputBuffer.getWritePointer (0) : nullptr;
    float* const right = outputBuffer.getNumChannels() > 1 ? outputBuffer.getWritePointer (1) : nullptr;

    for (int done = 0; done < numSamples;)
    {
        // Chunks end on the note's runs of eight samples (see the kernels' vibrato), so only the
        // ends of a call, and not the chunks between them, cut into one.
        const int length = juce::jmin (partialkernels::maxSamples - (sampleCounter & 7), numSamples - done);
        const int partialsDeadFrom = renderPartials (banks, numRendered, block, moves, done, length, settings);

        // The strike transient, contact window and release run only while they last; each ends once
        // per note, and the chunk remembers the sample from which it is over.
        const int exciterDoneFrom = addStrikeTransient (length);
        const int contactDoneFrom = applyContactWindow (length);
        const int writable = applyRelease (length);

        saturate (writable);

        normalise (writable, settings.normalisation);

        if (airMix.isGliding() || airMix.get() > 0.0f)
            absorbAir (writable);

        const int endsAt = noteEndInChunk (writable - 1, partialsDeadFrom, exciterDoneFrom, contactDoneFrom);
        const int lastWritten = endsAt >= 0 ? endsAt : writable - 1;
        const int base = startSample + done;
        writeOut (left, right, base, juce::jmin (lastWritten + 1, bufferLength - base));

        if (endsAt >= 0 || writable < length)
        {
            active = false;
            return false;
        }

        done += length;
    }

    return true;
}

BellVoice::RenderSettings BellVoice::renderSettings() const noexcept
{
    RenderSettings s;
    s.rate = (float) sampleRate;
    s.copies = unisonCopies();
    s.normalisation = 0.2f / (std::sqrt ((float) s.copies) * (1.0f + layerBlend (subLayer) + layerBlend (octaveLayer)));
    s.outputGain = (params.outputGain > -100.0f ? std::pow (10.0f, params.outputGain / 20.0f) : 0.0f) * velocityGain;
    s.strikeEnd = params.strikeTime / 1000.0f;
    s.bodyEnd = (params.strikeTime + params.bodyTime) / 1000.0f;
    s.pitchGlide = params.pitchEnvelope > 0.0f;
    s.saturate = params.nonlinearEffects > 0.0f;
    s.drive = 1.0f + 2.0f * params.nonlinearEffects;
    s.absorbAir = params.airAbsorption > 0.0f;
    return s;
}

// Render step 3: the banks of the layers and unison copies the block sounds, each with its pan
// gains times its layer's blend. A skipped layer or copy is not advanced.
int BellVoice::banksToRender (partialkernels::BankRender* banks, int copies) noexcept
{
    int numRendered = 0;

    for (int layer = 0; layer < numLayers; ++layer)
    {
        const float blend = layerBlend (layer);
        if (layer != mainLayer && blend <= 0.0f)
            continue;

        for (int u = 0; u < copies; ++u)
        {
            auto& bank = oscillatorBanks[bankIndex (layer, u)];
            banks[numRendered++] = { &bank, blend * panGainLeft (bank.pan), blend * panGainRight (bank.pan) };
        }
    }

    return numRendered;
}

// What the partial kernels share of the voice throughout one render call.
partialkernels::VoiceBlock BellVoice::partialBlock() const noexcept
{
    partialkernels::VoiceBlock block {};
    block.pitch = chunkPitch.data();
    block.vibratoScale = chunkVibrato.data();
    block.strikeDecay = strikeDecay.data();
    block.bodyDecay = bodyDecay.data();
    block.tailDecay = tailDecay.data();
    block.shimmer = params.shimmer;
    return block;
}

// Render steps 2 to 4 for one chunk, which starts `from` samples into the call: every partial of
// the given banks into the chunk, with the pitch glide, bend, decay stage and vibrato depth they all
// share. Returns the sample after which no partial sounds (see the kernels).
int BellVoice::renderPartials (const partialkernels::BankRender* banks, int numRendered, partialkernels::VoiceBlock& block,
                               WheelMoves& moves, int from, int length, const RenderSettings& settings) noexcept
{
    block.numSamples = length;
    block.noteSample = sampleCounter;
    block.strikeUntil = samplesBefore (sampleCounter, length, settings.strikeEnd, settings.rate);
    block.bodyUntil = samplesBefore (sampleCounter, length, settings.bodyEnd, settings.rate);

    setChunkPitch (block, moves, from, length, settings.pitchGlide && pitchEnvLevel > 0.0f);

    rampShimmer (length, settings.bodyEnd, settings.rate);

    std::fill (chunkLeft.begin(), chunkLeft.begin() + length, 0.0f);
    std::fill (chunkRight.begin(), chunkRight.begin() + length, 0.0f);
    return kernels->render (banks, numRendered, block, chunkLeft.data(), chunkRight.data());
}

// Render step 2 and the wheel: the pitch factor of each sample. While the pitch envelope glides or
// the wheel moves in the chunk, every sample's factor carries both, the bend applied at each move's
// own sample; otherwise the chunk's one bend goes on every phase increment. A bend multiplies the
// same way whichever of the two happens, so a sample's pitch never depends on where chunks or
// blocks end.
void BellVoice::setChunkPitch (partialkernels::VoiceBlock& block, WheelMoves& moves, int from, int length, bool envelope) noexcept
{
    int moveAt = moves.nextFor (*this) - from;
    block.glide = envelope || moveAt < length;

    if (! block.glide)
    {
        block.bendFactor = wheelBendFactor;
        block.highestPitch = 1.0f;
        return;
    }

    if (envelope)
        glidePitch (length);
    else
        std::fill (chunkPitch.begin(), chunkPitch.begin() + length, 1.0f);

    float highest = juce::jmax (1.0f, wheelBendFactor);

    for (int i = 0; i < length; ++i)
    {
        for (; moveAt == i; moveAt = moves.nextFor (*this) - from)
        {
            moveWheel (moves.take());
            highest = juce::jmax (highest, wheelBendFactor);
        }

        chunkPitch[(size_t) i] *= wheelBendFactor;
    }

    block.bendFactor = 1.0f;
    block.highestPitch = highest;
}

// A wheel move read while rendering: the note's bend slot takes it as from pitchWheelMoved, and the
// partials bend from this sample on.
void BellVoice::moveWheel (int position) noexcept
{
    pitchWheelMoved (position);
    wheelBendFactor = currentBendFactor();
}

// Render step 2: the pitch factor of each sample; the note starts at most half a cent flat and
// glides up to its pitch.
void BellVoice::glidePitch (int length) noexcept
{
    const float depth = params.pitchEnvelope;
    float level = pitchEnvLevel;

    for (int i = 0; i < length; ++i)
    {
        float pitch = 1.0f;
        if (level > 0.0f)
        {
            pitch = centsToRatio (-0.5f * depth * level);
            level *= pitchEnvCoefficient;
        }
        chunkPitch[(size_t) i] = pitch;
    }

    pitchEnvLevel = level;
}

// Render step 4: the samples since note-on, and the vibrato depth of each sample, which ramps in
// over the strike and body stages and stays full once they are over.
void BellVoice::rampShimmer (int length, float bodyEnd, float rate) noexcept
{
    const float shimmer = params.shimmer;

    if (shimmerRamp >= 1.0f && ((float) sampleCounter / rate) / bodyEnd >= 1.0f)
    {
        std::fill (chunkVibrato.begin(), chunkVibrato.begin() + length, shimmer * 1.0f * (1.0f / 1200.0f));
        sampleCounter += length;
        return;
    }

    for (int i = 0; i < length; ++i)
    {
        chunkVibrato[(size_t) i] = shimmer * shimmerRamp * (1.0f / 1200.0f);
        ++sampleCounter;
        shimmerRamp = juce::jlimit (0.0f, 1.0f, ((float) sampleCounter / rate) / bodyEnd);
    }
}

// Render step 5: the strike transient, equally on both channels. Returns the sample from which it
// is over: 0 when it was over before the chunk, length while it goes on.
int BellVoice::addStrikeTransient (int length) noexcept
{
    if (! exciter.isActive())
        return 0;

    for (int i = 0; i < length; ++i)
    {
        const float e = exciter.processSample (params.attackLevel);
        chunkLeft[(size_t) i] += 0.3f * e;
        chunkRight[(size_t) i] += 0.3f * e;

        if (! exciter.isActive())
            return i;
    }

    return length;
}

// Render step 6: the mallet's contact window, a raised-cosine fade-in whose first sample is
// silent. Returns the sample from which it is over, as for the strike transient.
int BellVoice::applyContactWindow (int length) noexcept
{
    if (contactCounter >= contactSamples)
        return 0;

    for (int i = 0; i < length; ++i)
    {
        const float window = (1.0f - std::cos (juce::MathConstants<float>::pi * (float) contactCounter / (float) contactSamples)) / 2.0f;
        chunkLeft[(size_t) i] *= window;
        chunkRight[(size_t) i] *= window;

        if (++contactCounter >= contactSamples)
            return i;
    }

    return length;
}

// Render step 7: the release envelope. Returns how many samples of the chunk the note still
// sounds: the sample in which the level falls below hearing ends the note unwritten.
int BellVoice::applyRelease (int length) noexcept
{
    if (! releasing)
        return length;

    float level = releaseLevel;

    for (int i = 0; i < length; ++i)
    {
        const float next = level * releaseCoefficient;
        if (next < inaudible)
        {
            releaseLevel = next;
            return i;
        }

        chunkLeft[(size_t) i] *= level;
        chunkRight[(size_t) i] *= level;
        level = next;
    }

    releaseLevel = level;
    return length;
}

// A new drive is glided to, and the saturation fades in and out as it is switched on and off. The
// drive of a saturation going out holds while it fades.
void BellVoice::setSaturationTargets (const RenderSettings& settings) noexcept
{
    if (settings.saturate)
        saturationDrive.setTarget (settings.drive, controlGlideSamples);

    saturationMix.setTarget (settings.saturate ? 1.0f : 0.0f, controlGlideSamples);
}

// Render step 8: soft saturation. The note renders at its own level and takes its velocity on the
// way out, but the saturation drives as hard as the note was struck.
void BellVoice::saturate (int length) noexcept
{
    const bool gliding = saturationDrive.isGliding() || saturationMix.isGliding();
    if (! gliding && saturationMix.get() == 0.0f)
        return;

    if (velocityGain != 1.0f)
        scaleChunk (length, velocityGain);

    if (gliding)
        saturateGliding (length);
    else
        kernels->saturate (chunkLeft.data(), chunkRight.data(), length, saturationDrive.get());

    if (velocityGain != 1.0f && velocityGain > 0.0f)
        scaleChunk (length, 1.0f / velocityGain);
}

// The saturation sample by sample while its drive or its share of the signal is on the way.
void BellVoice::saturateGliding (int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const float drive = saturationDrive.next();
        const float mix = saturationMix.next();
        for (auto* chunk : { &chunkLeft, &chunkRight })
        {
            const float x = (*chunk)[(size_t) i];
            (*chunk)[(size_t) i] = x + mix * (std::tanh (drive * x) / drive - x);
        }
    }
}

void BellVoice::scaleChunk (int length, float gain) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        chunkLeft[(size_t) i] *= gain;
        chunkRight[(size_t) i] *= gain;
    }
}

// Render step 9: the level stays the same whatever the number of copies and layers.
void BellVoice::normalise (int length, float gain) noexcept
{
    scaleChunk (length, gain);
}

// A new amount of air absorption or a new absorption time is glided to, and the absorption fades
// in and out as it is switched on and off; the amount of one going out holds while it fades. Out
// of the signal it has nothing to glide from, so it comes back in at its new settings.
void BellVoice::setAirTargets (const RenderSettings& settings) noexcept
{
    if (! airMix.isGliding() && airMix.get() == 0.0f)
    {
        airAmount.reset();
        airSweepRate.reset();
    }

    if (settings.absorbAir)
        airAmount.setTarget (params.airAbsorption, controlGlideSamples);

    airSweepRate.setTarget (1.0f / (params.airAbsorptionTime * settings.rate), controlGlideSamples);
    airMix.setTarget (settings.absorbAir ? 1.0f : 0.0f, controlGlideSamples);
}

// Render step 10: air absorption, two cascaded one-pole low-passes per channel whose cutoff sweeps
// down from 18 kHz over the absorption time, fastest at first.
void BellVoice::absorbAir (int length) noexcept
{
    // Switched on under a sounding note, the filters start as if they had been running on a steady
    // input, not from silence, which the fade-in would carry into the output as a dip.
    if (airMix.get() == 0.0f && length > 0)
        airFilterState = { chunkLeft[0], chunkLeft[0], chunkRight[0], chunkRight[0] };

    sweepAirCutoff (length);

    float leftFirst = airFilterState[0], leftSecond = airFilterState[1];
    float rightFirst = airFilterState[2], rightSecond = airFilterState[3];
    const bool fading = airMix.isGliding();

    for (int i = 0; i < length; ++i)
    {
        const float a = chunkAir[(size_t) i];
        const float left = chunkLeft[(size_t) i], right = chunkRight[(size_t) i];
        leftFirst = leftFirst + a * (left - leftFirst);
        leftSecond = leftSecond + a * (leftFirst - leftSecond);
        rightFirst = rightFirst + a * (right - rightFirst);
        rightSecond = rightSecond + a * (rightFirst - rightSecond);

        const float mix = fading ? airMix.next() : 1.0f;
        chunkLeft[(size_t) i] = fading ? left + mix * (leftSecond - left) : leftSecond;
        chunkRight[(size_t) i] = fading ? right + mix * (rightSecond - right) : rightSecond;
    }

    airFilterState = { leftFirst, leftSecond, rightFirst, rightSecond };
}

// The filter coefficient of each sample of the chunk, from the cutoff's place in its sweep; the
// coefficients come in one vector pass.
void BellVoice::sweepAirCutoff (int length) noexcept
{
    // Settled, the loop runs on constants (and the compiler can vectorise it).
    const bool gliding = airAmount.isGliding() || airSweepRate.isGliding();
    const float settledAmount = airAmount.get(), settledRate = airSweepRate.get();

    for (int i = 0; i < length; ++i)
    {
        const float sweepRate = gliding ? airSweepRate.next() : settledRate;
        const float amount = gliding ? airAmount.next() : settledAmount;
        const float progress = juce::jlimit (0.0f, 1.0f, (float) (airCounter + i) * sweepRate);
        const float sweep = 1.0f - (1.0f - progress) * (1.0f - progress);
        chunkAir[(size_t) i] = juce::jlimit (400.0f, 18000.0f, 18000.0f - 17200.0f * amount * sweep);
    }

    kernels->oneMinusExp (chunkAir.data(), length, -2.0f * juce::MathConstants<float>::pi / (float) sampleRate);
    airCounter += length;
}

// Render steps 13 and 14: the sample at which this chunk ends the note, or -1 while it goes on. A
// note that is not releasing ends once no partial and no transient sounds (that sample is still
// written); unless highFidelity is on, any note also ends after a stretch of near silence.
int BellVoice::noteEndInChunk (int last, int partialsDeadFrom, int exciterDoneFrom, int contactDoneFrom) noexcept
{
    int endsAt = -1;
    const int doneFrom = juce::jmax (exciterDoneFrom, partialsDeadFrom);

    if (! releasing && doneFrom <= last)
        endsAt = last = doneFrom;

    if (! highFidelity)
    {
        // The silence stop counts only once the strike has been heard in full: the contact
        // window's fade-in and the transient are never taken for the end of a note.
        const int silentAt = countSilence (juce::jmax (exciterDoneFrom, contactDoneFrom), last);
        if (silentAt >= 0)
            endsAt = silentAt;
    }

    return endsAt;
}

// Render steps 11 and 12: the chunk's first count samples, times the output gain, added into the
// output from index base on (nothing when count is 0 or less); a mono buffer gets only the left.
void BellVoice::writeOut (float* left, float* right, int base, int count) noexcept
{
    if (outputGain.isGliding())
    {
        for (int i = 0; i < count; ++i)
        {
            const float gain = outputGain.next();
            if (left != nullptr)
                left[base + i] += chunkLeft[(size_t) i] * gain;
            if (right != nullptr)
                right[base + i] += chunkRight[(size_t) i] * gain;
        }
        return;
    }

    const float gain = outputGain.get();
    if (left != nullptr)
        for (int i = 0; i < count; ++i)
            left[base + i] += chunkLeft[(size_t) i] * gain;

    if (right != nullptr)
        for (int i = 0; i < count; ++i)
            right[base + i] += chunkRight[(size_t) i] * gain;
}
