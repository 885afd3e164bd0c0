// The tuning panel's "Export HTML" button. Until the export lands it answers at once with false.

#include "Editor/PluginEditor.h"

void TollvaneAudioProcessorEditor::exportTuningHTML (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (false);
}
