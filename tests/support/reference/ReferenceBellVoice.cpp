/*
 * Renders a bell note one sample at a time from up to twelve oscillator banks: three layers (the
 * note, an octave below, an octave above) times up to four unison voices, each holding eight sine
 * partials. startNote derives every per-note coefficient from params, the tuning engine and random
 * draws. renderNextBlock then mixes a filtered strike exciter with the banks and shapes the sum
 * through contact fade-in, release, saturation, normalisation, air absorption and output gain.
 * stopNote and pitchWheelMoved share pitch-bend state with the tuning engine. The note ends on
 * release, when every partial has decayed, or after a run of quiet samples.
 */
#include "reference/ReferenceBellVoice.h"

#include "Tuning/TuningEngine.h"

#include <cmath>
#include <cstdlib>

namespace
{
    // Partial frequency ratios for the three inharmonicity anchors; startNote interpolates between
    // neighbouring rows.
    const float harmonicRatios[8] { 0.5f, 1, 2, 3, 4, 5, 6, 7 };
    const float bellRatios[8] { 0.5f, 1, 2.4f, 3, 4, 5.2f, 6, 8 };
    const float gamelanRatios[8] { 0.5f, 1, 2.1f, 3.5f, 4.8f, 5.8f, 7.2f, 9.5f };
    // Per-partial factors used by startNote: body and strike decay-time multipliers, then
    // per-material decay and brightness rows indexed by the rounded material value.
    const float decayMultipliers[8] { 1.2f, 1.0f, 0.85f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f };
    const float strikeFactors[8] { 2, 2, 1, 1, 1, 0.3f, 0.3f, 0.3f };
    const float decayScales[5] { 1.0f, 0.7f, 2.0f, 0.5f, 1.5f };
    const float brightnessOffsets[5] { 0, 0.2f, 0.25f, 0.3f, -0.25f };
    const float pi = 3.14159265358979323846f;

    float clampf (float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}

// Prepares at 44100 Hz and 512 samples, so the voice renders before any host prepare call.
ReferenceBellVoice::ReferenceBellVoice()
{
    prepare (44100.0, 512);
}

void ReferenceBellVoice::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    for (auto& filter : exciter.filters)
    {
        // Each exciter filter is mono: renderNextBlock only ever feeds it channel 0.
        filter.prepare ({ newSampleRate, (juce::uint32) samplesPerBlock, 1 });
        filter.reset();
    }
}

// Maps nextFloat's [0, 1) onto [-1, 1).
float ReferenceBellVoice::draw() { return 2.0f * random->nextFloat() - 1.0f; }

float ReferenceBellVoice::g()
{
    const float w1 = draw();
    const float w2 = draw();
    const float w3 = draw();
    // The sum of three uniform draws, scaled so the result lies within about ±1.73 and clusters
    // near zero.
    return (w1 + w2 + w3) / 1.73f;
}

// Chooses bloom speed and amount by partial band (k 0–1, 2–4, 5–7), or the shared values when fine
// bloom is off. Example: s = 0.5 in the low band gives 15 + 117.5 = 132.5 ms; with m = 1 the
// partial starts at 0.6 of its amplitude.
void ReferenceBellVoice::bloomSetUp (Partial& partial, int k)
{
    float s, m, time, depth;
    if (k <= 1)
    {
        s = params.bloomFineEnabled ? params.bloomSpeedLow : params.bloomSpeed;
        m = params.bloomFineEnabled ? params.bloomAmountLow : params.bloomAmount;
        time = 15.0f + 235.0f * s;
        depth = 0.4f;
    }
    else if (k <= 4)
    {
        s = params.bloomFineEnabled ? params.bloomSpeedMid : params.bloomSpeed;
        m = params.bloomFineEnabled ? params.bloomAmountMid : params.bloomAmount;
        time = 25.0f + 375.0f * s;
        depth = 0.6f;
    }
    else
    {
        s = params.bloomFineEnabled ? params.bloomSpeedHigh : params.bloomSpeed;
        m = params.bloomFineEnabled ? params.bloomAmountHigh : params.bloomAmount;
        time = 50.0f + 750.0f * s;
        depth = 0.9f;
    }

    // No bloom: progress 1 makes renderBankSample skip the bloom stage entirely.
    if (m <= 0.0f)
    {
        partial.bloomProgress = 1.0f;
        return;
    }

    const float a = partial.amplitude;
    partial.bloomProgress = 0.0f;
    // Progress advances by this amount each sample, reaching 1 after time milliseconds.
    partial.bloomRate = 1.0f / (time / 1000.0f * (float) sampleRate);
    partial.bloomTargetAmplitude = a;
    partial.bloomStartAmplitude = a * (1.0f - depth * m);
    partial.amplitude = partial.bloomStartAmplitude;
}

void ReferenceBellVoice::initializeShimmer (Partial& partial, int k)
{
    static const float primeLFORatios[8] { 1.0f, 1.31f, 1.73f, 2.17f, 2.71f, 3.31f, 4.13f, 5.03f };

    if (params.shimmer > 0.0f)
    {
        // LFO rate in Hz, (0.1 + 7.9 × shimmer) × the partial's ratio, turned into cycles per
        // sample; the random start phase keeps partials from wobbling together.
        partial.shimmerIncrement = (0.1f + 7.9f * params.shimmer) * primeLFORatios[k] / (float) sampleRate;
        partial.shimmerDepth = 1.0f + 4.0f * params.shimmer;
        partial.shimmerPhase = random->nextFloat();
    }
    else
    {
        partial.shimmerIncrement = 0.0f;
        partial.shimmerDepth = 0.0f;
    }
}

// Maps the slot's bend in [-1, 1] to a frequency ratio through the engine's range in semitones,
// e.g. 0.5 with a range of 2 gives 2^(1/12) ≈ 1.0595. Any bend outside [-1, 1] counts as no bend.
double ReferenceBellVoice::bendFactorOfSlot() const
{
    if (tuningEngine == nullptr)
        return 1.0;
    const float b = tuningEngine->getNoteBend (noteNumber);
    if (b < -1.0f || b > 1.0f)
        return 1.0;
    return std::pow (2.0, (double) (b * tuningEngine->pitchBendRange.load (std::memory_order_relaxed)) / 12.0);
}

float ReferenceBellVoice::blockBendFactor() const
{
    if (tuningEngine == nullptr)
        return 1.0f;
    if (releasing)
    {
        const float b = tuningEngine->getNoteBend (noteNumber);
        // stopNote clears the slot, so once released the voice holds the factor it captured then.
        if (b < -1.0f || b > 1.0f)
            return releaseBend;
    }
    // Divides by the bend captured at note-on, so only movement since the strike changes pitch.
    return (float) (bendFactorOfSlot() / noteOnBend);
}

void ReferenceBellVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int wheel)
{
    const float R = (float) sampleRate;

    noteNumber = midiNoteNumber;
    float v = velocity;
    // Curve 1 squares the velocity and curve 2 takes its root; the gain is then the square, e.g.
    // 0.5 linear gives 0.25.
    if (params.velocityCurve == 1)
        v = velocity * velocity;
    else if (params.velocityCurve == 2)
        v = std::sqrt (velocity);
    velocityGain = v * v;
    active = true;
    releasing = false;
    releaseLevel = 1.0f;
    releaseCoefficient = 1.0f;
    sampleCounter = 0;
    shimmerRamp = 0.0f;
    silentSampleCount = 0;

    if (params.humanize > 0.0f)
    {
        // Humanize jitters strike position, mallet hardness and contact length by a scaled random
        // draw, each clamped to its own band.
        humanizeStrike = clampf (1.0f + g() * 0.05f * params.humanize, 0.8f, 1.2f);
        humanizeMallet = clampf (1.0f + g() * 0.10f * params.humanize, 0.7f, 1.3f);
        humanizeContact = clampf (1.0f + g() * 0.20f * params.humanize, 0.5f, 1.5f);
    }
    else
    {
        humanizeStrike = humanizeMallet = humanizeContact = 1.0f;
    }

    for (auto& s : airFilterState)
        s = 0.0f;
    airCounter = 0;

    // The wheel is stored before reading the frequency and noteOnBend, so both include it.
    if (tuningEngine != nullptr)
        tuningEngine->setNoteBend (noteNumber, wheel);

    const double fd = tuningEngine != nullptr ? tuningEngine->getNoteFrequency (noteNumber)
                                              : 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
    const float f = (float) fd;
    noteOnBend = bendFactorOfSlot();
    releaseBend = 1.0f;

    // The material is rounded and clamped to 0–4 to index decayScales and brightnessOffsets.
    int row = (int) std::lround (params.material);
    row = row < 0 ? 0 : (row > 4 ? 4 : row);
    const float d = decayScales[row];

    float r[8];
    const float h = params.inharmonicity;
    // The first half of inharmonicity blends harmonic toward bell ratios, the second half bell
    // toward gamelan. For k = 2, h = 0.25 gives 2.2 and h = 0.75 gives 2.25.
    for (int k = 0; k < 8; ++k)
        r[k] = h < 0.5f ? harmonicRatios[k] + (bellRatios[k] - harmonicRatios[k]) * 2.0f * h
                        : bellRatios[k] + (gamelanRatios[k] - bellRatios[k]) * 2.0f * (h - 0.5f);
    if (params.partialTuning != 0.0f)
        r[2] *= std::exp2 (params.partialTuning / 1200.0f);

    const float H = 1.0f + 2.0f * params.humSustain / 100.0f;
    const float c = 2.0e-8f * (100.0f - params.brilliance) / 100.0f;
    for (int k = 0; k < 8; ++k)
    {
        // Each coefficient is exp(-1/(τ·R)), a per-sample multiplier that falls to 1/e after τ
        // seconds. Example: strikeTime 10 ms, k = 0, d = 1 at 48 kHz gives τ = 20 ms.
        strikeDecay[k] = std::exp (-1.0f / (strikeFactors[k] * params.strikeTime / 1000.0f * d * R));
        // Higher partials get shorter body decay unless acousticBrightness is 1; k = 4 at
        // brightness 0 gives 0.625.
        const float beta = 1.0f - 0.75f * ((float) k / 8.0f) * (1.0f - params.acousticBrightness);
        bodyDecay[k] = std::exp (-1.0f / (decayMultipliers[k] * params.bodyTime / 1000.0f * d * beta * R));
        const float D = k <= 1 ? 3.0f - 1.6f * params.damping : 1.0f;
        const float rf = r[k] * f;
        // The tail shortens as the partial's frequency rises, by less as brilliance rises; hum
        // sustain lengthens every tail and damping shortens only partials 0 and 1.
        const float T = D * H * d / (0.5f + c * (rf * rf));
        tailDecay[k] = std::exp (-1.0f / (T * R));
    }

    pitchEnvLevel = 1.0f;
    // A zero time gives coefficient 0, so the envelope lasts one sample.
    pitchEnvCoefficient = params.pitchEnvTime > 0.0f ? std::exp (-1.0f / (params.pitchEnvTime / 1000.0f * R)) : 0.0f;

    int n = params.unisonCount;
    n = n < 1 ? 1 : (n > 4 ? 4 : n);
    for (int u = 0; u < n; ++u)
    {
        float o = 0.0f;
        // Spreads unison offsets evenly over [-1, 1]: n = 4 gives ±0.25 and ±0.75, n = 3 gives -1,
        // 0, 1, and n = 1 gives 0. The same offset drives detune and pan in every layer.
        if (n > 1 && n % 2 == 0)
            o = ((float) u - ((float) n / 2.0f - 0.5f)) / ((float) n / 2.0f);
        else if (n > 1)
            o = ((float) u - (float) (n - 1) / 2.0f) / ((float) (n - 1) / 2.0f);
        for (int layer = 0; layer < 3; ++layer)
        {
            oscillatorBanks[layer * 4 + u].detuneCents = o * params.unisonDetune;
            oscillatorBanks[layer * 4 + u].pan = clampf (o * params.stereoSpread, -1.0f, 1.0f);
        }
    }

    // Softer mallets give a longer contact fade-in, up to 50 ms; hardness 0.5 gives 25 ms, or 1102
    // samples at 44.1 kHz.
    const float ms = (50.0f - 50.0f * clampf (params.malletHardness * humanizeMallet, 0.0f, 1.0f)) * humanizeContact;
    contactSamples = ms > 0.0f ? (int) ((double) ms / 1000.0 * sampleRate) : 0;
    contactCounter = 0;

    const int brightnessRow = row;
    const float b = clampf (params.overtoneBrightness + brightnessOffsets[brightnessRow], 0.0f, 1.0f);
    const float p = clampf (params.strikePosition * humanizeStrike, 0.0f, 1.0f);
    const float q = clampf (params.malletHardness * humanizeMallet, 0.0f, 1.0f);
    bool loudEnough[4][8] {};

    for (int u = 0; u < n; ++u)
        for (int k = 0; k < 8; ++k)
        {
            Partial& partial = oscillatorBanks[u].partials[k];
            const float kf = (float) k;
            // B tilts the spectrum by brightness and falls with k; S moves weight from low toward
            // high partials as the strike position grows (0.15 versus 1 at either end); M favours
            // upper partials for hard mallets; V adds up to ±50% random variation.
            const float B = (1.0f + (1.9f * b - 0.9f) * kf / 8.0f) / (kf + 1.0f);
            const float S = (1.0f - 0.85f * p) + (1.7f * p - 0.85f) * kf / 7.0f;
            const float M = 1.0f + q * kf / 8.0f;
            const float V = clampf (1.0f + 0.25f * g(), 0.5f, 1.5f);
            partial.phase = 0.0f;
            partial.amplitude = M * S * B * V; // the note's own level; the velocity scales the output
            partial.active = partial.amplitude > 0.001f;
            // Loudness is recorded before the Nyquist check, so each octave layer tests its own
            // frequency.
            loudEnough[u][k] = partial.active;
            partial.phaseIncrement = r[k] * f * std::exp2 (oscillatorBanks[u].detuneCents / 1200.0f) / R;
            // 0.5 cycles per sample is the Nyquist limit, so such a partial is never rendered.
            if (partial.phaseIncrement >= 0.5f)
                partial.active = false;
            bloomSetUp (partial, k);
            initializeShimmer (partial, k);
        }

    const float blends[2] { params.octaveBlendSub, params.octaveBlendOct };
    const float layerF[2] { f / 2.0f, 2.0f * f };
    for (int layer = 1; layer <= 2; ++layer)
    {
        if (! (blends[layer - 1] > 0.0f))
            continue;
        for (int u = 0; u < n; ++u)
            for (int k = 0; k < 8; ++k)
            {
                Bank& bank = oscillatorBanks[layer * 4 + u];
                // Octave-layer partials start as copies of the main layer's, then get their own
                // frequency, up to about ±17 cents of random detune and a fresh ±25% amplitude
                // variation.
                Partial partial = oscillatorBanks[u].partials[k];
                partial.phase = 0.0f;
                partial.active = loudEnough[u][k];
                const float gm = g();
                partial.phaseIncrement = r[k] * layerF[layer - 1] * std::exp2 (bank.detuneCents / 1200.0f)
                                       * std::exp2 (10.0f * gm / 1200.0f) / R;
                partial.amplitude *= clampf (1.0f + 0.25f * g(), 0.5f, 1.5f);
                if (partial.phaseIncrement >= 0.5f)
                    partial.active = false;
                bloomSetUp (partial, k);
                initializeShimmer (partial, k);
                bank.partials[k] = partial;
            }
    }

    // Banks keep state from earlier notes, so unused unison slots and disabled layers are switched
    // off explicitly.
    for (int layer = 0; layer < 3; ++layer)
        for (int u = 0; u < 4; ++u)
            if (u >= n || (layer > 0 && ! (blends[layer - 1] > 0.0f)))
                for (auto& partial : oscillatorBanks[layer * 4 + u].partials)
                    partial.active = false;

    // Strike exciter
    const float qe = params.malletHardness;
    exciter.active = true;
    exciter.level = 0.5f + 0.5f * qe;
    float decayTime = 0.02f - 0.012f * qe, resonance = 5.0f;
    // Noise character 0 gives a shorter, more resonant strike and 1 a longer, broader one; any
    // other value keeps the default.
    if (params.strikeNoiseChar == 0)
    {
        decayTime = 0.008f - 0.005f * qe;
        resonance = 10.0f;
    }
    if (params.strikeNoiseChar == 1)
    {
        decayTime = 0.03f - 0.015f * qe;
        resonance = 2.0f;
    }
    exciter.decayCoefficient = std::exp (-1.0f / (R * decayTime));
    for (int j = 0; j < 4; ++j)
    {
        exciter.filters[j].reset();
        exciter.filters[j].setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        // The four band-pass filters sit on the first four partial frequencies, capped at 0.45·R
        // to stay below Nyquist.
        float centre = r[j] * f;
        if (centre > 0.45f * R)
            centre = 0.45f * R;
        exciter.filters[j].setCutoffFrequency (centre);
        exciter.filters[j].setResonance (resonance);
    }
    exciter.gains[0] = 1.0f;
    exciter.gains[1] = 0.85f * (1.0f + 0.3f * qe);
    exciter.gains[2] = 0.7f * (1.0f + 0.6f * qe);
    exciter.gains[3] = 0.55f * (1.0f + 0.9f * qe);
    // A two-sample unit impulse excites the filters.
    exciter.impulseSamplesLeft = 2;
    exciter.impulseValue = 1.0f;
}

void ReferenceBellVoice::stopNote (float, bool allowTailOff)
{
    // A tail-off release lasts 3 − 2.5·damping seconds; otherwise it takes 0.05 s.
    const float tau = allowTailOff ? 3.0f - 2.5f * params.damping : 0.05f;
    releaseCoefficient = std::exp (-1.0f / ((float) sampleRate * tau));
    // The bend is captured only on the first stop and before the slot is cleared, so a later stop
    // cannot overwrite it.
    if (! releasing)
        releaseBend = blockBendFactor();
    releasing = true;
    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (noteNumber);
}

void ReferenceBellVoice::pitchWheelMoved (int value)
{
    if (tuningEngine != nullptr && active)
        tuningEngine->setNoteBend (noteNumber, value);
}

// One sample of one bank; returns whether any of its partials still sounds.
bool ReferenceBellVoice::renderBankSample (Bank& bank, float P, float t, float& sum)
{
    bool sounding = false;
    sum = 0.0f;

    for (int k = 0; k < 8; ++k)
    {
        Partial& partial = bank.partials[k];
        if (! partial.active)
            continue;

        // Block bend and pitch envelope scale the increment each sample.
        float inc = partial.phaseIncrement * bendFactor * P;

        if (params.shimmer > 0.0f && partial.shimmerIncrement != 0.0f)
        {
            partial.shimmerPhase += partial.shimmerIncrement;
            partial.shimmerPhase -= std::floor (partial.shimmerPhase);
            // Shimmer wobbles pitch by up to depth × shimmer × ramp cents, e.g. shimmer 0.5 at
            // full ramp swings ±1.5 cents; the ramp keeps it silent at the strike.
            inc = inc * std::exp2 (std::sin (2.0f * pi * partial.shimmerPhase) * partial.shimmerDepth * params.shimmer * shimmerRamp / 1200.0f);
        }

        partial.phase += inc;
        partial.phase -= std::floor (partial.phase);
        // Bend can push a partial past Nyquist, so it then plays silence without being dropped.
        const float y = inc < 0.5f ? std::sin (2.0f * pi * partial.phase) : 0.0f;
        sum += y * partial.amplitude;

        bool decay = true;
        if (partial.bloomProgress < 1.0f)
        {
            // The bloom rises along a raised cosine from start to target; the partial does not
            // decay until it ends.
            partial.amplitude = partial.bloomStartAmplitude
                              + (partial.bloomTargetAmplitude - partial.bloomStartAmplitude)
                                    * (1.0f - std::cos (pi * partial.bloomProgress)) / 2.0f;
            partial.bloomProgress += partial.bloomRate;
            if (partial.bloomProgress >= 1.0f)
            {
                partial.bloomProgress = 1.0f;
                partial.amplitude = partial.bloomTargetAmplitude;
            }
            else
            {
                decay = false;
            }
        }

        if (decay)
        {
            const float strikeEnd = params.strikeTime / 1000.0f;
            const float bodyEnd = (params.strikeTime + params.bodyTime) / 1000.0f;
            // The decay stage follows time since note-on: strike, then body, then tail.
            partial.amplitude *= t < strikeEnd ? strikeDecay[k] : (t < bodyEnd ? bodyDecay[k] : tailDecay[k]);
        }

        // During bloom the partial is judged by its target, so a quiet start does not end it.
        const float judged = partial.bloomProgress < 1.0f ? partial.bloomTargetAmplitude : partial.amplitude;
        if (judged > 0.001f)
            sounding = true;
        else
            partial.active = false;
    }

    return sounding;
}

void ReferenceBellVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! active || numSamples <= 0)
        return;

    const float R = (float) sampleRate;
    bendFactor = blockBendFactor();
    // 1024 samples at 44100 Hz, scaled to the current rate, e.g. 1115 at 48 kHz.
    const int silenceWindow = (int) std::lround (1024.0 / 44100.0 * sampleRate);

    for (int i = 0; i < numSamples; ++i)
    {
        // Re-clamped each sample because params can change during a block.
        int n = params.unisonCount;
        n = n < 1 ? 1 : (n > 4 ? 4 : n);
        const float t = (float) sampleCounter / R;

        // 1. Exciter
        float e = 0.0f;
        if (exciter.active)
        {
            float x = 0.0f;
            if (exciter.impulseSamplesLeft > 0)
            {
                x = exciter.impulseValue;
                --exciter.impulseSamplesLeft;
            }
            const float y0 = exciter.filters[0].processSample (0, x);
            const float y1 = exciter.filters[1].processSample (0, x);
            const float y2 = exciter.filters[2].processSample (0, x);
            const float y3 = exciter.filters[3].processSample (0, x);
            const float sum = y0 * exciter.gains[0] + y1 * exciter.gains[1] + y2 * exciter.gains[2] + y3 * exciter.gains[3];
            e = 2.0f * params.attackLevel * exciter.level * sum;
            exciter.level = exciter.level * exciter.decayCoefficient;
            if (exciter.level < 0.001f)
                exciter.active = false;
        }

        // 2. Pitch factor
        float P = 1.0f;
        if (params.pitchEnvelope > 0.0f && pitchEnvLevel > 0.0f)
        {
            const float L = pitchEnvLevel;
            pitchEnvLevel = L * pitchEnvCoefficient;
            // The pitch starts flat by half of pitchEnvelope cents and returns to true as the
            // level decays, e.g. 100 starts 50 cents flat.
            P = std::exp2 (-0.5f * params.pitchEnvelope * L / 1200.0f);
        }

        // 3. Layers
        float left = 0.0f, right = 0.0f;
        bool anySounding = false;
        const float blends[3] { 1.0f, params.octaveBlendSub, params.octaveBlendOct };
        for (int layer = 0; layer < 3; ++layer)
        {
            if (layer > 0 && ! (blends[layer] > 0.0f))
                continue;
            for (int u = 0; u < n; ++u)
            {
                Bank& bank = oscillatorBanks[layer * 4 + u];
                float s = 0.0f;
                if (renderBankSample (bank, P, t, s))
                    anySounding = true;
                if (layer > 0)
                    s *= blends[layer];
                // Constant-power pan: centre sends √0.5 to each side, −1 sends everything left.
                left += s * std::sqrt ((1.0f - bank.pan) / 2.0f);
                right += s * std::sqrt ((1.0f + bank.pan) / 2.0f);
            }
        }

        // 4. Counters
        sampleCounter += 1;
        // Shimmer rises linearly to full over the strike plus body time.
        shimmerRamp = clampf (((float) sampleCounter / R) / ((params.strikeTime + params.bodyTime) / 1000.0f), 0.0f, 1.0f);

        // 5. Strike transient
        left += 0.3f * e;
        right += 0.3f * e;

        // 6. Contact window
        if (contactCounter < contactSamples)
        {
            // A raised-cosine fade-in from 0 over the contact window.
            const float w = (1.0f - std::cos (pi * (float) contactCounter / (float) contactSamples)) / 2.0f;
            left *= w;
            right *= w;
            contactCounter += 1;
        }

        // 7. Release
        if (releasing)
        {
            // The level before this step's decay is applied; the note ends, without writing this
            // sample, once it falls under 0.001.
            const float L = releaseLevel;
            releaseLevel = L * releaseCoefficient;
            if (releaseLevel < 0.001f)
            {
                clearCurrentNote();
                active = false;
                return;
            }
            left *= L;
            right *= L;
        }

        // 8. Saturation
        if (params.nonlinearEffects > 0.0f)
        {
            const float drive = 1.0f + 2.0f * params.nonlinearEffects;
            // Dividing by drive and velocityGain keeps small signals at unity gain, while louder
            // notes saturate harder; the velocity gain itself comes back at the output stage.
            left = std::tanh (left * velocityGain * drive) / drive / velocityGain;
            right = std::tanh (right * velocityGain * drive) / drive / velocityGain;
        }

        // 9. Normalisation
        const float norm = 0.2f / (std::sqrt ((float) n) * (1.0f + params.octaveBlendSub + params.octaveBlendOct));
        left *= norm;
        right *= norm;

        // 10. Air absorption
        if (params.airAbsorption > 0.0f)
        {
            // The cutoff sweeps from 18 kHz toward 18000 − 17200·amount over airAbsorptionTime
            // seconds, fastest at first; two cascaded one-pole low-passes per channel apply it.
            const float progress = clampf ((float) airCounter / (params.airAbsorptionTime * R), 0.0f, 1.0f);
            airCounter += 1;
            float fc = 18000.0f - 17200.0f * params.airAbsorption * (1.0f - (1.0f - progress) * (1.0f - progress));
            fc = clampf (fc, 400.0f, 18000.0f);
            const float a = 1.0f - std::exp (-2.0f * pi * fc / R);
            airFilterState[0] = airFilterState[0] + a * (left - airFilterState[0]);
            airFilterState[1] = airFilterState[1] + a * (airFilterState[0] - airFilterState[1]);
            airFilterState[2] = airFilterState[2] + a * (right - airFilterState[2]);
            airFilterState[3] = airFilterState[3] + a * (airFilterState[2] - airFilterState[3]);
            left = airFilterState[1];
            right = airFilterState[3];
        }

        // Quietness is judged before output gain and velocity, so the silence stop does not depend
        // on them.
        const bool quiet = std::abs (left) < 0.0005f && std::abs (right) < 0.0005f;

        // 11. Output gain
        const float gain = (params.outputGain > -100.0f ? std::pow (10.0f, params.outputGain / 20.0f) : 0.0f) * velocityGain;
        left *= gain;
        right *= gain;

        // 12. Output
        const int index = startSample + i;
        // Only channels 0 and 1 are written, and only inside the buffer.
        if (index < buffer.getNumSamples() && buffer.getNumChannels() > 0)
        {
            buffer.addSample (0, index, left);
            if (buffer.getNumChannels() >= 2)
                buffer.addSample (1, index, right);
        }

        // 13. End when done
        if (! anySounding && ! exciter.active && ! releasing)
        {
            clearCurrentNote();
            active = false;
            return;
        }

        // 14. Silence stop
        if (! highFidelity && contactCounter >= contactSamples && ! exciter.active)
        {
            if (quiet)
            {
                silentSampleCount += 1;
                if (silentSampleCount >= silenceWindow)
                {
                    clearCurrentNote();
                    active = false;
                    return;
                }
            }
            else
            {
                silentSampleCount = 0;
            }
        }
    }
}
