#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/**
    Which note each voice sounds, as the audio thread saw it at the end of its last block: the
    editor's view of the voices. One atomic slot per voice, so the audio thread publishes without
    a lock and the editor reads without one; a slot holds -1 while its voice is free.
*/
template <int numVoices>
class SoundingNotes
{
public:
    SoundingNotes()
    {
        for (auto& slot : slots)
            slot.store (-1, std::memory_order_relaxed);
    }

    /** Audio thread, after the voices rendered. Voices past numVoices are not shown. */
    void publish (const juce::Synthesiser& synth) noexcept
    {
        for (int i = 0; i < numVoices; ++i)
        {
            const auto* voice = i < synth.getNumVoices() ? synth.getVoice (i) : nullptr;
            const int note = voice != nullptr && voice->isVoiceActive() ? voice->getCurrentlyPlayingNote() : -1;
            slots[(size_t) i].store (note, std::memory_order_relaxed);
        }
    }

    /** Any thread. The sounding notes in voice order; the same note may be there twice. */
    juce::Array<int> read() const
    {
        juce::Array<int> notes;

        for (const auto& slot : slots)
            if (const int note = slot.load (std::memory_order_relaxed); note >= 0)
                notes.add (note);

        return notes;
    }

private:
    std::array<std::atomic<int>, (size_t) numVoices> slots;
};
