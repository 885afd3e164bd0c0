#pragma once

#include "WebView/WebControlRelays.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace webview
{
    /**
        Keeps a parameter and a page slider in step, both ways. On construction it sends the
        parameter's range and value to the page (again whenever the page asks for its initial
        update); the page's drags become change gestures on the parameter, and its moves set the
        parameter through the host-notifying path. Parameter, relay and undo manager must
        outlive the attachment.
    */
    class WebSliderParameterAttachment : private WebSliderRelay::Listener
    {
    public:
        WebSliderParameterAttachment (juce::RangedAudioParameter& parameter,
                                      WebSliderRelay& relay,
                                      juce::UndoManager* undoManager = nullptr);
        ~WebSliderParameterAttachment() override;

        /** Sends the properties ({start, end, skew, name, label, numSteps, interval,
            parameterIndex}) and the current value to the page.
        */
        void sendInitialUpdate();

    private:
        void sliderValueChanged (WebSliderRelay*) override;
        void sliderDragStarted (WebSliderRelay*) override;
        void sliderDragEnded (WebSliderRelay*) override;
        void initialUpdateRequested (WebSliderRelay*) override;

        WebSliderRelay& relay;
        juce::RangedAudioParameter& parameter;
        juce::ParameterAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (WebSliderParameterAttachment)
    };

    //==============================================================================
    /** Keeps a parameter and a page toggle in step; the parameter counts as on at 0.5 and
        above, and each click on the page is one complete gesture.
    */
    class WebToggleButtonParameterAttachment : private WebToggleButtonRelay::Listener
    {
    public:
        WebToggleButtonParameterAttachment (juce::RangedAudioParameter& parameter,
                                            WebToggleButtonRelay& relay,
                                            juce::UndoManager* undoManager = nullptr);
        ~WebToggleButtonParameterAttachment() override;

        /** Sends the properties ({name, parameterIndex}) and the current state to the page. */
        void sendInitialUpdate();

    private:
        void toggleStateChanged (bool newState) override;
        void initialUpdateRequested() override;

        WebToggleButtonRelay& relay;
        juce::RangedAudioParameter& parameter;
        juce::ParameterAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (WebToggleButtonParameterAttachment)
    };

    //==============================================================================
    /** Keeps a parameter and a page combo box in step; the page's value is the parameter's
        normalised value, and each choice made on the page is one complete gesture.
    */
    class WebComboBoxParameterAttachment : private WebComboBoxRelay::Listener
    {
    public:
        WebComboBoxParameterAttachment (juce::RangedAudioParameter& parameter,
                                        WebComboBoxRelay& relay,
                                        juce::UndoManager* undoManager = nullptr);
        ~WebComboBoxParameterAttachment() override;

        /** Sends the properties ({name, parameterIndex, choices}) and the current value to the
            page; choices are those of a choice parameter, empty for others.
        */
        void sendInitialUpdate();

    private:
        void valueChanged (float newValue) override;
        void initialUpdateRequested() override;

        WebComboBoxRelay& relay;
        juce::RangedAudioParameter& parameter;
        juce::ParameterAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (WebComboBoxParameterAttachment)
    };
}
