/*
 * Checks that the Scala scale (.scl) and keyboard-mapping (.kbm) readers accept a set of good
 * files, refuse or fully read malformed ones, and keep their results in range under random byte
 * mutation. Tests on the external test data skip when that data is absent, while the project's own
 * fixture folder is read unconditionally. Two helpers carry the shared checks:
 * expectRefusedOrReadWhole asserts the range rules that any accepted result must keep, and
 * forEachMalformedFixture pairs each fixture file with exactly one expected row before running a
 * per-format check on its text.
 */
#include "ScalaTestData.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tollvane::test;

namespace
{
    // What a reader may make of a malformed file: nothing, or a scale or mapping whole and in range.
    void expectRefusedOrReadWhole (const juce::File& file)
    {
        // Names the file in any failure below, since this helper runs for many files in a loop.
        SCOPED_TRACE (file.getFileName().toStdString());
        // The file is read as text the same way for both formats, so only the extension decides
        // which reader runs.
        const auto text = scalaFileText (file);

        // Any file not ending in .scl goes to the mapping reader, so an unexpected file in the
        // folder is still checked, as a mapping.
        if (file.hasFileExtension ("scl"))
        {
            // A refusal is acceptable; only an accepted scale is held to the rules below.
            if (const auto scale = ScalaFormats::readScale (text))
            {
                // An accepted scale holds at least the leading 0 and one pitch; the good files
                // show this count, e.g. 31edo reads as 32 entries.
                EXPECT_GE (scale->intervals.size(), 2u);
                // Every entry, negative ones included, must lie within maxPitchCents in magnitude.
                for (auto c : scale->intervals)
                    EXPECT_TRUE (std::abs (c) <= ScalaFormats::maxPitchCents);
            }
        }
        else if (const auto m = ScalaFormats::readKeyboardMapping (text))
        {
            // A mapSize of 0 still yields 12 entries; otherwise there is one entry per key of the
            // map, e.g. mapSize 3 gives exactly 3.
            EXPECT_EQ ((int) m->mapping.size(), m->mapSize > 0 ? m->mapSize : 12);
            // A file that announces a larger map must be refused or cut to maxMapSize.
            EXPECT_LE (m->mapSize, ScalaFormats::maxMapSize);
        }
    }

    // Checks each of the project's malformed files that match `pattern` against its row: every
    // file has one, and every row a file.
    template <typename Want, typename Check>
    void forEachMalformedFixture (const char* pattern, const std::map<juce::String, Want>& rows, Check check)
    {
        // Only the bad subfolder of the fixture folder is searched, and pattern narrows it to one
        // format.
        const auto files = filesIn (scalaFixtureFolder().getChildFile ("bad"), pattern);
        // Equal counts plus the lookup below make files and rows match one to one; on a mismatch
        // this helper returns before checking any file.
        ASSERT_EQ ((size_t) files.size(), rows.size());

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            // Every fixture must also keep the general range rules, whatever its row expects.
            expectRefusedOrReadWhole (file);

            // Rows are keyed by bare file name, so a fixture in a deeper folder would find no row.
            const auto row = rows.find (file.getFileName());
            // Aborts only this helper call, and the trace above names the file that has no row.
            ASSERT_NE (row, rows.end());
            // The format's own check receives the file's text and the row's expectation.
            check (scalaFileText (file), row->second);
        }
    }
}

TEST (ScalaTestFiles, EveryGoodFileReads)
{
    // Skips the test when the external Scala test data is not available.
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    // With the data present, a missing files folder is a failure that prints its full path.
    ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();

    const auto scales = filesIn (folder, "*.scl");
    const auto mappings = filesIn (folder, "*.kbm");
    // A floor of ten files per format keeps the loops below from passing on a pattern that matches
    // nothing.
    EXPECT_GE (scales.size(), 10);
    EXPECT_GE (mappings.size(), 10);

    for (const auto& f : scales)
    {
        // The readers take the file's text, not its path, so they can be fed mutated text later.
        const auto scale = ScalaFormats::readScale (scalaFileText (f));
        ASSERT_TRUE (scale.has_value()) << f.getFileName();
        EXPECT_GE (scale->intervals.size(), 2u) << f.getFileName();
        // The last entry is the scale's period and must lie above the root.
        EXPECT_GT (scale->intervals.back(), 0.0) << f.getFileName();
    }

    for (const auto& f : mappings)
        EXPECT_TRUE (ScalaFormats::readKeyboardMapping (scalaFileText (f)).has_value()) << f.getFileName();
}

TEST (ScalaTestFiles, SpecificFilesReadAsTheyMean)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    // Reads one named file of the folder as a scale.
    auto scale = [&] (const char* name) { return ScalaFormats::readScale (scalaFileText (folder.getChildFile (name))); };

    const auto plain = scale ("31edo.scl");
    // The same scale with DOS line ends must read identically, description included, so carriage
    // returns never end up in the text.
    const auto dos = scale ("31edo_dos_lineends.scl");
    ASSERT_TRUE (plain && dos);
    EXPECT_EQ (plain->description, "31 equal divisions of octave");
    // 32 entries: the leading 0 plus the 31 divisions.
    EXPECT_EQ (plain->intervals.size(), 32u);
    EXPECT_EQ (plain->intervals, dos->intervals);
    EXPECT_EQ (plain->description, dos->description);

    const auto noDescription = scale ("12-intune-nodesc.scl");
    ASSERT_TRUE (noDescription);
    // A scale without a description line is still accepted, with an empty description.
    EXPECT_TRUE (noDescription->description.isEmpty());
    EXPECT_EQ (noDescription->intervals.size(), 13u);
    EXPECT_EQ (noDescription->intervals.back(), 1200.0);

    const auto alpha = scale ("carlos-alpha.scl");
    ASSERT_TRUE (alpha);
    // A single pitch of 78 cents is a valid scale of two entries.
    EXPECT_EQ (alpha->intervals, (std::vector<double> { 0.0, 78.0 }));

    const auto marvel = scale ("marvel12.scl"); // commented-out scale after the pitches
    ASSERT_TRUE (marvel);
    // The commented-out scale is ignored: 12 pitches plus the leading 0.
    EXPECT_EQ (marvel->intervals.size(), 13u);
    EXPECT_EQ (marvel->intervals.back(), 1200.0);

    // The two mapping files differ in line ends per their names; equal map size, entries and
    // frequency show that both read alike.
    const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-note69-dosle.kbm")));
    const auto lfMapping = ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-note69.kbm")));
    ASSERT_TRUE (mapping && lfMapping);
    // A map size of 0, yet the entries must still match the LF file's.
    EXPECT_EQ (mapping->mapSize, 0);
    EXPECT_EQ (mapping->mapping, lfMapping->mapping);
    EXPECT_EQ (mapping->referenceFrequency, lfMapping->referenceFrequency);
}

TEST (ScalaTestFiles, BadFilesAreRefusedOrReadWhole)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto folder = scalaTestDataFolder().getChildFile ("files/bad");
    // The bad files live under files/bad of the external data.
    ASSERT_TRUE (folder.isDirectory());
    const auto files = filesIn (folder, "*");
    // At least ten bad files, so the loop below cannot pass without checking anything.
    EXPECT_GE (files.size(), 10);

    // Every file of the folder, whatever its extension, goes through the general checks.
    for (const auto& f : files)
        expectRefusedOrReadWhole (f);

    // A file that ends before its formal octave has too few data lines.
    EXPECT_FALSE (ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-bad.kbm"))).has_value());

    // Each of the malformed scales is 17 pitches with one line gone wrong: read as the other
    // 16, it would be another scale. Lines after the 17th are not part of the scale.
    // clang-format off
    const struct { const char* file; size_t entries; const char* reason; } scales[] = {
        { "badnote.scl",     0,  "line 12 (\"What is this\") is no pitch" },
        { "blanknote.scl",   0,  "announces 17 pitches but holds 16" },
        { "missingnote.scl", 0,  "announces 17 pitches but holds 16" },
        { "extraline.scl",   18, "" },
    };
    // clang-format on

    for (const auto& s : scales)
    {
        SCOPED_TRACE (s.file);
        juce::String failure;
        // failure receives the reader's reason when it refuses.
        const auto scale = ScalaFormats::readScale (scalaFileText (folder.getChildFile (s.file)), &failure);
        // A refused scale counts as 0 entries; extraline.scl is accepted with 18, the leading 0
        // plus its 17 pitches.
        EXPECT_EQ (scale ? scale->intervals.size() : 0u, s.entries);
        // An empty reason is contained in any string, so for the accepted file this check always
        // holds.
        EXPECT_TRUE (failure.contains (s.reason)) << failure;
    }
}

TEST (ScalaTestFiles, MutatedFilesNeverBreakTheReaders)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    // Scales and mappings together; each round takes the next file by index, so 4000 rounds
    // revisit every file many times.
    auto files = filesIn (folder, "*.scl");
    files.addArray (filesIn (folder, "*.kbm"));
    // The modulo below needs at least one file.
    ASSERT_FALSE (files.isEmpty());

    // A fixed seed makes every run apply the same edits, so a failing round can be reproduced.
    juce::Random random (20261215);
    // Digits, the formats' punctuation, whitespace including CR, and a few non-ASCII bytes used
    // for replacement and insertion.
    const char pieces[] = "0123456789./-!xX \t\r\n\xe9\xc3\xff";

    for (int round = 0; round < 4000; ++round)
    {
        const auto& file = files.getReference (round % files.size());
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // Raw bytes rather than decoded text, so edits can break multi-byte sequences and line
        // ends alike.
        std::string data (static_cast<const char*> (bytes.getData()), bytes.getSize());

        // One to eight edits; the loop also stops once the data is empty, since no position would
        // remain for at.
        for (int edits = 1 + random.nextInt (8); --edits >= 0 && ! data.empty();)
        {
            // at always indexes an existing byte because the data is not empty here.
            const auto at = (size_t) random.nextInt ((int) data.size());

            switch (random.nextInt (4))
            {
                case 0:
                    // sizeof minus one leaves out the string's terminating NUL.
                    data[at] = pieces[random.nextInt ((int) sizeof (pieces) - 1)];
                    break;
                case 1:
                    data.insert (at, 1, pieces[random.nextInt ((int) sizeof (pieces) - 1)]);
                    break;
                case 2:
                    // Erases 1 to 20 bytes; std::string::erase stops at the end when fewer remain.
                    data.erase (at, 1 + (size_t) random.nextInt (20));
                    break;
                default:
                    // Truncates at the chosen position, e.g. at 0 empties the data and ends the
                    // edit loop.
                    data.resize (at);
                    break;
            }
        }

        // The readers see the mutation as they would see a loaded file, after decodeText.
        const auto text = ScalaFormats::decodeText (data.data(), data.size());

        // Every mutated text goes to both readers, whatever format it started as.
        if (const auto scale = ScalaFormats::readScale (text))
        {
            // ASSERT ends the test at the first broken round, printing its data.
            ASSERT_GE (scale->intervals.size(), 2u);
            for (auto c : scale->intervals)
                ASSERT_TRUE (std::abs (c) <= ScalaFormats::maxPitchCents) << data;
        }

        if (const auto m = ScalaFormats::readKeyboardMapping (text))
        {
            ASSERT_LE (m->mapSize, ScalaFormats::maxMapSize) << data;
            // The same entry-count rule as for the bad files: 12 entries when mapSize is 0.
            ASSERT_EQ ((int) m->mapping.size(), m->mapSize > 0 ? m->mapSize : 12) << data;
            // A reference frequency is either 0, meaning none usable, or positive up to
            // maxReferenceFrequency.
            ASSERT_TRUE (m->referenceFrequency == 0.0
                         || (m->referenceFrequency > 0.0 && m->referenceFrequency <= ScalaFormats::maxReferenceFrequency));
        }
    }
}

//==============================================================================
// The project's own malformed files: each is refused, or read as far as it is valid, exactly as
// its row says; every file in the folder has a row.
TEST (ScalaFixtureFiles, MalformedScalesAreRefusedWithTheirReasonOrReadWhole)
{
    // One row: the cents a file must read as, or none together with the text its refusal reason
    // must contain.
    struct Want
    {
        std::optional<std::vector<double>> cents; // none: refused
        // Left empty for accepted files, where it is not checked.
        const char* reason = "";
    };

    // clang-format off
    const std::map<juce::String, Want> expected {
        { "count-that-is-no-number.scl",         { std::nullopt, "line 4 (\"twelve\") is no number of pitches" } },
        { "description-only.scl",                { std::nullopt, "no count" } },
        { "empty.scl",                           { std::nullopt, "no count" } },
        { "fewer-pitches-than-counted.scl",      { std::nullopt, "announces 7 pitches but holds 3" } },
        { "no-pitches.scl",                      { std::nullopt, "announces 5 pitches but holds 0" } },
        { "pitch-lines-that-are-no-pitches.scl", { std::nullopt, "line 6 (\"seven\") is no pitch" } },
        { "ratio-beyond-twenty-octaves.scl",     { std::nullopt, "line 6 (\"99999999999999999999999/1\") lies beyond the 20 octaves" } },
        { "ratio-too-large-for-a-number.scl",    { std::nullopt, "line 6 (\"1e400/1\") is no pitch" } },
        { "ratios-over-zero.scl",                { std::nullopt, "line 5 (\"3/0\") is no ratio above zero" } },
        { "text-after-the-last-pitch.scl",       { std::vector<double> { 0, 700, 1200 } } },
        { "words-among-the-pitches.scl",         { std::nullopt, "line 7 (\"not a pitch at all\") is no pitch" } },
        { "zero-byte-in-a-pitch-line.scl",       { std::nullopt, "line 7" } },
    };
    // clang-format on

    forEachMalformedFixture ("*.scl", expected, [] (const juce::String& text, const Want& want) {
        juce::String failure;
        // failure is filled only when the reader refuses.
        const auto scale = ScalaFormats::readScale (text, &failure);
        // Acceptance must match the row; the reason is printed when it does not.
        ASSERT_EQ (scale.has_value(), want.cents.has_value()) << failure;

        if (scale)
        {
            ASSERT_EQ (scale->intervals.size(), want.cents->size());
            // Compared within 1e-9 since the cents come from parsed text, e.g. 0, 700 and 1200 for
            // text-after-the-last-pitch.
            for (size_t i = 0; i < scale->intervals.size(); ++i)
                EXPECT_NEAR (scale->intervals[i], (*want.cents)[i], 1e-9) << "entry " << i;
        }
        else
        {
            EXPECT_TRUE (failure.contains (want.reason)) << failure;
        }
    });
}

TEST (ScalaFixtureFiles, MalformedMappingsAreRefusedOrReadAsFarAsTheyAreValid)
{
    // straight(k) maps key i to degree i for i from 0 to k-1, e.g. straight(3) is {0, 1, 2}.
    const auto straight = [] (int keys) {
        std::vector<int> mapping;
        for (int k = 0; k < keys; ++k)
            mapping.push_back (k);
        return mapping;
    };

    // Every file but the one whose row says otherwise: 12 keys from middle C, A4 at 440 Hz.
    const auto twelveFromMiddleC = [] (std::vector<int> mapping, double hz = 440.0) {
        // Arguments in the order the row comment implies: map size 12, keys 0 to 127, middle note
        // 60, reference note 69 at hz, formal octave 12, then the entries.
        return KeyboardMapping { 12, 0, 127, 60, 69, hz, 12, std::move (mapping) };
    };

    // clang-format off
    const std::map<juce::String, std::optional<KeyboardMapping>> expected {
        { "blank-line-among-the-keys.kbm",             twelveFromMiddleC ({ 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 11 }) },
        { "ends-before-the-formal-octave.kbm",         std::nullopt },
        { "keys-left-out.kbm",                         twelveFromMiddleC (straight (12)) },
        { "map-size-above-the-keyboard.kbm",           std::nullopt },
        { "map-size-beyond-any-integer.kbm",           std::nullopt },
        { "more-keys-than-the-map-size.kbm",           KeyboardMapping { 3, 0, 127, 60, 69, 440.0, 3, { 0, 2, 1 } } },
        { "reference-frequency-above-hearing.kbm",     twelveFromMiddleC (straight (12), 0.0) },   // no usable frequency
        { "reference-frequency-that-is-no-number.kbm", twelveFromMiddleC (straight (12), 0.0) },
        { "word-for-a-key.kbm",                        twelveFromMiddleC ({ 0, 1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11 }) },
    };
    // clang-format on

    forEachMalformedFixture ("*.kbm", expected, [] (const juce::String& text, const std::optional<KeyboardMapping>& want) {
        const auto mapping = ScalaFormats::readKeyboardMapping (text);
        // Acceptance is compared first; expectSameMapping then compares every field of an accepted
        // mapping.
        ASSERT_EQ (mapping.has_value(), want.has_value());

        if (mapping)
            expectSameMapping (*mapping, *want);
    });
}

TEST (ScalaFixtureFiles, TheWhiteKeyMappingLeavesTheBlackKeysUnmapped)
{
    // Reads a fixture outside the bad subfolder, one valid file with a known result.
    const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (scalaFixtureFolder().getChildFile ("white-keys-from-middle-c.kbm")));
    ASSERT_TRUE (mapping.has_value());
    // Black keys are -1 (unmapped) and the seven white keys take degrees 0 to 6; reference note 60
    // sits at middle C's own frequency.
    expectSameMapping (*mapping, { 12, 0, 127, 60, 60, 261.625565280, 12, { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 } });
}
