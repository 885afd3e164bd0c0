// The network code keeps to this file: Boost.Asio and Boost.Beast stay out of every header.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "WebView/LoopbackServer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string_view>

#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webview::detail
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
    using tcp = asio::ip::tcp;

    namespace
    {
        // A tick runs at most this many ready handlers, so a flood of traffic cannot hold the
        // message thread; the rest waits for the next tick.
        constexpr int maxHandlersPerTick = 256;

        // Incoming traffic wakes us through the message loop's file descriptors, and outgoing
        // messages are written at once, so the timer only has to finish work left over: writes
        // the kernel could not take yet and ticks that hit the handler limit (fast), and the
        // sockets' timeouts (slow, which is all an idle page costs). Those timeouts run to tens
        // of seconds, so a second late is nothing, and every wake-up counts against the idle
        // editor.
        constexpr int busyIntervalMs = 4;
        constexpr int idleIntervalMs = 1000;

        // A page that stops reading must not make us buffer without end.
        constexpr std::size_t maxQueuedBytesPerSocket = std::size_t { 16 } << 20;

        constexpr std::size_t maxRequestBodyBytes = 64 * 1024;

        // One page needs a handful of connections: its requests and one socket. Past this many
        // the oldest connection that does not carry the token makes room, so a flood of idle
        // connections neither uses up the process's descriptors (inside a host they are the
        // whole host's) nor locks the page out.
        constexpr std::size_t maxConnections = 16;

        // Each request (and its answer) must be through within this time, so an idle or
        // trickling connection soon gives its place back. A connection that has not shown the
        // token must deliver its first request sooner: a browser sends it at once.
        constexpr auto requestTimeout = std::chrono::seconds (5);
        constexpr auto firstRequestTimeout = std::chrono::seconds (2);

        // How much of a new connection's first bytes is looked at for the token.
        constexpr std::size_t peekedBytes = 4096;

        // Accepting takes at most this many connections at a time; the rest wait for the next
        // handler, like any other work.
        constexpr int maxAcceptsPerWake = 64;

        // Without a free descriptor the listening socket stays ready while accept fails: rather
        // than spin on it, accepting pauses, doubling the pause up to the longest, until a
        // descriptor frees up. Waiting connections stay in the kernel's queue meanwhile.
        constexpr auto shortestAcceptPause = std::chrono::milliseconds (50);
        constexpr auto longestAcceptPause = std::chrono::milliseconds (1000);

        // Errors that concern only the connection being accepted: the next one may do.
        bool concernsOnlyThatConnection (int error)
        {
            switch (error)
            {
                // clang-format off
                case EINTR: case ECONNABORTED: case EPROTO: case EPERM:
                case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET:
                case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
                    // clang-format on
                    return true;

                default:
                    return false;
            }
        }

        std::pair<std::string, std::string> splitTarget (beast::string_view target)
        {
            const std::string t (target);
            const auto queryStart = t.find ('?');
            auto path = t.substr (0, queryStart);
            auto query = queryStart == std::string::npos ? std::string() : t.substr (queryStart + 1);

            if (const auto hash = path.find ('#'); hash != std::string::npos)
                path.resize (hash);

            if (const auto hash = query.find ('#'); hash != std::string::npos)
                query.resize (hash);

            return { path, query };
        }

        std::optional<std::string> getQueryValue (const std::string& query, const std::string& key)
        {
            std::size_t start = 0;

            while (start <= query.size())
            {
                const auto end = std::min (query.find ('&', start), query.size());
                const auto item = query.substr (start, end - start);

                if (item.size() > key.size() && item.compare (0, key.size(), key) == 0 && item[key.size()] == '=')
                    return item.substr (key.size() + 1);

                start = end + 1;
            }

            return {};
        }

        std::string_view asView (beast::string_view text) { return { text.data(), text.size() }; }

        void setCloseOnExec (int fd)
        {
            const auto flags = ::fcntl (fd, F_GETFD);

            if (flags >= 0)
                ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }

    bool constantTimeEquals (const std::string& a, const std::string& b) noexcept
    {
        if (a.size() != b.size())
            return false;

        unsigned char difference = 0;

        for (std::size_t i = 0; i < a.size(); ++i)
            difference = static_cast<unsigned char> (difference | (static_cast<unsigned char> (a[i]) ^ static_cast<unsigned char> (b[i])));

        return difference == 0;
    }

    std::string makeRandomToken (std::size_t numBytes)
    {
        std::vector<unsigned char> bytes (numBytes);
        std::size_t filled = 0;

        while (filled < numBytes)
        {
            const auto n = ::getrandom (bytes.data() + filled, numBytes - filled, 0);

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;

                return {};
            }

            filled += static_cast<std::size_t> (n);
        }

        static constexpr char digits[] = "0123456789abcdef";
        std::string token;
        token.reserve (numBytes * 2);

        for (auto b : bytes)
        {
            token.push_back (digits[b >> 4]);
            token.push_back (digits[b & 0x0f]);
        }

        return token;
    }

    //==============================================================================
    class LoopbackServer::Impl : private juce::Timer
    {
    public:
        class HttpSession;
        class WebSocketSession;

        explicit Impl (Handlers h) : handlers (std::move (h))
        {
            token = makeRandomToken (32);

            // Without a token from the system there is nothing to protect the socket with.
            if (token.empty() || ! listen())
                return;

            expectedHost = "127.0.0.1:" + std::to_string (port);
            expectedOrigin = "http://" + expectedHost;
            watchForInput();
            acceptNext();
            startTimer (idleIntervalMs);
        }

        ~Impl() override;

        bool isRunning() const { return acceptor.is_open(); }
        int getPort() const { return port; }

        void send (ConnectionId id, const juce::String& text);
        void broadcast (const juce::String& text);

        std::size_t getNumConnections() const { return sockets.size(); }

        Handlers handlers;
        juce::String tokenString() const { return token; }

    private:
        friend class HttpSession;
        friend class WebSocketSession;

        struct Event
        {
            ConnectionId id;
            std::optional<juce::String> text; // nothing: the socket closed
        };

        bool listen()
        {
            const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

            if (fd < 0)
                return false;

            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            address.sin_port = 0;

            socklen_t length = sizeof (address);

            if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
                || ::listen (fd, SOMAXCONN) != 0
                || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            {
                ::close (fd);
                return false;
            }

            beast::error_code ec;
            acceptor.assign (tcp::v4(), fd, ec);

            if (ec)
            {
                ::close (fd);
                return false;
            }

            port = ntohs (address.sin_port);
            return true;
        }

        void acceptNext()
        {
            // Accepting by hand lets accept4 mark the new socket close-on-exec atomically, so a
            // process started meanwhile (the web view's helper) never inherits it.
            acceptor.async_wait (tcp::acceptor::wait_read, [this] (beast::error_code ec) {
                if (ec == asio::error::operation_aborted || ! acceptor.is_open())
                    return;

                for (int accepted = 0; accepted < maxAcceptsPerWake;)
                {
                    const int fd = ::accept4 (acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

                    if (fd < 0)
                    {
                        if (errno == EAGAIN || errno == EWOULDBLOCK)
                            break;

                        if (concernsOnlyThatConnection (errno))
                            continue;

                        return pauseAccepting();
                    }

                    ++accepted;
                    acceptPause = shortestAcceptPause;
                    const bool vouched = showsToken (fd);

                    if (! makeRoomForConnection (vouched))
                    {
                        ::close (fd);
                        continue;
                    }

                    tcp::socket socket (ioc);
                    beast::error_code assignError;
                    socket.assign (tcp::v4(), fd, assignError);

                    if (assignError)
                    {
                        ::close (fd);
                        continue;
                    }

                    setCloseOnExec (fd);
                    addToWakeSet (fd);
                    startHttpSession (std::move (socket), vouched);
                }

                acceptNext();
            });
        }

        void pauseAccepting()
        {
            acceptResumesAt = std::chrono::steady_clock::now() + acceptPause;
            acceptPause = std::min (acceptPause * 2, longestAcceptPause);
        }

        void resumeAcceptingWhenDue()
        {
            if (acceptResumesAt.has_value() && std::chrono::steady_clock::now() >= *acceptResumesAt)
            {
                acceptResumesAt.reset();
                acceptNext();
            }
        }

        // Past the limit, the oldest connection that has not shown the token closes. Only a
        // newcomer with the token may push out an older one with it (never a socket); when every
        // place holds one, there is no room and the newcomer is refused.
        bool makeRoomForConnection (bool newcomerVouched);

        void startHttpSession (tcp::socket socket, bool vouched);

        // True when the bytes a new connection has already sent carry the token: the page's
        // document and socket requests carry it in their URL, and its other requests in their
        // Referer. Those connections are the page's own, and a flood without the token never
        // pushes them out. A request whose bytes come later is judged once it is read.
        bool showsToken (int fd) const
        {
            char head[peekedBytes];
            const auto n = ::recv (fd, head, sizeof (head), MSG_PEEK | MSG_DONTWAIT);
            return n > 0 && carriesToken (std::string_view (head, static_cast<std::size_t> (n)));
        }

        bool carriesToken (std::string_view text) const
        {
            static constexpr std::string_view key = "token=";

            for (auto at = text.find (key); at != std::string_view::npos; at = text.find (key, at + 1))
                if (constantTimeEquals (std::string (text.substr (at + key.size(), token.size())), token))
                    return true;

            return false;
        }

        // One epoll set, edge-triggered, holds the listening socket and every connection; the
        // message loop watches that single descriptor and calls us when anything arrives.
        // Closed sockets leave the set by themselves.
        void watchForInput()
        {
            wakeFd = ::epoll_create1 (EPOLL_CLOEXEC);

            if (wakeFd < 0)
                return;

            addToWakeSet (acceptor.native_handle());
            juce::LinuxEventLoop::registerFdCallback (wakeFd, [guard = std::weak_ptr<char> (lifeline), this] (int) {
                if (guard.expired())
                    return;

                epoll_event events[32];

                while (::epoll_wait (wakeFd, events, 32, 0) == 32)
                    ;

                service();
            });
        }

        void addToWakeSet (int fd)
        {
            if (wakeFd < 0)
                return;

            epoll_event event {};
            event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
            event.data.fd = fd;
            ::epoll_ctl (wakeFd, EPOLL_CTL_ADD, fd, &event);
        }

        void stopWatchingForInput()
        {
            if (wakeFd < 0)
                return;

            juce::LinuxEventLoop::unregisterFdCallback (wakeFd);
            ::close (wakeFd);
            wakeFd = -1;
        }

        void runHandlers()
        {
            if (insideHandlers)
                return;

            insideHandlers = true;

            if (ioc.stopped())
                ioc.restart();

            int n = 0;

            while (n < maxHandlersPerTick && ioc.poll_one() > 0)
                ++n;

            hitHandlerLimit = n == maxHandlersPerTick;
            insideHandlers = false;
        }

        void updateTimer()
        {
            const bool busy = hitHandlerLimit || pendingWrites > 0 || ! inbox.empty();
            const int wanted = busy ? busyIntervalMs : idleIntervalMs;

            if (getTimerInterval() != wanted)
                startTimer (wanted);
        }

        // Completes what a new outgoing message set going (Asio finishes even an immediate
        // write through a handler), so a burst of messages leaves in one go.
        void flushOutgoing()
        {
            runHandlers();
            updateTimer();
        }

        void service()
        {
            resumeAcceptingWhenDue();
            runHandlers();

            // The handlers run last, outside the network code: one of them may destroy us.
            const std::weak_ptr<char> guard = lifeline;
            auto events = std::move (inbox);
            inbox.clear();

            for (auto& e : events)
            {
                if (e.text.has_value())
                {
                    if (handlers.message != nullptr)
                        handlers.message (e.id, *e.text);
                }
                else if (handlers.disconnected != nullptr)
                {
                    handlers.disconnected (e.id);
                }

                if (guard.expired())
                    return;
            }

            updateTimer();
        }

        void socketOpened (ConnectionId id, std::weak_ptr<WebSocketSession> session)
        {
            sockets[id] = std::move (session);
        }

        void socketClosed (ConnectionId id)
        {
            if (sockets.erase (id) > 0)
                inbox.push_back ({ id, std::nullopt });
        }

        void messageArrived (ConnectionId id, std::string text)
        {
            inbox.push_back ({ id, juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())) });
        }

        void timerCallback() override { service(); }

        asio::io_context ioc { 1 };
        tcp::acceptor acceptor { ioc };
        int port = 0;
        std::string token, expectedHost, expectedOrigin;
        std::map<ConnectionId, std::weak_ptr<WebSocketSession>> sockets;
        // Every connection, pruned as each new one arrives (makeRoomForConnection), which keeps
        // both lists within maxConnections. An opened socket is in the sockets map as well.
        std::vector<std::weak_ptr<HttpSession>> httpSessions;           // in the order they came
        std::vector<std::weak_ptr<WebSocketSession>> webSocketSessions; // from the upgrade on
        std::deque<Event> inbox;
        ConnectionId nextConnectionId = 1;
        int wakeFd = -1;
        int pendingWrites = 0;
        std::chrono::milliseconds acceptPause = shortestAcceptPause;
        std::optional<std::chrono::steady_clock::time_point> acceptResumesAt;
        bool insideHandlers = false, hitHandlerLimit = false;
        std::shared_ptr<char> lifeline = std::make_shared<char>();
    };

    //==============================================================================
    class LoopbackServer::Impl::WebSocketSession : public std::enable_shared_from_this<WebSocketSession>
    {
    public:
        WebSocketSession (Impl& s, beast::tcp_stream stream, ConnectionId idIn)
            : server (s), ws (std::move (stream)), id (idIn)
        {
        }

        template <typename Request>
        void start (const Request& request)
        {
            beast::get_lowest_layer (ws).expires_never();
            ws.set_option (websocket::stream_base::timeout::suggested (beast::role_type::server));
            ws.read_message_max (maxMessageBytes);
            ws.async_accept (request, beast::bind_front_handler (&WebSocketSession::onAccept, shared_from_this()));
        }

        void send (std::shared_ptr<const std::string> message)
        {
            if (closed)
                return;

            queuedBytes += message->size();

            if (queuedBytes > maxQueuedBytesPerSocket)
            {
                fail();
                return;
            }

            queue.push_back (std::move (message));

            if (open && queue.size() == 1)
                writeNext();
        }

        void closeNow()
        {
            closed = true;
            beast::error_code ignored;
            beast::get_lowest_layer (ws).socket().close (ignored);
        }

        bool isClosed() const { return closed; }

    private:
        void onAccept (beast::error_code ec)
        {
            if (ec || closed)
                return fail();

            open = true;
            server.socketOpened (id, weak_from_this());
            readNext();

            if (! queue.empty())
                writeNext();
        }

        void readNext()
        {
            ws.async_read (buffer, beast::bind_front_handler (&WebSocketSession::onRead, shared_from_this()));
        }

        void onRead (beast::error_code ec, std::size_t)
        {
            if (ec || closed)
                return fail();

            if (ws.got_text())
                server.messageArrived (id, beast::buffers_to_string (buffer.data()));

            buffer.consume (buffer.size());
            readNext();
        }

        void writeNext()
        {
            ++server.pendingWrites;
            ws.text (true);
            ws.async_write (asio::buffer (*queue.front()),
                            beast::bind_front_handler (&WebSocketSession::onWrite, shared_from_this()));
        }

        void onWrite (beast::error_code ec, std::size_t)
        {
            --server.pendingWrites;

            if (ec || closed)
                return fail();

            queuedBytes -= queue.front()->size();
            queue.pop_front();

            if (! queue.empty())
                writeNext();
        }

        void fail()
        {
            if (! closed)
                closeNow();

            queue.clear();
            queuedBytes = 0;

            if (open)
            {
                open = false;
                server.socketClosed (id);
            }
        }

        Impl& server;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        std::deque<std::shared_ptr<const std::string>> queue;
        std::size_t queuedBytes = 0;
        const ConnectionId id;
        bool open = false, closed = false;
    };

    //==============================================================================
    class LoopbackServer::Impl::HttpSession : public std::enable_shared_from_this<HttpSession>
    {
    public:
        HttpSession (Impl& s, tcp::socket socket, bool vouchedIn)
            : server (s), stream (std::move (socket)), vouched (vouchedIn)
        {
        }

        void start() { readNext(); }

        void closeNow()
        {
            closed = true;
            beast::error_code ignored;
            stream.socket().close (ignored);
        }

        bool isClosed() const { return closed; }

        // Whether the connection has shown the token by now, counting what it has sent that is
        // not parsed yet: a page's request that arrived just after its connection was accepted.
        bool showsToken()
        {
            if (! vouched && ! closed)
            {
                const auto unparsed = buffer.data();
                vouched = server.carriesToken ({ static_cast<const char*> (unparsed.data()), unparsed.size() })
                       || server.showsToken (stream.socket().native_handle());
            }

            return vouched;
        }

    private:
        using Request = http::request<http::string_body>;

        void readNext()
        {
            parser.emplace();
            parser->body_limit (maxRequestBodyBytes);
            stream.expires_after (vouched || servedAny ? requestTimeout : firstRequestTimeout);
            http::async_read (stream, buffer, *parser, beast::bind_front_handler (&HttpSession::onRead, shared_from_this()));
        }

        void onRead (beast::error_code ec, std::size_t)
        {
            if (closed)
                return;

            if (ec)
                return closeNow();

            const auto& request = parser->get();
            servedAny = true;

            if (! vouched)
                vouched = server.carriesToken (asView (request.target())) || server.carriesToken (asView (request[http::field::referer]));

            // Every request must be addressed to this server by its own name: a page that a
            // rebound DNS name sends here carries that name instead and gets nothing.
            if (request[http::field::host] != server.expectedHost)
                return respondWithStatus (http::status::forbidden, false);

            if (request.target().empty() || request.target().front() != '/')
                return respondWithStatus (http::status::bad_request, false);

            const auto [path, query] = splitTarget (request.target());

            if (path == socketPath)
                return upgrade (query);

            if (request.method() != http::verb::get && request.method() != http::verb::head)
                return respondWithStatus (http::status::method_not_allowed, request.keep_alive());

            std::optional<HttpResponse> resource;

            if (server.handlers.serve != nullptr)
                resource = server.handlers.serve (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));

            if (! resource.has_value())
                return respondWithStatus (http::status::not_found, request.keep_alive());

            auto response = std::make_shared<http::response<http::string_body>> (http::status::ok, request.version());
            response->set (http::field::content_type, resource->mimeType);
            response->set (http::field::cache_control, "no-store");
            response->set ("X-Content-Type-Options", "nosniff");
            response->keep_alive (request.keep_alive());

            if (request.method() == http::verb::head)
            {
                response->content_length (resource->body.size());
            }
            else
            {
                response->body() = std::move (resource->body);
                response->prepare_payload();
            }

            write (std::move (response));
        }

        void upgrade (const std::string& query)
        {
            const auto& request = parser->get();
            const auto token = getQueryValue (query, "token");

            const bool allowed = websocket::is_upgrade (request)
                              && request[http::field::origin] == server.expectedOrigin
                              && token.has_value()
                              && constantTimeEquals (*token, server.token);

            if (! allowed)
                return respondWithStatus (http::status::forbidden, false);

            const auto id = server.nextConnectionId++;
            auto session = std::make_shared<WebSocketSession> (server, std::move (stream), id);
            server.webSocketSessions.push_back (session);
            session->start (parser->release());
            closed = true; // the socket now belongs to the WebSocket session
        }

        void respondWithStatus (http::status status, bool keepAlive)
        {
            const auto& request = parser->get();
            auto response = std::make_shared<http::response<http::string_body>> (status, request.version());
            response->set (http::field::content_type, "text/plain");
            response->set (http::field::cache_control, "no-store");
            response->body() = std::string (http::obsolete_reason (status)) + "\n";
            response->keep_alive (keepAlive);

            response->prepare_payload();

            if (request.method() == http::verb::head)
                response->body().clear();

            write (std::move (response));
        }

        void write (std::shared_ptr<http::response<http::string_body>> response)
        {
            // Beast's async_write declares a defaulted SFINAE pointer as 0, which the warning
            // flags at every call site.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
            const bool keepAlive = response->keep_alive();
            ++server.pendingWrites;
            stream.expires_after (requestTimeout);

            http::async_write (stream, *response,
                               [self = shared_from_this(), response, keepAlive] (beast::error_code ec, std::size_t) {
                                   --self->server.pendingWrites;

                                   if (self->closed)
                                       return;

                                   if (ec || ! keepAlive)
                                   {
                                       beast::error_code ignored;
                                       self->stream.socket().shutdown (tcp::socket::shutdown_send, ignored);
                                       self->closeNow();
                                       return;
                                   }

                                   self->readNext();
                               });
#pragma GCC diagnostic pop
        }

        Impl& server;
        beast::tcp_stream stream;
        beast::flat_buffer buffer;
        std::optional<http::request_parser<http::string_body>> parser;
        bool closed = false, vouched = false, servedAny = false;
    };

    LoopbackServer::Impl::~Impl()
    {
        stopTimer();
        stopWatchingForInput();
        beast::error_code ignored;
        acceptor.close (ignored);

        for (auto& weak : httpSessions)
            if (auto s = weak.lock())
                s->closeNow();

        for (auto& weak : webSocketSessions)
            if (auto s = weak.lock())
                s->closeNow();

        sockets.clear();
        httpSessions.clear();
        webSocketSessions.clear();
        // The io_context goes last: destroying its pending handlers releases the sessions.
    }

    void LoopbackServer::Impl::send (ConnectionId id, const juce::String& text)
    {
        if (auto it = sockets.find (id); it != sockets.end())
            if (auto s = it->second.lock())
                s->send (std::make_shared<const std::string> (text.toStdString()));

        flushOutgoing();
    }

    void LoopbackServer::Impl::broadcast (const juce::String& text)
    {
        const auto message = std::make_shared<const std::string> (text.toStdString());

        // A send that overflows closes its socket, which leaves the map: walk a copy.
        std::vector<std::shared_ptr<WebSocketSession>> open;

        for (auto& [id, weak] : sockets)
            if (auto s = weak.lock())
                open.push_back (std::move (s));

        for (auto& s : open)
            s->send (message);

        flushOutgoing();
    }

    bool LoopbackServer::Impl::makeRoomForConnection (bool newcomerVouched)
    {
        const auto isGone = [] (const auto& weak) {
            const auto s = weak.lock();
            return s == nullptr || s->isClosed();
        };

        httpSessions.erase (std::remove_if (httpSessions.begin(), httpSessions.end(), isGone), httpSessions.end());
        webSocketSessions.erase (std::remove_if (webSocketSessions.begin(), webSocketSessions.end(), isGone), webSocketSessions.end());

        if (httpSessions.size() + webSocketSessions.size() < maxConnections)
            return true;

        const auto withoutToken = std::find_if (httpSessions.begin(), httpSessions.end(), [] (const auto& weak) {
            const auto s = weak.lock();
            return s != nullptr && ! s->showsToken();
        });

        const auto leaving = withoutToken != httpSessions.end()        ? withoutToken
                           : newcomerVouched && ! httpSessions.empty() ? httpSessions.begin()
                                                                       : httpSessions.end();

        if (leaving == httpSessions.end())
            return false;

        if (auto oldest = leaving->lock())
            oldest->closeNow();

        httpSessions.erase (leaving);
        return true;
    }

    void LoopbackServer::Impl::startHttpSession (tcp::socket socket, bool vouched)
    {
        auto session = std::make_shared<HttpSession> (*this, std::move (socket), vouched);
        httpSessions.push_back (session);
        session->start();
    }

    //==============================================================================
    LoopbackServer::LoopbackServer (Handlers handlers) : impl (std::make_unique<Impl> (std::move (handlers)))
    {
        token = impl->tokenString();
    }

    LoopbackServer::~LoopbackServer() = default;

    bool LoopbackServer::isRunning() const { return impl->isRunning(); }
    int LoopbackServer::getPort() const { return impl->getPort(); }
    const juce::String& LoopbackServer::getToken() const { return token; }
    void LoopbackServer::send (ConnectionId id, const juce::String& t) { impl->send (id, t); }
    void LoopbackServer::broadcast (const juce::String& t) { impl->broadcast (t); }
    std::size_t LoopbackServer::getNumConnections() const { return impl->getNumConnections(); }
}
