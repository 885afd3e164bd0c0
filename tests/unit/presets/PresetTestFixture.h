#pragma once

#include <gtest/gtest.h>

#include "PresetsFolder.h"
#include "TestHelpers.h"

#include "Processor/PluginProcessor.h"

#include <memory>
#include <vector>

namespace tollvane::test
{
    inline juce::File factoryFolder() { return expectedPresetsFolder().getChildFile ("Factory"); }
    inline juce::File userFolder() { return expectedPresetsFolder().getChildFile ("User"); }

    inline juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray paths;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            paths.add (f.getRelativePathFrom (folder));
        paths.sort (false);
        return paths;
    }

    // A fresh processor on an empty presets folder, so it performs the first-run install.
    class PresetTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (inTemporaryHome());
            processor = std::make_unique<TollvaneAudioProcessor>();
        }

        void TearDown() override { processor.reset(); }

        VelmoraPresetManager& manager() { return processor->presetManager; }
        juce::AudioProcessorValueTreeState& state() { return processor->apvts; }

        float valueOf (const juce::String& id) { return state().getParameter (id)->getValue(); }

        // The parameter's value in its own units.
        float unitsOf (const juce::String& id)
        {
            auto* p = state().getParameter (id);
            return p->convertFrom0to1 (p->getValue());
        }

        void writeUserFile (const juce::String& name, const juce::String& text)
        {
            userFolder().createDirectory();
            ASSERT_TRUE (VelmoraPresetManager::presetFileIn (userFolder(), name).replaceWithText (text));
        }

        FreshPresetsFolder freshPresets;
        std::unique_ptr<TollvaneAudioProcessor> processor;
    };
}
