/*
 * Tests PageScripts, which builds JavaScript strings for the page from meter levels, note-mask
 * changes and held-note lists. Each script checks that its window function exists before calling
 * it, so a page without that function does nothing. Note masks are two 64-bit words, low for notes
 * 0 to 63 and high for 64 to 127, the current pair before the previous pair. The exact text is
 * compared, so spacing matters: the note scripts have no spaces and the level and held-note
 * scripts do.
 */
#include "Editor/PageScripts.h"

#include <gtest/gtest.h>

namespace
{
    // n must be 0 to 63; shifting a 64-bit value further is undefined.
    uint64_t bit (int n) { return uint64_t { 1 } << n; }

    // Shared as the first expected script of the test whose notes were all held when the window
    // opened.
    const juce::String noteOn60 = "if(window.tuningNoteOn)window.tuningNoteOn(60);";
}

// 0.999 gives 99 because the percent is truncated, and 1.7 is held at 100.
TEST (PageScripts, LevelsArePercentCutTowardsZeroAndLimitedAtOne)
{
    // clang-format off
    const struct { float level; int percent; } cases[] = {
        { 0.0f, 0 }, { 0.004f, 0 }, { 0.5f, 50 }, { 0.999f, 99 }, { 1.0f, 100 }, { 1.7f, 100 },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (PageScripts::levelPercent (c.level), c.percent) << c.level;

    // Both percents go into one guarded call, and the guard checks only that the function exists.
    EXPECT_EQ (PageScripts::levels (0.004f, 1.7f), "if (window.updateMeterLevels) window.updateMeterLevels(0, 100);");
    EXPECT_EQ (PageScripts::levels (0.5f, 0.999f), "if (window.updateMeterLevels) window.updateMeterLevels(50, 99);");
}

// With previous words of zero, low bit 60 and high bit 0 both read as note-ons, for notes 60 and
// 64.
TEST (PageScripts, NotesHeldWhenTheWindowOpensAreAllReportedAsNewlyHeld)
{
    // Note 64 is bit 0 of the high word.
    EXPECT_EQ (PageScripts::noteChanges (bit (60), bit (0), 0, 0),
               noteOn60 + "if(window.tuningNoteOn)window.tuningNoteOn(64);");
}

// The second case spans both words: note-ons 0, 5 and 127 (high bit 63) come first, then note-offs
// 63 (low bit 63) and 66 (high bit 2).
TEST (PageScripts, NoteOnsComeBeforeNoteOffsEachInAscendingOrder)
{
    // 62 released and 67 pressed between two ticks, 60 held throughout.
    EXPECT_EQ (PageScripts::noteChanges (bit (60), bit (67 - 64), bit (60) | bit (62), 0),
               "if(window.tuningNoteOn)window.tuningNoteOn(67);if(window.tuningNoteOff)window.tuningNoteOff(62);");

    // Across both words and with several notes per group.
    EXPECT_EQ (PageScripts::noteChanges (bit (0) | bit (5), bit (63), bit (63), bit (2)),
               "if(window.tuningNoteOn)window.tuningNoteOn(0);if(window.tuningNoteOn)window.tuningNoteOn(5);"
               "if(window.tuningNoteOn)window.tuningNoteOn(127);"
               "if(window.tuningNoteOff)window.tuningNoteOff(63);if(window.tuningNoteOff)window.tuningNoteOff(66);");
}

TEST (PageScripts, UnchangedMaskGivesNoScript)
{
    // No change gives an empty string, so nothing is sent to the page.
    EXPECT_TRUE (PageScripts::noteChanges (bit (60), bit (3), bit (60), bit (3)).isEmpty());
}

TEST (PageScripts, HeldNotesListNotesAndFrequenciesWithFourDecimals)
{
    // This guard uses a typeof function check, not the plain truthiness check of the note scripts.
    EXPECT_EQ (PageScripts::heldNotes ({}, {}),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([],[]);");
    EXPECT_EQ (PageScripts::heldNotes ({ 69 }, { 440.0 }),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");
    // Frequencies always have four decimals, so 440 prints as 440.0000 and 12543.853951 as
    // 12543.8540; duplicate note 60 is kept.
    EXPECT_EQ (PageScripts::heldNotes ({ 60, 60, 127 }, { 261.625565, 261.62556530059862, 12543.853951 }),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([60,60,127],[261.6256,261.6256,12543.8540]);");
}
