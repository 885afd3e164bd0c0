// What the page hears when a native says no: every false answer comes with the event that the
// page's footer line shows ("saveFailed", "loadFailed" or "applyFailed", with what and why), and
// nothing changes. A call that succeeds sends no such event.

#include "PageClient.h"
#include "PluginWithEditor.h"
#include "TestHelpers.h"
#include "TuningSnapshot.h"

#include <memory>
#include <string>

using namespace tollvane::test;

namespace
{
    // Fixture that adds a PageClient attached to the editor's web view, so a test can read the
    // events the page is sent as well as the natives' answers.
    class NativeRefusals : public EditorTest
    {
    protected:
        VelmoraPresetManager& manager() { return processor.presetManager; }

        void SetUp() override
        {
            // Opened at the web view's resource provider root, the same place the page itself
            // connects to.
            page = std::make_unique<PageClient> (editor->getWebView()->getResourceProviderRoot());

            // Pumps in 5 ms steps, at most 500 times, and stops as soon as both the client and the
            // web view report the connection; only the client side is then asserted.
            for (int i = 0; i < 500 && ! (page->isConnected() && editor->getWebView()->isPageConnected()); ++i)
                pumpMessages (5);
            ASSERT_TRUE (page->isConnected());
        }

        // The page's socket closes with the editor, which ends its reader.
        void TearDown() override
        {
            // Destroying the editor closes the socket. The loop then gives the client's reader up
            // to 200 rounds of 5 ms to finish before the fixture goes.
            editor.reset();
            for (int i = 0; i < 200 && ! page->hasFinished(); ++i)
                pumpMessages (5);
        }

        // The failure events sent since the last look, each as "event what: reason", joined by
        // " | ". A script sent after the call arrives after everything the call sent, on the same
        // socket.
        std::string failuresSent()
        {
            // The counter makes each marker unique, so an echo left by an earlier call can never
            // end this wait. The script is only a comment and does nothing when run.
            const auto marker = "/* end of call " + juce::String (++calls) + " */";
            editor->getWebView()->evaluateJavascript (marker);

            juce::StringArray received;
            // received() returns the whole history, so each round replaces the list, and the loop
            // ends once this call's marker has been echoed back.
            for (int i = 0; i < 400 && ! received.contains ("script: " + marker); ++i)
            {
                pumpMessages (5);
                received = page->received();
            }

            // A marker that never arrives is reported as a failure, but the events gathered so far
            // are still returned.
            EXPECT_TRUE (received.contains ("script: " + marker));
            // For example, with seen at 3 and 7 messages received, the first 3 are dropped and
            // seen becomes 7. That includes the marker, so the next call starts just after it.
            received.removeRange (0, seen);
            seen += received.size();

            juce::StringArray failures;
            for (const auto& text : received)
            {
                // A line that is not JSON, such as the echoed script, parses to void and has an
                // empty eventId, so it is skipped.
                const auto message = juce::JSON::parse (text);
                const auto event = message["eventId"].toString();

                // Only the three failure events count; any other event the page receives is
                // ignored.
                if (event == "saveFailed" || event == "loadFailed" || event == "applyFailed")
                    failures.add (event + " " + message["payload"]["what"].toString() + ": " + message["payload"]["reason"].toString());
            }

            // An empty string means no failure event arrived, which the success test relies on.
            return failures.joinIntoString (" | ").toStdString();
        }

        // seen counts messages already consumed by earlier looks; calls numbers the markers.
        int seen = 0, calls = 0;
        std::unique_ptr<PageClient> page;
    };

    // The page's list of cents for a scale of this many degrees after its 0.
    juce::String zeros (int degrees)
    {
        // zeros (3) gives "[0,0,0,0]": a leading 0 plus one ",0" per degree, so the list holds
        // degrees + 1 entries.
        return "[0" + juce::String::repeatedString (",0", degrees) + "]";
    }
}

// Each case must answer false, send exactly its one failure event, and leave parameters, tuning,
// tonic and preset name as they were.
TEST_F (NativeRefusals, EveryFalseAnswerTellsThePageWhyAndChangesNothing)
{
    // The JSON escape yields a string holding a lone high surrogate, which no valid name may
    // contain.
    const auto loneSurrogate = juce::JSON::fromString (R"("\ud800")").toString();

    // clang-format off
    const struct { const char* native; juce::Array<juce::var> args; juce::String failure; } cases[] = {
        // A name the page sent with a zero character in it arrives as null.
        { "savePreset",             {},                          "saveFailed preset: no name was given" },
        { "savePreset",             { juce::var() },             "saveFailed preset: the name is not text" },
        { "savePreset",             { 5 },                       "saveFailed preset: the name is not text" },
        { "savePreset",             { "" },                      "saveFailed preset: the name is empty" },
        { "savePreset",             { "a/b" },                   "saveFailed preset: the name would leave the presets folder" },
        { "savePreset",             { loneSurrogate },           "saveFailed preset: the name holds characters that are not text" },
        { "savePreset",             { "Deep Bronze Tower" },     "saveFailed preset: a factory preset has that name" },
        { "loadPreset",             {},                          "loadFailed preset: no name was given" },
        { "loadPreset",             { juce::var() },             "loadFailed preset: the name is not text" },
        { "loadPreset",             { "No Such Bell" },          "loadFailed preset: there is no preset of that name" },
        { "loadPresetFromCategory", { "Large Bells" },           "loadFailed preset: no category and name were given" },
        { "loadPresetFromCategory", { 3, "Deep Bronze Tower" },  "loadFailed preset: the category is not text" },
        { "loadPresetFromCategory", { juce::var ("Large Bells"), 7 }, "loadFailed preset: the name is not text" },
        { "loadPresetFromCategory", { "..", "Deep Bronze Tower" }, "loadFailed preset: the category would leave the presets folder" },
        { "loadPresetFromCategory", { "Large Bells", "" },       "loadFailed preset: the name is empty" },
        { "loadPresetFromCategory", { "Metallic", "Deep Bronze Tower" }, "loadFailed preset: there is no preset of that name" },
        { "setTuningIntervals",     {},                          "applyFailed scale: no list of cents was given" },
        { "setTuningIntervals",     { "{}" },                    "applyFailed scale: it is not a list of cents" },
        { "setTuningIntervals",     { "[0,1e308]" },             "applyFailed scale: it holds an interval beyond what the tuning engine plays" },
        { "setTuningIntervals",     { zeros (150001) },          "applyFailed scale: it has more than 4096 degrees" },
        { "applyGeneratedScale",    { "[0,700,1200]" },          "applyFailed scale: no list of cents and name were given" },
        { "applyGeneratedScale",    { zeros (4097), "Wide" },    "applyFailed scale: it has more than 4096 degrees" },
        { "setSingleInterval",      { 1 },                       "applyFailed scale: no degree and cents were given" },
        { "setSingleInterval",      { 1, 1e308 },                "applyFailed scale: the interval is beyond what the tuning engine plays" },
        { "setSingleIntervalEncoded", { 1, "nan" },              "applyFailed scale: the interval is not a number" },
        { "setTonicNote",           {},                          "applyFailed tuning: no tonic was given" },
        { "setOctaveStretch",       {},                          "applyFailed tuning: no octave stretch was given" },
        { "setMasterTune",          {},                          "applyFailed tuning: no reference frequency was given" },
        { "setTemperamentPreset",   {},                          "applyFailed tuning: no temperament was given" },
        { "loadEmbeddedTuning",     {},                          "loadFailed scale: no tuning was named" },
        { "loadEmbeddedTuning",     { "EDO/19" },                "loadFailed scale: the tuning library holds no tuning of that id" },
    };
    // clang-format on

    ASSERT_TRUE (engine().setCustomIntervals ({ 0, 200, 400, 700, 900, 1200 }, "Pentatonic"));
    // The tonic and preset name set here are the values every refused case must leave untouched.
    engine().setTonic (2);
    manager().setCurrentPresetName ("Kept");
    // Drains the events the setup above produced, so the first case sees only its own.
    failuresSent();

    const auto values = parameterValues (processor);
    const TuningSnapshot tuning (engine());

    for (const auto& c : cases)
    {
        // Each argument is cut to 20 characters in the trace, so the 150001-degree list does not
        // flood a failure message.
        juce::StringArray args;
        for (const auto& a : c.args)
            args.add (a.toString().substring (0, 20));
        SCOPED_TRACE (c.native + (" (" + args.joinIntoString (", ") + ")"));
        EXPECT_TRUE (sameAnswer (call (c.native, c.args), false));
        // An exact match rules out a second event, because one would be joined on with " | ".
        EXPECT_EQ (failuresSent(), c.failure.toStdString());
        EXPECT_EQ (parameterValues (processor), values);
        EXPECT_TRUE (TuningSnapshot (engine()) == tuning);
        EXPECT_EQ (engine().tonic.load(), 2);
        EXPECT_EQ (manager().getCurrentPresetName(), "Kept");
    }

    // No refused savePreset case may have created the user preset folder on disk.
    EXPECT_FALSE (manager().getUserDirectory().exists());
}

// The cases run in order and depend on it: loading "Mine" finds the preset saved just before it.
// The 4096-degree list sits exactly at the limit that 4097 exceeds, and the lowercase id "edo/19"
// is accepted where "EDO/19" was refused.
TEST_F (NativeRefusals, ASuccessSendsNoFailure)
{
    // clang-format off
    const struct { const char* native; juce::Array<juce::var> args; } cases[] = {
        { "savePreset",             { "Mine" } },
        { "loadPreset",             { "Mine" } },
        { "loadPresetFromCategory", { "Large Bells", "Deep Bronze Tower" } },
        { "setTuningIntervals",     { zeros (4096) } },
        { "applyGeneratedScale",    { "[0,700,1200]", "Fifths" } },
        { "setSingleInterval",      { 1, 650 } },
        { "setTonicNote",           { 3 } },
        { "setMasterTune",          { 442 } },
        { "loadEmbeddedTuning",     { "edo/19" } },
    };
    // clang-format on

    failuresSent();

    for (const auto& c : cases)
    {
        EXPECT_TRUE (sameAnswer (call (c.native, c.args), true)) << c.native;
        // Each case runs its own marker round, so a failure event sent late by one native cannot
        // be charged to the next.
        EXPECT_EQ (failuresSent(), "") << c.native;
    }
}

// The two dialogs whose files can be refused: a preset that brings nothing keeps the current
// name, and a keyboard mapping that is not one changes nothing; each says why.
TEST_F (NativeRefusals, ARefusedFileFromADialogTellsThePageWhy)
{
    // clang-format off
    const struct { const char* native; const char* file; juce::String text; juce::var answer; juce::String failure; } cases[] = {
        { "loadPresetFromFile", "Text.json",  R"({"parameters":"x"})",           "Kept", "loadFailed preset: its parameters are not named values" },
        { "loadPresetFromFile", "Empty.json", R"({"version":"1.0.0","plugin":"Tollvane"})", "Kept", "loadFailed preset: it holds no parameters" },
        { "loadPresetFromFile", "Other.json", R"({"parameters":{"volume":1}})",  "Kept", "loadFailed preset: it sets none of this instrument's parameters" },
        { "loadKBMFile",        "short.kbm",  "12\n0\n127\n",                    false,  "loadFailed mapping: it holds only 3 of the 7 header lines a mapping needs" },
        { "loadKBMFile",        "wide.kbm",   "129\n0\n127\n60\n69\n440\n12\n",  false,  "loadFailed mapping: it maps more than the 128 keys of a keyboard" },
    };
    // clang-format on

    manager().setCurrentPresetName ("Kept");
    // Clears events left from setup so the first file's check sees only its own.
    failuresSent();
    const auto values = parameterValues (processor);
    const TuningSnapshot tuning (engine());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Each text is written to a scratch file and handed to the dialog. A refused preset
        // answers the unchanged current name, and a refused mapping answers false.
        EXPECT_TRUE (sameAnswer (callWithDialog (c.native, write (c.file, c.text)), c.answer));
        EXPECT_EQ (failuresSent(), c.failure.toStdString());
        EXPECT_EQ (parameterValues (processor), values);
        EXPECT_TRUE (TuningSnapshot (engine()) == tuning);
        EXPECT_EQ (manager().getCurrentPresetName(), "Kept");
    }
}
