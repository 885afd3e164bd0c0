#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace webview::detail
{
    /** The classic script that stands in for the native side of JUCE's web integration: it
        defines window.__JUCE__ (postMessage over the page's WebSocket, queued until the socket
        opens; a backend whose listeners the socket's messages reach; the initialisation data)
        and runs the scripts the process sends for evaluation. The token is taken from the
        page's own URL, so the script itself holds no secret.

        Every native call settles: with the process's answer, or rejected with the reason (a
        message over the socket's limit is never sent; a socket that closes takes the calls
        still waiting on it; the process may refuse a call it cannot make).

        @param initialisationData  the object that becomes window.__JUCE__.initialisationData
        @param userScripts         further scripts, run right after the shim
    */
    std::string makePageShim (const juce::var& initialisationData, const juce::StringArray& userScripts);

    /** Puts the shim, as an inline script element, at the start of the document's head (after
        the doctype and the html tag when there is no head), so that it runs before any of the
        page's own scripts. An empty icon goes with it: a browser would otherwise ask for
        /favicon.ico, a request the page never made.
    */
    std::string injectIntoHtml (const std::string& html, const std::string& shim);
}
