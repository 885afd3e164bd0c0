#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

/**
    Notes played on the page, on their way to the audio thread.

    The message thread is the only producer and processBlock the only consumer, so the hand-over
    is JUCE's lock-free single-reader, single-writer FIFO over a fixed array: neither side waits
    for the other and nothing is allocated.

    The FIFO fills only while no block runs (a host that stopped its engine) or when the page
    floods it, and then what matters is that no note is left sounding and that the return of the
    blocks does not start everything at once:
    - A note-off whose own note-on is still waiting takes that note-on's place: the note never
      starts, and whatever the same note was sounding before is still released, as the pair would
      have done. So a key played and let go while no block ran costs one slot and starts nothing.
    - A note-off is never lost: when the FIFO is full it is kept as a bit in a 128-bit mask of
      waiting note-offs, which the audio thread plays after the FIFO's notes. Every note-off that
      went to the mask came after everything the FIFO then held, and the FIFO takes nothing more
      until a block has read it, so the mask is read before any later note.
    - A note-on that finds the FIFO full is refused and plays nowhere.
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

    /** Message thread. False only for a note-on that found the queue full: it was dropped. */
    bool push (const Note& note) noexcept
    {
        if (note.on)
            return pushNoteOn (note);

        pushNoteOff (note.number);
        return true;
    }

    /** Any thread; exact only on the audio thread, where nothing is taken meanwhile. */
    bool isEmpty() const noexcept
    {
        return fifo.getNumReady() == 0 && waitingOffs[0].load() == 0 && waitingOffs[1].load() == 0;
    }

    /** Audio thread. Hands every queued note to `play`, in the order the page played them. */
    template <typename Play>
    void takeAll (Play&& play) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            take (slots[(size_t) (start1 + i)], play);
        for (int i = 0; i < size2; ++i)
            take (slots[(size_t) (start2 + i)], play);

        fifo.finishedRead (size1 + size2);

        for (size_t word = 0; word < waitingOffs.size(); ++word)
        {
            const auto bits = waitingOffs[word].exchange (0);

            for (int bit = 0; bits != 0 && bit < 64; ++bit)
                if ((bits >> bit) & 1)
                    play (Note { (int) word * 64 + bit, 0.0f, false });
        }
    }

private:
    // What a slot holds. Both sides change it with one atomic step each, so a note-on is either
    // turned into a note-off by the message thread or taken by the audio thread, never both.
    enum Kind : std::uint8_t
    {
        noteOn,
        noteOff,
        taken
    };

    struct Slot
    {
        int number = 0;
        float velocity = 0.0f;
        std::atomic<std::uint8_t> kind { taken };
    };

    static_assert (std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

    bool pushNoteOn (const Note& note) noexcept
    {
        const auto index = write (note.number, note.velocity, noteOn);

        if (index < 0)
            return false;

        latestNoteOn[(size_t) note.number] = index;
        return true;
    }

    void pushNoteOff (int number) noexcept
    {
        const auto waiting = std::exchange (latestNoteOn[(size_t) number], -1);

        // The slot may since have been taken and written again, for this note or another one.
        if (waiting >= 0 && slots[(size_t) waiting].number == number)
        {
            auto expected = static_cast<std::uint8_t> (noteOn);

            if (slots[(size_t) waiting].kind.compare_exchange_strong (expected, noteOff))
                return;
        }

        if (write (number, 0.0f, noteOff) < 0)
            waitingOffs[(size_t) (number / 64)].fetch_or (std::uint64_t { 1 } << (number % 64));
    }

    // The slot written, or -1 when the FIFO is full.
    int write (int number, float velocity, Kind kind) noexcept
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
            return -1;

        const auto index = size1 > 0 ? start1 : start2;
        auto& slot = slots[(size_t) index];
        slot.number = number;
        slot.velocity = velocity;
        slot.kind.store (kind);
        fifo.finishedWrite (1);
        return index;
    }

    template <typename Play>
    static void take (Slot& slot, Play& play) noexcept
    {
        const auto kind = slot.kind.exchange (taken);
        play (Note { slot.number, slot.velocity, kind == noteOn });
    }

    // One slot more than the capacity: the FIFO keeps one free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Slot, capacity + 1> slots {};

    // Message thread only: the slot of each note's latest note-on that may still be waiting, or -1.
    std::array<int, 128> latestNoteOn = makeNoSlots();

    // Note-offs the full FIFO could not take: notes 0-63 in the first word, 64-127 in the second.
    std::array<std::atomic<std::uint64_t>, 2> waitingOffs {};

    static std::array<int, 128> makeNoSlots() noexcept
    {
        std::array<int, 128> none {};
        none.fill (-1);
        return none;
    }
};
