#include "Processor/EQProcessor.h"

#include <algorithm>

namespace
{
    constexpr float lowShelfHz = 200.0f;
    constexpr float highShelfHz = 8000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float peakQ = 1.0f;

    // A gain glides over this time, the bands rebuilt every few samples on the way.
    constexpr double gainGlideSeconds = 0.02;
    constexpr int samplesPerRebuild = 4;

    using Recipes = juce::dsp::IIR::ArrayCoefficients<float>;
}

void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    gainGlideSamples = (int) std::lround (gainGlideSeconds * spec.sampleRate);
    onOff.prepare (spec);
    reset();

    updateLowShelf (lowGain);
    updateMidPeak (midGain);
    updateHighShelf (highGain);
}

void EQProcessor::reset()
{
    for (auto* glide : { &lowGlide, &midGlide, &highGlide })
        glide->reset();
    onOff.reset();

    for (auto* band : { &lowShelf, &midPeak, &highShelf })
        for (auto& channel : band->memories)
            channel[0] = channel[1] = 0.0f;
}

void EQProcessor::setParameters (float lowGainDb, float midGainDb, float midFreqHz, float highGainDb) noexcept
{
    lowGain = lowGainDb;
    midGain = midGainDb;
    midFreq = midFreqHz;
    highGain = highGainDb;
    onOff.setMix (1.0f);
}

// The array recipes compute the same coefficients as the pointer-returning ones, and assigning
// them into the existing object reuses its storage: no heap traffic while a host automates.
void EQProcessor::updateLowShelf (float gainDb) noexcept
{
    *lowShelf.coefficients = Recipes::makeLowShelf (sampleRate, lowShelfHz, shelfQ, juce::Decibels::decibelsToGain (gainDb));
}

void EQProcessor::updateMidPeak (float gainDb) noexcept
{
    *midPeak.coefficients = Recipes::makePeakFilter (sampleRate, midFreq, peakQ, juce::Decibels::decibelsToGain (gainDb));
}

void EQProcessor::updateHighShelf (float gainDb) noexcept
{
    *highShelf.coefficients = Recipes::makeHighShelf (sampleRate, highShelfHz, shelfQ, juce::Decibels::decibelsToGain (gainDb));
}

void EQProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const bool switching = onOff.isGliding();
    if (switching)
        onOff.pushDrySamples (block);

    lowGlide.setTarget (lowGain, gainGlideSamples);
    midGlide.setTarget (midGain, gainGlideSamples);
    highGlide.setTarget (highGain, gainGlideSamples);

    if (! lowGlide.isGliding() && ! midGlide.isGliding() && ! highGlide.isGliding())
    {
        filter (block, lowGain, midGain, highGain);
    }
    else
    {
        for (size_t start = 0; start < block.getNumSamples(); start += samplesPerRebuild)
        {
            const auto n = juce::jmin ((size_t) samplesPerRebuild, block.getNumSamples() - start);
            for (auto* glide : { &lowGlide, &midGlide, &highGlide })
                glide->skip ((int) n);
            filter (block.getSubBlock (start, n), lowGlide.get(), midGlide.get(), highGlide.get());
        }
    }

    if (switching)
        onOff.mixWetSamples (block);
}

void EQProcessor::filter (const juce::dsp::AudioBlock<float>& block, float low, float mid, float high) noexcept
{
    if (low != lastLowGain)
    {
        updateLowShelf (low);
        lastLowGain = low;
    }

    if (mid != lastMidGain || midFreq != lastMidFreq)
    {
        updateMidPeak (mid);
        lastMidGain = mid;
        lastMidFreq = midFreq;
    }

    if (high != lastHighGain)
    {
        updateHighShelf (high);
        lastHighGain = high;
    }

    const auto numChannels = juce::jmin ((size_t) 2, block.getNumChannels());
    BandFilter* const bands[] = { &lowShelf, &midPeak, &highShelf };

    // b0, b1, b2, a1, a2 of each band, and its memories, in locals for the whole block.
    float c[3][5], m[3][2][2];
    for (int b = 0; b < 3; ++b)
    {
        std::copy_n (bands[b]->coefficients->getRawCoefficients(), 5, c[b]);
        std::copy_n (&bands[b]->memories[0][0], 4, &m[b][0][0]);
    }

    const auto section = [] (const float* k, float (&lv)[2], float input) noexcept {
        const float output = (input * k[0]) + lv[0];
        lv[0] = (input * k[1]) - (output * k[3]) + lv[1];
        lv[1] = (input * k[2]) - (output * k[4]);
        return output;
    };

    float* samples[2] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                          numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    if (numChannels == 2)
    {
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                samples[ch][i] = section (c[2], m[2][ch], section (c[1], m[1][ch], section (c[0], m[0][ch], samples[ch][i])));
    }
    else if (numChannels == 1)
    {
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[0][i] = section (c[2], m[2][0], section (c[1], m[1][0], section (c[0], m[0][0], samples[0][i])));
    }

    // Only the channels that ran keep new memories. They are not snapped to zero at the end of the
    // block, as JUCE's filters snap theirs: that would make the sound depend on where the host's
    // blocks end. The audio thread runs with denormals flushed, so they cost nothing as they fade.
    for (int b = 0; b < 3; ++b)
        for (size_t ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < 2; ++k)
                bands[b]->memories[ch][k] = m[b][ch][k];
}

const juce::dsp::IIR::Coefficients<float>& EQProcessor::getCoefficients (Band band) const noexcept
{
    switch (band)
    {
        case Band::lowShelf:
            return *lowShelf.coefficients;
        case Band::midPeak:
            return *midPeak.coefficients;
        case Band::highShelf:
            break;
    }

    return *highShelf.coefficients;
}
