/*
 * Tests PageCalls, which turns meter levels, note-mask changes and held-note lists into page calls
 * made of a function name and JSON arguments. Each call is flattened with pageCallText, so every
 * expectation is one readable line. Note masks come as two 64-bit words, low for notes 0 to 63 and
 * high for 64 to 127, the current pair first and the previous pair after it.
 */
#include "PageCallText.h"

#include "Editor/PageCalls.h"

#include <gtest/gtest.h>

namespace
{
    // Only n from 0 to 63 is valid, since shifting a 64-bit value by 64 or more is undefined.
    uint64_t bit (int n) { return uint64_t { 1 } << n; }

    juce::String textOf (const PageCalls::Call& call) { return pageCallText (call.function, call.arguments); }

    // Keeps the calls in their given order, so the tests check order as well as content.
    juce::StringArray textsOf (const std::vector<PageCalls::Call>& calls)
    {
        juce::StringArray texts;

        for (const auto& call : calls)
            texts.add (textOf (call));

        return texts;
    }
}

// 0.999 gives 99, not 100, so the percent is truncated rather than rounded, and 1.7 is clamped to
// 100.
TEST (PageCalls, LevelsArePercentCutTowardsZeroAndLimitedAtOne)
{
    // clang-format off
    const struct { float level; int percent; } cases[] = {
        { 0.0f, 0 }, { 0.004f, 0 }, { 0.5f, 50 }, { 0.999f, 99 }, { 1.0f, 100 }, { 1.7f, 100 },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (PageCalls::levelPercent (c.level), c.percent) << c.level;

    // Both channels go into one call as a two-element array.
    EXPECT_EQ (textOf (PageCalls::levels (0.004f, 1.7f)), "updateMeterLevels [0, 100]");
    EXPECT_EQ (textOf (PageCalls::levels (0.5f, 0.999f)), "updateMeterLevels [50, 99]");
}

// With both previous words zero, every set bit counts as a change, so low bit 60 and high bit 0
// give notes 60 and 64.
TEST (PageCalls, NotesHeldWhenTheWindowOpensAreAllReportedAsNewlyHeld)
{
    // Note 64 is bit 0 of the high word.
    EXPECT_EQ (textsOf (PageCalls::noteChanges (bit (60), bit (0), 0, 0)),
               juce::StringArray ("tuningNoteOn [60]", "tuningNoteOn [64]"));
}

// In the second case the current words hold notes 0, 5 and 127 (high bit 63), and the previous
// ones hold 63 (low bit 63) and 66 (high bit 2).
TEST (PageCalls, NoteOnsComeBeforeNoteOffsEachInAscendingOrder)
{
    // 62 released and 67 pressed between two ticks, 60 held throughout.
    EXPECT_EQ (textsOf (PageCalls::noteChanges (bit (60), bit (67 - 64), bit (60) | bit (62), 0)),
               juce::StringArray ("tuningNoteOn [67]", "tuningNoteOff [62]"));

    // Across both words and with several notes per group.
    EXPECT_EQ (textsOf (PageCalls::noteChanges (bit (0) | bit (5), bit (63), bit (63), bit (2))),
               juce::StringArray ("tuningNoteOn [0]", "tuningNoteOn [5]", "tuningNoteOn [127]",
                                  "tuningNoteOff [63]", "tuningNoteOff [66]"));
}

TEST (PageCalls, UnchangedMaskGivesNoCall)
{
    // Identical current and previous words produce an empty vector, not an empty call.
    EXPECT_TRUE (PageCalls::noteChanges (bit (60), bit (3), bit (60), bit (3)).empty());
}

TEST (PageCalls, HeldNotesListNotesAndFrequenciesRoundedToFourDecimals)
{
    EXPECT_EQ (textOf (PageCalls::heldNotes ({}, {})), "updateHeldNotes [[], []]");
    EXPECT_EQ (textOf (PageCalls::heldNotes ({ 69 }, { 440.0 })), "updateHeldNotes [[69], [440.0]]");
    // Duplicate notes are kept, and 12543.853951 rounds to 12543.854 because JSON drops trailing
    // zeros.
    EXPECT_EQ (textOf (PageCalls::heldNotes ({ 60, 60, 127 }, { 261.625565, 261.62556530059862, 12543.853951 })),
               "updateHeldNotes [[60, 60, 127], [261.6256, 261.6256, 12543.854]]");
}
