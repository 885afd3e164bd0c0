#include "PresetTestFixture.h"
#include "StderrCapture.h"
#include "TestHelpers.h"

#include <functional>
#include <map>

using namespace tollvane::test;

namespace
{
    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::String textOf (const juce::MemoryBlock& block)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // A block in the host's format around any text; storedLength overrides the length field.
    juce::MemoryBlock blockFromText (const juce::String& text, std::optional<int> storedLength = {})
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (storedLength.value_or ((int) text.getNumBytesAsUTF8()));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return block;
    }

    int countCustomStates (const juce::MemoryBlock& block)
    {
        int count = 0;
        if (auto xml = juce::parseXML (textOf (block)))
            for (auto* child : xml->getChildIterator())
                if (child->getTagName().equalsIgnoreCase ("CustomState"))
                    ++count;
        return count;
    }

    struct TuningSnapshot
    {
        std::vector<double> intervals;
        juce::String name;
        int tonic;

        explicit TuningSnapshot (const TuningEngine& engine)
            : intervals (engine.getIntervals()), name (engine.getActiveTuningName()), tonic (engine.tonic.load()) {}

        bool operator== (const TuningSnapshot& other) const
        {
            return intervals == other.intervals && name == other.name && tonic == other.tonic;
        }
    };

    const std::vector<double> pentatonic { 0, 200, 400, 700, 900, 1200 };

    juce::var tuningState (const juce::String& json) { return juce::JSON::parse (json); }

    std::vector<double> frequencies (const TuningEngine& engine)
    {
        std::vector<double> hz;
        for (int note = 0; note < TuningEngine::numNotes; ++note)
            hz.push_back (engine.getNoteFrequency (note));
        return hz;
    }
}

class SavedStateTest : public PresetTest
{
protected:
    // A processor with a distinctive sound, scale and preset name.
    void makeDistinctive (TollvaneAudioProcessor& p)
    {
        setParameter (p.apvts, "bodyTime", 4321.0f);
        setParameter (p.apvts, "material", 3.0f);
        setParameter (p.apvts, "lpFilterEnabled", 1.0f);
        setParameter (p.apvts, "tuning_masterTune", 432.5f);
        p.tuningEngine.setCustomIntervals (pentatonic, "Pentatonic");
        p.tuningEngine.setTonic (3);
        p.presetManager.setCurrentPresetName ("Evening Bells");
    }
};

//==============================================================================
TEST_F (SavedStateTest, BlockFormat)
{
    makeDistinctive (*processor);
    const auto block = saveState (*processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters )"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Evening Bells");
    EXPECT_EQ (xml->getNumChildElements(), 66);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAM");

    auto* custom = xml->getChildElement (65);
    ASSERT_EQ (custom->getTagName(), "CustomState");
    // On one line, so the attribute holds no line-break entities to slow a restore down.
    const auto data = custom->getStringAttribute ("data");
    EXPECT_FALSE (data.containsAnyOf ("\r\n"));

    const auto json = juce::JSON::parse (data);
    juce::StringArray keys;
    for (const auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "intervals", "scaleName", "tonic" }));
    EXPECT_EQ (json["scaleName"].toString(), "Pentatonic");
    EXPECT_EQ ((int) json["tonic"], 3);
    EXPECT_EQ (json["intervals"].size(), 6);
}

TEST_F (SavedStateTest, RoundTripKeepsParametersScaleTonicAndName)
{
    makeDistinctive (*processor);
    const auto first = saveState (*processor);
    EXPECT_EQ (countCustomStates (first), 1);

    TollvaneAudioProcessor restored;
    restoreState (restored, first);
    EXPECT_EQ (parameterValues (restored), parameterValues (*processor));
    EXPECT_TRUE (TuningSnapshot (restored.tuningEngine) == TuningSnapshot (processor->tuningEngine));
    EXPECT_EQ (restored.presetManager.getCurrentPresetName(), "Evening Bells");

    // The restored document carries its custom state into the tree; the next save must not
    // repeat it or let the stale one win.
    restored.tuningEngine.setTonic (7);
    const auto second = saveState (restored);
    EXPECT_EQ (countCustomStates (second), 1);

    TollvaneAudioProcessor again;
    restoreState (again, second);
    EXPECT_EQ (again.tuningEngine.tonic.load(), 7);
    EXPECT_EQ (countCustomStates (saveState (again)), 1);
}

TEST_F (SavedStateTest, RootTagIsComparedIgnoringCase)
{
    makeDistinctive (*processor);
    const auto text = textOf (saveState (*processor)).replace ("<Parameters ", "<parameters ").replace ("</Parameters>", "</parameters>");

    TollvaneAudioProcessor restored;
    restoreState (restored, blockFromText (text));
    EXPECT_EQ (parameterValues (restored), parameterValues (*processor));
    EXPECT_TRUE (textOf (saveState (restored)).contains ("<Parameters "));
}

TEST_F (SavedStateTest, PresetNameComesFromTheState)
{
    manager().setCurrentPresetName ("Something");
    restoreState (*processor, blockFromText ("<Parameters/>"));
    EXPECT_EQ (manager().getCurrentPresetName(), "Default");

    restoreState (*processor, blockFromText (R"(<Parameters currentPreset=""/>)"));
    EXPECT_EQ (manager().getCurrentPresetName(), "");
}

TEST_F (SavedStateTest, SavedScaleWinsOverTheTemperamentParameter)
{
    setParameter (state(), "tuning_temperamentPreset", 1.0f);
    processor->applyTuningState (tuningState (R"({"intervals": [0, 200, 400, 700, 900, 1200], "scaleName": "Five", "tonic": 4})"));
    const auto block = saveState (*processor);

    TollvaneAudioProcessor restored;
    restoreState (restored, block);
    EXPECT_EQ (restored.apvts.getRawParameterValue ("tuning_temperamentPreset")->load(), 1.0f);
    EXPECT_EQ (restored.tuningEngine.getIntervals(), pentatonic);
    EXPECT_EQ (restored.tuningEngine.getActiveTuningName(), "Five");
    EXPECT_EQ (restored.tuningEngine.tonic.load(), 4);
}

// A damaged state is refused whole: no parameter, tuning or preset name changes, and one line on
// stderr says why.
TEST_F (SavedStateTest, UnusableBlocksAreRefusedWholeAndSayWhy)
{
    makeDistinctive (*processor);
    const auto valid = saveState (*processor);
    const auto values = parameterValues (*processor);
    const TuningSnapshot tuning (processor->tuningEngine);

    auto badMagic = valid;
    static_cast<char*> (badMagic.getData())[0] = 'X';

    auto trailing = valid;
    trailing.append ("\0\0\0\0", 4);

    auto unterminated = valid;
    static_cast<char*> (unterminated.getData())[valid.getSize() - 1] = ' ';

    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    const juce::String foreign (R"(<?xml version="1.0" encoding="UTF-8"?> <Foo currentPreset="My Saved Song">)"
                                R"(<PARAM id="bodyTime" value="4000.0"/>)"
                                R"(<CustomState data='{"intervals":[0,50,1200],"scaleName":"Quarter","tonic":2}'/></Foo>)");

    // clang-format off
    const struct { const char* label; juce::MemoryBlock block; const char* why; } cases[] = {
        { "empty",                     {},                                                                 "it is empty" },
        { "eight bytes",               juce::MemoryBlock (valid.getData(), 8),                             "only 8 bytes" },
        { "bad magic",                 badMagic,                                                           "\"VC2!\"" },
        { "zero length",               blockFromText (R"(<Parameters currentPreset="X"/>)", 0),            "length field reads 0" },
        { "negative length",           blockFromText (R"(<Parameters currentPreset="X"/>)", -5),           "length field reads -5" },
        { "length beyond the block",   blockFromText (R"(<Parameters currentPreset="X"/>)", 100000),       "cut short" },
        { "cut in half",               juce::MemoryBlock (valid.getData(), valid.getSize() / 2),           "cut short" },
        { "bytes after the text",      trailing,                                                           "4 bytes after its text" },
        { "no zero byte at the end",   unterminated,                                                       "zero byte" },
        { "not xml",                   blockFromText ("bells { and } whistles"),                           "not XML" },
        { "100,000 levels deep",       blockFromText ("<Parameters currentPreset=\"X\">" + deep + "</Parameters>"), "nests deeper than 32" },
        { "reference cut off",         blockFromText ("<Parameters currentPreset=\"X\">&#x1"),             "not XML" },
        { "not utf-8",                 juce::MemoryBlock ("VC2!\x05\0\0\0<a>\xf8\0", 14),                   "not UTF-8" },
        { "instruction before text",   blockFromText ("<Parameters currentPreset=\"X\"><?pi?>text"),        "not XML" },
        { "another root",              blockFromText (foreign),                                            "<Foo>, not <Parameters>" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        StderrCapture log;
        restoreState (*processor, c.block);
        const auto said = log.text();

        EXPECT_EQ (parameterValues (*processor), values) << c.label;
        EXPECT_TRUE (TuningSnapshot (processor->tuningEngine) == tuning) << c.label;
        EXPECT_EQ (manager().getCurrentPresetName(), "Evening Bells") << c.label;
        EXPECT_EQ (juce::StringArray::fromLines (said.trimEnd()).size(), 1) << c.label << ": " << said;
        EXPECT_TRUE (said.startsWith ("[Tollvane] The saved state was not restored (")) << c.label << ": " << said;
        EXPECT_TRUE (said.contains (c.why)) << c.label << ": " << said;
    }

    StderrCapture log;
    processor->setStateInformation (nullptr, 0);
    processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (manager().getCurrentPresetName(), "Evening Bells");
    EXPECT_EQ (log.text().trimEnd(), "[Tollvane] The saved state was not restored (it is empty).\n"
                                     "[Tollvane] The saved state was not restored (it is empty).");
}

TEST_F (SavedStateTest, NonFiniteParameterValuesFallBackToDefaults)
{
    setParameter (state(), "bodyTime", 4000.0f);
    setParameter (state(), "damping", 0.1f);

    restoreState (*processor, blockFromText (R"(<Parameters><PARAM id="bodyTime" value="nan"/>)"
                                             R"(<PARAM id="damping" value="inf"/><PARAM id="material" value="-inf"/>)"
                                             R"(<PARAM id="humanize" value="1e300"/></Parameters>)"));

    for (const auto* id : { "bodyTime", "damping", "material", "humanize" })
        EXPECT_EQ (valueOf (id), state().getParameter (id)->getDefaultValue()) << id;

    for (auto* p : processor->getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

TEST_F (SavedStateTest, AStateWithoutATuningLeavesTheTuning)
{
    const TuningSnapshot tuning (processor->tuningEngine);

    for (const auto* customState : { R"(<CustomState/>)", R"(<CustomState data=""/>)", R"(<CustomState Data="{}"/>)" })
    {
        restoreState (*processor, blockFromText (juce::String ("<Parameters>") + customState + "</Parameters>"));
        EXPECT_TRUE (TuningSnapshot (processor->tuningEngine) == tuning) << customState;
    }
}

// A project must open: a saved state whose tuning cannot be installed keeps its parameters and
// name, and plays the temperament its own parameter names (12-TET for a custom one) with tonic 0
// and no mapping, never the scale the plug-in played before under the restored project.
TEST_F (SavedStateTest, ARefusedTuningKeepsTheStatesParametersAndFallsBackToItsTemperament)
{
    juce::String wide ("0");
    for (int i = 1; i <= TuningEngine::maxScaleDegrees + 1; ++i)
        wide << "," << i;

    // clang-format off
    const struct { const char* label; juce::String json; } cases[] = {
        { "4097 degrees",           "{\"intervals\":[" + wide + "],\"scaleName\":\"Wide\",\"tonic\":4}" },
        { "intervals 1e308 and -5", R"({"intervals":[1e308,-5],"scaleName":"Vast","tonic":4})" },
        { "a refused mapping",      R"({"intervals":[0,300,1200],"tonic":4,"keyboardMapping":{"mapSize":129}})" },
        { "not json",               "not json" },
        { "not an object",          "[1, 2]" },
    };
    // clang-format on

    for (const auto temperament : { TuningEngine::Pythagorean, TuningEngine::Custom })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            TollvaneAudioProcessor saved;
            setParameter (saved.apvts, "bodyTime", 4321.0f);
            setParameter (saved.apvts, "tuning_temperamentPreset", (float) temperament);
            saved.presetManager.setCurrentPresetName ("Project Bells");
            auto xml = saved.apvts.copyState().createXml();
            xml->setAttribute ("currentPreset", "Project Bells");
            xml->createNewChildElement ("CustomState")->setAttribute ("data", c.json);

            // What this instance played before must not outlive the restore.
            processor->tuningEngine.setCustomIntervals (pentatonic, "Pentatonic");
            processor->tuningEngine.setTonic (3);
            StderrCapture log;
            restoreState (*processor, blockFromText (xml->toString (juce::XmlElement::TextFormat().singleLine())));

            EXPECT_EQ (parameterValues (*processor), parameterValues (saved));
            EXPECT_EQ (manager().getCurrentPresetName(), "Project Bells");
            const auto fallback = temperament == TuningEngine::Custom ? TuningEngine::Equal : temperament;
            TuningEngine expected;
            expected.setBuiltInPreset (fallback);
            EXPECT_EQ (processor->tuningEngine.getIntervals(), expected.getIntervals());
            EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), expected.getActiveTuningName());
            EXPECT_EQ (processor->tuningEngine.tonic.load(), 0);
            EXPECT_FALSE (processor->tuningEngine.lockScale()->kbmActive);
            EXPECT_EQ (frequencies (processor->tuningEngine), frequencies (expected));
            EXPECT_EQ (juce::StringArray::fromLines (log.text().trimEnd()).size(), 1) << log.text();
            EXPECT_TRUE (log.text().contains ("not restored")) << log.text();
        }
    }
}

//==============================================================================
TEST_F (SavedStateTest, ApplyingTuningState)
{
    auto& engine = processor->tuningEngine;
    engine.setCustomIntervals (pentatonic, "Pentatonic");
    engine.setTonic (1);

    processor->applyTuningState (tuningState (R"({"intervals": [], "tonic": 3})"));
    EXPECT_EQ (engine.getIntervals(), pentatonic);
    EXPECT_EQ (engine.getActiveTuningName(), "Pentatonic");
    EXPECT_EQ (engine.tonic.load(), 3);

    processor->applyTuningState (tuningState (R"({"intervals": [0, 200, 400, 1200]})"));
    EXPECT_EQ (engine.getIntervals(), (std::vector<double> { 0, 200, 400, 1200 }));
    EXPECT_EQ (engine.getActiveTuningName(), "Custom");
    EXPECT_EQ (engine.tonic.load(), 0);

    // clang-format off
    const struct { const char* json; int tonic; } tonics[] = {
        { R"({"tonic": 14})", 11 }, { R"({"tonic": -2})", 0 }, { R"({"tonic": 5.9})", 5 },
        { R"({"tonic": "7"})", 7 }, { R"({"tonic": 1e300})", 11 }, { R"({"tonic": -1e300})", 0 }, { R"({"tonic": [4]})", 0 },
    };
    // clang-format on
    for (const auto& t : tonics)
    {
        engine.setTonic (6);
        processor->applyTuningState (tuningState (t.json));
        EXPECT_EQ (engine.tonic.load(), t.tonic) << t.json;
    }

    // Not an object: nothing at all changes.
    engine.setTonic (6);
    const TuningSnapshot before (engine);
    for (const auto& notObject : { juce::var(), juce::var (3), juce::var ("{}"), tuningState ("[0, 100, 1200]") })
    {
        processor->applyTuningState (notObject);
        EXPECT_TRUE (TuningSnapshot (engine) == before);
    }
}

TEST_F (SavedStateTest, NonFiniteIntervalsAreNotInstalled)
{
    auto& engine = processor->tuningEngine;

    // Beyond 100,000 cents either way counts as unplayable too.
    for (const auto& bad : { juce::var (std::numeric_limits<double>::infinity()), juce::var ("nan"),
                             juce::var (1e308), juce::var (2000000.0), juce::var (-100000.5) })
    {
        engine.setCustomIntervals (pentatonic, "Pentatonic");
        engine.setTonic (0);

        juce::Array<juce::var> cents { 0.0, 700.0, bad, 1200.0 };
        auto state = std::make_unique<juce::DynamicObject>();
        state->setProperty ("intervals", cents);
        state->setProperty ("scaleName", "Broken");
        state->setProperty ("tonic", 2);

        EXPECT_FALSE (processor->applyTuningState (juce::var (state.release()))) << bad.toString();
        EXPECT_EQ (engine.getIntervals(), pentatonic) << bad.toString();
        EXPECT_EQ (engine.getActiveTuningName(), "Pentatonic") << bad.toString();
        EXPECT_EQ (engine.tonic.load(), 0) << "refused whole, the tonic with it: " << bad.toString();
    }
}

TEST_F (SavedStateTest, TuningStateRoundTripsThroughPresetManagerSlots)
{
    processor->tuningEngine.setCustomIntervals (pentatonic, "Pentatonic");
    processor->tuningEngine.setTonic (9);
    const auto state = manager().getCustomState();

    TollvaneAudioProcessor other;
    other.presetManager.setCustomState (juce::JSON::parse (juce::JSON::toString (state)));
    EXPECT_TRUE (TuningSnapshot (other.tuningEngine) == TuningSnapshot (processor->tuningEngine));
}

//==============================================================================
TEST_F (SavedStateTest, TuningParametersReachTheEngineClamped)
{
    auto& engine = processor->tuningEngine;

    // What the engine keeps of each of these parameters.
    // clang-format off
    const std::map<juce::String, std::function<double()>> kept {
        { "tuning_masterTune",     [&] { return engine.referenceFrequency.load(); } },
        { "tuning_octaveStretch",  [&] { return (double) engine.octaveStretch.load(); } },
        { "tuning_pitchBendRange", [&] { return (double) engine.pitchBendRange.load(); } },
    };
    // clang-format on

    // clang-format off
    const struct { const char* id; float value; double kept; } cases[] = {
        { "tuning_masterTune",     440.005f, 440.0 }, { "tuning_masterTune",    500.0f, 480.0 },  { "tuning_masterTune",    300.0f, 400.0 },
        { "tuning_octaveStretch",  1.0005f,  1.0f },  { "tuning_octaveStretch", 0.5f,   0.95f },  { "tuning_octaveStretch", 2.0f,   1.25f },
        { "tuning_pitchBendRange", 0.0f,     1.0f },  { "tuning_pitchBendRange", 60.0f, 48.0f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        processor->parameterChanged (c.id, c.value);
        EXPECT_EQ (kept.at (c.id)(), c.kept) << c.id << " set to " << c.value;
    }

    processor->parameterChanged ("tuning_temperamentPreset", 1.7f);
    EXPECT_EQ (engine.builtInPreset.load(), 1);
    EXPECT_EQ (engine.getActiveTuningName(), "Pythagorean");

    processor->parameterChanged ("tuning_temperamentPreset", 10.0f);
    EXPECT_EQ (engine.builtInPreset.load(), 10);
    EXPECT_EQ (engine.getActiveTuningName(), "Pythagorean");

    // Ids are compared exactly.
    processor->parameterChanged ("Tuning_masterTune", 410.0f);
    processor->parameterChanged ("bodyTime", 410.0f);
    EXPECT_EQ (engine.referenceFrequency.load(), 400.0);
}

TEST_F (SavedStateTest, TuningParametersAreHeardThroughTheParameterState)
{
    setParameter (state(), "tuning_masterTune", 442.0f);
    EXPECT_NEAR (processor->tuningEngine.referenceFrequency.load(), 442.0, 0.05);

    setParameter (state(), "tuning_temperamentPreset", 1.0f);
    EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), "Pythagorean");
}
