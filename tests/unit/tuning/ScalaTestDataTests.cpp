#include "ScalaTestData.h"

#include <gtest/gtest.h>

using namespace tollvane::test;

namespace
{
    juce::Array<juce::File> filesIn (const juce::File& folder, const char* pattern)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
        files.sort();
        return files;
    }
}

TEST (ScalaTestFiles, EveryGoodFileReads)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();

    const auto scales = filesIn (folder, "*.scl");
    const auto mappings = filesIn (folder, "*.kbm");
    EXPECT_GE (scales.size(), 10);
    EXPECT_GE (mappings.size(), 10);

    for (const auto& f : scales)
    {
        const auto scale = ScalaFormats::readScale (scalaFileText (f));
        ASSERT_TRUE (scale.has_value()) << f.getFileName();
        EXPECT_GE (scale->intervals.size(), 2u) << f.getFileName();
        EXPECT_GT (scale->intervals.back(), 0.0) << f.getFileName();
    }

    for (const auto& f : mappings)
        EXPECT_TRUE (ScalaFormats::readKeyboardMapping (scalaFileText (f)).has_value()) << f.getFileName();
}

TEST (ScalaTestFiles, SpecificFilesReadAsTheyMean)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    auto scale = [&] (const char* name) { return ScalaFormats::readScale (scalaFileText (folder.getChildFile (name))); };

    const auto plain = scale ("31edo.scl");
    const auto dos = scale ("31edo_dos_lineends.scl");
    ASSERT_TRUE (plain && dos);
    EXPECT_EQ (plain->description, "31 equal divisions of octave");
    EXPECT_EQ (plain->intervals.size(), 32u);
    EXPECT_EQ (plain->intervals, dos->intervals);
    EXPECT_EQ (plain->description, dos->description);

    const auto noDescription = scale ("12-intune-nodesc.scl");
    ASSERT_TRUE (noDescription);
    EXPECT_TRUE (noDescription->description.isEmpty());
    EXPECT_EQ (noDescription->intervals.size(), 13u);
    EXPECT_EQ (noDescription->intervals.back(), 1200.0);

    const auto alpha = scale ("carlos-alpha.scl");
    ASSERT_TRUE (alpha);
    EXPECT_EQ (alpha->intervals, (std::vector<double> { 0.0, 78.0 }));

    const auto marvel = scale ("marvel12.scl");   // commented-out scale after the pitches
    ASSERT_TRUE (marvel);
    EXPECT_EQ (marvel->intervals.size(), 13u);
    EXPECT_EQ (marvel->intervals.back(), 1200.0);

    const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-note69-dosle.kbm")));
    const auto lfMapping = ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-note69.kbm")));
    ASSERT_TRUE (mapping && lfMapping);
    EXPECT_EQ (mapping->mapSize, 0);
    EXPECT_EQ (mapping->mapping, lfMapping->mapping);
    EXPECT_EQ (mapping->referenceFrequency, lfMapping->referenceFrequency);
}

TEST (ScalaTestFiles, BadFilesAreRefusedOrReadWhole)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files/bad");
    ASSERT_TRUE (folder.isDirectory());
    const auto files = filesIn (folder, "*");
    EXPECT_GE (files.size(), 10);

    for (const auto& f : files)
    {
        const auto text = scalaFileText (f);

        if (f.hasFileExtension ("scl"))
        {
            if (const auto scale = ScalaFormats::readScale (text))
            {
                EXPECT_GE (scale->intervals.size(), 2u) << f.getFileName();
                for (auto c : scale->intervals)
                    EXPECT_TRUE (std::isfinite (c) && c >= 0.0) << f.getFileName();
            }
        }
        else if (const auto m = ScalaFormats::readKeyboardMapping (text))
        {
            EXPECT_EQ ((int) m->mapping.size(), m->mapSize > 0 ? m->mapSize : 12) << f.getFileName();
            EXPECT_LE (m->mapSize, ScalaFormats::maxMapSize) << f.getFileName();
        }
    }

    // A file that ends before its formal octave has too few data lines.
    EXPECT_FALSE (ScalaFormats::readKeyboardMapping (scalaFileText (folder.getChildFile ("empty-bad.kbm"))).has_value());
}

TEST (ScalaTestFiles, MutatedFilesNeverBreakTheReaders)
{
    const auto folder = scalaTestDataFolder().getChildFile ("files");
    auto files = filesIn (folder, "*.scl");
    files.addArray (filesIn (folder, "*.kbm"));
    ASSERT_FALSE (files.isEmpty());

    juce::Random random (20261215);
    const char pieces[] = "0123456789./-!xX \t\r\n\xe9\xc3\xff";

    for (int round = 0; round < 4000; ++round)
    {
        const auto& file = files.getReference (round % files.size());
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::string data (static_cast<const char*> (bytes.getData()), bytes.getSize());

        for (int edits = 1 + random.nextInt (8); --edits >= 0 && ! data.empty();)
        {
            const auto at = (size_t) random.nextInt ((int) data.size());

            switch (random.nextInt (4))
            {
                case 0:  data[at] = pieces[random.nextInt ((int) sizeof (pieces) - 1)]; break;
                case 1:  data.insert (at, 1, pieces[random.nextInt ((int) sizeof (pieces) - 1)]); break;
                case 2:  data.erase (at, 1 + (size_t) random.nextInt (20)); break;
                default: data.resize (at); break;
            }
        }

        const auto text = ScalaFormats::decodeText (data.data(), data.size());

        if (const auto scale = ScalaFormats::readScale (text))
        {
            ASSERT_GE (scale->intervals.size(), 2u);
            for (auto c : scale->intervals)
                ASSERT_TRUE (std::isfinite (c) && c >= 0.0) << data;
        }

        if (const auto m = ScalaFormats::readKeyboardMapping (text))
        {
            ASSERT_LE (m->mapSize, ScalaFormats::maxMapSize) << data;
            ASSERT_EQ ((int) m->mapping.size(), m->mapSize > 0 ? m->mapSize : 12) << data;
            ASSERT_TRUE (m->referenceFrequency == 0.0
                         || (m->referenceFrequency > 0.0 && m->referenceFrequency <= ScalaFormats::maxReferenceFrequency));
        }
    }
}
