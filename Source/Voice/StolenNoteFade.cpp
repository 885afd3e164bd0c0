#include "Voice/StolenNoteFade.h"

void StolenNoteFade::prepare (double sampleRate)
{
    length = lengthAt (sampleRate);
    captured.setSize (2, length);
    queued.setSize (2, length);
    queued.clear();
    position = length;

    // The smooth curve keeps the fade's splatter falling off fast above the note's own partials.
    gains.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
        gains[(size_t) i] = gainAt (i, length);
}

juce::AudioBuffer<float>& StolenNoteFade::startCapture() noexcept
{
    captured.clear();
    return captured;
}

void StolenNoteFade::finishCapture() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = queued.getWritePointer (ch);
        const auto* in = captured.getReadPointer (ch);

        if (isPlaying())
        {
            // What an earlier fade still has to play moves to the front, and the new one adds to it.
            std::copy (out + position, out + length, out);
            std::fill (out + length - position, out + length, 0.0f);
            juce::FloatVectorOperations::addWithMultiply (out, in, gains.data(), length);
        }
        else
        {
            juce::FloatVectorOperations::multiply (out, in, gains.data(), length);
        }
    }

    position = 0;
}

void StolenNoteFade::addTo (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept
{
    if (! isPlaying() || numSamples <= 0)
        return;

    const int toPlay = juce::jmin (numSamples, length - position);
    const int toWrite = juce::jlimit (0, toPlay, output.getNumSamples() - startSample);

    if (toWrite > 0)
        for (int ch = 0; ch < juce::jmin (2, output.getNumChannels()); ++ch)
            juce::FloatVectorOperations::add (output.getWritePointer (ch, startSample), queued.getReadPointer (ch, position), toWrite);

    position += toPlay;
}
