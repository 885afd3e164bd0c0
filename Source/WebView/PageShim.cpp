/*
 * Builds the classic script that plays the native side of JUCE's web integration in a browser
 * page, and splices it into served HTML. makePageShim fills the embedded JavaScript's three
 * placeholders with the initialisation data, the WebSocket path and the message limit, appends the
 * user scripts and escapes the whole for a script element. injectIntoHtml then places the result
 * early in the document. In the page, the script tracks unanswered native calls by result id,
 * queues messages while no socket is open and settles every call with an answer or a rejection. A
 * closed socket is reopened after 100, 200, 400 ms and so on, the wait doubling up to 5 s.
 */
#include "WebView/PageShim.h"

#include "WebView/LoopbackServer.h"

namespace webview::detail
{
    namespace
    {
        // Messages from the process are events for the backend's listeners ({"eventId",
        // "payload"}), calls of the page's own global functions ({"call", "arguments"}) or scripts
        // to run ({"evaluate", "script", "wantsResult"}). A call carries only data: however often it
        // comes, the page compiles nothing, where every new script text is parsed and compiled.
        // The page's own messages go out as the frontend library writes them; the answers to
        // evaluations go out as {"evaluationResult", "result"} or {"evaluationResult", "error",
        // "errorType"}.
        //
        // Every native call settles. The process answers it under __juce__complete with
        // {"promiseId", "result"}, or with {"promiseId", "error": {"reason", "message"}} when it
        // cannot make the call; the shim itself rejects a call whose message is over the socket's
        // limit (which would close the socket) and every call still unanswered when its socket
        // closes. A rejection is an Error whose `reason` is "tooLarge", "tooDeep",
        // "unknownFunction" or "disconnected".
        //
        // The backend is defined here rather than left to check_native_interop.js, whose
        // removeEventListener passes its arguments on wrongly and so removes nothing.
        constexpr const char* shimSource = R"js(
(function () {
  "use strict";

  if (typeof window.__JUCE__ !== "undefined")
    return;

  const initialisationData = /*INITIALISATION_DATA*/;
  const socketPath = /*SOCKET_PATH*/;
  const maxMessageBytes = /*MAX_MESSAGE_BYTES*/;
  const token = new URLSearchParams(window.location.search).get("token") || "";
  const invokeEventId = "__juce__invoke", completeEventId = "__juce__complete";

  // The calls still waiting for their answer, by result id: { name, sent }, where sent says
  // that the message went out on the socket that is open now.
  const calls = new Map();

  function utf8Length(text) {
    return new TextEncoder().encode(text).length;
  }

  // Each UTF-16 unit takes one to three bytes, so only a text near the limit is measured.
  function fitsMessage(text) {
    return text.length * 3 <= maxMessageBytes || (text.length <= maxMessageBytes && utf8Length(text) <= maxMessageBytes);
  }

  // The frontend library settles its promise with what __juce__complete hands it; settled with a
  // thenable that fails, a promise is rejected with that failure.
  function rejectCall(resultId, reason, message) {
    const call = calls.get(resultId);
    calls.delete(resultId);

    const error = new Error((call === undefined ? "a native function" : call.name) + ": " + message);
    error.reason = reason;
    window.__JUCE__.backend.dispatch(completeEventId, { promiseId: resultId, result: { then: (_, fail) => fail(error) } });
  }

  function rejectCalls(which, reason, message) {
    for (const [resultId, call] of Array.from(calls))
      if (which(call))
        rejectCall(resultId, reason, message);
  }

  class Backend {
    constructor() {
      this.listeners = new Map();
      this.nextListenerId = 0;
    }

    addEventListener(eventId, fn) {
      if (!this.listeners.has(eventId))
        this.listeners.set(eventId, new Map());

      const id = this.nextListenerId++;
      this.listeners.get(eventId).set(id, fn);
      return [eventId, id];
    }

    removeEventListener([eventId, id]) {
      const forEvent = this.listeners.get(eventId);

      if (forEvent !== undefined)
        forEvent.delete(id);
    }

    emitEvent(eventId, object) {
      const text = JSON.stringify({ eventId: eventId, payload: object });
      const isCall = eventId === invokeEventId && object !== null && typeof object === "object" && object.resultId !== undefined;

      if (isCall)
        calls.set(object.resultId, { name: String(object.name), sent: false });

      if (fitsMessage(text))
        return send(text, isCall ? object.resultId : undefined);

      const why = "its message of " + utf8Length(text) + " bytes is over the " + maxMessageBytes + "-byte limit";

      if (isCall)
        rejectCall(object.resultId, "tooLarge", why);
      else
        console.error("[__JUCE__] " + eventId + " was not sent: " + why);
    }

    emitByBackend(eventId, object) {
      const payload = JSON.parse(object);

      if (eventId === completeEventId && payload !== null && typeof payload === "object") {
        const failure = payload.error;

        if (failure !== null && typeof failure === "object")
          return rejectCall(payload.promiseId, String(failure.reason), String(failure.message));

        calls.delete(payload.promiseId);
      }

      this.dispatch(eventId, payload);
    }

    dispatch(eventId, payload) {
      const forEvent = this.listeners.get(eventId);

      if (forEvent === undefined)
        return;

      for (const fn of Array.from(forEvent.values()))
        fn(payload);
    }
  }

  // Messages sent while no socket is open wait for the next one, up to a bound in number and in
  // time: a call that finds no room, or no socket within a few seconds, is rejected, while the
  // page itself goes on trying to connect.
  const pending = [];
  const maxPending = 1000, longestWaitMs = 4000;
  const socketUrl = (window.location.protocol === "https:" ? "wss://" : "ws://")
                    + window.location.host + socketPath + "?token=" + encodeURIComponent(token);
  let socket;

  function sendNow(text, resultId) {
    socket.send(text);

    if (calls.has(resultId))
      calls.get(resultId).sent = true;
  }

  function send(text, resultId) {
    if (socket.readyState === WebSocket.OPEN)
      sendNow(text, resultId);
    else if (pending.length < maxPending) {
      const entry = { text: text, resultId: resultId };
      entry.timer = setTimeout(() => {
        pending.splice(pending.indexOf(entry), 1);
        if (resultId !== undefined)
          rejectCall(resultId, "disconnected", "the page has had no connection for " + longestWaitMs / 1000 + " seconds");
      }, longestWaitMs);
      pending.push(entry);
    }
    else if (resultId !== undefined)
      rejectCall(resultId, "disconnected", "the page has no connection, and too many messages wait for one");
  }

  function evaluate(message) {
    let answer;

    try {
      const result = (0, eval)(message.script);

      if (!message.wantsResult)
        return;

      const json = result === undefined ? "null" : JSON.stringify(result);

      answer = json === undefined
                 ? { evaluationResult: message.evaluate, error: "the result cannot be passed on", errorType: "unsupportedReturnType" }
                 : "{\"evaluationResult\":" + JSON.stringify(message.evaluate) + ",\"result\":" + json + "}";
    } catch (e) {
      if (!message.wantsResult) {
        console.error(e);
        return;
      }

      answer = { evaluationResult: message.evaluate, error: String(e), errorType: "javascriptException" };
    }

    if (typeof answer === "string" && !fitsMessage(answer))
      answer = { evaluationResult: message.evaluate, error: "the result is too large to pass on", errorType: "unsupportedReturnType" };

    send(typeof answer === "string" ? answer : JSON.stringify(answer));
  }

  function callPageFunction(message) {
    const fn = window[message.call];

    if (typeof fn !== "function")
      return;

    try {
      fn.apply(window, Array.isArray(message.arguments) ? message.arguments : []);
    } catch (e) {
      console.error(e);
    }
  }

  function receive(event) {
    let message;

    try {
      message = JSON.parse(event.data);
    } catch (e) {
      return;
    }

    if (message === null || typeof message !== "object")
      return;

    if (typeof message.eventId === "string")
      window.__JUCE__.backend.emitByBackend(message.eventId, JSON.stringify(message.payload === undefined ? null : message.payload));
    else if (typeof message.call === "string")
      callPageFunction(message);
    else if (typeof message.script === "string")
      evaluate(message);
  }

  // A socket the server closed (an oversize message, a full send queue, a restart) is opened
  // again, after a wait that doubles from 100 ms up to 5 s, for as long as the page lives: the
  // editor's server may be held up for a while (a busy machine, a flood of strangers), and a page
  // that gave up would stay dead behind a window that is still open.
  const firstRetryMs = 100, longestRetryMs = 5000;
  let retries = 0;

  function connect() {
    socket = new WebSocket(socketUrl);

    socket.addEventListener("open", () => {
      retries = 0;
      for (const { text, resultId, timer } of pending.splice(0)) {
        clearTimeout(timer);
        sendNow(text, resultId);
      }
    });

    socket.addEventListener("message", receive);

    socket.addEventListener("close", (event) => {
      // The answers to what went out on this socket cannot come any more.
      rejectCalls((call) => call.sent, "disconnected",
                  "the connection closed (code " + event.code + ") before the call was answered");

      const wait = Math.min(longestRetryMs, firstRetryMs * 2 ** Math.min(retries, 16));
      retries++;
      setTimeout(connect, wait);
    });
  }

  window.__JUCE__ = {
    postMessage: (text) => send(text),
    initialisationData: initialisationData,
    backend: new Backend(),
  };

  connect();
})();
)js";

        // Inside a script element only "</" can end the element early; "<\/" means the same
        // in every JavaScript and JSON string.
        std::string escapeForScriptElement (std::string text)
        {
            // The search resumes three bytes on, just past the inserted "<\/", so a replaced
            // sequence is never matched again: "a</b></c" becomes "a<\/b><\/c".
            for (auto pos = text.find ("</"); pos != std::string::npos; pos = text.find ("</", pos + 3))
                text.replace (pos, 2, "<\\/");

            return text;
        }

        // Replaces only the first occurrence of the marker and leaves the text unchanged when the
        // marker is absent; each placeholder appears once in the shim.
        void replace (std::string& text, const std::string& marker, const std::string& with)
        {
            if (const auto pos = text.find (marker); pos != std::string::npos)
                text.replace (pos, marker.size(), with);
        }

        // Lowers ASCII letters only, one byte for one, so every position in the result is the same
        // position in the original; UTF-8 sequences are left as they are.
        std::string toLower (const std::string& s)
        {
            std::string lower (s);

            for (auto& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char> (c - 'A' + 'a');

            return lower;
        }

        // The position just after the opening tag `name` (e.g. "<head"), or npos.
        std::size_t findEndOfOpeningTag (const std::string& lowerHtml, const std::string& name)
        {
            // A match must be followed by '>', whitespace or '/', so a search for "<head" skips
            // "<header" and goes on to the next match.
            for (auto pos = lowerHtml.find (name); pos != std::string::npos; pos = lowerHtml.find (name, pos + 1))
            {
                const auto after = pos + name.size();

                // A name that ends the text has no tag end after it, and no later match can follow
                // either.
                if (after >= lowerHtml.size())
                    return std::string::npos;

                const auto c = lowerHtml[after];

                if (c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/')
                {
                    // The tag ends at the first '>' after the name; an unclosed tag gives npos,
                    // just as a missing one does.
                    const auto close = lowerHtml.find ('>', after);
                    return close == std::string::npos ? std::string::npos : close + 1;
                }
            }

            return std::string::npos;
        }
    }

    std::string makePageShim (const juce::var& initialisationData, const juce::StringArray& userScripts)
    {
        // The shim is a fresh copy of the constant, so each call starts from unfilled
        // placeholders.
        std::string shim (shimSource);
        // The data is written as JSON text where the script expects an expression, so the page
        // receives it as an object literal without parsing a string.
        replace (shim, "/*INITIALISATION_DATA*/", juce::JSON::toString (initialisationData, true).toStdString());
        // The path goes in as a JSON string literal, quotes included. The page joins it to its own
        // scheme and host and adds the token from its own URL, so the same shim works on whatever
        // port the server took.
        replace (shim, "/*SOCKET_PATH*/", juce::JSON::toString (juce::var (LoopbackServer::socketPath), true).toStdString());
        // The limit becomes a bare number. The page's fitsMessage compares the UTF-16 length times
        // three with it before encoding anything: with a limit of 1,000, a 300-unit text passes at
        // once, a 400-unit text is encoded and measured, and a 1,001-unit text fails without
        // encoding.
        replace (shim, "/*MAX_MESSAGE_BYTES*/", std::to_string (LoopbackServer::maxMessageBytes));

        // User scripts come after the shim's immediately invoked function, so window.__JUCE__
        // exists when they run. The newlines keep a line comment at the end of one script from
        // swallowing the next.
        for (const auto& script : userScripts)
            shim += "\n" + script.toStdString() + "\n";

        // The escape covers the user scripts too, because all of it goes into one script element.
        return escapeForScriptElement (shim);
    }

    std::string injectIntoHtml (const std::string& html, const std::string& shim)
    {
        const auto element = "<link rel=\"icon\" href=\"data:,\"><script>" + shim + "</script>";
        // Tags are found case-insensitively in a lowered copy, and the positions found are used on
        // the original html.
        const auto lower = toLower (html);

        // The fallbacks go from head to html to doctype to the very start. "<!DOCTYPE
        // html><html><head>" takes the element right after <head>, while a bare fragment gets it
        // at position 0.
        auto insertAt = findEndOfOpeningTag (lower, "<head");

        if (insertAt == std::string::npos)
            insertAt = findEndOfOpeningTag (lower, "<html");

        if (insertAt == std::string::npos)
            insertAt = findEndOfOpeningTag (lower, "<!doctype");

        if (insertAt == std::string::npos)
            insertAt = 0;

        // The original html, not the lowered copy, is split, so its case and bytes are kept.
        return html.substr (0, insertAt) + element + html.substr (insertAt);
    }
}
