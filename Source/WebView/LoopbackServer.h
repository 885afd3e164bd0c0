#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace webview::detail
{
    /**
        The HTTP and WebSocket server behind one web browser component.

        It listens on 127.0.0.1 at an ephemeral port and runs entirely on the message thread:
        a timer polls its sockets with a bounded amount of work per tick, and every handler is
        called from that timer, never from inside the network code, so a handler may even
        destroy the server.

        Every request must name the server itself in its Host header (so a page from another
        name resolved to 127.0.0.1 cannot read anything); the WebSocket upgrade at socketPath
        also needs the server's own Origin and the token, which only the URL of the served page
        carries. A message larger than maxMessageBytes closes its socket.

        A flood of connections from another local process can neither use up the process's
        descriptors nor lock the page out: the server keeps only a few connections, making room
        by closing the oldest one that has not shown the token (the page's requests carry it in
        their URL or their Referer, so the page's own connections are never the ones to go); a
        connection without it must deliver its first request within two seconds, and every
        connection each later request within five; and while the process has no descriptor to
        spare, accepting pauses rather than spins.
    */
    class LoopbackServer
    {
    public:
        using ConnectionId = std::uint64_t;

        struct HttpResponse
        {
            std::string body;
            std::string mimeType;
        };

        struct Handlers
        {
            /** Answers a GET or HEAD request for a URL path (no query); nothing means 404. */
            std::function<std::optional<HttpResponse> (const juce::String& path)> serve;

            /** A text message arrived on a socket. */
            std::function<void (ConnectionId, const juce::String& text)> message;

            /** A socket closed (by the page, an error, or an oversize message). */
            std::function<void (ConnectionId)> disconnected;
        };

        static constexpr const char* socketPath = "/__webview__/socket";
        static constexpr std::size_t maxMessageBytes = std::size_t { 1 } << 20;

        /** Binds at once; check isRunning(). */
        explicit LoopbackServer (Handlers handlers);

        /** Closes the port and every connection; no handler is called any more. */
        ~LoopbackServer();

        bool isRunning() const;
        int getPort() const;

        /** 64 lowercase hex digits of 256 random bits from the operating system. */
        const juce::String& getToken() const;

        /** Sends a text message on one socket, if it is still open. */
        void send (ConnectionId, const juce::String& text);

        /** Sends a text message on every open socket. */
        void broadcast (const juce::String& text);

        std::size_t getNumConnections() const;

    private:
        class Impl;
        std::unique_ptr<Impl> impl;
        juce::String token;

        JUCE_DECLARE_NON_COPYABLE (LoopbackServer)
    };

    /** Compares two secrets in a time that depends only on their lengths. */
    bool constantTimeEquals (const std::string& a, const std::string& b) noexcept;

    /** 2 * numBytes hex digits from getrandom, or an empty string if the system gives none. */
    std::string makeRandomToken (std::size_t numBytes);
}
