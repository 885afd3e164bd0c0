/*
 * Relays link a native control to a page control by name. A relay is passed to the component's
 * options through withOptionsFrom, where it turns on native integration, listens for events under
 * its prefixed id, adds its name to the page's initialisation data under the control kind's key,
 * and registers as a lifetime listener so it holds the live component. Native setters store the
 * value and send a valueChanged event to connected pages. Page events reach handleEvent, which
 * dispatches on eventType and notifies the relay's listeners.
 */
#include "WebView/WebControlRelays.h"

namespace webview
{
    namespace
    {
        const juce::Identifier eventTypeKey { "eventType" };
        const juce::Identifier valueKey { "value" };

        const juce::String valueChangedEvent { "valueChanged" };
        const juce::String requestInitialUpdateEvent { "requestInitialUpdate" };
        const juce::String sliderDragStartedEvent { "sliderDragStarted" };
        const juce::String sliderDragEndedEvent { "sliderDragEnded" };

        // A payload that is not an object gives an empty type, which matches no branch in any
        // handleEvent, so the event is dropped.
        juce::String getEventType (const juce::var& event)
        {
            if (auto* object = event.getDynamicObject())
                return object->getProperty (eventTypeKey).toString();

            return {};
        }

        // Only numbers and booleans with a finite value pass: true gives 1.0, while a string such
        // as "0.5", NaN or infinity gives nothing, and the caller then ignores the event.
        std::optional<double> getNumber (const juce::var& v)
        {
            if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
            {
                const auto d = static_cast<double> (v);
                if (std::isfinite (d))
                    return d;
            }

            return {};
        }

        // The page receives {eventType: "valueChanged", value: value}; the var holds the new
        // DynamicObject through its reference count.
        juce::var makeValueChanged (const juce::var& value)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (eventTypeKey, valueChangedEvent);
            object->setProperty (valueKey, value);
            return juce::var (object);
        }
    }

    //==============================================================================
    WebControlRelay::WebControlRelay (juce::StringRef relayName, const char* eventIdPrefix, const char* initialisationKeyIn)
        : name (relayName),
          eventId (juce::String (eventIdPrefix) + name),
          initialisationKey (initialisationKeyIn)
    {
    }

    WebControlRelay::~WebControlRelay() = default;

    // Before any component built with this relay exists, or after it is destroyed, nothing is
    // sent; the setters have still stored the value.
    void WebControlRelay::emitEvent (const juce::var& object)
    {
        if (browser != nullptr)
            browser->emitEventIfBrowserIsVisible (eventId, object);
    }

    // The event listener captures this, so the relay must outlive every component built from these
    // options.
    WebBrowserComponent::Options WebControlRelay::buildOptions (const WebBrowserComponent::Options& initialOptions)
    {
        return initialOptions.withNativeIntegrationEnabled()
            .withEventListener (eventId, [this] (const juce::var& event) { handleEvent (event); })
            .withInitialisationData (initialisationKey, name)
            .withWebViewLifetimeListener (this);
    }

    void WebControlRelay::webViewConstructed (WebBrowserComponent* b) { browser = b; }

    // The pointer is cleared only when the component being destroyed is the held one, so the end
    // of an older component does not detach the relay from a newer one.
    void WebControlRelay::webViewDestructed (WebBrowserComponent* b)
    {
        if (browser == b)
            browser = nullptr;
    }

    //==============================================================================
    WebSliderRelay::WebSliderRelay (juce::StringRef nameIn)
        : WebControlRelay (nameIn, "__juce__slider", "__juce__sliders")
    {
    }

    void WebSliderRelay::setValue (float newValue)
    {
        // The value is stored before emitting, so it is kept even when no page receives the event.
        value = newValue;
        emitEvent (makeValueChanged (newValue));
    }

    void WebSliderRelay::handleEvent (const juce::var& event)
    {
        const auto type = getEventType (event);

        if (type == valueChangedEvent)
        {
            if (const auto v = getNumber (event[valueKey]))
            {
                // The double is narrowed to float, for example 0.25 stays 0.25f; a non-numeric
                // value leaves the stored value and the listeners untouched.
                value = static_cast<float> (*v);
                listeners.call ([this] (Listener& l) { l.sliderValueChanged (this); });
            }
        }
        else if (type == sliderDragStartedEvent)
        {
            listeners.call ([this] (Listener& l) { l.sliderDragStarted (this); });
        }
        else if (type == sliderDragEndedEvent)
        {
            listeners.call ([this] (Listener& l) { l.sliderDragEnded (this); });
        }
        else if (type == requestInitialUpdateEvent)
        {
            listeners.call ([this] (Listener& l) { l.initialUpdateRequested (this); });
        }
    }

    //==============================================================================
    WebToggleButtonRelay::WebToggleButtonRelay (juce::StringRef nameIn)
        : WebControlRelay (nameIn, "__juce__toggle", "__juce__toggles")
    {
    }

    void WebToggleButtonRelay::setToggleState (bool newState)
    {
        state = newState;
        emitEvent (makeValueChanged (newState));
    }

    void WebToggleButtonRelay::handleEvent (const juce::var& event)
    {
        const auto type = getEventType (event);

        if (type == valueChangedEvent)
        {
            if (const auto v = getNumber (event[valueKey]))
            {
                // Any nonzero number counts as on, so 0.5 or true gives true and 0 or false gives
                // false.
                state = *v != 0.0;
                listeners.call ([this] (Listener& l) { l.toggleStateChanged (state); });
            }
        }
        else if (type == requestInitialUpdateEvent)
        {
            listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
        }
    }

    //==============================================================================
    WebComboBoxRelay::WebComboBoxRelay (juce::StringRef nameIn)
        : WebControlRelay (nameIn, "__juce__comboBox", "__juce__comboBoxes")
    {
    }

    void WebComboBoxRelay::setValue (float newValue)
    {
        value = newValue;
        emitEvent (makeValueChanged (newValue));
    }

    void WebComboBoxRelay::handleEvent (const juce::var& event)
    {
        const auto type = getEventType (event);

        if (type == valueChangedEvent)
        {
            if (const auto v = getNumber (event[valueKey]))
            {
                // The page's number is stored as a float and passed to listeners as it is, with no
                // rounding to a whole index.
                value = static_cast<float> (*v);
                listeners.call ([this] (Listener& l) { l.valueChanged (value); });
            }
        }
        else if (type == requestInitialUpdateEvent)
        {
            listeners.call ([] (Listener& l) { l.initialUpdateRequested(); });
        }
    }
}
