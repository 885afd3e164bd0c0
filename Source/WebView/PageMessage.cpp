#include "WebView/PageMessage.h"

#include "Common/BoundedParser.h"

#include <string>

namespace webview::detail
{
    namespace
    {
        // The event id under which the frontend library sends native calls; every other id is an
        // ordinary event.
        const juce::String invokeEventId { "__juce__invoke" };

        bool isJsonWhitespace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        // JUCE's strings end at U+0000, so its JSON reader refuses "\u0000" and with it the whole
        // message: the call inside would never be answered. The flat scan finds each quoted string
        // (both quote characters, as JUCE reads them) holding that escape; as a value it becomes
        // null, as a property name the escape becomes U+FFFD, a name no message uses.
        juce::String withoutNulCharacters (const juce::String& text)
        {
            static constexpr const char* nulEscape = "\\u0000";

            // Most messages hold no such escape and are returned as they are, without the copy
            // into a std::string.
            if (! text.contains (nulEscape))
                return text;

            const std::string in = text.toStdString();

            std::string out;
            out.reserve (in.size());

            // Text outside quotes is copied byte by byte. Each quote opens a token that runs to
            // the next quote of the same kind, so a quote of the other kind inside it is plain
            // text.
            for (std::size_t i = 0; i < in.size();)
            {
                const char quote = in[i];

                if (quote != '"' && quote != '\'')
                {
                    out += in[i++];
                    continue;
                }

                auto end = i + 1;
                bool holdsNul = false;

                for (; end < in.size() && in[end] != quote; ++end)
                {
                    if (in[end] != '\\')
                        continue;

                    // Only a backslash that starts an escape is tested here: the increment after
                    // it skips the escaped character. So an escaped quote does not end the token,
                    // and in an escaped backslash followed by u0000 the second backslash is never
                    // taken for an escape.
                    holdsNul = holdsNul || in.compare (end, 6, nulEscape) == 0;
                    ++end;
                }

                // An unterminated token runs to the end of the text; the min keeps end within the
                // string.
                end = std::min (end + 1, in.size());
                auto token = in.substr (i, end - i);
                i = end;

                if (holdsNul)
                {
                    // A token followed, past any whitespace, by a colon is a property name rather
                    // than a value.
                    auto next = i;

                    while (next < in.size() && isJsonWhitespace (in[next]))
                        ++next;

                    if (next < in.size() && in[next] == ':')
                    {
                        // Only whole escapes: a backslash that escapes another backslash is no escape.
                        std::string name;

                        for (std::size_t k = 0; k < token.size(); ++k)
                        {
                            if (token[k] == '\\' && token.compare (k, 6, nulEscape) == 0)
                            {
                                name += "\\ufffd";
                                k += 5;
                            }
                            else
                            {
                                name += token[k];

                                // The character after any other backslash is copied together with
                                // it, so the escape it starts is never split.
                                if (token[k] == '\\' && k + 1 < token.size())
                                    name += token[++k];
                            }
                        }

                        token = std::move (name);
                    }
                    else
                    {
                        token = "null";
                    }
                }

                out += token;
            }

            // The output is rebuilt from UTF-8. Every replacement is ASCII, so multi-byte
            // characters pass through byte for byte.
            return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
        }

        std::optional<PageMessage> readEvent (const juce::var& message)
        {
            const auto eventId = message["eventId"].toString();
            const auto payload = message["payload"];

            // Any id other than the invoke id passes through with its payload, which is void when
            // the message has none.
            if (eventId != invokeEventId)
                return PageEvent { eventId, payload };

            // An invoke without a resultId has nothing to be answered under and is dropped.
            if (! payload.hasProperty ("resultId"))
                return {};

            NativeCall call { payload["name"].toString(), {}, payload["resultId"] };

            // A params that is missing or is not an array leaves the arguments empty.
            if (const auto* params = payload["params"].getArray())
                call.arguments = *params;

            return call;
        }

        std::optional<PageMessage> readEvaluationAnswer (const juce::var& message)
        {
            using Result = WebBrowserComponent::EvaluationResult;
            const auto& id = message["evaluationResult"];

            // The component numbers its evaluations with ints; anything else answers none of them.
            if (! id.isInt())
                return {};

            // Without an error property the answer counts as a result, whatever other keys it
            // holds.
            if (! message.hasProperty ("error"))
                return EvaluationAnswer { static_cast<int> (id), Result (message["result"]) };

            // Any other errorType, including a missing one, is treated as a JavaScript exception.
            const auto type = message["errorType"].toString() == "unsupportedReturnType"
                                ? Result::Error::Type::unsupportedReturnType
                                : Result::Error::Type::javascriptException;

            return EvaluationAnswer { static_cast<int> (id), Result (Result::Error { type, message["error"].toString() }) };
        }

        // What a message that nests too deeply still says: which call or evaluation it is, from its
        // two outer levels ({"eventId", "payload": {"name", "resultId"}}, {"evaluationResult"}).
        std::optional<PageMessage> readTooDeep (const juce::String& text)
        {
            const auto message = BoundedParser::parseJsonOuterLevels (text, 2);
            const auto why = "it nests deeper than " + juce::String (BoundedParser::maxNestingDepth) + " levels";

            // The order mirrors parsePageMessage: an eventId wins over evaluationResult, so an
            // evaluation's answer is only taken when no eventId is present.
            if (message["eventId"].toString() == invokeEventId && message["payload"].hasProperty ("resultId"))
                return RefusedCall { message["payload"]["resultId"], "tooDeep", "the call was not made: " + why };

            if (message["evaluationResult"].isInt() && ! message.hasProperty ("eventId"))
            {
                using Result = WebBrowserComponent::EvaluationResult;
                return EvaluationAnswer { static_cast<int> (message["evaluationResult"]),
                                          Result (Result::Error { Result::Error::Type::unsupportedReturnType,
                                                                  "the result cannot be read: " + why }) };
            }

            // An ordinary event that nests too deeply, or anything unrecognised, yields nothing.
            return {};
        }
    }

    std::optional<PageMessage> parsePageMessage (const juce::String& text)
    {
        const auto readable = withoutNulCharacters (text);

        if (! BoundedParser::jsonDepthWithin (readable, BoundedParser::maxNestingDepth))
            return readTooDeep (readable);

        const auto message = BoundedParser::parseJson (readable);

        if (! message.isObject())
            return {};

        if (message.hasProperty ("eventId"))
            return readEvent (message);

        if (message.hasProperty ("evaluationResult"))
            return readEvaluationAnswer (message);

        return {};
    }
}
