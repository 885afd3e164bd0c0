#pragma once

#include "EditorUnderTest.h"
#include "PresetsFolder.h"

#include "Tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tollvane::test
{
    // Runs the message loop for a while, so that anything posted (late answers, timer ticks) happens.
    inline void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    // One block without samples, as a VST3 host sends to deliver events: the voices take the
    // page's queued notes and the block's MIDI, and the editor's view of them is published.
    inline void renderEventBlock (TollvaneAudioProcessor& processor)
    {
        juce::AudioBuffer<float> noSamples (2, 0);
        juce::MidiBuffer noMidi;
        processor.processBlock (noSamples, noMidi);
    }

    // A processor with its editor (no window), whose natives a test calls as the page does.
    class PluginWithEditor
    {
    public:
        // Calls a native and runs the message loop until it answered (dialogs answer later), and a
        // little longer so that a second answer would show. Fails unless it answered exactly once.
        juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {})
        {
            auto answers = std::make_shared<juce::Array<juce::var>>();
            auto function = ui.natives[name];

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
            ui.dialogs->answerNextWith (chosen);
            return call (name);
        }

        TuningEngine& engine() { return processor.tuningEngine; }

        TollvaneAudioProcessor processor;
        EditorUnderTest ui { processor };
    };

    // Each test on a fresh presets folder, with a processor and its editor, and a scratch folder
    // outside the presets and Documents folders ("elsewhere" for the dialogs).
    class EditorTest : public ::testing::Test
    {
    protected:
        EditorTest() { scratch.createDirectory(); }
        ~EditorTest() override { scratch.deleteRecursively(); }

        juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {}) { return plugin.call (name, args); }
        juce::var callWithDialog (const juce::String& name, const juce::File& chosen) { return plugin.callWithDialog (name, chosen); }
        TuningEngine& engine() { return plugin.engine(); }

        juce::File scratchFile (const juce::String& name) const { return scratch.getChildFile (name); }

        // A scratch file holding the text as UTF-8, without a byte-order mark.
        juce::File write (const juce::String& name, const juce::String& text)
        {
            const auto file = scratchFile (name);
            EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
            return file;
        }

        FreshPresetsFolder freshPresets;
        PluginWithEditor plugin;
        TollvaneAudioProcessor& processor = plugin.processor;
        std::unique_ptr<TollvaneAudioProcessorEditor>& editor = plugin.ui.editor;
        ScriptedFileDialogs*& dialogs = plugin.ui.dialogs;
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
