#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TollvaneAudioProcessor;

class TollvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TollvaneAudioProcessorEditor (TollvaneAudioProcessor&);

private:
    TollvaneAudioProcessor& processorRef;
};
