#include "Editor/PluginEditor.h"

#include "Processor/PluginProcessor.h"

TollvaneAudioProcessorEditor::TollvaneAudioProcessorEditor (TollvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setSize (800, 600);
}
