#include "PageClient.h"
#include "PluginWithEditor.h"

#include <atomic>
#include <optional>
#include <thread>

using namespace tollvane::test;

namespace
{
    uint64_t bit (int n) { return uint64_t { 1 } << n; }

    using Scripts = std::vector<std::string>;

    const std::string quietLevels = "if (window.updateMeterLevels) window.updateMeterLevels(0, 0);";
    const std::string noVoices = "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([],[]);";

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

        // One tick, answering the scripts it sent. A marker sent after the tick arrives after all of
        // them, on the same socket, so a tick that sends nothing is told apart from a slow one.
        Scripts tick()
        {
            static const juce::String endOfTick = "/* end of tick */";
            const auto before = page->scripts().size();
            editor->timerCallback();
            editor->getWebView()->evaluateJavascript (endOfTick);

            juce::StringArray sent;
            for (int i = 0; i < 400 && ! sent.contains (endOfTick); ++i)
            {
                pumpMessages (5);
                sent = page->scripts();
                sent.removeRange (0, before);
            }

            EXPECT_TRUE (sent.contains (endOfTick));
            sent.removeString (endOfTick);

            Scripts result;
            for (auto& script : sent)
                result.push_back (script.toStdString());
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
    EXPECT_EQ (tick(), Scripts());
    EXPECT_EQ (tick(), Scripts());
}

TEST_F (TimerPush, ComingToRestIsSentOnceThenNothing)
{
    openEditor();
    startVoice (69);
    processor.outputLevelLeft = 0.5f;
    const Scripts playing { "if (window.updateMeterLevels) window.updateMeterLevels(50, 0);",
                            "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);" };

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

    EXPECT_EQ (tick(), Scripts ({ quietLevels, noVoices }));
    EXPECT_EQ (tick(), Scripts());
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
    EXPECT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(60);if(window.tuningNoteOn)window.tuningNoteOn(62);" }));
}

TEST_F (TimerPush, LevelsAreSentAsPercentages)
{
    openEditor();
    processor.outputLevelLeft = 0.004f;
    processor.outputLevelRight = 1.7f;
    EXPECT_EQ (tick()[0], "if (window.updateMeterLevels) window.updateMeterLevels(0, 100);");
}

TEST_F (TimerPush, NotesHeldWhenTheWindowOpensAreReportedOnItsFirstTick)
{
    processor.heldNotesLow = bit (60);
    processor.heldNotesHigh = bit (64 - 64);
    openEditor();

    EXPECT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(60);if(window.tuningNoteOn)window.tuningNoteOn(64);" }));
    // Nothing changed since: no note script.
    EXPECT_EQ (tick(), Scripts());
}

TEST_F (TimerPush, PressAndReleaseBetweenTicksGoInOneScriptOnsFirst)
{
    processor.heldNotesLow = bit (62);
    openEditor();
    tick();

    processor.markNoteHeld (62, false);
    processor.markNoteHeld (67, true);
    EXPECT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(67);if(window.tuningNoteOff)window.tuningNoteOff(62);" }));
}

TEST_F (TimerPush, NotePressedAndReleasedWithinOneTickIsNeverReported)
{
    openEditor();
    tick();
    processor.markNoteHeld (70, true);
    processor.markNoteHeld (70, false);
    EXPECT_EQ (tick(), Scripts());
}

TEST_F (TimerPush, SoundingVoicesAreListedWithTheirFrequencies)
{
    openEditor();
    startVoice (69);

    EXPECT_EQ (tick().back(),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");
}

TEST_F (TimerPush, OnScreenKeyboardNotesAreReportedLikeHostNotes)
{
    openEditor();
    tick();

    ui->natives["sendMidiNote"]({ 60, 0.8, true }, [] (juce::var) {});
    renderEventBlock (processor);

    EXPECT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(60);",
                                  "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([60],[261.6256]);" }));
}

TEST_F (TimerPush, AReopenedWindowReportsStillHeldNotesAgain)
{
    processor.heldNotesLow = bit (60);
    openEditor();
    ASSERT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(60);" }));

    TearDown();
    openEditor();
    EXPECT_EQ (tick(), Scripts ({ "if(window.tuningNoteOn)window.tuningNoteOn(60);" }));
}

TEST_F (TimerPush, FrequenciesAreTheEngineCurrentOnesNotThoseTheNoteStartedWith)
{
    openEditor();
    startVoice (69);
    ASSERT_EQ (tick().back(), "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");

    processor.tuningEngine.setReferenceFrequency (442.0);
    EXPECT_EQ (tick().back(), "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[442.0000]);");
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
