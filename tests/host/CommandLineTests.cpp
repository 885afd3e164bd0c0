/*
 * Runs the render-host program as a child process against each plug-in format and checks what it
 * prints, writes and returns. runHost collects a run's whole output and exit status, and the
 * CommandLine fixture gives each test a fresh folder for the files it passes to the program. The
 * parameterised tests render notes or a MIDI file to WAV, carry a saved state from one run into
 * the next and list the plug-in without rendering. Plain tests check the exit statuses of
 * command-line mistakes and the note-name parser.
 */
#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <tuple>

using namespace hosttest;

namespace
{
    struct Run
    {
        juce::String output;
        // Stays at 255 when the program could not be started, so a failed start never passes as
        // exit status 0.
        juce::uint32 exitCode = 255;
    };

    Run runHost (const juce::StringArray& arguments)
    {
        juce::StringArray command { RENDER_HOST_PROGRAM };
        command.addArray (arguments);

        Run run;
        juce::ChildProcess process;
        if (! process.start (command))
        {
            ADD_FAILURE() << "cannot start " << RENDER_HOST_PROGRAM;
            return run;
        }

        // Reads until the child closes its output, and only then waits for it. Waiting first could
        // stall a child that fills its output pipe. The 120 s wait bounds a run that hangs after
        // closing its output.
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        run.exitCode = process.getExitCode();
        return run;
    }

    class CommandLine : public ::testing::TestWithParam<Format>
    {
    protected:
        // Only the temporary name is used, as a directory path. SetUp creates the folder and
        // TearDown removes it with everything the runs wrote into it.
        juce::TemporaryFile folder;

        void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory().wasOk()); }
        void TearDown() override { folder.getFile().deleteRecursively(); }

        juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
    };

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }
}

TEST_P (CommandLine, RendersNotesToAWavAndCarriesTheStateToTheNextRun)
{
    const auto bundle = bundleOf (GetParam()).getFullPathName();
    const auto wav = file ("phrase.wav");
    const auto state = file ("project.state");

    // Block sizes vary from block to block, and 32 bits writes float samples. One second at 44100
    // Hz must give 44100 frames, as the reader checks below.
    const auto first = runHost ({ bundle, "--rate", "44100", "--block", "256", "--vary-blocks",
                                  "--note", "C5:0:0.5", "--note", "G5:0.25:0.5:90",
                                  "--set", "material=Cast Iron", "--set", "reverbMix=0.5",
                                  "--seconds", "1", "--out", wav.getFullPathName(), "--bits", "32",
                                  "--save-state", state.getFullPathName(), "--check", "--quiet" });
    ASSERT_EQ (first.exitCode, 0u) << first.output;
    EXPECT_TRUE (first.output.contains ("set material = Cast Iron")) << first.output;
    EXPECT_TRUE (first.output.contains ("channel 1: peak")) << first.output;
    EXPECT_TRUE (first.output.contains ("channel 2: peak")) << first.output;
    EXPECT_TRUE (first.output.contains ("samples: 0 NaN or infinite, 0 subnormal")) << first.output;
    EXPECT_TRUE (first.output.contains ("real-time factor: ")) << first.output;
    EXPECT_TRUE (first.output.contains ("wrote " + wav.getFullPathName())) << first.output;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 44100);
    EXPECT_TRUE (reader->usesFloatingPointData);

    // The second run starts from the state file the first run saved and sets nothing itself. Any
    // changed values it shows can only come from that file.
    const auto second = runHost ({ bundle, "--load-state", state.getFullPathName(), "--seconds", "0.1",
                                   "--show-state", "--quiet" });
    ASSERT_EQ (second.exitCode, 0u) << second.output;
    // The state keeps the chosen material as its number, 4.0, not as the text given with --set.
    EXPECT_TRUE (second.output.contains (R"(<PARAM id="material" value="4.0"/>)")) << second.output;
    EXPECT_TRUE (second.output.contains (R"(<PARAM id="reverbMix" value="0.5"/>)")) << second.output;
}

TEST_P (CommandLine, ListsBusesAndParametersWithoutRendering)
{
    const auto run = runHost ({ bundleOf (GetParam()).getFullPathName(), "--list" });
    ASSERT_EQ (run.exitCode, 0u) << run.output;

    EXPECT_TRUE (run.output.contains ("plug-in: Tollvane")) << run.output;
    EXPECT_TRUE (run.output.contains ("input buses: 0")) << run.output;
    EXPECT_TRUE (run.output.contains ("1 \"Output\": 2 channels")) << run.output;
    EXPECT_TRUE (run.output.contains ("MIDI: input, no output")) << run.output;
    EXPECT_TRUE (run.output.contains ("parameters: 66")) << run.output; // the 65 and the wrapper's bypass
    EXPECT_TRUE (run.output.contains ("Bloom Speed\t")) << run.output;
    EXPECT_FALSE (run.output.contains ("rendering")) << run.output;
}

// A standard MIDI file at 120 beats per minute: three notes ending on the third beat, 1.5 s in.
TEST_P (CommandLine, PlaysAMidiFileToItsEndAndTheTail)
{
    juce::MidiMessageSequence track;
    // 500000 microseconds per quarter note is 120 beats per minute. At 960 ticks per quarter each
    // beat is 0.5 s, so the last note ends at beat 3, 1.5 s in.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& [note, beat, beats] : { std::tuple { 72, 0, 1 }, std::tuple { 76, 1, 1 }, std::tuple { 79, 2, 1 } })
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), beat * 960.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), (beat + beats) * 960.0);
    }
    // Links each note-on to its note-off before the sequence is written out.
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);

    const auto midiFile = file ("phrase.mid");
    {
        juce::FileOutputStream out (midiFile);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    const auto wav = file ("phrase.wav");
    const auto run = runHost ({ bundleOf (GetParam()).getFullPathName(), "--midi", midiFile.getFullPathName(),
                                "--tail", "0.5", "--out", wav.getFullPathName(), "--check", "--quiet" });
    ASSERT_EQ (run.exitCode, 0u) << run.output;
    // 1.5 s of notes plus the 0.5 s tail gives 2.00 s. With no --rate or --bits given, that is
    // 96000 samples at 48000 Hz in a 24-bit file.
    EXPECT_TRUE (run.output.contains ("2.00 s at 48000 Hz")) << run.output;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 96000);
    EXPECT_EQ (reader->bitsPerSample, 24u);
}

// Every CommandLine test runs once per format, named by nameOf, so a failure shows which format's
// bundle it came from.
INSTANTIATE_TEST_SUITE_P (Formats, CommandLine, ::testing::ValuesIn (allFormats()), formatName);

// Mistakes on the command line are reported, with their own exit status, before anything renders.
TEST (CommandLineErrors, AreReportedWithTheirExitStatus)
{
    const auto vst3 = bundleOf (Format::vst3).getFullPathName();

    // clang-format off
    struct Case { juce::StringArray arguments; juce::uint32 exitCode; const char* message; };
    // Exit status 1 covers options the program rejects while reading the command line. Status 2
    // covers a plug-in or state file it cannot open. Each message must appear in the output as
    // well.
    const Case cases[] = {
        { { vst3, "--set", "noSuchParameter=1" }, 1, "the plug-in has no parameter \"noSuchParameter\"" },
        { { vst3, "--set", "material=Granite" }, 1, "material has no value \"Granite\"" },
        { { vst3, "--set", "material=9" }, 1, "material has no value 9" },
        { { vst3, "--note", "H5" }, 1, "not a note: \"H5\"" },
        { { vst3, "--note", "C5:0:0" }, 1, "bad note \"C5:0:0\"" },
        { { vst3, "--rate", "fast" }, 1, "--rate takes a number" },
        { { vst3, "--bogus" }, 1, "unknown option --bogus" },
        { { vst3, "--bits", "20" }, 1, "--bits takes 16, 24 or 32" },
        { { "/nonexistent/Tollvane.vst3" }, 2, "no such plug-in" },
        { { vst3, "--load-state", "/nonexistent/state" }, 2, "cannot read a state" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto run = runHost (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n"
                                             << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n"
                                                      << run.output;
    }
}

TEST (NoteNames, ReadAsNumbersOrNamesWithMiddleCAsC4)
{
    // clang-format off
    struct Case { const char* text; int note; };
    // Names read with middle C as C4 = 60, so C-1 is 0 and G9 is 127. -1 means rejected. That
    // covers anything past 127, an H, a missing octave, a fraction and a negative number.
    const Case cases[] = {
        { "60", 60 },  { "C4", 60 },   { "c4", 60 },  { "C#4", 61 }, { "Db4", 61 },  { "Bb3", 58 },
        { "B3", 59 },  { "A4", 69 },   { "C-1", 0 },  { "G9", 127 }, { "G#9", -1 },  { "128", -1 },
        { "H4", -1 },  { "C", -1 },    { "", -1 },    { "4C", -1 },  { "C4.5", -1 }, { "-1", -1 },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (renderhost::parseNoteNumber (c.text), c.note) << '"' << c.text << '"';
}
