/*
 * Tests ScalaFormats: the .scl reader and writer, the .kbm reader and writer, checkedMapping and
 * the byte-to-text decoder. Inputs are built line by line with lf, which joins lines with LF and
 * ends with one, and withLineEnds swaps that ending to build CRLF and CR files from the same text.
 * Each reader returns an optional; a failed scale read can also fill a reason string, which the
 * refusal test matches by substring. Write-then-read tests tie each writer to its reader, so a
 * change on either side must keep both round trips working.
 */
#include "ScalaTestData.h"

#include "Tuning/ScalaFormats.h"
#include "Tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    using Cents = std::vector<double>;

    // Cents of a ratio, 1200 times its base-2 log, so ratio (9.0 / 8) is about 203.91, as the
    // first reader test also checks.
    double ratio (double r) { return 1200.0 * std::log2 (r); }

    // The last line always gets a line end; an empty list gives a lone LF.
    juce::String lf (std::initializer_list<const char*> lines)
    {
        juce::StringArray a;
        for (auto* l : lines)
            a.add (l);
        return a.joinIntoString ("\n") + "\n";
    }

    // Every LF becomes the given ending, so CRLF and lone-CR files are built from one LF text.
    juce::String withLineEnds (const juce::String& lfText, const char* ending)
    {
        return lfText.replace ("\n", ending);
    }

    // A refused read becomes an empty list, so expectCents then fails on its size check.
    Cents readCents (const juce::String& text)
    {
        const auto scale = ScalaFormats::readScale (text);
        return scale ? scale->intervals : Cents {};
    }

    void expectCents (const Cents& actual, const Cents& expected, double tolerance = 1e-9)
    {
        // ASSERT returns from this helper when the sizes differ, so the loop never indexes past
        // the shorter list.
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], tolerance) << "entry " << i;
    }

    // Degree 0 included, the form in which the reader returns a scale and the writer takes one.
    std::vector<double> twelveTone()
    {
        Cents c;
        for (int k = 0; k <= 12; ++k)
            c.push_back (100.0 * k);
        return c;
    }

    juce::String decode (const std::string& bytes)
    {
        // Passes the length explicitly, so an embedded zero byte reaches the decoder instead of
        // ending the text.
        return ScalaFormats::decodeText (bytes.data(), bytes.size());
    }

    // All seven header fields and no key lines: size 12, keys 0 to 127, middle note 60, reference
    // note 69 at 440 Hz, formal octave 12; tests change one field with replace.
    const juce::String kbmHeader = lf ({ "! mapping", "12", "0", "127", "60", "69", "440.0", "12" });
}

//==============================================================================
TEST (ScalaScaleReader, ReadsTheThreeNoteFile)
{
    // Comment lines are skipped, the first other line is the description, and leading spaces on
    // the count and pitches do no harm; the result opens with degree 0.
    const auto scale = ScalaFormats::readScale (lf ({ "! three.scl", "!", "Three notes", " 3", "!", " 9/8", " 5/4", " 2/1" }));
    ASSERT_TRUE (scale.has_value());
    EXPECT_EQ (scale->description, "Three notes");
    expectCents (scale->intervals, { 0, ratio (9.0 / 8), ratio (5.0 / 4), 1200 });
    EXPECT_NEAR (scale->intervals[1], 203.91, 0.005);
    EXPECT_NEAR (scale->intervals[2], 386.31, 0.005);
}

TEST (ScalaScaleReader, CountAndPitchRules)
{
    // clang-format off
    struct Case { const char* what; juce::String text; Cents expected; };
    // A pitch with a point is cents and one without is a ratio, so 3 is 3/1 and -0.0 is 0 cents;
    // the result always opens with 0 for degree 0, and 1048576/1, twenty octaves, is exactly 24000
    // cents, the bound accepted in either direction.
    const Case cases[] = {
        { "reading stops at the count", lf ({ "d", "2", "100.0", "200.0", "300.0" }), { 0, 100, 200 } },
        { "lines after the count need not be pitches", lf ({ "d", "1", "2/1", "", "not a pitch", "-3/2" }), { 0, 1200 } },
        { "negative cents lie below degree 0", lf ({ "d", "2", "-50.0", "2/1" }), { 0, -50, 1200 } },
        { "0.0 adds a second 0", lf ({ "d", "2", "0.0", "100.0" }), { 0, 0, 100 } },
        { "file order is kept", lf ({ "d", "3", "200.0", "100.0", "2/1" }), { 0, 200, 100, 1200 } },
        { "a bare integer is a ratio", lf ({ "d", "2", "3", "2" }), { 0, ratio (3), 1200 } },
        { "cents with a sign, or a point at either end", lf ({ "d", "3", "+100.", ".5", "-0.0" }), { 0, 100, 0.5, 0 } },
        { "blank and comment lines between pitches", lf ({ "d", "2", "", "! c", "  100.0  ", "\t", "2/1" }), { 0, 100, 1200 } },
        { "a ratio at the bound of 20 octaves", lf ({ "d", "1", "1048576/1" }), { 0, 24000 } },
        { "cents at the bound either way", lf ({ "d", "2", "-24000.0", "24000.0" }), { 0, -24000, 24000 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectCents (readCents (c.text), c.expected);
    }
}

// A scale that is not wholly what its file says is refused with the reason, never installed with
// fewer degrees or with a pitch no key could sound at.
TEST (ScalaScaleReader, AFileThatIsNotWhollyAScaleIsRefusedWithItsReason)
{
    using namespace std::string_literals;

    // clang-format off
    struct Case { const char* what; juce::String text; const char* reason; };
    const Case cases[] = {
        { "5 announced, 3 given",       lf ({ "d", "5", "100.0", "200.0", "2/1" }),          "announces 5 pitches but holds 3" },
        { "a count of -1",              lf ({ "d", "-1", "100.0", "2/1" }),                  "line 2 (\"-1\") is no number of pitches" },
        { "a count beyond any int",     lf ({ "d", "99999999999", "100.0", "2/1" }),         "more than the 4096 pitches" },
        { "a count that is a word",     lf ({ "d", "twelve", "100.0" }),                     "is no number of pitches" },
        { "a count of 0",               lf ({ "d", "0", "100.0" }),                          "no pitch" },
        { "only a count",               lf ({ "d", "3" }),                                   "announces 3 pitches but holds 0" },
        { "no count",                   lf ({ "! a", "! b" }),                               "no count" },
        { "an empty text",              juce::String(),                                      "no count" },
        { "a negative ratio",           lf ({ "d", "2", "-3/2", "2/1" }),                    "line 3 (\"-3/2\") is no pitch" },
        { "0/0",                        lf ({ "d", "2", "0/0", "2/1" }),                     "is no ratio above zero" },
        { "1/0",                        lf ({ "d", "2", "1/0", "2/1" }),                     "is no ratio above zero" },
        { "a ratio of 0",               lf ({ "d", "2", "0", "2/1" }),                       "is no ratio above zero" },
        { "nan",                        lf ({ "d", "2", "nan", "2/1" }),                     "is no pitch" },
        { "inf",                        lf ({ "d", "2", "inf", "2/1" }),                     "is no pitch" },
        { "an exponent",                lf ({ "d", "2", "1e3.0", "2/1" }),                   "is no pitch" },
        { "a ratio of decimals",        lf ({ "d", "2", "1.5/1", "2/1" }),                   "is no pitch" },
        { "a word among the pitches",   lf ({ "d", "3", "3/2", "seven", "2/1" }),            "line 4 (\"seven\") is no pitch" },
        { "a ratio of 23 digits",       lf ({ "d", "2", "99999999999999999999999/1", "2/1" }), "beyond the 20 octaves" },
        { "a ratio no double holds",    "d\n1\n1" + juce::String::repeatedString ("0", 400) + "/1\n", "is no ratio above zero" },
        { "cents just past the bound",  lf ({ "d", "1", "24000.001" }),                      "beyond the 20 octaves" },
        { "cents far below",            lf ({ "d", "1", "-1000000.0" }),                     "beyond the 20 octaves" },
        { "a zero byte in a value",     decode ("d\n3\n100.0\n2\0" "00.0\n2/1\n"s), "line 4" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String failure;
        // failure is filled by the reader; a case that is wrongly accepted fails both
        // expectations.
        EXPECT_FALSE (ScalaFormats::readScale (c.text, &failure).has_value());
        // Matched by substring, so wording around the quoted part can change without breaking a
        // case.
        EXPECT_TRUE (failure.contains (c.reason)) << failure;
    }
}

TEST (ScalaScaleReader, ScalesBeyondTheEnginesDegreeBoundAreRefusedWhole)
{
    // Builds a file whose count line and number of evenly spaced pitches are chosen apart, each
    // pitch in cents with six decimals.
    const auto file = [] (int pitches, int count) {
        juce::String text ("Many\n");
        text << count << "\n";
        for (int i = 1; i <= pitches; ++i)
            text << juce::String (1200.0 * i / pitches, 6) << "\n";
        return text;
    };
    // The most degrees the engine takes; the reader refuses anything beyond it instead of cutting
    // the list down.
    constexpr int bound = TuningEngine::maxScaleDegrees;

    const auto atBound = ScalaFormats::readScale (file (bound, bound));
    ASSERT_TRUE (atBound.has_value());
    // bound pitches plus degree 0 give bound + 1 entries.
    EXPECT_EQ (atBound->intervals.size(), (size_t) bound + 1);

    EXPECT_FALSE (ScalaFormats::readScale (file (bound + 1, bound + 1)).has_value());
    // A count of INT_MAX with one pitch too many is refused as well.
    EXPECT_FALSE (ScalaFormats::readScale (file (bound + 1, 0x7fffffff)).has_value()) << "a count of its own does not help";
    // With the count at the bound, the extra pitch line lies past the count and is never read, so
    // the file is accepted.
    EXPECT_EQ (ScalaFormats::readScale (file (bound + 1, bound))->intervals.size(), (size_t) bound + 1)
        << "pitches after the count are not read";
}

TEST (ScalaScaleReader, OnlyTheFirstTokenOfAPitchLineCounts)
{
    // The rest of a pitch line is a comment, so it cannot change the pitch's kind.
    expectCents (readCents (lf ({ "d", "4", "700.0 ! 3/2", "5 ! approx 5.0", "3/2 fifth", "1200.\tcents" })),
                 { 0, 700, ratio (5), ratio (1.5), 1200 });
    // A '!' right after the number still ends the first token.
    expectCents (readCents (lf ({ "d", "1", "100.0!no space" })), { 0, 100 });
    // The count line "3 notes" reads as 3, so the fourth pitch is never read.
    expectCents (readCents (lf ({ "d", "3 notes", "100.0", "200.0", "300.0", "400.0" })), { 0, 100, 200, 300 });
}

TEST (ScalaScaleReader, EmptyDescriptionLineIsTheDescription)
{
    // The first non-comment line is the description even when blank, so " 3" after it is the
    // count.
    const auto scale = ScalaFormats::readScale (lf ({ "! 12 TET with a blank description", "!", "", " 3", "!", " 100.0", " 200.0", " 2/1" }));
    ASSERT_TRUE (scale.has_value());
    EXPECT_TRUE (scale->description.isEmpty());
    expectCents (scale->intervals, { 0, 100, 200, 1200 });

    // No comment at all before it: the first line is still the description.
    const auto bare = ScalaFormats::readScale (lf ({ "", "2", "100.0", "2/1" }));
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->description.isEmpty());
    expectCents (bare->intervals, { 0, 100, 1200 });
}

TEST (ScalaScaleReader, OnlyAFirstColumnBangMarksTheDescriptionLineAsAComment)
{
    // " !Bang" is no comment because its '!' is not in the first column, and trimmed it becomes
    // the description; indented '!' lines after the description are still skipped.
    const auto scale = ScalaFormats::readScale (lf ({ "! x.scl", "!", " !Bang", "  ! an indented comment", "2", "\t! another", "3/2", "2/1" }));
    ASSERT_TRUE (scale.has_value());
    EXPECT_EQ (scale->description, "!Bang");
    expectCents (scale->intervals, { 0, ratio (1.5), 1200 });
}

TEST (ScalaScaleReader, AcceptsEveryLineEnd)
{
    // The description loses its outer spaces and keeps the inner ones.
    const auto text = lf ({ "! x.scl", "!", "  Name with spaces  ", "3", "!", "100.0", "5/4", "2/1" });

    for (const char* ending : { "\n", "\r\n", "\r" })
    {
        const auto scale = ScalaFormats::readScale (withLineEnds (text, ending));
        ASSERT_TRUE (scale.has_value());
        EXPECT_EQ (scale->description, "Name with spaces");
        expectCents (scale->intervals, { 0, 100, ratio (1.25), 1200 });
    }

    // No line end after the last line.
    expectCents (readCents ("d\r\n1\r\n2/1"), { 0, 1200 });
}

TEST (ScalaText, DecodesUtf8AndFallsBackToLatin1)
{
    // Valid UTF-8 comes back unchanged.
    EXPECT_EQ (decode ("Gamme \xc3\xa9tendue"), juce::CharPointer_UTF8 ("Gamme \xc3\xa9tendue"));
    EXPECT_EQ (decode ("\xef\xbb\xbf"
                       "abc"),
               "abc")
        << "the byte-order mark is dropped";
    // Text that is not valid UTF-8 is read as Latin-1, one character per byte, here written as the
    // UTF-8 of those characters; the three cases below follow the same rule.
    EXPECT_EQ (decode ("Gamme \xe9tendue \xb0"), juce::CharPointer_UTF8 ("Gamme \xc3\xa9tendue \xc2\xb0"));
    EXPECT_EQ (decode ("\xc0\xaf"), juce::CharPointer_UTF8 ("\xc3\x80\xc2\xaf")) << "an overlong form is not UTF-8";
    EXPECT_EQ (decode ("\xed\xa0\x80"), juce::CharPointer_UTF8 ("\xc3\xad\xc2\xa0\xc2\x80")) << "a surrogate is not UTF-8";
    EXPECT_EQ (decode ("ab\xc3"), juce::CharPointer_UTF8 ("ab\xc3\x83")) << "a cut sequence is not UTF-8";
    // A null pointer with length 0 gives the empty string.
    EXPECT_EQ (ScalaFormats::decodeText (nullptr, 0), "");

    // A Latin-1 description reads as its characters and becomes valid UTF-8 again.
    const auto scale = ScalaFormats::readScale (decode ("! latin.scl\r\nEchelle \xe0 la fran\xe7"
                                                        "aise\r\n1\r\n2/1\r\n"));
    ASSERT_TRUE (scale.has_value());
    EXPECT_EQ (scale->description, juce::CharPointer_UTF8 ("Echelle \xc3\xa0 la fran\xc3\xa7"
                                                           "aise"));
    const auto utf8 = scale->description.toStdString();
    // Converted back to bytes, the description must be valid UTF-8, so a Latin-1 file's text can
    // be written out as UTF-8.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (utf8.c_str(), (int) utf8.size()));
}

//==============================================================================
TEST (ScalaScaleWriter, WritesTheDefaultScaleInSixteenLines)
{
    // CRLF throughout: a filename comment, a bare '!', the name, the count, then every degree
    // except 0 in cents with six decimals.
    const auto text = ScalaFormats::writeScale ("12-TET Standard", twelveTone());

    EXPECT_EQ (text, "! 12-TET Standard.scl\r\n!\r\n12-TET Standard\r\n12\r\n"
                     "100.000000\r\n200.000000\r\n300.000000\r\n400.000000\r\n500.000000\r\n600.000000\r\n"
                     "700.000000\r\n800.000000\r\n900.000000\r\n1000.000000\r\n1100.000000\r\n1200.000000\r\n");
    // Four header lines and twelve pitches make 16; trimEnd drops the final CRLF so no empty line
    // is counted.
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 16);
}

TEST (ScalaScaleWriter, WriteThenReadGivesBackTheScale)
{
    // clang-format off
    const std::vector<std::pair<juce::String, Cents>> scales {
        { "Just Intonation", { 0, 111.731285, 203.910002, 315.641287, 386.313714, 498.044999, 701.955001, 1200 } },
        { juce::CharPointer_UTF8 ("Gamme \xc3\xa9tendue"), { 0, 0.5, 1248 } },
        { "Tritave", { 0, 146.304231, 1901.955 } },
    };
    // clang-format on

    for (const auto& [name, cents] : scales)
    {
        const auto scale = ScalaFormats::readScale (ScalaFormats::writeScale (name, cents));
        ASSERT_TRUE (scale.has_value());
        EXPECT_EQ (scale->description, name);
        // Six decimals on the way out round each value by at most 5e-7, the tolerance used here.
        expectCents (scale->intervals, cents, 5e-7);
    }

    // A line break in a name cannot end the description line early.
    const auto broken = ScalaFormats::readScale (ScalaFormats::writeScale ("Two\nlines", { 0, 100, 1200 }));
    ASSERT_TRUE (broken.has_value());
    // The writer turns the line break into a space.
    EXPECT_EQ (broken->description, "Two lines");
    expectCents (broken->intervals, { 0, 100, 1200 });

    // A name that begins with '!' is written on an indented line, so it is no comment and reads back whole.
    for (const juce::String name : { "!Weird", "! spaced", "!!" })
    {
        const auto text = ScalaFormats::writeScale (name, twelveTone());
        // The name line gets one leading space, and the reader trims it off again.
        EXPECT_TRUE (text.startsWith ("! " + name + ".scl\r\n!\r\n " + name + "\r\n12\r\n")) << name;
        const auto back = ScalaFormats::readScale (text);
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ (back->description, name);
        expectCents (back->intervals, twelveTone(), 5e-7);
    }

    // An empty name reads back as an empty description (the caller names the scale after the file).
    const auto unnamed = ScalaFormats::readScale (ScalaFormats::writeScale ({}, { 0, 700, 1200 }));
    ASSERT_TRUE (unnamed.has_value());
    EXPECT_TRUE (unnamed->description.isEmpty());
    expectCents (unnamed->intervals, { 0, 700, 1200 });
}

//==============================================================================
TEST (KeyboardMappingReader, HeaderOnlyFileIsTheIdentityOfItsSize)
{
    // With no key lines, size 12 gives entries 0 to 11, each key on its own degree.
    const auto m = ScalaFormats::readKeyboardMapping (kbmHeader);
    ASSERT_TRUE (m.has_value());
    EXPECT_EQ (m->mapSize, 12);
    EXPECT_EQ (m->firstNote, 0);
    EXPECT_EQ (m->lastNote, 127);
    EXPECT_EQ (m->middleNote, 60);
    EXPECT_EQ (m->referenceNote, 69);
    EXPECT_EQ (m->referenceFrequency, 440.0);
    EXPECT_EQ (m->formalOctave, 12);
    EXPECT_EQ (m->mapping, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST (KeyboardMappingReader, FieldAndEntryRules)
{
    // clang-format off
    struct Case { const char* what; juce::String text; int mapSize; std::vector<int> mapping; };
    // The size is kept as written even when 0 or negative, and such sizes still read up to 12
    // entries over the identity 0 to 11; x or X mean unmapped (-1), missing entries fill with
    // their own index, extras past the size are dropped, unreadable ones read 0 and values beyond
    // int saturate.
    const Case cases[] = {
        { "size 0 reads up to 12 entries and keeps size 0",
          lf ({ "0", "0", "127", "60", "60", "261.6", "0", "5", "6" }), 0, { 5, 6, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a negative size reads like 0", lf ({ "-3", "0", "127", "60", "60", "261.6", "0" }), -3,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "x and X are unmapped keys", lf ({ "4", "0", "127", "60", "69", "440", "4", "0", "x", "X", "3" }), 4, { 0, -1, -1, 3 } },
        { "the first token of an entry counts", lf ({ "3", "0", "127", "60", "69", "440", "3", "x ! unmapped", "2 ! two", "1" }), 3,
          { -1, 2, 1 } },
        { "missing entries map straight through", lf ({ "5", "0", "127", "60", "69", "440", "5", "4", "x" }), 5, { 4, -1, 2, 3, 4 } },
        { "entries beyond the size are ignored", lf ({ "2", "0", "127", "60", "69", "440", "2", "1", "0", "7", "8" }), 2, { 1, 0 } },
        { "an unreadable entry reads as 0", lf ({ "2", "0", "127", "60", "69", "440", "2", "garbage", "1" }), 2, { 0, 1 } },
        { "huge entries saturate", lf ({ "2", "0", "127", "60", "69", "440", "2", "99999999999", "-99999999999" }), 2,
          { std::numeric_limits<int>::max(), std::numeric_limits<int>::min() } },
        { "a negative entry other than x is kept", lf ({ "2", "0", "127", "60", "69", "440", "2", "-2", "2000000" }), 2, { -2, 2000000 } },
        { "a size far below 0 reads like 0", lf ({ "-200", "0", "127", "60", "69", "440", "2000000" }), -200,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "the largest size", kbmHeader.replace ("\n12\n0\n", "\n128\n0\n"), 128, {} },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = ScalaFormats::readKeyboardMapping (c.text);
        ASSERT_TRUE (m.has_value());
        EXPECT_EQ (m->mapSize, c.mapSize);

        // An empty expected list means only the entry count is checked, as for the 128-key case.
        if (! c.mapping.empty())
            EXPECT_EQ (m->mapping, c.mapping);
        else
            EXPECT_EQ ((int) m->mapping.size(), c.mapSize);
    }
}

// Files and saved states go through one check, so whatever a file installs a saved state keeps.
TEST (KeyboardMappingCheck, BoundsTheKeysFillsThemUpAndDropsUnusableFrequencies)
{
    // Formal octave and middle note are set far out of range to show that checkedMapping passes
    // them through untouched.
    const auto make = [] (int mapSize, std::vector<int> keys, double hz) {
        KeyboardMapping m;
        m.mapSize = mapSize;
        m.mapping = std::move (keys);
        m.referenceFrequency = hz;
        m.formalOctave = 2000000;
        m.middleNote = 300;
        return m;
    };

    // clang-format off
    struct Case { const char* what; KeyboardMapping in; std::optional<std::vector<int>> keys; double hz; };
    // A frequency outside 1 Hz to 20 kHz, or not finite, becomes 0; a size or key count above 128
    // refuses the whole mapping; sizes of 0 and below keep 12 keys, so make (5, { 3 }) fills to 3,
    // 1, 2, 3, 4.
    const Case cases[] = {
        { "kept as it is", make (3, { 0, -1, 2 }, 261.625565), std::vector<int> { 0, -1, 2 }, 261.625565 },
        { "filled up to the map size", make (5, { 3 }, 440.0), std::vector<int> { 3, 1, 2, 3, 4 }, 440.0 },
        { "a linear mapping keeps 12 keys", make (0, {}, 440.0), std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 440.0 },
        { "a size far below 0 too", make (-200, { -2 }, 440.0), std::vector<int> { -2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 440.0 },
        { "extreme entries are kept", make (2, { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() }, 1.0),
          std::vector<int> { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() }, 1.0 },
        { "the highest frequency", make (1, { 0 }, 20000.0), std::vector<int> { 0 }, 20000.0 },
        { "a tiny frequency is none", make (1, { 0 }, 1e-300), std::vector<int> { 0 }, 0.0 },
        { "below 1 Hz is none", make (1, { 0 }, 0.5), std::vector<int> { 0 }, 0.0 },
        { "above 20 kHz is none", make (1, { 0 }, 20000.5), std::vector<int> { 0 }, 0.0 },
        { "not a number is none", make (1, { 0 }, std::nan ("")), std::vector<int> { 0 }, 0.0 },
        { "infinity is none", make (1, { 0 }, std::numeric_limits<double>::infinity()), std::vector<int> { 0 }, 0.0 },
        { "the largest size", make (128, {}, 440.0), std::nullopt, 440.0 },
        { "a size above the keyboard", make (129, {}, 440.0), std::nullopt, 0.0 },
        { "more keys than the keyboard", make (0, std::vector<int> (129, 0), 440.0), std::nullopt, 0.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto checked = ScalaFormats::checkedMapping (c.in);
        // The same refusal rule the cases follow: more than 128 in size or in keys.
        const bool refused = c.in.mapSize > 128 || c.in.mapping.size() > 128;
        ASSERT_EQ (checked.has_value(), ! refused);

        if (refused)
            continue;

        if (c.keys)
            EXPECT_EQ (checked->mapping, *c.keys);
        else
            EXPECT_EQ ((int) checked->mapping.size(), c.in.mapSize);

        EXPECT_EQ (checked->referenceFrequency, c.hz);
        // The size passes through unchanged, negative ones included.
        EXPECT_EQ (checked->mapSize, c.in.mapSize);
        EXPECT_EQ (checked->formalOctave, 2000000);
        EXPECT_EQ (checked->middleNote, 300) << "the engine clamps the notes";
    }
}

// Blank and '!' lines are no fields, so the fourth text holds only six; sizes above 128 are
// refused, 4294967308 included, rather than cut down to 32 bits.
TEST (KeyboardMappingReader, RefusesShortFilesAndOversizedMaps)
{
    // clang-format off
    const juce::String refused[] = {
        {},
        lf ({ "! only comments" }),
        lf ({ "12", "0", "127", "60", "69", "440.0" }),
        lf ({ "12", "", "0", "127", "", "60", "69", "! 440.0" }),
        kbmHeader.replace ("\n12\n0\n", "\n129\n0\n"),
        kbmHeader.replace ("\n12\n0\n", "\n2147483647\n0\n"),
        kbmHeader.replace ("\n12\n0\n", "\n4294967308\n0\n"),   // would wrap to 12
    };
    // clang-format on

    for (const auto& text : refused)
        EXPECT_FALSE (ScalaFormats::readKeyboardMapping (text).has_value()) << text;
}

TEST (KeyboardMappingReader, ReferenceFrequencyIsTakenAsWrittenWithinRange)
{
    // clang-format off
    struct Case { const char* frequency; double expected; };
    // Any frequency from 1 to 20000 Hz inclusive is kept as written; anything else, unreadable
    // text included, becomes 0 while the rest of the file is still read.
    const Case cases[] = {
        { "261.6255653", 261.6255653 },   // middle C, far outside the master-tune range, still honoured
        { "20000", 20000.0 },
        { "8.1758 ! A0", 8.1758 },
        { "1", 1.0 },
        { "0", 0.0 },                     // no frequency: the reference note sounds at master tune
        { "-440", 0.0 },
        { "0.999", 0.0 },
        { "1e-300", 0.0 },                // would silence every note
        { "20000.5", 0.0 },
        { "inf", 0.0 },
        { "nan", 0.0 },
        { "abc", 0.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // 440.0 appears once in the header, so replace changes only the frequency line.
        const auto m = ScalaFormats::readKeyboardMapping (kbmHeader.replace ("440.0", c.frequency));
        ASSERT_TRUE (m.has_value()) << c.frequency;
        EXPECT_EQ (m->referenceFrequency, c.expected) << c.frequency;
    }
}

TEST (KeyboardMappingReader, NotesAndUnreadableNumbers)
{
    // Each field is read on its own: abc as the middle note gives 0, x as the frequency gives 0,
    // and out-of-range notes such as -5 are kept as written.
    const auto m = ScalaFormats::readKeyboardMapping (lf ({ "12 ! size", "21", "108", "abc", "-5", "x", "200" }));
    ASSERT_TRUE (m.has_value());
    EXPECT_EQ (m->firstNote, 21);
    EXPECT_EQ (m->lastNote, 108);
    EXPECT_EQ (m->middleNote, 0);
    EXPECT_EQ (m->referenceNote, -5) << "passed on for the engine to clamp";
    EXPECT_EQ (m->referenceFrequency, 0.0);
    EXPECT_EQ (m->formalOctave, 200);
}

TEST (KeyboardMappingReader, AcceptsEveryLineEnd)
{
    const auto text = lf ({ "! m.kbm", "!", "3", "0", "127", "60", "69", "440.0", "3", "! map", "0", "x", "2" });

    for (const char* ending : { "\n", "\r\n", "\r" })
    {
        const auto m = ScalaFormats::readKeyboardMapping (withLineEnds (text, ending));
        ASSERT_TRUE (m.has_value());
        // The comment line between the fields and the keys is skipped at every line end, leaving
        // entries 0, x and 2.
        EXPECT_EQ (m->mapping, (std::vector<int> { 0, -1, 2 }));
    }
}

//==============================================================================
TEST (KeyboardMappingWriter, DefaultsGiveTheTwelveToneIdentity)
{
    KeyboardMapping defaults;
    // Only the mapping is set; the expected text shows the other defaults: 12, 0, 127, 60, 69, 440
    // and 12.
    defaults.mapping = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

    // Two comment lines, the seven fields with the frequency at six decimals, then one line per
    // key.
    EXPECT_EQ (ScalaFormats::writeKeyboardMapping ("12-TET Standard", defaults),
               "! Keyboard mapping for 12-TET Standard\r\n! Generated by scala-tuning-engine module\r\n"
               "12\r\n0\r\n127\r\n60\r\n69\r\n440.000000\r\n12\r\n"
               "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n");
}

TEST (KeyboardMappingWriter, FieldsAndUnmappedKeys)
{
    KeyboardMapping m;
    m.mapSize = 3;
    m.firstNote = 21;
    m.lastNote = 108;
    m.middleNote = 61;
    m.referenceNote = 61;
    m.referenceFrequency = 277.182631;
    m.formalOctave = 0;
    m.mapping = { 0, -1, 2 };

    // Unmapped keys (-1) are written as x, and formal octave 0 is written as 0.
    EXPECT_EQ (ScalaFormats::writeKeyboardMapping ("Scale", m),
               "! Keyboard mapping for Scale\r\n! Generated by scala-tuning-engine module\r\n"
               "3\r\n21\r\n108\r\n61\r\n61\r\n277.182631\r\n0\r\n0\r\nx\r\n2\r\n");

    // Keys beyond the mapping are written as the degrees they read back as.
    KeyboardMapping empty;
    empty.mapSize = 3;
    // With size 3 and no entries, keys are written as their own index 0, 1, 2, the values the
    // reader fills in for missing entries.
    EXPECT_TRUE (ScalaFormats::writeKeyboardMapping ("S", empty).endsWith ("\r\n12\r\n0\r\n1\r\n2\r\n"));
    empty.mapping = { 5 };
    // Given entries come first and the rest are filled by index.
    EXPECT_TRUE (ScalaFormats::writeKeyboardMapping ("S", empty).endsWith ("\r\n12\r\n5\r\n1\r\n2\r\n"));
}

// Other readers refuse a negative map size, and key lines after a size of 0.
TEST (KeyboardMappingWriter, LinearMappingsAreWrittenAsSizeZeroWithoutKeys)
{
    // Every size of 0 or below is written as 0 with no key lines, whatever the mapping holds.
    for (int size : { 0, -1, -200 })
    {
        KeyboardMapping m;
        m.mapSize = size;
        m.middleNote = 62;
        m.referenceNote = 62;
        m.referenceFrequency = 293.664768;
        m.formalOctave = 7;
        m.mapping = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

        EXPECT_EQ (ScalaFormats::writeKeyboardMapping ("Seven", m),
                   "! Keyboard mapping for Seven\r\n! Generated by scala-tuning-engine module\r\n"
                   "0\r\n0\r\n127\r\n62\r\n62\r\n293.664768\r\n7\r\n")
            << size;
    }
}

TEST (KeyboardMappingWriter, WriteThenReadGivesBackTheMapping)
{
    KeyboardMapping m;
    m.mapSize = 7;
    m.firstNote = 10;
    m.lastNote = 100;
    m.middleNote = 59;
    m.referenceNote = 57;
    m.referenceFrequency = 261.625565;
    m.formalOctave = 7;
    m.mapping = { 0, -1, 2, 3, -1, 5, 6 };

    // A CRLF in the name must not break the header comment, and every field and key must come back
    // equal.
    const auto back = ScalaFormats::readKeyboardMapping (ScalaFormats::writeKeyboardMapping ("Multi\r\nline", m));
    ASSERT_TRUE (back.has_value());
    tollvane::test::expectSameMapping (*back, m);
}
