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
            { "/",                                BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
            { "/index.html",                      BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
            { "/js/juce/index.js",                BinaryData::index_js,                BinaryData::index_jsSize,                "text/javascript" },
            { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
            { "/img/snail.png",                   BinaryData::snail_png,               BinaryData::snail_pngSize,               "image/png" },
            { "/js/tuning-panel.js",              BinaryData::tuningpanel_js,          BinaryData::tuningpanel_jsSize,          "text/javascript" },
            { "/css/tuning-panel.css",            BinaryData::tuningpanel_css,         BinaryData::tuningpanel_cssSize,         "text/css" },
        } };

        return resources;
    }

    using Method = void (TollvaneAudioProcessorEditor::*) (const TollvaneAudioProcessorEditor::NativeFunctionArguments&,
                                                           TollvaneAudioProcessorEditor::NativeFunctionCompletion);
}

TollvaneAudioProcessorEditor::TollvaneAudioProcessorEditor (TollvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
   #define TOLLVANE_CREATE_RELAY(kind, id) id##Relay = std::make_unique<kind##Relay> (#id);
    TOLLVANE_EDITOR_RELAYS (TOLLVANE_CREATE_RELAY)
   #undef TOLLVANE_CREATE_RELAY

    // The first two options matter only where the web view is WebView2; elsewhere they are ignored.
    auto options = webview::WebBrowserComponent::Options {}
                       .withBackend (webview::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (webview::WebBrowserComponent::Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([this] (const juce::String& path) { return getResource (path); });

   #define TOLLVANE_ADD_RELAY_OPTIONS(id) options = options.withOptionsFrom (*id##Relay);
    TOLLVANE_EDITOR_RELAYS_OPTIONS_ORDER (TOLLVANE_ADD_RELAY_OPTIONS)
   #undef TOLLVANE_ADD_RELAY_OPTIONS

    for (auto& [name, function] : getNativeFunctions())
        options = options.withNativeFunction (name, std::move (function));

    webView = std::make_unique<webview::WebBrowserComponent> (options);

    // Each attachment pushes its parameter's current value at once, so the page starts from the
    // processor's state. The relay ids and the parameter ids are the same 65 strings.
    auto& state = processorRef.apvts;
   #define TOLLVANE_CREATE_ATTACHMENT(kind, id) \
        id##Attachment = std::make_unique<kind##Attachment> (*state.getParameter (#id), *id##Relay, nullptr);
    TOLLVANE_EDITOR_RELAYS (TOLLVANE_CREATE_ATTACHMENT)
   #undef TOLLVANE_CREATE_ATTACHMENT

    addAndMakeVisible (*webView);
    webView->goToURL (webView->getResourceProviderRoot());

    setSize (800, 600);
    startTimer (33);
}

TollvaneAudioProcessorEditor::~TollvaneAudioProcessorEditor()
{
    // Before any member goes, so no tick ever sees a half-destroyed editor.
    stopTimer();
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

    std::cerr << "Tollvane: Resource not found: " << path.toStdString() << "\n" << std::flush;
    return std::nullopt;
}

std::vector<std::pair<juce::Identifier, TollvaneAudioProcessorEditor::NativeFunction>> TollvaneAudioProcessorEditor::getNativeFunctions()
{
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

    std::vector<std::pair<juce::Identifier, NativeFunction>> result;
    result.reserve (std::size (natives));

    for (const auto& [name, method] : natives)
    {
        result.emplace_back (name, [this, method = method] (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
                                   {
                                       (this->*method) (args, std::move (completion));
                                   });
    }

    return result;
}
