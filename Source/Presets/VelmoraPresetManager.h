#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VelmoraPresetManager
{
public:
    VelmoraPresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& name)
        : apvts (state), pluginName (name) {}

    std::function<juce::var()> getCustomState;
    std::function<void (const juce::var&)> setCustomState;

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
};
