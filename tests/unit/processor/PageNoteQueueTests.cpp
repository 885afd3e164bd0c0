#include "Processor/PageNoteQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // The notes a take hands over, written "+60" for a note-on and "-60" for a note-off.
    std::string takeAll (PageNoteQueue& queue)
    {
        std::string played;
        queue.takeAll ([&played] (const PageNoteQueue::Note& note) {
            played += (played.empty() ? "" : " ") + std::string (note.on ? "+" : "-") + std::to_string (note.number);
        });
        return played;
    }

    void fill (PageNoteQueue& queue, int note, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (queue.push ({ note, 1.0f, true }));
    }
}

TEST (PageNoteQueue, ANoteOffTheFullQueueKeptPlaysAfterTheQueuedNotesAndBeforeLaterOnes)
{
    PageNoteQueue queue;
    ASSERT_TRUE (queue.push ({ 5, 1.0f, true }));
    EXPECT_EQ (takeAll (queue), "+5");

    fill (queue, 7, PageNoteQueue::capacity);
    EXPECT_FALSE (queue.push ({ 9, 1.0f, true }));
    EXPECT_TRUE (queue.push ({ 5, 0.0f, false }));
    EXPECT_FALSE (queue.isEmpty());

    // Another key struck while the queue was full is refused; once a block has read the queue, the
    // same key goes in again and follows the kept note-off.
    const auto played = takeAll (queue);
    EXPECT_EQ (played.size(), 3 * PageNoteQueue::capacity + 2u);
    EXPECT_EQ (played.substr (played.size() - 5), "+7 -5");
    EXPECT_TRUE (queue.isEmpty());

    EXPECT_TRUE (queue.push ({ 5, 1.0f, true }));
    EXPECT_EQ (takeAll (queue), "+5");
}

TEST (PageNoteQueue, ANoteOffTakesThePlaceOfItsWaitingNoteOnOnly)
{
    // clang-format off
    const struct { const char* what; std::vector<PageNoteQueue::Note> pushed; const char* played; } cases[] = {
        { "a pair",                       { { 60, 1, true }, { 60, 0, false } },                                  "-60" },
        { "a pair around another key",    { { 60, 1, true }, { 61, 1, true }, { 60, 0, false } },                 "-60 +61" },
        { "a key struck twice",           { { 60, 1, true }, { 60, 1, true }, { 60, 0, false } },                 "+60 -60" },
        { "a second note-off",            { { 60, 1, true }, { 60, 0, false }, { 60, 0, false } },                "-60 -60" },
        { "struck again after its pair",  { { 60, 1, true }, { 60, 0, false }, { 60, 1, true } },                 "-60 +60" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        PageNoteQueue queue;
        for (const auto& note : c.pushed)
            EXPECT_TRUE (queue.push (note)) << c.what;
        EXPECT_EQ (takeAll (queue), c.played) << c.what;
    }

    // A note-on already taken by a block is not waiting any more: its note-off is queued.
    PageNoteQueue queue;
    queue.push ({ 60, 1.0f, true });
    EXPECT_EQ (takeAll (queue), "+60");
    queue.push ({ 60, 0.0f, false });
    EXPECT_EQ (takeAll (queue), "-60");
}
