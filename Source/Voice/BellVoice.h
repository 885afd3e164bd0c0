#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class TuningEngine;

class BellSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class BellVoice : public juce::SynthesiserVoice
{
public:
    // The voice parameter block: raw parameter values, named after their parameter ids.
    struct Parameters
    {
        float inharmonicity = 0.5f;
        float damping = 0.7f;
        float overtoneBrightness = 0.5f;
        float acousticBrightness = 0.7f;
        float airAbsorption = 0.0f;
        float airAbsorptionTime = 2.0f;
        float strikePosition = 0.5f;
        float malletHardness = 0.5f;
        float material = 0.0f;
        float bloomSpeed = 0.0f;
        float bloomAmount = 0.0f;
        bool bloomFineEnabled = false;
        float bloomSpeedLow = 0.5f;
        float bloomSpeedMid = 0.5f;
        float bloomSpeedHigh = 0.5f;
        float bloomAmountLow = 0.0f;
        float bloomAmountMid = 0.0f;
        float bloomAmountHigh = 0.0f;
        float shimmer = 0.2f;
        int unisonCount = 1;
        float unisonDetune = 10.0f;
        float octaveBlendSub = 0.0f;
        float octaveBlendOct = 0.0f;
        float stereoSpread = 0.5f;
        float partialTuning = 0.0f;
        float pitchEnvelope = 0.0f;
        float pitchEnvTime = 50.0f;
        int velocityCurve = 0;
        float nonlinearEffects = 0.0f;
        int strikeNoiseChar = 0;
        float attackLevel = 0.5f;
        float outputGain = 0.0f;
        float strikeTime = 30.0f;
        float brilliance = 50.0f;
        float bodyTime = 1500.0f;
        float humSustain = 50.0f;
        float humanize = 0.3f;
    };

    void prepare (double newSampleRate, int samplesPerBlock) { juce::ignoreUnused (newSampleRate, samplesPerBlock); }
    void setParameters (const Parameters& block, bool highFidelityOn) noexcept { params = block; highFidelity = highFidelityOn; }

    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<BellSound*> (s) != nullptr; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    using juce::SynthesiserVoice::renderNextBlock;

    Parameters params;
    TuningEngine* tuningEngine = nullptr;
    bool highFidelity = false;
};
