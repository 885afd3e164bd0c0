#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "Processor/DelayProcessor.h"
#include "Processor/EQProcessor.h"
#include "Processor/ReverbProcessor.h"
#include "Presets/VelmoraPresetManager.h"
#include "Tuning/TuningEngine.h"
#include "Voice/BellVoice.h"

// JUCE 7 keeps the synthesiser's lock protected. The processor's per-voice hand-over and the
// editor's voice reads must happen under that same lock, so this subclass exposes it.
class BellSynthesiser : public juce::Synthesiser
{
public:
    const juce::CriticalSection& getLock() const noexcept { return lock; }
};

class TollvaneAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    TollvaneAudioProcessor();
    ~TollvaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void initializeFactoryPresets();

    // The tuning part of the saved state and of preset files: {"intervals", "scaleName", "tonic"}.
    juce::var getTuningState();
    void applyTuningState (const juce::var& state);

    //==============================================================================
    // Shared with the editor: written by the audio thread, read by the editor's timer.
    std::atomic<float> outputLevelLeft { 0.0f };
    std::atomic<float> outputLevelRight { 0.0f };

    // One bit per held MIDI note: notes 0-63 in the low word, 64-127 in the high word.
    std::atomic<uint64_t> heldNotesLow { 0 };
    std::atomic<uint64_t> heldNotesHigh { 0 };

    void markNoteHeld (int noteNumber, bool held) noexcept;

    BellSynthesiser synth;
    juce::dsp::Chorus<float> chorus;
    DelayProcessor delayProcessor;
    EQProcessor eqProcessor;
    ReverbProcessor reverbProcessor;
    TuningEngine tuningEngine;

    float lowPassStateLeft = 0.0f;
    float lowPassStateRight = 0.0f;
    double currentSampleRate = 44100.0;

    // The block size the effects were prepared for: longer host blocks run through them in pieces.
    int effectsBlockSize = 1;
    // Lets the two-channel chorus run a mono block.
    juce::AudioBuffer<float> chorusMonoBuffer;

    // Live parameter values in their own units, resolved once in prepareToPlay so the audio path
    // never looks a parameter up by id.
    std::atomic<float>* strikePositionParam = nullptr;
    std::atomic<float>* malletHardnessParam = nullptr;
    std::atomic<float>* dampingParam = nullptr;
    std::atomic<float>* overtoneBrightnessParam = nullptr;
    std::atomic<float>* acousticBrightnessParam = nullptr;
    std::atomic<float>* airAbsorptionParam = nullptr;
    std::atomic<float>* airAbsorptionTimeParam = nullptr;
    std::atomic<float>* materialParam = nullptr;
    std::atomic<float>* inharmonicityParam = nullptr;
    std::atomic<float>* bloomSpeedParam = nullptr;
    std::atomic<float>* bloomAmountParam = nullptr;
    std::atomic<float>* bloomFineEnabledParam = nullptr;
    std::atomic<float>* bloomSpeedLowParam = nullptr;
    std::atomic<float>* bloomSpeedMidParam = nullptr;
    std::atomic<float>* bloomSpeedHighParam = nullptr;
    std::atomic<float>* bloomAmountLowParam = nullptr;
    std::atomic<float>* bloomAmountMidParam = nullptr;
    std::atomic<float>* bloomAmountHighParam = nullptr;
    std::atomic<float>* shimmerParam = nullptr;
    std::atomic<float>* unisonCountParam = nullptr;
    std::atomic<float>* unisonDetuneParam = nullptr;
    std::atomic<float>* octaveBlendSubParam = nullptr;
    std::atomic<float>* octaveBlendOctParam = nullptr;
    std::atomic<float>* stereoSpreadParam = nullptr;
    std::atomic<float>* partialTuningParam = nullptr;
    std::atomic<float>* nonlinearEffectsParam = nullptr;
    std::atomic<float>* strikeNoiseCharParam = nullptr;
    std::atomic<float>* attackLevelParam = nullptr;
    std::atomic<float>* velocityCurveParam = nullptr;
    std::atomic<float>* pitchEnvelopeParam = nullptr;
    std::atomic<float>* pitchEnvTimeParam = nullptr;
    std::atomic<float>* strikeTimeParam = nullptr;
    std::atomic<float>* brillianceParam = nullptr;
    std::atomic<float>* bodyTimeParam = nullptr;
    std::atomic<float>* humSustainParam = nullptr;
    std::atomic<float>* humanizeParam = nullptr;
    std::atomic<float>* lpFilterEnabledParam = nullptr;
    std::atomic<float>* lpFilterCutoffParam = nullptr;
    std::atomic<float>* highFidelityParam = nullptr;
    std::atomic<float>* tuning_masterTuneParam = nullptr;
    std::atomic<float>* tuning_octaveStretchParam = nullptr;
    std::atomic<float>* tuning_pitchBendRangeParam = nullptr;
    std::atomic<float>* tuning_temperamentPresetParam = nullptr;
    std::atomic<float>* outputGainParam = nullptr;
    std::atomic<float>* chorusBypassParam = nullptr;
    std::atomic<float>* chorusRateParam = nullptr;
    std::atomic<float>* chorusDepthParam = nullptr;
    std::atomic<float>* chorusMixParam = nullptr;
    std::atomic<float>* delayBypassParam = nullptr;
    std::atomic<float>* delayTimeParam = nullptr;
    std::atomic<float>* delayFeedbackParam = nullptr;
    std::atomic<float>* delayModeParam = nullptr;
    std::atomic<float>* delayMixParam = nullptr;
    std::atomic<float>* eqBypassParam = nullptr;
    std::atomic<float>* eqLowGainParam = nullptr;
    std::atomic<float>* eqMidGainParam = nullptr;
    std::atomic<float>* eqMidFreqParam = nullptr;
    std::atomic<float>* eqHighGainParam = nullptr;
    std::atomic<float>* reverbBypassParam = nullptr;
    std::atomic<float>* reverbSizeParam = nullptr;
    std::atomic<float>* reverbDampParam = nullptr;
    std::atomic<float>* reverbPredelayParam = nullptr;
    std::atomic<float>* reverbMixParam = nullptr;
    std::atomic<float>* reverbModParam = nullptr;
    std::atomic<float>* reverbShimmerParam = nullptr;

    juce::AudioProcessorValueTreeState apvts;
    VelmoraPresetManager presetManager;

    // The voice parameter block as the processor hands it over: raw values converted as the voices
    // expect them (counts truncated, switches thresholded at 0.5).
    BellVoice::Parameters makeVoiceParameters() const noexcept;

private:
    void cacheParameterPointers();
    void processEffects (juce::AudioBuffer<float>& buffer);
    void processChorus (const juce::dsp::AudioBlock<float>& block) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvaneAudioProcessor)
};
