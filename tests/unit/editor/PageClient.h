#pragma once

#include "PageCallText.h"

#include "WebView/LoopbackServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Stands in for the page on the web view's socket and keeps every message the editor sends it.
// Its blocking reads run on their own thread, because the server itself runs on the message
// thread, which the test keeps pumping. It stops when the server closes the socket.
class PageClient
{
public:
    explicit PageClient (const juce::String& pageUrl)
    {
        const juce::URL url (pageUrl);
        const auto port = url.getPort();
        const auto token = url.getParameterValues()[url.getParameterNames().indexOf ("token")];

        reader = std::thread ([this, port, token] {
            namespace beast = boost::beast;
            namespace websocket = beast::websocket;

            try
            {
                boost::asio::io_context io;
                websocket::stream<boost::asio::ip::tcp::socket> socket (io);
                socket.next_layer().connect ({ boost::asio::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });

                const auto host = "127.0.0.1:" + std::to_string (port);
                socket.set_option (websocket::stream_base::decorator ([host] (websocket::request_type& request) {
                    request.set (beast::http::field::origin, "http://" + host);
                }));
                socket.handshake (host, std::string (webview::detail::LoopbackServer::socketPath) + "?token=" + token.toStdString());
                connected = true;

                for (;;)
                {
                    beast::flat_buffer buffer;
                    socket.read (buffer);
                    const auto text = beast::buffers_to_string (buffer.data());
                    const std::lock_guard<std::mutex> lock (mutex);
                    messages.push_back (text);
                }
            }
            catch (const std::exception&)
            {
                // The server closed the socket (the editor went), or never accepted it.
            }

            finished = true;
        });
    }

    ~PageClient()
    {
        reader.join();
    }

    bool isConnected() const noexcept { return connected; }
    bool hasFinished() const noexcept { return finished; }

    // The messages received so far, in order: a page call as pageCallText gives it, a script as
    // "script: " and its text, anything else as it came.
    juce::StringArray received() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        juce::StringArray result;

        for (const auto& m : messages)
        {
            const auto text = juce::String::fromUTF8 (m.data(), static_cast<int> (m.size()));
            const auto message = juce::JSON::parse (text);

            if (message.hasProperty ("call"))
                result.add (pageCallText (message["call"].toString(), message["arguments"]));
            else if (message.hasProperty ("script"))
                result.add ("script: " + message["script"].toString());
            else
                result.add (text);
        }

        return result;
    }

private:
    std::atomic<bool> connected { false }, finished { false };
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    std::thread reader;
};
