#pragma once

#include <juce_dsp/juce_dsp.h>

class DelayProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec&) {}
    void reset() {}
    void process (juce::dsp::AudioBlock<float>&) {}
};
