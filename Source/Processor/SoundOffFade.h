#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What All Sound Off (controller 120) does to the effects chain: from the message's sample on,
    the output fades to silence over a couple of milliseconds (the curve of a stolen note's fade),
    and once it is silent the chorus, delay and reverb forget their tails. The voices end their
    notes themselves, over the same time.
*/
class SoundOffFade
{
public:
    void prepare (double sampleRate) noexcept;

    /** The sample of the block's first All Sound Off, or -1 when it holds none. */
    static int findIn (const juce::MidiBuffer& midi) noexcept;

    /** Starts the fade at this sample of the coming block (nothing for -1). */
    void startAt (int sample) noexcept;

    /** Fades the block's channels; true in the block in which the output has become silent, when
        the effects are to be cleared. */
    bool apply (juce::AudioBuffer<float>& buffer) noexcept;

private:
    int length = 1;
    int position = 0; // samples of the fade done
    int startInBlock = -1;
    bool running = false;
};
