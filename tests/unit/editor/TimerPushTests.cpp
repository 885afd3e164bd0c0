#include "PageClient.h"
#include "PluginWithEditor.h"

#include <atomic>
#include <optional>
#include <set>
#include <thread>

using namespace tollvane::test;

namespace
{
    uint64_t bit (int n) { return uint64_t { 1 } << n; }

    // What one tick sent the page, one entry per message as PageClient::received gives it.
    using Sent = std::vector<std::string>;

    const std::string quietLevels = "updateMeterLevels [0, 0]";
    const std::string noVoices = "updateHeldNotes [[], []]";

    // Drives the editor's timer by hand, with one page connected to its web view.
    class TimerPush : public ::testing::Test
    {
    protected:
        TimerPush() { processor.prepareToPlay (48000.0, 512); }

        // A voice started by hand; the editor sees the voices as the last block published them.
        void startVoice (int note)
        {
            processor.synth.noteOn (1, note, 1.0f);
            renderEventBlock (processor);
        }

        // Creates the editor, and the page unless told otherwise; the editor's timer is held back
        // so that only the test's own ticks run.
        void openEditor (bool withPage = true)
        {
            editor = ui.emplace (processor).editor.get();
            editor->stopTimer();

            if (withPage)
                connectPage();
        }

        void connectPage()
        {
            page = std::make_unique<PageClient> (editor->getWebView()->getResourceProviderRoot());

            for (int i = 0; i < 500 && ! (page->isConnected() && editor->getWebView()->isPageConnected()); ++i)
                pumpMessages (5);
            ASSERT_TRUE (page->isConnected());
            pumpMessages (30);
        }

        // One tick, answering what it sent. A marker sent after the tick arrives after all of it,
        // on the same socket, so a tick that sends nothing is told apart from a slow one. A script
        // among what the tick sent shows as "script: ..." and so fails the comparison.
        Sent tick()
        {
            static const juce::String endOfTick = "/* end of tick */";
            const auto marker = "script: " + endOfTick;
            const auto before = page->received().size();
            editor->timerCallback();
            editor->getWebView()->evaluateJavascript (endOfTick);

            juce::StringArray sent;
            for (int i = 0; i < 400 && ! sent.contains (marker); ++i)
            {
                pumpMessages (5);
                sent = page->received();
                sent.removeRange (0, before);
            }

            EXPECT_TRUE (sent.contains (marker));
            sent.removeString (marker);

            Sent result;
            for (auto& message : sent)
                result.push_back (message.toStdString());
            return result;
        }

        void TearDown() override
        {
            ui.reset();
            editor = nullptr;
            if (page != nullptr)
                for (int i = 0; i < 200 && ! page->hasFinished(); ++i)
                    pumpMessages (5);
            page.reset();
        }

        // The page plays notes and the editor ticks, as fast as the message thread can, while
        // `audio` runs on a thread of its own as a host's audio thread; the page's notes go
        // through the native, as the page calls it.
        template <typename Audio>
        void playPageNotesDuring (Audio&& audio)
        {
            std::atomic<bool> finished { false };
            std::thread audioThread ([&] {
                audio();
                finished = true;
            });

            auto& sendMidiNote = ui->natives.getReference ("sendMidiNote");
            for (int i = 0; ! finished; ++i)
            {
                // Twenty notes for sixteen voices, so that notes are stolen too.
                sendMidiNote ({ 50 + i % 20, 0.8, (i / 20) % 2 == 0 }, [] (juce::var) {});
                editor->timerCallback();
            }

            audioThread.join();
        }

        TollvaneAudioProcessor processor;
        std::optional<EditorUnderTest> ui;
        TollvaneAudioProcessorEditor* editor = nullptr;
        std::unique_ptr<PageClient> page;
    };
}

TEST_F (TimerPush, QuietTickSendsNothingThePageAlreadyShows)
{
    openEditor();
    EXPECT_EQ (tick(), Sent());
    EXPECT_EQ (tick(), Sent());
}

TEST_F (TimerPush, ComingToRestIsSentOnceThenNothing)
{
    openEditor();
    startVoice (69);
    processor.outputLevelLeft = 0.5f;
    const Sent playing { "updateMeterLevels [50, 0]", "updateHeldNotes [[69], [440.0]]" };

    // Whatever is not at rest goes on every tick, so a page that has only just connected (or has
    // only just defined its globals) gets it too.
    EXPECT_EQ (tick(), playing);
    EXPECT_EQ (tick(), playing);

    // The voice fades out through the audio path; the levels it leaves behind are set by hand.
    processor.synth.allNotesOff (0, false);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto sounding = [this] {
        for (int i = 0; i < processor.synth.getNumVoices(); ++i)
            if (processor.synth.getVoice (i)->isVoiceActive())
                return true;
        return false;
    };
    for (int block = 0; block < 400 && sounding(); ++block)
        processor.processBlock (buffer, midi);
    ASSERT_FALSE (sounding());
    processor.outputLevelLeft = 0.0f;
    processor.outputLevelRight = 0.0f;

    EXPECT_EQ (tick(), Sent ({ quietLevels, noVoices }));
    EXPECT_EQ (tick(), Sent());
}

TEST_F (TimerPush, WithoutAPageATickDoesNothingAndNotesWaitForThePage)
{
    processor.heldNotesLow = bit (60);
    openEditor (false);
    ASSERT_FALSE (editor->getWebView()->isPageConnected());
    editor->timerCallback();
    processor.heldNotesLow = bit (60) | bit (62);
    editor->timerCallback();

    connectPage();
    EXPECT_EQ (tick(), Sent ({ "tuningNoteOn [60]", "tuningNoteOn [62]" }));
}

// Values written into a script make a new text for the page's engine to compile on nearly every
// tick while notes play: ticks hand their values over as data.
TEST_F (TimerPush, PlayingTicksSendValuesAsDataNeverAsScriptText)
{
    openEditor();
    std::set<std::string> functions;

    for (int i = 0; i < 12; ++i)
    {
        processor.outputLevelLeft = 0.07f * static_cast<float> (i);
        processor.markNoteHeld (60 + i % 3, i % 2 == 0);
        startVoice (48 + i);

        for (const auto& message : tick())
        {
            EXPECT_NE (message.rfind ("script: ", 0), 0u) << message;
            functions.insert (message.substr (0, message.find (' ')));
        }
    }

    EXPECT_EQ (functions, (std::set<std::string> { "tuningNoteOff", "tuningNoteOn", "updateHeldNotes", "updateMeterLevels" }));
}

TEST_F (TimerPush, LevelsAreSentAsPercentages)
{
    openEditor();
    processor.outputLevelLeft = 0.004f;
    processor.outputLevelRight = 1.7f;
    EXPECT_EQ (tick()[0], "updateMeterLevels [0, 100]");
}

TEST_F (TimerPush, NotesHeldWhenTheWindowOpensAreReportedOnItsFirstTick)
{
    processor.heldNotesLow = bit (60);
    processor.heldNotesHigh = bit (64 - 64);
    openEditor();

    EXPECT_EQ (tick(), Sent ({ "tuningNoteOn [60]", "tuningNoteOn [64]" }));
    // Nothing changed since: no note call.
    EXPECT_EQ (tick(), Sent());
}

TEST_F (TimerPush, PressAndReleaseBetweenTicksGoOnsFirst)
{
    processor.heldNotesLow = bit (62);
    openEditor();
    tick();

    processor.markNoteHeld (62, false);
    processor.markNoteHeld (67, true);
    EXPECT_EQ (tick(), Sent ({ "tuningNoteOn [67]", "tuningNoteOff [62]" }));
}

TEST_F (TimerPush, NotePressedAndReleasedWithinOneTickIsNeverReported)
{
    openEditor();
    tick();
    processor.markNoteHeld (70, true);
    processor.markNoteHeld (70, false);
    EXPECT_EQ (tick(), Sent());
}

TEST_F (TimerPush, SoundingVoicesAreListedWithTheirFrequencies)
{
    openEditor();
    startVoice (69);

    EXPECT_EQ (tick().back(), "updateHeldNotes [[69], [440.0]]");
}

TEST_F (TimerPush, OnScreenKeyboardNotesAreReportedLikeHostNotes)
{
    openEditor();
    tick();

    ui->natives["sendMidiNote"]({ 60, 0.8, true }, [] (juce::var) {});
    renderEventBlock (processor);

    EXPECT_EQ (tick(), Sent ({ "tuningNoteOn [60]", "updateHeldNotes [[60], [261.6256]]" }));
}

TEST_F (TimerPush, AReopenedWindowReportsStillHeldNotesAgain)
{
    processor.heldNotesLow = bit (60);
    openEditor();
    ASSERT_EQ (tick(), Sent ({ "tuningNoteOn [60]" }));

    TearDown();
    openEditor();
    EXPECT_EQ (tick(), Sent ({ "tuningNoteOn [60]" }));
}

TEST_F (TimerPush, FrequenciesAreTheEngineCurrentOnesNotThoseTheNoteStartedWith)
{
    openEditor();
    startVoice (69);
    ASSERT_EQ (tick().back(), "updateHeldNotes [[69], [440.0]]");

    processor.tuningEngine.setReferenceFrequency (442.0);
    EXPECT_EQ (tick().back(), "updateHeldNotes [[69], [442.0]]");
}

// Counted, not timed: before every block the audio thread tries the synthesiser's lock, the one a
// block takes, and counts the blocks where something else held it.
TEST_F (TimerPush, PageNotesAndTicksNeverHoldALockTheBlockTakes)
{
    openEditor();
    int blocks = 0, waits = 0;

    playPageNotesDuring ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (; blocks < 3000; ++blocks)
        {
            if (processor.synth.getLock().tryEnter())
                processor.synth.getLock().exit();
            else
                ++waits;

            processor.processBlock (buffer, midi);
        }
    });

    EXPECT_EQ (waits, 0) << "of " << blocks << " blocks";
}

// Run under ThreadSanitizer and AddressSanitizer (scripts/test-tsan, scripts/test-asan): the host
// prepares again at other rates and sizes every two blocks, while the page plays. Each new rate
// resizes the voices' buffers, so a note started off the audio thread would meet freed memory.
TEST_F (TimerPush, PageNotesDuringRePreparesReachOnlyPreparedVoices)
{
    openEditor();
    const struct
    {
        double rate;
        int size;
    } settings[] = { { 44100.0, 64 }, { 96000.0, 512 }, { 48000.0, 256 } };

    playPageNotesDuring ([&] {
        for (int round = 0; round < 300; ++round)
        {
            const auto& setting = settings[round % 3];
            processor.prepareToPlay (setting.rate, setting.size);

            juce::AudioBuffer<float> buffer (2, setting.size);
            juce::MidiBuffer midi;
            for (int block = 0; block < 2; ++block)
                processor.processBlock (buffer, midi);
        }
    });

    // Whatever was queued last still reaches the voices.
    ui->natives.getReference ("sendMidiNote") ({ 81, 0.8, true }, [] (juce::var) {});
    renderEventBlock (processor);
    EXPECT_TRUE (processor.soundingNotes.read().contains (81));
}
