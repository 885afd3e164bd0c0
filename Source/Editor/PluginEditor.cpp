#include "Editor/PluginEditor.h"

#include "Processor/PluginProcessor.h"

#include <BinaryData.h>

#include <array>
#include <cstring>
#include <iostream>

namespace
{
    struct PageResource
    {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };

    // Every path the page requests, and nothing else. The sizes are the resource table's own, which
    // leave out the zero byte the table puts after each file. Built on first use, so it never
    // depends on the order in which static data of other files is set up.
    const std::array<PageResource, 7>& getPageResources()
    {
        static const std::array<PageResource, 7> resources { {
            { "/", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
            { "/index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
            { "/js/juce/index.js", BinaryData::index_js, BinaryData::index_jsSize, "text/javascript" },
            { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
            { "/img/snail.png", BinaryData::snail_png, BinaryData::snail_pngSize, "image/png" },
            { "/js/tuning-panel.js", BinaryData::tuningpanel_js, BinaryData::tuningpanel_jsSize, "text/javascript" },
            { "/css/tuning-panel.css", BinaryData::tuningpanel_css, BinaryData::tuningpanel_cssSize, "text/css" },
        } };

        return resources;
    }

    // Fills a member with a new object of the type it holds.
    template <typename Member, typename... Arguments>
    void create (std::unique_ptr<Member>& member, Arguments&&... arguments)
    {
        member = std::make_unique<Member> (std::forward<Arguments> (arguments)...);
    }

    using Method = void (TollvaneAudioProcessorEditor::*) (const TollvaneAudioProcessorEditor::NativeFunctionArguments&,
                                                           TollvaneAudioProcessorEditor::NativeFunctionCompletion);
}

template <typename Visit>
void TollvaneAudioProcessorEditor::visitPageBinding (int tableIndex, Visit&& visit)
{
    switch (tableIndex)
    {
#define TOLLVANE_VISIT_BINDING(number, id, ...) \
    case number - 1: \
        visit (#id, id##Relay, id##Attachment); \
        return;
        TOLLVANE_PARAMETERS (TOLLVANE_VISIT_BINDING)
#undef TOLLVANE_VISIT_BINDING
        default:
            jassertfalse;
            return;
    }
}

TollvaneAudioProcessorEditor::TollvaneAudioProcessorEditor (TollvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    // Each relay is named by its parameter id; the page finds it by that name and by its kind.
    for (const auto index : ParameterTable::relayOrder)
        visitPageBinding (index, [] (const char* id, auto& relay, auto&) { create (relay, id); });

    // The first two options matter only where the web view is WebView2; elsewhere they are ignored.
    auto options = webview::WebBrowserComponent::Options {}
                       .withBackend (webview::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (webview::WebBrowserComponent::Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([this] (const juce::String& path) { return getResource (path); })
                       .withInitialisationData ("maxScaleDegrees", TuningEngine::maxScaleDegrees);

    for (const auto index : ParameterTable::optionsOrder)
        visitPageBinding (index, [&options] (const char*, auto& relay, auto&) { options = options.withOptionsFrom (*relay); });

    for (auto& [name, function] : getNativeFunctions())
        options = options.withNativeFunction (name, std::move (function));

    webView = std::make_unique<webview::WebBrowserComponent> (options);

    // Each attachment pushes its parameter's current value at once, so the page starts from the
    // processor's state. The relay ids and the parameter ids are the same 65 strings.
    auto& state = processorRef.apvts;
    for (const auto index : ParameterTable::relayOrder)
        visitPageBinding (index, [&state] (const char* id, auto& relay, auto& attachment) {
            create (attachment, *state.getParameter (id), *relay, nullptr);
        });

    addAndMakeVisible (*webView);
    webView->goToURL (webView->getResourceProviderRoot());

    setSize (800, 600);
    startTimer (33);
}

TollvaneAudioProcessorEditor::~TollvaneAudioProcessorEditor()
{
    // Before any member goes, so no tick ever sees a half-destroyed editor.
    stopTimer();

    // Hidden first, the editor and its children leave the host's window without asking the X
    // server whether that window is minimised, once for each of them: an answer a busy server
    // may give late, while the host waits for the close.
    setVisible (false);
}

void TollvaneAudioProcessorEditor::paint (juce::Graphics&) {}

void TollvaneAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

std::optional<webview::WebBrowserComponent::Resource> TollvaneAudioProcessorEditor::getResource (const juce::String& path) const
{
    for (const auto& resource : getPageResources())
    {
        if (path == resource.path)
        {
            webview::WebBrowserComponent::Resource result;
            result.data.resize (static_cast<size_t> (resource.size));
            std::memcpy (result.data.data(), resource.data, result.data.size());
            result.mimeType = resource.mimeType;
            return result;
        }
    }

    std::cerr << "Tollvane: Resource not found: " << path.toStdString() << "\n"
              << std::flush;
    return std::nullopt;
}

void TollvaneAudioProcessorEditor::launchDialog (std::shared_ptr<juce::FileChooser>& holder, const FileDialogs::Request& request,
                                                 std::function<juce::var (const juce::File&)> answer,
                                                 NativeFunctionCompletion completion)
{
    // A dialog can outlive the editor (the host closes the window while it is open): then there is
    // no page left to answer and nothing may touch this editor.
    juce::Component::SafePointer<TollvaneAudioProcessorEditor> editor (this);

    fileDialogs->launch (holder, request, [editor, answer = std::move (answer), completion = std::move (completion)] (const juce::File& chosen) {
        if (editor != nullptr)
            completion (answer (chosen));
    });
}

namespace
{
    // Tells the page, by event, of a failed save, load or change of one of the editor's Saved
    // kinds (by index) and why.
    void emitFailure (webview::WebBrowserComponent* webView, const char* event, int what, const juce::String& reason)
    {
        static const char* const names[] = { "preset", "scale", "mapping", "document", "tuning" };

        if (webView == nullptr)
            return;

        auto failure = std::make_unique<juce::DynamicObject>();
        failure->setProperty ("what", names[what]);
        failure->setProperty ("reason", reason);
        webView->emitEventIfBrowserIsVisible (event, juce::var (failure.release()));
    }
}

bool TollvaneAudioProcessorEditor::reportSave (bool saved, Saved what, const juce::String& reason)
{
    if (! saved)
        emitFailure (webView.get(), "saveFailed", static_cast<int> (what), reason);

    return saved;
}

bool TollvaneAudioProcessorEditor::reportLoad (bool loaded, Saved what, const juce::String& reason)
{
    if (! loaded)
        emitFailure (webView.get(), "loadFailed", static_cast<int> (what), reason);

    return loaded;
}

bool TollvaneAudioProcessorEditor::reportApply (bool applied, Saved what, const juce::String& reason)
{
    if (! applied)
        emitFailure (webView.get(), "applyFailed", static_cast<int> (what), reason);

    return applied;
}

std::vector<std::pair<juce::Identifier, TollvaneAudioProcessorEditor::NativeFunction>> TollvaneAudioProcessorEditor::getNativeFunctions()
{
    // clang-format off
    static const std::pair<const char*, Method> natives[] = {
        { "sendMidiNote",                &TollvaneAudioProcessorEditor::sendMidiNote },
        { "getPresetList",               &TollvaneAudioProcessorEditor::getPresetList },
        { "getPresetListWithCategories", &TollvaneAudioProcessorEditor::getPresetListWithCategories },
        { "getCurrentPreset",            &TollvaneAudioProcessorEditor::getCurrentPreset },
        { "loadPreset",                  &TollvaneAudioProcessorEditor::loadPreset },
        { "loadPresetFromCategory",      &TollvaneAudioProcessorEditor::loadPresetFromCategory },
        { "savePreset",                  &TollvaneAudioProcessorEditor::savePreset },
        { "selectNextPreset",            &TollvaneAudioProcessorEditor::selectNextPreset },
        { "selectPreviousPreset",        &TollvaneAudioProcessorEditor::selectPreviousPreset },
        { "savePresetWithDialog",        &TollvaneAudioProcessorEditor::savePresetWithDialog },
        { "loadPresetFromFile",          &TollvaneAudioProcessorEditor::loadPresetFromFile },
        { "getTuningIntervals",          &TollvaneAudioProcessorEditor::getTuningIntervals },
        { "setTuningIntervals",          &TollvaneAudioProcessorEditor::setTuningIntervals },
        { "getTuningName",               &TollvaneAudioProcessorEditor::getTuningName },
        { "setSingleInterval",           &TollvaneAudioProcessorEditor::setSingleInterval },
        { "setSingleIntervalEncoded",    &TollvaneAudioProcessorEditor::setSingleIntervalEncoded },
        { "setTonicNote",                &TollvaneAudioProcessorEditor::setTonicNote },
        { "getTonicNote",                &TollvaneAudioProcessorEditor::getTonicNote },
        { "getOctaveStretch",            &TollvaneAudioProcessorEditor::getOctaveStretch },
        { "setOctaveStretch",            &TollvaneAudioProcessorEditor::setOctaveStretch },
        { "getMasterTune",               &TollvaneAudioProcessorEditor::getMasterTune },
        { "setMasterTune",               &TollvaneAudioProcessorEditor::setMasterTune },
        { "setTemperamentPreset",        &TollvaneAudioProcessorEditor::setTemperamentPreset },
        { "getTemperamentPreset",        &TollvaneAudioProcessorEditor::getTemperamentPreset },
        { "loadScalaFile",               &TollvaneAudioProcessorEditor::loadScalaFile },
        { "saveScalaFile",               &TollvaneAudioProcessorEditor::saveScalaFile },
        { "loadKBMFile",                 &TollvaneAudioProcessorEditor::loadKBMFile },
        { "saveKBMFile",                 &TollvaneAudioProcessorEditor::saveKBMFile },
        { "generateEDO",                 &TollvaneAudioProcessorEditor::generateEDO },
        { "generateHarmonicSeries",      &TollvaneAudioProcessorEditor::generateHarmonicSeries },
        { "generateRank2",               &TollvaneAudioProcessorEditor::generateRank2 },
        { "applyGeneratedScale",         &TollvaneAudioProcessorEditor::applyGeneratedScale },
        { "getEmbeddedTuningList",       &TollvaneAudioProcessorEditor::getEmbeddedTuningList },
        { "getEmbeddedTuningCategories", &TollvaneAudioProcessorEditor::getEmbeddedTuningCategories },
        { "loadEmbeddedTuning",          &TollvaneAudioProcessorEditor::loadEmbeddedTuning },
        { "exportTuningHTML",            &TollvaneAudioProcessorEditor::exportTuningHTML },
    };
    // clang-format on

    std::vector<std::pair<juce::Identifier, NativeFunction>> result;
    result.reserve (std::size (natives));

    for (const auto& [name, method] : natives)
    {
        result.emplace_back (name, [this, method = method] (const NativeFunctionArguments& args, NativeFunctionCompletion completion) {
            (this->*method) (args, std::move (completion));
        });
    }

    return result;
}
