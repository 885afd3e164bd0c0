#pragma once

#include "Common/DelayTimeCrossfade.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The shimmer reverb written the plain way: every delay line its own ring, one line and one sample
// at a time, the LFO sine and the grain window computed where they are used. It is the oracle the
// optimised reverb is compared with and is never shipped. It keeps the few numeric choices that
// shape the shipped reverb's output (the LFO sine's series, whole-sample grain reads), so the two
// agree to the last bit or nearly.
class ReferenceReverb
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void setParameters (float size, float damp, float predelayMs, float mix, float mod, float shimmer) noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    struct Line
    {
        std::vector<float> buffer;
        int writeIndex = 0;
        int mask = 0;

        void setSize (int minimumLength);
        float read (float position) const noexcept;
        void push (float x) noexcept;
    };

    struct Shifter
    {
        std::vector<float> buffer;
        int writeIndex = 0;
        int mask = 0;
        float phase = 0.0f, previousInput = 0.0f, highPassState = 0.0f, highPassCoefficient = 0.0f;

        void prepare (float sampleRate);
        float process (float x) noexcept;
    };

    using BandLimit = std::vector<juce::dsp::IIR::Filter<float>>;
    static float run (BandLimit& sections, float x) noexcept;

    void processSample (float& left, float& right) noexcept;

    float sampleRate = 44100.0f;
    int rateMultiple = 1, samplesToNextStep = 0;
    std::array<BandLimit, 2> inputBandLimits, wetBandLimits;
    Line preDelayLeft, preDelayRight;
    std::array<std::array<Line, 8>, 4> diffusers;
    float diffuserStates[4][8] {};
    std::array<Line, 8> feedbackLines;
    float dampingStates[8] {};
    float lfoPhases[4] {}, lfoIncrements[4] {};
    Shifter shimmerLeft, shimmerRight;
    float shimmerOutLeft = 0.0f, shimmerOutRight = 0.0f;
    juce::dsp::DryWetMixer<float> mixer;
    // A new size is crossfaded to: each line read at its lengths for the old and the new size,
    // the loop gain moved with the share.
    DelayTimeCrossfade sizeFade;
    float delayTimes[8] {}, incomingTimes[8] {};
    float sizeGain = 0.0f, incomingSizeGain = 0.0f, sizeShare = 0.0f;
    bool sizeFading = false;
    float lastMix = -999.0f;
    float size = 0.5f, damp = 0.5f, predelayMs = 0.0f, mix = 0.0f, mod = 0.2f, shimmer = 0.0f;

    // Per block.
    float predelaySamples = 0.0f, feedbackGain = 0.0f, damping = 0.0f;
};
