/*
 * Exercises the preset manager end to end: where the presets folder lies, which names it accepts,
 * how user and factory presets are listed, saved, loaded and refused, and how preset files are
 * read in every encoding they may arrive in. A preset is judged whole before it is applied, so
 * each refusal is checked against snapshots of the parameter values, the tuning and the current
 * preset name, and often against the exact reason returned. Write failures are forced by lowering
 * the process's file-size limit with ScopedFileSizeLimit, and named pipes, symbolic links and file
 * names that are no UTF-8 are made on disk to show what listing and loading do with them.
 */
#include "NamedPipes.h"
#include "PresetTestFixture.h"
#include "ScopedEnvironment.h"
#include "TestHelpers.h"
#include "TuningSnapshot.h"

#include "Common/TextFileWriter.h"
#include "Tuning/ScalaBridge.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace tollvane::test;

namespace
{
    // Makes every file write beyond a few bytes fail, as a full disk would, also for root.
    class ScopedFileSizeLimit
    {
    public:
        // The SIGXFSZ signal is ignored first, so that a write past the limit returns an error
        // ("File too large") instead of ending the test process.
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            // The limits in force are kept so the destructor can put them back exactly.
            getrlimit (RLIMIT_FSIZE, &previous);
            auto limited = previous;
            // Only the soft limit is lowered; the hard limit stays as it was, which is what lets
            // the destructor raise the soft limit again.
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        // The limit is lifted before the old handler returns, so no write between the two steps
        // can meet a low limit with the signal back in force.
        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    juce::var parseObject (const juce::String& json) { return juce::JSON::parse (json); }
}

//==============================================================================
TEST_F (PresetTest, PresetsFolderFollowsXdgDataHome)
{
    // The default folder, used when XDG_DATA_HOME gives no usable path.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The fixture sets up the environment, so the manager's folder must match its expectation.
    EXPECT_EQ (manager().getPresetsDirectory(), expectedPresetsFolder());

    {
        // With XDG_DATA_HOME unset, the folder falls back to .local/share under the home
        // directory.
        const ScopedEnvironmentVariable unset ("XDG_DATA_HOME", nullptr);
        EXPECT_EQ (manager().getPresetsDirectory(), home.getChildFile (".local/share/Tollvane/Presets"));
    }
    {
        // A relative value is ignored as if unset, as the XDG base directory rules require, rather
        // than being resolved against the working directory.
        const ScopedEnvironmentVariable relative ("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ (manager().getPresetsDirectory(), home.getChildFile (".local/share/Tollvane/Presets"));
    }

    EXPECT_EQ (manager().getFactoryDirectory(), factoryFolder());
    EXPECT_EQ (manager().getUserDirectory(), userFolder());
}

TEST_F (PresetTest, FreshManagerHoldsDefaultAndCreatesNothing)
{
    // The folder is removed first, so the final check shows that none of the calls below creates
    // it.
    expectedPresetsFolder().deleteRecursively();
    // A manager made alone, without a processor, installs no factory presets, so there is nothing
    // to list or load.
    VelmoraPresetManager fresh (state(), "Tollvane");

    EXPECT_EQ (fresh.getCurrentPresetName(), "Default");
    EXPECT_TRUE (fresh.presetList.isEmpty());
    EXPECT_EQ (fresh.getPresetsDirectory(), expectedPresetsFolder());
    EXPECT_TRUE (fresh.getPresetList().isEmpty());
    // With no files at all, loading even a factory name fails.
    EXPECT_FALSE (fresh.loadPreset ("Deep Bronze Tower"));
    EXPECT_FALSE (expectedPresetsFolder().exists());
}

//==============================================================================
TEST_F (PresetTest, NameCheck)
{
    // clang-format off
    const struct { juce::String name; bool valid; } cases[] = {
        { "Deep Bronze Tower", true },
        { "My.Bell", true },
        { "x~", true },
        { "...", true },
        { "~", true },                                        // a file name like any other
        { "~user", true },
        { "a\\b", true },
        { juce::String::repeatedString ("a", 250), true },    // 255 bytes with ".json"
        { "", false },
        { "a/b", false },
        { "/abs", false },
        { ".", false },
        { "..", false },
        { "../escape", false },
        { "~/escape", false },
        { juce::String::charToString (0xd800), false },       // a lone surrogate, as JSON's \ud800 gives it
        { juce::String::repeatedString ("a", 251), false },   // one byte over the file-name limit
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 126), false },   // 252 bytes + ".json"
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (VelmoraPresetManager::isValidName (c.name), c.valid) << '"' << c.name << '"';
}

TEST_F (PresetTest, RefusedNamesTouchNoFile)
{
    // A saved preset makes the user folder exist, so the snapshot below covers real files.
    ASSERT_TRUE (manager().savePreset ("Base"));
    // The current name is set by a successful load, so the later check shows a refused name does
    // not replace it.
    manager().loadPreset ("Deep Bronze Tower");
    const auto before = filesBelow (expectedPresetsFolder());
    const auto values = parameterValues (*processor);

    // A sibling of the presets folder that "../" would reach.
    const auto outside = expectedPresetsFolder().getParentDirectory().getChildFile ("escape.json");
    // A file that a path escape would reach; had any load read it, bodyTime would change and the
    // value check below would fail.
    outside.replaceWithText (R"({"parameters":{"bodyTime":0.99}})");

    for (const auto* name : { "", "a/b", "..", ".", "../escape", "../../Tollvane/escape", "~/escape" })
    {
        EXPECT_FALSE (manager().savePreset (name)) << name;
        EXPECT_FALSE (manager().loadPreset (name)) << name;
    }

    // 300 bytes, well past the file-name limit.
    const auto tooLong = juce::String::repeatedString ("b", 300);
    EXPECT_FALSE (manager().savePreset (tooLong));
    EXPECT_FALSE (manager().loadPreset (tooLong));

    EXPECT_EQ (filesBelow (expectedPresetsFolder()), before);
    EXPECT_EQ (parameterValues (*processor), values);
    EXPECT_EQ (manager().getCurrentPresetName(), "Deep Bronze Tower");
}

//==============================================================================
TEST_F (PresetTest, ListingIncludesDuplicatesAcrossCategoriesAndSkipsShadowedUserNames)
{
    // Two categories each hold an A.json, as empty files; listing looks only at names, so both
    // count even though neither would load.
    factoryFolder().deleteRecursively();
    for (const auto* category : { "One", "Two" })
        factoryFolder().getChildFile (category).getChildFile ("A.json").create();

    // A user A.json is hidden behind the factory preset of the same name, while a differs only in
    // case and is listed.
    writeUserFile ("A", "{}");
    writeUserFile ("a", "{}");
    writeUserFile ("My.Bell", "{}");
    // A file without the .json ending and a folder with it are both passed over.
    userFolder().getChildFile ("notes.txt").create();
    userFolder().getChildFile ("Folder.json").createDirectory();

    auto list = manager().getPresetList();
    // Four names: A from each factory category, a, and My.Bell.
    EXPECT_EQ (list.size(), 4);
    EXPECT_EQ (std::count (list.begin(), list.end(), juce::String ("A")), 2);
    EXPECT_EQ (std::count (list.begin(), list.end(), juce::String ("a")), 1);
    EXPECT_TRUE (list.contains ("My.Bell"));
    EXPECT_FALSE (list.contains ("Folder"));
}

TEST_F (PresetTest, SavesUserPresetWithAllParametersAndTuningState)
{
    // 2000 in bodyTime's own units; the file must store its normalised form.
    setParameter (state(), "bodyTime", 2000.0f);
    processor->tuningEngine.setTonic (4);

    ASSERT_TRUE (manager().savePreset ("My Bell"));
    EXPECT_EQ (manager().getCurrentPresetName(), "My Bell");

    const auto text = userFolder().getChildFile ("My Bell.json").loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto json = parseObject (text);
    auto* root = json.getDynamicObject();
    ASSERT_NE (root, nullptr);

    juce::StringArray keys;
    for (const auto& p : root->getProperties())
        keys.add (p.name.toString());
    // Key order is checked, so the writer's order is part of the format; unlike a factory file, a
    // user file carries customState and no category or factory flag.
    EXPECT_EQ (keys, juce::StringArray ({ "parameters", "customState", "version", "plugin" }));
    EXPECT_EQ (json["version"].toString(), "1.0.0");
    EXPECT_EQ (json["plugin"].toString(), "Tollvane");

    auto* parameters = json["parameters"].getDynamicObject();
    ASSERT_NE (parameters, nullptr);
    const auto& layout = processor->getParameters();
    // One entry per processor parameter, 65 in all, not just the 39 a factory preset sets.
    ASSERT_EQ (parameters->getProperties().size(), 65);
    ASSERT_EQ (layout.size(), 65);

    // Entries follow the processor's own parameter order, each under its parameter id and as a
    // normalised number.
    for (int i = 0; i < layout.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (layout[i]);
        const auto& entry = parameters->getProperties().getName (i);
        EXPECT_EQ (entry.toString(), ranged->getParameterID());

        const auto& value = parameters->getProperties().getValueAt (i);
        EXPECT_TRUE (value.isDouble() || value.isInt());
        EXPECT_GE ((double) value, 0.0);
        EXPECT_LE ((double) value, 1.0);
    }

    EXPECT_NEAR ((double) json["parameters"]["bodyTime"], state().getParameter ("bodyTime")->convertTo0to1 (2000.0f), 1e-6);
    // The tuning engine's state is saved with the preset: tonic, the interval list and the scale
    // name.
    EXPECT_EQ ((int) json["customState"]["tonic"], 4);
    EXPECT_TRUE (json["customState"]["intervals"].isArray());
    EXPECT_TRUE (json["customState"]["scaleName"].isString());
}

TEST_F (PresetTest, SavingTheSameNameTwiceReplacesTheFile)
{
    setParameter (state(), "damping", 0.2f);
    ASSERT_TRUE (manager().savePreset ("Twice"));
    setParameter (state(), "damping", 0.9f);
    ASSERT_TRUE (manager().savePreset ("Twice"));

    // Saving an existing name replaces the file and adds no second entry to the cached list.
    EXPECT_EQ (std::count (manager().presetList.begin(), manager().presetList.end(), juce::String ("Twice")), 1);
    // The cache after the save must equal a fresh scan of the folders.
    EXPECT_EQ (manager().presetList, manager().getPresetList());

    setParameter (state(), "damping", 0.5f);
    ASSERT_TRUE (manager().loadPreset ("Twice"));
    // The second save's value comes back, showing the file was replaced rather than kept.
    EXPECT_NEAR (unitsOf ("damping"), 0.9f, 1e-6f);
}

TEST_F (PresetTest, FactoryNamesCannotBeOverwritten)
{
    manager().setCurrentPresetName ("Before");
    const auto listBefore = manager().presetList;

    // GoogleTest's stderr capture checks the exact message the refused save prints.
    testing::internal::CaptureStderr();
    juce::String failure;
    EXPECT_FALSE (manager().savePreset ("Deep Bronze Tower", &failure));
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "[PresetManager] Cannot overwrite factory preset: Deep Bronze Tower\n");
    // The caller gets a short reason, separate from the message on stderr.
    EXPECT_EQ (failure, "a factory preset has that name");

    EXPECT_FALSE (userFolder().getChildFile ("Deep Bronze Tower.json").exists());
    EXPECT_EQ (manager().getCurrentPresetName(), "Before");
    EXPECT_EQ (manager().presetList, listBefore);
}

TEST_F (PresetTest, FactoryPresetShadowsUserPresetUntilItIsBroken)
{
    // A user preset that shares a factory preset's name, with bodyTime at 0.0, the bottom of its
    // range.
    writeUserFile ("Crisp Steel Bar", R"({"parameters":{"bodyTime":0.0}})");

    ASSERT_TRUE (manager().loadPreset ("Crisp Steel Bar"));
    // The factory preset is loaded in its place, so bodyTime takes the factory value, 800.
    EXPECT_NEAR (unitsOf ("bodyTime"), 800.0f, 0.5f);

    factoryFolder().getChildFile ("Bright Bells/Crisp Steel Bar.json").replaceWithText ("{ not json");
    // Once the factory file no longer parses, the user file of the same name is loaded instead,
    // giving 100, the value for 0.0.
    ASSERT_TRUE (manager().loadPreset ("Crisp Steel Bar"));
    EXPECT_NEAR (unitsOf ("bodyTime"), 100.0f, 0.5f);
    EXPECT_EQ (manager().getCurrentPresetName(), "Crisp Steel Bar");
}

TEST_F (PresetTest, MissingPresetLeavesEverythingAlone)
{
    manager().setCurrentPresetName ("Kept");
    const auto values = parameterValues (*processor);

    // A name with no file is refused without changing any value or the current name.
    EXPECT_FALSE (manager().loadPreset ("Nowhere"));
    EXPECT_EQ (manager().getCurrentPresetName(), "Kept");
    EXPECT_EQ (parameterValues (*processor), values);
}

//==============================================================================
TEST_F (PresetTest, ApplyingSetsNamedParametersOnly)
{
    const auto before = parameterValues (*processor);
    const auto intervalsBefore = processor->tuningEngine.getIntervals();

    // Keys a reader does not know, and ids that name no parameter, are passed over.
    EXPECT_TRUE (manager().applyPresetJson (parseObject (R"({"parameters":{"bodyTime":0.5,"noSuchParameter":0.7},"version":"9.9","plugin":"Other","notes":[1,{"a":2}]})")));
    // 0.5 normalised gives 2550 in bodyTime's units.
    EXPECT_NEAR (unitsOf ("bodyTime"), 2550.0f, 0.5f);

    auto after = parameterValues (*processor);
    const auto bodyTimeIndex = state().getParameter ("bodyTime")->getParameterIndex();
    // bodyTime's entry is reset to its old value, so the comparison shows that no other parameter
    // moved.
    after[(size_t) bodyTimeIndex] = before[(size_t) bodyTimeIndex];
    EXPECT_EQ (after, before);
    // A preset without customState leaves the tuning alone.
    EXPECT_EQ (processor->tuningEngine.getIntervals(), intervalsBefore);

    // Only a JSON object is a preset: an array, a number, a string or an empty value are each
    // refused, and nothing from them is applied.
    EXPECT_FALSE (manager().applyPresetJson (parseObject ("[1, 2, 3]")));
    EXPECT_FALSE (manager().applyPresetJson (juce::var (5)));
    EXPECT_FALSE (manager().applyPresetJson (juce::var ("text")));
    EXPECT_FALSE (manager().applyPresetJson ({}));
    EXPECT_NEAR (unitsOf ("bodyTime"), 2550.0f, 0.5f);
}

TEST_F (PresetTest, ApplyingOnlyCustomStateChangesOnlyTheTuning)
{
    const auto before = parameterValues (*processor);

    // A tuning alone is enough for the preset to be accepted, unlike an empty object, which is
    // refused further down.
    EXPECT_TRUE (manager().applyPresetJson (parseObject (R"({"customState":{"intervals":[0,300,700,1200],"scaleName":"Triad","tonic":2}})")));

    EXPECT_EQ (parameterValues (*processor), before);
    EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), "Triad");
    EXPECT_EQ (processor->tuningEngine.getIntervals(), (std::vector<double> { 0, 300, 700, 1200 }));
    // The tonic comes from the preset too, not only the intervals and name.
    EXPECT_EQ (processor->tuningEngine.tonic.load(), 2);
}

TEST_F (PresetTest, APresetWithTheParametersAndTuningItWasSavedWithBringsBoth)
{
    const auto before = parameterValues (*processor);

    EXPECT_TRUE (manager().applyPresetJson (parseObject (R"({"parameters":{"bodyTime":0.5},"customState":{"intervals":[0,300,700,1200],"scaleName":"Triad","tonic":2}})")));

    EXPECT_NE (parameterValues (*processor), before);
    EXPECT_NEAR (unitsOf ("bodyTime"), 2550.0f, 0.5f);
    EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), "Triad");
    EXPECT_EQ (processor->tuningEngine.getIntervals(), (std::vector<double> { 0, 300, 700, 1200 }));
    EXPECT_EQ (processor->tuningEngine.tonic.load(), 2);
}

// A file whose parameters are damaged, or that brings neither a parameter nor a tuning, would only
// bring its name while the old sound plays on under it. It is refused whole, with the reason.
TEST_F (PresetTest, APresetThatSetsNoParameterIsRefusedWithTheReason)
{
    // Every damaged case carries this valid tuning, so a good tuning cannot rescue a preset whose
    // parameters are damaged.
    const juce::String triad = R"("customState":{"intervals":[0,300,700,1200],"scaleName":"Triad","tonic":2})";

    // clang-format off
    const struct { const char* label; juce::String text; const char* reason; } cases[] = {
        { "parameters as text",        R"({"parameters":"x",)" + triad + "}",                 "its parameters are not named values" },
        { "parameters as a number",    R"({"parameters":5,)" + triad + "}",                   "its parameters are not named values" },
        { "parameters as an array",    R"({"parameters":[0.1,0.2],)" + triad + "}",           "its parameters are not named values" },
        { "parameters as null",        R"({"parameters":null,)" + triad + "}",                "its parameters are not named values" },
        { "an empty object",           "{}",                                                 "it holds no parameters" },
        { "only other keys",           R"({"version":"1.0.0","plugin":"Tollvane"})",          "it holds no parameters" },
        { "no parameter set",          R"({"parameters":{}})",                                "it sets none of this instrument's parameters" },
        { "only unknown ids",          R"({"parameters":{"noSuchParameter":0.5}})",           "it sets none of this instrument's parameters" },
        { "a known id, no number",     R"({"parameters":{"bodyTime":1e999}})",                "it sets none of this instrument's parameters" },
        { "an id in another case",     R"({"parameters":{"BodyTime":0.5}})",                  "it sets none of this instrument's parameters" },
    };
    // clang-format on

    manager().setCurrentPresetName ("Kept");
    // Values, tuning and name are taken once; each refused case must leave all three exactly as
    // here.
    const auto values = parameterValues (*processor);
    const TuningSnapshot tuning (processor->tuningEngine);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The same file is overwritten for each case.
        writeUserFile ("Soundless", c.text);

        juce::String failure;
        EXPECT_FALSE (manager().loadPreset ("Soundless", &failure));
        // The reason is compared whole, so each kind of damage gets its own wording.
        EXPECT_EQ (failure, c.reason);
        // Applying the file directly, by the path the manager builds for a user preset, is refused
        // in the same way.
        EXPECT_FALSE (manager().applyPresetFile (VelmoraPresetManager::presetFileIn (userFolder(), "Soundless")));
        EXPECT_EQ (parameterValues (*processor), values);
        EXPECT_TRUE (TuningSnapshot (processor->tuningEngine) == tuning);
        EXPECT_EQ (manager().getCurrentPresetName(), "Kept");
    }
}

// A preset is checked whole before any of it is applied: one whose tuning cannot be installed
// leaves the sound, the tuning and the name as they were, and says why.
TEST_F (PresetTest, APresetWhoseTuningIsRefusedChangesNothingAndSaysWhy)
{
    auto& engine = processor->tuningEngine;

    // wide is 0 followed by maxScaleDegrees + 1 values, one degree over the bound.
    juce::String wide ("0"), keys ("0");
    for (int i = 1; i <= TuningEngine::maxScaleDegrees + 1; ++i)
        wide << "," << i;
    // keys holds one entry more than ScalaFormats::maxMapSize allows.
    for (int i = 1; i <= ScalaFormats::maxMapSize; ++i)
        keys << "," << 0;

    // The opening of a keyboardMapping object left unclosed; each case appends its mapping list
    // and the closing braces.
    const juce::String mapping = R"("keyboardMapping":{"mapSize":12,"firstNote":0,"lastNote":127,"middleNote":60,"referenceNote":69,"formalOctave":12,"referenceFrequency":440,)";

    // clang-format off
    const struct { const char* label; juce::String customState; const char* reason; } cases[] = {
        { "4097 degrees",                "{\"intervals\":[" + wide + "],\"scaleName\":\"Wide\"}", "more than 4096 degrees" },
        { "intervals 1e308 and -5",      R"({"intervals":[1e308,-5],"scaleName":"Vast","tonic":3})",   "beyond what the tuning engine plays" },
        { "an interval of 1e999",        R"({"intervals":[0,1e999,1200]})",                           "beyond what the tuning engine plays" },
        { "an interval that is text",    R"({"intervals":[0,"nan",1200]})",                           "not a number" },
        { "intervals that are no list",  R"({"intervals":"0 100 1200"})",                             "not a list" },
        { "a tuning that is a number",   "5",                                                         "not a tuning" },
        { "a mapping of 129 keys",       "{" + mapping + "\"mapping\":[" + keys + "]}}", "keyboard mapping" },
        { "a mapping with a half key",   "{\"tonic\":4," + mapping + "\"mapping\":[0,1.5]}}",      "keyboard mapping" },
    };
    // clang-format on

    ASSERT_TRUE (engine.setCustomIntervals ({ 0, 200, 400, 700, 900, 1200 }, "Pentatonic"));
    // A tonic and a pentatonic scale differ from every case's tuning, so any partial install would
    // show in the snapshot.
    engine.setTonic (2);
    manager().setCurrentPresetName ("Kept");
    const auto values = parameterValues (*processor);
    const TuningSnapshot tuning (engine);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each file also carries valid parameters, so an unchanged sound proves the tuning was
        // checked before any parameter was set.
        writeUserFile ("Refused", R"({"parameters":{"bodyTime":0.5,"damping":0.9},"customState":)" + c.customState + "}");

        juce::String failure;
        EXPECT_FALSE (manager().loadPreset ("Refused", &failure));
        // Only part of the reason is compared, since the full text adds wording around it.
        EXPECT_TRUE (failure.contains (c.reason)) << failure;
        EXPECT_EQ (parameterValues (*processor), values);
        EXPECT_TRUE (TuningSnapshot (engine) == tuning);
        EXPECT_EQ (manager().getCurrentPresetName(), "Kept");
    }
}

// A user preset carries the tuning it was saved with: its keyboard mapping, or the absence of one.
// Factory presets carry no tuning and leave whatever is loaded alone.
TEST_F (PresetTest, AUserPresetBringsItsMappingOrNone)
{
    auto& engine = processor->tuningEngine;

    // A mapping that gives the white keys degrees 0 to 6 and the other keys -1, with middle C as
    // the reference note and its frequency.
    KeyboardMapping whiteKeys;
    whiteKeys.referenceNote = 60;
    whiteKeys.referenceFrequency = 261.625565;
    whiteKeys.mapping = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };

    ScalaBridge::installMapping (engine, whiteKeys);
    const auto mapped = noteFrequencies (engine);
    ASSERT_TRUE (manager().savePreset ("Mapped"));

    // The same scale without a mapping must sound different, or the checks below could not tell
    // the two presets apart.
    ScalaBridge::removeMapping (engine);
    const auto plain = noteFrequencies (engine);
    ASSERT_NE (plain, mapped);
    ASSERT_TRUE (manager().savePreset ("Plain"));

    // Loading each preset in turn shows that it switches the mapping on or off to match what it
    // was saved with.
    ASSERT_TRUE (manager().loadPreset ("Mapped"));
    EXPECT_TRUE (engine.lockScale()->kbmActive);
    EXPECT_EQ (noteFrequencies (engine), mapped);

    ASSERT_TRUE (manager().loadPreset ("Plain"));
    EXPECT_FALSE (engine.lockScale()->kbmActive);
    EXPECT_EQ (noteFrequencies (engine), plain);

    ASSERT_TRUE (manager().loadPreset ("Mapped"));
    // A factory preset after a mapped one leaves the mapping in place, since it carries no tuning.
    ASSERT_TRUE (manager().loadPreset ("Deep Bronze Tower"));
    EXPECT_TRUE (engine.lockScale()->kbmActive);
    EXPECT_EQ (noteFrequencies (engine), mapped);

    // A preset written before mappings were saved has a tuning without one.
    EXPECT_TRUE (manager().applyPresetJson (parseObject (R"({"parameters":{"bodyTime":0.5},"customState":{"intervals":[0,100,200,300,400,500,600,700,800,900,1000,1100,1200],"scaleName":"12-TET Standard","tonic":0}})")));
    // A tuning without a keyboardMapping removes the mapping that was active.
    EXPECT_FALSE (engine.lockScale()->kbmActive);
    EXPECT_EQ (noteFrequencies (engine), plain);
}

TEST_F (PresetTest, PresetValuesAreLimitedAndJunkIsSkipped)
{
    setParameter (state(), "bodyTime", 1500.0f);
    // The stored normalised value, so bodyTime can be seen to survive the NaN below.
    const auto bodyTime = valueOf ("bodyTime");

    auto parameters = std::make_unique<juce::DynamicObject>();
    // 7 and -3 lie outside 0 to 1 and are clamped; 1e300 clamps to 1; NaN, the text "nan" and
    // infinity are skipped; text that reads as a number, "0.25", is taken as that number.
    parameters->setProperty ("lpFilterEnabled", 7.0);
    parameters->setProperty ("highFidelity", -3.0);
    parameters->setProperty ("damping", 1.0e300);
    parameters->setProperty ("bodyTime", std::numeric_limits<double>::quiet_NaN());
    parameters->setProperty ("humanize", "nan");
    parameters->setProperty ("shimmer", std::numeric_limits<double>::infinity());
    parameters->setProperty ("inharmonicity", "0.25");
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("parameters", juce::var (parameters.release()));

    // Captured before both applies, since humanize must keep this value through them.
    const auto humanize = valueOf ("humanize");

    // Integers too long for 64 bits are read as the large numbers they are.
    EXPECT_TRUE (manager().applyPresetJson (parseObject (R"({"parameters":{"attackLevel":99999999999999999999999,"reverbMix":-99999999999999999999999}})")));
    // The huge integers clamp to the ends of the range instead of failing to parse.
    EXPECT_EQ (valueOf ("attackLevel"), 1.0f);
    EXPECT_EQ (valueOf ("reverbMix"), 0.0f);
    // shimmer is captured only now, because infinity must leave it where this apply left it.
    const auto shimmer = valueOf ("shimmer");

    EXPECT_TRUE (manager().applyPresetJson (juce::var (root.release())));

    EXPECT_EQ (valueOf ("lpFilterEnabled"), 1.0f);
    EXPECT_EQ (valueOf ("highFidelity"), 0.0f);
    EXPECT_EQ (valueOf ("damping"), 1.0f);
    // The NaN was skipped, so bodyTime keeps its value from before.
    EXPECT_EQ (valueOf ("bodyTime"), bodyTime);
    EXPECT_EQ (valueOf ("humanize"), humanize);
    EXPECT_EQ (valueOf ("shimmer"), shimmer);
    EXPECT_NEAR (valueOf ("inharmonicity"), 0.25f, 1e-6f);

    // The clamped switch is what the next saved preset carries.
    ASSERT_TRUE (manager().savePreset ("Clamped"));
    const auto saved = juce::JSON::parse (userFolder().getChildFile ("Clamped.json"));
    EXPECT_EQ ((double) saved["parameters"]["lpFilterEnabled"], 1.0);
}

TEST_F (PresetTest, BadPresetFilesAreSkipped)
{
    // About 30 bytes of JSON followed by 1 MiB of spaces, so the file is just over the size limit.
    const auto huge = R"({"parameters":{"bodyTime":0.9}})" + juce::String::repeatedString (" ", 1 << 20);
    // 200000 levels of nesting, to show deep input is refused instead of being followed level by
    // level.
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    const auto deepObject = R"({"parameters":{"bodyTime":0.9},"x":)" + deep + "}";

    // clang-format off
    const struct { const char* label; juce::String text; } cases[] = {
        { "empty", "" },
        { "not json", "bells and whistles" },
        { "truncated", R"({"parameters":{"bodyTime":0.9)" },
        { "array", R"([{"parameters":{"bodyTime":0.9}}])" },
        { "over 1 MiB", huge },
        { "deeply nested", deep },
        { "deeply nested member", deepObject },
    };
    // clang-format on

    manager().setCurrentPresetName ("Kept");
    const auto before = parameterValues (*processor);

    for (const auto& c : cases)
    {
        writeUserFile ("Bad", c.text);
        EXPECT_FALSE (manager().loadPreset ("Bad")) << c.label;
        // applyPresetFile, called on the file directly, is refused for the same reasons as loading
        // by name.
        EXPECT_FALSE (manager().applyPresetFile (userFolder().getChildFile ("Bad.json"))) << c.label;
        EXPECT_EQ (parameterValues (*processor), before) << c.label;
        EXPECT_EQ (manager().getCurrentPresetName(), "Kept") << c.label;
    }

    // Bytes that are not UTF-8, even around valid JSON.
    const char notUtf8[] = "{\"parameters\":{\"bodyTime\":0.9}}\xff";
    // Raw bytes are written, and the size less one drops the string's terminating NUL, so the file
    // ends on the 0xff byte.
    ASSERT_TRUE (userFolder().getChildFile ("Bad.json").replaceWithData (notUtf8, sizeof (notUtf8) - 1));
    EXPECT_FALSE (manager().loadPreset ("Bad"));
    EXPECT_EQ (parameterValues (*processor), before);

    // A folder that only looks like a preset file.
    userFolder().getChildFile ("Bad.json").deleteFile();
    // A folder with a preset's file name is refused rather than read.
    userFolder().getChildFile ("Bad.json").createDirectory();
    EXPECT_FALSE (manager().loadPreset ("Bad"));

    // Just under the limit is still read.
    writeUserFile ("Big", R"({"parameters":{"bodyTime":0.9}})" + juce::String::repeatedString (" ", (1 << 20) - 40));
    // 31 bytes of JSON and 2^20 - 40 spaces make 2^20 - 9 bytes, under the limit the 1 MiB case
    // crosses.
    EXPECT_TRUE (manager().loadPreset ("Big"));
}

TEST_F (PresetTest, NamedPipesAreNeitherListedNorOpened)
{
    const auto pipe = userFolder().getChildFile ("Pipe.json");
    const auto link = userFolder().getChildFile ("Link.json");
    const auto factoryPipe = factoryFolder().getChildFile ("Ambient/Factory Pipe.json");
    // NamedPipes creates a pipe in the user folder and one in a factory category.
    const NamedPipes pipes ({ pipe, factoryPipe });
    ASSERT_TRUE (pipes.allCreated());
    // Link.json is a symbolic link to the user pipe, so following links must not lead to opening
    // it.
    ASSERT_TRUE (pipe.createSymbolicLink (link, true));

    // A link to a regular file is still a preset.
    writeUserFile ("Real", R"({"parameters":{"bodyTime":0.5}})");
    // Linked.json points at an ordinary preset file and must still list and load.
    ASSERT_TRUE (userFolder().getChildFile ("Real.json").createSymbolicLink (userFolder().getChildFile ("Linked.json"), true));

    manager().setCurrentPresetName ("Kept");
    const auto before = parameterValues (*processor);
    juce::StringArray names;

    // Opening a pipe for reading blocks until something writes to it, so a run under one second
    // shows no pipe was opened.
    const auto seconds = secondsTaken ([&] {
        for (const auto* name : { "Pipe", "Link", "Factory Pipe" })
            EXPECT_FALSE (manager().loadPreset (name)) << name;

        EXPECT_FALSE (manager().applyPresetFile (pipe));
        EXPECT_FALSE (manager().applyPresetFile (link));
        EXPECT_FALSE (manager().applyPresetFile (factoryPipe));
        names = manager().getPresetList();
    });

    EXPECT_LT (seconds, 1.0) << "a pipe was opened";
    EXPECT_EQ (parameterValues (*processor), before);
    EXPECT_EQ (manager().getCurrentPresetName(), "Kept");

    for (const auto* name : { "Pipe", "Link", "Factory Pipe" })
        EXPECT_FALSE (names.contains (name)) << name;

    // The link to a regular file is both listed and loaded, giving bodyTime 2550 from 0.5.
    EXPECT_TRUE (names.contains ("Linked"));
    EXPECT_TRUE (manager().loadPreset ("Linked"));
    EXPECT_NEAR (unitsOf ("bodyTime"), 2550.0f, 0.5f);
}

namespace
{
    // Text as a UTF-16 file holds it: a byte-order mark, then the code units in that byte order.
    juce::MemoryBlock utf16File (const juce::String& text, bool bigEndian)
    {
        juce::MemoryOutputStream out;
        // writeShort writes little-endian; the big-endian writer is chosen when asked, so one
        // helper covers both byte orders.
        const auto put = [&] (juce::uint16 unit) { bigEndian ? out.writeShortBigEndian ((short) unit) : out.writeShort ((short) unit); };

        // The byte-order mark, 0xfeff, goes first in the chosen order.
        put (0xfeff);
        // The UTF-16 form of the text includes surrogate pairs for characters beyond 16 bits; the
        // loop stops at its terminating zero unit.
        for (auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
            put ((juce::uint16) *unit);

        return out.getMemoryBlock();
    }

    juce::MemoryBlock bytesOf (std::initializer_list<int> bytes, const juce::MemoryBlock& tail = {})
    {
        juce::MemoryBlock block;
        for (auto b : bytes)
        {
            // The cast keeps the low eight bits, so values like 0xef become the single byte
            // intended.
            const auto byte = static_cast<char> (b);
            block.append (&byte, 1);
        }
        // The tail follows the listed bytes, letting a prefix or a damaged mark stand before an
        // otherwise whole file.
        block.append (tail.getData(), tail.getSize());
        return block;
    }
}

TEST_F (PresetTest, PresetTextIsReadAsJuceReadsTextFiles)
{
    // Outside the ASCII range, and beyond 16 bits, so every decoder shows its work.
    const auto json = juce::String::fromUTF8 (u8R"({"parameters":{"bodyTime":0.5},"customState":{"intervals":[0,700,1200],"scaleName":"Glöckchen 𝄞"}})");
    // The UTF-8 bytes without a terminating zero.
    const juce::MemoryBlock utf8 (json.toRawUTF8(), json.getNumBytesAsUTF8());

    // clang-format off
    const struct { const char* label; juce::MemoryBlock bytes; } readable[] = {
        { "UTF-8", utf8 },
        { "UTF-8 with a byte-order mark", bytesOf ({ 0xef, 0xbb, 0xbf }, utf8) },
        { "UTF-16, little-endian", utf16File (json, false) },
        { "UTF-16, big-endian", utf16File (json, true) },
    };
    // clang-format on

    for (const auto& c : readable)
    {
        // bodyTime and the scale are reset before every case, so each load must set both afresh.
        setParameter (state(), "bodyTime", 100.0f);
        processor->tuningEngine.setCustomIntervals ({ 0, 1200 }, "Octave");
        // A JUCE Result converts to true when the folder exists or was made.
        ASSERT_TRUE (userFolder().createDirectory());
        ASSERT_TRUE (userFolder().getChildFile ("Marked.json").replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        EXPECT_TRUE (manager().loadPreset ("Marked")) << c.label;
        EXPECT_NEAR (unitsOf ("bodyTime"), 2550.0f, 0.5f) << c.label;
        // The name must come through intact, including the character that needs a surrogate pair
        // in UTF-16.
        EXPECT_EQ (processor->tuningEngine.getActiveTuningName(), juce::String::fromUTF8 (u8"Glöckchen 𝄞")) << c.label;
    }

    // Bytes that are no text in the encoding they claim.
    const auto body = utf16File (R"({"parameters":{"bodyTime":0.9}})", false);
    // The UTF-16 file with its last byte cut off, leaving an odd length.
    const juce::MemoryBlock oddByte (body.getData(), body.getSize() - 1);

    // clang-format off
    const struct { const char* label; juce::MemoryBlock bytes; } unreadable[] = {
        { "byte-order mark, then a byte no UTF-8 holds", bytesOf ({ 0xef, 0xbb, 0xbf, 0xff }, utf8) },
        { "UTF-16 with a high surrogate alone", bytesOf ({ 0xff, 0xfe, 0x00, 0xd8 }, juce::MemoryBlock (body.begin() + 2, body.getSize() - 2)) },
        { "UTF-16 with a low surrogate alone", bytesOf ({ 0xff, 0xfe, 0x00, 0xdc }, juce::MemoryBlock (body.begin() + 2, body.getSize() - 2)) },
        { "UTF-16 with an odd byte left over", oddByte },
    };
    // clang-format on

    setParameter (state(), "bodyTime", 100.0f);
    // Taken once; every unreadable file must leave these values unchanged.
    const auto before = parameterValues (*processor);

    for (const auto& c : unreadable)
    {
        // The same file is replaced by each case in turn.
        ASSERT_TRUE (userFolder().getChildFile ("Marked.json").replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_FALSE (manager().loadPreset ("Marked")) << c.label;
        EXPECT_EQ (parameterValues (*processor), before) << c.label;
    }
}

TEST_F (PresetTest, NamesThatFitTheFileSystemSave)
{
    // 250 bytes and ".json" are the longest name a file system takes; the multi-byte name counts bytes.
    const auto longest = juce::String::repeatedString ("n", 250);
    // 125 two-byte characters are 250 bytes, the same limit as the ASCII name, though only half as
    // many characters.
    const auto longestWide = juce::String::repeatedString (juce::String::fromUTF8 (u8"é"), 125);

    for (const auto& name : { longest, longestWide, juce::String::repeatedString ("n", 237) })
    {
        ASSERT_TRUE (VelmoraPresetManager::isValidName (name));
        setParameter (state(), "bodyTime", 4321.0f);

        // On failure the name's byte count is printed, the quantity the limit is measured in.
        EXPECT_TRUE (manager().savePreset (name)) << name.getNumBytesAsUTF8();
        EXPECT_EQ (manager().getCurrentPresetName(), name);

        setParameter (state(), "bodyTime", 100.0f);
        EXPECT_TRUE (manager().loadPreset (name));
        EXPECT_NEAR (unitsOf ("bodyTime"), 4321.0f, 0.5f);
    }

    // Nothing but the presets is left in the folder.
    EXPECT_EQ (filesBelow (userFolder()).size(), 3);
    // One byte more than the longest name fails the check.
    EXPECT_FALSE (VelmoraPresetManager::isValidName (longest + "n"));
}

TEST_F (PresetTest, FailedWriteKeepsOldFileAndName)
{
    setParameter (state(), "damping", 0.2f);
    // Saved first with room to write, so there is an old file the failed save could damage.
    ASSERT_TRUE (manager().savePreset ("Keep"));
    const auto keepFile = userFolder().getChildFile ("Keep.json");
    const auto original = keepFile.loadFileAsString();

    // A factory load changes the current name, so the check below shows a failed save does not
    // rename it.
    ASSERT_TRUE (manager().loadPreset ("Deep Bronze Tower"));
    const auto listBefore = manager().presetList;

    {
        // 64 bytes is less than any preset holding 65 parameters, so every save below fails.
        const ScopedFileSizeLimit diskFull (64);
        // Overwriting an existing file fails too, and the checks below show the old text survives.
        EXPECT_FALSE (manager().savePreset ("Keep"));

        // The system's reason goes with the answer, for the page to show.
        juce::String failure;
        EXPECT_FALSE (manager().savePreset ("Fresh", &failure));
        // The reason is the system's message for a write past the file-size limit.
        EXPECT_EQ (failure, "File too large");
    }

    EXPECT_EQ (keepFile.loadFileAsString(), original);
    EXPECT_FALSE (userFolder().getChildFile ("Fresh.json").exists());
    // Only the old file remains; the failed saves left no new file behind.
    EXPECT_EQ (filesBelow (userFolder()), juce::StringArray ("Keep.json"));
    EXPECT_EQ (manager().getCurrentPresetName(), "Deep Bronze Tower");
    // Neither a failed overwrite nor a failed new save changes the cached list.
    EXPECT_EQ (manager().presetList, listBefore);

    // With room again the same save goes through.
    EXPECT_TRUE (manager().savePreset ("Keep"));
}

// Calls TextFileWriter directly, so the reason it returns for each kind of failure is checked in
// isolation.
TEST_F (PresetTest, AFailedWriteSaysWhyWhenTheSystemDoes)
{
    userFolder().createDirectory();
    const auto target = userFolder().getChildFile ("Kept.json");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // clang-format off
    const struct { const char* what; juce::File file; int bytes; rlim_t limit; const char* reason; } cases[] = {
        { "a short text past a size limit, cut at the flush",  target, 100,       64, "File too large" },
        { "a long text past a size limit, cut at the write",   target, 100000,    64, "File too large" },
        { "a folder that is not there",                        userFolder().getChildFile ("none/Kept.json"), 100, RLIM_INFINITY,
          "No such file or directory" },
        { "a folder's own name",                               userFolder(), 100, RLIM_INFINITY, "" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Preset to a marker, so the test can see the writer overwrote it, even when the reason it
        // gives is empty.
        juce::String failure = "unset";
        {
            // RLIM_INFINITY, used by the folder cases, removes any size limit.
            const ScopedFileSizeLimit limit (c.limit);
            EXPECT_FALSE (TextFileWriter::writeWhole (c.file, juce::String::repeatedString ("x", c.bytes), &failure)) << c.what;
        }
        EXPECT_EQ (failure, c.reason) << c.what;
        // Whatever the failure, even one that wrote into the target itself, the old text is kept.
        EXPECT_EQ (target.loadFileAsString(), "old") << c.what;
    }
}

//==============================================================================
// Whatever saves is listed under its name and loads by it; a name that could not come back from
// the listing as itself is refused at the save, with the reason, and writes nothing.
TEST_F (PresetTest, EveryNameThatSavesListsAndLoadsBackAndTheRestAreRefusedWithAReason)
{
    const auto fromJson = [] (const char* json) { return juce::JSON::fromString (juce::String ("\"") + json + "\"").toString(); };

    // clang-format off
    const struct { juce::String name; const char* refusal; } cases[] = {
        { "~tilde",                                    "" },
        { "~",                                         "" },
        { "back\\slash",                               "" },
        { "...",                                       "" },
        { ".hidden",                                   "" },
        { "trailing space ",                           "" },
        { juce::CharPointer_UTF8 ("Gl\xc3\xb6""ckchen \xf0\x9f\x94\x94"), "" },
        { fromJson ("Bell \\u00e9"),                   "" },
        { fromJson ("\\ud800"),                        "not text" },   // a lone surrogate
        { fromJson ("x\\udfff"),                       "not text" },
        { fromJson ("\\ud83d\\udd14"),                 "not text" },   // a pair as two escapes: two surrogates to JUCE
        { "",                                          "empty" },
        { "a/b",                                       "leave the presets folder" },
        { "..",                                        "leave the presets folder" },
        { juce::String::repeatedString ("n", 251),     "too long" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // Taken per case, so a refused save must leave the folder as the previous case left it.
        const auto filesBefore = filesBelow (expectedPresetsFolder());
        setParameter (state(), "bodyTime", 4321.0f);
        // A refused save must keep this name; a successful one replaces it.
        manager().setCurrentPresetName ("Before");

        juce::String failure;
        const bool saved = manager().savePreset (c.name, &failure);
        // A save succeeds exactly when the case gives no reason for refusal.
        ASSERT_EQ (saved, juce::String (c.refusal).isEmpty()) << failure;

        if (! saved)
        {
            // The reason must name the problem, such as empty or too long.
            EXPECT_TRUE (failure.contains (c.refusal)) << failure;
            EXPECT_EQ (filesBelow (expectedPresetsFolder()), filesBefore);
            EXPECT_EQ (manager().getCurrentPresetName(), "Before");
            continue;
        }

        // The name must come back from the listing as itself, which shows it survives being turned
        // into a file name and back.
        EXPECT_TRUE (manager().getPresetList().contains (c.name));
        setParameter (state(), "bodyTime", 100.0f);
        // Loading by the listed name brings back the saved value, 4321.
        EXPECT_TRUE (manager().loadPreset (c.name, &failure)) << failure;
        EXPECT_NEAR (unitsOf ("bodyTime"), 4321.0f, 0.5f);
        EXPECT_EQ (manager().getCurrentPresetName(), c.name);
    }
}

TEST_F (PresetTest, EveryListedPresetLoadsAndANameThatIsNotTextIsNotListed)
{
    // Names with a tilde and a backslash are ordinary file names and must list and load like any
    // other.
    writeUserFile ("~tilde", R"({"parameters":{"bodyTime":0.5}})");
    writeUserFile ("back\\slash", R"({"parameters":{"bodyTime":0.5}})");

    // A file name whose bytes are no UTF-8, as another program may leave one.
    const auto notText = userFolder().getFullPathName().toStdString() + "/Cloche \xe9t\xe9.json";
    // The standard C library writes the file so the name's raw bytes reach the file system
    // unchanged.
    std::FILE* file = std::fopen (notText.c_str(), "w");
    ASSERT_NE (file, nullptr);
    std::fputs (R"({"parameters":{"bodyTime":0.5}})", file);
    std::fclose (file);

    const auto listed = manager().getPresetList();
    EXPECT_TRUE (listed.contains ("~tilde"));
    EXPECT_TRUE (listed.contains ("back\\slash"));
    // The file whose name is no UTF-8 is left out of the list.
    EXPECT_EQ (listed.size(), 27) << "the 25 factory presets and the two above";

    // Every name that is listed must also load, so no name appears that cannot be used.
    for (const auto& name : listed)
    {
        juce::String failure;
        EXPECT_TRUE (manager().loadPreset (name, &failure)) << name << ": " << failure;
    }
}
