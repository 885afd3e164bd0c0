#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "Processor/ChorusStage.h"
#include "Processor/DelayProcessor.h"
#include "Processor/EQProcessor.h"
#include "Processor/PageNoteQueue.h"
#include "Processor/ParameterTable.h"
#include "Processor/ReverbProcessor.h"
#include "Processor/SoundOffFade.h"
#include "Processor/SoundingNotes.h"
#include "Presets/VelmoraPresetManager.h"
#include "Tuning/TuningEngine.h"
#include "Voice/BellVoice.h"

// JUCE 7 keeps the synthesiser's lock protected. The processor's per-voice hand-over must happen
// under that same lock, so this subclass exposes it. Only the audio thread takes it: the page's
// notes and the editor's view of the voices go through PageNoteQueue and SoundingNotes.
class BellSynthesiser : public juce::Synthesiser
{
public:
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Renders the voices and plays the MIDI of a block, every message at its own sample. The voices
    // are rendered in one stretch between two messages that change what a voice does (notes, the
    // sustain and sostenuto pedals, All Notes Off, All Sound Off); the wheel is read by the voices
    // themselves at its samples, and what nothing here uses (other controllers, pressure,
    // aftertouch, program changes, system messages) is ignored, so a dense stream of controllers
    // costs about what the notes cost.
    void renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi, int startSample, int numSamples);

protected:
    // All Sound Off ends every note of its channel at once, where JUCE would release them as for
    // All Notes Off.
    void handleMidiEvent (const juce::MidiMessage&) override;

private:
    void renderStretch (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int startSample, int numSamples, bool withWheel);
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

    // The tuning part of the saved state and of preset files: {"intervals", "scaleName", "tonic"}
    // and, while one is loaded, "keyboardMapping". A state is installed whole or not at all:
    // checkTuningState answers why it would be refused (empty when it would not), and
    // applyTuningState changes nothing and answers false for a state it refuses.
    juce::var getTuningState();
    juce::String checkTuningState (const juce::var& state) const;
    bool applyTuningState (const juce::var& state);

    //==============================================================================
    // Shared with the editor: written by the audio thread, read by the editor's timer.
    std::atomic<float> outputLevelLeft { 0.0f };
    std::atomic<float> outputLevelRight { 0.0f };

    // One bit per held MIDI note: notes 0-63 in the low word, 64-127 in the high word.
    std::atomic<uint64_t> heldNotesLow { 0 };
    std::atomic<uint64_t> heldNotesHigh { 0 };

    void markNoteHeld (int noteNumber, bool held) noexcept;

    static constexpr int numVoices = 16;

    // Message thread: a note of the on-screen keyboard, played by the next block. False for a
    // note-on the full queue refused: it is dropped and its mask bit left alone. A note-off always
    // gets through.
    bool playPageNote (int noteNumber, float velocity, bool on) noexcept;
    bool hasPageNotes() const noexcept { return ! pageNotes.isEmpty(); }

    // The editor's view of the voices, published by every block.
    SoundingNotes<numVoices> soundingNotes;

    BellSynthesiser synth;
    ChorusStage chorus;
    DelayProcessor delayProcessor;
    EQProcessor eqProcessor;
    ReverbProcessor reverbProcessor;
    TuningEngine tuningEngine;

    float lowPassStateLeft = 0.0f;
    float lowPassStateRight = 0.0f;
    LinearGlide lowPassAmount; // a new cutoff is glided to, as a mix is
    int lowPassGlideSamples = 882;
    double currentSampleRate = 44100.0;

    // The block size the effects were prepared for: longer host blocks run through them in pieces.
    int effectsBlockSize = 1;
    SoundOffFade soundOffFade;
    DryWetBlend lowPassSwitch; // fully wet while the low-pass is on

    // Live parameter values in their own units, one per parameter and named after its id
    // (strikePositionParam and so on), resolved once in prepareToPlay so the audio path never
    // looks a parameter up by id.
#define TOLLVANE_DECLARE_VALUE_POINTER(number, id, ...) std::atomic<float>* id##Param = nullptr;
    TOLLVANE_PARAMETERS (TOLLVANE_DECLARE_VALUE_POINTER)
#undef TOLLVANE_DECLARE_VALUE_POINTER

    juce::AudioProcessorValueTreeState apvts;
    VelmoraPresetManager presetManager;

    // The voice parameter block as the processor hands it over: raw values converted as the voices
    // expect them (counts truncated, switches thresholded at 0.5).
    BellVoice::Parameters makeVoiceParameters() const noexcept;

private:
    // What a restored state whose tuning is refused plays instead; `why` goes to the log.
    void restoreFallbackTuning (const juce::String& why);

    void cacheParameterPointers();
    void startPageNotes() noexcept;
    void processEffects (juce::AudioBuffer<float>& buffer);
    void clearEffects() noexcept;

    PageNoteQueue pageNotes;

    // Where the voices draw every note's variations: one generator per instance, so instances on
    // different audio threads never share one. It starts again from the same seed at every prepare,
    // so a bounce of the same MIDI from a fresh prepare repeats exactly.
    static constexpr juce::int64 noteRandomSeed = 0x5eed;
    juce::Random noteRandom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvaneAudioProcessor)
};
