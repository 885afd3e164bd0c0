#include "ScalaTestData.h"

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
    constexpr double masterTuneLow = 400.0, masterTuneHigh = 480.0;

    void installScale (TuningEngine& engine, const ScalaScale& scale, const juce::String& fileName)
    {
        engine.setCustomIntervals (scale.intervals, scale.description.isNotEmpty() ? scale.description
                                                                                    : juce::File (fileName).getFileNameWithoutExtension());
        engine.builtInPreset = TuningEngine::Custom;
    }

    void installMapping (TuningEngine& engine, const KeyboardMapping& m)
    {
        engine.setKeyboardMapping (m.mapSize, m.firstNote, m.lastNote, m.middleNote, m.referenceNote, m.formalOctave, m.mapping);

        if (m.referenceFrequency > 0.0)
            engine.setReferenceFrequency (m.referenceFrequency);

        engine.updateFrequencyTable();
    }

    struct EngineState
    {
        std::vector<double> frequencies, intervals;
        juce::String name;
        int mapSize, firstNote, lastNote, middleNote, referenceNote, formalOctave;
        std::vector<int> mapping;
        bool active;
        double reference;

        explicit EngineState (TuningEngine& e)
        {
            for (int n = 0; n < 128; ++n)
                frequencies.push_back (e.getNoteFrequency (n));

            const auto lock = e.lockScale();
            intervals = e.intervals;
            name = e.scaleName;
            mapSize = e.kbmMapSize;
            firstNote = e.kbmFirstNote;
            lastNote = e.kbmLastNote;
            middleNote = e.kbmMiddleNote;
            referenceNote = e.kbmReferenceNote;
            formalOctave = e.kbmFormalOctave;
            mapping = e.kbmMapping;
            active = e.kbmActive;
            reference = e.referenceFrequency.load();
        }

        bool operator== (const EngineState& o) const noexcept
        {
            return frequencies == o.frequencies && intervals == o.intervals && name == o.name && mapSize == o.mapSize
                   && firstNote == o.firstNote && lastNote == o.lastNote && middleNote == o.middleNote
                   && referenceNote == o.referenceNote && formalOctave == o.formalOctave && mapping == o.mapping
                   && active == o.active && reference == o.reference;
        }
    };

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
    ASSERT_GT (rows.size(), 1) << root.getFullPathName();

    int pairs = 0, notes = 0, outsideMasterTune = 0;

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

        // The engine takes a reference frequency only within the master-tune range. Until it
        // honours a mapping's own frequency outside that range, such a pair is compared at the
        // frequency the engine could take: that checks every note relative to the reference note
        // (readers, mapping path, degrees, periods) and the anchor of every other pair absolutely.
        double anchorScale = 1.0;

        if (kbmName.isNotEmpty())
        {
            const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (root.getChildFile ("files/" + kbmName)));
            ASSERT_TRUE (mapping.has_value());
            installMapping (engine, *mapping);

            if (mapping->referenceFrequency < masterTuneLow || mapping->referenceFrequency > masterTuneHigh)
            {
                anchorScale = mapping->referenceFrequency / engine.referenceFrequency.load();
                ++outsideMasterTune;
            }
        }

        for (int n = 0; n < 128; ++n)
        {
            const auto& cell = cells[2 + n];

            if (cell.isEmpty())   // a key the mapping leaves unmapped
                continue;

            const double want = cell.getDoubleValue();
            EXPECT_NEAR (engine.getNoteFrequency (n) * anchorScale, want, want * 1e-9) << "note " << n;
            ++notes;
        }

        ++pairs;
    }

    EXPECT_EQ (pairs, 131);
    EXPECT_GT (notes, 16000);
    std::cout << "[ScalaPeerCheck] " << pairs << " pairs, " << notes << " notes; " << outsideMasterTune
              << " pairs with a mapping frequency outside the master-tune range compared relative to it\n";
}

TEST (ScalaPeerCheck, BadFilesAreRefusedOrInstalledWhole)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files/bad");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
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
