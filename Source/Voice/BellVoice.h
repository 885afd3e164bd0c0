#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Common/LinearGlide.h"
#include "Voice/ModalPartial.h"
#include "Voice/OscillatorBank.h"
#include "Voice/PartialKernels.h"
#include "Voice/StrikeExciter.h"
#include "Voice/StolenNoteFade.h"
#include "Voice/WheelMoves.h"

#include <array>

class TuningEngine;

// The one sound every bell voice plays.
class BellSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

/** One bell note by modal synthesis.

    Up to four detuned unison copies of eight decaying sine partials sound in a main layer on the
    note frequency and optional sub (half) and octave (double) layers, with a band-pass-filtered
    strike transient at the onset. Note-on computes every partial's frequency, amplitude, decay,
    bloom swell and vibrato from the parameter block; rendering then runs the partials through
    vectorised kernels (chosen for the processor at run time) and applies the per-voice stages:
    strike transient, contact window, release, saturation, normalisation, air absorption and
    output gain. The voice frees itself when its partials and transient have died away, when its
    release has ended, or (unless highFidelity is on) after a stretch of near silence. A note
    whose voice is taken for a new one fades out under the new note's first samples.

    Note-on runs in fifteen numbered steps and every rendered sample in fourteen; each private
    stage function below performs one or a few of them, and its comment gives their numbers.

    Nothing allocates or locks while a note starts or renders; the synthesiser's lock serialises
    every call into the voice.
*/
class BellVoice : public juce::SynthesiserVoice
{
public:
    using ModalPartial = ::ModalPartial;
    using OscillatorBank = ::OscillatorBank;
    using StrikeExciter = ::StrikeExciter;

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

    static constexpr int numPartials = OscillatorBank::numPartials;
    static constexpr int maxUnison = 4;
    static constexpr int numLayers = 3;                    // main (note frequency), sub (half) and octave (double)
    static constexpr int numBanks = numLayers * maxUnison; // bank = layer * 4 + unison copy

    static const float harmonicRatios[numPartials];
    static const float bellRatios[numPartials];
    static const float gamelanRatios[numPartials];
    static const float DECAY_MULTIPLIERS[numPartials];

    /** The times and depth of a partial's bloom in one of its three bands (partials 0-1, 2-4 and
        5-7): at a speed of 0-1 it swells over swellMs (speed), from depth x amount below its
        amplitude. The bloom speeds' value texts show these same times. */
    struct BloomBand
    {
        float baseMs, spanMs, depth;

        float swellMs (float speed) const noexcept { return baseMs + spanMs * speed; }
    };

    static constexpr BloomBand lowBloom { 15.0f, 235.0f, 0.4f };
    static constexpr BloomBand midBloom { 25.0f, 375.0f, 0.6f };
    static constexpr BloomBand highBloom { 50.0f, 750.0f, 0.9f };

    BellVoice();

    // Stores the rate and prepares the strike transient's filters for it.
    void prepare (double newSampleRate, int samplesPerBlock);

    // The processor's per-block hand-over; written under the synthesiser's lock.
    void setParameters (const Parameters& block, bool highFidelityOn) noexcept
    {
        params = block;
        highFidelity = highFidelityOn;
    }

    // Where note-on draws its humanize factors, amplitude variations, micro-detunes and shimmer
    // start phases; the process-wide generator unless a caller needs reproducible notes.
    void setRandomSource (juce::Random& source) noexcept { random = &source; }

    // Forces the partial kernels of one instruction set (or the best one below it), e.g. to
    // compare them; by default the best the processor runs.
    void setInstructionSet (partialkernels::InstructionSet set) noexcept { kernels = &partialkernels::getKernels (set); }
    const char* getInstructionSetName() const noexcept { return kernels->name; }

    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<BellSound*> (s) != nullptr; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;

    // All Sound Off: the note fades out over a couple of milliseconds, as a stolen note does, and
    // the voice is free at once.
    void soundOff() noexcept;
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // The same, reading the wheel's moves inside the stretch as it renders: the note bends from
    // each move's own sample, as if the call had been cut there and the move handed over between.
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples, WheelMoves moves);

    //==============================================================================
    // What the current note was set up with (read-only views for diagnostics and tests).
    bool isSounding() const noexcept { return active; }
    bool isReleasing() const noexcept { return releasing; }
    float getNoteFrequency() const noexcept { return noteFrequency; }
    float getVelocityGain() const noexcept { return velocityGain; }
    float getHumanizeStrike() const noexcept { return humanizeStrike; }
    float getHumanizeMallet() const noexcept { return humanizeMallet; }
    float getHumanizeContact() const noexcept { return humanizeContact; }
    int getContactSamples() const noexcept { return contactSamples; }
    float getPitchEnvCoefficient() const noexcept { return pitchEnvCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    const std::array<float, numPartials>& getPartialRatios() const noexcept { return partialRatios; }
    const std::array<float, numPartials>& getStrikeDecay() const noexcept { return strikeDecay; }
    const std::array<float, numPartials>& getBodyDecay() const noexcept { return bodyDecay; }
    const std::array<float, numPartials>& getTailDecay() const noexcept { return tailDecay; }
    const OscillatorBank& getOscillatorBank (int index) const noexcept { return oscillatorBanks[(size_t) index]; }
    const StrikeExciter& getExciter() const noexcept { return exciter; }

    Parameters params;
    TuningEngine* tuningEngine = nullptr;
    bool highFidelity = false;

private:
    static constexpr int mainLayer = 0, subLayer = 1, octaveLayer = 2;
    static constexpr size_t bankIndex (int layer, int copy) noexcept { return (size_t) (layer * maxUnison + copy); }

    struct MainLayer;
    struct RenderSettings;

    float draw() noexcept;
    float gaussianish() noexcept;
    void setUpBloom (ModalPartial&, int k) const noexcept;
    void setUpShimmer (ModalPartial&, int k) noexcept;
    double slotBendFactor() const noexcept;
    float currentBendFactor() const noexcept;

    // The stages of note-on, in the order startNote runs them.
    void resetNoteState (int midiNoteNumber, float velocity) noexcept;
    void drawHumanizeFactors() noexcept;
    float humanizeFactor (float spread, float lowest, float highest) noexcept;
    float tuneNote() noexcept;
    void setPartialRatios() noexcept;
    void setStageDecays (float frequency, float decayScale) noexcept;
    float strikeTimeConstant (int k, float decayScale) const noexcept;
    float bodyTimeConstant (int k, float decayScale) const noexcept;
    float tailTimeConstant (int k, float frequency, float decayScale) const noexcept;
    void startPitchEnvelope() noexcept;
    void spreadUnisonCopies (int copies) noexcept;
    void startContactWindow() noexcept;
    void setUpMainLayer (MainLayer&, int copies, float frequency, float brightnessOffset) noexcept;
    void setUpCopiedLayer (int layer, float layerFrequency, const MainLayer&, int copies) noexcept;
    void finishPartial (ModalPartial&, int k, bool audible) noexcept;
    void switchOffUnusedBanks (int copies) noexcept;
    float amplitudeVariation() noexcept;
    float humanizedHardness() const noexcept;
    int unisonCopies() const noexcept;
    float layerBlend (int layer) const noexcept;

    // The stages of rendering, in the order renderNote runs them.
    bool renderNote (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples, WheelMoves moves = {}) noexcept;
    RenderSettings renderSettings() const noexcept;
    int banksToRender (partialkernels::BankRender* banks, int copies) noexcept;
    partialkernels::VoiceBlock partialBlock() const noexcept;
    int renderPartials (const partialkernels::BankRender* banks, int numRendered, partialkernels::VoiceBlock& block,
                        WheelMoves& moves, int from, int length, const RenderSettings&) noexcept;
    void setChunkPitch (partialkernels::VoiceBlock& block, WheelMoves& moves, int from, int length, bool envelope) noexcept;
    void glidePitch (int length) noexcept;
    void moveWheel (int position) noexcept;
    void rampShimmer (int length, float bodyEnd, float rate) noexcept;
    static int samplesBefore (int counter, int length, float seconds, float rate) noexcept;
    int addStrikeTransient (int length) noexcept;
    int applyContactWindow (int length) noexcept;
    int applyRelease (int length) noexcept;
    void setSaturationTargets (const RenderSettings&) noexcept;
    void saturate (int length) noexcept;
    void saturateGliding (int length) noexcept;
    void scaleChunk (int length, float gain) noexcept;
    void normalise (int length, float gain) noexcept;
    void setAirTargets (const RenderSettings&) noexcept;
    void absorbAir (int length) noexcept;
    void sweepAirCutoff (int length) noexcept;
    int noteEndInChunk (int last, int partialsDeadFrom, int exciterDoneFrom, int contactDoneFrom) noexcept;
    int countSilence (int from, int last) noexcept;
    void writeOut (float* left, float* right, int base, int count) noexcept;
    void fadeOutStolenNote() noexcept;

    std::array<OscillatorBank, numBanks> oscillatorBanks;
    StrikeExciter exciter;
    StolenNoteFade stolenNoteFade;

    float humanizeStrike = 1.0f;
    float humanizeMallet = 1.0f;
    float humanizeContact = 1.0f;

    int silentSampleCount = 0;
    int noteNumber = 0;
    float velocityGain = 0.0f;
    double sampleRate = 44100.0;
    bool active = false;
    bool releasing = false;
    float releaseLevel = 1.0f;
    float releaseCoefficient = 1.0f;
    float pitchEnvLevel = 0.0f;
    float pitchEnvCoefficient = 0.0f;
    int sampleCounter = 0;
    std::array<float, numPartials> strikeDecay {};
    std::array<float, numPartials> bodyDecay {};
    std::array<float, numPartials> tailDecay {};
    float shimmerRamp = 0.0f;
    int contactSamples = 0;
    int contactCounter = 0;
    std::array<float, 4> airFilterState {};
    int airCounter = 0;

    // The copies and layer blends the note was struck with.
    struct NoteLayers
    {
        int copies = 1;
        float subBlend = 0.0f, octaveBlend = 0.0f;
    };
    NoteLayers noteLayers;

    // Output gain times velocity, gliding to a new output gain over 20 ms; the saturation's drive
    // and its share of the signal (1 while it is on) glide in the same time.
    LinearGlide outputGain, saturationDrive, saturationMix;

    // The air absorption's amount and its sweep's progress per sample (the inverse of its time)
    // glide in the same time, and so does its share of the signal as it is switched on and off.
    LinearGlide airAmount, airSweepRate, airMix;
    int controlGlideSamples = 960;

    float noteFrequency = 0.0f;
    std::array<float, numPartials> partialRatios {};
    double noteOnBendFactor = 1.0;  // the bend already inside the note-on frequency
    float releaseBendFactor = 1.0f; // the bend the note had when its release began
    float wheelBendFactor = 1.0f;   // the bend the partials render at, from the last wheel move read
    int silenceWindow = 1024;       // samples of near silence that end a note (a fixed time)

    juce::Random* random = &juce::Random::getSystemRandom();
    const partialkernels::Kernels* kernels = &partialkernels::getBestKernels();

    // Per-chunk scratch, fixed in size so rendering never allocates.
    alignas (32) std::array<float, partialkernels::maxSamples> chunkLeft {};
    alignas (32) std::array<float, partialkernels::maxSamples> chunkRight {};
    std::array<float, partialkernels::maxSamples> chunkPitch {};
    std::array<float, partialkernels::maxSamples> chunkVibrato {};
    alignas (32) std::array<float, partialkernels::maxSamples> chunkAir {};

    JUCE_LEAK_DETECTOR (BellVoice)
};
