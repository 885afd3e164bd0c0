/*
 * Tests for the panel's Scala file natives: saving and loading .scl scales, saving and loading
 * .kbm keyboard mappings, and exporting the HTML tuning page. Each test calls a native through the
 * fixture's `call` or `callWithDialog`, then checks one of three things: the recorded dialog
 * request, the exact bytes written, or a `TuningSnapshot` of the engine. Some tests also reopen a
 * second processor from the saved state or read a written file into another instance. The helpers
 * in the anonymous namespace build CRLF text, read files back byte for byte and measure the
 * distance between frequencies in cents. Tests that use the shared Scala test data either skip or
 * add those files only when that folder is present.
 */
#include "PluginWithEditor.h"
#include "ScalaTestData.h"
#include "TestHelpers.h"
#include "TuningSnapshot.h"

#include "Tuning/ScalaFormats.h"
#include "Tuning/TuningDocumentation.h"

#include <cmath>

using namespace tollvane::test;

namespace
{
    // Load dialogs are expected to start in this folder and save dialogs at a named child of it;
    // the cancel test also expects it to hold nothing afterwards.
    juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

    // Every line, the last one included, ends in "\r\n", so expected texts end in a line break
    // exactly as the writers' output does.
    juce::String crlf (std::initializer_list<const char*> lines)
    {
        juce::String text;
        for (auto* line : lines)
            text << line << "\r\n";
        return text;
    }

    using tollvane::test::TuningSnapshot;

    // Loads the raw bytes and decodes them as UTF-8 with no further processing, so line endings
    // compare exactly as they were written.
    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    // Gives the absolute distance in cents, whichever argument is larger: 440 and 880 give 1200,
    // and a ratio of 1 + 5e-7/440 gives about 2e-6.
    double centsApart (double a, double b) { return std::abs (1200.0 * std::log2 (a / b)); }

    // Builds the expected form that `kbmDataLines` results are compared with, from literals and
    // computed strings alike.
    juce::StringArray linesOf (std::initializer_list<juce::String> lines)
    {
        juce::StringArray a;
        for (const auto& l : lines)
            a.add (l);
        return a;
    }

    // The data lines of a written .kbm file (its two comment lines dropped).
    juce::StringArray kbmDataLines (const juce::File& file)
    {
        // `trimEnd` drops the final CRLF so no empty last line appears; after the two comment
        // lines are removed, index 0 is the map size and index 5 the reference frequency.
        auto lines = juce::StringArray::fromLines (bytesOf (file).trimEnd());
        lines.removeRange (0, 2);
        return lines;
    }

    // A mapping with middle C as its reference note at its own pitch, as many files have it.
    const juce::String middleCMapping = crlf ({ "! middle C at its own pitch", "12", "0", "127", "60", "60", "261.625565", "12",
                                                "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" });

    // Adds two helpers to the editor fixture: one loads malformed files one by one, and one
    // round-trips the tuning through saved state.
    class ScalaFileNatives : public EditorTest
    {
    protected:
        // Loads each file through its dialog native: a refused file leaves the tuning as it was, an
        // accepted one is installed exactly as the reader reads it, and every note stays playable.
        void expectEachRefusedUntouchedOrInstalledWhole (const juce::Array<juce::File>& files)
        {
            for (const auto& file : files)
            {
                SCOPED_TRACE (file.getFileName().toStdString());
                // Each file starts from the same known seven-interval scale, so a refusal can be
                // checked against an exact earlier snapshot.
                ASSERT_TRUE (sameAnswer (call ("setTuningIntervals", { "[0,190,390,500,700,890,1080,1200]" }), true));
                const TuningSnapshot before (engine());

                // Any file that does not end in .scl is treated as a keyboard mapping.
                const bool isScale = file.hasFileExtension ("scl");
                const auto answer = callWithDialog (isScale ? "loadScalaFile" : "loadKBMFile", file);
                const TuningSnapshot after (engine());

                // The two natives report refusal differently: loadScalaFile answers void (an
                // accepted scale answers its name), while loadKBMFile answers false.
                if (isScale ? answer.isVoid() : ! (bool) answer)
                {
                    EXPECT_TRUE (after == before);
                }
                else if (isScale)
                {
                    // Installed whole: exactly what the reader makes of the file.
                    const auto scale = ScalaFormats::readScale (scalaFileText (file));
                    // An accepted file must also be readable by the reader directly, and the
                    // engine must then hold exactly what the reader produced.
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

                // Whatever was installed, all 128 notes must stay finite and positive.
                for (auto f : after.frequencies)
                    EXPECT_TRUE (std::isfinite (f) && f > 0.0);

                // Removes any mapping this file installed, so it cannot carry into the next file's
                // "before" snapshot.
                engine().resetKeyboardMapping();
            }
        }

        // The tuning a fresh instance restores from this one's saved state, as a host reopening a project.
        TuningSnapshot tuningOfAReopenedInstance()
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            // A separate processor that only sees the serialised bytes, so whatever survives must
            // travel through the state.
            TollvaneAudioProcessor reopened;
            reopened.setStateInformation (saved.getData(), (int) saved.getSize());
            return TuningSnapshot (reopened.tuningEngine);
        }
    };
}

TEST_F (ScalaFileNatives, DialogsAskAsThePanelNeeds)
{
    // clang-format off
    const struct { const char* native; const char* title; juce::File start; const char* filter; bool save; } cases[] = {
        { "saveScalaFile",    "Save Scala File",             documents().getChildFile ("scale.scl"),         "*.scl",  true },
        { "loadScalaFile",    "Load Scala File",             documents(),                                    "*.scl",  false },
        { "saveKBMFile",      "Save Keyboard Mapping",       documents().getChildFile ("mapping.kbm"),       "*.kbm",  true },
        { "loadKBMFile",      "Load Keyboard Mapping",       documents(),                                    "*.kbm",  false },
        { "exportTuningHTML", "Export Tuning Documentation", documents().getChildFile ("tuning-export.html"), "*.html", true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Clears earlier requests, so the count of one refers to this native alone.
        dialogs->requests.clear();
        // The argument is a placeholder; only the dialog request it raises is checked.
        call (c.native, { "ignored" });
        ASSERT_EQ (dialogs->requests.size(), 1u) << c.native;
        const auto& r = dialogs->requests.front();
        EXPECT_EQ (r.title, c.title);
        EXPECT_EQ (r.initialLocation, c.start) << c.native;
        EXPECT_EQ (r.filter, c.filter);
        EXPECT_EQ (r.save, c.save) << c.native;
    }
}

// An empty file as the dialog's choice stands for a cancelled dialog, which must leave both the
// tuning and the disk unchanged.
TEST_F (ScalaFileNatives, CancelledDialogsAnswerTheirFailureAndTouchNothing)
{
    const TuningSnapshot before (engine());

    // clang-format off
    const struct { const char* native; juce::var answer; } cases[] = {
        { "loadScalaFile", {} }, { "saveScalaFile", false }, { "loadKBMFile", false }, { "saveKBMFile", false }, { "exportTuningHTML", false },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_TRUE (sameAnswer (callWithDialog (c.native, {}), c.answer)) << c.native;

    EXPECT_TRUE (TuningSnapshot (engine()) == before);
    // No save native may write anything into the documents folder when the dialog is cancelled.
    EXPECT_EQ (documents().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ScalaFileNatives, AWriteThatFailsAnswersFalseAndLeavesNoFile)
{
    // This path is never created, so a write into its child has no parent folder to go into.
    const auto missingFolder = scratchFile ("no such folder");
    const auto aFolder = scratchFile ("a folder");
    ASSERT_TRUE (aFolder.createDirectory());

    for (auto* native : { "saveScalaFile", "saveKBMFile", "exportTuningHTML" })
    {
        EXPECT_TRUE (sameAnswer (callWithDialog (native, missingFolder.getChildFile ("out.txt")), false)) << native;
        // Choosing an existing folder as the target must fail and must leave the folder as it was.
        EXPECT_TRUE (sameAnswer (callWithDialog (native, aFolder), false)) << native;
        EXPECT_TRUE (aFolder.isDirectory());
    }

    EXPECT_FALSE (missingFolder.exists());
    EXPECT_EQ (aFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Only "a folder" itself remains in scratch: a failed write leaves no partial or temporary
    // file.
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // nothing written beside them
}

// 251 characters plus a four-character extension give exactly 255 bytes; this is why the HTML case
// uses ".htm" rather than ".html".
TEST_F (ScalaFileNatives, FilesWhoseNamesJustFitAreWritten)
{
    // 255 bytes, the most a file system takes: the temporary file beside it must not need more.
    const auto stem = juce::String::repeatedString ("s", 251);

    // clang-format off
    const struct { const char* native; const char* extension; } cases[] = {
        { "saveScalaFile", ".scl" }, { "saveKBMFile", ".kbm" }, { "exportTuningHTML", ".htm" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto file = scratchFile (stem + c.extension);
        ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (sameAnswer (callWithDialog (c.native, file), true)) << c.native;
        EXPECT_GT (file.getSize(), 0) << c.native;
    }

    // Comparing the count with and without hidden files shows that no hidden temporary file is
    // left beside the three outputs.
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 3);
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3); // no temporary file left
}

TEST_F (ScalaFileNatives, DefaultScaleAndMappingAreWrittenAsTheFormatsSay)
{
    const auto scl = scratchFile ("out.scl");
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scl), true));
    // The default scale is written as a file-name comment, a bare "!", the description, the count
    // 12, and the cents to six decimals ending at 1200.
    EXPECT_EQ (bytesOf (scl), crlf ({ "! 12-TET Standard.scl", "!", "12-TET Standard", "12", "100.000000", "200.000000",
                                      "300.000000", "400.000000", "500.000000", "600.000000", "700.000000", "800.000000",
                                      "900.000000", "1000.000000", "1100.000000", "1200.000000" }));

    const auto kbm = scratchFile ("out.kbm");
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", kbm), true));
    // No mapping loaded: the linear mapping from middle C at its pitch, which plays the plain path.
    EXPECT_EQ (bytesOf (kbm), crlf ({ "! Keyboard mapping for 12-TET Standard", "! Generated by scala-tuning-engine module",
                                      "0", "0", "127", "60", "60", "261.625565", "12" }));

    // Saving again replaces the file whole, and only the chosen file exists.
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scl), true));
    // Exactly out.scl and out.kbm exist: rewriting out.scl added no file and left no temporary
    // one.
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// Each case gives the file text, the answer expected from the native (the scale's name) and the
// engine intervals, which start with 0.
TEST_F (ScalaFileNatives, LoadedScaleIsInstalledUnderItsDescription)
{
    // clang-format off
    const struct { const char* file; juce::String text; juce::var answer; std::vector<double> intervals; } cases[] = {
        { "three.scl", "Three notes\n3\n9/8\n5/4\n2/1\n", "Three notes",
          { 0, 1200 * std::log2 (9.0 / 8), 1200 * std::log2 (5.0 / 4), 1200 } },
        { "Nameless.scl", "!\n\n2\n700.0 ! a fifth\n1200.0\n", "Nameless", { 0, 700, 1200 } },   // empty description
        { "crlf.scl", "Fifths\r\n2\r\n3/2\r\n2\r\n", "Fifths", { 0, 1200 * std::log2 (1.5), 1200 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // The second case has an empty description, so the answer falls back to the file name
        // without its extension; its "! a fifth" tail is read as a comment after the number.
        ASSERT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", write (c.file, c.text)), c.answer)) << c.file;
        // The intervals include the leading 0, so the three-note file yields four entries: 0,
        // 203.91, 386.31 and 1200 cents.
        const auto intervals = engine().getIntervals();
        ASSERT_EQ (intervals.size(), c.intervals.size()) << c.file;
        for (size_t i = 0; i < intervals.size(); ++i)
            EXPECT_NEAR (intervals[i], c.intervals[i], 1e-9) << c.file << " entry " << i;
        // A loaded file replaces any built-in preset: the engine marks it as Custom.
        EXPECT_EQ (engine().builtInPreset.load(), (int) TuningEngine::Custom);
        EXPECT_TRUE (sameAnswer (call ("getTuningName"), c.answer));
    }
}

TEST_F (ScalaFileNatives, UnusableScaleFilesChangeNothing)
{
    // A distinctive three-interval scale, so any partial install by a refused file would show up
    // in the snapshot.
    ASSERT_TRUE (sameAnswer (call ("setTuningIntervals", { "[0,250,500,1200]" }), true));
    const TuningSnapshot before (engine());

    const juce::File chosen[] = {
        scratchFile ("missing.scl"),
        scratch, // a folder
        write ("comments.scl", "! only comments\n!\n"),
        write ("negative.scl", "Down\n2\n-50.0\n-2/1\n"),
        write ("binary.scl", juce::String::charToString (0xfffd) + "\n\x01\x02"),
        write ("vast.scl", "Vast\n2\n1e300/1\n2/1\n"), // finite, far beyond 100,000 cents
        write ("vast cents.scl", "Vast\n2\n2000000.0\n2/1\n"),
    };

    for (const auto& file : chosen)
    {
        // Every one of these choices is refused with a void answer and leaves the tuning exactly
        // as it was.
        EXPECT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", file), {})) << file.getFileName();
        EXPECT_TRUE (TuningSnapshot (engine()) == before) << file.getFileName();
    }
}

TEST_F (ScalaFileNatives, AMappingKeepsItsOwnReferenceBesideMasterTune)
{
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("c.kbm", middleCMapping)), true));
    // The mapping's reference note 60 sounds the file's frequency exactly while master tune is at
    // its default of 440.
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 261.625565);
    // Note 69 is nine 12-equal steps above: 261.625565 × 2^(9/12), which is about 440.0000.
    EXPECT_NEAR (engine().getNoteFrequency (69), 261.625565 * std::pow (2.0, 9.0 / 12), 1e-9);

    // Master tune is still A4 and still 440: the page, the parameter and the engine agree.
    EXPECT_TRUE (sameAnswer (call ("getMasterTune"), 440.0));
    // Loading the mapping moves neither the master tune parameter nor the value the page reports.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("tuning_masterTune")->load(), 440.0f);

    // Every move of master tune fine-tunes the mapping, and moving back gives the file's pitch again.
    ASSERT_TRUE (sameAnswer (call ("setMasterTune", { 440.1 }), true));
    // Compared to within 1e-4 because the value passes through the float parameter.
    EXPECT_NEAR (engine().referenceFrequency.load(), 440.1, 1e-4);
    // The mapping's reference scales by master / 440: at 440.1, note 60 sounds 261.625565 × 440.1
    // / 440, about 261.6850.
    EXPECT_NEAR (engine().getNoteFrequency (60), 261.625565 * engine().referenceFrequency.load() / 440.0, 1e-9);

    setParameter (processor.apvts, "tuning_masterTune", 442.0f); // as host automation sets it
    const double automated = engine().referenceFrequency.load();
    EXPECT_NEAR (automated, 442.0, 1e-4);
    // The page reports exactly the engine's value after automation, not the 442 that was
    // requested.
    EXPECT_NEAR ((double) call ("getMasterTune"), automated, 1e-12);
    EXPECT_NEAR (engine().getNoteFrequency (60), 261.625565 * automated / 440.0, 1e-9);

    ASSERT_TRUE (sameAnswer (call ("setMasterTune", { 440.0 }), true));
    // Returning master tune to 440 gives back the file's frequency exactly, not just
    // approximately.
    EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), 261.625565);
}

TEST_F (ScalaFileNatives, OnlyFrequenciesFromOneHertzToTwentyKilohertzAreHonoured)
{
    // clang-format off
    const struct { const char* written; double sounds; } cases[] = {
        { "20000.0", 20000.0 }, { "1.0", 1.0 }, { "261.625565", 261.625565 },
        // No usable frequency: the reference note sounds at master tune, never at about 0 Hz.
        { "25000.0", 440.0 }, { "0.5", 440.0 }, { "1e-300", 440.0 }, { "0", 440.0 }, { "-261.6", 440.0 }, { "nan", 440.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Only the reference frequency line of the middle-C mapping changes; the file is accepted
        // every time, even when its frequency is not used.
        ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("f.kbm", middleCMapping.replace ("261.625565", c.written))), true));
        // Frequencies from 1 Hz to 20000 Hz inclusive are used; any other value, or a non-number,
        // makes note 60 sound 440.
        EXPECT_DOUBLE_EQ (engine().getNoteFrequency (60), c.sounds) << c.written;
        // Note 72 is one formal octave of 12 keys up, so it sounds twice note 60's frequency.
        EXPECT_NEAR (engine().getNoteFrequency (72), 2.0 * c.sounds, 1e-9 * c.sounds) << c.written;

        // And it is written back as the frequency it plays at.
        ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", scratchFile ("back.kbm")), true));
        // Index 5 is the reference frequency, written to six decimals: a fallback case writes
        // "440.000000", not the text the file contained.
        EXPECT_EQ (kbmDataLines (scratchFile ("back.kbm"))[5], juce::String (c.sounds, 6)) << c.written;
    }
}

// A white-key file (middle C its reference note at 261.6256 Hz, the black keys unmapped) over 12
// equal degrees and over a seven-note just scale, at master tune 440 and 442: the project's own,
// and the shared one where the shared test files are present.
TEST_F (ScalaFileNatives, WhiteKeyFilePlaysFromItsOwnReferenceAndLeavesTheOtherKeysOnMasterTune)
{
    // The project's own fixture file is always tested; the shared file is added only when that
    // folder exists.
    juce::Array<juce::File> files { scalaFixtureFolder().getChildFile ("white-keys-from-middle-c.kbm") };
    if (scalaTestDataFolder().isDirectory())
        files.add (scalaTestDataFolder().getChildFile ("files/mapping-whitekeys-c261.kbm"));

    // Indexed by semitone above middle C within the 12-key cycle: each value is the scale degree
    // the key plays, and -1 marks an unmapped black key.
    const int whiteKeys[12] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 }; // the file's keys from middle C up
    const double fileHz = 261.625565280;

    // Turns ratios into cents with a leading 0; for example, 3/2 becomes 701.955.
    const auto ratios = [] (std::initializer_list<double> rs) {
        std::vector<double> cents { 0.0 };
        for (auto r : rs)
            cents.push_back (1200.0 * std::log2 (r));
        return cents;
    };

    // clang-format off
    const struct { const char* name; std::vector<double> cents; } scales[] = {
        { "12 equal", { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200 } },
        { "just major", ratios ({ 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0 }) },
    };
    // clang-format on

    for (const auto& file : files)
        for (const auto& scale : scales)
            for (double master : { 440.0, 442.0 })
            {
                SCOPED_TRACE (file.getFileName() + ", " + scale.name + " at " + juce::String (master));
                juce::StringArray values;
                for (auto c : scale.cents)
                    values.add (juce::String (c, 12));

                ASSERT_TRUE (sameAnswer (call ("applyGeneratedScale", { "[" + values.joinIntoString (",") + "]", scale.name }), true));
                // Master tune is set before the file is loaded, and loading must not reset it.
                ASSERT_TRUE (sameAnswer (call ("setMasterTune", { master }), true));
                ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", file), true));
                EXPECT_TRUE (sameAnswer (call ("getMasterTune"), master));

                for (int n = 0; n < 128; ++n)
                {
                    const int fromMiddle = n - 60;
                    // Floor division puts keys below middle C in negative cycles: note 59 gives
                    // fromMiddle -1, octave -1 and index 11, which is degree 6.
                    const int octave = (int) std::floor (fromMiddle / 12.0);
                    const int degree = whiteKeys[fromMiddle - 12 * octave];

                    // Unmapped keys sound 12-equal from master tune at A4: note 61 at 440 gives
                    // 277.18 Hz. Mapped keys sound the file's frequency scaled by master / 440,
                    // plus 1200 cents per 12 keys and the degree's cents: note 64 over just major
                    // gives 261.63 × 5/4, about 327.03 Hz.
                    const double want = degree < 0 ? master * std::exp2 ((n - 69) / 12.0)
                                                   : fileHz * (master / 440.0) * std::exp2 ((octave * 1200.0 + scale.cents[(size_t) degree]) / 1200.0);
                    EXPECT_NEAR (engine().getNoteFrequency (n), want, want * 1e-12) << "note " << n;
                }
            }
}

TEST_F (ScalaFileNatives, MapSizesAboveTheKeyboardAreRefusedWholly)
{
    // Builds a header with the given map size, reference note 69 at 440 and formal octave 12,
    // followed by at most 130 key lines, so the size of a million does not produce a huge text.
    const auto header = [] (int size) {
        juce::String text;
        text << size << "\n0\n127\n60\n69\n440.0\n12\n";
        for (int i = 0; i < juce::jmin (size, 130); ++i)
            text << (i % 12) << "\n";
        return text;
    };

    // A mapping is loaded first, so a refused file is shown to leave that mapping in place rather
    // than clearing it.
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("first.kbm", middleCMapping)), true));
    const TuningSnapshot before (engine());

    // 129 and a million are above the 128 keys and are refused outright; 128 is accepted with all
    // of its entries.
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

    // The first file has six of the seven header lines; the missing file and the folder must be
    // refused the same way.
    for (const auto& file : { write ("short.kbm", "12\n0\n127\n60\n69\n440.0\n"), scratchFile ("missing.kbm"), scratch })
    {
        EXPECT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", file), false)) << file.getFileName();
        EXPECT_TRUE (TuningSnapshot (engine()) == again) << file.getFileName();
    }
}

TEST_F (ScalaFileNatives, WrittenFilesReadBackToTheSameScaleAndMapping)
{
    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "nonoctave/alpha" }), true));
    // Map size 7, keys 10 to 120, middle key 62, reference key 65 at 443.5 Hz, formal octave 9; x
    // and X mark unmapped keys, and "5 ! a comment" reads as 5.
    const auto mapping = crlf ({ "7", "10", "120", "62", "65", "443.5", "9", "0", "x", "2", "X", "4", "5 ! a comment", "8" });
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", mapping)), true));

    const TuningSnapshot before (engine());
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveScalaFile", scratchFile ("out.scl")), true));
    ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", scratchFile ("out.kbm")), true));

    PluginWithEditor other;
    // The answer is the description written into out.scl, which shows that the scale's name also
    // survives the round trip.
    ASSERT_TRUE (sameAnswer (other.callWithDialog ("loadScalaFile", scratchFile ("out.scl")), "Carlos Alpha"));
    ASSERT_TRUE (sameAnswer (other.callWithDialog ("loadKBMFile", scratchFile ("out.kbm")), true));
    const TuningSnapshot after (other.engine());

    // Both x and X have become -1 in the mapping that was written and read back.
    EXPECT_EQ (after.mapping, (std::vector<int> { 0, -1, 2, -1, 4, 5, 8 }));
    EXPECT_EQ (after.mapping, before.mapping);
    EXPECT_EQ (after.mapSize, 7);
    EXPECT_EQ (after.mappingReference, 443.5);
    // The mapping's own 443.5 Hz leaves master tune at 440.
    EXPECT_EQ (after.reference, 440.0);
    ASSERT_EQ (after.intervals.size(), before.intervals.size());

    for (size_t i = 0; i < after.intervals.size(); ++i)
        EXPECT_NEAR (after.intervals[i], before.intervals[i], 1e-6); // six decimals in the file

    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (after.frequencies[(size_t) n], before.frequencies[(size_t) n], before.frequencies[(size_t) n] * 1e-8);
}

TEST_F (ScalaFileNatives, ALoadedMappingIsPartOfTheSavedState)
{
    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "edo/19" }), true));
    // Map size 5, keys 20 to 110, middle key 60, reference key 62 at 300.25 Hz, formal octave 19
    // over 19-equal; one key is x.
    const auto mapping = crlf ({ "5", "20", "110", "60", "62", "300.25", "19", "0", "3", "x", "11", "15" });
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", mapping)), true));
    const TuningSnapshot loaded (engine());

    const auto restored = tuningOfAReopenedInstance();
    EXPECT_EQ (restored.mapping, loaded.mapping);
    EXPECT_EQ (restored.mapSize, 5);
    EXPECT_TRUE (restored.active);
    EXPECT_EQ (restored.mappingReference, 300.25);
    EXPECT_EQ (restored.reference, 440.0);
    EXPECT_EQ (restored.name, loaded.name);

    // The saved state's number text keeps about 15 digits of each interval.
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (restored.frequencies[(size_t) n], loaded.frequencies[(size_t) n], loaded.frequencies[(size_t) n] * 1e-12) << n;
    EXPECT_EQ (restored.firstNote, 20);
    EXPECT_EQ (restored.lastNote, 110);
    EXPECT_EQ (restored.referenceNote, 62);
    EXPECT_EQ (restored.formalOctave, 19);

    // Factory presets carry no tuning, so they leave the mapping alone.
    ASSERT_TRUE (sameAnswer (call ("loadPresetFromCategory", { "Large Bells", "Deep Bronze Tower" }), true));
    // Loading a factory preset leaves the whole tuning snapshot, mapping included, unchanged.
    EXPECT_TRUE (TuningSnapshot (engine()) == loaded);

    // A state without the key was saved with no mapping loaded: restoring it leaves none.
    TollvaneAudioProcessor plain;
    // Gives this instance the same scale and name but no mapping, so its state is the no-mapping
    // form.
    plain.tuningEngine.setCustomIntervals (engine().getIntervals(), engine().getActiveTuningName());
    juce::MemoryBlock withoutMapping;
    plain.getStateInformation (withoutMapping);
    // The absence of the key in the state text is what the restore below relies on.
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) withoutMapping.getData(), (int) withoutMapping.getSize()).contains ("keyboardMapping"));

    processor.setStateInformation (withoutMapping.getData(), (int) withoutMapping.getSize());
    // Restoring a state without the key turns an active mapping off; it does not keep the current
    // one.
    EXPECT_FALSE (engine().lockScale()->kbmActive);

    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (engine().getNoteFrequency (n), plain.tuningEngine.getNoteFrequency (n), plain.tuningEngine.getNoteFrequency (n) * 1e-12) << n;

    // A mapping the check refuses refuses the whole tuning state, so the loaded one stays; an
    // unusable frequency only loses the frequency.
    const auto withMapping = [] (const juce::String& key, const juce::var& value) {
        // Every numeric field is 12, the reference is 440 and the mapping is [0,1,2]; one key is
        // then overridden per case. Releasing into juce::var hands the object's ownership to the
        // var.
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
    // 129 entries, one more than the keyboard has.
    for (int i = 0; i < 129; ++i)
        tooLong.add (0);

    // clang-format off
    const struct { juce::var state; bool installed; double mappingReference; } cases[] = {
        { withMapping ("mapping", tooLong), false, 0 },
        { withMapping ("mapping", "0 1 2"), false, 0 },
        { withMapping ("mapSize", 1e12), false, 0 },
        { withMapping ("mapSize", 129), false, 0 },
        { withMapping ("firstNote", 1.5), false, 0 },
        { withMapping ("formalOctave", {}), false, 0 },
        { withMapping ("referenceFrequency", 300.25), true, 300.25 },
        { withMapping ("referenceFrequency", "high"), true, 440.0 },
        { withMapping ("referenceFrequency", -1.0), true, 440.0 },
        { withMapping ("referenceFrequency", 1e-300), true, 440.0 },
        { withMapping ("mapSize", -200), true, 440.0 },
        { withMapping ("mapping", juce::Array<juce::var> { -2, 2000000 }), true, 440.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.state, true).toStdString());
        // The file is reloaded before each case, so a refused state is compared with the file's
        // mapping and not with a previous case's install.
        ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", mapping)), true));

        const TuningSnapshot loadedFromFile (engine());
        EXPECT_EQ (processor.applyTuningState (c.state), c.installed);
        const TuningSnapshot after (engine());
        // The mapping stays active in both outcomes: a refused state keeps the file's mapping, and
        // an accepted one installs its own.
        EXPECT_TRUE (after.active);

        if (! c.installed)
        {
            EXPECT_TRUE (after == loadedFromFile);
        }
        else
        {
            EXPECT_EQ (after.mappingReference, c.mappingReference);
            EXPECT_EQ (after.mapping.size(), 12u) << "filled up to the map size, as a file's";
        }
    }
}

TEST (ScalaFileNativesPeer, EveryListedPairSoundsAsTheIndependentImplementationComputesThroughTheNatives)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    FreshPresetsFolder freshPresets;
    const auto root = scalaTestDataFolder();
    juce::StringArray rows;
    // Row 0 is a header. Each later row has the scale file, then the mapping file or an empty
    // cell, then 128 expected frequencies, which is 130 cells in all.
    rows.addLines (root.getChildFile ("expected-frequencies.csv").loadFileAsString());
    ASSERT_GT (rows.size(), 1) << root.getFullPathName();

    int pairs = 0;

    for (int r = 1; r < rows.size(); ++r)
    {
        if (rows[r].isEmpty())
            continue;

        const auto cells = juce::StringArray::fromTokens (rows[r], ",", "");
        ASSERT_EQ (cells.size(), 130) << "row " << r;
        SCOPED_TRACE ((cells[0] + " + " + cells[1]).toStdString());

        // Each row gets its own instance, so no tuning, mapping or master tune carries over from
        // an earlier row.
        PluginWithEditor plugin; // a fresh instance: tonic 0, A4 = 440, stretch 1, no mapping
        // An accepted scale answers its name, so any string counts as success here.
        ASSERT_TRUE (plugin.callWithDialog ("loadScalaFile", root.getChildFile ("files/" + cells[0])).isString());

        if (cells[1].isNotEmpty())
        {
            // An empty mapping cell means the scale plays with no mapping loaded.
            ASSERT_TRUE (sameAnswer (plugin.callWithDialog ("loadKBMFile", root.getChildFile ("files/" + cells[1])), true));
        }

        for (int n = 0; n < 128; ++n)
        {
            if (cells[2 + n].isEmpty()) // a key the mapping leaves unmapped
                continue;

            const double want = cells[2 + n].getDoubleValue();
            // Checked to a relative 1e-9 of the value listed in the file.
            EXPECT_NEAR (plugin.engine().getNoteFrequency (n), want, want * 1e-9) << "note " << n;
        }

        ++pairs;
    }

    // The count of non-empty data rows is pinned, so a truncated or unread file cannot pass.
    EXPECT_EQ (pairs, 131);
}

TEST_F (ScalaFileNatives, MalformedFilesAreRefusedOrInstalledWholeWithoutCrashing)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto files = filesIn (scalaTestDataFolder().getChildFile ("files/bad"));
    // A minimum file count guards against an empty or misplaced folder passing without any checks.
    ASSERT_GE (files.size(), 10);
    expectEachRefusedUntouchedOrInstalledWhole (files);
}

TEST_F (ScalaFileNatives, MalformedFixturesAreRefusedOrInstalledWhole)
{
    const auto files = filesIn (scalaFixtureFolder().getChildFile ("bad"));
    // The project's own malformed fixtures, checked without needing the shared data.
    ASSERT_GE (files.size(), 19);
    expectEachRefusedUntouchedOrInstalledWhole (files);
}

TEST_F (ScalaFileNatives, DocumentationPageIsTheActiveTuningsPageWrittenWhole)
{
    // A name containing markup, an ampersand and quotes, so the check below can see how the page
    // escapes it.
    const auto name = juce::String ("<img src=x onerror=alert(1)> & \"Bells\"");
    ASSERT_TRUE (sameAnswer (call ("applyGeneratedScale", { juce::var ("[386.313714,701.955001,1200]"), juce::var (name) }), true));
    // The stretch is stored as a float, which is why the expected tuning below uses (double)
    // 1.002f.
    ASSERT_TRUE (sameAnswer (call ("setOctaveStretch", { 1.002 }), true));

    const auto file = scratchFile ("doc.html");
    // The date is taken before and after the export, so the page matches either value if the clock
    // passes a date boundary during the call.
    const auto dateBefore = TuningDocumentation::dateText (juce::Time::getCurrentTime());
    ASSERT_TRUE (sameAnswer (callWithDialog ("exportTuningHTML", file), true));
    const auto dateAfter = TuningDocumentation::dateText (juce::Time::getCurrentTime());

    TuningDocumentation::Tuning tuning;
    tuning.name = name;
    tuning.intervals = engine().getIntervals();
    // Three notes: the two generated intervals plus the 1200-cent period.
    tuning.notes = 3;
    tuning.referenceFrequency = 440.0;
    tuning.octaveStretch = (double) 1.002f;

    const auto text = bytesOf (file);
    // The page must equal exactly what the documentation builder makes from this tuning.
    EXPECT_TRUE (text == TuningDocumentation::buildPage (tuning, dateBefore) || text == TuningDocumentation::buildPage (tuning, dateAfter));
    EXPECT_TRUE (text.startsWith ("<!DOCTYPE html>\r\n")); // no byte-order mark
    // The name appears with <, >, & and " escaped as entities.
    EXPECT_TRUE (text.contains ("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;Bells&quot;"));
    EXPECT_FALSE (text.contains ("<img"));
    EXPECT_TRUE (text.contains ("1.002"));
    // Once CRLF pairs are removed, no bare LF remains: every line ends in CRLF.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);
}

TEST_F (ScalaFileNatives, TheDocumentationPageNamesMasterTuneAndTheMappingsReference)
{
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("c.kbm", middleCMapping)), true));
    // Master tune is changed after loading the mapping, so the page has to show the mapping's
    // reference scaled by master / 440.
    ASSERT_TRUE (sameAnswer (call ("setMasterTune", { 442.0 }), true));

    const auto file = scratchFile ("doc.html");
    ASSERT_TRUE (sameAnswer (callWithDialog ("exportTuningHTML", file), true));
    const auto text = bytesOf (file);

    const auto item = [] (const char* label, const char* value) {
        return juce::String ("<span class=\"metadata-label\">") + label + "</span><span class=\"metadata-value\">" + value + "</span>";
    };

    // Master tune appears with one decimal as "442.0 Hz".
    EXPECT_TRUE (text.contains (item ("Reference (A4)", "442.0 Hz")));
    // The mapping reference is 261.625565 × 442 / 440, about 262.8148, shown as "262.8".
    EXPECT_TRUE (text.contains (item ("Mapping Reference", "Note 60 at 262.8 Hz")));
}

// What a .kbm file saved while no mapping is loaded plays: the plain path, in another instance
// that reads it over the same scale, and in the same instance while tonic and master tune are at
// their defaults (a tonic or master tune left in force applies again on top of any loaded file).
// The one difference is the reference frequency's rounding to the file's six decimals.
TEST_F (ScalaFileNatives, AMappingSavedWhileNoneIsLoadedPlaysWhatThePlainPathPlays)
{
    // clang-format off
    const struct { const char* what; const char* native; juce::Array<juce::var> args; } scales[] = {
        { "seven-note just", "applyGeneratedScale",
          { "[203.910002,386.313714,498.044999,701.955001,884.358713,1088.268715,1200]", "Just major" } },
        { "Pythagorean", "setTemperamentPreset", { 1 } },
        { "19 equal", "loadEmbeddedTuning", { "edo/19" } },
        { "Bohlen-Pierce", "loadEmbeddedTuning", { "nonoctave/bohlenpierceET" } },
    };
    // clang-format on

    for (const auto& scale : scales)
        for (int tonic : { 0, 2, 7 })
            for (double master : { 440.0, 442.0 })
            {
                SCOPED_TRACE (juce::String (scale.what) + ", tonic " + juce::String (tonic) + ", master tune " + juce::String (master));
                // Each combination gets a fresh instance, so tonic and master tune start from
                // their defaults before being set.
                PluginWithEditor original;
                ASSERT_TRUE (sameAnswer (original.call (scale.native, scale.args), true));
                ASSERT_TRUE (sameAnswer (original.call ("setTonicNote", { tonic }), true));
                ASSERT_TRUE (sameAnswer (original.call ("setMasterTune", { master }), true));
                const TuningSnapshot before (original.engine());

                const auto kbm = scratchFile ("plain.kbm");
                ASSERT_TRUE (sameAnswer (original.callWithDialog ("saveKBMFile", kbm), true));

                const auto tonicKey = juce::String (60 + tonic);
                const double tonicHz = before.frequencies[(size_t) (60 + tonic)];
                // A plain save writes map size 0 over the whole keyboard, with the tonic key as
                // both middle and reference key at its current frequency. The formal octave is the
                // interval count less the leading 0: 19-equal gives "19".
                EXPECT_EQ (kbmDataLines (kbm), linesOf ({ "0", "0", "127", tonicKey, tonicKey, juce::String (tonicHz, 6),
                                                          juce::String ((int) before.intervals.size() - 1) }));
                // This is the cents shift that rounding the tonic's frequency to six decimals (at
                // most 5e-7 Hz) can cause, plus 1e-9 of slack: at 261.6 Hz it is about 3.3e-6
                // cents.
                const double sixDecimals = 1200.0 * std::log2 (1.0 + 5e-7 / tonicHz) + 1e-9;

                PluginWithEditor other;
                ASSERT_TRUE (sameAnswer (other.call (scale.native, scale.args), true));
                // The other instance has the same scale but default tonic and master tune, so the
                // file alone has to reproduce the tonic and the pitch.
                ASSERT_TRUE (sameAnswer (other.callWithDialog ("loadKBMFile", kbm), true));
                const TuningSnapshot elsewhere (other.engine());

                for (int n = 0; n < 128; ++n)
                    EXPECT_LT (centsApart (elsewhere.frequencies[(size_t) n], before.frequencies[(size_t) n]), sixDecimals) << "note " << n;

                // Only at these defaults is the reload into the original expected to match,
                // because a tonic or master tune still in force applies again on top of the file.
                if (tonic == 0 && master == 440.0)
                {
                    ASSERT_TRUE (sameAnswer (original.callWithDialog ("loadKBMFile", kbm), true));
                    const TuningSnapshot reloaded (original.engine());

                    for (int n = 0; n < 128; ++n)
                        EXPECT_LT (centsApart (reloaded.frequencies[(size_t) n], before.frequencies[(size_t) n]), 3e-6) << "note " << n;
                }
            }
}

// Saving the mapping of a scale with no mapping loaded and loading it back changes every note by
// one and the same ratio: the rounding of the reference frequency to the file's six decimals.
TEST_F (ScalaFileNatives, ForEverySharedScaleAMappingSavedAndLoadedBackKeepsEveryFrequency)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto files = scalaTestDataFolder().getChildFile ("files").findChildFiles (juce::File::findFiles, false, "*.scl");
    ASSERT_GE (files.size(), 13);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        PluginWithEditor fresh;
        ASSERT_TRUE (fresh.callWithDialog ("loadScalaFile", file).isString());
        const TuningSnapshot before (fresh.engine());

        ASSERT_TRUE (sameAnswer (fresh.callWithDialog ("saveKBMFile", scratchFile ("m.kbm")), true));
        ASSERT_TRUE (sameAnswer (fresh.callWithDialog ("loadKBMFile", scratchFile ("m.kbm")), true));
        const TuningSnapshot after (fresh.engine());
        ASSERT_TRUE (after.active);

        // With no mapping loaded, the saved reference key is 60, so note 60's ratio is the
        // rounding factor every note should share.
        const double rounding = after.frequencies[60] / before.frequencies[60];
        // The frequency is written to six decimals, so note 60 can move by at most half of the
        // sixth decimal.
        EXPECT_LE (std::abs (after.frequencies[60] - before.frequencies[60]), 5e-7); // the sixth decimal

        for (int n = 0; n < 128; ++n)
        {
            // Every note moves by the same factor to within 1e-13, so the scale's shape is kept
            // exactly and only the overall pitch shifts.
            EXPECT_NEAR (after.frequencies[(size_t) n] / before.frequencies[(size_t) n], rounding, 1e-13) << "note " << n;
            EXPECT_LT (centsApart (after.frequencies[(size_t) n], before.frequencies[(size_t) n]), 3e-6) << "note " << n;
        }
    }
}

// Whatever mapping a file installs, a saved state restores as it was: the same fields, the same
// reference, the same 128 frequencies (over the 12-tone scale, whose cents the state's number
// text holds exactly).
TEST_F (ScalaFileNatives, ASavedStateKeepsEveryMappingTheReaderInstalls)
{
    // Builds a header with keys 0 to 127, middle and reference key both 60, and the given size,
    // frequency and formal octave.
    const auto header = [] (const char* size, const char* formalOctave, const char* hz) {
        return juce::String (size) + "\n0\n127\n60\n60\n" + hz + "\n" + formalOctave + "\n";
    };

    // clang-format off
    std::vector<std::pair<juce::String, juce::String>> texts {
        { "middle C", middleCMapping },
        { "an entry -2", header ("3", "3", "261.6") + "0\n-2\n2\n" },
        { "huge entries", header ("3", "3", "261.6") + "99999999999\n-99999999999\n2000000\n" },
        { "map size -200", header ("-200", "12", "261.6") },
        { "map size -1", header ("-1", "12", "261.6") },
        { "map size 0 with keys", header ("0", "0", "261.6") + "5\n6\nx\n" },
        { "formal octave above a million", header ("2", "2000000", "261.6") + "0\n1\n" },
        { "formal octave below 0", header ("2", "-5", "261.6") + "0\n1\n" },
        { "frequency 1e-300", header ("12", "12", "1e-300") },
        { "frequency 20000", header ("12", "12", "20000") },
        { "notes outside the keyboard", juce::String ("12\n-4\n300\n200\n-1\n440\n12\nx\n") },
        { "all 128 keys", header ("128", "128", "440") },
    };
    // clang-format on

    auto files = scalaFixtureFolder().findChildFiles (juce::File::findFiles, true, "*.kbm");
    // Every .kbm file found in the fixtures and, when present, in the shared data is added to the
    // inline cases.
    if (scalaTestDataFolder().isDirectory())
        files.addArray (scalaTestDataFolder().getChildFile ("files").findChildFiles (juce::File::findFiles, true, "*.kbm"));

    for (const auto& file : files)
        texts.push_back ({ file.getFileName(), scalaFileText (file) });

    int installed = 0;

    for (const auto& [what, text] : texts)
    {
        SCOPED_TRACE (what.toStdString());

        // The inline cases include texts the reader may refuse; only accepted ones are checked for
        // round-tripping through the state.
        if (! (bool) callWithDialog ("loadKBMFile", write ("in.kbm", text)))
            continue; // refused by the reader: nothing for a state to keep

        const TuningSnapshot loaded (engine());
        const auto restored = tuningOfAReopenedInstance();

        EXPECT_TRUE (restored.active);
        EXPECT_EQ (restored.mapping, loaded.mapping);
        EXPECT_EQ (restored.mapSize, loaded.mapSize);
        EXPECT_EQ (restored.formalOctave, loaded.formalOctave);
        EXPECT_EQ (restored.mappingReference, loaded.mappingReference);
        // The frequencies must be exactly equal, not merely close; this holds because the 12-tone
        // scale's cents survive the state's number text unchanged.
        EXPECT_EQ (restored.frequencies, loaded.frequencies);
        EXPECT_TRUE (restored == loaded);
        ++installed;
    }

    // At least 12 texts must be accepted, so the loop cannot pass by refusing almost everything.
    EXPECT_GE (installed, 12);
}

// Other Scala readers refuse a negative map size and key lines after a size of 0.
TEST_F (ScalaFileNatives, ALinearMappingIsWrittenBackInTheSizeZeroForm)
{
    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "edo/19" }), true));
    // Map size -1, keys 0 to 127, middle key 60, reference key 69 at 440 Hz and formal octave 0,
    // followed by two key lines; the reader accepts this over 19-equal.
    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("in.kbm", "-1\n0\n127\n60\n69\n440\n0\n3\nx\n")), true));
    const TuningSnapshot loaded (engine());

    ASSERT_TRUE (sameAnswer (callWithDialog ("saveKBMFile", scratchFile ("out.kbm")), true));
    // It is written back as size 0 with no key lines, and the formal octave becomes the scale's 19
    // instead of the file's 0.
    EXPECT_EQ (kbmDataLines (scratchFile ("out.kbm")), linesOf ({ "0", "0", "127", "60", "69", "440.000000", "19" }));

    ASSERT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", scratchFile ("out.kbm")), true));
    // Reading the written file back gives exactly the frequencies the original file produced.
    EXPECT_EQ (TuningSnapshot (engine()).frequencies, loaded.frequencies);
}
