/*
 * Binds audio parameters to the page's slider, toggle and combo box relays, each through a
 * juce::ParameterAttachment. Parameter changes reach the page through the attachment's callback,
 * which calls the relay's setter, and page events come back through the listener methods, which
 * set the parameter. Each constructor sends a "propertiesChanged" payload and the current value
 * before it registers with the relay, and the page can ask for both again with
 * "requestInitialUpdate". Destructors unregister from the relay, so the relay must still exist
 * when an attachment is destroyed.
 */
#include "WebView/WebParameterAttachments.h"

namespace webview
{
    namespace
    {
        // Holds the fields that all three control types share; callers add their own fields before
        // emitting. The name is cut to at most 100 characters.
        juce::DynamicObject::Ptr makePropertiesChanged (const juce::RangedAudioParameter& parameter)
        {
            juce::DynamicObject::Ptr object { new juce::DynamicObject() };
            object->setProperty ("eventType", "propertiesChanged");
            object->setProperty ("name", parameter.getName (100));
            object->setProperty ("parameterIndex", parameter.getParameterIndex());
            return object;
        }
    }

    //==============================================================================
    WebSliderParameterAttachment::WebSliderParameterAttachment (juce::RangedAudioParameter& parameterIn,
                                                                WebSliderRelay& relayIn,
                                                                juce::UndoManager* undoManager)
        : relay (relayIn),
          parameter (parameterIn),
          attachment (
              parameter, [this] (float newValue) { relay.setValue (newValue); }, undoManager)
    {
        sendInitialUpdate();
        relay.addListener (this);
    }

    WebSliderParameterAttachment::~WebSliderParameterAttachment()
    {
        relay.removeListener (this);
    }

    void WebSliderParameterAttachment::sendInitialUpdate()
    {
        const auto& range = parameter.getNormalisableRange();
        auto object = makePropertiesChanged (parameter);
        // The page's slider state needs the whole normalisable range to convert between its
        // position and parameter units, so start, end, skew and interval all travel together.
        object->setProperty ("start", range.start);
        object->setProperty ("end", range.end);
        object->setProperty ("skew", range.skew);
        object->setProperty ("label", parameter.getLabel());
        object->setProperty ("numSteps", parameter.getNumSteps());
        object->setProperty ("interval", range.interval);
        // The properties go out first, so the page already has the range when the value arrives.
        relay.emitEvent (object.get());
        // Runs the attachment's callback with the parameter's current value, which ends in
        // relay.setValue and its own event to the page.
        attachment.sendInitialUpdate();
    }

    void WebSliderParameterAttachment::sliderValueChanged (WebSliderRelay*)
    {
        // The relay's value is already in parameter units, so it is passed through without
        // conversion. It falls between the begin and end gesture calls made on drag start and drag
        // end.
        attachment.setValueAsPartOfGesture (relay.getValue());
    }

    void WebSliderParameterAttachment::sliderDragStarted (WebSliderRelay*) { attachment.beginGesture(); }
    void WebSliderParameterAttachment::sliderDragEnded (WebSliderRelay*) { attachment.endGesture(); }
    void WebSliderParameterAttachment::initialUpdateRequested (WebSliderRelay*) { sendInitialUpdate(); }

    //==============================================================================
    WebToggleButtonParameterAttachment::WebToggleButtonParameterAttachment (juce::RangedAudioParameter& parameterIn,
                                                                            WebToggleButtonRelay& relayIn,
                                                                            juce::UndoManager* undoManager)
        : relay (relayIn),
          parameter (parameterIn),
          attachment (
              parameter, [this] (float newValue) { relay.setToggleState (newValue >= 0.5f); }, undoManager)
    {
        sendInitialUpdate();
        relay.addListener (this);
    }

    WebToggleButtonParameterAttachment::~WebToggleButtonParameterAttachment()
    {
        relay.removeListener (this);
    }

    void WebToggleButtonParameterAttachment::sendInitialUpdate()
    {
        relay.emitEvent (makePropertiesChanged (parameter).get());
        attachment.sendInitialUpdate();
    }

    void WebToggleButtonParameterAttachment::toggleStateChanged (bool newState)
    {
        // Sends 0 or 1 in parameter units. The way back tests against 0.5, so any value at or
        // above the midpoint shows as on.
        attachment.setValueAsCompleteGesture (newState ? 1.0f : 0.0f);
    }

    void WebToggleButtonParameterAttachment::initialUpdateRequested() { sendInitialUpdate(); }

    //==============================================================================
    WebComboBoxParameterAttachment::WebComboBoxParameterAttachment (juce::RangedAudioParameter& parameterIn,
                                                                    WebComboBoxRelay& relayIn,
                                                                    juce::UndoManager* undoManager)
        : relay (relayIn),
          parameter (parameterIn),
          attachment (
              parameter, [this] (float newValue) { relay.setValue (parameter.convertTo0to1 (newValue)); }, undoManager)
    {
        sendInitialUpdate();
        relay.addListener (this);
    }

    WebComboBoxParameterAttachment::~WebComboBoxParameterAttachment()
    {
        relay.removeListener (this);
    }

    void WebComboBoxParameterAttachment::sendInitialUpdate()
    {
        auto object = makePropertiesChanged (parameter);

        juce::Array<juce::var> choices;
        // A parameter that is not a choice parameter sends an empty choice list.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
            for (const auto& c : choice->choices)
                choices.add (c);

        object->setProperty ("choices", choices);
        relay.emitEvent (object.get());
        attachment.sendInitialUpdate();
    }

    void WebComboBoxParameterAttachment::valueChanged (float newValue)
    {
        // Clamping keeps out-of-range page values inside the parameter's range. For example, with
        // three choices (range 0 to 2), 0.5 becomes index 1, and 1.3 is clamped to 1 and becomes
        // index 2.
        attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, newValue)));
    }

    void WebComboBoxParameterAttachment::initialUpdateRequested() { sendInitialUpdate(); }
}
