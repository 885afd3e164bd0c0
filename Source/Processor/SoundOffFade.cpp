/*
 * Fades the output to silence after an All Sound Off. findIn finds the message, startAt starts the
 * fade, and apply, called once per block, scales every channel until the fade's length has passed,
 * then reports that the effects may be cleared.
 */
#include "Processor/SoundOffFade.h"

#include "Voice/StolenNoteFade.h"

void SoundOffFade::prepare (double sampleRate) noexcept
{
    length = StolenNoteFade::lengthAt (sampleRate);
    running = false;
}

int SoundOffFade::findIn (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
        if (metadata.getMessage().isAllSoundOff())
            return metadata.samplePosition;

    return -1;
}

void SoundOffFade::startAt (int sample) noexcept
{
    if (sample < 0 || running)
        return;

    running = true;
    position = 0;
    startInBlock = sample;
}

bool SoundOffFade::apply (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! running)
        return false;

    const int numSamples = buffer.getNumSamples();
    const int from = juce::jlimit (0, numSamples, startInBlock);
    // Only the first block starts partway through; each later block fades from its first sample.
    startInBlock = 0;

    for (int i = from; i < numSamples; ++i, ++position)
    {
        const float gain = position < length ? StolenNoteFade::gainAt (position, length) : 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }

    if (position < length)
        return false;

    running = false;
    return true;
}
