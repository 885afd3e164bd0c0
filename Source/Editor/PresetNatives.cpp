// The preset browser's natives: listing, loading and saving presets by name, stepping through
// them, and the two preset dialogs. All of them go through the processor's preset manager.

#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"

#include <map>
#include <utility>

namespace
{
    // Builds a var holding an array of the names in their given order, so an empty list reaches
    // the page as an empty array and not as void.
    juce::var toVar (const juce::StringArray& names)
    {
        juce::Array<juce::var> list;
        for (const auto& name : names)
            list.add (name);
        return list;
    }

    // The names of a folder's preset files without their extension, sorted ignoring case.
    juce::StringArray presetNamesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : VelmoraPresetManager::getPresetFiles (folder))
            names.add (file.getFileNameWithoutExtension());
        // Sorting with true ignores case, so "bell" and "Bell" sit next to each other instead of
        // capitals coming first.
        names.sort (true);
        return names;
    }
}

// Reads no arguments and answers the manager's list, in the order the manager gives it.
void TollvaneAudioProcessorEditor::getPresetList (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (toVar (processorRef.presetManager.getPresetList()));
}

// Answers one object in which each category name maps to its sorted preset names. Categories come
// from the factory folder's subfolders, plus "User" for the user folder.
void TollvaneAudioProcessorEditor::getPresetListWithCategories (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    auto& manager = processorRef.presetManager;
    std::map<juce::String, juce::StringArray> categories; // ordered by the key's code points

    // A missing factory folder gives no factory categories. A folder with no preset files is left
    // out rather than answered as an empty list.
    if (const auto factory = manager.getFactoryDirectory(); factory.isDirectory())
    {
        // Only categories that loadPresetFromCategory can find again by their name.
        for (const auto& folder : factory.findChildFiles (juce::File::findDirectories, false, "*"))
            if (VelmoraPresetManager::isValidName (folder.getFileName()))
                if (auto names = presetNamesIn (VelmoraPresetManager::childOf (factory, folder.getFileName())); ! names.isEmpty())
                    categories[folder.getFileName()] = names;
    }

    // This is assigned after the factory folders. A factory folder named User is therefore
    // replaced by the user folder's names, not merged with them, whenever the user folder holds
    // any.
    if (const auto user = manager.getUserDirectory(); user.isDirectory())
        if (auto names = presetNamesIn (user); ! names.isEmpty())
            categories["User"] = names;

    // Properties are set in the map's iteration order, so the categories reach the page sorted by
    // name.
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [category, names] : categories)
        object->setProperty (category, toVar (names));

    // The var takes over the object by reference count. Releasing it keeps the unique_ptr from
    // deleting it as well.
    completion (juce::var (object.release()));
}

void TollvaneAudioProcessorEditor::getCurrentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.presetManager.getCurrentPresetName());
}

// A missing or non-string name is answered through reportLoad with the reason, and the manager is
// never called. The page gets reportLoad's answer in either case.
void TollvaneAudioProcessorEditor::loadPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (const auto why = NativeArguments::whyNotStrings (args, { "the name" }, "no name was given"); why.isNotEmpty())
        return completion (reportLoad (false, Saved::preset, why));

    juce::String failure;
    // The manager fills failure when it refuses the name. That text is what reportLoad passes on.
    const bool loaded = processorRef.presetManager.loadPreset (args[0].toString(), &failure);
    completion (reportLoad (loaded, Saved::preset, failure));
}

void TollvaneAudioProcessorEditor::loadPresetFromCategory (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (const auto why = NativeArguments::whyNotStrings (args, { "the category", "the name" }, "no category and name were given"); why.isNotEmpty())
        return completion (reportLoad (false, Saved::preset, why));

    const auto category = args[0].toString();
    const auto presetName = args[1].toString();

    // Both become file-name components: anything that could leave its folder is refused.
    for (const auto& [name, subject] : { std::pair { category, "the category" }, std::pair { presetName, "the name" } })
        if (const auto why = VelmoraPresetManager::whyNameIsRefused (name, subject); why.isNotEmpty())
            return completion (reportLoad (false, Saved::preset, why));

    auto& manager = processorRef.presetManager;
    juce::Array<juce::File> candidates;

    // For "User", the user folder is tried first. A factory folder literally named User is still
    // tried after it.
    if (category == "User")
        candidates.add (VelmoraPresetManager::presetFileIn (manager.getUserDirectory(), presetName));

    candidates.add (VelmoraPresetManager::presetFileIn (VelmoraPresetManager::childOf (manager.getFactoryDirectory(), category), presetName));

    // The first candidate that exists decides the answer. If it exists but fails to apply, the
    // search stops there and later candidates are not tried.
    for (const auto& file : candidates)
    {
        if (file.existsAsFile())
        {
            juce::String failure;
            const bool applied = manager.applyPresetFile (file, &failure);
            // Only the bare name becomes current, not the category. The name is set only when the
            // file was applied.
            if (applied)
                manager.setCurrentPresetName (presetName);
            return completion (reportLoad (applied, Saved::preset, failure));
        }
    }

    // This is reached only when no candidate exists as a file.
    completion (reportLoad (false, Saved::preset, "there is no preset of that name"));
}

void TollvaneAudioProcessorEditor::savePreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (const auto why = NativeArguments::whyNotStrings (args, { "the name" }, "no name was given"); why.isNotEmpty())
        return completion (reportSave (false, Saved::preset, why));

    juce::String failure;
    // As with loading, the manager's own failure text is what the page is told.
    const bool saved = processorRef.presetManager.savePreset (args[0].toString(), &failure);
    completion (reportSave (saved, Saved::preset, failure));
}

namespace
{
    // Next (step +1) or previous (step -1) in the cached list, loading the name chosen; a preset
    // that is refused changes nothing and is stepped over (so it cannot stop the stepping), and
    // `failure` says which and why. Answers the current name afterwards.
    juce::String selectNeighbour (VelmoraPresetManager& manager, int step, juce::String& failure)
    {
        // The list is fetched only when the cache is empty. While the cache holds anything, its
        // order is the one stepped through.
        if (manager.presetList.isEmpty())
            manager.presetList = manager.getPresetList();

        const auto current = manager.getCurrentPresetName();
        const int n = manager.presetList.size();

        // With no presets, nothing is tried and failure stays empty, so the caller reports success
        // with the unchanged name.
        if (n == 0)
            return current;

        int i = manager.presetList.indexOf (current); // exact, first match; -1 when absent

        // There are at most n attempts, so each entry is tried once. When every one is refused,
        // the current preset stays as it was.
        for (int tried = 0; tried < n; ++tried)
        {
            // Example with n = 4: stepping forward from index 3 gives 0, and from -1 (current
            // absent) gives 0. Stepping back from 0 or -1 gives 3, and from 2 gives 1.
            i = step > 0 ? (i < 0 ? 0 : (i + 1) % n)
                         : (i < 1 ? n - 1 : i - 1);

            const auto name = manager.presetList[i];
            juce::String why;

            if (manager.loadPreset (name, &why))
                break;

            // Only the first refusal is kept, with its preset name in quotes. Refusals after it
            // are dropped.
            if (failure.isEmpty())
                failure = why + " (\"" + name + "\")";
        }

        // Read again rather than taken from the loop, so it is the name that loadPreset left
        // current.
        return manager.getCurrentPresetName();
    }
}

void TollvaneAudioProcessorEditor::selectNextPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    juce::String failure;
    const auto name = selectNeighbour (processorRef.presetManager, +1, failure);
    // reportLoad's answer is not used here. The page receives only the name, and any failure goes
    // through reportLoad.
    reportLoad (failure.isEmpty(), Saved::preset, failure);
    completion (name);
}

void TollvaneAudioProcessorEditor::selectPreviousPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    juce::String failure;
    const auto name = selectNeighbour (processorRef.presetManager, -1, failure);
    // This is the same as stepping forward, with step -1.
    reportLoad (failure.isEmpty(), Saved::preset, failure);
    completion (name);
}

void TollvaneAudioProcessorEditor::savePresetWithDialog (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    auto& manager = processorRef.presetManager;

    launchDialog (
        presetFileChooser, { "Save Preset", manager.getUserDirectory(), "*.json", true },
        [this, &manager] (const juce::File& chosen) -> juce::var {
            // An empty File means the dialog was cancelled. The page then gets an empty name and
            // nothing is saved.
            if (chosen == juce::File())
                return juce::String();

            // Only the name is taken: the preset always goes to the user folder. A failed save
            // answers no name, so the page never shows the previous preset's as if it were saved.
            juce::String failure;
            // The chosen folder and extension are ignored, and savePreset receives only the bare
            // name.
            const bool saved = manager.savePreset (chosen.getFileNameWithoutExtension(), &failure);
            return reportSave (saved, Saved::preset, failure) ? manager.getCurrentPresetName() : juce::String();
        },
        std::move (completion));
}

void TollvaneAudioProcessorEditor::loadPresetFromFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    auto& manager = processorRef.presetManager;

    launchDialog (
        presetFileChooser, { "Load Preset", manager.getPresetsDirectory(), "*.json", false },
        [this, &manager] (const juce::File& chosen) -> juce::var {
            // A cancelled dialog answers an empty name and leaves the current preset as it is.
            if (chosen == juce::File())
                return juce::String();

            juce::String failure;

            // Any .json file can be picked, inside the preset folders or not. On success, its file
            // name without extension becomes the current name.
            if (reportLoad (manager.applyPresetFile (chosen, &failure), Saved::preset, failure))
                manager.setCurrentPresetName (chosen.getFileNameWithoutExtension());

            // Answered either way, so a failed load returns the name of the preset still current.
            return manager.getCurrentPresetName();
        },
        std::move (completion));
}
