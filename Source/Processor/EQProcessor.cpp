#include "Processor/EQProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float lowShelfHz = 200.0f;
    constexpr float highShelfHz = 8000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float peakQ = 1.0f;

    // A gain or the peak frequency glides over this time, the gliding bands rebuilt every few
    // samples on the way and their coefficients moved from one rebuild to the next sample by sample.
    constexpr double gainGlideSeconds = 0.02;
    constexpr int samplesPerRebuild = 16;

    using Recipes = juce::dsp::IIR::ArrayCoefficients<float>;
}

void EQProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    gainGlideSamples = (int) std::lround (gainGlideSeconds * spec.sampleRate);
    onOff.prepare (spec);
    reset();

    updateLowShelf (lowGain);
    updateMidPeak (midGain, midFreq);
    updateHighShelf (highGain);
}

void EQProcessor::reset()
{
    for (auto* glide : { &lowGlide, &midGlide, &highGlide, &midFreqGlide })
        glide->reset();
    onOff.reset();

    for (auto* band : { &lowShelf, &midPeak, &highShelf })
    {
        for (auto& channel : band->memories)
            channel[0] = channel[1] = 0.0f;
        for (auto& channel : band->history)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
    }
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

void EQProcessor::updateMidPeak (float gainDb, float frequencyHz) noexcept
{
    *midPeak.coefficients = Recipes::makePeakFilter (sampleRate, frequencyHz, peakQ, juce::Decibels::decibelsToGain (gainDb));
}

void EQProcessor::updateHighShelf (float gainDb) noexcept
{
    *highShelf.coefficients = Recipes::makeHighShelf (sampleRate, highShelfHz, shelfQ, juce::Decibels::decibelsToGain (gainDb));
}

void EQProcessor::process (const juce::dsp::AudioBlock<float>& whole) noexcept
{
    const bool switching = onOff.isGliding();
    if (switching)
        onOff.pushDrySamples (whole);

    // Switched off, the filters stop at the sample the crossfade ends in, not at the end of its
    // block, so they take up again from the same memories whatever the host's block size.
    const auto block = whole.getSubBlock (0, onOff.samplesHeard (whole.getNumSamples()));

    lowGlide.setTarget (lowGain, gainGlideSamples);
    midGlide.setTarget (midGain, gainGlideSamples);
    highGlide.setTarget (highGain, gainGlideSamples);
    midFreqGlide.setTarget (std::log2 (midFreq), gainGlideSamples);

    const auto glides = { &lowGlide, &midGlide, &highGlide, &midFreqGlide };
    if (std::none_of (glides.begin(), glides.end(), [] (const LinearGlide* g) { return g->isGliding(); }))
    {
        rebuild (lowGain, midGain, midFreq, highGain);
        filter (block);
    }
    else
    {
        for (size_t start = 0; start < block.getNumSamples(); start += samplesPerRebuild)
        {
            const auto n = juce::jmin ((size_t) samplesPerRebuild, block.getNumSamples() - start);
            for (auto* glide : glides)
                glide->skip ((int) n);

            BandCoefficients before;
            copyCoefficients (before);
            rebuild (lowGlide.get(), midGlide.get(), midFrequencyNow(), highGlide.get());
            filter (block.getSubBlock (start, n), &before);
        }
    }

    if (switching)
        onOff.mixWetSamples (whole);
}

// Once landed the frequency is the one set, not its logarithm raised again, so a band that holds
// is built from exactly the values a band that never moved is.
float EQProcessor::midFrequencyNow() const noexcept
{
    return midFreqGlide.isGliding() ? std::exp2 (midFreqGlide.get()) : midFreq;
}

void EQProcessor::rebuild (float low, float mid, float midHz, float high) noexcept
{
    if (low != lastLowGain)
    {
        updateLowShelf (low);
        lastLowGain = low;
    }

    if (mid != lastMidGain || midHz != lastMidFreq)
    {
        updateMidPeak (mid, midHz);
        lastMidGain = mid;
        lastMidFreq = midHz;
    }

    if (high != lastHighGain)
    {
        updateHighShelf (high);
        lastHighGain = high;
    }
}

void EQProcessor::copyCoefficients (BandCoefficients& into) const noexcept
{
    const BandFilter* const bands[] = { &lowShelf, &midPeak, &highShelf };
    for (int b = 0; b < 3; ++b)
        std::copy_n (bands[b]->coefficients->getRawCoefficients(), 5, into[b]);
}

void EQProcessor::filter (const juce::dsp::AudioBlock<float>& block, const BandCoefficients* from) noexcept
{
    const auto numChannels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    BandFilter* const bands[] = { &lowShelf, &midPeak, &highShelf };

    // b0, b1, b2, a1, a2 of each band, and its memories and history, in locals for the whole block.
    BandCoefficients c;
    float m[3][2][2], h[3][2][4];
    for (int b = 0; b < 3; ++b)
    {
        std::copy_n (bands[b]->coefficients->getRawCoefficients(), 5, c[b]);
        std::copy_n (&bands[b]->memories[0][0], 4, &m[b][0][0]);
        std::copy_n (&bands[b]->history[0][0], 8, &h[b][0][0]);
    }

    const auto section = [] (const float* k, float (&lv)[2], float input) noexcept {
        const float output = (input * k[0]) + lv[0];
        lv[0] = (input * k[1]) - (output * k[3]) + lv[1];
        lv[1] = (input * k[2]) - (output * k[4]);
        return output;
    };

    // The same section, also keeping its last two inputs and outputs.
    const auto recordedSection = [&section] (const float* k, float (&lv)[2], float (&past)[4], float input) noexcept {
        const float output = section (k, lv, input);
        past[1] = past[0];
        past[0] = input;
        past[3] = past[2];
        past[2] = output;
        return output;
    };

    float* samples[2] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                          numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    if (from != nullptr)
    {
        // Moving coefficients run in direct form I, whose memories are the band's past inputs
        // and outputs, not sums weighted by coefficients that no longer hold: in the transposed
        // form a coefficient that moves fast leaves its memories off by a step, heard as a click
        // where the glide starts or ends.
        const BandCoefficients& to = c;
        BandCoefficients k, step;
        for (int b = 0; b < 3; ++b)
            for (int j = 0; j < 5; ++j)
            {
                k[b][j] = (*from)[b][j];
                step[b][j] = (to[b][j] - k[b][j]) / (float) numSamples;
            }

        const auto directSection = [] (const float* q, float (&past)[4], float input) noexcept {
            const float output = q[0] * input + q[1] * past[0] + q[2] * past[1] - q[3] * past[2] - q[4] * past[3];
            past[1] = past[0];
            past[0] = input;
            past[3] = past[2];
            past[2] = output;
            return output;
        };

        for (size_t i = 0; i < numSamples; ++i)
        {
            for (int b = 0; b < 3; ++b)
                for (int j = 0; j < 5; ++j)
                    k[b][j] += step[b][j];

            for (size_t ch = 0; ch < numChannels; ++ch)
                samples[ch][i] = directSection (k[2], h[2][ch], directSection (k[1], h[1][ch], directSection (k[0], h[0][ch], samples[ch][i])));
        }

        // The transposed form's memories for the same past, so the band goes on from there.
        for (int b = 0; b < 3; ++b)
            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                const float* q = to[b];
                const float* past = h[b][ch];
                m[b][ch][0] = q[1] * past[0] + q[2] * past[1] - q[3] * past[2] - q[4] * past[3];
                m[b][ch][1] = q[2] * past[0] - q[4] * past[2];
            }
    }
    else
    {
        // All but the last two samples without keeping the history, which only those two make.
        const size_t untracked = numSamples > 2 ? numSamples - 2 : 0;

        if (numChannels == 2)
        {
            for (size_t i = 0; i < untracked; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    samples[ch][i] = section (c[2], m[2][ch], section (c[1], m[1][ch], section (c[0], m[0][ch], samples[ch][i])));
        }
        else if (numChannels == 1)
        {
            for (size_t i = 0; i < untracked; ++i)
                samples[0][i] = section (c[2], m[2][0], section (c[1], m[1][0], section (c[0], m[0][0], samples[0][i])));
        }

        for (size_t i = untracked; i < numSamples; ++i)
            for (size_t ch = 0; ch < numChannels; ++ch)
                samples[ch][i] = recordedSection (c[2], m[2][ch], h[2][ch],
                                                  recordedSection (c[1], m[1][ch], h[1][ch], recordedSection (c[0], m[0][ch], h[0][ch], samples[ch][i])));
    }

    // Only the channels that ran keep new memories. They are not snapped to zero at the end of the
    // block, as JUCE's filters snap theirs: that would make the sound depend on where the host's
    // blocks end. The audio thread runs with denormals flushed, so they cost nothing as they fade.
    for (int b = 0; b < 3; ++b)
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            for (int j = 0; j < 2; ++j)
                bands[b]->memories[ch][j] = m[b][ch][j];

            std::copy_n (h[b][ch], 4, bands[b]->history[ch]);
        }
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
