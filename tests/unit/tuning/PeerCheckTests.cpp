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
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto root = scalaTestDataFolder();
    juce::StringArray rows;
    rows.addLines (root.getChildFile ("expected-frequencies.csv").loadFileAsString());
    ASSERT_GT (rows.size(), 1) << root.getFullPathName();

    int pairs = 0, notes = 0;

    for (int r = 1; r < rows.size(); ++r)
    {
        if (rows[r].isEmpty())
            continue;

        juce::StringArray cells;
        cells.addTokens (rows[r], ",", "");
        ASSERT_EQ (cells.size(), 2 + 128) << "row " << r;

        const auto& sclName = cells[0];
        const auto& kbmName = cells[1];
        SCOPED_TRACE ((sclName + " + " + (kbmName.isEmpty() ? juce::String ("no mapping") : kbmName)).toStdString());

        const auto scale = ScalaFormats::readScale (scalaFileText (root.getChildFile ("files/" + sclName)));
        ASSERT_TRUE (scale.has_value());

        TuningEngine engine;
        installScale (engine, *scale, sclName);

        if (kbmName.isNotEmpty())
        {
            const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (root.getChildFile ("files/" + kbmName)));
            ASSERT_TRUE (mapping.has_value());
            installMapping (engine, *mapping);
        }

        for (int n = 0; n < 128; ++n)
        {
            const auto& cell = cells[2 + n];

            if (cell.isEmpty()) // a key the mapping leaves unmapped
                continue;

            const double want = cell.getDoubleValue();
            EXPECT_NEAR (engine.getNoteFrequency (n), want, want * 1e-9) << "note " << n;
            ++notes;
        }

        ++pairs;
    }

    EXPECT_EQ (pairs, 131);
    EXPECT_GT (notes, 16000);
}

TEST (ScalaPeerCheck, BadFilesAreRefusedOrInstalledWhole)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto folder = scalaTestDataFolder().getChildFile ("files/bad");
    const auto files = filesIn (folder);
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
            EXPECT_EQ (after.formalOctave, mapping->formalOctave > 0 ? mapping->formalOctave : (int) before.intervals.size() - 1);
            read = true;
        }

        const EngineState after (engine);

        if (! read)
        {
            EXPECT_TRUE (after == before);
        }

        for (auto f : after.frequencies)
            EXPECT_TRUE (std::isfinite (f) && f > 0.0);

        (read ? installed : refused).add (file.getFileName());
    }

    std::cout << "[ScalaPeerCheck] refused: " << refused.joinIntoString (", ") << "; installed whole: "
              << installed.joinIntoString (", ") << "\n";
}

// A .kbm file saved while no mapping is loaded must play what the plain path plays, in this engine
// and in any other Scala reader. The independent implementation's rows show how it reads that very
// form of file (map size 0, keys 0 to 127, the middle note also the reference note): its rows
// without a mapping put middle C at 261.63 Hz, the form written for tonic 0; those of
// empty-note61.kbm put note 61 at 280 Hz, the form written for tonic 1. Scaled to the frequency
// written, they must give the plain path's every note; six decimals of it allow 3e-6 cents.
TEST (ScalaPeerCheck, AMappingWrittenWhileNoneIsLoadedPlaysThePlainPath)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto root = scalaTestDataFolder();
    const auto expected = expectedFrequencies();

    const auto centsApart = [] (double a, double b) { return std::abs (1200.0 * std::log2 (a / b)); };

    struct Form
    {
        int tonic;
        const char* kbm;
    };
    int scales = 0;

    for (const auto& file : root.getChildFile ("files").findChildFiles (juce::File::findFiles, false, "*.scl"))
    {
        for (const auto& form : { Form { 0, "" }, Form { 1, "empty-note61.kbm" } })
        {
            const auto row = expected.find (file.getFileName() + "," + form.kbm);

            if (row == expected.end())
                continue;

            SCOPED_TRACE ((file.getFileName() + ", tonic " + juce::String (form.tonic)).toStdString());
            const auto scale = ScalaFormats::readScale (scalaFileText (file));
            ASSERT_TRUE (scale.has_value());

            TuningEngine plain;
            installScale (plain, *scale, file.getFileName());
            plain.setTonic (form.tonic);

            const auto written = ScalaBridge::mappingToWrite (plain);
            const auto mapping = ScalaFormats::readKeyboardMapping (ScalaFormats::writeKeyboardMapping (written.scaleName, written.fields));
            ASSERT_TRUE (mapping.has_value());

            const int anchor = 60 + form.tonic;
            EXPECT_EQ (mapping->mapSize, 0);
            EXPECT_EQ (mapping->firstNote, 0);
            EXPECT_EQ (mapping->lastNote, 127);
            EXPECT_EQ (mapping->middleNote, anchor);
            EXPECT_EQ (mapping->referenceNote, anchor);

            // The independent implementation, reading the written file.
            const auto& peer = row->second;
            const double scaleToWritten = mapping->referenceFrequency / peer[(size_t) anchor];

            // This engine, reading it back over the same scale, without a tonic of its own.
            TuningEngine reader;
            installScale (reader, *scale, file.getFileName());
            installMapping (reader, *mapping);

            for (int n = 0; n < 128; ++n)
            {
                EXPECT_LT (centsApart (plain.getNoteFrequency (n), peer[(size_t) n] * scaleToWritten), 3e-6) << "note " << n;
                EXPECT_LT (centsApart (plain.getNoteFrequency (n), reader.getNoteFrequency (n)), 3e-6) << "note " << n;
            }
        }

        ++scales;
    }

    EXPECT_GE (scales, 13);
}
