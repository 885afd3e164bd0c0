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

    Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
    {
        auto o = *this;
        o.nativeFunctions.emplace_back (name, std::move (function));
        return o;
    }

    Options Options::withEventListener (const juce::Identifier& eventId, EventListener listener) const
    {
        auto o = *this;
        o.eventListeners.emplace_back (eventId, std::move (listener));
        return o;
    }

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
        const juce::String completeEventId { "__juce__complete" };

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

            for (const auto& [name, function] : options.getNativeFunctions())
                data["__juce__functions"].addIfNotAlreadyThere (name.toString());

            for (const auto& [eventId, listener] : options.getEventListeners())
                data["__juce__registeredGlobalEventIds"].addIfNotAlreadyThere (eventId.toString());

            for (const auto& [name, value] : options.getInitialisationData())
                data[name].add (value);

            auto* object = new juce::DynamicObject();

            for (auto& [name, values] : data)
                object->setProperty (name, values);

            return juce::var (object);
        }

        // The platform's web view, which only navigates: everything else runs over the socket.
        class NativeView : public juce::WebBrowserComponent
        {
        public:
            explicit NativeView (const webview::WebBrowserComponent::Options& options)
                : juce::WebBrowserComponent (makeNativeOptions (options))
            {
            }

        private:
            static juce::WebBrowserComponent::Options makeNativeOptions (const webview::WebBrowserComponent::Options& options)
            {
                auto native = juce::WebBrowserComponent::Options {};

                if (options.keepsPageLoadedWhenBrowserIsHidden())
                    native = native.withKeepPageLoadedWhenBrowserIsHidden();

                if (options.getUserAgent().isNotEmpty())
                    native = native.withUserAgent (options.getUserAgent());

                return native;
            }
        };
    }

    //==============================================================================
    class WebBrowserComponent::Impl
    {
    public:
        Impl (WebBrowserComponent& ownerIn, const Options& optionsIn)
            : owner (ownerIn), options (optionsIn)
        {
            for (const auto& [name, function] : options.getNativeFunctions())
                functions[name.toString()] = function;

            for (const auto& [eventId, listener] : options.getEventListeners())
                listeners[eventId.toString()].push_back (listener);

            if (options.getNativeIntegrationsEnabled())
                shim = detail::makePageShim (makeInitialisationData (options), options.getUserScripts());

            detail::LoopbackServer::Handlers handlers;
            handlers.serve = [this] (const juce::String& path) { return serve (path); };
            handlers.message = [this] (auto id, const juce::String& text) { handleMessage (id, text); };
            handlers.disconnected = [this] (auto) { handleDisconnect(); };
            server = std::make_unique<detail::LoopbackServer> (std::move (handlers));
        }

        ~Impl()
        {
            native.reset();
            failPendingEvaluations ("the web browser component was destroyed");
            server.reset();
        }

        void createNativeViewIfOnScreen()
        {
            if (native != nullptr || owner.getPeer() == nullptr || ! owner.isShowing())
                return;

            native = std::make_unique<NativeView> (options);
            owner.addAndMakeVisible (*native);
            native->setBounds (owner.getLocalBounds());

            if (url.isNotEmpty())
                native->goToURL (url);

            // A bounded start: a page that has not connected by then never will, and its view
            // gives way to a plain message. The timer never waits on the message thread.
            juce::Timer::callAfterDelay (startTimeoutMs, [guard = std::weak_ptr<char> (lifeline), this] {
                if (! guard.expired())
                    giveUpIfNotConnected();
            });
        }

        void giveUpIfNotConnected()
        {
            if (native == nullptr || pageHasConnected || server->getNumConnections() > 0)
                return;

            // The platform's view holds its window as its one child once its process has started.
            startFailure = native->getNumChildComponents() == 0
                             ? "The interface could not start: its web view process did not start."
                             : "The interface could not start: its page did not connect within "
                                   + juce::String (startTimeoutMs / 1000) + " seconds.";
            std::cerr << "WebBrowserComponent: " << startFailure << "\n"
                      << std::flush;

            // Ends the view's process too.
            native.reset();
            owner.repaint();
        }

        void paintStartFailure (juce::Graphics& g) const
        {
            if (startFailure.isEmpty())
                return;

            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.setFont (16.0f);
            g.drawFittedText (startFailure + "\nAudio is unaffected.", owner.getLocalBounds().reduced (24),
                              juce::Justification::centred, 4);
        }

        void goToURL (const juce::String& newUrl)
        {
            url = newUrl;

            if (native != nullptr)
                native->goToURL (url);
        }

        juce::String getRoot() const
        {
            if (! server->isRunning())
                return {};

            return "http://127.0.0.1:" + juce::String (server->getPort()) + "/?token=" + server->getToken();
        }

        void evaluate (const juce::String& script, EvaluationCallback callback)
        {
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

            const auto id = nextEvaluationId++;

            if (callback != nullptr)
                evaluations[id] = std::move (callback);

            server->broadcast (toJson (makeObject ({ { "evaluate", id }, { "script", script }, { "wantsResult", evaluations.count (id) > 0 } })));
        }

        void callPageFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
        {
            server->broadcast (toJson (makeObject ({ { "call", name }, { "arguments", arguments } })));
        }

        void emitEvent (const juce::String& eventId, const juce::var& object)
        {
            server->broadcast (makeEventMessage (eventId, object));
        }

        int getPort() const { return server->isRunning() ? server->getPort() : 0; }
        bool isPageConnected() const { return server->getNumConnections() > 0; }
        const std::vector<WebViewLifetimeListener*>& getLifetimeListeners() const { return options.getLifetimeListeners(); }
        bool hasNative() const { return native != nullptr; }
        juce::Component* getNative() { return native.get(); }

    private:
        static juce::String makeEventMessage (const juce::String& eventId, const juce::var& object)
        {
            return toJson (makeObject ({ { "eventId", eventId }, { "payload", object } }));
        }

        std::optional<detail::LoopbackServer::HttpResponse> serve (const juce::String& path)
        {
            const auto& provider = options.getResourceProvider();

            if (provider == nullptr)
                return {};

            auto resource = provider (path);

            if (! resource.has_value())
                return {};

            detail::LoopbackServer::HttpResponse response;
            response.mimeType = resource->mimeType.toStdString();
            response.body.assign (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());

            if (! shim.empty() && resource->mimeType.trim().startsWithIgnoreCase ("text/html"))
                response.body = detail::injectIntoHtml (response.body, shim);

            return response;
        }

        void handleMessage (detail::LoopbackServer::ConnectionId connection, const juce::String& text)
        {
            pageHasConnected = true;

            if (! options.getNativeIntegrationsEnabled())
                return;

            auto message = detail::parsePageMessage (text);

            if (! message.has_value())
                return;

            if (auto* event = std::get_if<detail::PageEvent> (&*message))
                dispatchEvent (event->eventId, event->payload);
            else if (auto* call = std::get_if<detail::NativeCall> (&*message))
                invoke (connection, std::move (*call));
            else if (auto* answer = std::get_if<detail::EvaluationAnswer> (&*message))
                answerEvaluation (std::move (*answer));
        }

        void dispatchEvent (const juce::String& eventId, const juce::var& payload)
        {
            const auto it = listeners.find (eventId);

            if (it == listeners.end())
                return;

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

            if (it == functions.end())
                return;

            // The answer goes back to the page that asked (each page numbers its own promises),
            // once, and only while this component lives.
            auto completion = [guard = std::weak_ptr<char> (lifeline), this, connection,
                               resultId = call.resultId, answered = std::make_shared<bool> (false)] (juce::var result) {
                auto answer = [guard, this, connection, resultId, answered, result] {
                    if (guard.expired() || *answered)
                        return;

                    *answered = true;
                    server->send (connection, makeEventMessage (completeEventId,
                                                                makeObject ({ { "promiseId", resultId }, { "result", result } })));
                };

                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    answer();
                else
                    juce::MessageManager::callAsync (std::move (answer));
            };

            const auto function = it->second;
            function (call.arguments, std::move (completion));
        }

        void answerEvaluation (detail::EvaluationAnswer answer)
        {
            const auto it = evaluations.find (answer.evaluationId);

            if (it == evaluations.end())
                return;

            auto callback = std::move (it->second);
            evaluations.erase (it);
            callback (std::move (answer.result));
        }

        void handleDisconnect()
        {
            if (server->getNumConnections() == 0)
                failPendingEvaluations ("the page closed its connection");
        }

        void failPendingEvaluations (const juce::String& reason)
        {
            const std::weak_ptr<char> guard = lifeline;
            auto pending = std::move (evaluations);
            evaluations.clear();

            for (auto& [id, callback] : pending)
            {
                callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, reason }));

                if (guard.expired())
                    return;
            }
        }

        WebBrowserComponent& owner;
        const Options options;
        std::map<juce::String, NativeFunction> functions;
        std::map<juce::String, std::vector<Options::EventListener>> listeners;
        std::string shim;
        std::map<int, EvaluationCallback> evaluations;
        int nextEvaluationId = 1;
        juce::String url;
        std::shared_ptr<char> lifeline = std::make_shared<char>();
        std::unique_ptr<detail::LoopbackServer> server;
        std::unique_ptr<NativeView> native;

        static constexpr int startTimeoutMs = 10000;
        bool pageHasConnected = false;
        juce::String startFailure;
    };

    //==============================================================================
    WebBrowserComponent::WebBrowserComponent (const Options& options)
        : impl (std::make_unique<Impl> (*this, options))
    {
        setOpaque (false);

        for (auto* listener : options.getLifetimeListeners())
            listener->webViewConstructed (this);
    }

    WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

    WebBrowserComponent::~WebBrowserComponent()
    {
        // The relays hear of it first, so nothing they do can reach a half-destroyed component.
        for (auto* listener : impl->getLifetimeListeners())
            listener->webViewDestructed (this);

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
        if (auto* native = impl->getNative())
            native->setBounds (getLocalBounds());
    }

    void WebBrowserComponent::paint (juce::Graphics& g) { impl->paintStartFailure (g); }

    void WebBrowserComponent::parentHierarchyChanged() { impl->createNativeViewIfOnScreen(); }
    void WebBrowserComponent::visibilityChanged() { impl->createNativeViewIfOnScreen(); }
}
