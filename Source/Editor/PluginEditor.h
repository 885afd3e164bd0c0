#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Editor/FileDialogs.h"
#include "Editor/MessageLoopTimer.h"
#include "Processor/ParameterTable.h"
#include "WebView/WebView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TollvaneAudioProcessor;

/** The plug-in's window: one web view over the whole 800 x 600 editor, showing the page that the
    editor serves from the resource table. The page reaches the plug-in through one relay per
    parameter (each bound to its parameter by an attachment) and through 36 native functions; the
    editor's 33 ms timer pushes output levels and note activity back.

    The editor lives only while the host shows the window; the processor outlives it. Everything
    here runs on the message thread.
*/
class TollvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public MessageLoopTimer
{
public:
    using NativeFunctionArguments = webview::WebBrowserComponent::NativeFunctionArguments;
    using NativeFunctionCompletion = webview::WebBrowserComponent::NativeFunctionCompletion;
    using NativeFunction = webview::WebBrowserComponent::NativeFunction;

    explicit TollvaneAudioProcessorEditor (TollvaneAudioProcessor&);
    ~TollvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The page's files by URL path, exactly as the page requests them: the path must match a table
        entry whole and in its letter case. Anything else writes one diagnostic line to stderr and
        answers no resource.
    */
    std::optional<webview::WebBrowserComponent::Resource> getResource (const juce::String& path) const;

    /** The native functions of the page contract bound to this editor, in registration order; the
        constructor registers exactly this list with the web view.
    */
    std::vector<std::pair<juce::Identifier, NativeFunction>> getNativeFunctions();

    /** Replaces the way the file natives ask for a file (the system's dialogs by default); the
        headless page host and the tests answer dialogs through this. */
    void setFileDialogs (std::unique_ptr<FileDialogs> replacement) { fileDialogs = std::move (replacement); }

    /** The web view, or null once it has gone during destruction. */
    webview::WebBrowserComponent* getWebView() const noexcept { return webView.get(); }

private:
    using SliderRelay = webview::WebSliderRelay;
    using ComboBoxRelay = webview::WebComboBoxRelay;
    using ToggleRelay = webview::WebToggleButtonRelay;
    using SliderAttachment = webview::WebSliderParameterAttachment;
    using ComboBoxAttachment = webview::WebComboBoxParameterAttachment;
    using ToggleAttachment = webview::WebToggleButtonParameterAttachment;

    // On-screen keyboard (with the timer).
    void sendMidiNote (const NativeFunctionArguments&, NativeFunctionCompletion);

    // Presets.
    void getPresetList (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getPresetListWithCategories (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getCurrentPreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void loadPreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void loadPresetFromCategory (const NativeFunctionArguments&, NativeFunctionCompletion);
    void savePreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void selectNextPreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void selectPreviousPreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void savePresetWithDialog (const NativeFunctionArguments&, NativeFunctionCompletion);
    void loadPresetFromFile (const NativeFunctionArguments&, NativeFunctionCompletion);

    // Tuning.
    void getTuningIntervals (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setTuningIntervals (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getTuningName (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setSingleInterval (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setSingleIntervalEncoded (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setTonicNote (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getTonicNote (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getOctaveStretch (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setOctaveStretch (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getMasterTune (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setMasterTune (const NativeFunctionArguments&, NativeFunctionCompletion);
    void setTemperamentPreset (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getTemperamentPreset (const NativeFunctionArguments&, NativeFunctionCompletion);

    // Scala scale and keyboard-mapping files.
    void loadScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion);
    void saveScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion);
    void loadKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion);
    void saveKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion);

    // Scale generators and the tuning library.
    void generateEDO (const NativeFunctionArguments&, NativeFunctionCompletion);
    void generateHarmonicSeries (const NativeFunctionArguments&, NativeFunctionCompletion);
    void generateRank2 (const NativeFunctionArguments&, NativeFunctionCompletion);
    void applyGeneratedScale (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getEmbeddedTuningList (const NativeFunctionArguments&, NativeFunctionCompletion);
    void getEmbeddedTuningCategories (const NativeFunctionArguments&, NativeFunctionCompletion);
    void loadEmbeddedTuning (const NativeFunctionArguments&, NativeFunctionCompletion);

    // Tuning documentation.
    void exportTuningHTML (const NativeFunctionArguments&, NativeFunctionCompletion);

    // The completions of the file dialogs, run when the dialog closes (an empty file: cancelled).
    juce::var writeScalaScale (const juce::File&);
    juce::var readScalaScale (const juce::File&);
    juce::var writeKeyboardMapping (const juce::File&);
    juce::var readKeyboardMapping (const juce::File&);
    juce::var writeTuningDocumentation (const juce::File&);

    /** Shows a dialog; `answer` turns the chosen file into the page's answer. The page's completion
        is called only while this editor still exists. */
    void launchDialog (std::shared_ptr<juce::FileChooser>& holder, const FileDialogs::Request&,
                       std::function<juce::var (const juce::File&)> answer, NativeFunctionCompletion);

    /** What the user asked to save, load or apply, for the page's line about one that failed. */
    enum class Saved
    {
        preset,
        scale,
        mapping,
        document,
        tuning
    };

    /** Passes `saved` on; when it is false, tells the page (event "saveFailed", {"what", "reason"})
        so that it can say so: `reason` is the system's, or empty when it gave none. The natives'
        answers stay what they are; the event carries what an answer has no room for. */
    bool reportSave (bool saved, Saved what, const juce::String& reason);

    /** The same for a load that was refused (event "loadFailed"): `reason` says why nothing changed. */
    bool reportLoad (bool loaded, Saved what, const juce::String& reason);

    /** The same for a change of the tuning that was refused (event "applyFailed"). */
    bool reportApply (bool applied, Saved what, const juce::String& reason);

    /** Installs the page's list of cents (JSON array text) under that name, or tells the page
        why it cannot (reportApply); answers whether it did. */
    bool applyCentsList (const juce::var& listText, const juce::String& scaleName);

    /** Sets a tuning parameter through the host-notifying path and makes the engine follow. */
    void setTuningParameter (const juce::String& parameterId, float value);

    /** Calls visit (id, relay, attachment) with the members of the parameter at this index of
        the parameter table, so the steps that take them in relay or options order can reach them. */
    template <typename Visit>
    void visitPageBinding (int tableIndex, Visit&& visit);

    TollvaneAudioProcessor& processorRef;

    // One relay and one attachment per parameter, named after its id (strikePositionRelay,
    // strikePositionAttachment and so on), of the relay kind its table row gives. Relays before
    // the web view and attachments after it: destruction removes the attachments first, then
    // the web view, then the relays the web view was built from.
#define TOLLVANE_DECLARE_RELAY(number, id, name, values, defaultValue, label, text, relayKind, ...) \
    std::unique_ptr<relayKind##Relay> id##Relay;
    TOLLVANE_PARAMETERS (TOLLVANE_DECLARE_RELAY)
#undef TOLLVANE_DECLARE_RELAY

    std::unique_ptr<webview::WebBrowserComponent> webView;

#define TOLLVANE_DECLARE_ATTACHMENT(number, id, name, values, defaultValue, label, text, relayKind, ...) \
    std::unique_ptr<relayKind##Attachment> id##Attachment;
    TOLLVANE_PARAMETERS (TOLLVANE_DECLARE_ATTACHMENT)
#undef TOLLVANE_DECLARE_ATTACHMENT

    // The held-note mask as last reported to the page; zero in a new editor, so its first tick
    // reports every note held at that moment.
    uint64_t lastHeldNotesLow = 0;
    uint64_t lastHeldNotesHigh = 0;

    // Whether the page shows the rest state of the meters and of the sounding voices. A freshly
    // loaded page shows both by itself, before its globals even exist, so an idle editor sends
    // nothing and a page that reconnects while all is quiet still shows the truth. Anything else
    // is sent on every tick, which also reaches a page that has only just connected.
    bool pageShowsQuietLevels = true;
    bool pageShowsNoVoices = true;

    // Each keeps its open dialog alive until the next dialog of its kind replaces it.
    std::shared_ptr<juce::FileChooser> presetFileChooser;
    std::shared_ptr<juce::FileChooser> tuningFileChooser;
    std::unique_ptr<FileDialogs> fileDialogs = std::make_unique<SystemFileDialogs>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollvaneAudioProcessorEditor)
};
