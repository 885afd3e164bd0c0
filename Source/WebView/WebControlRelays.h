#pragma once

#include "WebView/WebBrowserComponent.h"

namespace webview
{
    /**
        The native end of one of the page's controls, found by the frontend library under the
        relay's name. Add a relay to the component's options with `withOptionsFrom(relay)`,
        before the component is built; the relay must outlive the component.

        Events travel under "__juce__slider" + name, "__juce__toggle" + name or
        "__juce__comboBox" + name; their payloads carry an "eventType" ("valueChanged",
        "propertiesChanged", "requestInitialUpdate", and for sliders "sliderDragStarted" and
        "sliderDragEnded"). Everything runs on the message thread.
    */
    class WebControlRelay : public OptionsBuilder<WebBrowserComponent::Options>,
                            private WebViewLifetimeListener
    {
    public:
        ~WebControlRelay() override;

        const juce::String& getName() const { return name; }

        /** The id of this relay's events. */
        const juce::Identifier& getEventId() const { return eventId; }

        /** Sends a payload to the page (dropped while no component exists). */
        void emitEvent (const juce::var& object);

        WebBrowserComponent::Options buildOptions (const WebBrowserComponent::Options& initialOptions) override;

    protected:
        WebControlRelay (juce::StringRef relayName, const char* eventIdPrefix, const char* initialisationKey);

        /** Called with every payload the page sends under this relay's id. */
        virtual void handleEvent (const juce::var& event) = 0;

    private:
        void webViewConstructed (WebBrowserComponent*) override;
        void webViewDestructed (WebBrowserComponent*) override;

        juce::String name;
        juce::Identifier eventId;
        juce::String initialisationKey;
        WebBrowserComponent* browser = nullptr;
    };

    //==============================================================================
    /** A slider: its value travels in the parameter's own units (the page's SliderState
        converts to and from the normalised value with the properties the attachment sends).
    */
    class WebSliderRelay : public WebControlRelay
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void sliderValueChanged (WebSliderRelay*) = 0;
            virtual void sliderDragStarted (WebSliderRelay*) = 0;
            virtual void sliderDragEnded (WebSliderRelay*) = 0;
            virtual void initialUpdateRequested (WebSliderRelay*) = 0;
        };

        explicit WebSliderRelay (juce::StringRef nameIn);

        /** Stores the value and sends it to the page. */
        void setValue (float newValue);
        float getValue() const { return value; }

        void addListener (Listener* l) { listeners.add (l); }
        void removeListener (Listener* l) { listeners.remove (l); }

    private:
        void handleEvent (const juce::var& event) override;

        float value = 0.0f;
        juce::ListenerList<Listener> listeners;
    };

    //==============================================================================
    /** An on/off switch. */
    class WebToggleButtonRelay : public WebControlRelay
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void toggleStateChanged (bool newState) = 0;
            virtual void initialUpdateRequested() = 0;
        };

        explicit WebToggleButtonRelay (juce::StringRef nameIn);

        /** Stores the state and sends it to the page. */
        void setToggleState (bool newState);
        bool getToggleState() const { return state; }

        void addListener (Listener* l) { listeners.add (l); }
        void removeListener (Listener* l) { listeners.remove (l); }

    private:
        void handleEvent (const juce::var& event) override;

        bool state = false;
        juce::ListenerList<Listener> listeners;
    };

    //==============================================================================
    /** A list of choices: the value is normalised, choice index / (number of choices - 1). */
    class WebComboBoxRelay : public WebControlRelay
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void valueChanged (float newValue) = 0;
            virtual void initialUpdateRequested() = 0;
        };

        explicit WebComboBoxRelay (juce::StringRef nameIn);

        /** Stores the normalised value and sends it to the page. */
        void setValue (float newValue);
        float getValue() const { return value; }

        void addListener (Listener* l) { listeners.add (l); }
        void removeListener (Listener* l) { listeners.remove (l); }

    private:
        void handleEvent (const juce::var& event) override;

        float value = 0.0f;
        juce::ListenerList<Listener> listeners;
    };
}
