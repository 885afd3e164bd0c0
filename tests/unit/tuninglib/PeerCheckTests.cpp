/*
 * Checks the Scala readers and the tuning engine against a table of expected frequencies, and
 * against a folder of malformed files. The first test reads each table row, decodes and parses its
 * scale and optional mapping, installs them through ScalaBridge into a fresh engine and compares
 * every listed note. The second test gives each engine a recognisable state, snapshots it, then
 * either installs what a reader accepts and checks the snapshot matches the parsed data, or checks
 * that a refused file changed nothing.
 */
#include "TuningSnapshot.h"
#include "ScalaTestData.h"

#include "Tuning/ScalaBridge.h"
#include "Tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <cmath>

// The shared test set lists, for 131 .scl/.kbm pairs, every note's frequency as an independent
// implementation of the Scala formats computes it. Each pair goes through the real readers into
// the real engine, installed the way the Scala natives install a loaded file.

using namespace tollvane::test;

namespace
{
    // The lowest and highest master tune the engine's reference frequency accepts.

    // Installed exactly as the Scala natives install a loaded file.
    void installScale (TuningEngine& engine, const ScalaScale& scale, const juce::String& fileName)
    {
        // The engine receives the file name without its extension as the scale's name.
        ScalaBridge::installScale (engine, scale, juce::File (fileName).getFileNameWithoutExtension());
    }

    void installMapping (TuningEngine& engine, const KeyboardMapping& m) { ScalaBridge::installMapping (engine, m); }

    using EngineState = tollvane::test::TuningSnapshot;

    // An engine in a state of its own, so that a load that changes anything shows.
    void prepareDistinctState (TuningEngine& engine)
    {
        engine.setCustomIntervals ({ 0, 190, 390, 500, 700, 890, 1080, 1200 }, "Before");
        engine.setKeyboardMapping (7, 10, 120, 62, 69, 7, { 0, 1, 2, 3, 4, 5, 6 });
        engine.setReferenceFrequency (450.0);
        engine.updateFrequencyTable();
    }
}

TEST (ScalaPeerCheck, EveryListedPairSoundsAsTheIndependentImplementationComputes)
{
    const auto root = scalaTestDataFolder();
    juce::StringArray rows;
    rows.addLines (root.getChildFile ("expected-frequencies.csv").loadFileAsString());
    // A header plus at least one row is required; the message prints the folder searched, so a
    // misplaced data folder is easy to spot.
    ASSERT_GT (rows.size(), 1) << root.getFullPathName();

    int pairs = 0, notes = 0;

    // Row 0 is the header.
    for (int r = 1; r < rows.size(); ++r)
    {
        if (rows[r].isEmpty())
            continue;

        juce::StringArray cells;
        cells.addTokens (rows[r], ",", "");
        // Two file-name cells, then one frequency per MIDI note 0 to 127.
        ASSERT_EQ (cells.size(), 2 + 128) << "row " << r;

        const auto& sclName = cells[0];
        const auto& kbmName = cells[1];
        SCOPED_TRACE ((sclName + " + " + (kbmName.isEmpty() ? juce::String ("no mapping") : kbmName)).toStdString());

        const auto scale = ScalaFormats::readScale (scalaFileText (root.getChildFile ("files/" + sclName)));
        ASSERT_TRUE (scale.has_value());

        // A fresh engine per pair, so no earlier pair's mapping or scale carries over.
        TuningEngine engine;
        installScale (engine, *scale, sclName);

        // An empty mapping cell leaves the engine's own mapping in place after the scale install.
        if (kbmName.isNotEmpty())
        {
            const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (root.getChildFile ("files/" + kbmName)));
            ASSERT_TRUE (mapping.has_value());
            installMapping (engine, *mapping);
        }

        for (int n = 0; n < 128; ++n)
        {
            const auto& cell = cells[2 + n];

            if (cell.isEmpty())   // a key the mapping leaves unmapped
                continue;

            const double want = cell.getDoubleValue();
            // The tolerance is relative: for 440 Hz it allows 4.4e-7 Hz.
            EXPECT_NEAR (engine.getNoteFrequency (n), want, want * 1e-9) << "note " << n;
            ++notes;
        }

        ++pairs;
    }

    // Both counts catch a table that loses rows or empties most cells; 131 pairs of 128 notes give
    // 16768, so the bound still allows some unmapped keys.
    EXPECT_EQ (pairs, 131);
    EXPECT_GT (notes, 16000);

}

TEST (ScalaPeerCheck, BadFilesAreRefusedOrInstalledWhole)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files/bad");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    // Sorted so the refused and installed lists print in a stable order.
    files.sort();
    ASSERT_GE (files.size(), 10);

    juce::StringArray refused, installed;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto text = scalaFileText (file);

        TuningEngine engine;
        prepareDistinctState (engine);
        const EngineState before (engine);
        bool read = false;

        if (file.hasFileExtension ("scl"))
        {
            if (const auto scale = ScalaFormats::readScale (text))
            {
                installScale (engine, *scale, file.getFileName());
                EXPECT_EQ (EngineState (engine).intervals, scale->intervals);
                read = true;
            }
        }
        else if (const auto mapping = ScalaFormats::readKeyboardMapping (text))
        {
            installMapping (engine, *mapping);
            const EngineState after (engine);
            EXPECT_EQ (after.mapping, mapping->mapping);
            EXPECT_EQ (after.mapSize, mapping->mapSize);
            // A mapping whose formal octave is zero or less falls back to the scale's degree
            // count; the prepared list has 8 entries, so that gives 7.
            EXPECT_EQ (after.formalOctave, mapping->formalOctave > 0 ? mapping->formalOctave : (int) before.intervals.size() - 1);
            read = true;
        }

        const EngineState after (engine);

        // A refused file must leave every snapshot field as prepared.
        if (! read)
        {
            EXPECT_TRUE (after == before);
        }

        // Applies to installed files too, so a file that parses but yields bad pitches still
        // fails.
        for (auto f : after.frequencies)
            EXPECT_TRUE (std::isfinite (f) && f > 0.0);

        (read ? installed : refused).add (file.getFileName());
    }

    // Only reports which files were refused or installed; it does not fail the test.
    std::cout << "[ScalaPeerCheck] refused: " << refused.joinIntoString (", ") << "; installed whole: "
              << installed.joinIntoString (", ") << "\n";
}
