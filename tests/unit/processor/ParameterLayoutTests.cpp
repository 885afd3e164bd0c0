/*
 * Checks the processor's host-visible parameter list against a fixed table: IDs, names, types,
 * ranges, skews, labels and defaults, in list order. It also checks the text shown for chosen
 * values, the choice lists and range limits. Finally it checks the two orderings of ParameterTable
 * entries used for the editor's relays and for the options list. Each test builds its own
 * processor, so every value read is that of a fresh instance.
 */
#include <gtest/gtest.h>

#include "Processor/PluginProcessor.h"
#include "TestHelpers.h"

#include <vector>

namespace
{
    // One row of the expected contract; start, end, interval and skew are compared against the
    // parameter's NormalisableRange, and defaultValue is in real units, not 0–1.
    struct Expected
    {
        const char* id;
        const char* name;
        // One of "float", "bool", "choice" or "int", as returned by kindOf.
        const char* kind;
        float start, end, interval, skew, defaultValue;
        // Compared with getLabel(); an empty string means the parameter shows no unit label.
        const char* label;
    };

    // The host-visible contract, in the order the host lists the parameters.
    // clang-format off
    const Expected expectedParameters[] = {
        { "strikePosition", "Strike", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "malletHardness", "Mallet", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "damping", "Damping", "float", 0, 1, 0.01f, 1, 0.7f, "%" },
        { "overtoneBrightness", "Overtone", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "acousticBrightness", "Acoustic", "float", 0, 1, 0.01f, 1, 0.7f, "%" },
        { "airAbsorption", "Air", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "airAbsorptionTime", "Air Time", "float", 0.1f, 10, 0.1f, 0.5f, 2, "" },
        { "material", "Material", "choice", 0, 4, 1, 1, 0, "" },
        { "inharmonicity", "Inharm", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "bloomSpeed", "Bloom Speed", "float", 0, 1, 0.01f, 1, 0.5f, "" },
        { "bloomAmount", "Bloom Amount", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "bloomFineEnabled", "Bloom Fine Controls", "bool", 0, 1, 1, 1, 0, "" },
        { "bloomSpeedLow", "Bloom Speed Low", "float", 0, 1, 0.01f, 1, 0.5f, "" },
        { "bloomSpeedMid", "Bloom Speed Mid", "float", 0, 1, 0.01f, 1, 0.5f, "" },
        { "bloomSpeedHigh", "Bloom Speed High", "float", 0, 1, 0.01f, 1, 0.5f, "" },
        { "bloomAmountLow", "Bloom Amount Low", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "bloomAmountMid", "Bloom Amount Mid", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "bloomAmountHigh", "Bloom Amount High", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "shimmer", "Shimmer", "float", 0, 1, 0.01f, 1, 0.2f, "%" },
        { "unisonCount", "Unison", "int", 1, 4, 1, 1, 1, "" },
        { "unisonDetune", "Detune", "float", 0, 50, 0.1f, 1, 10, "cents" },
        { "octaveBlendSub", "Sub", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "octaveBlendOct", "Oct", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "stereoSpread", "Spread", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "partialTuning", "Partial Tune", "float", -100, 100, 0.1f, 1, 0, "cents" },
        { "nonlinearEffects", "Nonlinear", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "strikeNoiseChar", "Noise", "choice", 0, 2, 1, 1, 0, "" },
        { "attackLevel", "Attack Amount", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "velocityCurve", "Velocity", "choice", 0, 2, 1, 1, 0, "" },
        { "pitchEnvelope", "Pitch Env", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "pitchEnvTime", "P.Env Time", "float", 5, 200, 1, 0.5f, 50, "ms" },
        { "strikeTime", "Strike Time", "float", 5, 100, 0.1f, 1, 30, "ms" },
        { "brilliance", "Brilliance", "float", 0, 100, 0.1f, 1, 50, "%" },
        { "bodyTime", "Body Time", "float", 100, 5000, 1, 1, 1500, "ms" },
        { "humSustain", "Hum Sustain", "float", 0, 100, 0.1f, 1, 50, "%" },
        { "humanize", "Humanize", "float", 0, 1, 0.01f, 1, 0.3f, "%" },
        { "lpFilterEnabled", "LP Filter", "bool", 0, 1, 1, 1, 0, "" },
        { "lpFilterCutoff", "LP Cutoff", "float", 200, 20000, 1, 0.3f, 20000, "" },
        { "tuning_masterTune", "Master Tune", "float", 400, 480, 0.1f, 1, 440, "Hz" },
        { "tuning_octaveStretch", "Octave Stretch", "float", 0.95f, 1.25f, 0.001f, 1, 1, "" },
        { "tuning_pitchBendRange", "Pitch Bend Range", "float", 1, 48, 1, 1, 2, "st" },
        { "tuning_temperamentPreset", "Temperament", "choice", 0, 10, 1, 1, 0, "" },
        { "highFidelity", "High Fidelity", "bool", 0, 1, 1, 1, 0, "" },
        { "chorusBypass", "Chorus Bypass", "bool", 0, 1, 1, 1, 0, "" },
        { "chorusRate", "Chorus Rate", "float", 0.1f, 10, 0.01f, 1, 1, "Hz" },
        { "chorusDepth", "Chorus Depth", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "chorusMix", "Chorus Mix", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "delayBypass", "Delay Bypass", "bool", 0, 1, 1, 1, 0, "" },
        { "delayTime", "Delay Time", "float", 0.001f, 2, 0.001f, 1, 0.375f, "s" },
        { "delayFeedback", "Delay Feedback", "float", 0, 0.95f, 0.01f, 1, 0.3f, "%" },
        { "delayMode", "Delay Mode", "choice", 0, 1, 1, 1, 0, "" },
        { "delayMix", "Delay Mix", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "eqBypass", "EQ Bypass", "bool", 0, 1, 1, 1, 0, "" },
        { "eqLowGain", "EQ Low", "float", -12, 12, 0.1f, 1, 0, "dB" },
        { "eqMidGain", "EQ Mid", "float", -12, 12, 0.1f, 1, 0, "dB" },
        { "eqMidFreq", "EQ Mid Freq", "float", 200, 8000, 1, 0.5f, 1000, "Hz" },
        { "eqHighGain", "EQ High", "float", -12, 12, 0.1f, 1, 0, "dB" },
        { "reverbBypass", "Reverb Bypass", "bool", 0, 1, 1, 1, 0, "" },
        { "reverbSize", "Reverb Size", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "reverbDamp", "Reverb Damp", "float", 0, 1, 0.01f, 1, 0.5f, "%" },
        { "reverbPredelay", "Reverb Pre-delay", "float", 0, 200, 1, 1, 20, "ms" },
        { "reverbMix", "Reverb Mix", "float", 0, 1, 0.01f, 1, 0.3f, "%" },
        { "reverbMod", "Reverb Mod", "float", 0, 1, 0.01f, 1, 0.2f, "%" },
        { "reverbShimmer", "Reverb Shimmer", "float", 0, 1, 0.01f, 1, 0, "%" },
        { "outputGain", "Output", "float", -24, 12, 0.1f, 1, 0, "dB" },
    };
    // clang-format on

    const char* kindOf (juce::AudioProcessorParameter* p)
    {
        // Each JUCE parameter class is tried in turn; none of these four derives from another, so
        // the order of the checks does not change the answer.
        if (dynamic_cast<juce::AudioParameterFloat*> (p)) return "float";
        if (dynamic_cast<juce::AudioParameterBool*> (p)) return "bool";
        if (dynamic_cast<juce::AudioParameterChoice*> (p)) return "choice";
        if (dynamic_cast<juce::AudioParameterInt*> (p)) return "int";
        // Any other type yields "?", so the kind comparison fails with a readable value.
        return "?";
    }
}

TEST (ParameterLayout, HostSeesAllParametersInTableOrder)
{
    TollvaneAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT, because the loop below indexes expectedParameters by the
    // processor's list, and a longer list would read past the table's end.
    ASSERT_EQ (params.size(), 65);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        // The ID, range and conversion calls below need RangedAudioParameter; the ASSERT ends the
        // test before a null pointer would be dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // getName takes a maximum length; 100 exceeds every name in the table, so names are
        // compared untruncated.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_STREQ (kindOf (p), e.kind);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.start);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.end);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, e.interval);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, e.skew);
        // No parameter may use a skew mirrored around the middle of its range.
        EXPECT_FALSE (p->getNormalisableRange().symmetricSkew);
        // getDefaultValue is normalised to 0–1, so it is mapped back to real units; for
        // airAbsorptionTime the 0.5 skew over 0.1–10 must still bring it back to exactly 2.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        // The raw value the processor reads must already equal the default before any host call.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (e.id)->load(), e.defaultValue);
    }
}

TEST (ParameterLayout, ValueTexts)
{
    TollvaneAudioProcessor processor;
    // clang-format off
    struct Case { const char* id; float value; const char* text; };
    // The custom texts switch units at a threshold. airAbsorptionTime shows whole milliseconds
    // below one second and one decimal in seconds from 1.0 s. lpFilterCutoff shows whole hertz up
    // to 999 and kilohertz from 1000. At 0.5 the low, mid and high bloom speeds show 132, 212 and
    // 425 ms, the mid one matching the single bloomSpeed.
    const Case cases[] = {
        { "airAbsorptionTime", 0.1f, "100 ms" }, { "airAbsorptionTime", 0.5f, "500 ms" },
        { "airAbsorptionTime", 1.0f, "1.0 s" },  { "airAbsorptionTime", 2.0f, "2.0 s" },
        { "airAbsorptionTime", 10.0f, "10.0 s" },
        { "lpFilterCutoff", 200.0f, "200 Hz" },  { "lpFilterCutoff", 999.0f, "999 Hz" },
        { "lpFilterCutoff", 1000.0f, "1.0 kHz" }, { "lpFilterCutoff", 20000.0f, "20.0 kHz" },
        { "bloomSpeed", 0.0f, "25 ms" }, { "bloomSpeed", 1.0f, "400 ms" }, { "bloomSpeed", 0.5f, "212 ms" },
        { "bloomSpeedMid", 0.5f, "212 ms" }, { "bloomSpeedLow", 0.5f, "132 ms" }, { "bloomSpeedHigh", 0.5f, "425 ms" },
        // Without a function of their own: the framework's text, with as many decimals as the interval has.
        { "strikePosition", 0.5f, "0.50" }, { "unisonDetune", 10.0f, "10.0" }, { "bodyTime", 1500.0f, "1500" },
        { "delayTime", 0.375f, "0.375" }, { "unisonCount", 3.0f, "3" }, { "material", 2.0f, "Steel" },
        { "chorusBypass", 1.0f, "On" }, { "chorusBypass", 0.0f, "Off" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        // getText expects a 0–1 value, so each real value goes through convertTo0to1 first and
        // must come back as the same text.
        EXPECT_EQ (p->getText (p->convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }
}

TEST (ParameterLayout, ChoicesAndLimits)
{
    TollvaneAudioProcessor processor;
    auto& state = processor.apvts;

    auto* material = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("material"));
    // Index 2 here is "Steel", the text ValueTexts expects for material 2.
    EXPECT_EQ (material->choices, juce::StringArray ({ "Bronze", "Brass", "Steel", "Aluminum", "Cast Iron" }));
    auto* temperament = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("tuning_temperamentPreset"));
    // Eleven presets, index 0 to 10, matching the 0–10 range in the parameter table; the last one,
    // index 10, is "Custom".
    EXPECT_EQ (temperament->choices.size(), 11);
    EXPECT_EQ (temperament->choices[3], "Meantone (1/4)");
    EXPECT_EQ (temperament->choices[10], "Custom");

    // The last index of each choice list must be reachable and must read back as the same raw
    // value.
    tollvane::test::setParameter (state, "material", 4.0f);
    EXPECT_EQ (state.getRawParameterValue ("material")->load(), 4.0f);
    tollvane::test::setParameter (state, "tuning_temperamentPreset", 10.0f);
    EXPECT_EQ (state.getRawParameterValue ("tuning_temperamentPreset")->load(), 10.0f);

    // setValueNotifyingHost takes a normalised value, so 1.0 lands on the top of delayFeedback's
    // 0–0.95 range and 0.0 on delayTime's lowest value, 0.001 s, not on zero.
    state.getParameter ("delayFeedback")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("delayFeedback")->load(), 0.95f);
    state.getParameter ("delayTime")->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("delayTime")->load(), 0.001f);

    // Normalised values between the steps must snap to a whole count, since unisonCount is an int
    // parameter with interval 1 over 1–4; 0.5 lands on 2 or 3, never 2.5.
    for (float v : { 0.0f, 0.2f, 0.5f, 0.7f, 1.0f })
    {
        state.getParameter ("unisonCount")->setValueNotifyingHost (v);
        const float u = state.getRawParameterValue ("unisonCount")->load();
        // Exact comparison works because snapped values are whole numbers, which float holds
        // exactly.
        EXPECT_TRUE (u == 1.0f || u == 2.0f || u == 3.0f || u == 4.0f) << u;
    }
}

// ParameterTable::relayOrder and optionsOrder hold indices into ParameterTable::entries; both
// orders and each entry's relay kind are checked against the expected page contract.
TEST (ParameterLayout, PageRelaysTakeTheirKindsAndBothOrders)
{
    using Kind = ParameterTable::RelayKind;
    // One expected relay: the control kind the editor attaches and the parameter ID it attaches
    // to.
    struct Relay
    {
        Kind kind;
        const char* id;
    };

    // The page contract in relay order: the order the editor creates and attaches its relays in.
    // clang-format off
    const Relay relayOrder[] = {
        { Kind::Slider, "strikePosition" }, { Kind::Slider, "malletHardness" }, { Kind::Slider, "damping" },
        { Kind::Slider, "overtoneBrightness" }, { Kind::Slider, "acousticBrightness" }, { Kind::Slider, "airAbsorption" },
        { Kind::Slider, "airAbsorptionTime" }, { Kind::Slider, "inharmonicity" }, { Kind::Slider, "bloomSpeed" },
        { Kind::Slider, "bloomAmount" }, { Kind::Slider, "bloomFineEnabled" }, { Kind::Slider, "bloomSpeedLow" },
        { Kind::Slider, "bloomSpeedMid" }, { Kind::Slider, "bloomSpeedHigh" }, { Kind::Slider, "bloomAmountLow" },
        { Kind::Slider, "bloomAmountMid" }, { Kind::Slider, "bloomAmountHigh" }, { Kind::Slider, "shimmer" },
        { Kind::Slider, "unisonCount" }, { Kind::Slider, "unisonDetune" }, { Kind::Slider, "octaveBlendSub" },
        { Kind::Slider, "octaveBlendOct" }, { Kind::Slider, "stereoSpread" }, { Kind::Slider, "partialTuning" },
        { Kind::Slider, "pitchEnvelope" }, { Kind::Slider, "pitchEnvTime" }, { Kind::Slider, "nonlinearEffects" },
        { Kind::Slider, "attackLevel" }, { Kind::Slider, "humanize" }, { Kind::Slider, "lpFilterEnabled" },
        { Kind::Slider, "lpFilterCutoff" }, { Kind::Slider, "highFidelity" }, { Kind::Slider, "outputGain" },
        { Kind::Slider, "chorusRate" }, { Kind::Slider, "chorusDepth" }, { Kind::Slider, "chorusMix" },
        { Kind::Slider, "delayTime" }, { Kind::Slider, "delayFeedback" }, { Kind::Slider, "delayMix" },
        { Kind::Slider, "eqLowGain" }, { Kind::Slider, "eqMidGain" }, { Kind::Slider, "eqMidFreq" },
        { Kind::Slider, "eqHighGain" }, { Kind::Slider, "reverbSize" }, { Kind::Slider, "reverbDamp" },
        { Kind::Slider, "reverbPredelay" }, { Kind::Slider, "reverbMix" }, { Kind::Slider, "reverbMod" },
        { Kind::Slider, "reverbShimmer" }, { Kind::ComboBox, "delayMode" }, { Kind::Toggle, "chorusBypass" },
        { Kind::Toggle, "delayBypass" }, { Kind::Toggle, "eqBypass" }, { Kind::Toggle, "reverbBypass" },
        { Kind::Slider, "strikeTime" }, { Kind::Slider, "brilliance" }, { Kind::Slider, "bodyTime" },
        { Kind::Slider, "humSustain" }, { Kind::Slider, "tuning_masterTune" }, { Kind::Slider, "tuning_octaveStretch" },
        { Kind::Slider, "tuning_pitchBendRange" }, { Kind::ComboBox, "material" }, { Kind::ComboBox, "strikeNoiseChar" },
        { Kind::ComboBox, "velocityCurve" }, { Kind::ComboBox, "tuning_temperamentPreset" },
    };
    // clang-format on

    ASSERT_EQ (std::size (relayOrder), ParameterTable::relayOrder.size());

    for (size_t i = 0; i < std::size (relayOrder); ++i)
    {
        // relayOrder[i] is an index into entries, not an ID, so the entry it picks must carry the
        // expected ID.
        const auto& entry = ParameterTable::entries[ParameterTable::relayOrder[i]];
        SCOPED_TRACE (relayOrder[i].id);
        EXPECT_STREQ (entry.id, relayOrder[i].id);
        // The kind does not follow the parameter type: bloomFineEnabled, lpFilterEnabled and
        // highFidelity are bools relayed as Slider, and only the four bypass switches are Toggle.
        EXPECT_EQ (entry.relayKind, relayOrder[i].kind);
    }

    // Options order is relay order with material moved behind airAbsorptionTime and strikeNoiseChar
    // and velocityCurve behind humSustain: relay positions 1-7, 62, 8-58, 63, 64, 59-61, 65.
    std::vector<int> relayPositions;
    // Appends the 1-based relay positions from first to last inclusive; the ranges below add up to
    // 7 + 1 + 51 + 2 + 3 + 1 = 65.
    const auto append = [&relayPositions] (int first, int last) { for (int p = first; p <= last; ++p) relayPositions.push_back (p); };
    append (1, 7);
    // Relay position 62 is material, so in options order it follows airAbsorptionTime at position
    // 7.
    append (62, 62);
    append (8, 58);
    // Positions 63 and 64 are strikeNoiseChar and velocityCurve, placed after humSustain at 58 and
    // before the three tuning sliders at 59–61.
    append (63, 64);
    append (59, 61);
    append (65, 65);

    // Checked first so the loop below cannot index optionsOrder past its end.
    ASSERT_EQ (relayPositions.size(), ParameterTable::optionsOrder.size());

    // Positions are 1-based, hence the −1 when indexing relayOrder.
    for (size_t i = 0; i < relayPositions.size(); ++i)
        EXPECT_STREQ (ParameterTable::entries[ParameterTable::optionsOrder[i]].id, relayOrder[relayPositions[i] - 1].id) << i;
}
