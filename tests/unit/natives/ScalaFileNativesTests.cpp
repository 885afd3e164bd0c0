/*
 * Runs the Scala scale (.scl) and keyboard mapping (.kbm) natives end to end through their file
 * dialogs. Each test prepares files in the fixture's scratch folder and invokes a native through
 * call or callWithDialog. It then checks the answer and compares a TuningSnapshot of the engine
 * taken before and after. Refused inputs must leave the snapshot equal and write no stray files.
 * Accepted ones are checked for exact written bytes, a read-back into a second Plugin, a
 * saved-state round trip, and frequencies listed in the shared Scala test data's CSV table.
 */
#include "TuningSnapshot.h"
#include "NativesTest.h"

#include "../tuninglib/ScalaTestData.h"

#include "Tuning/ScalaFormats.h"
#include "Tuning/TuningDocumentation.h"

#include <cmath>

using namespace tollvane::test;

namespace
{
    // The dialogs start in the user's documents folder; the cancelled-dialog test also expects
    // this folder to hold no entries at all once its calls are done.
    juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

    // Puts CRLF after every line, the last included, so { "a", "b" } gives "a\r\nb\r\n", the exact
    // line ending the writers are expected to produce byte for byte.
    juce::String crlf (std::initializer_list<const char*> lines)
    {
        juce::String text;
        for (auto* line : lines)
            text << line << "\r\n";
        return text;
    }

    using tollvane::test::TuningSnapshot;

    // Reads the file as raw bytes and decodes them as UTF-8, so exact comparisons see every byte
    // written, carriage returns included.
    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    // A mapping with middle C as its reference note at its own pitch, as many files have it.
    const juce::String middleCMapping = crlf ({ "! middle C at its own pitch", "12", "0", "127", "60", "60", "261.625565", "12",
                                                "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" });

    // Fixture over NativesTest, whose scratch folder, dialogs, engine, call and callWithDialog the
    // tests use; it adds only write.
    class ScalaFileNatives : public NativesTest
    {
    protected:
        // Writes the text with no Unicode header and no line-ending conversion, so CR, LF and odd
        // bytes reach the reader as given. The file is returned even when the write fails, but the
        // failure is reported first.
        juce::File write (const juce::String& name, const juce::String& text)
        {
            const auto file = scratchFile (name);
            EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
            return file;
        }
    };
}

// Each file native must open exactly one dialog with this title, start, filter and mode. Save
// dialogs start at a suggested file name inside documents, load dialogs at the folder itself; the
// argument passed in plays no part in the request.
TEST_F (ScalaFileNatives, DialogsAskAsThePanelNeeds)
{
    const struct { const char* native; const char* title; juce::File start; const char* filter; bool save; } cases[] = {
        { "saveScalaFile",    "Save Scala File",             documents().getChildFile ("scale.scl"),         "*.scl",  true },
        { "loadScalaFile",    "Load Scala File",             documents(),                                    "*.scl",  false },
        { "saveKBMFile",      "Save Keyboard Mapping",       documents().getChildFile ("mapping.kbm"),       "*.kbm",  true },
        { "loadKBMFile",      "Load Keyboard Mapping",       documents(),                                    "*.kbm",  false },
        { "exportTuningHTML", "Export Tuning Documentation", documents().getChildFile ("tuning-export.html"), "*.html", true },
    };

    for (const auto& c : cases)
    {
        // Cleared per case, so the single request left is the one this native made.
        dialogs->requests.clear();
        call (c.native, { "ignored" });
        ASSERT_EQ (dialogs->requests.size(), 1u) << c.native;
        const auto& r = dialogs->requests.front();
        EXPECT_EQ (r.title, c.title);
        EXPECT_EQ (r.initialLocation, c.start) << c.native;
        EXPECT_EQ (r.filter, c.filter);
        EXPECT_EQ (r.save, c.save) << c.native;
    }
}

// A cancelled dialog makes loadScalaFile answer an empty var and the other four answer false, with
// no change to the tuning and no file created.
TEST_F (ScalaFileNatives, CancelledDialogsAnswerTheirFailureAndTouchNothing)
{
    const TuningSnapshot before (engine());

    const struct { const char* native; juce::var answer; } cases[] = {
        { "loadScalaFile", {} }, { "saveScalaFile", false }, { "loadKBMFile", false }, { "saveKBMFile", false }, { "exportTuningHTML", false },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameAnswer (callWithDialog (c.native, {}), c.answer)) << c.native;

    // One snapshot taken before all five calls, so a change made by any of them fails here.
    EXPECT_TRUE (TuningSnapshot (engine()) == before);
    EXPECT_EQ (documents().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Two unwritable targets for each save native: a file inside a folder that does not exist, and an
// existing folder chosen as the file itself. Both must answer false without creating the missing
// folder or anything inside the existing one.
TEST_F (ScalaFileNatives, AWriteThatFailsAnswersFalseAndLeavesNoFile)
{
    const auto missingFolder = scratchFile ("no such folder");
    const auto aFolder = scratchFile ("a folder");
    ASSERT_TRUE (aFolder.createDirectory());

    for (auto* native : { "saveScalaFile", "saveKBMFile", "exportTuningHTML" })
    {
        EXPECT_TRUE (sameAnswer (callWithDialog (native, missingFolder.getChildFile ("out.txt")), false)) << native;
        EXPECT_TRUE (sameAnswer (callWithDialog (native, aFolder), false)) << native;
        EXPECT_TRUE (aFolder.isDirectory());
    }

    EXPECT_FALSE (missingFolder.exists());
    EXPECT_EQ (aFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Only "a folder" remains, since the missing folder was never created.
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);   // nothing written beside them
}

TEST_F (ScalaFileNatives, FilesWhoseNamesJustFitAreWritten)
{
    // 255 bytes, the most a file system takes: the temporary file beside it must not need more.
    const auto stem = juce::String::repeatedString ("s", 251);

    // 251 characters plus a four-byte extension gives 255 bytes; ".htm" rather than ".html" keeps
    // the HTML case at the same length as the others.
    const struct { const char* native; const char* extension; } cases[] = {
        { "saveScalaFile", ".scl" }, { "saveKBMFile", ".kbm" }, { "exportTuningHTML", ".htm" },
    };

    for (const auto& c : cases)
    {
        const auto file = scratchFile (stem + c.extension);
        ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (sameAnswer (callWithDialog (c.native, file), true)) << c.native;
        EXPECT_GT (file.getSize(), 0) << c.native;
    }

    // Counted with and without hidden files: a hidden temporary left behind would make the second
    // count exceed the first.
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 3);
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);   // no temporary file left
}

// A fresh engine writes 12-TET with middle C on 60 and note 69 at 440 Hz. Every cents value gets
// six decimals and every line ends in CRLF.
TEST_F (ScalaFileNatives, DefaultScaleAndMappingAreWrittenAsTheFormatsSay)
{
    const auto scl = scratchFile ("out.scl");
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scl), true));
    EXPECT_EQ (bytesOf (scl), crlf ({ "! 12-TET Standard.scl", "!", "12-TET Standard", "12", "100.000000", "200.000000",
                                      "300.000000", "400.000000", "500.000000", "600.000000", "700.000000", "800.000000",
                                      "900.000000", "1000.000000", "1100.000000", "1200.000000" }));

    const auto kbm = scratchFile ("out.kbm");
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", kbm), true));
    EXPECT_EQ (bytesOf (kbm), crlf ({ "! Keyboard mapping for 12-TET Standard", "! Generated by scala-tuning-engine module",
                                      "12", "0", "127", "60", "69", "440.000000", "12",
                                      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" }));

    // Saving again replaces the file whole, and only the chosen file exists.
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scl), true));
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// The answer is the description line, or the file name without its extension when the description
// is empty. Intervals gain a leading 0, and ratios become 1200·log2(ratio) cents, so 9/8 gives
// about 203.91. The built-in preset turns to Custom, while comments after a value and CRLF endings
// are accepted.
TEST_F (ScalaFileNatives, LoadedScaleIsInstalledUnderItsDescription)
{
    const struct { const char* file; juce::String text; juce::var answer; std::vector<double> intervals; } cases[] = {
        { "three.scl", "Three notes\n3\n9/8\n5/4\n2/1\n", "Three notes",
          { 0, 1200 * std::log2 (9.0 / 8), 1200 * std::log2 (5.0 / 4), 1200 } },
        { "Nameless.scl", "!\n\n2\n700.0 ! a fifth\n1200.0\n", "Nameless", { 0, 700, 1200 } },   // empty description
        { "crlf.scl", "Fifths\r\n2\r\n3/2\r\n2\r\n", "Fifths", { 0, 1200 * std::log2 (1.5), 1200 } },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", write (c.file, c.text)), c.answer)) << c.file;
        const auto intervals = engine().getIntervals();
        ASSERT_EQ (intervals.size(), c.intervals.size()) << c.file;
        for (size_t i = 0; i < intervals.size(); ++i)
            EXPECT_NEAR (intervals[i], c.intervals[i], 1e-9) << c.file << " entry " << i;
        EXPECT_EQ (engine().builtInPreset.load(), (int) TuningEngine::Custom);
        EXPECT_TRUE (sameAnswer (call ("getTuningName"), c.answer));
    }
}

TEST_F (ScalaFileNatives, UnusableScaleFilesChangeNothing)
{
    // A distinctive four-note scale is installed first, so a refused load cannot pass by happening
    // to match the default.
    ASSERT_TRUE (sameAnswer (call ("setTuningIntervals", { "[0,250,500,1200]" }), true));
    const TuningSnapshot before (engine());

    // Each entry must be refused with an empty answer and no change. The causes are a missing
    // file, a folder, no note count, negative pitches, a replacement character with control bytes,
    // and pitches beyond the cents limit whether given as a ratio or in cents.
    const juce::File chosen[] = {
        scratchFile ("missing.scl"),
        scratch,                                                    // a folder
        write ("comments.scl", "! only comments\n!\n"),
        write ("negative.scl", "Down\n2\n-50.0\n-2/1\n"),
        write ("binary.scl", juce::String::charToString (0xfffd) + "\n\x01\x02"),
        write ("vast.scl", "Vast\n2\n1e300/1\n2/1\n"),                 // finite, far beyond 100,000 cents
        write ("vast cents.scl", "Vast\n2\n2000000.0\n2/1\n"),
    };

    for (const auto& file : chosen)
    {
        EXPECT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", file), {})) << file.getFileName();
        EXPECT_TRUE (TuningSnapshot (engine()) == before) << file.getFileName();
    }
}

TEST_F (ScalaFileNatives, MappingSoundsAtItsOwnReferenceFrequency)
{
    // The mapping's reference frequency becomes the reference note's pitch. Note 60 sounds at
    // 261.625565 Hz and note 69, nine of twelve steps higher, at 261.625565·2^(9/12) ≈ 440.0 Hz;
    // master tune reports the same value.
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("c.kbm", middleCMapping)), true));
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 261.625565);
    EXPECT_NEAR (engine().getNoteFrequency (69), 261.625565 * std::pow (2.0, 9.0 / 12), 1e-9);
    EXPECT_TRUE (sameAnswer (call ("getMasterTune"), 261.625565));

    // A frequency beyond the accepted range, or none, keeps the reference as it was.
    const auto beyond = middleCMapping.replace ("261.625565", "25000.0");
    // At 25000 Hz the load still answers true and only the reference is kept, while 20000 Hz below
    // is accepted.
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("far.kbm", beyond)), true));
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 261.625565);

    const auto top = middleCMapping.replace ("261.625565", "20000.0");
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("top.kbm", top)), true));
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 20000.0);

    // Master tune from the page takes over again, within its range.
    ASSERT_TRUE (sameAnswer (call ("setMasterTune", { 440.0 }), true));
    // setMasterTune replaces the mapping's reference, so note 60, the reference note, now sounds
    // at exactly 440 Hz.
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 440.0);
}

TEST_F (ScalaFileNatives, MapSizesAboveTheKeyboardAreRefusedWholly)
{
    // Writes a mapping of the given size but lists at most 130 entries, so 129 gets 129 lines,
    // 1,000,000 gets 130 and 128 gets 128.
    const auto header = [] (int size)
    {
        juce::String text;
        text << size << "\n0\n127\n60\n69\n440.0\n12\n";
        for (int i = 0; i < juce::jmin (size, 130); ++i)
            text << (i % 12) << "\n";
        return text;
    };

    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("first.kbm", middleCMapping)), true));
    const TuningSnapshot before (engine());

    // 128, one whole keyboard, is the largest size accepted. A refused size must leave the earlier
    // middle-C mapping exactly as it was.
    for (const auto& [size, accepted] : { std::pair { 129, false }, std::pair { 1000000, false }, std::pair { 128, true } })
    {
        const auto answer = callWithDialog ("loadKBMFile", write ("size.kbm", header (size)));
        EXPECT_TRUE (sameAnswer (answer, accepted)) << size;

        if (! accepted)
            EXPECT_TRUE (TuningSnapshot (engine()) == before) << size;
        else
            EXPECT_EQ (TuningSnapshot (engine()).mapping.size(), 128u);
    }

    // Too few header lines, a missing file and a folder: false, nothing changed.
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("first.kbm", middleCMapping)), true));
    const TuningSnapshot again (engine());

    // The short file stops after the reference frequency, before the formal octave line.
    for (const auto& file : { write ("short.kbm", "12\n0\n127\n60\n69\n440.0\n"), scratchFile ("missing.kbm"), scratch })
    {
        EXPECT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", file), false)) << file.getFileName();
        EXPECT_TRUE (TuningSnapshot (engine()) == again) << file.getFileName();
    }
}

// Saves a non-octave embedded scale and a 7-key mapping with unmapped x and X keys and a trailing
// comment. It then reads both files into a second Plugin, which must reproduce the mapping, the
// intervals and every note's frequency.
TEST_F (ScalaFileNatives, WrittenFilesReadBackToTheSameScaleAndMapping)
{
    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "nonoctave/alpha" }), true));
    const auto mapping = crlf ({ "7", "10", "120", "62", "65", "443.5", "9", "0", "x", "2", "X", "4", "5 ! a comment", "8" });
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", mapping)), true));

    const TuningSnapshot before (engine());
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scratchFile ("out.scl")), true));
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", scratchFile ("out.kbm")), true));

    // A separate instance, so everything it installs comes from the two written files alone.
    Plugin other;
    ASSERT_TRUE (sameAnswer (other.callWithDialog ("loadScalaFile", scratchFile ("out.scl")), "Carlos Alpha"));
    ASSERT_TRUE (sameAnswer (other.callWithDialog ("loadKBMFile", scratchFile ("out.kbm")), true));
    const TuningSnapshot after (other.engine());

    // -1 marks the x and X entries, and the comment after 5 is dropped.
    EXPECT_EQ (after.mapping, (std::vector<int> { 0, -1, 2, -1, 4, 5, 8 }));
    EXPECT_EQ (after.mapping, before.mapping);
    EXPECT_EQ (after.mapSize, 7);
    EXPECT_EQ (after.reference, 443.5);
    ASSERT_EQ (after.intervals.size(), before.intervals.size());

    for (size_t i = 0; i < after.intervals.size(); ++i)
        EXPECT_NEAR (after.intervals[i], before.intervals[i], 1e-6);   // six decimals in the file

    // A relative tolerance of 1e-8 per note absorbs the six-decimal rounding of the cents in the
    // file.
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (after.frequencies[(size_t) n], before.frequencies[(size_t) n], before.frequencies[(size_t) n] * 1e-8);
}

// A loaded mapping survives getStateInformation into a new processor, and states without mapping
// data leave the current mapping alone. Damaged mapping data is ignored as a whole.
TEST_F (ScalaFileNatives, ALoadedMappingIsPartOfTheSavedState)
{
    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "edo/19" }), true));
    const auto mapping = crlf ({ "5", "20", "110", "60", "62", "300.25", "19", "0", "3", "x", "11", "15" });
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", mapping)), true));
    const TuningSnapshot loaded (engine());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    {
        TollvaneAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        const TuningSnapshot restored (reopened.tuningEngine);
        EXPECT_EQ (restored.mapping, loaded.mapping);
        EXPECT_EQ (restored.mapSize, 5);
        EXPECT_TRUE (restored.active);
        EXPECT_EQ (restored.reference, 300.25);
        EXPECT_EQ (restored.name, loaded.name);

        // The saved state's number text keeps about 15 digits of each interval.
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR (restored.frequencies[(size_t) n], loaded.frequencies[(size_t) n], loaded.frequencies[(size_t) n] * 1e-12) << n;
        EXPECT_EQ (reopened.tuningEngine.kbmFirstNote, 20);
        EXPECT_EQ (reopened.tuningEngine.kbmLastNote, 110);
        EXPECT_EQ (reopened.tuningEngine.kbmReferenceNote, 62);
        EXPECT_EQ (reopened.tuningEngine.kbmFormalOctave, 19);
    }

    // A state or preset without the key (older files, no mapping loaded) leaves the mapping alone.
    TollvaneAudioProcessor plain;
    juce::MemoryBlock withoutMapping;
    plain.getStateInformation (withoutMapping);
    // A processor that never loaded a mapping writes no keyboardMapping key, so restoring its
    // state exercises the path where the key is absent.
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) withoutMapping.getData(), (int) withoutMapping.getSize()).contains ("keyboardMapping"));

    processor.setStateInformation (withoutMapping.getData(), (int) withoutMapping.getSize());
    EXPECT_EQ (TuningSnapshot (engine()).mapping, loaded.mapping);
    EXPECT_TRUE (engine().kbmActive);

    // Loading a factory preset likewise keeps the mapping in place.
    ASSERT_TRUE (sameAnswer (call ("loadPresetFromCategory", { "Large Bells", "Deep Bronze Tower" }), true));
    EXPECT_EQ (TuningSnapshot (engine()).mapping, loaded.mapping);

    // A damaged key is ignored whole.
    const auto damaged = [] (const juce::String& key, const juce::var& value)
    {
        // Every field starts out valid-looking (twelve-note values, 440 Hz, a three-entry list),
        // then the one named key is overwritten with the damaged value.
        auto m = std::make_unique<juce::DynamicObject>();
        for (auto* k : { "mapSize", "firstNote", "lastNote", "middleNote", "referenceNote", "formalOctave" })
            m->setProperty (k, 12);
        m->setProperty ("referenceFrequency", 440.0);
        m->setProperty ("mapping", juce::Array<juce::var> { 0, 1, 2 });
        m->setProperty (key, value);
        auto state = std::make_unique<juce::DynamicObject>();
        state->setProperty ("tonic", 0);
        state->setProperty ("keyboardMapping", juce::var (m.release()));
        return juce::var (state.release());
    };

    juce::Array<juce::var> tooLong;
    for (int i = 0; i < 129; ++i)
        tooLong.add (0);

    // In turn: 129 entries, a text frequency, a negative frequency, a huge map size and a
    // fractional first note. setCustomState must leave the engine exactly as it was for each of
    // them.
    const TuningSnapshot kept (engine());
    for (const auto& state : { damaged ("mapping", tooLong), damaged ("referenceFrequency", "high"),
                               damaged ("referenceFrequency", -1.0), damaged ("mapSize", 1e12), damaged ("firstNote", 1.5) })
    {
        processor.presetManager.setCustomState (state);
        EXPECT_TRUE (TuningSnapshot (engine()) == kept) << juce::JSON::toString (state, true);
    }
}

// Each CSV data row names a scale file, an optional mapping file and 128 expected frequencies.
// Every non-empty cell must match getNoteFrequency within a relative 1e-9; row 0 is the header and
// blank rows are skipped.
TEST (ScalaFileNativesPeer, EveryListedPairSoundsAsTheIndependentImplementationComputesThroughTheNatives)
{
    FreshPresetsFolder freshPresets;
    const auto root = scalaTestDataFolder();
    juce::StringArray rows;
    rows.addLines (root.getChildFile ("expected-frequencies.csv").loadFileAsString());
    ASSERT_GT (rows.size(), 1) << root.getFullPathName();

    int pairs = 0;

    for (int r = 1; r < rows.size(); ++r)
    {
        if (rows[r].isEmpty())
            continue;

        const auto cells = juce::StringArray::fromTokens (rows[r], ",", "");
        // Two file-name columns plus 128 notes make 130 cells; with no quote characters, commas
        // always split.
        ASSERT_EQ (cells.size(), 130) << "row " << r;
        SCOPED_TRACE ((cells[0] + " + " + cells[1]).toStdString());

        Plugin plugin;   // a fresh instance: tonic 0, A4 = 440, stretch 1, no mapping
        // A loaded scale answers its name as a string, so any string counts as success here.
        ASSERT_TRUE (plugin.callWithDialog ("loadScalaFile", root.getChildFile ("files/" + cells[0])).isString());

        if (cells[1].isNotEmpty())
        {
            ASSERT_TRUE (sameAnswer (plugin.callWithDialog ("loadKBMFile", root.getChildFile ("files/" + cells[1])), true));
        }

        for (int n = 0; n < 128; ++n)
        {
            if (cells[2 + n].isEmpty())   // a key the mapping leaves unmapped
                continue;

            const double want = cells[2 + n].getDoubleValue();
            EXPECT_NEAR (plugin.engine().getNoteFrequency (n), want, want * 1e-9) << "note " << n;
        }

        ++pairs;
    }

    // The row count is pinned, so a truncated or missing table cannot pass by checking fewer
    // pairs.
    EXPECT_EQ (pairs, 131);
}

// Each malformed file is either refused, with no change to the engine, or installed exactly as
// ScalaFormats reads it. In every case all 128 frequencies stay finite and positive.
TEST_F (ScalaFileNatives, MalformedFilesAreRefusedOrInstalledWholeWithoutCrashing)
{
    const auto files = scalaTestDataFolder().getChildFile ("files/bad").findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_GE (files.size(), 10);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        // The scale is reset before each file and the mapping after it, so one file's result never
        // carries into the next.
        ASSERT_TRUE (sameAnswer (call ("setTuningIntervals", { "[0,190,390,500,700,890,1080,1200]" }), true));
        const TuningSnapshot before (engine());

        const bool isScale = file.hasFileExtension ("scl");
        const auto answer = callWithDialog (isScale ? "loadScalaFile" : "loadKBMFile", file);
        const TuningSnapshot after (engine());

        // A refused scale answers an empty var, while a refused mapping answers false.
        if (isScale ? answer.isVoid() : ! (bool) answer)
        {
            EXPECT_TRUE (after == before);
        }
        else if (isScale)
        {
            // Installed whole: exactly what the reader makes of the file.
            const auto scale = ScalaFormats::readScale (scalaFileText (file));
            ASSERT_TRUE (scale.has_value());
            EXPECT_EQ (after.intervals, scale->intervals);
        }
        else
        {
            const auto mapping = ScalaFormats::readKeyboardMapping (scalaFileText (file));
            ASSERT_TRUE (mapping.has_value());
            EXPECT_EQ (after.mapping, mapping->mapping);
            EXPECT_EQ (after.mapSize, mapping->mapSize);
        }

        for (auto f : after.frequencies)
            EXPECT_TRUE (std::isfinite (f) && f > 0.0);

        engine().resetKeyboardMapping();
    }
}

// The exported file must equal buildPage for the active tuning, dated with the text taken either
// just before or just after the call in case the date text changes meanwhile. The name must arrive
// HTML-escaped.
TEST_F (ScalaFileNatives, DocumentationPageIsTheActiveTuningsPageWrittenWhole)
{
    const auto name = juce::String ("<img src=x onerror=alert(1)> & \"Bells\"");
    ASSERT_TRUE (sameAnswer (call ("applyGeneratedScale", { juce::var ("[386.313714,701.955001,1200]"), juce::var (name) }), true));
    ASSERT_TRUE (sameAnswer (call ("setOctaveStretch", { 1.002 }), true));

    const auto file = scratchFile ("doc.html");
    const auto dateBefore = TuningDocumentation::dateText (juce::Time::getCurrentTime());
    ASSERT_TRUE (sameAnswer (callWithDialog ("exportTuningHTML", file), true));
    const auto dateAfter = TuningDocumentation::dateText (juce::Time::getCurrentTime());

    TuningDocumentation::Tuning tuning;
    tuning.name = name;
    tuning.intervals = engine().getIntervals();
    tuning.notes = 3;
    tuning.referenceFrequency = 440.0;
    // Expected as 1.002f widened to double, not 1.002 exactly, and the page must carry that value.
    tuning.octaveStretch = (double) 1.002f;

    const auto text = bytesOf (file);
    EXPECT_TRUE (text == TuningDocumentation::buildPage (tuning, dateBefore) || text == TuningDocumentation::buildPage (tuning, dateAfter));
    EXPECT_TRUE (text.startsWith ("<!DOCTYPE html>\r\n"));   // no byte-order mark
    EXPECT_TRUE (text.contains ("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;Bells&quot;"));
    EXPECT_FALSE (text.contains ("<img"));
    EXPECT_TRUE (text.contains ("1.002"));
    // With every CRLF removed no bare LF remains, so each line break in the page is CRLF.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);
}
