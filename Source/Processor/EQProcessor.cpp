#include "Processor/EQProcessor.h"

namespace
{
    constexpr float lowShelfHz = 200.0f;
    constexpr float highShelfHz = 8000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float peakQ = 1.0f;

    using Recipes = juce::dsp::IIR::ArrayCoefficients<float>;
}

void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;

    for (auto* band : { &lowShelf, &midPeak, &highShelf })
        band->prepare (spec);

    updateLowShelf();
    updateMidPeak();
    updateHighShelf();
}

void EQProcessor::reset()
{
    for (auto* band : { &lowShelf, &midPeak, &highShelf })
        band->reset();
}

void EQProcessor::setParameters (float lowGainDb, float midGainDb, float midFreqHz, float highGainDb) noexcept
{
    lowGain = lowGainDb;
    midGain = midGainDb;
    midFreq = midFreqHz;
    highGain = highGainDb;
}

// The array recipes compute the same coefficients as the pointer-returning ones, and assigning
// them into the existing object reuses its storage: no heap traffic while a host automates.
void EQProcessor::updateLowShelf() noexcept
{
    *lowShelf.state = Recipes::makeLowShelf (sampleRate, lowShelfHz, shelfQ, juce::Decibels::decibelsToGain (lowGain));
}

void EQProcessor::updateMidPeak() noexcept
{
    *midPeak.state = Recipes::makePeakFilter (sampleRate, midFreq, peakQ, juce::Decibels::decibelsToGain (midGain));
}

void EQProcessor::updateHighShelf() noexcept
{
    *highShelf.state = Recipes::makeHighShelf (sampleRate, highShelfHz, shelfQ, juce::Decibels::decibelsToGain (highGain));
}

void EQProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (lowGain != lastLowGain)
    {
        updateLowShelf();
        lastLowGain = lowGain;
    }

    if (midGain != lastMidGain || midFreq != lastMidFreq)
    {
        updateMidPeak();
        lastMidGain = midGain;
        lastMidFreq = midFreq;
    }

    if (highGain != lastHighGain)
    {
        updateHighShelf();
        lastHighGain = highGain;
    }

    if (block.getNumChannels() == 0)
        return;

    auto stereo = block.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, block.getNumChannels()));
    const juce::dsp::ProcessContextReplacing<float> context (stereo);

    lowShelf.process (context);
    midPeak.process (context);
    highShelf.process (context);
}

const juce::dsp::IIR::Coefficients<float>& EQProcessor::getCoefficients (Band band) const noexcept
{
    switch (band)
    {
        case Band::lowShelf:  return *lowShelf.state;
        case Band::midPeak:   return *midPeak.state;
        case Band::highShelf: break;
    }

    return *highShelf.state;
}
