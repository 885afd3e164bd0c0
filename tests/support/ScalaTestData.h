#pragma once

#include "Tuning/ScalaFormats.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

// For a test that needs the shared Scala files: skips it, naming the folder, when they are absent.
#define TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA() \
    if (const auto scalaFolder = tollvane::test::scalaTestDataFolder(); ! scalaFolder.isDirectory()) \
    GTEST_SKIP() << "needs the shared Scala test files in " << scalaFolder.getFullPathName()

namespace tollvane::test
{
    // The shared Scala test files. The shared folder sits beside the main checkout, which a
    // worktree may be nested below, so look for it upwards from the source folder.
    inline juce::File scalaTestDataFolder()
    {
        for (auto dir = juce::File (TOLLVANE_SOURCE_DIR); dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        {
            const auto candidate = dir.getChildFile ("shared/testdata/scala");
            if (candidate.isDirectory())
                return candidate;
        }

        return juce::File (TOLLVANE_SHARED_DIR).getChildFile ("testdata/scala");
    }

    // The Scala files this project writes for itself (malformed files for the readers' error
    // paths, a mapping with unmapped keys), present in every checkout.
    inline juce::File scalaFixtureFolder()
    {
        return juce::File (TOLLVANE_SOURCE_DIR).getChildFile ("tests/unit/tuning/fixtures");
    }

    // The files of a folder by name, so that a run always meets them in the same order.
    inline juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern = "*")
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
        files.sort();
        return files;
    }

    // Every note's frequency as the independent implementation computes it for each listed pair,
    // keyed "scl,kbm" (kbm empty: no mapping); NaN where the mapping leaves a key unmapped.
    inline std::map<juce::String, std::vector<double>> expectedFrequencies()
    {
        std::map<juce::String, std::vector<double>> table;
        juce::StringArray rows;
        rows.addLines (scalaTestDataFolder().getChildFile ("expected-frequencies.csv").loadFileAsString());

        for (int r = 1; r < rows.size(); ++r)
        {
            const auto cells = juce::StringArray::fromTokens (rows[r], ",", "");

            if (cells.size() != 2 + 128)
                continue;

            std::vector<double> hz;
            for (int n = 0; n < 128; ++n)
                hz.push_back (cells[2 + n].isEmpty() ? std::nan ("") : cells[2 + n].getDoubleValue());

            table[cells[0] + "," + cells[1]] = hz;
        }

        return table;
    }

    // Every field of a mapping as expected.
    inline void expectSameMapping (const KeyboardMapping& got, const KeyboardMapping& want)
    {
        EXPECT_EQ (got.mapSize, want.mapSize);
        EXPECT_EQ (got.firstNote, want.firstNote);
        EXPECT_EQ (got.lastNote, want.lastNote);
        EXPECT_EQ (got.middleNote, want.middleNote);
        EXPECT_EQ (got.referenceNote, want.referenceNote);
        EXPECT_EQ (got.referenceFrequency, want.referenceFrequency);
        EXPECT_EQ (got.formalOctave, want.formalOctave);
        EXPECT_EQ (got.mapping, want.mapping);
    }

    // A file's text as the Scala natives read it: its bytes through the decoder.
    inline juce::String scalaFileText (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return ScalaFormats::decodeText (bytes.getData(), bytes.getSize());
    }
}
