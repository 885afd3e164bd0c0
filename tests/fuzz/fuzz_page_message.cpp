// Feeds arbitrary bytes as one text message of the page's socket through the function that reads
// it, then delivers an event to the relays the editor builds, each attached to its parameter, as
// the web view would.
#include "FuzzSupport.h"

#include "Processor/ParameterTable.h"
#include "WebView/LoopbackServer.h"
#include "WebView/PageMessage.h"
#include "WebView/WebView.h"

#include "Common/BoundedParser.h"

#include <vector>

namespace
{
    using namespace webview;

    // Every relay of the editor, by its kind and name, attached to the parameter of that id.
    struct PageBindings
    {
        explicit PageBindings (juce::AudioProcessorValueTreeState& state)
        {
            using ParameterTable::RelayKind;

            for (const auto& entry : ParameterTable::entries)
            {
                switch (entry.relayKind)
                {
                    case RelayKind::Slider:
                        bindSlider (state, entry.id);
                        break;
                    case RelayKind::ComboBox:
                        bindComboBox (state, entry.id);
                        break;
                    case RelayKind::Toggle:
                        bindToggle (state, entry.id);
                        break;
                }
            }
        }

        void bindSlider (juce::AudioProcessorValueTreeState& s, const char* id) { bind (sliders, sliderAttachments, s, id); }
        void bindComboBox (juce::AudioProcessorValueTreeState& s, const char* id) { bind (comboBoxes, comboBoxAttachments, s, id); }
        void bindToggle (juce::AudioProcessorValueTreeState& s, const char* id) { bind (toggles, toggleAttachments, s, id); }

        template <typename Relay, typename Attachment>
        void bind (std::vector<std::unique_ptr<Relay>>& relays, std::vector<std::unique_ptr<Attachment>>& attachments,
                   juce::AudioProcessorValueTreeState& state, const char* id)
        {
            auto& relay = *relays.emplace_back (std::make_unique<Relay> (id));
            options = options.withOptionsFrom (relay);
            attachments.push_back (std::make_unique<Attachment> (*state.getParameter (id), relay, nullptr));
        }

        void deliver (const detail::PageEvent& event)
        {
            for (const auto& [eventId, listener] : options.getEventListeners())
                if (eventId.toString() == event.eventId)
                    listener (event.payload);
        }

        WebBrowserComponent::Options options;
        // Relays before attachments: the attachments go first.
        std::vector<std::unique_ptr<WebSliderRelay>> sliders;
        std::vector<std::unique_ptr<WebComboBoxRelay>> comboBoxes;
        std::vector<std::unique_ptr<WebToggleButtonRelay>> toggles;
        std::vector<std::unique_ptr<WebSliderParameterAttachment>> sliderAttachments;
        std::vector<std::unique_ptr<WebComboBoxParameterAttachment>> comboBoxAttachments;
        std::vector<std::unique_ptr<WebToggleButtonParameterAttachment>> toggleAttachments;
    };

    PageBindings& bindings()
    {
        static PageBindings instance (tollvane::fuzz::host().processor->apvts);
        return instance;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    bindings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > detail::LoopbackServer::maxMessageBytes)
        return 0;

    // The socket passes on only valid UTF-8 text, and a juce::String ends at a zero byte.
    const auto text = BoundedParser::decodeUtf8 (data, size);

    if (! text.has_value())
        return 0;

    auto& host = tollvane::fuzz::host();
    host.resetToBaseline();

    const auto message = detail::parsePageMessage (*text);

    if (message.has_value())
        if (const auto* event = std::get_if<detail::PageEvent> (&*message))
            bindings().deliver (*event);

    host.checkParameters();
    return 0;
}
