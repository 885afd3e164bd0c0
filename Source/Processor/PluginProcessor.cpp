#include "Processor/PluginProcessor.h"

#include "Editor/PluginEditor.h"
#include "Common/BoundedParser.h"
#include "Common/SaturatingInt.h"
#include "Presets/FactoryPresets.h"
#include "Processor/OutputStage.h"
#include "Processor/StandaloneQuitSignals.h"
#include "Tuning/ScalaBridge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr int numVoices = 16;
    constexpr float levelDecayPerBlock = 0.85f;
    constexpr float effectMixThreshold = 0.001f;

    const char* const tuningParameterIds[] = { "tuning_masterTune", "tuning_octaveStretch",
                                               "tuning_pitchBendRange", "tuning_temperamentPreset" };

    // The custom state's optional key for a loaded Scala keyboard mapping.
    const juce::Identifier keyboardMappingKey ("keyboardMapping");

    using ValueToText = std::function<juce::String (float, int)>;

    // Bloom and cutoff texts show what a 0-1 value stands for; the arithmetic stays in float and
    // rounds half to even, as juce::roundToInt does.
    juce::String millisecondsText (float ms) { return juce::String (juce::roundToInt (ms)) + " ms"; }

    ValueToText bloomTimeText (float scale, float offset)
    {
        return [scale, offset] (float v, int) { return millisecondsText (v * scale + offset); };
    }

    juce::String airAbsorptionTimeToText (float v, int)
    {
        return v < 1.0f ? millisecondsText (v * 1000.0f) : juce::String (v, 1) + " s";
    }

    juce::String lpFilterCutoffToText (float v, int)
    {
        return v >= 1000.0f ? juce::String (v / 1000.0f, 1) + " kHz"
                            : juce::String (juce::roundToInt (v)) + " Hz";
    }

    struct FloatSpec
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
        const char* label;
        ValueToText toText;
    };

    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    void addFloat (Layout& layout, const FloatSpec& s)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (s.label);
        if (s.toText)
            attributes = attributes.withStringFromValueFunction (s.toText);

        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { s.id, 1 }, s.name,
                                                                 juce::NormalisableRange<float> (s.start, s.end, s.interval, s.skew),
                                                                 s.defaultValue, attributes));
    }

    void addBool (Layout& layout, const char* id, const char* name)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
    }

    void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, 0));
    }

    void addFloats (Layout& layout, std::initializer_list<FloatSpec> specs)
    {
        for (const auto& s : specs)
            addFloat (layout, s);
    }

    float load (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TollvaneAudioProcessor::createParameterLayout()
{
    Layout layout;

    addFloats (layout, {
        { "strikePosition",     "Strike",   0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "malletHardness",     "Mallet",   0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "damping",            "Damping",  0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "%", {} },
        { "overtoneBrightness", "Overtone", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "acousticBrightness", "Acoustic", 0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "%", {} },
        { "airAbsorption",      "Air",      0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "airAbsorptionTime",  "Air Time", 0.1f, 10.0f, 0.1f, 0.5f, 2.0f, "", airAbsorptionTimeToText },
    });
    addChoice (layout, "material", "Material", { "Bronze", "Brass", "Steel", "Aluminum", "Cast Iron" });
    addFloats (layout, {
        { "inharmonicity", "Inharm",       0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "bloomSpeed",    "Bloom Speed",  0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", bloomTimeText (375.0f, 25.0f) },
        { "bloomAmount",   "Bloom Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
    });
    addBool (layout, "bloomFineEnabled", "Bloom Fine Controls");
    addFloats (layout, {
        { "bloomSpeedLow",   "Bloom Speed Low",   0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", bloomTimeText (235.0f, 15.0f) },
        { "bloomSpeedMid",   "Bloom Speed Mid",   0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", bloomTimeText (375.0f, 25.0f) },
        { "bloomSpeedHigh",  "Bloom Speed High",  0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", bloomTimeText (750.0f, 50.0f) },
        { "bloomAmountLow",  "Bloom Amount Low",  0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "bloomAmountMid",  "Bloom Amount Mid",  0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "bloomAmountHigh", "Bloom Amount High", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "shimmer",         "Shimmer",           0.0f, 1.0f, 0.01f, 1.0f, 0.2f, "%", {} },
    });
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "unisonCount", 1 }, "Unison", 1, 4, 1));
    addFloats (layout, {
        { "unisonDetune",     "Detune",       0.0f, 50.0f, 0.1f, 1.0f, 10.0f, "cents", {} },
        { "octaveBlendSub",   "Sub",          0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "octaveBlendOct",   "Oct",          0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "stereoSpread",     "Spread",       0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "partialTuning",    "Partial Tune", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "cents", {} },
        { "nonlinearEffects", "Nonlinear",    0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
    });
    addChoice (layout, "strikeNoiseChar", "Noise", { "Click", "Thud", "Ping" });
    addFloat (layout, { "attackLevel", "Attack Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} });
    addChoice (layout, "velocityCurve", "Velocity", { "Linear", "Exponential", "Logarithmic" });
    addFloats (layout, {
        { "pitchEnvelope", "Pitch Env",   0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "pitchEnvTime",  "P.Env Time",  5.0f, 200.0f, 1.0f, 0.5f, 50.0f, "ms", {} },
        { "strikeTime",    "Strike Time", 5.0f, 100.0f, 0.1f, 1.0f, 30.0f, "ms", {} },
        { "brilliance",    "Brilliance",  0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", {} },
        { "bodyTime",      "Body Time",   100.0f, 5000.0f, 1.0f, 1.0f, 1500.0f, "ms", {} },
        { "humSustain",    "Hum Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", {} },
        { "humanize",      "Humanize",    0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "%", {} },
    });
    addBool (layout, "lpFilterEnabled", "LP Filter");
    addFloats (layout, {
        { "lpFilterCutoff",        "LP Cutoff",        200.0f, 20000.0f, 1.0f, 0.3f, 20000.0f, "", lpFilterCutoffToText },
        { "tuning_masterTune",     "Master Tune",      400.0f, 480.0f, 0.1f, 1.0f, 440.0f, "Hz", {} },
        { "tuning_octaveStretch",  "Octave Stretch",   0.95f, 1.25f, 0.001f, 1.0f, 1.0f, "", {} },
        { "tuning_pitchBendRange", "Pitch Bend Range", 1.0f, 48.0f, 1.0f, 1.0f, 2.0f, "st", {} },
    });
    addChoice (layout, "tuning_temperamentPreset", "Temperament",
               { "Equal 12-TET", "Pythagorean", "Zarlino", "Meantone (1/4)", "Werckmeister III", "Kirnberger III",
                 "Vallotti", "Well Tempered", "Just Intonation", "Bohlen-Pierce", "Custom" });
    addBool (layout, "highFidelity", "High Fidelity");
    addBool (layout, "chorusBypass", "Chorus Bypass");
    addFloats (layout, {
        { "chorusRate",  "Chorus Rate",  0.1f, 10.0f, 0.01f, 1.0f, 1.0f, "Hz", {} },
        { "chorusDepth", "Chorus Depth", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "chorusMix",   "Chorus Mix",   0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
    });
    addBool (layout, "delayBypass", "Delay Bypass");
    addFloats (layout, {
        { "delayTime",     "Delay Time",     0.001f, 2.0f, 0.001f, 1.0f, 0.375f, "s", {} },
        { "delayFeedback", "Delay Feedback", 0.0f, 0.95f, 0.01f, 1.0f, 0.3f, "%", {} },
    });
    addChoice (layout, "delayMode", "Delay Mode", { "Normal", "PingPong" });
    addFloat (layout, { "delayMix", "Delay Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} });
    addBool (layout, "eqBypass", "EQ Bypass");
    addFloats (layout, {
        { "eqLowGain",  "EQ Low",      -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", {} },
        { "eqMidGain",  "EQ Mid",      -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", {} },
        { "eqMidFreq",  "EQ Mid Freq", 200.0f, 8000.0f, 1.0f, 0.5f, 1000.0f, "Hz", {} },
        { "eqHighGain", "EQ High",     -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", {} },
    });
    addBool (layout, "reverbBypass", "Reverb Bypass");
    addFloats (layout, {
        { "reverbSize",     "Reverb Size",      0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "reverbDamp",     "Reverb Damp",      0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "%", {} },
        { "reverbPredelay", "Reverb Pre-delay", 0.0f, 200.0f, 1.0f, 1.0f, 20.0f, "ms", {} },
        { "reverbMix",      "Reverb Mix",       0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "%", {} },
        { "reverbMod",      "Reverb Mod",       0.0f, 1.0f, 0.01f, 1.0f, 0.2f, "%", {} },
        { "reverbShimmer",  "Reverb Shimmer",   0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "%", {} },
        { "outputGain",     "Output",           -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", {} },
    });

    return layout;
}

//==============================================================================
TollvaneAudioProcessor::TollvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (apvts, "Tollvane")
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto* voice = new BellVoice();
        voice->tuningEngine = &tuningEngine;
        synth.addVoice (voice);
    }

    synth.addSound (new BellSound());

    for (auto* id : tuningParameterIds)
        apvts.addParameterListener (id, this);

    presetManager.getCustomState = [this] { return getTuningState(); };
    presetManager.setCustomState = [this] (const juce::var& state) { applyTuningState (state); };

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

    synth.setCurrentPlaybackSampleRate (sampleRate);

    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<BellVoice*> (synth.getVoice (i)))
            voice->prepare (sampleRate, samplesPerBlock);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 };
    chorus.prepare (spec);
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.0f);
    delayProcessor.prepare (spec);
    eqProcessor.prepare (spec);
    reverbProcessor.prepare (spec);
    effectsBlockSize = (int) spec.maximumBlockSize;
    chorusMonoBuffer.setSize (2, effectsBlockSize);

    cacheParameterPointers();
}

void TollvaneAudioProcessor::releaseResources()
{
    chorus.reset();
    delayProcessor.reset();
    eqProcessor.reset();
    reverbProcessor.reset();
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
    auto raw = [this] (const char* id) { return apvts.getRawParameterValue (id); };

    strikePositionParam = raw ("strikePosition");
    malletHardnessParam = raw ("malletHardness");
    dampingParam = raw ("damping");
    overtoneBrightnessParam = raw ("overtoneBrightness");
    acousticBrightnessParam = raw ("acousticBrightness");
    airAbsorptionParam = raw ("airAbsorption");
    airAbsorptionTimeParam = raw ("airAbsorptionTime");
    materialParam = raw ("material");
    inharmonicityParam = raw ("inharmonicity");
    bloomSpeedParam = raw ("bloomSpeed");
    bloomAmountParam = raw ("bloomAmount");
    bloomFineEnabledParam = raw ("bloomFineEnabled");
    bloomSpeedLowParam = raw ("bloomSpeedLow");
    bloomSpeedMidParam = raw ("bloomSpeedMid");
    bloomSpeedHighParam = raw ("bloomSpeedHigh");
    bloomAmountLowParam = raw ("bloomAmountLow");
    bloomAmountMidParam = raw ("bloomAmountMid");
    bloomAmountHighParam = raw ("bloomAmountHigh");
    shimmerParam = raw ("shimmer");
    unisonCountParam = raw ("unisonCount");
    unisonDetuneParam = raw ("unisonDetune");
    octaveBlendSubParam = raw ("octaveBlendSub");
    octaveBlendOctParam = raw ("octaveBlendOct");
    stereoSpreadParam = raw ("stereoSpread");
    partialTuningParam = raw ("partialTuning");
    nonlinearEffectsParam = raw ("nonlinearEffects");
    strikeNoiseCharParam = raw ("strikeNoiseChar");
    attackLevelParam = raw ("attackLevel");
    velocityCurveParam = raw ("velocityCurve");
    pitchEnvelopeParam = raw ("pitchEnvelope");
    pitchEnvTimeParam = raw ("pitchEnvTime");
    strikeTimeParam = raw ("strikeTime");
    brillianceParam = raw ("brilliance");
    bodyTimeParam = raw ("bodyTime");
    humSustainParam = raw ("humSustain");
    humanizeParam = raw ("humanize");
    lpFilterEnabledParam = raw ("lpFilterEnabled");
    lpFilterCutoffParam = raw ("lpFilterCutoff");
    highFidelityParam = raw ("highFidelity");
    tuning_masterTuneParam = raw ("tuning_masterTune");
    tuning_octaveStretchParam = raw ("tuning_octaveStretch");
    tuning_pitchBendRangeParam = raw ("tuning_pitchBendRange");
    tuning_temperamentPresetParam = raw ("tuning_temperamentPreset");
    outputGainParam = raw ("outputGain");
    chorusBypassParam = raw ("chorusBypass");
    chorusRateParam = raw ("chorusRate");
    chorusDepthParam = raw ("chorusDepth");
    chorusMixParam = raw ("chorusMix");
    delayBypassParam = raw ("delayBypass");
    delayTimeParam = raw ("delayTime");
    delayFeedbackParam = raw ("delayFeedback");
    delayModeParam = raw ("delayMode");
    delayMixParam = raw ("delayMix");
    eqBypassParam = raw ("eqBypass");
    eqLowGainParam = raw ("eqLowGain");
    eqMidGainParam = raw ("eqMidGain");
    eqMidFreqParam = raw ("eqMidFreq");
    eqHighGainParam = raw ("eqHighGain");
    reverbBypassParam = raw ("reverbBypass");
    reverbSizeParam = raw ("reverbSize");
    reverbDampParam = raw ("reverbDamp");
    reverbPredelayParam = raw ("reverbPredelay");
    reverbMixParam = raw ("reverbMix");
    reverbModParam = raw ("reverbMod");
    reverbShimmerParam = raw ("reverbShimmer");
}

//==============================================================================
BellVoice::Parameters TollvaneAudioProcessor::makeVoiceParameters() const noexcept
{
    BellVoice::Parameters p;
    p.inharmonicity = load (inharmonicityParam);
    p.damping = load (dampingParam);
    p.overtoneBrightness = load (overtoneBrightnessParam);
    p.acousticBrightness = load (acousticBrightnessParam);
    p.airAbsorption = load (airAbsorptionParam);
    p.airAbsorptionTime = load (airAbsorptionTimeParam);
    p.strikePosition = load (strikePositionParam);
    p.malletHardness = load (malletHardnessParam);
    p.material = load (materialParam);
    p.bloomSpeed = load (bloomSpeedParam);
    p.bloomAmount = load (bloomAmountParam);
    p.bloomFineEnabled = load (bloomFineEnabledParam) > 0.5f;
    p.bloomSpeedLow = load (bloomSpeedLowParam);
    p.bloomSpeedMid = load (bloomSpeedMidParam);
    p.bloomSpeedHigh = load (bloomSpeedHighParam);
    p.bloomAmountLow = load (bloomAmountLowParam);
    p.bloomAmountMid = load (bloomAmountMidParam);
    p.bloomAmountHigh = load (bloomAmountHighParam);
    p.shimmer = load (shimmerParam);
    p.unisonCount = juce::jlimit (1, 4, (int) load (unisonCountParam));
    p.unisonDetune = load (unisonDetuneParam);
    p.octaveBlendSub = load (octaveBlendSubParam);
    p.octaveBlendOct = load (octaveBlendOctParam);
    p.stereoSpread = load (stereoSpreadParam);
    p.partialTuning = load (partialTuningParam);
    p.pitchEnvelope = load (pitchEnvelopeParam);
    p.pitchEnvTime = load (pitchEnvTimeParam);
    p.velocityCurve = (int) load (velocityCurveParam);
    p.nonlinearEffects = load (nonlinearEffectsParam);
    p.strikeNoiseChar = (int) load (strikeNoiseCharParam);
    p.attackLevel = load (attackLevelParam);
    p.outputGain = load (outputGainParam);
    p.strikeTime = load (strikeTimeParam);
    p.brilliance = load (brillianceParam);
    p.bodyTime = load (bodyTimeParam);
    p.humSustain = load (humSustainParam);
    p.humanize = load (humanizeParam);
    return p;
}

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

void TollvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    const auto snapshot = makeVoiceParameters();
    const bool highFidelity = load (highFidelityParam) > 0.5f;

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        const juce::ScopedLock sl (synth.getLock());
        if (auto* voice = dynamic_cast<BellVoice*> (synth.getVoice (i)))
            voice->setParameters (snapshot, highFidelity);
    }

    for (const auto metadata : midiMessages)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            markNoteHeld (message.getNoteNumber(), true);
        else if (message.isNoteOff())
            markNoteHeld (message.getNoteNumber(), false);
    }

    const int numSamples = buffer.getNumSamples();

    // Also for a block without samples (VST3 hosts send them to deliver events): the synthesiser
    // then renders nothing but still starts and stops the block's notes. The effects skip it.
    synth.renderNextBlock (buffer, midiMessages, 0, numSamples);
    processEffects (buffer);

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
    const bool lowPassOn = load (lpFilterEnabledParam) > 0.5f;
    const float lowPassAmount = lowPassOn ? OutputStage::lowPassAmount (load (lpFilterCutoffParam), (float) currentSampleRate)
                                          : 0.0f;

    const bool chorusOn = load (chorusBypassParam) < 0.5f;
    if (chorusOn)
    {
        chorus.setRate (load (chorusRateParam));
        chorus.setDepth (load (chorusDepthParam));
        chorus.setMix (load (chorusMixParam));
    }
    const bool chorusRuns = chorusOn && load (chorusMixParam) > effectMixThreshold;

    const bool delayOn = load (delayBypassParam) < 0.5f;
    if (delayOn)
        delayProcessor.setParameters (load (delayTimeParam), load (delayFeedbackParam), load (delayModeParam), load (delayMixParam));
    const bool delayRuns = delayOn && load (delayMixParam) > effectMixThreshold;

    const bool reverbOn = load (reverbBypassParam) < 0.5f;
    if (reverbOn)
        reverbProcessor.setParameters (load (reverbSizeParam), load (reverbDampParam), load (reverbPredelayParam),
                                       load (reverbMixParam), load (reverbModParam), load (reverbShimmerParam));
    const bool reverbRuns = reverbOn && load (reverbMixParam) > effectMixThreshold;

    const bool eqOn = load (eqBypassParam) < 0.5f;
    if (eqOn)
        eqProcessor.setParameters (load (eqLowGainParam), load (eqMidGainParam), load (eqMidFreqParam), load (eqHighGainParam));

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

        if (lowPassOn)
            OutputStage::lowPass (piece, lowPassAmount, lowPassStateLeft, lowPassStateRight);

        if (chorusRuns)
            processChorus (piece);

        if (delayRuns)
            delayProcessor.process (piece);

        if (reverbRuns)
            reverbProcessor.process (piece);

        if (eqOn)
            eqProcessor.process (piece);
    }
}

void TollvaneAudioProcessor::processChorus (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() > 1)
    {
        auto stereo = block;
        chorus.process (juce::dsp::ProcessContextReplacing<float> (stereo));
        return;
    }

    // The chorus needs both of its channels: a mono block runs as a stereo pair of itself, and
    // gets the right side back, as the delay and the reverb do.
    const auto numSamples = block.getNumSamples();
    auto pair = juce::dsp::AudioBlock<float> (chorusMonoBuffer).getSubBlock (0, numSamples);
    pair.getSingleChannelBlock (0).copyFrom (block);
    pair.getSingleChannelBlock (1).copyFrom (block);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (pair));
    block.copyFrom (pair.getSingleChannelBlock (1));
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

    // The block format of AudioProcessor::copyXmlToBinary: "VC2!", a 32-bit length, the text.
    // Unwrapped here rather than by getXmlFromBinary so the text goes through the bounded parser.
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356;

        if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
            return nullptr;

        const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        if (storedLength <= 0)
            return nullptr;

        return BoundedParser::parseXml (juce::addBytesToPointer (data, 8),
                                        static_cast<size_t> (juce::jmin (storedLength, sizeInBytes - 8)));
    }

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
            xml->createNewChildElement (customStateTag)
                ->setAttribute (customStateDataAttribute, juce::JSON::toString (customState, false));
        }
    }

    xml->setAttribute (currentPresetAttribute, presetManager.getCurrentPresetName());
    copyXmlToBinary (*xml, destData);
}

void TollvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto stateType = apvts.state.getType();

    if (xml->getTagName().equalsIgnoreCase (stateType.toString()))
    {
        // Copied into a tree of the state's own type, so a root written in another case is read
        // but never written back.
        juce::ValueTree restored (stateType);
        restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
        dropNonFiniteParameterValues (restored);
        apvts.replaceState (restored);
    }

    // After the parameters, so a saved scale wins over the temperament the parameter installed.
    if (presetManager.setCustomState != nullptr)
    {
        if (const auto* customState = findChildIgnoringCase (*xml, customStateTag))
        {
            const auto text = customState->getStringAttribute (customStateDataAttribute);
            if (text.isNotEmpty())
                presetManager.setCustomState (BoundedParser::parseJson (text));
        }
    }

    presetManager.setCurrentPresetName (xml->hasAttribute (currentPresetAttribute)
                                            ? xml->getStringAttribute (currentPresetAttribute)
                                            : juce::String ("Default"));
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

void TollvaneAudioProcessor::applyTuningState (const juce::var& state)
{
    if (state.getDynamicObject() == nullptr)
        return;

    if (const auto* list = state.getProperty ("intervals", {}).getArray())
    {
        std::vector<double> cents;
        cents.reserve (static_cast<size_t> (list->size()));

        for (const auto& entry : *list)
            cents.push_back (static_cast<double> (entry));

        // An empty list leaves the scale; the engine refuses a list holding an entry it cannot play.
        if (! cents.empty())
        {
            const auto name = state.getProperty ("scaleName", {}).toString();
            tuningEngine.setCustomIntervals (cents, name.isNotEmpty() ? name : juce::String ("Custom"));
        }
    }

    tuningEngine.setTonic (SaturatingInt::fromDouble (static_cast<double> (state.getProperty ("tonic", {}))));

    // A tuning state is the whole tuning: without a usable mapping it has none, so a mapping
    // loaded earlier must not outlive it (factory presets carry no tuning and never get here).
    if (const auto mapping = ScalaBridge::mappingFromState (state.getProperty (keyboardMappingKey, {})))
        ScalaBridge::installMapping (tuningEngine, *mapping);
    else
        ScalaBridge::removeMapping (tuningEngine);
}

void TollvaneAudioProcessor::initializeFactoryPresets()
{
    // Once any category holds a preset file the user owns the folder: nothing is rewritten.
    if (presetManager.hasFactoryPresetFiles())
        return;

    const auto factoryFolder = presetManager.getFactoryDirectory();

    for (const auto& preset : FactoryPresets::create (apvts))
    {
        const auto categoryFolder = factoryFolder.getChildFile (preset.category);
        categoryFolder.createDirectory();
        VelmoraPresetManager::writePresetFile (categoryFolder.getChildFile (preset.name + ".json"),
                                               presetManager.createFactoryPresetJson (preset));
    }

    presetManager.presetList = presetManager.getPresetList();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    StandaloneQuitSignals::install();
    return new TollvaneAudioProcessor();
}
