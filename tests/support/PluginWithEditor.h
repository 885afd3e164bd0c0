#pragma once

#include "EditorTestFixture.h"

#include "Tuning/TuningEngine.h"

#include <memory>

namespace tollvane::test
{
    inline juce::File presetsFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Tollvane/Presets");
    }

    // Clears the presets folder before the processor exists, so each test starts from the
    // first-run install, and leaves nothing behind for the next one.
    struct FreshPresetsFolder
    {
        FreshPresetsFolder()
        {
            EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                             .getFullPathName().startsWith ("/tmp/tollvane-test-home-"));
            presetsFolder().deleteRecursively();
        }

        ~FreshPresetsFolder() { presetsFolder().deleteRecursively(); }
    };

    // A processor and its editor (no window) whose file dialogs answer from `dialogs`, with the
    // natives callable by name as the page calls them.
    class Plugin
    {
    public:
        Plugin()
            : editor (dynamic_cast<TollvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()))
        {
            auto scripted = std::make_unique<ScriptedFileDialogs>();
            dialogs = scripted.get();
            editor->setFileDialogs (std::move (scripted));

            for (auto& [name, function] : editor->getNativeFunctions())
                functions.set (name.toString(), function);
        }

        // Calls a native and runs the message loop until it answered (dialogs answer later), and a
        // little longer so that a second answer would show. Fails unless it answered exactly once.
        juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {})
        {
            auto answers = std::make_shared<juce::Array<juce::var>>();
            auto function = functions[name];

            if (function == nullptr)
            {
                ADD_FAILURE() << "no native " << name;
                return {};
            }

            function (args, [answers] (juce::var v) { answers->add (v); });

            for (int i = 0; i < 200 && answers->isEmpty(); ++i)
                pumpMessages (1);

            pumpMessages (2);
            EXPECT_EQ (answers->size(), 1) << name;
            return answers->isEmpty() ? juce::var ("<no answer>") : answers->getFirst();
        }

        // Calls a dialog native whose dialog answers with `chosen` (juce::File() for a cancel).
        juce::var callWithDialog (const juce::String& name, const juce::File& chosen)
        {
            dialogs->answerNextWith (chosen);
            return call (name);
        }

        TuningEngine& engine() { return processor.tuningEngine; }

        TollvaneAudioProcessor processor;
        std::unique_ptr<TollvaneAudioProcessorEditor> editor;
        ScriptedFileDialogs* dialogs = nullptr;
        juce::HashMap<juce::String, TollvaneAudioProcessorEditor::NativeFunction> functions;
    };

    class NativesTest : public ::testing::Test
    {
    protected:
        NativesTest() { scratch.createDirectory(); }
        ~NativesTest() override { scratch.deleteRecursively(); }

        juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {}) { return plugin.call (name, args); }
        juce::var callWithDialog (const juce::String& name, const juce::File& chosen) { return plugin.callWithDialog (name, chosen); }
        TuningEngine& engine() { return plugin.engine(); }

        juce::File scratchFile (const juce::String& name) const { return scratch.getChildFile (name); }

        FreshPresetsFolder freshPresets;
        Plugin plugin;
        TollvaneAudioProcessor& processor = plugin.processor;
        ScriptedFileDialogs*& dialogs = plugin.dialogs;

        // Outside the presets and Documents folders: "elsewhere" for the dialogs.
        juce::File scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    };

    // Exact equality of kind and value, so that false and void or 1 and true do not pass for each other.
    inline ::testing::AssertionResult sameAnswer (const juce::var& got, const juce::var& want)
    {
        const bool sameKind = got.isVoid() == want.isVoid() && got.isBool() == want.isBool() && got.isString() == want.isString();
        if (sameKind && got == want)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "answered " << (got.isVoid() ? juce::String ("void") : juce::JSON::toString (got, true))
                                             << ", expected " << (want.isVoid() ? juce::String ("void") : juce::JSON::toString (want, true));
    }
}
