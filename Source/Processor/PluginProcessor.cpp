#include "Processor/PluginProcessor.h"

#include "Editor/PluginEditor.h"
#include "Common/BoundedParser.h"
#include "Common/SaturatingInt.h"
#include "Presets/FactoryPresets.h"
#include "Processor/OutputStage.h"
#include "Processor/SavedStateFormats.h"
#include "Processor/StandaloneQuitSignals.h"
#include "Tuning/ScalaBridge.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

namespace
{
    constexpr float levelDecayPerBlock = 0.85f;

    const char* const tuningParameterIds[] = { "tuning_masterTune", "tuning_octaveStretch",
                                               "tuning_pitchBendRange", "tuning_temperamentPreset" };

    // The custom state's optional key for a loaded Scala keyboard mapping.
    const juce::Identifier keyboardMappingKey ("keyboardMapping");

    float load (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }

    // A tuning state as it will be installed, read and checked whole before anything changes.
    struct TuningState
    {
        std::optional<std::vector<double>> intervals; // none: the scale stays (an empty list is none)
        juce::String scaleName;
        int tonic = 0;
        std::optional<KeyboardMapping> mapping; // none: no mapping
    };

    // The state, or why it cannot be installed: it is no object, its intervals are no list of
    // numbers the engine plays, or it names a keyboard mapping that the check refuses. The tonic
    // is read leniently (clamped by the engine), as it always was.
    std::optional<TuningState> readTuningState (const juce::var& state, juce::String& why)
    {
        if (state.getDynamicObject() == nullptr)
        {
            why = "its tuning is not a tuning";
            return std::nullopt;
        }

        TuningState tuning;

        if (state.hasProperty ("intervals"))
        {
            const auto* list = state.getProperty ("intervals", {}).getArray();

            if (list == nullptr)
            {
                why = "its scale is not a list of intervals";
                return std::nullopt;
            }

            std::vector<double> cents;
            cents.reserve (static_cast<size_t> (list->size()));

            for (const auto& entry : *list)
            {
                if (! (entry.isInt() || entry.isInt64() || entry.isDouble()))
                {
                    why = "its scale holds an interval that is not a number";
                    return std::nullopt;
                }

                cents.push_back (static_cast<double> (entry));
            }

            if (const auto refusal = TuningEngine::whyIntervalListIsRefused (cents); refusal.isNotEmpty())
            {
                why = "its scale " + refusal;
                return std::nullopt;
            }

            if (! cents.empty())
                tuning.intervals = std::move (cents);
        }

        const auto name = state.getProperty ("scaleName", {}).toString();
        tuning.scaleName = name.isNotEmpty() ? name : juce::String ("Custom");
        tuning.tonic = SaturatingInt::fromDouble (static_cast<double> (state.getProperty ("tonic", {})));

        if (state.hasProperty (keyboardMappingKey))
        {
            tuning.mapping = ScalaBridge::mappingFromState (state.getProperty (keyboardMappingKey, {}));

            if (! tuning.mapping)
            {
                why = "its keyboard mapping cannot be used";
                return std::nullopt;
            }
        }

        return tuning;
    }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TollvaneAudioProcessor::createParameterLayout()
{
    // In table order, which is the order the host lists them in.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& entry : ParameterTable::entries)
        layout.add (ParameterTable::createParameter (entry));

    return layout;
}

//==============================================================================
TollvaneAudioProcessor::TollvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, SavedStateFormats::documentTag, createParameterLayout()),
      presetManager (apvts, "Tollvane")
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = new BellVoice();
        voice->tuningEngine = &tuningEngine;
        voice->setRandomSource (noteRandom);
        synth.addVoice (voice);
    }

    synth.addSound (new BellSound());

    for (auto* id : tuningParameterIds)
        apvts.addParameterListener (id, this);

    presetManager.getCustomState = [this] { return getTuningState(); };
    presetManager.setCustomState = [this] (const juce::var& state) { applyTuningState (state); };
    presetManager.checkCustomState = [this] (const juce::var& state) { return checkTuningState (state); };

    initializeFactoryPresets();
}

TollvaneAudioProcessor::~TollvaneAudioProcessor()
{
    for (auto* id : tuningParameterIds)
        apvts.removeParameterListener (id, this);
}

const juce::String TollvaneAudioProcessor::getName() const { return "Tollvane"; }

//==============================================================================
void TollvaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    lowPassStateLeft = lowPassStateRight = 0.0f;
    lowPassAmount.reset();
    lowPassGlideSamples = juce::jmax (1, (int) std::lround (DryWetBlend::glideSeconds * sampleRate));

    synth.setCurrentPlaybackSampleRate (sampleRate);

    noteRandom.setSeed (noteRandomSeed);

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<BellVoice*> (synth.getVoice (i)))
            voice->prepare (sampleRate, samplesPerBlock);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 };
    chorus.prepare (spec);
    delayProcessor.prepare (spec);
    eqProcessor.prepare (spec);
    reverbProcessor.prepare (spec);
    effectsBlockSize = (int) spec.maximumBlockSize;
    lowPassSwitch.prepare (spec);
    soundOffFade.prepare (sampleRate);

    cacheParameterPointers();
}

void TollvaneAudioProcessor::releaseResources()
{
    chorus.reset();
    delayProcessor.reset();
    eqProcessor.reset();
    reverbProcessor.reset();
}

// After All Sound Off: every tail the chain holds is dropped, the low-pass memories too.
void TollvaneAudioProcessor::clearEffects() noexcept
{
    releaseResources();
    lowPassStateLeft = lowPassStateRight = 0.0f;
    lowPassAmount.reset();
}

bool TollvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // An instrument: no input, and an output the effects chain is written for.
    if (layouts.inputBuses.size() > 0 && ! layouts.getMainInputChannelSet().isDisabled())
        return false;

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void TollvaneAudioProcessor::cacheParameterPointers()
{
#define TOLLVANE_CACHE_VALUE_POINTER(number, id, ...) id##Param = apvts.getRawParameterValue (#id);
    TOLLVANE_PARAMETERS (TOLLVANE_CACHE_VALUE_POINTER)
#undef TOLLVANE_CACHE_VALUE_POINTER
}

//==============================================================================
// How the hand-over writes each kind of field of the voice parameter block (the table's voice
// column): the voices read counts and choices as whole numbers and switches as bools.
#define TOLLVANE_HAND_OVER_Voice(id)       block.id = load (id##Param);
#define TOLLVANE_HAND_OVER_VoiceSwitch(id) block.id = load (id##Param) > 0.5f;
#define TOLLVANE_HAND_OVER_VoiceIndex(id)  block.id = (int) load (id##Param);
#define TOLLVANE_HAND_OVER_VoiceCount(id)  block.id = juce::jlimit (1, BellVoice::maxUnison, (int) load (id##Param));
#define TOLLVANE_HAND_OVER_NoVoice(id)

BellVoice::Parameters TollvaneAudioProcessor::makeVoiceParameters() const noexcept
{
    BellVoice::Parameters block;

#define TOLLVANE_HAND_OVER(number, id, name, values, defaultValue, label, text, relayKind, relayPosition, optionsPosition, voice) \
    TOLLVANE_HAND_OVER_##voice (id)
    TOLLVANE_PARAMETERS (TOLLVANE_HAND_OVER)
#undef TOLLVANE_HAND_OVER

    return block;
}

#undef TOLLVANE_HAND_OVER_Voice
#undef TOLLVANE_HAND_OVER_VoiceSwitch
#undef TOLLVANE_HAND_OVER_VoiceIndex
#undef TOLLVANE_HAND_OVER_VoiceCount
#undef TOLLVANE_HAND_OVER_NoVoice

void TollvaneAudioProcessor::markNoteHeld (int noteNumber, bool held) noexcept
{
    const auto note = juce::jlimit (0, 127, noteNumber);
    auto& word = note < 64 ? heldNotesLow : heldNotesHigh;
    const auto bit = uint64_t { 1 } << (note & 63);

    if (held)
        word.fetch_or (bit);
    else
        word.fetch_and (~bit);
}

bool TollvaneAudioProcessor::playPageNote (int noteNumber, float velocity, bool on) noexcept
{
    if (! pageNotes.push ({ juce::jlimit (0, 127, noteNumber), juce::jlimit (0.0f, 1.0f, velocity), on }))
        return false;

    // The mask bit at once, before the note sounds: the editor's next tick reports it.
    markNoteHeld (noteNumber, on);
    return true;
}

// The page's notes start at the block's first sample, before the host's, on the audio thread:
// nothing else starts or stops a voice, so no other thread ever waits for the synthesiser's lock
// or changes a voice that a block or a re-prepare is using. They go to the synthesiser directly
// rather than as MIDI events, which would cut the page's velocity to seven bits and turn a note-on
// of velocity 0 into a note-off.
void TollvaneAudioProcessor::startPageNotes() noexcept
{
    pageNotes.takeAll ([this] (const PageNoteQueue::Note& note) {
        if (note.on)
            synth.noteOn (1, note.number, note.velocity);
        else
            synth.noteOff (1, note.number, 0.0f, true);
    });
}

void TollvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    const auto snapshot = makeVoiceParameters();
    const bool highFidelity = load (highFidelityParam) > 0.5f;

    {
        const juce::ScopedLock sl (synth.getLock());

        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<BellVoice*> (synth.getVoice (i)))
                voice->setParameters (snapshot, highFidelity);
    }

    startPageNotes();

    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            markNoteHeld (message.getNoteNumber(), true);
        else if (message.isNoteOff())
            markNoteHeld (message.getNoteNumber(), false);
    }

    const int numSamples = buffer.getNumSamples();
    soundOffFade.startAt (SoundOffFade::findIn (midiMessages));

    // Also for a block without samples (VST3 hosts send them to deliver events): the synthesiser
    // then renders nothing but still starts and stops the block's notes. The effects skip it.
    synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
    soundingNotes.publish (synth);
    processEffects (buffer);

    if (soundOffFade.apply (buffer))
        clearEffects();

    const float peakLeft = numSamples > 0 && buffer.getNumChannels() > 0 ? buffer.getMagnitude (0, 0, numSamples) : 0.0f;
    const float peakRight = numSamples > 0 && buffer.getNumChannels() > 1 ? buffer.getMagnitude (1, 0, numSamples) : 0.0f;

    outputLevelLeft.store (juce::jmax (outputLevelLeft.load() * levelDecayPerBlock, peakLeft));
    outputLevelRight.store (juce::jmax (outputLevelRight.load() * levelDecayPerBlock, peakRight));
}

void TollvaneAudioProcessor::processEffects (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples == 0 || numChannels == 0)
        return;

    // Every stage's values are read once; bypassed stages keep their last settings and state.
    // The low-pass crossfades in and out over a few milliseconds and glides to a new cutoff; off,
    // its memories wait.
    lowPassSwitch.setMix (load (lpFilterEnabledParam) > 0.5f ? 1.0f : 0.0f);
    const bool lowPassOn = lowPassSwitch.isRunning();
    const bool lowPassSwitching = lowPassSwitch.isGliding();
    if (lowPassOn)
        lowPassAmount.setTarget (OutputStage::lowPassAmount (load (lpFilterCutoffParam), (float) currentSampleRate), lowPassGlideSamples);

    // A bypassed effect, or one mixed down to nothing, goes out of the mix over a few
    // milliseconds and runs until it is out; then it waits to come back in, the delay and the
    // reverb emptying their lines meanwhile.
    if (load (chorusBypassParam) < 0.5f)
        chorus.setParameters (load (chorusRateParam), load (chorusDepthParam), load (chorusMixParam));
    else
        chorus.bypass();

    if (load (delayBypassParam) < 0.5f)
        delayProcessor.setParameters (load (delayTimeParam), load (delayFeedbackParam), load (delayModeParam), load (delayMixParam));
    else
        delayProcessor.bypass();

    if (load (reverbBypassParam) < 0.5f)
        reverbProcessor.setParameters (load (reverbSizeParam), load (reverbDampParam), load (reverbPredelayParam),
                                       load (reverbMixParam), load (reverbModParam), load (reverbShimmerParam));
    else
        reverbProcessor.bypass();

    const bool chorusRuns = chorus.isRunning();
    const bool delayRuns = delayProcessor.isRunning();
    const bool reverbRuns = reverbProcessor.isRunning();

    if (load (eqBypassParam) < 0.5f)
        eqProcessor.setParameters (load (eqLowGainParam), load (eqMidGainParam), load (eqMidFreqParam), load (eqHighGainParam));
    else
        eqProcessor.bypass();
    const bool eqOn = eqProcessor.isRunning();

    juce::dsp::AudioBlock<float> whole (buffer);
    OutputStage::softClip (whole);

    // The effects keep state for two channels; later channels pass as the clipper left them.
    const auto stereo = whole.getSubsetChannelBlock (0, (size_t) juce::jmin (2, numChannels));

    // A host may send more samples than it prepared for. The chorus and the mixers hold buffers
    // of the prepared size, so such a block runs through the chain in pieces of that size; every
    // stage is causal, so the result is the same as one pass over the whole block.
    for (int start = 0; start < numSamples; start += effectsBlockSize)
    {
        const auto piece = stereo.getSubBlock ((size_t) start, (size_t) juce::jmin (effectsBlockSize, numSamples - start));

        if (lowPassSwitching)
            lowPassSwitch.pushDrySamples (piece);

        // Switched off, it stops at the sample its crossfade ends in, so its memories wait as they
        // stood there whatever the block size.
        if (lowPassOn)
            OutputStage::lowPass (piece.getSubBlock (0, lowPassSwitch.samplesHeard (piece.getNumSamples())), lowPassAmount,
                                  lowPassStateLeft, lowPassStateRight);

        if (lowPassSwitching)
            lowPassSwitch.mixWetSamples (piece);

        if (chorusRuns)
            chorus.process (piece);

        if (delayRuns)
            delayProcessor.process (piece);

        if (reverbRuns)
            reverbProcessor.process (piece);
        else
            reverbProcessor.skip (piece.getNumSamples());

        if (eqOn)
            eqProcessor.process (piece);
    }
}

//==============================================================================
double TollvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TollvaneAudioProcessor::acceptsMidi() const { return true; }
bool TollvaneAudioProcessor::producesMidi() const { return false; }
bool TollvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TollvaneAudioProcessor::createEditor() { return new TollvaneAudioProcessorEditor (*this); }
bool TollvaneAudioProcessor::hasEditor() const { return true; }

int TollvaneAudioProcessor::getNumPrograms() { return 1; }
int TollvaneAudioProcessor::getCurrentProgram() { return 0; }
void TollvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String TollvaneAudioProcessor::getProgramName (int) { return {}; }
void TollvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
    constexpr const char* customStateTag = "CustomState";
    constexpr const char* customStateDataAttribute = "data";
    constexpr const char* currentPresetAttribute = "currentPreset";

    void removeChildrenIgnoringCase (juce::XmlElement& parent, const char* tag)
    {
        for (auto* child = parent.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (child->getTagName().equalsIgnoreCase (tag))
                parent.removeChildElement (child, true);
            child = next;
        }
    }

    const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }

    // JUCE reads "nan" and "inf" as numbers and would hand them to the parameters; such a value,
    // or one no float can hold, is dropped, so the parameter falls back to its default like one
    // without an element.
    void dropNonFiniteParameterValues (juce::ValueTree& state)
    {
        const juce::Identifier valueProperty ("value");

        for (auto child : state)
        {
            if (! child.hasProperty (valueProperty))
                continue;

            const auto value = static_cast<double> (child.getProperty (valueProperty));
            if (! std::isfinite (value) || std::abs (value) > std::numeric_limits<float>::max())
                child.removeProperty (valueProperty, nullptr);
        }
    }
}

void TollvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();
    if (xml == nullptr)
        return;

    if (presetManager.getCustomState != nullptr)
    {
        const auto customState = presetManager.getCustomState();

        if (! customState.isVoid())
        {
            // A restore hands the whole document to the parameter state, its custom state
            // included; drop that copy so the block never carries a stale one.
            removeChildrenIgnoringCase (*xml, customStateTag);

            // The JSON on one line: every line break would become an entity in the attribute, and
            // JUCE's XML reader grows the attribute's text once per entity, so a big scale would
            // restore in quadratic time.
            xml->createNewChildElement (customStateTag)
                ->setAttribute (customStateDataAttribute, juce::JSON::toString (customState, true));
        }
    }

    xml->setAttribute (currentPresetAttribute, presetManager.getCurrentPresetName());
    copyXmlToBinary (*xml, destData);
}

void TollvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto stateType = apvts.state.getType();
    juce::String refusal;
    const auto xml = SavedStateFormats::readDocument (data, static_cast<size_t> (juce::jmax (0, sizeInBytes)), refusal);

    if (xml == nullptr)
    {
        SavedStateFormats::reportRefused (refusal);
        return;
    }

    // The tuning is checked before anything is applied; see restoreFallbackTuning for a refused one.
    std::optional<juce::var> tuningState;
    juce::String tuningRefusal;

    if (presetManager.setCustomState != nullptr)
    {
        if (const auto* customState = findChildIgnoringCase (*xml, customStateTag))
        {
            const auto text = customState->getStringAttribute (customStateDataAttribute);

            if (text.isNotEmpty())
            {
                tuningState = BoundedParser::parseJson (text);
                tuningRefusal = checkTuningState (*tuningState);
            }
        }
    }

    // Copied into a tree of the state's own type, so a root written in another case is read but
    // never written back.
    juce::ValueTree restored (stateType);
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    dropNonFiniteParameterValues (restored);
    apvts.replaceState (restored);

    // After the parameters, so a saved scale wins over the temperament the parameter installed.
    if (tuningState && tuningRefusal.isEmpty())
        presetManager.setCustomState (*tuningState);
    else if (tuningState)
        restoreFallbackTuning (tuningRefusal);

    presetManager.setCurrentPresetName (xml->hasAttribute (currentPresetAttribute)
                                            ? xml->getStringAttribute (currentPresetAttribute)
                                            : juce::String ("Default"));
}

// A project must open even when its saved tuning cannot be installed, so the state's parameters
// are kept (refusing them too would lose the user's sound) and the tuning falls back to what the
// state's own temperament parameter names, 12-TET for a custom one, with tonic 0 and no mapping,
// rather than leaving whatever the plug-in played before under the restored project.
void TollvaneAudioProcessor::restoreFallbackTuning (const juce::String& why)
{
    const auto temperament = SaturatingInt::fromDouble (apvts.getRawParameterValue ("tuning_temperamentPreset")->load());
    const auto fallback = temperament >= TuningEngine::Equal && temperament < TuningEngine::Custom
                            ? static_cast<TuningEngine::BuiltInPreset> (temperament)
                            : TuningEngine::Equal;

    tuningEngine.setBuiltInPreset (fallback);
    tuningEngine.setTonic (0);
    ScalaBridge::removeMapping (tuningEngine);

    std::cerr << "[Tollvane] The saved tuning was not restored (" << why.toRawUTF8() << "); playing "
              << tuningEngine.getActiveTuningName().toRawUTF8() << " instead.\n"
              << std::flush;
}

// Runs on whichever thread set the parameter, which under host automation is the audio thread:
// only the engine's setters that never block or allocate are called from here.
void TollvaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "tuning_masterTune")
        tuningEngine.setReferenceFrequency (static_cast<double> (newValue));
    else if (parameterID == "tuning_octaveStretch")
        tuningEngine.setOctaveStretch (newValue);
    else if (parameterID == "tuning_pitchBendRange")
        tuningEngine.setPitchBendRange (newValue);
    else if (parameterID == "tuning_temperamentPreset")
        tuningEngine.setBuiltInPreset (static_cast<TuningEngine::BuiltInPreset> (SaturatingInt::fromDouble (newValue)));
}

juce::var TollvaneAudioProcessor::getTuningState()
{
    juce::Array<juce::var> intervals;

    for (const auto cents : tuningEngine.getIntervals())
        intervals.add (cents);

    auto state = std::make_unique<juce::DynamicObject>();
    state->setProperty ("intervals", intervals);
    state->setProperty ("scaleName", tuningEngine.getActiveTuningName());
    state->setProperty ("tonic", tuningEngine.tonic.load());

    // Only while a mapping is loaded: a state without the key has none.
    const auto mapping = ScalaBridge::mappingToState (tuningEngine);
    if (! mapping.isVoid())
        state->setProperty (keyboardMappingKey, mapping);

    return juce::var (state.release());
}

juce::String TollvaneAudioProcessor::checkTuningState (const juce::var& state) const
{
    juce::String why;
    return readTuningState (state, why) ? juce::String() : why;
}

bool TollvaneAudioProcessor::applyTuningState (const juce::var& state)
{
    juce::String why;
    const auto tuning = readTuningState (state, why);

    if (! tuning)
        return false;

    // Checked above, so the engine takes the list.
    if (tuning->intervals)
        tuningEngine.setCustomIntervals (*tuning->intervals, tuning->scaleName);

    tuningEngine.setTonic (tuning->tonic);

    // A tuning state is the whole tuning: without a mapping it has none, so a mapping loaded
    // earlier must not outlive it (factory presets carry no tuning and never get here).
    if (tuning->mapping)
        ScalaBridge::installMapping (tuningEngine, *tuning->mapping);
    else
        ScalaBridge::removeMapping (tuningEngine);

    return true;
}

void TollvaneAudioProcessor::initializeFactoryPresets()
{
    // Every start writes the factory files that are missing, so an install that a full disk cut
    // short completes later; a file that is there, edited by the user or not, is left alone.
    const auto factoryFolder = presetManager.getFactoryDirectory();
    bool wroteAny = false;

    for (const auto& preset : FactoryPresets::create (apvts))
    {
        const auto categoryFolder = factoryFolder.getChildFile (preset.category);
        const auto file = categoryFolder.getChildFile (preset.name + ".json");

        if (file.exists())
            continue;

        categoryFolder.createDirectory();
        wroteAny = VelmoraPresetManager::writePresetFile (file, presetManager.createFactoryPresetJson (preset)) || wroteAny;
    }

    if (wroteAny)
        presetManager.presetList = presetManager.getPresetList();
}

//==============================================================================
namespace
{
    // Whether a message changes what a voice does, so the voices must have rendered up to its
    // sample before it acts: a note-on or note-off, the sustain or sostenuto pedal, All Sound Off
    // or All Notes Off. Besides these and the wheel, nothing changes a bell voice: JUCE hands the
    // soft pedal, other controllers, pressure, aftertouch and program changes to hooks that the
    // synthesiser and the voices leave empty.
    bool cutsTheRendering (const juce::MidiMessageMetadata& event) noexcept
    {
        const int status = event.data[0] & 0xf0;

        if (status == 0x80 || status == 0x90)
            return true;

        if (status != 0xb0 || event.numBytes < 2)
            return false;

        const int controller = event.data[1];
        return controller == 0x40 || controller == 0x42 || controller == 0x78 || controller == 0x7b;
    }
}

// JUCE's synthesiser cuts the rendering at every message (by default only at those 32 samples or
// more apart, which moves the others to another sample at each block size, so a bounce would
// differ from playback). Each cut renders every voice's stages anew for a stretch, so a wheel or
// pressure stream at every sample cost many times the notes. Here only what changes a voice cuts,
// and everything still acts at its own sample.
void BellSynthesiser::renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                       int startSample, int numSamples)
{
    const juce::ScopedLock sl (lock);

    const int end = startSample + numSamples;
    int from = startSample;
    int lastWheelAt = -1; // where the latest wheel message sits: the voices look for moves only after one
    auto it = inputMidi.findNextSamplePosition (startSample);

    for (; it != inputMidi.cend(); ++it)
    {
        const auto event = *it;

        if (event.samplePosition >= end)
            break;

        if (event.numBytes < 1)
            continue;

        // The voices read the wheel as they render; a note started later in the block starts bent.
        if (WheelMoves::isPitchWheel (event))
        {
            lastPitchWheelValues[WheelMoves::channelOf (event) - 1] = WheelMoves::positionOf (event);
            lastWheelAt = event.samplePosition;
            continue;
        }

        // What changes nothing is not even looked at further.
        if (! cutsTheRendering (event))
            continue;

        if (event.samplePosition > from)
        {
            renderStretch (outputAudio, inputMidi, from, event.samplePosition - from, lastWheelAt >= from);
            from = event.samplePosition;
        }

        handleMidiEvent (event.getMessage());
    }

    if (end > from)
        renderStretch (outputAudio, inputMidi, from, end - from, lastWheelAt >= from);

    // As in JUCE's synthesiser, messages beyond the block act after it, all of them.
    for (; it != inputMidi.cend(); ++it)
        handleMidiEvent ((*it).getMessage());
}

void BellSynthesiser::renderStretch (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& inputMidi,
                                     int startSample, int numSamples, bool withWheel)
{
    if (outputAudio.getNumChannels() == 0)
        return;

    const auto moves = withWheel ? WheelMoves (inputMidi, startSample, numSamples) : WheelMoves();

    for (auto* voice : voices)
    {
        if (auto* bell = dynamic_cast<BellVoice*> (voice))
            bell->renderNextBlock (outputAudio, startSample, numSamples, moves);
        else
            voice->renderNextBlock (outputAudio, startSample, numSamples);
    }
}

void BellSynthesiser::handleMidiEvent (const juce::MidiMessage& message)
{
    if (! message.isAllSoundOff())
    {
        juce::Synthesiser::handleMidiEvent (message);
        return;
    }

    const int channel = message.getChannel();
    for (auto* voice : voices)
        if (voice->isPlayingChannel (channel))
            if (auto* bell = dynamic_cast<BellVoice*> (voice))
                bell->soundOff();

    // What is left (pedals held down, any voice of another kind) goes as for All Notes Off.
    allNotesOff (channel, false);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    StandaloneQuitSignals::install();
    return new TollvaneAudioProcessor();
}
