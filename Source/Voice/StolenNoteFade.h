#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

/** The last moments of a note whose voice is taken for a new one.

    When every voice is busy, the synthesiser starts the new note on a sounding voice at once.
    Cutting the old note off there leaves a step in the waveform, heard as a click. Instead, the
    voice renders the old note a little further into this buffer just before it sets up the new
    note, the buffer fades those samples to silence, and the voice plays them out under the new
    note's first samples. The old note thus costs one more voice for the length of the fade, and
    nothing is allocated or locked after prepare.
*/
class StolenNoteFade
{
public:
    // 2 ms: long enough that the fade puts no more energy above 8 kHz than a note-on on a free
    // voice does (1 ms still leaves a faint tick), short enough that the old note is never heard
    // under the new one and a steal costs one voice for only about a hundred samples.
    static constexpr double fadeSeconds = 0.002;

    // The fade's gain at sample i of length: its slope follows a Hann window, so level, slope and
    // curvature all run on smoothly into the fade and out of it into silence. The curve would reach
    // 1 one sample before the fade and 0 one sample after it.
    static float gainAt (int i, int length) noexcept
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;
        const double x = (double) (i + 1) / (double) (length + 1);
        return (float) (1.0 - x + std::sin (twoPi * x) / twoPi);
    }

    // Samples in one fade at this rate.
    static int lengthAt (double sampleRate) noexcept { return juce::jmax (1, (int) std::lround (fadeSeconds * sampleRate)); }

    // Sizes the buffers for this rate (allocates) and drops any fade in progress.
    void prepare (double sampleRate);

    // A cleared stereo buffer of one fade's length, for the old note to render its next samples into.
    juce::AudioBuffer<float>& startCapture() noexcept;

    // Fades the captured samples to silence and queues them, together with whatever an earlier
    // fade still has to play.
    void finishCapture() noexcept;

    // Adds the next numSamples of the queued fade into channels 0 and 1 of the output from
    // startSample on, writing only what lies inside the buffer.
    void addTo (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept;

private:
    bool isPlaying() const noexcept { return position < length; }

    juce::AudioBuffer<float> captured, queued;
    std::vector<float> gains; // the fade curve, from just below 1 down to just above 0
    int length = 0;           // samples in one fade at the prepared rate
    int position = 0;         // next queued sample to play; length when none is left
};
