// The tuning panel's file buttons for Scala scales (.scl) and keyboard mappings (.kbm). Until the
// file dialogs land each answers at once with its failure value.

#include "Editor/PluginEditor.h"

void TollvaneAudioProcessorEditor::loadScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::var());
}

void TollvaneAudioProcessorEditor::saveScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (false);
}

void TollvaneAudioProcessorEditor::loadKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (false);
}

void TollvaneAudioProcessorEditor::saveKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (false);
}
