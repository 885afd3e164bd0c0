/*
 * Checks the factory presets that the fixture's processor writes on its first start: five category
 * folders of five JSON files, the exact one-line layout of each file, the normalised value stored
 * for each parameter, and what loading them does. Files are read back as text and parsed, and
 * presets are loaded through the manager and compared in each parameter's own units using the
 * fixture's unitsOf and valueOf helpers. The last test deletes, blocks and edits files, then
 * builds a new processor each time, so each construction is a fresh start that writes only what is
 * missing.
 */
#include "PresetTestFixture.h"
#include "TestHelpers.h"

#include "Presets/FactoryPresets.h"

using namespace tollvane::test;

namespace
{
    // The five folder names under the factory folder; each must hold exactly five presets.
    const char* const categories[] = { "Large Bells", "Bright Bells", "Warm Bells", "Metallic", "Ambient" };

    // The 26 parameters every factory preset sets and the 13 of the optional groups.
    // clang-format off
    const char* const factoryParameterIds[] = {
        "acousticBrightness", "airAbsorption", "airAbsorptionTime", "attackLevel", "bloomAmount", "bloomAmountHigh",
        "bloomAmountLow", "bloomAmountMid", "bloomFineEnabled", "bloomSpeed", "bloomSpeedHigh", "bloomSpeedLow",
        "bloomSpeedMid", "bodyTime", "brilliance", "damping", "humSustain", "humanize", "inharmonicity",
        "lpFilterCutoff", "lpFilterEnabled", "malletHardness", "material", "nonlinearEffects", "octaveBlendOct",
        "octaveBlendSub", "overtoneBrightness", "partialTuning", "pitchEnvTime", "pitchEnvelope", "reverbMix",
        "shimmer", "stereoSpread", "strikeNoiseChar", "strikePosition", "strikeTime", "unisonCount", "unisonDetune",
        "velocityCurve"
    };
    // clang-format on

    juce::File factoryFile (const char* category, const char* name)
    {
        return factoryFolder().getChildFile (category).getChildFile (juce::String (name) + ".json");
    }
}

TEST_F (PresetTest, FirstRunWritesFiveCategoriesOfFive)
{
    for (const auto* category : categories)
        EXPECT_EQ (factoryFolder().getChildFile (category).findChildFiles (juce::File::findFiles, false, "*.json").size(), 5)
            << category;

    // The 30 entries are the five category folders and their 25 files, so filesBelow counts
    // folders as well as files, which the later count of 4 + 1 + 20 also relies on.
    EXPECT_EQ (filesBelow (factoryFolder()).size(), 30);
    // Installing the factory presets must not create the user folder as a side effect.
    EXPECT_FALSE (userFolder().exists());

    // The cached list is compared with a copy sorted ignoring case, so the cache must already be
    // in that order.
    auto expected = manager().presetList;
    expected.sort (true);
    EXPECT_EQ (manager().presetList.size(), 25);
    EXPECT_EQ (manager().presetList, expected);
    EXPECT_EQ (manager().presetList[0], "Beating Bronze Gong");
    EXPECT_EQ (manager().presetList[24], "Warm Aluminum Bars");
}

// Each factory file is checked key by key, and because StringArray equality is ordered, the order
// of keys is part of the format.
TEST_F (PresetTest, FactoryFilesHoldTheThirtyNineParametersAsOneLine)
{
    int count = 0;

    for (const auto& categoryFolder : factoryFolder().findChildFiles (juce::File::findDirectories, false))
    {
        for (const auto& file : categoryFolder.findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            ++count;
            SCOPED_TRACE (file.getFullPathName().toStdString());

            const auto text = file.loadFileAsString();
            // No carriage return or line feed anywhere means the whole JSON sits on one line.
            EXPECT_FALSE (text.containsAnyOf ("\r\n"));

            const auto json = juce::JSON::parse (text);
            auto* root = json.getDynamicObject();
            ASSERT_NE (root, nullptr);

            juce::StringArray keys;
            for (const auto& p : root->getProperties())
                keys.add (p.name.toString());
            // The parsed object keeps its keys in file order, so this also fixes the order the
            // writer uses.
            EXPECT_EQ (keys, juce::StringArray ({ "parameters", "version", "plugin", "category", "factory" }));
            EXPECT_EQ (json["version"].toString(), "1.0.0");
            EXPECT_EQ (json["plugin"].toString(), "Tollvane");
            EXPECT_EQ (json["category"].toString(), categoryFolder.getFileName());
            EXPECT_TRUE (json["factory"].isBool() && (bool) json["factory"]);

            auto* parameters = json["parameters"].getDynamicObject();
            ASSERT_NE (parameters, nullptr);
            juce::StringArray ids;
            for (const auto& p : parameters->getProperties())
            {
                ids.add (p.name.toString());
                EXPECT_TRUE (p.value.isDouble() || p.value.isInt()) << p.name.toString();
                // Stored values are normalised, so every one must lie in 0 to 1 whatever the
                // parameter's own range.
                EXPECT_GE ((double) p.value, 0.0) << p.name.toString();
                EXPECT_LE ((double) p.value, 1.0) << p.name.toString();
            }
            // Only the first 39 entries of the table are taken, and they must match the file's ids
            // in the same alphabetical order.
            EXPECT_EQ (ids, juce::StringArray (factoryParameterIds, 39));
        }
    }

    // Totals across all category folders, so a missing or extra JSON file anywhere shows here.
    EXPECT_EQ (count, 25);
}

TEST_F (PresetTest, FactoryValuesAreConvertedThroughEachRange)
{
    // clang-format off
    const struct { const char* category; const char* name; const char* id; double normalised; } cases[] = {
        { "Large Bells", "Deep Bronze Tower", "bodyTime", 0.6327 },
        { "Large Bells", "Deep Bronze Tower", "airAbsorptionTime", 0.6276 },
        { "Large Bells", "Massive Iron Bell", "lpFilterCutoff", 0.7093 },
        { "Large Bells", "Massive Iron Bell", "unisonCount", 0.67 },
        { "Large Bells", "Cavernous Brass", "partialTuning", 0.475 },
        { "Large Bells", "Cavernous Brass", "material", 0.25 },
        { "Bright Bells", "Crystalline Steel Chime", "material", 0.5 },
        { "Bright Bells", "Bright Clear Crotale", "strikeNoiseChar", 1.0 },
        { "Large Bells", "Slow Tolling Bell", "lpFilterEnabled", 1.0 },
        // Groups a preset leaves out are written at their defaults.
        { "Large Bells", "Cavernous Brass", "lpFilterEnabled", 0.0 },
        { "Large Bells", "Cavernous Brass", "lpFilterCutoff", 1.0 },
        { "Large Bells", "Cavernous Brass", "nonlinearEffects", 0.0 },
        { "Large Bells", "Cavernous Brass", "bloomFineEnabled", 0.0 },
        { "Large Bells", "Cavernous Brass", "bloomSpeedLow", 0.5 },
        { "Large Bells", "Deep Bronze Tower", "partialTuning", 0.5 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Parsing the file directly shows what was written, independent of how a load converts it
        // back.
        const auto json = juce::JSON::parse (factoryFile (c.category, c.name));
        // A tolerance of 5e-5 accepts a value written to four decimal places.
        EXPECT_NEAR ((double) json["parameters"][c.id], c.normalised, 5e-5) << c.name << " " << c.id;
    }
}

TEST_F (PresetTest, LoadingEachFactoryPresetGivesTheTableValues)
{
    // Walks the same table the installer writes from, so every preset is checked against its own
    // source values.
    for (const auto& preset : FactoryPresets::create (state()))
    {
        SCOPED_TRACE (preset.name.toStdString());

        // Something else first, so a value the preset failed to set would show.
        ASSERT_TRUE (manager().loadPreset (preset.name == "Massive Iron Bell" ? "Underwater Bell" : "Massive Iron Bell"));
        ASSERT_TRUE (manager().loadPreset (preset.name));
        EXPECT_EQ (manager().getCurrentPresetName(), preset.name);
        // Every table entry sets all 39 parameters, the common 26 and the 13 of the optional
        // groups.
        ASSERT_EQ (preset.parameters.size(), 39u);

        for (const auto& [id, value] : preset.parameters)
        {
            auto* p = state().getParameter (id);
            ASSERT_NE (p, nullptr) << id;

            // unisonCount is kept in the table as a fraction, which maps onto 1 to 4 voices; for
            // example 0.67 gives roundToInt (2.01) = 2, plus 1, so 3 voices.
            if (id == "unisonCount")
            {
                EXPECT_EQ (juce::roundToInt (unitsOf (id)), 1 + juce::roundToInt (value * 3.0f)) << id;
                continue;
            }

            // Half the range's step, plus a little slack, lets a value snapped to the parameter's
            // interval still match; a continuous range has an interval of 0 and leaves only the
            // 1e-4.
            const auto step = p->getNormalisableRange().interval;
            EXPECT_NEAR (unitsOf (id), value, step * 0.5f + 1e-4f) << id;
        }
    }
}

TEST_F (PresetTest, FactoryPresetsLeaveTuningEffectsAndOutputAlone)
{
    // Effect, output and tuning settings, which factory presets leave as they are, in their own units.
    // clang-format off
    const struct { const char* id; float units; } untouched[] = {
        { "chorusMix", 0.4f }, { "delayMix", 0.3f }, { "eqLowGain", 3.0f }, { "outputGain", -6.0f }, { "reverbSize", 0.8f },
        { "tuning_masterTune", 432.0f },
    };
    // clang-format on

    for (const auto& p : untouched)
        setParameter (state(), p.id, p.units);
    // A tonic and the current intervals are recorded so the load can be shown to leave the tuning
    // engine alone.
    processor->tuningEngine.setTonic (5);
    const auto intervals = processor->tuningEngine.getIntervals();

    ASSERT_TRUE (manager().loadPreset ("Sparkling Aluminum"));

    // These three are choice and integer parameters, so the test reads their names and counts
    // rather than raw values.
    auto* material = dynamic_cast<juce::AudioParameterChoice*> (state().getParameter ("material"));
    auto* noise = dynamic_cast<juce::AudioParameterChoice*> (state().getParameter ("strikeNoiseChar"));
    auto* unison = dynamic_cast<juce::AudioParameterInt*> (state().getParameter ("unisonCount"));
    EXPECT_EQ (material->getCurrentChoiceName(), "Aluminum");
    EXPECT_EQ (noise->getCurrentChoiceName(), "Ping");
    EXPECT_EQ (unison->get(), 2);

    for (const auto& p : untouched)
        EXPECT_NEAR (unitsOf (p.id), p.units, 1e-4f) << p.id;
    EXPECT_EQ (processor->tuningEngine.tonic.load(), 5);
    EXPECT_EQ (processor->tuningEngine.getIntervals(), intervals);

    // A second preset turns the low-pass filter on at 7500 Hz and drops to one voice, so the
    // switch and cutoff are seen to follow the preset.
    ASSERT_TRUE (manager().loadPreset ("Soft Mallet Bronze"));
    EXPECT_EQ (unison->get(), 1);
    EXPECT_GT (valueOf ("lpFilterEnabled"), 0.5f);
    EXPECT_NEAR (unitsOf ("lpFilterCutoff"), 7500.0f, 0.5f);
}

// Since every factory file writes all 39 parameters, including groups at their defaults, nothing
// of the preset loaded before can survive into the next.
TEST_F (PresetTest, PresetLoadedAfterAnotherSoundsTheSame)
{
    ASSERT_TRUE (manager().loadPreset ("Cavernous Brass"));
    const auto direct = parameterValues (*processor);

    ASSERT_TRUE (manager().loadPreset ("Massive Iron Bell"));
    ASSERT_TRUE (manager().loadPreset ("Cavernous Brass"));
    EXPECT_EQ (parameterValues (*processor), direct);
    // The filter, its cutoff and the nonlinear effects are the groups this preset leaves out, so
    // they show the defaults overwriting the previous preset's settings.
    EXPECT_LT (valueOf ("lpFilterEnabled"), 0.5f);
    EXPECT_NEAR (unitsOf ("lpFilterCutoff"), 20000.0f, 0.5f);
    EXPECT_EQ (unitsOf ("nonlinearEffects"), 0.0f);
}

//==============================================================================
TEST_F (PresetTest, EachStartWritesTheMissingFactoryFilesAndLeavesTheOthersAlone)
{
    // Each entry is the path relative to the factory folder, a space, then the whole file text;
    // sorting makes the comparison independent of the order the folder is listed in.
    const auto factoryBytes = [] {
        juce::StringArray all;
        for (const auto& f : factoryFolder().findChildFiles (juce::File::findFiles, true, "*.json"))
            all.add (f.getRelativePathFrom (factoryFolder()) + " " + f.loadFileAsString());
        all.sort (false);
        return all;
    };
    const auto installed = factoryBytes();
    ASSERT_EQ (installed.size(), 25);

    // A first run that could not finish: a file where a category folder belongs (root ignores
    // permissions, so a read-only folder would not stop the write) keeps its five presets out.
    factoryFolder().getChildFile ("Metallic").deleteRecursively();
    // A plain file now stands where the Metallic folder belongs, so no preset can be written below
    // it.
    ASSERT_TRUE (factoryFolder().getChildFile ("Metallic").replaceWithText ("in the way"));
    factoryFolder().getChildFile ("Ambient/Underwater Bell.json").deleteFile();
    const auto edited = factoryFile ("Large Bells", "Deep Bronze Tower");
    ASSERT_TRUE (edited.replaceWithText ("{}"));

    {
        TollvaneAudioProcessor second;
        // Four category folders, the blocking file and 20 presets make 25 entries.
        EXPECT_EQ (filesBelow (factoryFolder()).size(), 4 + 1 + 20) << "the missing Ambient file is back, Metallic still blocked";
        EXPECT_TRUE (factoryFile ("Ambient", "Underwater Bell").existsAsFile());
        EXPECT_EQ (edited.loadFileAsString(), "{}") << "the user's edit is kept";
        EXPECT_EQ (second.presetManager.presetList.size(), 20) << "the cache is refreshed after writing";
    }

    // Room made: the next start completes the install, and still keeps the edit.
    factoryFolder().getChildFile ("Metallic").deleteFile();
    {
        TollvaneAudioProcessor third;
        // The trailing space matches the separator factoryBytes puts between path and text.
        const juce::String editedEntry ("Large Bells/Deep Bronze Tower.json ");
        auto expected = installed;
        for (auto& line : expected)
            if (line.startsWith (editedEntry))
                line = editedEntry + "{}";
        // Only the edited file differs from the first install; every other file must be rewritten
        // byte for byte.
        EXPECT_EQ (factoryBytes(), expected) << "the other 24 files as a first run writes them";
        EXPECT_EQ (third.presetManager.presetList.size(), 25);
    }

    // Nothing missing: nothing written, and the cache waits until first used.
    {
        TollvaneAudioProcessor fourth;
        // With nothing to write the start leaves the list unbuilt, so it stays empty until
        // something asks for it.
        EXPECT_TRUE (fourth.presetManager.presetList.isEmpty());
        EXPECT_EQ (edited.loadFileAsString(), "{}");
    }

    // Files loose in the factory folder count for no category: all 25 are still written.
    factoryFolder().deleteRecursively();
    factoryFolder().createDirectory();
    ASSERT_TRUE (factoryFolder().getChildFile ("Loose.json").replaceWithText ("{}"));
    {
        TollvaneAudioProcessor fifth;
        // The 30 entries of a full install, plus the loose file, which was left in place.
        EXPECT_EQ (filesBelow (factoryFolder()).size(), 31);
        EXPECT_EQ (fifth.presetManager.presetList.size(), 25);
    }
}
