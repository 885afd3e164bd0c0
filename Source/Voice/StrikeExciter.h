#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// The strike transient of a bell note: a two-sample impulse rings four band-pass filters tuned to
// the note's first four partials; their weighted sum fades with an exponential level whose speed
// follows the strike noise character ("Click", "Thud", "Ping").
class StrikeExciter
{
public:
    // Sizes the filters' state for one channel at this rate and clears it.
    void prepare (double sampleRate, int maximumBlockSize);

    // Note-on: noteFrequency is the note's frequency, ratios its first four partial ratios,
    // hardness the raw mallet hardness and noiseCharacter the strike noise choice.
    void start (float noteFrequency, const float* ratios, float velocityGain, float hardness, int noiseCharacter) noexcept;

    // The next output sample; attackLevel is the block's exciter level. 0 once the transient is over.
    float processSample (float attackLevel) noexcept;

    bool isActive() const noexcept { return active; }

    // The highest centre frequency the filters are tuned to: above it the filter would sit at or
    // beyond half the sample rate, where it cannot ring.
    static constexpr float maximumCentre = 0.45f;

private:
    float level = 0.0f;
    float decayCoefficient = 0.0f;
    bool active = false;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 4> filters;
    std::array<float, 4> gains { 1.0f, 1.0f, 1.0f, 1.0f };
    int impulseSamplesLeft = 0;
    float impulseValue = 1.0f;
    float sampleRate = 44100.0f;
};
