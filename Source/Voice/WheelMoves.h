#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

/** The pitch-wheel messages inside one stretch of a block that the voices render at once.

    The synthesiser does not cut its rendering at the wheel: each voice reads the moves of its own
    channel as it renders and bends from each move's sample on, exactly as if the stretch had been
    cut there, so a dense wheel stream costs about what the notes cost. A voice walks the moves in
    order with its own copy; the MIDI buffer must outlive it.
*/
class WheelMoves
{
public:
    static constexpr int none = std::numeric_limits<int>::max();

    // A stretch without moves.
    WheelMoves() = default;

    WheelMoves (const juce::MidiBuffer& midi, int startSample, int numSamples) noexcept
        : next (midi.findNextSamplePosition (startSample)), end (midi.cend()), start (startSample),
          stop (startSample + numSamples)
    {
    }

    // The sample, counted from the stretch's start, of the next move the voice hears (one on its
    // channel), or none.
    int nextFor (const juce::SynthesiserVoice& voice) noexcept
    {
        for (; next != end; ++next)
        {
            const auto event = *next;

            if (event.samplePosition >= stop)
                break;

            if (isPitchWheel (event) && voice.isPlayingChannel (channelOf (event)))
                return event.samplePosition - start;
        }

        next = end;
        return none;
    }

    // The wheel position (0..16383) of the move nextFor found, which is used up.
    int take() noexcept
    {
        const auto event = *next;
        ++next;
        return positionOf (event);
    }

    static bool isPitchWheel (const juce::MidiMessageMetadata& event) noexcept
    {
        return event.numBytes >= 3 && (event.data[0] & 0xf0) == 0xe0;
    }

    static int channelOf (const juce::MidiMessageMetadata& event) noexcept { return (event.data[0] & 0x0f) + 1; }
    static int positionOf (const juce::MidiMessageMetadata& event) noexcept { return event.data[1] | (event.data[2] << 7); }

private:
    juce::MidiBufferIterator next, end;
    int start = 0, stop = 0;
};
