#pragma once

// A small HTTP and WebSocket client for the web-view tests. The server under test runs on the
// message thread (the test's own thread), so every client call runs on a helper thread while
// the test thread keeps dispatching messages.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <thread>

namespace juce
{
    // JUCE's own message loop step (the plug-in client's Linux message thread uses it too).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace webview::test
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
    using tcp = asio::ip::tcp;

    /** Dispatches messages until the condition holds or the time is up; returns the condition. */
    template <typename Condition>
    bool dispatchMessagesUntil (Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /** Dispatches messages for a while (for "nothing happens" checks). */
    inline void dispatchMessagesFor (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        dispatchMessagesUntil ([&] { return std::chrono::steady_clock::now() > end; }, duration + std::chrono::seconds (1));
    }

    /** Runs fn on a helper thread while this (the message) thread dispatches messages. */
    template <typename Fn>
    auto whileDispatching (Fn&& fn) -> decltype (fn())
    {
        auto future = std::async (std::launch::async, std::forward<Fn> (fn));
        dispatchMessagesUntil ([&] { return future.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                               std::chrono::seconds (30));
        return future.get();
    }

    inline std::string hostOf (int port) { return "127.0.0.1:" + std::to_string (port); }
    inline std::string originOf (int port) { return "http://" + hostOf (port); }

    struct HttpResult
    {
        unsigned status = 0;
        std::string contentType;
        std::string body;
        std::string contentLength;
    };

    /** One request on a fresh connection; status 0 when no answer came. */
    inline HttpResult httpRequest (int port, const std::string& target, std::optional<std::string> host = {},
                                   http::verb method = http::verb::get)
    {
        return whileDispatching ([=] {
            HttpResult result;
            asio::io_context ioc;
            tcp::socket socket (ioc);
            beast::error_code ec;
            socket.connect ({ asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) }, ec);

            if (ec)
                return result;

            http::request<http::empty_body> request (method, target, 11);
            request.set (http::field::host, host.value_or (hostOf (port)));
            http::write (socket, request, ec);

            beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            parser.skip (method == http::verb::head);
            http::read (socket, buffer, parser, ec);

            if (ec)
                return result;

            const auto& response = parser.get();
            result.status = response.result_int();
            result.contentType = std::string (response[http::field::content_type]);
            result.contentLength = std::string (response[http::field::content_length]);
            result.body = response.body();
            return result;
        });
    }

    /** True when a TCP connection to the port is accepted. */
    inline bool canConnect (int port)
    {
        asio::io_context ioc;
        tcp::socket socket (ioc);
        beast::error_code ec;
        socket.connect ({ asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) }, ec);
        return ! ec;
    }

    //==============================================================================
    /** A plain TCP connection that sends only what it is told to, as a flood of idle
        connections would. Its calls never block, so the test thread may use it between
        dispatching messages.
    */
    class RawConnection
    {
    public:
        explicit RawConnection (int port) : fd (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            address.sin_port = htons (static_cast<uint16_t> (port));

            // On the loopback the kernel completes the handshake whether or not the server accepts.
            if (fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~RawConnection()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool isConnected() const { return fd >= 0; }

        void send (const std::string& text)
        {
            if (fd >= 0)
                ::send (fd, text.data(), text.size(), MSG_NOSIGNAL);
        }

        /** Collects what has arrived; true once the server has closed its end. */
        bool readAvailable()
        {
            char chunk[4096];

            for (;;)
            {
                const auto n = ::recv (fd, chunk, sizeof (chunk), MSG_DONTWAIT);

                if (n > 0)
                    received.append (chunk, static_cast<std::size_t> (n));
                else
                    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
        }

        std::string received;

    private:
        int fd;

        JUCE_DECLARE_NON_COPYABLE (RawConnection)
    };

    //==============================================================================
    /** The page's end of the WebSocket. */
    class PageSocket
    {
    public:
        struct Upgrade
        {
            std::string target;
            std::optional<std::string> host, origin;
        };

        /** Tries the upgrade; on refusal returns nothing and sets refusedStatus. */
        static std::unique_ptr<PageSocket> open (int port, const Upgrade& upgrade, unsigned* refusedStatus = nullptr)
        {
            return whileDispatching ([&]() -> std::unique_ptr<PageSocket> {
                auto page = std::make_unique<PageSocket>();
                beast::error_code ec;
                beast::get_lowest_layer (page->ws).socket().connect ({ asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) }, ec);

                if (ec)
                    return nullptr;

                const auto host = upgrade.host.value_or (hostOf (port));
                const auto origin = upgrade.origin;
                page->ws.set_option (websocket::stream_base::decorator ([host, origin] (websocket::request_type& r) {
                    r.set (http::field::host, host);

                    if (origin.has_value())
                        r.set (http::field::origin, *origin);
                }));

                websocket::response_type response;
                page->ws.handshake (response, host, upgrade.target, ec);

                if (ec)
                {
                    if (refusedStatus != nullptr)
                        *refusedStatus = response.result_int();

                    return nullptr;
                }

                return page;
            });
        }

        /** Opens the socket as the served page would: its own host, origin and token. */
        static std::unique_ptr<PageSocket> openAsPage (int port, const juce::String& token)
        {
            return open (port, { "/__webview__/socket?token=" + token.toStdString(), {}, originOf (port) });
        }

        void send (const std::string& text)
        {
            whileDispatching ([&] {
                beast::error_code ec;
                ws.text (true);
                ws.write (asio::buffer (text), ec);
            });
        }

        void send (const juce::var& message) { send (juce::JSON::toString (message, true).toStdString()); }

        /** The next message, parsed; nothing when the socket closed or stayed silent for 5 s. */
        std::optional<juce::var> read()
        {
            auto text = whileDispatching ([&]() -> std::optional<std::string> {
                beast::flat_buffer buffer;

                if (readWithTimeout (buffer))
                    return {};

                return beast::buffers_to_string (buffer.data());
            });

            if (! text.has_value())
                return {};

            juce::var parsed;

            if (juce::JSON::parse (juce::String::fromUTF8 (text->data(), static_cast<int> (text->size())), parsed).failed())
                return juce::var (juce::String ("unparsable: ") + juce::String (*text));

            return parsed;
        }

        /** Reads until a message for this event id (and event type, if given) arrives. */
        std::optional<juce::var> readEvent (const juce::String& eventId, const juce::String& eventType = {})
        {
            for (int i = 0; i < 64; ++i)
            {
                auto message = read();

                if (! message.has_value())
                    return {};

                if ((*message)["eventId"].toString() == eventId
                    && (eventType.isEmpty() || (*message)["payload"]["eventType"].toString() == eventType))
                    return (*message)["payload"];
            }

            return {};
        }

        /** True when the server has closed the socket (reads fail rather than time out). */
        bool isClosedByServer()
        {
            return whileDispatching ([&] {
                beast::flat_buffer buffer;

                for (int i = 0; i < 64; ++i)
                {
                    if (const auto ec = readWithTimeout (buffer))
                        return ec != beast::error::timeout;

                    buffer.consume (buffer.size());
                }

                return false;
            });
        }

        PageSocket() : ws (ioc) {}

    private:
        // Synchronous reads cannot time out; an asynchronous one on a timed stream can.
        beast::error_code readWithTimeout (beast::flat_buffer& buffer)
        {
            beast::error_code result = asio::error::timed_out;
            beast::get_lowest_layer (ws).expires_after (std::chrono::seconds (5));
            ws.async_read (buffer, [&] (beast::error_code ec, std::size_t) { result = ec; });
            ioc.restart();
            ioc.run();
            return result;
        }

        asio::io_context ioc;
        websocket::stream<beast::tcp_stream> ws;
    };

    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [k, v] : properties)
            o->setProperty (k, v);

        return juce::var (o);
    }

    /** What the frontend library sends for an event. */
    inline juce::var pageEvent (const juce::String& eventId, const juce::var& payload)
    {
        return object ({ { "eventId", eventId }, { "payload", payload } });
    }
}
