/*
 * Drives the editor's preset natives through the fixture's call and callWithDialog, the latter
 * also supplying the file a dialog would return or a cancel. Each test compares the answer with
 * sameAnswer and then checks the preset manager's state, parameter values and user folder. The
 * tests cover loading by name and category, refused arguments, category listings, stepping through
 * presets, dialogs, named pipes, long names, odd characters and presets the manager refuses.
 * Several tests clear the manager's cached presetList first, to show whether a native fills that
 * cache or leaves it alone.
 */
#include "NamedPipes.h"
#include "PluginWithEditor.h"
#include "StderrCapture.h"

#include "Presets/VelmoraPresetManager.h"

#include <cstdio>
#include <sys/stat.h>

using namespace tollvane::test;

namespace
{
    class PresetNatives : public EditorTest
    {
    protected:
        // The processor owns this manager, so changes made here are seen by the natives.
        VelmoraPresetManager& manager() { return processor.presetManager; }

        // Reads the normalised value from 0 to 1 that presets save and restore.
        float valueOf (const juce::String& id) { return processor.apvts.getParameter (id)->getValue(); }

        void setValue (const juce::String& id, float normalised)
        {
            processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
        }

        // The path a user preset of this name would have, whether or not it exists.
        juce::File userFile (const juce::String& name) { return manager().getUserDirectory().getChildFile (name + ".json"); }
    };

    // Anything that is not an array, such as a missing category, gives an empty list.
    juce::StringArray namesOf (const juce::var& list)
    {
        juce::StringArray names;
        if (const auto* a = list.getArray())
            for (const auto& v : *a)
                names.add (v.toString());
        return names;
    }
}

TEST_F (PresetNatives, LoadFromCategoryFindsFactoryAndUserFiles)
{
    // Damping is moved off its default first, so the saved preset differs from the fresh state.
    setValue ("damping", 0.123f);
    ASSERT_TRUE (sameAnswer (call ("savePreset", { "Mine" }), true));
    // Clearing the cache shows that loading by category does not need it, and the check after the
    // loop shows it stays empty.
    manager().presetList.clear();

    // clang-format off
    const struct { const char* category; const char* name; bool loads; } cases[] = {
        { "Large Bells", "Deep Bronze Tower", true },
        { "User",        "Mine",              true },
        { "Metallic",    "Mine",              false },   // a user name is found under "User" only
        { "Large Bells", "No Such Bell",      false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Reset each round, so a failed load shows up as the name left at "Before".
        manager().setCurrentPresetName ("Before");
        EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { c.category, c.name }), c.loads)) << c.category << "/" << c.name;
        EXPECT_EQ (manager().getCurrentPresetName(), c.loads ? juce::String (c.name) : juce::String ("Before"));
    }

    EXPECT_TRUE (manager().presetList.isEmpty());
}

TEST_F (PresetNatives, RefusedArgumentsChangeNothing)
{
    // Read once, because no refused call may move it.
    const auto before = valueOf ("damping");

    // clang-format off
    const juce::Array<juce::var> cases[] = {
        { "Large Bells" },
        { 3, "Deep Bronze Tower" },
        { juce::var ("Large Bells"), 7 }, // a var: a bare text and a count would make an array of its first seven characters
        { "", "Deep Bronze Tower" },
        { "Large Bells/..", "Deep Bronze Tower" },
        { "Large Bells", "../Large Bells/Deep Bronze Tower" },
        { "..", "Deep Bronze Tower" },
        { "~", "Deep Bronze Tower" },
    };
    // clang-format on

    for (const auto& args : cases)
    {
        EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", args), false)) << juce::JSON::toString (juce::var (args), true);
        // "Default" is the fresh fixture's name, so every refused load leaves it in place.
        EXPECT_EQ (manager().getCurrentPresetName(), "Default");
        EXPECT_EQ (valueOf ("damping"), before);
    }

    EXPECT_TRUE (sameAnswer (call ("loadPreset", { 5 }), false));
    EXPECT_TRUE (sameAnswer (call ("savePreset", { 5 }), false));
    // Refused saves must not even create the user folder.
    EXPECT_FALSE (manager().getUserDirectory().exists());
}

TEST_F (PresetNatives, CategoriesInCodePointOrderEachSortedIgnoringCase)
{
    // With no user presets, the answer is still an object but has no "User" key.
    const auto emptyUser = call ("getPresetListWithCategories");
    ASSERT_NE (emptyUser.getDynamicObject(), nullptr);
    EXPECT_FALSE (emptyUser.hasProperty ("User"));

    ASSERT_TRUE (sameAnswer (call ("savePreset", { "zeta" }), true));
    ASSERT_TRUE (sameAnswer (call ("savePreset", { "Alpha" }), true));
    // A folder in the user directory is not a preset, so it must not appear in the listing.
    manager().getUserDirectory().getChildFile ("Empty Folder").createDirectory(); // not a preset

    const auto answer = call ("getPresetListWithCategories");
    juce::StringArray keys;
    for (const auto& p : answer.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    // "User" falls between the factory categories in plain code-point order rather than being
    // appended at the end.
    EXPECT_EQ (keys, juce::StringArray ({ "Ambient", "Bright Bells", "Large Bells", "Metallic", "User", "Warm Bells" }));
    // "Alpha" before "zeta" shows case is ignored, since in code-point order the lowercase "zeta"
    // would sort after it anyway and an uppercase Z would not.
    EXPECT_EQ (namesOf (answer["User"]), juce::StringArray ({ "Alpha", "zeta" }));

    for (const auto& key : keys)
    {
        auto names = namesOf (answer[juce::Identifier (key)]);
        EXPECT_FALSE (names.isEmpty()) << key;
        auto sorted = names;
        // StringArray::sort(true) ignores case, so this checks each list is already in
        // case-insensitive order.
        sorted.sort (true);
        EXPECT_EQ (names, sorted) << key;
    }
}

TEST_F (PresetNatives, ListAnswersTheManagersListingAndLeavesTheCacheAlone)
{
    manager().presetList.clear();
    EXPECT_EQ (namesOf (call ("getPresetList")), manager().getPresetList());
    // An extra argument is ignored, and the full factory listing has 25 presets.
    EXPECT_EQ (namesOf (call ("getPresetList", { "ignored" })).size(), 25);
    // Listing does not refill the cleared cache.
    EXPECT_TRUE (manager().presetList.isEmpty());
    EXPECT_TRUE (sameAnswer (call ("getCurrentPreset"), "Default"));
}

TEST_F (PresetNatives, NextAndPreviousWrapAndStartFromTheEnds)
{
    manager().presetList.clear();
    const auto all = manager().getPresetList();

    // "Default" is not in the listing, so next starts at the first preset, and the step fills the
    // cache with the full listing.
    EXPECT_TRUE (sameAnswer (call ("selectNextPreset"), "Beating Bronze Gong"));
    EXPECT_EQ (manager().getCurrentPresetName(), "Beating Bronze Gong");
    EXPECT_EQ (manager().presetList, all);
    EXPECT_TRUE (sameAnswer (call ("selectPreviousPreset"), "Warm Aluminum Bars")); // previous from the first wraps
    EXPECT_TRUE (sameAnswer (call ("selectNextPreset"), "Beating Bronze Gong"));    // next from the last wraps

    // A name that is not listed makes previous start from the last preset.
    manager().setCurrentPresetName ("Not Listed");
    EXPECT_TRUE (sameAnswer (call ("selectPreviousPreset"), "Warm Aluminum Bars"));
}

TEST_F (PresetNatives, NextAndPreviousWithoutPresetsAnswerTheCurrentName)
{
    // With the presets folder gone there is nothing to step to, so both answers are the current
    // name and the cache stays empty.
    expectedPresetsFolder().deleteRecursively();
    manager().presetList.clear();

    EXPECT_TRUE (sameAnswer (call ("selectNextPreset"), "Default"));
    EXPECT_TRUE (sameAnswer (call ("selectPreviousPreset"), "Default"));
    EXPECT_TRUE (manager().presetList.isEmpty());
}

TEST_F (PresetNatives, DialogsAskAsTheBrowserNeeds)
{
    call ("savePresetWithDialog");
    call ("loadPresetFromFile");

    // The fixture records each dialog request in order, so index 0 is the save and index 1 the
    // load.
    ASSERT_EQ (dialogs->requests.size(), 2u);
    const auto& save = dialogs->requests[0];
    const auto& load = dialogs->requests[1];

    EXPECT_EQ (save.title, "Save Preset");
    // Save starts in the user folder and load starts in the presets folder one level above it.
    EXPECT_EQ (save.initialLocation, manager().getUserDirectory());
    EXPECT_EQ (save.filter, "*.json");
    EXPECT_TRUE (save.save);
    EXPECT_FALSE (manager().getUserDirectory().exists()); // not created beforehand

    EXPECT_EQ (load.title, "Load Preset");
    EXPECT_EQ (load.initialLocation, manager().getPresetsDirectory());
    EXPECT_EQ (load.filter, "*.json");
    EXPECT_FALSE (load.save);
}

TEST_F (PresetNatives, SaveWithDialogTakesOnlyTheName)
{
    manager().setCurrentPresetName ("Before");

    // A cancel answers "" and writes nothing.
    EXPECT_TRUE (sameAnswer (callWithDialog ("savePresetWithDialog", {}), ""));
    // A cancel must not create the user folder either.
    EXPECT_FALSE (manager().getUserDirectory().exists());

    // A folder outside the presets folder: the preset still goes to the user folder.
    EXPECT_TRUE (sameAnswer (callWithDialog ("savePresetWithDialog", scratchFile ("Elsewhere.json")), "Elsewhere"));
    EXPECT_TRUE (userFile ("Elsewhere").existsAsFile());
    EXPECT_FALSE (scratchFile ("Elsewhere.json").exists());

    // A factory name is refused, with the manager's diagnostic line. A failed save answers no
    // name, so the page never shows the one that was current as if it had been saved.
    StderrCapture err;
    // The current name stays "Elsewhere", from the save just before.
    EXPECT_TRUE (sameAnswer (callWithDialog ("savePresetWithDialog", scratchFile ("Deep Bronze Tower.json")), ""));
    EXPECT_TRUE (err.text().isNotEmpty());
    EXPECT_FALSE (userFile ("Deep Bronze Tower").exists());
    EXPECT_EQ (manager().getCurrentPresetName(), "Elsewhere");
}

TEST_F (PresetNatives, LoadFromFileAppliesAnyPresetFileByItsName)
{
    const auto notJson = scratchFile ("notes.json");
    ASSERT_TRUE (notJson.replaceWithText ("just some text"));

    setValue ("damping", 0.9f);
    const auto before = valueOf ("damping");
    // A file that does not parse and one that is missing both answer the current name, "Default",
    // and change no parameter, while a cancel answers "".
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadPresetFromFile", notJson), "Default"));
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadPresetFromFile", scratchFile ("missing.json")), "Default"));
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadPresetFromFile", {}), ""));
    EXPECT_EQ (valueOf ("damping"), before);

    const auto elsewhere = scratchFile ("Found Bell.json");
    // A preset file only needs a parameters object, and its name comes from the file name without
    // its extension.
    ASSERT_TRUE (elsewhere.replaceWithText (R"({"parameters":{"damping":0.25}})"));
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadPresetFromFile", elsewhere), "Found Bell"));
    EXPECT_NEAR (valueOf ("damping"), 0.25f, 0.01f);
    EXPECT_EQ (manager().getCurrentPresetName(), "Found Bell");
}

TEST_F (PresetNatives, NamedPipesAnswerAtOnceAndAreNeverListed)
{
    const auto userPipe = userFile ("Pipe");
    const auto factoryPipe = manager().getFactoryDirectory().getChildFile ("Metallic/Pipe In Metallic.json");
    const auto elsewhere = scratchFile ("Pipe Elsewhere.json");
    // All three paths hold pipes: one in the user folder, one in a factory category and one
    // outside the presets folder.
    const NamedPipes pipes ({ userPipe, factoryPipe, elsewhere });
    ASSERT_TRUE (pipes.allCreated());

    manager().setCurrentPresetName ("Before");
    manager().presetList.clear();
    juce::var categories, list;

    // Opening a pipe to read blocks until a writer appears, so any native that opened one would
    // stall well past the two-second bound.
    const auto seconds = secondsTaken ([&] {
        EXPECT_TRUE (sameAnswer (call ("loadPreset", { "Pipe" }), false));
        EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { "User", "Pipe" }), false));
        EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { "Metallic", "Pipe In Metallic" }), false));
        // The pipe file is refused like an unreadable file, so the answer is the current name,
        // "Before".
        EXPECT_TRUE (sameAnswer (callWithDialog ("loadPresetFromFile", elsewhere), "Before"));
        categories = call ("getPresetListWithCategories");
        list = call ("getPresetList");
        call ("selectNextPreset"); // steps through the listing, loading as it goes
    });

    EXPECT_LT (seconds, 2.0) << "a pipe was opened";
    EXPECT_FALSE (namesOf (categories["Metallic"]).contains ("Pipe In Metallic"));
    // The pipe was the only file in the user folder, so with it left out the "User" category does
    // not appear at all.
    EXPECT_FALSE (categories.hasProperty ("User")); // the pipe was its only entry
    EXPECT_FALSE (namesOf (list).contains ("Pipe"));
    EXPECT_FALSE (namesOf (list).contains ("Pipe In Metallic"));
}

TEST_F (PresetNatives, SaveTakesEveryNameTheFileSystemTakes)
{
    // A 250-character name plus ".json" fits, and one more character gives a file name the save
    // refuses.
    const auto longest = juce::String::repeatedString ("b", 250); // with ".json", 255 bytes

    EXPECT_TRUE (sameAnswer (call ("savePreset", { longest }), true));
    EXPECT_TRUE (userFile (longest).existsAsFile());
    EXPECT_TRUE (sameAnswer (call ("getCurrentPreset"), longest));
    EXPECT_TRUE (sameAnswer (call ("savePreset", { longest + "b" }), false));
}

// Every name the browser lists loads by that name: categories and presets whose names begin with
// '~' or hold a backslash among them, while a folder or file whose name is no text is not listed.
TEST_F (PresetNatives, EveryListedCategoryAndPresetLoads)
{
    const auto factory = manager().getFactoryDirectory();
    const auto preset = juce::String (R"({"parameters":{"bodyTime":0.5}})");

    // The user folder is created up front so the "~mine" preset can be written into it.
    ASSERT_TRUE (manager().getUserDirectory().createDirectory());

    // Factory categories are built with the manager's own childOf, and presets with presetFileIn,
    // so names with a leading '~' or a backslash go to the manager's paths.
    for (const auto* path : { "~Tilde Bells", "Back\\Slash" })
        ASSERT_TRUE (VelmoraPresetManager::childOf (factory, path).createDirectory());

    ASSERT_TRUE (VelmoraPresetManager::presetFileIn (VelmoraPresetManager::childOf (factory, "~Tilde Bells"), "~tilde").replaceWithText (preset));
    ASSERT_TRUE (VelmoraPresetManager::presetFileIn (VelmoraPresetManager::childOf (factory, "Back\\Slash"), "back\\slash").replaceWithText (preset));
    ASSERT_TRUE (VelmoraPresetManager::presetFileIn (manager().getUserDirectory(), "~mine").replaceWithText (preset));

    // Made with the system's calls: JUCE would change bytes that are no UTF-8 on the way.
    const auto notText = factory.getFullPathName().toStdString() + "/Cloches \xe9t\xe9";
    // mkdir returns 0 on success, and 0700 gives the owner full access.
    ASSERT_EQ (::mkdir (notText.c_str(), 0700), 0);
    // The file inside is a valid preset, so only its folder name keeps it out of the listing.
    std::FILE* file = std::fopen ((notText + "/Bell.json").c_str(), "w");
    ASSERT_NE (file, nullptr);
    std::fputs (preset.toRawUTF8(), file);
    std::fclose (file);

    const auto answer = call ("getPresetListWithCategories");
    int listed = 0;

    for (const auto& category : answer.getDynamicObject()->getProperties())
    {
        for (const auto& name : namesOf (category.value))
        {
            SCOPED_TRACE ((category.name.toString() + "/" + name).toStdString());
            // Every listed name must load through the same category and name the listing gave.
            EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { category.name.toString(), name }), true));
            EXPECT_EQ (manager().getCurrentPresetName(), name);
            ++listed;
        }
    }

    // The preset in the folder whose name is not text is not counted.
    EXPECT_EQ (listed, 28) << "the 25 factory presets and the three above";
    EXPECT_EQ (namesOf (answer["~Tilde Bells"]), juce::StringArray ({ "~tilde" }));
    EXPECT_EQ (namesOf (answer["Back\\Slash"]), juce::StringArray ({ "back\\slash" }));
    EXPECT_EQ (namesOf (answer["User"]), juce::StringArray ({ "~mine" }));
}

// A refused preset changes nothing through any of the browser's ways in, and stepping goes past it.
TEST_F (PresetNatives, ARefusedPresetChangesNothingAndIsSteppedOver)
{
    ASSERT_TRUE (sameAnswer (call ("savePreset", { "Good" }), true));
    // The parameters are valid but the custom intervals are not, so the manager refuses the whole
    // file.
    ASSERT_TRUE (VelmoraPresetManager::presetFileIn (manager().getUserDirectory(), "Refused")
                     .replaceWithText (R"({"parameters":{"bodyTime":0.9},"customState":{"intervals":[1e308,-5]}})"));
    // The cache is set again after saving "Zed", so stepping works on exactly these three names.
    manager().presetList = { "Good", "Refused", "Zed" };
    ASSERT_TRUE (sameAnswer (call ("savePreset", { "Zed" }), true));
    manager().presetList = { "Good", "Refused", "Zed" };

    ASSERT_TRUE (sameAnswer (call ("loadPreset", { "Good" }), true));
    const auto before = valueOf ("bodyTime");

    EXPECT_TRUE (sameAnswer (call ("loadPreset", { "Refused" }), false));
    EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { "User", "Refused" }), false));
    EXPECT_EQ (manager().getCurrentPresetName(), "Good");
    EXPECT_EQ (valueOf ("bodyTime"), before);

    // Next from "Good" skips the refused file to reach "Zed", and previous from "Zed" skips it
    // back to "Good".
    EXPECT_TRUE (sameAnswer (call ("selectNextPreset"), "Zed"));
    EXPECT_TRUE (sameAnswer (call ("selectPreviousPreset"), "Good"));
    // After stepping back to "Good", bodyTime equals its first value again.
    EXPECT_EQ (valueOf ("bodyTime"), before);
}
