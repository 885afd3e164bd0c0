#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace webview
{
    class WebBrowserComponent;

    //==============================================================================
    /** Something that adds its own entries to an options value; a relay is one, and the
        component's options take it with `withOptionsFrom`.
    */
    template <typename OptionsType>
    class OptionsBuilder
    {
    public:
        virtual ~OptionsBuilder() = default;
        virtual OptionsType buildOptions (const OptionsType& initialOptions) = 0;
    };

    //==============================================================================
    /** Told when a web browser component built with options naming it is created and
        destroyed, so that an object outliving the component (a relay) never talks to a
        dead one.
    */
    class WebViewLifetimeListener
    {
    public:
        virtual ~WebViewLifetimeListener() = default;
        virtual void webViewConstructed (WebBrowserComponent*) = 0;
        virtual void webViewDestructed (WebBrowserComponent*) = 0;
    };

    //==============================================================================
    /**
        A web view whose page talks to this process.

        The component serves its resource provider over HTTP on 127.0.0.1 (an ephemeral port
        chosen when it is constructed) and carries every message between page and process on
        one WebSocket. A small script placed in front of every served HTML page defines the
        `window.__JUCE__` object that JUCE's frontend library expects, so a page written for
        JUCE's web integration runs unchanged: relays, native functions and events work as they
        do there.

        The platform's web view (juce::WebBrowserComponent) is created only once this component
        is on screen, and it simply navigates to the served page. A component that is never put
        on screen still serves the page and the socket, so any browser given
        getResourceProviderRoot() can show the page. A page that has not connected within 10
        seconds of the platform's view being created is still waited for: the component says so
        in the view's place until the page connects and shows. Only when the view's process has
        ended (or could not start) does the component give up, and it says so at once.

        Only the page that was given the URL can open the socket: the URL carries a fresh
        256-bit token, and the socket also insists on the server's own Host and Origin. The
        port closes when the component is destroyed.

        Everything here (the resource provider, native functions, event listeners, evaluation
        callbacks) runs on the message thread. The network I/O is polled there from a timer,
        a bounded amount of work per tick.
    */
    class WebBrowserComponent : public juce::Component
    {
    public:
        /** A served file: its bytes and its MIME type. */
        struct Resource
        {
            std::vector<std::byte> data;
            juce::String mimeType;
        };

        /** Gets the URL path of a request (no query, no fragment: "/" for the root) and
            returns the resource, or nothing for a 404.
        */
        using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

        using NativeFunctionArguments = juce::Array<juce::var>;
        using NativeFunctionCompletion = std::function<void (juce::var)>;

        /** A function the page calls by name. It must call the completion exactly once (on the
            message thread, now or later) to answer the page's promise.
        */
        using NativeFunction = std::function<void (const NativeFunctionArguments&, NativeFunctionCompletion)>;

        //==============================================================================
        /** The answer of evaluateJavascript: a value, or an error. */
        class EvaluationResult
        {
        public:
            struct Error
            {
                enum class Type
                {
                    unknown,
                    javascriptException,
                    unsupportedReturnType
                };

                Type type = Type::unknown;
                juce::String message;
            };

            explicit EvaluationResult (const juce::var& result) : value (result) {}
            explicit EvaluationResult (Error errorIn) : error (std::move (errorIn)) {}

            /** The script's value, or nullptr when it failed. */
            const juce::var* getResult() const { return error.has_value() ? nullptr : &value; }

            /** The failure, or nullptr when the script gave a value. */
            const Error* getError() const { return error.has_value() ? &*error : nullptr; }

        private:
            juce::var value;
            std::optional<Error> error;
        };

        using EvaluationCallback = std::function<void (EvaluationResult)>;

        //==============================================================================
        /** How the component is set up. Every `with...` returns a changed copy. */
        class Options
        {
        public:
            /** Backends of other platforms; accepted and ignored here. */
            enum class Backend
            {
                defaultBackend,
                ie,
                webview2
            };

            /** Options of the WebView2 backend; accepted and ignored off Windows. */
            class WinWebView2
            {
            public:
                [[nodiscard]] WinWebView2 withDLLLocation (const juce::File& location) const;
                [[nodiscard]] WinWebView2 withUserDataFolder (const juce::File& folder) const;
                [[nodiscard]] WinWebView2 withStatusBarDisabled() const;
                [[nodiscard]] WinWebView2 withBuiltInErrorPageDisabled() const;
                [[nodiscard]] WinWebView2 withBackgroundColour (const juce::Colour& colour) const;

                juce::File getDLLLocation() const { return dllLocation; }
                juce::File getUserDataFolder() const { return userDataFolder; }
                bool getIsStatusBarDisabled() const { return statusBarDisabled; }
                bool getIsBuiltInErrorPageDisabled() const { return builtInErrorPageDisabled; }
                juce::Colour getBackgroundColour() const { return backgroundColour; }

            private:
                juce::File dllLocation, userDataFolder;
                bool statusBarDisabled = false, builtInErrorPageDisabled = false;
                juce::Colour backgroundColour;
            };

            using EventListener = std::function<void (juce::var)>;

            [[nodiscard]] Options withBackend (Backend backend) const;
            [[nodiscard]] Options withWinWebView2Options (const WinWebView2& options) const;
            [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const;
            [[nodiscard]] Options withUserAgent (juce::String userAgent) const;

            /** Without it the page gets neither relays, events nor native functions. */
            [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;

            /** Serves every request of the page. The allowed origin of other platforms (for
                pages from elsewhere) is accepted and ignored: only the served page may talk.
            */
            [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                        std::optional<juce::String> allowedOrigin = {}) const;

            /** Registers a function the page calls with the frontend library's getNativeFunction. */
            [[nodiscard]] Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;

            /** Calls the listener with the payload of every event the page emits under this id. */
            [[nodiscard]] Options withEventListener (const juce::Identifier& eventId, EventListener listener) const;

            /** Adds a value to window.__JUCE__.initialisationData[name] (an array; repeated
                calls with one name append).
            */
            [[nodiscard]] Options withInitialisationData (juce::StringRef name, const juce::var& value) const;

            /** A script run in the page before its own scripts. */
            [[nodiscard]] Options withUserScript (juce::StringRef script) const;

            [[nodiscard]] Options withWebViewLifetimeListener (WebViewLifetimeListener* listener) const;

            /** Lets a relay (or any other builder) add what it needs. */
            template <typename OptionsType>
            [[nodiscard]] OptionsType withOptionsFrom (OptionsBuilder<OptionsType>& builder) const
            {
                return builder.buildOptions (static_cast<const OptionsType&> (*this));
            }

            //==============================================================================
            Backend getBackend() const { return backend; }
            const WinWebView2& getWinWebView2BackendOptions() const { return winWebView2; }
            bool keepsPageLoadedWhenBrowserIsHidden() const { return keepPageLoaded; }
            const juce::String& getUserAgent() const { return userAgent; }
            bool getNativeIntegrationsEnabled() const { return nativeIntegrationEnabled; }
            const ResourceProvider& getResourceProvider() const { return resourceProvider; }
            const std::optional<juce::String>& getAllowedOrigin() const { return allowedOrigin; }

            const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return nativeFunctions; }
            const std::vector<std::pair<juce::Identifier, EventListener>>& getEventListeners() const { return eventListeners; }
            const std::vector<std::pair<juce::String, juce::var>>& getInitialisationData() const { return initialisationData; }
            const juce::StringArray& getUserScripts() const { return userScripts; }
            const std::vector<WebViewLifetimeListener*>& getLifetimeListeners() const { return lifetimeListeners; }

        private:
            Backend backend = Backend::defaultBackend;
            WinWebView2 winWebView2;
            bool keepPageLoaded = false;
            juce::String userAgent;
            bool nativeIntegrationEnabled = false;
            ResourceProvider resourceProvider;
            std::optional<juce::String> allowedOrigin;
            std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
            std::vector<std::pair<juce::Identifier, EventListener>> eventListeners;
            std::vector<std::pair<juce::String, juce::var>> initialisationData;
            juce::StringArray userScripts;
            std::vector<WebViewLifetimeListener*> lifetimeListeners;
        };

        //==============================================================================
        /** Starts the server at once; the platform's web view follows when the component is
            first on screen.
        */
        explicit WebBrowserComponent (const Options& options);

        /** A component with default options (no provider, no native integration). */
        WebBrowserComponent();
        ~WebBrowserComponent() override;

        /** Shows a URL: the native view navigates there (now, or once it exists). Headers and
            post data are not supported by this view and are ignored.
        */
        void goToURL (const juce::String& url,
                      const juce::StringArray* headers = nullptr,
                      const juce::MemoryBlock* postData = nullptr);

        /** The URL of the served page's root, with the token the socket requires:
            "http://127.0.0.1:<port>/?token=<64 hex digits>". It belongs to this component alone.
        */
        juce::String getResourceProviderRoot() const;

        /** Runs a script in every connected page. The callback, if any, gets the first page's
            answer, or an error when no page is connected or the component goes first.
        */
        void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

        /** Calls a function that every connected page defines on its window object, with these
            arguments, sent as JSON values; a page that has not defined it (yet) misses the call,
            and an error inside it stays in the page. Unlike evaluateJavascript, the page compiles
            nothing: a script with the values written into it is a new text, parsed and compiled
            anew each time, which values that change many times a second should not cost.
        */
        void callPageFunction (const juce::String& name, const juce::Array<juce::var>& arguments);

        /** Sends an event to every connected page's `window.__JUCE__.backend` listeners. */
        void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

        /** True while at least one page holds its socket open: only such a page receives
            scripts, calls and events.
        */
        bool isPageConnected() const;

        /** The server's port (0 if it could not start). */
        int getServerPort() const;

        /** True once the platform's web view has been created. */
        bool hasNativeBrowser() const;

        //==============================================================================
        /** @internal Empty, or the notice shown in place of a page that is slow to connect or
            whose view's process has ended.
        */
        void paint (juce::Graphics&) override;
        /** @internal */
        void resized() override;
        /** @internal */
        void parentHierarchyChanged() override;
        /** @internal */
        void visibilityChanged() override;

    private:
        class Impl;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
    };
}
