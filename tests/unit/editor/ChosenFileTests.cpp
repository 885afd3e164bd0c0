// Files a user may pick in the tuning panel's and the preset browser's dialogs that are no Scala
// file or preset at all: each is answered at once, as a refusal, and changes nothing.
#include "NamedPipes.h"
#include "PluginWithEditor.h"
#include "TuningSnapshot.h"

#include "Common/DisplayName.h"
#include "Common/RegularFile.h"
#include "Presets/VelmoraPresetManager.h"
#include "Tuning/ScalaFormats.h"

using namespace tollvane::test;

namespace
{
    class ChosenFiles : public EditorTest
    {
    protected:
        // A file one byte over a reader's limit, otherwise what the reader takes.
        juce::File oversize (const juce::String& name, const juce::String& head, juce::int64 limit)
        {
            return write (name, head + juce::String::repeatedString (" ", (int) (limit + 1) - (int) head.getNumBytesAsUTF8()));
        }
    };

    // A scale whose description line is the whole of a file's room.
    juce::String scaleNamed (const juce::String& description) { return description + "\n1\n2/1\n"; }

    const juce::String mapping = "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    const juce::String preset = R"({"parameters":{"damping":0.25}})";
}

TEST_F (ChosenFiles, PipesDevicesAndOversizedFilesAreRefusedAtOnceAndChangeNothing)
{
    const NamedPipes pipes ({ scratchFile ("Pipe.scl"), scratchFile ("Pipe.kbm"), scratchFile ("Pipe.json") });
    ASSERT_TRUE (pipes.allCreated());

    const auto hugeDescription = juce::String::repeatedString ("d", (int) ScalaFormats::maxFileBytes);

    struct Case
    {
        const char* what;
        const char* native;
        juce::File chosen;
        juce::var refusal;
    };

    const Case cases[] = {
        { "a named pipe", "loadScalaFile", scratchFile ("Pipe.scl"), {} },
        { "a named pipe", "loadKBMFile", scratchFile ("Pipe.kbm"), false },
        { "a named pipe", "loadPresetFromFile", scratchFile ("Pipe.json"), "Before" },
        { "an endless device", "loadScalaFile", juce::File ("/dev/zero"), {} },
        { "an endless device", "loadKBMFile", juce::File ("/dev/zero"), false },
        { "an endless device", "loadPresetFromFile", juce::File ("/dev/zero"), "Before" },
        { "a file over the limit", "loadScalaFile", oversize ("Big.scl", scaleNamed ("Big"), ScalaFormats::maxFileBytes), {} },
        { "a file over the limit", "loadKBMFile", oversize ("Big.kbm", mapping, ScalaFormats::maxFileBytes), false },
        { "a file over the limit", "loadPresetFromFile", oversize ("Big.json", preset, VelmoraPresetManager::maxPresetFileSize), "Before" },
        { "a description over the limit", "loadScalaFile", write ("Big name.scl", scaleNamed (hugeDescription)), {} },
        { "a folder", "loadScalaFile", scratch, {} },
        { "a folder", "loadKBMFile", scratch, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " with " + c.what);
        processor.presetManager.setCurrentPresetName ("Before");
        const TuningSnapshot before (engine());
        const auto damping = processor.apvts.getParameter ("damping")->getValue();

        juce::var answer;
        const auto seconds = secondsTaken ([&] { answer = callWithDialog (c.native, c.chosen); });

        EXPECT_LT (seconds, 1.0) << "the file was read as if it were a Scala file or a preset";
        EXPECT_TRUE (sameAnswer (answer, c.refusal));
        EXPECT_TRUE (TuningSnapshot (engine()) == before);
        EXPECT_EQ (processor.apvts.getParameter ("damping")->getValue(), damping);
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Before");
    }

    // The reader under all of them refuses each, also with a limit that would take the file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("reading ") + c.what + " " + c.chosen.getFileName());
        const auto limit = c.chosen.getFileName().startsWith ("Big") ? c.chosen.getSize() - 1 : juce::int64 (1) << 40;
        EXPECT_LT (secondsTaken ([&] { EXPECT_FALSE (RegularFile::read (c.chosen, limit).has_value()); }), 1.0);
    }

    // The same files are fine once they are within the limit: only the size was refused.
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", write ("Small.scl", scaleNamed ("Small"))), "Small"));
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadKBMFile", write ("Small.kbm", mapping)), true));
}

TEST_F (ChosenFiles, NamesThatReachThePageAreCutWhereTheyEnter)
{
    const auto cut = [] (const juce::String& name) { return name.substring (0, DisplayName::maxLength); };

    // A description line that fills the file: the name installed and answered is cut.
    const auto longDescription = juce::String::repeatedString ("d", (int) ScalaFormats::maxFileBytes - 100);
    EXPECT_TRUE (sameAnswer (callWithDialog ("loadScalaFile", write ("Long.scl", scaleNamed (longDescription))), cut (longDescription)));
    EXPECT_TRUE (sameAnswer (call ("getTuningName"), cut (longDescription)));

    // A name the page hands in with a generated scale.
    const auto longName = juce::String::repeatedString ("g", 1000000);
    EXPECT_TRUE (sameAnswer (call ("applyGeneratedScale", { juce::var ("[0,700,1200]"), juce::var (longName) }), true));
    EXPECT_TRUE (sameAnswer (call ("getTuningName"), cut (longName)));

    // A preset name no file can carry is refused, one that fits is kept whole.
    EXPECT_TRUE (sameAnswer (call ("savePreset", { longName }), false));
    EXPECT_TRUE (sameAnswer (call ("loadPresetFromCategory", { juce::var ("User"), juce::var (longName) }), false));
    const auto longest = juce::String::repeatedString ("p", 250);
    EXPECT_TRUE (sameAnswer (call ("savePreset", { longest }), true));
    EXPECT_TRUE (sameAnswer (call ("getCurrentPreset"), longest));
}
