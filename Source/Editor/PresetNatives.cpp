// The preset browser's natives: listing, loading and saving presets by name, stepping through
// them, and the two preset dialogs. All of them go through the processor's preset manager.

#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"

#include <map>

namespace
{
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
        names.sort (true);
        return names;
    }

    // Applies a preset file; true when it was read, parsed as an object and applied.
    bool applyFile (VelmoraPresetManager& manager, const juce::File& file)
    {
        return file.existsAsFile() && manager.applyPresetFile (file);
    }
}

void TollvaneAudioProcessorEditor::getPresetList (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (toVar (processorRef.presetManager.getPresetList()));
}

void TollvaneAudioProcessorEditor::getPresetListWithCategories (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    auto& manager = processorRef.presetManager;
    std::map<juce::String, juce::StringArray> categories; // ordered by the key's code points

    if (const auto factory = manager.getFactoryDirectory(); factory.isDirectory())
    {
        for (const auto& folder : factory.findChildFiles (juce::File::findDirectories, false, "*"))
            if (auto names = presetNamesIn (folder); ! names.isEmpty())
                categories[folder.getFileName()] = names;
    }

    if (const auto user = manager.getUserDirectory(); user.isDirectory())
        if (auto names = presetNamesIn (user); ! names.isEmpty())
            categories["User"] = names;

    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [category, names] : categories)
        object->setProperty (category, toVar (names));

    completion (juce::var (object.release()));
}

void TollvaneAudioProcessorEditor::getCurrentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.presetManager.getCurrentPresetName());
}

void TollvaneAudioProcessorEditor::loadPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 1))
        return completion (false);

    completion (processorRef.presetManager.loadPreset (args[0].toString()));
}

void TollvaneAudioProcessorEditor::loadPresetFromCategory (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 2))
        return completion (false);

    const auto category = args[0].toString();
    const auto presetName = args[1].toString();

    // Both become file-name components: anything that could leave its folder is refused.
    if (! VelmoraPresetManager::isValidName (category) || ! VelmoraPresetManager::isValidName (presetName))
        return completion (false);

    auto& manager = processorRef.presetManager;
    juce::Array<juce::File> candidates;

    if (category == "User")
        candidates.add (manager.getUserDirectory().getChildFile (presetName + ".json"));

    candidates.add (manager.getFactoryDirectory().getChildFile (category).getChildFile (presetName + ".json"));

    for (const auto& file : candidates)
    {
        if (file.existsAsFile())
        {
            const bool applied = manager.applyPresetFile (file);
            if (applied)
                manager.setCurrentPresetName (presetName);
            return completion (applied);
        }
    }

    completion (false);
}

void TollvaneAudioProcessorEditor::savePreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 1))
        return completion (false);

    juce::String failure;
    const bool saved = processorRef.presetManager.savePreset (args[0].toString(), &failure);
    completion (reportSave (saved, Saved::preset, failure));
}

namespace
{
    // Next (step +1) or previous (step -1) in the cached list, loading the name chosen.
    juce::String selectNeighbour (VelmoraPresetManager& manager, int step)
    {
        if (manager.presetList.isEmpty())
            manager.presetList = manager.getPresetList();

        const auto current = manager.getCurrentPresetName();
        const int n = manager.presetList.size();

        if (n == 0)
            return current;

        const int i = manager.presetList.indexOf (current); // exact, first match; -1 when absent
        const int chosen = step > 0 ? (i < 0 ? 0 : (i + 1) % n)
                                    : (i < 1 ? n - 1 : i - 1);

        const auto name = manager.presetList[chosen];
        manager.loadPreset (name);
        return name;
    }
}

void TollvaneAudioProcessorEditor::selectNextPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (selectNeighbour (processorRef.presetManager, +1));
}

void TollvaneAudioProcessorEditor::selectPreviousPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (selectNeighbour (processorRef.presetManager, -1));
}

void TollvaneAudioProcessorEditor::savePresetWithDialog (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    auto& manager = processorRef.presetManager;

    launchDialog (
        presetFileChooser, { "Save Preset", manager.getUserDirectory(), "*.json", true },
        [this, &manager] (const juce::File& chosen) -> juce::var {
            if (chosen == juce::File())
                return juce::String();

            // Only the name is taken: the preset always goes to the user folder. A failed save
            // answers no name, so the page never shows the previous preset's as if it were saved.
            juce::String failure;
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
        [&manager] (const juce::File& chosen) -> juce::var {
            if (chosen == juce::File())
                return juce::String();

            if (applyFile (manager, chosen))
                manager.setCurrentPresetName (chosen.getFileNameWithoutExtension());

            return manager.getCurrentPresetName();
        },
        std::move (completion));
}
