/*
 * Declares a juce::SynthesiserVoice that plays only BellSound and is fed from outside:
 * setParameters copies a BellVoice::Parameters block and the high-fidelity switch, setRandomSource
 * redirects its random draws, and the tuning engine is reached through a public pointer. Its sound
 * state is twelve banks of eight partials each plus one exciter with four filters. Per-note
 * envelope, bend, humanize and counter values persist between renderNextBlock calls, and
 * isSounding reports the private active flag.
 */
#pragma once

#include "Voice/BellVoice.h"

// The bell voice written the plain way: one partial at a time, one sample at a time, with the C
// library's sine, cosine and powers of two, and every voice stage computed per sample. It is the
// oracle the optimised voice is compared with and the baseline of the voice benchmark; it is never
// shipped.
class ReferenceBellVoice : public juce::SynthesiserVoice
{
public:
    using Parameters = BellVoice::Parameters;

    ReferenceBellVoice();

    void prepare (double newSampleRate, int samplesPerBlock);
    // Copies the block by value, so later edits to the caller's block reach the voice only through
    // another call.
    void setParameters (const Parameters& block, bool highFidelityOn) noexcept
    {
        params = block;
        highFidelity = highFidelityOn;
    }
    // Only the address is kept, so the source must outlive the voice or be replaced first; until
    // this is called, draws use JUCE's system Random.
    void setRandomSource (juce::Random& source) noexcept { random = &source; }

    // A null sound, or one whose dynamic type is not BellSound or derived from it, gives false.
    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<BellSound*> (s) != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    bool isSounding() const noexcept { return active; }

    Parameters params;
    // Starts null and is not owned; the voice never deletes it.
    TuningEngine* tuningEngine = nullptr;
    bool highFidelity = false;

private:
    struct Partial
    {
        float phase = 0, phaseIncrement = 0, amplitude = 0;
        bool active = false;
        float bloomProgress = 1, bloomRate = 0, bloomStartAmplitude = 0, bloomTargetAmplitude = 0;
        float shimmerPhase = 0, shimmerIncrement = 0, shimmerDepth = 0;
    };

    struct Bank
    {
        Partial partials[8];
        float detuneCents = 0, pan = 0;
    };

    struct Exciter
    {
        float level = 0, decayCoefficient = 0;
        bool active = false;
        juce::dsp::StateVariableTPTFilter<float> filters[4];
        float gains[4] { 1, 1, 1, 1 };
        int impulseSamplesLeft = 0;
        float impulseValue = 1;
    };

    float draw();
    float g();
    void bloomSetUp (Partial&, int k);
    void initializeShimmer (Partial&, int k);
    double bendFactorOfSlot() const;
    float blockBendFactor() const;
    bool renderBankSample (Bank&, float P, float t, float& sum);

    // Twelve banks of eight partials give at most 96 partials, each with its own bank's detune and
    // pan.
    Bank oscillatorBanks[12];
    Exciter exciter;
    float humanizeStrike = 1, humanizeMallet = 1, humanizeContact = 1;
    int silentSampleCount = 0, noteNumber = 0;
    float velocityGain = 0;
    double sampleRate = 44100.0;
    bool active = false, releasing = false;
    float releaseLevel = 1, releaseCoefficient = 1, pitchEnvLevel = 0, pitchEnvCoefficient = 0;
    int sampleCounter = 0;
    float strikeDecay[8] {}, bodyDecay[8] {}, tailDecay[8] {};
    float shimmerRamp = 0;
    int contactSamples = 0, contactCounter = 0;
    float airFilterState[4] {};
    int airCounter = 0;
    double noteOnBend = 1.0;
    float releaseBend = 1.0f;
    float bendFactor = 1.0f;
    juce::Random* random = &juce::Random::getSystemRandom();
};
