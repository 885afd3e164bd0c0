#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    Notes played on the page, on their way to the audio thread.

    The message thread is the only producer and processBlock the only consumer, so the hand-over
    is JUCE's lock-free single-reader, single-writer FIFO over a fixed array: neither side waits
    for the other and nothing is allocated. When the FIFO is full (no block has run for a while,
    or the page floods it), the newest note is refused and plays nowhere; the notes already queued
    keep their order.
*/
class PageNoteQueue
{
public:
    // Far more than a player's hands make between two blocks, even at the slowest block rate.
    static constexpr int capacity = 256;

    struct Note
    {
        int number = 0;        // 0-127
        float velocity = 0.0f; // 0-1, unused by a note-off
        bool on = false;
    };

    /** Message thread. False when the queue is full and the note was dropped. */
    bool push (const Note& note) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
            return false;

        notes[(size_t) (size1 > 0 ? start1 : start2)] = note;
        fifo.finishedWrite (1);
        return true;
    }

    /** Any thread; exact only on the audio thread, where nothing is taken meanwhile. */
    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

    /** Audio thread. Hands every queued note to `play`, in the order the page played them. */
    template <typename Play>
    void takeAll (Play&& play) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            play (notes[(size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            play (notes[(size_t) (start2 + i)]);

        fifo.finishedRead (size1 + size2);
    }

private:
    // One slot more than the capacity: the FIFO keeps one free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Note, capacity + 1> notes {};
};
