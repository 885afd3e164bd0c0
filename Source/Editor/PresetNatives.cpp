// The preset browser's natives. Until the preset bridge lands each answers its failure value, so
// the page's promises always settle.

#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"

void TollvaneAudioProcessorEditor::getPresetList (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::Array<juce::var>());
}

void TollvaneAudioProcessorEditor::getPresetListWithCategories (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::var (new juce::DynamicObject()));
}

void TollvaneAudioProcessorEditor::getCurrentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}

void TollvaneAudioProcessorEditor::loadPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::loadPresetFromCategory (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 2))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::savePreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::hasStrings (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::selectNextPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}

void TollvaneAudioProcessorEditor::selectPreviousPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}

void TollvaneAudioProcessorEditor::savePresetWithDialog (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}

void TollvaneAudioProcessorEditor::loadPresetFromFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}
