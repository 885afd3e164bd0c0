#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Processor/DryWetBlend.h"

/** The three-band tone control at the end of the effects chain: a low shelf at 200 Hz, a peak at
    an adjustable frequency and a high shelf at 8 kHz, each ±12 dB.

    A band's coefficients are rebuilt only in blocks where one of its values changed, in place and
    without allocating, so host automation is safe on the audio thread. A block with one channel
    filters channel 0; channels past the second are left untouched. Every block is filtered, even
    with all gains at 0 dB.
*/
class EQProcessor
{
public:
    enum class Band
    {
        lowShelf,
        midPeak,
        highShelf
    };

    /** Prepares one filter per channel (two) and computes every band from the stored values. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the filter memories; coefficients and values stay. */
    void reset();

    /** Takes the gains in dB and the peak frequency in Hz for the next process call. A new gain
        glides there over 20 ms, and a new peak frequency over 20 ms on a logarithmic scale (the
        same share of an octave every sample), and each lands on its value; after prepare and
        reset the first values apply at once. An equaliser that was bypassed crossfades back in
        over a few milliseconds. */
    void setParameters (float lowGainDb, float midGainDb, float midFreqHz, float highGainDb) noexcept;

    /** Crossfades to the unfiltered block over a few milliseconds; from then on nothing runs and
        the filters keep their memories. */
    void bypass() noexcept { onOff.setMix (0.0f); }

    /** Whether process has anything to do: the equaliser is on, or on its way on or off. */
    bool isRunning() const noexcept { return onOff.isRunning(); }

    /** Rebuilds the bands whose values changed, then filters the block in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The coefficients a band filters with now. */
    const juce::dsp::IIR::Coefficients<float>& getCoefficients (Band band) const noexcept;

private:
    /** One band: its coefficients and the two memories of its biquad for each channel, run as
        juce::dsp::IIR::Filter runs a second-order section (transposed direct form II), but without
        snapping the memories to zero at a block's end. The three bands of both channels
        are run in one pass over the block, so the six filters' chains of dependent arithmetic
        run side by side instead of one after another. */
    struct BandFilter
    {
        juce::dsp::IIR::Coefficients<float>::Ptr coefficients { new juce::dsp::IIR::Coefficients<float>() };
        float memories[2][2] {}; // [channel][first, second]
        float history[2][4] {};  // [channel][last input, one before, last output, one before]
    };

    using BandCoefficients = float[3][5]; // b0, b1, b2, a1, a2 of each band

    /** Rebuilds the bands whose values differ from the ones they were built for. */
    void rebuild (float low, float mid, float midHz, float high) noexcept;

    /** Filters the block with the bands as they stand, or, given the coefficients they had before
        the last rebuild, with coefficients that move from those to theirs in equal steps, one
        per sample: a gliding band changes smoothly instead of in a staircase of small steps, each
        of which would be a faint click. */
    void filter (const juce::dsp::AudioBlock<float>& block, const BandCoefficients* from = nullptr) noexcept;

    void copyCoefficients (BandCoefficients& into) const noexcept;
    float midFrequencyNow() const noexcept;
    void updateLowShelf (float gainDb) noexcept;
    void updateMidPeak (float gainDb, float frequencyHz) noexcept;
    void updateHighShelf (float gainDb) noexcept;

    BandFilter lowShelf;
    BandFilter midPeak;
    BandFilter highShelf;

    float sampleRate = 44100.0f;
    float lowGain = 0.0f;
    float midGain = 0.0f;
    float midFreq = 1000.0f;
    float highGain = 0.0f;
    LinearGlide lowGlide, midGlide, highGlide; // dB
    LinearGlide midFreqGlide;                  // log2 of the frequency in Hz
    int gainGlideSamples = 882;
    DryWetBlend onOff; // fully wet while on

    // Outside every parameter range, so the first processed block builds every band.
    float lastLowGain = -999.0f;
    float lastMidGain = -999.0f;
    float lastMidFreq = -999.0f;
    float lastHighGain = -999.0f;
};
