// The editor's push to the page (levels and note activity every 33 ms) and the on-screen keyboard.

#include "Editor/NativeArguments.h"
#include "Editor/PageCalls.h"
#include "Editor/PluginEditor.h"

#include "Processor/PluginProcessor.h"

namespace
{
    // Whether a tick makes its call: always, unless it would only repeat the rest state (meters
    // at zero, no voice sounding) that the page already shows. Decided from the values, so an idle
    // tick builds no call at all.
    bool needsSending (bool atRest, bool& pageShowsRest)
    {
        const bool send = ! (atRest && pageShowsRest);
        pageShowsRest = atRest;
        return send;
    }

    void send (webview::WebBrowserComponent& webView, const PageCalls::Call& call)
    {
        webView.callPageFunction (call.function, call.arguments);
    }
}

void TollvaneAudioProcessorEditor::timerCallback()
{
    // Calls reach only a connected page. Without one there is nobody to tell, and note changes
    // wait in the mask until a page is there to hear them.
    if (! webView->isPageConnected())
        return;

    const auto left = processorRef.outputLevelLeft.load();
    const auto right = processorRef.outputLevelRight.load();

    // The meters rest where both show 0 %.
    if (needsSending (PageCalls::levelPercent (left) == 0 && PageCalls::levelPercent (right) == 0, pageShowsQuietLevels))
        send (*webView, PageCalls::levels (left, right));

    const auto low = processorRef.heldNotesLow.load();
    const auto high = processorRef.heldNotesHigh.load();

    if (low != lastHeldNotesLow || high != lastHeldNotesHigh)
    {
        for (const auto& call : PageCalls::noteChanges (low, high, lastHeldNotesLow, lastHeldNotesHigh))
            send (*webView, call);

        // The words as read this tick: a change since then is reported on the next tick.
        lastHeldNotesLow = low;
        lastHeldNotesHigh = high;
    }

    // A voice still ringing after its key went up is sounding too, so this lists voices, not keys,
    // as the audio thread last published them: the tick takes no lock that a block takes.
    const auto notes = processorRef.soundingNotes.read();
    juce::Array<double> frequencies;

    for (const auto note : notes)
        frequencies.add (processorRef.tuningEngine.getNoteFrequency (note));

    if (needsSending (notes.isEmpty(), pageShowsNoVoices))
        send (*webView, PageCalls::heldNotes (notes, frequencies));
}

void TollvaneAudioProcessorEditor::sendMidiNote (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 3))
        return completion (false);

    const auto note = juce::jlimit (0, 127, NativeArguments::toInt (args[0]));
    const auto velocity = static_cast<float> (juce::jlimit (0.0, 1.0, NativeArguments::toNumber (args[1])));
    const auto on = static_cast<bool> (args[2]);

    // Played by the next block. The page hears whether the note will sound: a note-on the full
    // queue refused is dropped, mask bit included, and the page lets its key go.
    completion (processorRef.playPageNote (note, velocity, on));
}
