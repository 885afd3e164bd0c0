#pragma once

#include "WebView/WebBrowserComponent.h"

#include <optional>
#include <variant>

namespace webview::detail
{
    /** An event the page emitted, for the listeners registered under its id. */
    struct PageEvent
    {
        juce::String eventId;
        juce::var payload;
    };

    /** A call of a native function; the page waits for exactly one answer under resultId. */
    struct NativeCall
    {
        juce::String name;
        WebBrowserComponent::NativeFunctionArguments arguments;
        juce::var resultId;
    };

    /** The page's answer to a script the component asked it to evaluate. */
    struct EvaluationAnswer
    {
        int evaluationId;
        WebBrowserComponent::EvaluationResult result;
    };

    using PageMessage = std::variant<PageEvent, NativeCall, EvaluationAnswer>;

    /** Reads one text message from the page's socket: nothing when it is not JSON, nests too
        deeply, or is none of the three messages the page sends. A string value holding U+0000
        (which a juce::String cannot hold) arrives as null, so a native sees a missing argument
        rather than the message being lost; a property name holding one gets U+FFFD instead.
    */
    std::optional<PageMessage> parsePageMessage (const juce::String& text);
}
