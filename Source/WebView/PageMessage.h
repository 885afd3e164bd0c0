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

    /** A call the component cannot make, as its message can be read no further than its id (its
        arguments nest too deeply); the page is told why instead. */
    struct RefusedCall
    {
        juce::var resultId;
        juce::String reason;  // one word, for the page's code: "tooDeep"
        juce::String message; // the same for people
    };

    /** The page's answer to a script the component asked it to evaluate. */
    struct EvaluationAnswer
    {
        int evaluationId;
        WebBrowserComponent::EvaluationResult result;
    };

    using PageMessage = std::variant<PageEvent, NativeCall, RefusedCall, EvaluationAnswer>;

    /** Reads one text message from the page's socket: nothing when it is not JSON or is none of
        the three messages the page sends. A message that nests too deeply is read no further than
        its outer levels: a call becomes a RefusedCall and an evaluation's answer an error, so
        that neither side waits for ever; an event is dropped. A string value holding U+0000
        (which a juce::String cannot hold) arrives as null, so a native sees a missing argument
        rather than the message being lost; a property name holding one gets U+FFFD instead.
    */
    std::optional<PageMessage> parsePageMessage (const juce::String& text);
}
