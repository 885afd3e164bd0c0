#pragma once

#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"

#include <memory>

namespace tollvane::test
{
    // A processor's editor, built as the plug-in client builds it and never put in a window. Its
    // file dialogs answer from `dialogs` (cancelled unless a file is queued), and its natives are
    // reachable by name, as the page calls them.
    struct EditorUnderTest
    {
        explicit EditorUnderTest (TollvaneAudioProcessor& processor)
            : editor (dynamic_cast<TollvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()))
        {
            auto scripted = std::make_unique<ScriptedFileDialogs>();
            dialogs = scripted.get();
            editor->setFileDialogs (std::move (scripted));

            for (auto& [name, function] : editor->getNativeFunctions())
                natives.set (name.toString(), function);
        }

        std::unique_ptr<TollvaneAudioProcessorEditor> editor;
        ScriptedFileDialogs* dialogs = nullptr;
        juce::HashMap<juce::String, TollvaneAudioProcessorEditor::NativeFunction> natives;
    };
}
