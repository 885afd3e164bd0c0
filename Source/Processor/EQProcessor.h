#pragma once

#include <juce_dsp/juce_dsp.h>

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
    enum class Band { lowShelf, midPeak, highShelf };

    /** Prepares one filter per channel (two) and computes every band from the stored values. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the filter memories; coefficients and values stay. */
    void reset();

    /** Takes the gains in dB and the peak frequency in Hz for the next process call. */
    void setParameters (float lowGainDb, float midGainDb, float midFreqHz, float highGainDb) noexcept;

    /** Rebuilds the bands whose values changed, then filters the block in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The coefficients a band filters with now. */
    const juce::dsp::IIR::Coefficients<float>& getCoefficients (Band band) const noexcept;

private:
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void updateLowShelf() noexcept;
    void updateMidPeak() noexcept;
    void updateHighShelf() noexcept;

    Filter lowShelf;
    Filter midPeak;
    Filter highShelf;

    float sampleRate = 44100.0f;
    float lowGain = 0.0f;
    float midGain = 0.0f;
    float midFreq = 1000.0f;
    float highGain = 0.0f;

    // Outside every parameter range, so the first processed block builds every band.
    float lastLowGain = -999.0f;
    float lastMidGain = -999.0f;
    float lastMidFreq = -999.0f;
    float lastHighGain = -999.0f;
};
