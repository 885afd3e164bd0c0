#include "EditorTestFixture.h"
#include "PageClient.h"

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
        // Creates the editor; its timer is held back so that only the test's own ticks run.
        void openEditor()
        {
            editor.reset (dynamic_cast<TollvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            editor->stopTimer();
            page = std::make_unique<PageClient> (editor->getWebView()->getResourceProviderRoot());

            for (int i = 0; i < 500 && ! page->isConnected(); ++i)
                pumpMessages (5);
            ASSERT_TRUE (page->isConnected());
            pumpMessages (30);
        }

        // One tick, answering the scripts it sent.
        Scripts tick()
        {
            const auto before = page->scripts().size();
            editor->timerCallback();

            juce::StringArray sent;
            for (int i = 0; i < 200; ++i)
            {
                pumpMessages (5);
                sent = page->scripts();
                sent.removeRange (0, before);
                // The held-notes script always comes last.
                if (! sent.isEmpty() && sent[sent.size() - 1].contains ("updateHeldNotes"))
                    break;
            }

            Scripts result;
            for (auto& script : sent)
                result.push_back (script.toStdString());
            return result;
        }

        void TearDown() override
        {
            editor.reset();
            if (page != nullptr)
                for (int i = 0; i < 200 && ! page->hasFinished(); ++i)
                    pumpMessages (5);
            page.reset();
        }

        TollvaneAudioProcessor processor;
        std::unique_ptr<TollvaneAudioProcessorEditor> editor;
        std::unique_ptr<PageClient> page;
    };
}

TEST_F (TimerPush, QuietTickSendsLevelsAndEmptyHeldNotes)
{
    openEditor();
    EXPECT_EQ (tick(), Scripts ({ quietLevels, noVoices }));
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

    EXPECT_EQ (tick(), Scripts ({ quietLevels,
                                            "if(window.tuningNoteOn)window.tuningNoteOn(60);if(window.tuningNoteOn)window.tuningNoteOn(64);",
                                            noVoices }));
    // Nothing changed since: no note script.
    EXPECT_EQ (tick(), Scripts ({ quietLevels, noVoices }));
}

TEST_F (TimerPush, PressAndReleaseBetweenTicksGoInOneScriptOnsFirst)
{
    processor.heldNotesLow = bit (62);
    openEditor();
    tick();

    processor.markNoteHeld (62, false);
    processor.markNoteHeld (67, true);
    EXPECT_EQ (tick()[1], "if(window.tuningNoteOn)window.tuningNoteOn(67);if(window.tuningNoteOff)window.tuningNoteOff(62);");
}

TEST_F (TimerPush, NotePressedAndReleasedWithinOneTickIsNeverReported)
{
    openEditor();
    tick();
    processor.markNoteHeld (70, true);
    processor.markNoteHeld (70, false);
    EXPECT_EQ (tick(), Scripts ({ quietLevels, noVoices }));
}

TEST_F (TimerPush, SoundingVoicesAreListedWithTheirFrequencies)
{
    openEditor();
    processor.synth.noteOn (1, 69, 1.0f);

    EXPECT_EQ (tick().back(),
               "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");
}

TEST_F (TimerPush, OnScreenKeyboardNotesAreReportedLikeHostNotes)
{
    openEditor();
    tick();

    for (auto& [name, function] : editor->getNativeFunctions())
        if (name.toString() == "sendMidiNote")
            function ({ 60, 0.8, true }, [] (juce::var) {});

    const auto sent = tick();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[1], "if(window.tuningNoteOn)window.tuningNoteOn(60);");
    EXPECT_EQ (sent[2], "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([60],[261.6256]);");
}

TEST_F (TimerPush, AReopenedWindowReportsStillHeldNotesAgain)
{
    processor.heldNotesLow = bit (60);
    openEditor();
    ASSERT_EQ (tick()[1], "if(window.tuningNoteOn)window.tuningNoteOn(60);");

    TearDown();
    openEditor();
    EXPECT_EQ (tick()[1], "if(window.tuningNoteOn)window.tuningNoteOn(60);");
}

TEST_F (TimerPush, FrequenciesAreTheEngineCurrentOnesNotThoseTheNoteStartedWith)
{
    openEditor();
    processor.synth.noteOn (1, 69, 1.0f);
    ASSERT_EQ (tick().back(), "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[440.0000]);");

    processor.tuningEngine.setReferenceFrequency (442.0);
    EXPECT_EQ (tick().back(), "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes([69],[442.0000]);");
}
