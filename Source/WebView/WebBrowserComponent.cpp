/*
 * Implements a web browser component that serves its page from a loopback HTTP and WebSocket
 * server and shows it in the platform's web view, which only navigates. Options is a builder whose
 * setters return changed copies. Impl copies the options, indexes their native functions and event
 * listeners, builds the page shim and starts the server, whose handlers serve resources, read the
 * page's messages and notice disconnects. The native view is created only once the component is on
 * screen, and a timer then watches until the page connects, putting up a notice if the start is
 * slow or the view's process ends. Calls, events and evaluation answers travel as JSON over the
 * socket, and every pending call or evaluation is settled once.
 */
#include "WebView/WebBrowserComponent.h"

#include "WebView/LoopbackServer.h"
#include "WebView/PageMessage.h"
#include "WebView/PageShim.h"

#include <iostream>
#include <map>

namespace webview
{
    using Options = WebBrowserComponent::Options;

    //==============================================================================
    // clang-format off
    Options::WinWebView2 Options::WinWebView2::withDLLLocation (const juce::File& f) const       { auto o = *this; o.dllLocation = f; return o; }
    Options::WinWebView2 Options::WinWebView2::withUserDataFolder (const juce::File& f) const    { auto o = *this; o.userDataFolder = f; return o; }
    Options::WinWebView2 Options::WinWebView2::withStatusBarDisabled() const                     { auto o = *this; o.statusBarDisabled = true; return o; }
    Options::WinWebView2 Options::WinWebView2::withBuiltInErrorPageDisabled() const              { auto o = *this; o.builtInErrorPageDisabled = true; return o; }
    Options::WinWebView2 Options::WinWebView2::withBackgroundColour (const juce::Colour& c) const { auto o = *this; o.backgroundColour = c; return o; }

    // Every setter copies the options and returns the changed copy, as the WinWebView2 ones above
    // do, so building on an Options value never alters it.
    Options Options::withBackend (Backend b) const                           { auto o = *this; o.backend = b; return o; }
    Options Options::withWinWebView2Options (const WinWebView2& w) const     { auto o = *this; o.winWebView2 = w; return o; }
    Options Options::withKeepPageLoadedWhenBrowserIsHidden() const           { auto o = *this; o.keepPageLoaded = true; return o; }
    Options Options::withUserAgent (juce::String ua) const                   { auto o = *this; o.userAgent = std::move (ua); return o; }
    Options Options::withNativeIntegrationEnabled (bool enabled) const       { auto o = *this; o.nativeIntegrationEnabled = enabled; return o; }
    // clang-format on

    Options Options::withResourceProvider (ResourceProvider provider, std::optional<juce::String> origin) const
    {
        auto o = *this;
        o.resourceProvider = std::move (provider);
        o.allowedOrigin = std::move (origin);
        return o;
    }

    // Every function is kept here, even one with a name already used; Impl's map keeps the last
    // one added under each name.
    Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
    {
        auto o = *this;
        o.nativeFunctions.emplace_back (name, std::move (function));
        return o;
    }

    // All listeners for one event id are kept, and each is called in the order it was added.
    Options Options::withEventListener (const juce::Identifier& eventId, EventListener listener) const
    {
        auto o = *this;
        o.eventListeners.emplace_back (eventId, std::move (listener));
        return o;
    }

    // Values under one name accumulate: adding "x" as 1 and then as 2 gives the page "x": [1, 2].
    Options Options::withInitialisationData (juce::StringRef name, const juce::var& value) const
    {
        auto o = *this;
        o.initialisationData.emplace_back (juce::String (name), value);
        return o;
    }

    Options Options::withUserScript (juce::StringRef script) const
    {
        auto o = *this;
        o.userScripts.add (script);
        return o;
    }

    // The listener is stored as a raw pointer and is not owned. A null pointer is ignored, and a
    // pointer already present is not added twice.
    Options Options::withWebViewLifetimeListener (WebViewLifetimeListener* listener) const
    {
        auto o = *this;

        if (listener != nullptr && std::find (o.lifetimeListeners.begin(), o.lifetimeListeners.end(), listener) == o.lifetimeListeners.end())
            o.lifetimeListeners.push_back (listener);

        return o;
    }

    //==============================================================================
    namespace
    {
        // The event id under which the page's shim expects the answers to its native calls.
        const juce::String completeEventId { "__juce__complete" };

        // A later pair with the same key overwrites an earlier one, since setProperty replaces a
        // property.
        juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            auto* object = new juce::DynamicObject();

            for (const auto& [key, value] : properties)
                object->setProperty (key, value);

            return juce::var (object);
        }

        juce::String toJson (const juce::var& v)
        {
            return juce::JSON::toString (v, true);
        }

        juce::var makeInitialisationData (const Options& options)
        {
            // The frontend library reads all of these: they must exist even when empty.
            std::map<juce::String, juce::Array<juce::var>> data;

            for (const auto* key : { "__juce__platform", "__juce__functions", "__juce__registeredGlobalEventIds",
                                     "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
                data[key];

            // Function names and event ids are each listed once, however many entries share them.
            for (const auto& [name, function] : options.getNativeFunctions())
                data["__juce__functions"].addIfNotAlreadyThere (name.toString());

            for (const auto& [eventId, listener] : options.getEventListeners())
                data["__juce__registeredGlobalEventIds"].addIfNotAlreadyThere (eventId.toString());

            // A user name equal to one of the reserved keys adds to that key's array rather than
            // replacing it.
            for (const auto& [name, value] : options.getInitialisationData())
                data[name].add (value);

            // std::map orders its keys, so the object's properties come out sorted by name.
            auto* object = new juce::DynamicObject();

            for (auto& [name, values] : data)
                object->setProperty (name, values);

            return juce::var (object);
        }

        // The platform's web view, which only navigates: everything else runs over the socket.
        // It tells its owner when its process has ended and when a page failed to load, instead
        // of showing the platform's error page.
        class NativeView : public juce::WebBrowserComponent
        {
        public:
            NativeView (const webview::WebBrowserComponent::Options& options,
                        std::function<void()> onProcessEndedIn,
                        std::function<void()> onLoadFailedIn)
                : juce::WebBrowserComponent (makeNativeOptions (options)),
                  onProcessEnded (std::move (onProcessEndedIn)),
                  onLoadFailed (std::move (onLoadFailedIn))
            {
            }

            void browserProcessEnded() override { onProcessEnded(); }

            // A load that was cancelled gave way to a newer one, which needs no second try.
            bool pageLoadHadNetworkError (const juce::String& error) override
            {
                if (! error.containsIgnoreCase ("cancel"))
                    onLoadFailed();

                return false;
            }

        private:
            // Only the setting that keeps the page loaded while hidden and a non-empty user agent
            // reach JUCE's view; an empty agent leaves JUCE's default options as they are.
            static juce::WebBrowserComponent::Options makeNativeOptions (const webview::WebBrowserComponent::Options& options)
            {
                auto native = juce::WebBrowserComponent::Options {};

                if (options.keepsPageLoadedWhenBrowserIsHidden())
                    native = native.withKeepPageLoadedWhenBrowserIsHidden();

                if (options.getUserAgent().isNotEmpty())
                    native = native.withUserAgent (options.getUserAgent());

                return native;
            }

            std::function<void()> onProcessEnded, onLoadFailed;
        };
    }

    //==============================================================================
    class WebBrowserComponent::Impl
    {
    public:
        Impl (WebBrowserComponent& ownerIn, const Options& optionsIn)
            : owner (ownerIn), options (optionsIn)
        {
            // A later function with a name already seen replaces the earlier one.
            for (const auto& [name, function] : options.getNativeFunctions())
                functions[name.toString()] = function;

            // Listeners keep their order of registration, which is the order dispatchEvent calls
            // them in.
            for (const auto& [eventId, listener] : options.getEventListeners())
                listeners[eventId.toString()].push_back (listener);

            // With integrations off the shim stays empty, and serve then passes HTML through
            // untouched.
            if (options.getNativeIntegrationsEnabled())
                shim = detail::makePageShim (makeInitialisationData (options), options.getUserScripts());

            // The handlers capture this. The server is created last and reset explicitly in the
            // destructor, so no handler runs after the members it uses are gone.
            detail::LoopbackServer::Handlers handlers;
            handlers.serve = [this] (const juce::String& path) { return serve (path); };
            handlers.message = [this] (auto id, const juce::String& text) { handleMessage (id, text); };
            handlers.disconnected = [this] (auto) { handleDisconnect(); };
            server = std::make_unique<detail::LoopbackServer> (std::move (handlers));
        }

        ~Impl()
        {
            // The start's watch stops first, and the native view goes before the evaluations are
            // failed. The server is reset last, so it still exists while those callbacks run.
            startWatch.stopTimer();
            native.reset();
            failPendingEvaluations ("the web browser component was destroyed");
            server.reset();
        }

        void createNativeViewIfOnScreen()
        {
            // A view is made at most once per process: never while one exists, never again after
            // its process ended, and only when the component has a peer and is showing.
            // parentHierarchyChanged and visibilityChanged check this again whenever either
            // condition may have changed.
            if (native != nullptr || helperGone || owner.getPeer() == nullptr || ! owner.isShowing())
                return;

            // Both callbacks come from inside the view's own handling: what they do waits for it
            // to return.
            native = std::make_unique<NativeView> (
                options,
                [this] { later ([this] { helperEnded(); }); },
                [this] { later ([this] { reloadAfterFailedLoad(); }, reloadDelayMs); });
            owner.addAndMakeVisible (*native);
            placeNativeView();

            // A URL that was set before the view existed is loaded now; goToURL kept it for this.
            if (url.isNotEmpty())
                native->goToURL (url);

            // The clock and the 100 ms watch start together, so the waited value in watchStart
            // counts from the view's creation.
            startedAt = juce::Time::getMillisecondCounterHiRes();
            startWatch.startTimer (startWatchIntervalMs);
        }

        // Runs while the page has not connected yet: the page replaces the notice as soon as it
        // connects, and a slow start only ever changes what is said, never the attempt itself.
        void watchStart()
        {
            // With no view there is nothing to watch, and the timer stops itself.
            if (native == nullptr)
                return startWatch.stopTimer();

            const auto waited = juce::Time::getMillisecondCounterHiRes() - startedAt;

            // Either an open connection or any message received counts. pageHasConnected stays
            // true even if the socket has closed again by the time of the tick.
            if (server->getNumConnections() > 0 || pageHasConnected)
            {
                startWatch.stopTimer();
                // pageShown stops reloadAfterFailedLoad from reloading, and makes a later process
                // end report that the interface stopped rather than that it could not start.
                pageShown = true;
                std::cerr << "WebBrowserComponent: the page connected " << juce::String (waited / 1000.0, 1)
                          << " s after its web view started.\n"
                          << std::flush;

                if (notice.isNotEmpty())
                {
                    notice.clear();
                    placeNativeView();
                    owner.repaint();
                }

                return;
            }

            if (notice.isNotEmpty())
                placeNativeView();

            // The notice appears once, on the first tick at or past 10 s; with 100 ms ticks that
            // is about the hundredth.
            if (notice.isEmpty() && waited >= stillStartingNoticeMs)
            {
                notice = "The interface is still starting.";
                std::cerr << "WebBrowserComponent: " << notice << " Its page has not connected within "
                          << juce::String (stillStartingNoticeMs / 1000) << " seconds.\n"
                          << std::flush;

                placeNativeView();
                owner.repaint();
            }
        }

        // The one end of the attempt: the helper is gone, and nothing more can show.
        void helperEnded()
        {
            // A second report, or one that comes after the view was reset, finds no view and does
            // nothing.
            if (native == nullptr)
                return;

            const bool wasShowing = pageShown;
            // A child component means the view's embedded window had arrived, which tells a
            // process that started and then died from one that never started.
            const bool hadWindow = native->getNumChildComponents() > 0;
            startWatch.stopTimer();
            // helperGone stops createNativeViewIfOnScreen from making a new view, so the notice
            // stays for the component's lifetime.
            helperGone = true;

            notice = wasShowing ? "The interface stopped: its web view process ended."
                   : hadWindow  ? "The interface could not start: its web view process ended."
                                : "The interface could not start: its web view process did not start.";
            std::cerr << "WebBrowserComponent: " << notice << "\n"
                      << std::flush;

            // The view is destroyed after the notice is set, and the repaint shows the notice in
            // its place.
            native.reset();
            owner.repaint();
        }

        // A page that could not load (its server busy with a flood of connections, say) is
        // asked for again while the page has not connected.
        void reloadAfterFailedLoad()
        {
            // Reloads stop once the page has been seen to connect, and they need a URL to go to.
            if (native != nullptr && ! pageShown && url.isNotEmpty())
                native->goToURL (url);
        }

        // Behind a notice the view is hidden, which stops it painting over the notice. Its
        // embedded window covers whatever is painted under it all the same, and follows only its
        // own component's moves: it waits just outside the view, clipped away at its full size,
        // where its page keeps loading. It may arrive after the notice, so the start's watch
        // places it again.
        void placeNativeView()
        {
            if (native == nullptr)
                return;

            native->setBounds (owner.getLocalBounds());
            native->setVisible (notice.isEmpty());
            const auto area = native->getLocalBounds();

            // While a notice shows, each child window moves to an x equal to the view's width: at
            // 800 px wide it spans 800 to 1600, clipped outside the view.
            for (auto* window : native->getChildren())
                window->setBounds (notice.isEmpty() ? area : area.withX (area.getWidth()));
        }

        void later (std::function<void()> action, int delayMs = 0)
        {
            // The weak guard expires when lifeline, and with it this Impl, is destroyed, and an
            // action due after that is skipped. Even with no delay, the action runs later from the
            // message loop and never inside the caller.
            juce::Timer::callAfterDelay (delayMs, [guard = std::weak_ptr<char> (lifeline), action = std::move (action)] {
                if (! guard.expired())
                    action();
            });
        }

        void paintNotice (juce::Graphics& g) const
        {
            if (notice.isEmpty())
                return;

            // The notice covers the whole component in white, with its text inset by 24 px and
            // fitted into at most four lines.
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.setFont (16.0f);
            g.drawFittedText (notice + "\nAudio is unaffected.", owner.getLocalBounds().reduced (24),
                              juce::Justification::centred, 4);
        }

        void goToURL (const juce::String& newUrl)
        {
            // The URL is kept so that a view created later, or a reload after a failed load, goes
            // to it as well.
            url = newUrl;

            if (native != nullptr)
                native->goToURL (url);
        }

        juce::String getRoot() const
        {
            // An empty root means the server is not running. Otherwise the root carries the
            // server's port and its token in the query string, which the shim reads back from the
            // page's own URL.
            if (! server->isRunning())
                return {};

            return "http://127.0.0.1:" + juce::String (server->getPort()) + "/?token=" + server->getToken();
        }

        void evaluate (const juce::String& script, EvaluationCallback callback)
        {
            // Only an evaluation that wants a result fails early here; one without a callback is
            // still broadcast.
            if (callback != nullptr && server->getNumConnections() == 0)
            {
                // Answer later, as a page would, never from inside the call.
                juce::MessageManager::callAsync ([guard = std::weak_ptr<char> (lifeline), callback] {
                    if (! guard.expired())
                        callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown,
                                                                              "no page is connected" }));
                });
                return;
            }

            // Ids count up from 1 for every evaluation, whether it wants an answer or not.
            const auto id = nextEvaluationId++;

            if (callback != nullptr)
                evaluations[id] = std::move (callback);

            // wantsResult is true only when a callback was stored under the id, so the page sends
            // no answer that nobody waits for. The script goes to every connected page: the first
            // answer removes the callback, and any later answer with the same id is dropped.
            server->broadcast (toJson (makeObject ({ { "evaluate", id }, { "script", script }, { "wantsResult", evaluations.count (id) > 0 } })));
        }

        void callPageFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
        {
            // On the page, a name that is not a global function is ignored, and an exception the
            // function throws is logged to the console.
            server->broadcast (toJson (makeObject ({ { "call", name }, { "arguments", arguments } })));
        }

        void emitEvent (const juce::String& eventId, const juce::var& object)
        {
            // The event goes to every connected page, whatever the component's visibility.
            server->broadcast (makeEventMessage (eventId, object));
        }

        // 0 stands for no port while the server is not running.
        int getPort() const { return server->isRunning() ? server->getPort() : 0; }
        bool isPageConnected() const { return server->getNumConnections() > 0; }
        const std::vector<WebViewLifetimeListener*>& getLifetimeListeners() const { return options.getLifetimeListeners(); }
        bool hasNative() const { return native != nullptr; }
        void resized() { placeNativeView(); }

    private:
        static juce::String makeEventMessage (const juce::String& eventId, const juce::var& object)
        {
            return toJson (makeObject ({ { "eventId", eventId }, { "payload", object } }));
        }

        std::optional<detail::LoopbackServer::HttpResponse> serve (const juce::String& path)
        {
            const auto& provider = options.getResourceProvider();

            // When there is no provider, or the provider returns nothing for the path, the server
            // is given no response.
            if (provider == nullptr)
                return {};

            auto resource = provider (path);

            if (! resource.has_value())
                return {};

            detail::LoopbackServer::HttpResponse response;
            response.mimeType = resource->mimeType.toStdString();
            // The resource's bytes are copied unchanged into the body.
            response.body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());

            // Only HTML gets the shim. Trimming and the case-insensitive prefix test let
            // "text/html; charset=utf-8" and "Text/HTML" match as well.
            if (! shim.empty() && resource->mimeType.trim().startsWithIgnoreCase ("text/html"))
                response.body = detail::injectIntoHtml (response.body, shim);

            return response;
        }

        void handleMessage (detail::LoopbackServer::ConnectionId connection, const juce::String& text)
        {
            // Any message marks the page as connected, even when integrations are off and the
            // message is then ignored.
            pageHasConnected = true;

            if (! options.getNativeIntegrationsEnabled())
                return;

            auto message = detail::parsePageMessage (text);

            if (! message.has_value())
                return;

            // Each of the four kinds goes to its own handler; a message that is none of them was
            // already dropped when parsing gave nothing.
            if (auto* event = std::get_if<detail::PageEvent> (&*message))
                dispatchEvent (event->eventId, event->payload);
            else if (auto* call = std::get_if<detail::NativeCall> (&*message))
                invoke (connection, std::move (*call));
            else if (auto* refused = std::get_if<detail::RefusedCall> (&*message))
                refuse (connection, refused->resultId, refused->reason, refused->message);
            else if (auto* answer = std::get_if<detail::EvaluationAnswer> (&*message))
                answerEvaluation (std::move (*answer));
        }

        void dispatchEvent (const juce::String& eventId, const juce::var& payload)
        {
            const auto it = listeners.find (eventId);

            if (it == listeners.end())
                return;

            // The list is copied and lifeline is watched, so a listener that destroys the
            // component ends the loop before the next iteration touches freed members.
            const std::weak_ptr<char> guard = lifeline;
            const auto toCall = it->second;

            for (const auto& listener : toCall)
            {
                listener (payload);

                if (guard.expired())
                    return;
            }
        }

        void invoke (detail::LoopbackServer::ConnectionId connection, detail::NativeCall call)
        {
            const auto it = functions.find (call.name);

            // An unknown name is still settled, so the page's promise is rejected with
            // unknownFunction rather than waiting for ever.
            if (it == functions.end())
                return refuse (connection, call.resultId, "unknownFunction", "no native function has this name");

            // The answer goes back to the page that asked (each page numbers its own promises),
            // once, and only while this component lives.
            auto completion = [guard = std::weak_ptr<char> (lifeline), this, connection,
                               resultId = call.resultId, answered = std::make_shared<bool> (false)] (juce::var result) {
                // answered is shared by every copy of the completion, so a function that calls it
                // twice sends only one answer. An expired guard means the component is gone, and
                // then nothing is sent.
                auto answer = [guard, this, connection, resultId, answered, result] {
                    if (guard.expired() || *answered)
                        return;

                    *answered = true;
                    complete (connection, resultId, { "result", result });
                };

                // A completion may come from any thread; off the message thread the answer is
                // posted to it, so complete runs only on the message thread.
                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    answer();
                else
                    juce::MessageManager::callAsync (std::move (answer));
            };

            // The call runs on a copy, so the function object lives until the call returns even if
            // the component is destroyed inside it.
            const auto function = it->second;
            function (call.arguments, std::move (completion));
        }

        // Every call the page makes is settled, here with the reason it cannot be made; the page
        // rejects its promise with it.
        void refuse (detail::LoopbackServer::ConnectionId connection, const juce::var& resultId,
                     const juce::String& reason, const juce::String& message)
        {
            complete (connection, resultId, { "error", makeObject ({ { "reason", reason }, { "message", message } }) });
        }

        void complete (detail::LoopbackServer::ConnectionId connection, const juce::var& resultId,
                       const std::pair<const char*, juce::var>& outcome)
        {
            // If the asking connection has closed in the meantime, the page's shim has already
            // rejected the call as disconnected.
            server->send (connection, makeEventMessage (completeEventId, makeObject ({ { "promiseId", resultId }, outcome })));
        }

        void answerEvaluation (detail::EvaluationAnswer answer)
        {
            const auto it = evaluations.find (answer.evaluationId);

            if (it == evaluations.end())
                return;

            // The callback is moved out and its entry erased before it runs, so a callback that
            // starts another evaluation or destroys the component finds the map in a consistent
            // state.
            auto callback = std::move (it->second);
            evaluations.erase (it);
            callback (std::move (answer.result));
        }

        void handleDisconnect()
        {
            // Evaluations fail only when the last page disconnects: with two pages connected, one
            // closing leaves them waiting for the other's answer.
            if (server->getNumConnections() == 0)
                failPendingEvaluations ("the page closed its connection");
        }

        void failPendingEvaluations (const juce::String& reason)
        {
            const std::weak_ptr<char> guard = lifeline;
            // The map is taken whole before any callback runs. Evaluations that a callback starts
            // go into the emptied map and stay pending.
            auto pending = std::move (evaluations);
            evaluations.clear();

            for (auto& [id, callback] : pending)
            {
                callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, reason }));

                // A callback that destroyed the component ends the loop, and the callbacks not yet
                // called are dropped with the local map.
                if (guard.expired())
                    return;
            }
        }

        WebBrowserComponent& owner;
        const Options options;
        // Native functions by name, one per name.
        std::map<juce::String, NativeFunction> functions;
        std::map<juce::String, std::vector<Options::EventListener>> listeners;
        std::string shim;
        // Callbacks waiting for an evaluation's answer, by evaluation id; each entry is removed
        // when its callback is called.
        std::map<int, EvaluationCallback> evaluations;
        int nextEvaluationId = 1;
        juce::String url;
        // Exists only to be watched: weak pointers taken from it expire when the Impl is
        // destroyed, which is how deferred work and loops over callbacks notice that the component
        // is gone.
        std::shared_ptr<char> lifeline = std::make_shared<char>();
        std::unique_ptr<detail::LoopbackServer> server;
        std::unique_ptr<NativeView> native;

        struct StartWatch : public juce::Timer
        {
            explicit StartWatch (Impl& i) : impl (i) {}
            void timerCallback() override { impl.watchStart(); }
            Impl& impl;
        };

        // Ten seconds before the notice, a tick every 100 ms, and half a second before a page that
        // failed to load is asked for again.
        static constexpr int stillStartingNoticeMs = 10000;
        static constexpr int startWatchIntervalMs = 100;
        static constexpr int reloadDelayMs = 500;
        StartWatch startWatch { *this };
        double startedAt = 0.0;
        // pageHasConnected records that some message has arrived, pageShown that the start's watch
        // saw the page connect, and helperGone that the view's process ended for good.
        bool pageHasConnected = false, pageShown = false, helperGone = false;
        juce::String notice;
    };

    //==============================================================================
    WebBrowserComponent::WebBrowserComponent (const Options& options)
        : impl (std::make_unique<Impl> (*this, options))
    {
        // The component is not opaque: it paints only while a notice shows.
        setOpaque (false);

        // Listeners hear of construction only once the Impl exists.
        for (auto* listener : options.getLifetimeListeners())
            listener->webViewConstructed (this);
    }

    WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

    WebBrowserComponent::~WebBrowserComponent()
    {
        // The relays hear of it first, so nothing they do can reach a half-destroyed component.
        for (auto* listener : impl->getLifetimeListeners())
            listener->webViewDestructed (this);

        // Hidden, its views leave without asking the X server whether the window is minimised
        // (which a removed child that is showing does), an answer a busy server may give late.
        setVisible (false);

        // The Impl, and with it the view and the server, goes while the component is still whole.
        impl.reset();
    }

    void WebBrowserComponent::goToURL (const juce::String& url, const juce::StringArray*, const juce::MemoryBlock*)
    {
        impl->goToURL (url);
    }

    juce::String WebBrowserComponent::getResourceProviderRoot() const { return impl->getRoot(); }
    void WebBrowserComponent::evaluateJavascript (const juce::String& s, EvaluationCallback cb) { impl->evaluate (s, std::move (cb)); }

    void WebBrowserComponent::callPageFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
    {
        impl->callPageFunction (name, arguments);
    }

    void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
    {
        impl->emitEvent (eventId.toString(), object);
    }

    int WebBrowserComponent::getServerPort() const { return impl->getPort(); }
    bool WebBrowserComponent::isPageConnected() const { return impl->isPageConnected(); }
    bool WebBrowserComponent::hasNativeBrowser() const { return impl->hasNative(); }

    void WebBrowserComponent::resized()
    {
        impl->resized();
    }

    void WebBrowserComponent::paint (juce::Graphics& g) { impl->paintNotice (g); }

    // Both hooks try to create the view, since it needs a peer and a showing component, and either
    // change may bring those.
    void WebBrowserComponent::parentHierarchyChanged() { impl->createNativeViewIfOnScreen(); }
    void WebBrowserComponent::visibilityChanged() { impl->createNativeViewIfOnScreen(); }
}
