// Scales at the engine's degree bound, and names of any length, through the two places a tuning
// is kept: the host's saved state and user presets. Whatever is saved must load back.
#include "PresetTestFixture.h"

#include "Common/DisplayName.h"

#include <cmath>

using namespace tollvane::test;

namespace
{
    constexpr int bound = TuningEngine::maxScaleDegrees;

    // Cents printed with every digit a double gets, so the saved text is as long as it can be.
    std::vector<double> longScale (int degrees)
    {
        std::vector<double> cents { 0.0 };
        for (int i = 1; i <= degrees; ++i)
            cents.push_back (-99999.0 + 199998.0 * i / degrees + 1.0 / 3.0);
        return cents;
    }

    // The longest name kept, of the characters that grow most when escaped in JSON and in XML.
    const juce::String longestName = juce::String::repeatedString ("\"<&\\", DisplayName::maxLength / 4);

    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void expectSameScale (const TuningEngine& restored, const std::vector<double>& cents, const juce::String& name)
    {
        const auto got = restored.getIntervals();
        ASSERT_EQ (got.size(), cents.size());
        for (size_t i = 0; i < cents.size(); ++i)
            ASSERT_NEAR (got[i], cents[i], 1e-9) << "entry " << i;
        EXPECT_EQ (restored.getActiveTuningName(), name);
    }

    // The custom state as the processor writes it, with the interval list replaced.
    juce::var tuningStateWith (const std::vector<double>& cents, const juce::String& name)
    {
        juce::Array<juce::var> list;
        for (auto c : cents)
            list.add (c);
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("intervals", list);
        object->setProperty ("scaleName", name);
        object->setProperty ("tonic", 0);
        return juce::var (object.release());
    }
}

TEST_F (PresetTest, AScaleAtTheDegreeBoundRoundTripsThroughTheSavedState)
{
    const auto cents = longScale (bound);
    ASSERT_TRUE (processor->tuningEngine.setCustomIntervals (cents, longestName));
    processor->presetManager.setCurrentPresetName (longestName);

    const auto block = saveState (*processor);
    TollvaneAudioProcessor reopened;
    reopened.setStateInformation (block.getData(), (int) block.getSize());

    expectSameScale (reopened.tuningEngine, cents, longestName);
    EXPECT_EQ (reopened.presetManager.getCurrentPresetName(), longestName);
}

TEST_F (PresetTest, AScaleAtTheDegreeBoundRoundTripsThroughAUserPreset)
{
    const auto cents = longScale (bound);
    ASSERT_TRUE (processor->tuningEngine.setCustomIntervals (cents, longestName));
    ASSERT_TRUE (manager().savePreset ("Widest"));
    EXPECT_LE (userFolder().getChildFile ("Widest.json").getSize(), VelmoraPresetManager::maxPresetFileSize);

    TollvaneAudioProcessor other;
    ASSERT_TRUE (other.presetManager.loadPreset ("Widest"));
    expectSameScale (other.tuningEngine, cents, longestName);
}

TEST_F (PresetTest, ScalesBeyondTheBoundInAStateOrAPresetLeaveTheTuning)
{
    const std::vector<double> pentatonic { 0, 200, 400, 700, 900, 1200 };
    const auto beyond = tuningStateWith (longScale (bound + 1), "Too wide");

    // Through the preset manager's slot, which both a restored state and a loaded preset use.
    ASSERT_TRUE (processor->tuningEngine.setCustomIntervals (pentatonic, "Pentatonic"));
    processor->presetManager.setCustomState (beyond);
    expectSameScale (processor->tuningEngine, pentatonic, "Pentatonic");

    writeUserFile ("Too wide", "{\"customState\":" + juce::JSON::toString (beyond, true) + "}");
    manager().setCurrentPresetName ("Before");
    juce::String failure;
    EXPECT_FALSE (manager().loadPreset ("Too wide", &failure)); // a preset whose scale is refused is refused
    EXPECT_EQ (failure, "its scale has more than 4096 degrees");
    EXPECT_EQ (manager().getCurrentPresetName(), "Before");
    expectSameScale (processor->tuningEngine, pentatonic, "Pentatonic");
}

TEST_F (PresetTest, APresetThatCouldNotBeLoadedBackIsNeverWritten)
{
    ASSERT_TRUE (manager().savePreset ("Kept"));
    const auto kept = userFolder().getChildFile ("Kept.json");
    const auto keptText = kept.loadFileAsString();

    // A custom state larger than any preset file read back, as a future field might make it.
    manager().getCustomState = [] { return juce::var (juce::String::repeatedString ("x", (int) VelmoraPresetManager::maxPresetFileSize)); };
    manager().setCurrentPresetName ("Before");

    EXPECT_FALSE (manager().savePreset ("Kept"));
    EXPECT_FALSE (manager().savePreset ("New"));
    EXPECT_EQ (kept.loadFileAsString(), keptText);
    EXPECT_FALSE (userFolder().getChildFile ("New.json").exists());
    EXPECT_EQ (manager().getCurrentPresetName(), "Before");
    EXPECT_EQ (userFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "no temporary file is left behind";
}

TEST_F (PresetTest, NamesFromAStateOrAPresetAreCutWhereTheyEnter)
{
    // A host state holding a preset name and a scale name of 4 MB each.
    const auto huge = juce::String::repeatedString ("n", 4 * 1000 * 1000);
    auto xml = processor->apvts.copyState().createXml();
    xml->setAttribute ("currentPreset", huge);
    xml->createNewChildElement ("CustomState")->setAttribute ("data", juce::JSON::toString (tuningStateWith ({ 0, 700, 1200 }, huge), true));

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    TollvaneAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (restored.presetManager.getCurrentPresetName(), huge.substring (0, DisplayName::maxLength));
    EXPECT_EQ (restored.tuningEngine.getActiveTuningName(), huge.substring (0, DisplayName::maxLength));

    // And a preset file whose scale carries as long a name as fits the file.
    const auto longName = huge.substring (0, (int) VelmoraPresetManager::maxPresetFileSize - 100);
    writeUserFile ("Named", "{\"customState\":" + juce::JSON::toString (tuningStateWith ({ 0, 500, 1200 }, longName), true) + "}");
    ASSERT_TRUE (manager().loadPreset ("Named"));
    EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), huge.substring (0, DisplayName::maxLength));
}
