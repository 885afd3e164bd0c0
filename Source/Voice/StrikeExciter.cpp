/*
 * Plays the strike transient of a note. `start` retunes four band-pass filters and sets up a
 * two-sample unit impulse. Each `processSample` sums the filters' weighted ringing and scales it
 * by a level that shrinks by a fixed factor every sample. `prepare` must run before `start`, since
 * `start` reads the stored sample rate.
 */
#include "Voice/StrikeExciter.h"

void StrikeExciter::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = (float) newSampleRate;
    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 1 };

    for (auto& filter : filters)
    {
        filter.prepare (spec);
        filter.reset();
    }

    active = false;
    level = 0.0f;
}

void StrikeExciter::start (float f, const float* ratios, float velocityGain, float q, int noiseCharacter) noexcept
{
    active = true;
    // The level runs from 0.5 at hardness 0 to 1 at hardness 1, times the velocity gain.
    level = (0.5f + 0.5f * q) * velocityGain;

    float decayTime, resonance;
    switch (noiseCharacter)
    {
        case 0:
            decayTime = 0.008f - 0.005f * q;
            resonance = 10.0f;
            break;
        case 1:
            decayTime = 0.03f - 0.015f * q;
            resonance = 2.0f;
            break;
        default:
            decayTime = 0.02f - 0.012f * q;
            resonance = 5.0f;
            break;
    }

    // Per-sample factor that divides the level by e every decayTime seconds. Example: case 0, q 0
    // at 44100 Hz gives exp(-1/352.8) ≈ 0.99717, so a level of 1 reaches 0.001 after about 2440
    // samples.
    decayCoefficient = std::exp (-1.0f / (sampleRate * decayTime));

    for (size_t j = 0; j < filters.size(); ++j)
    {
        auto& filter = filters[j];
        filter.reset();
        filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        // `ratios` must hold at least four values; each centre is capped at 0.45 times the sample
        // rate.
        filter.setCutoffFrequency (juce::jmin (ratios[j] * f, maximumCentre * sampleRate));
        filter.setResonance (resonance);
    }

    // Harder strikes favour the upper partials. At q 1 the gains are 1, 1.105, 1.12 and 1.045.
    gains = { 1.0f, 0.85f * (1.0f + 0.3f * q), 0.7f * (1.0f + 0.6f * q), 0.55f * (1.0f + 0.9f * q) };
    impulseSamplesLeft = 2;
    impulseValue = 1.0f;
}

float StrikeExciter::processSample (float attackLevel) noexcept
{
    if (! active)
        return 0.0f;

    float x = 0.0f;
    if (impulseSamplesLeft > 0)
    {
        x = impulseValue;
        --impulseSamplesLeft;
    }

    float sum = 0.0f;
    for (size_t j = 0; j < filters.size(); ++j)
        sum += filters[j].processSample (0, x) * gains[j];

    const float out = 2.0f * attackLevel * level * sum;

    level *= decayCoefficient;
    // The threshold is absolute, so a softer start stops sooner. Whatever the filters still ring
    // is dropped at that point.
    if (level < 0.001f)
        active = false;

    return out;
}
