/*
 * Tests the WebBrowserComponent's loopback server with gtest. It serves the resource provider over
 * HTTP, checks the Host, Origin and token on every request and socket upgrade, and carries native
 * calls and script evaluations over the page socket. It also limits message size, nesting depth,
 * idle and flooding connections and descriptor exhaustion, and binds parameters to page events
 * through relays. The WebViewLayer fixture builds a component whose provider records each path it
 * is asked for. Tests call createBrowser before openPage, because the port and token are read from
 * that component. WebViewRelays adds a processor and parameter attachments on top.
 */
#include "LoopbackClient.h"

#include "WebView/WebView.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <thread>

namespace webview::test
{
    namespace
    {
        using Resource = WebBrowserComponent::Resource;

        // Copies each character of the text into the data as one byte, with no terminator added.
        // The data size therefore equals text.size(), which the HEAD check relies on when it
        // compares Content-Length with appJs.size().
        Resource makeResource (const std::string& text, const juce::String& mimeType)
        {
            Resource r;
            r.mimeType = mimeType;

            for (auto c : text)
                r.data.push_back (static_cast<std::byte> (c));

            return r;
        }

        // Minimal page whose module script imports ./js/app.js, a path the provider also serves.
        // The shim test checks that injected code lands after <head> and before this module
        // script, and that everything after <head> is kept verbatim.
        const std::string pageHtml = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
                                     "<body><script type=\"module\">import './js/app.js';</script></body>\n</html>\n";
        // Served as text/javascript and compared byte for byte with the response body. It is 26
        // bytes long, newline included.
        const std::string appJs = "export const answer = 42;\n";

        // Everything after the first "?token=" in the root URL. fromFirstOccurrenceOf returns an
        // empty string when the marker is absent, so a root without a token yields "".
        juce::String tokenOf (const WebBrowserComponent& browser)
        {
            return browser.getResourceProviderRoot().fromFirstOccurrenceOf ("?token=", false, false);
        }

        // This process's descriptors bound to the server's port: the listening socket and every
        // accepted connection (a client socket of the test's own has an ephemeral local port).
        std::vector<int> serverSideDescriptors (int port)
        {
            std::vector<int> found;

            // The bound matches the 4096 cap that DescriptorsUsedUp lowers the limit to.
            // getsockname fails on closed and non-socket descriptors, so those are simply skipped.
            for (int fd = 0; fd < 4096; ++fd)
            {
                sockaddr_in local {};
                socklen_t length = sizeof (local);

                // sin_port is in network byte order, hence ntohs. Only IPv4 sockets whose local
                // port equals the server's port are kept.
                if (::getsockname (fd, reinterpret_cast<sockaddr*> (&local), &length) == 0 && local.sin_family == AF_INET
                    && ntohs (local.sin_port) == port)
                    found.push_back (fd);
            }

            return found;
        }

        // Counts CPU time used only by the calling thread. Time spent blocked or sleeping while
        // dispatching adds nothing, while a busy loop on this thread adds nearly all of the
        // elapsed time.
        std::chrono::duration<double> threadCpuTime()
        {
            timespec t {};
            ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            // For example, tv_sec 1 and tv_nsec 500000000 give a duration of 1.5 seconds.
            return std::chrono::seconds (t.tv_sec) + std::chrono::nanoseconds (t.tv_nsec);
        }

        // Lowers this process's descriptor limit and takes every descriptor left, until destroyed.
        class DescriptorsUsedUp
        {
        public:
            // Saves the current limit, lowers the soft limit, then duplicates descriptor 0 until
            // no more can be made. Every duplicate is kept in taken so that it can be closed
            // again.
            DescriptorsUsedUp()
            {
                ::getrlimit (RLIMIT_NOFILE, &original);
                auto lowered = original;
                // min keeps a limit that is already lower than 4096. The cap bounds the fill loop
                // and keeps every descriptor inside serverSideDescriptors' scan range.
                lowered.rlim_cur = std::min<rlim_t> (original.rlim_cur, 4096);
                ::setrlimit (RLIMIT_NOFILE, &lowered);

                // F_DUPFD_CLOEXEC with a minimum of 0 returns the lowest free descriptor. The loop
                // stops at the first failure and leaves errno set by that failure.
                for (int fd; (fd = ::fcntl (0, F_DUPFD_CLOEXEC, 0)) >= 0;)
                    taken.push_back (fd);

                // True only when the loop ended because the limit was reached (EMFILE). Any other
                // failure, such as EBADF if descriptor 0 were closed, leaves it false, and the
                // test then stops at its ASSERT.
                exhausted = errno == EMFILE;
            }

            // Closes the held descriptors before restoring the saved limit.
            ~DescriptorsUsedUp()
            {
                release();
                ::setrlimit (RLIMIT_NOFILE, &original);
            }

            // Can be called early and again later: taken is cleared, so the destructor closes
            // nothing twice.
            void release()
            {
                for (auto fd : taken)
                    ::close (fd);

                taken.clear();
            }

            bool exhausted = false;

        private:
            // Filled by getrlimit in the constructor and written back by the destructor.
            rlimit original {};
            std::vector<int> taken;
        };

        //==============================================================================
        // A processor with one parameter of each kind the page binds, and a record of what the
        // host hears from them.
        class TestProcessor : public juce::AudioProcessor,
                              private juce::AudioProcessorListener
        {
        public:
            // Parameters are added in the order cutoff, mode, bypass, so their indices are 0, 1
            // and 2. The relay tests expect those numbers both in parameterIndex and in hostLog
            // entries such as "begin 0".
            TestProcessor()
            {
                // Range 20 to 20000 with interval 0, skew 0.25 and default 1000 Hz, which are the
                // exact values the slider test reads back from propertiesChanged.
                addParameter (cutoff = new juce::AudioParameterFloat (juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                                                      juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f,
                                                                      juce::AudioParameterFloatAttributes().withLabel ("Hz")));
                // Three choices starting at index 0. Normalised, each index step is 1 / (3 - 1) =
                // 0.5, so index 2 is 1.0 and index 1 is 0.5.
                addParameter (mode = new juce::AudioParameterChoice (juce::ParameterID { "mode", 1 }, "Mode",
                                                                     juce::StringArray { "Off", "Ping", "Pong" }, 0));
                addParameter (bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false));
                // The processor listens to itself, so every notification the host would hear is
                // appended to hostLog. The destructor removes the listener again.
                addListener (this);
            }

            ~TestProcessor() override { removeListener (this); }

            juce::AudioParameterFloat* cutoff;
            juce::AudioParameterChoice* mode;
            juce::AudioParameterBool* bypass;
            // Entries read "<kind> <index>", with kind being begin, change or end, in the order
            // the callbacks arrive. Tests clear the log before acting so that they can compare the
            // whole sequence.
            juce::StringArray hostLog;

            // Audio and program members are inert stubs: only the parameters and the listener
            // callbacks take part in the tests.
            const juce::String getName() const override { return "Test"; }
            void prepareToPlay (double, int) override {}
            void releaseResources() override {}
            void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
            bool hasEditor() const override { return false; }
            juce::AudioProcessorEditor* createEditor() override { return nullptr; }
            bool acceptsMidi() const override { return false; }
            bool producesMidi() const override { return false; }
            double getTailLengthSeconds() const override { return 0.0; }
            int getNumPrograms() override { return 1; }
            int getCurrentProgram() override { return 0; }
            void setCurrentProgram (int) override {}
            const juce::String getProgramName (int) override { return {}; }
            void changeProgramName (int, const juce::String&) override {}
            void getStateInformation (juce::MemoryBlock&) override {}
            void setStateInformation (const void*, int) override {}

        private:
            // The new value is ignored; only the fact of a change and the parameter's index are
            // logged.
            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
            {
                hostLog.add ("change " + juce::String (index));
            }

            void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
            {
                hostLog.add ("begin " + juce::String (index));
            }

            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
            {
                hostLog.add ("end " + juce::String (index));
            }
        };

        //==============================================================================
        class WebViewLayer : public ::testing::Test
        {
        protected:
            // Every test builds its page from these options: the webview2 backend with the temp
            // folder for user data, native integration on, and a provider that captures this.
            // Because of that capture, the fixture must outlive the component.
            WebBrowserComponent::Options pageOptions()
            {
                return WebBrowserComponent::Options {}
                    .withBackend (WebBrowserComponent::Options::Backend::webview2)
                    .withWinWebView2Options (WebBrowserComponent::Options::WinWebView2 {}
                                                 .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                    .withNativeIntegrationEnabled()
                    .withResourceProvider ([this] (const juce::String& path) -> std::optional<Resource> {
                        // The path is recorded before any match, so a path that ends in 404 is
                        // still listed. Requests refused before reaching the provider leave the
                        // list unchanged, which is how tests tell the two apart.
                        requestedPaths.add (path);

                        // Matching is exact and case-sensitive, so "/JS/APP.JS" falls through to
                        // an empty result.
                        if (path == "/" || path == "/index.html")
                            return makeResource (pageHtml, "text/html");

                        if (path == "/js/app.js")
                            return makeResource (appJs, "text/javascript");

                        // An empty optional is turned into a 404 with text/plain, as
                        // ServesTheProviderByPathOnly expects.
                        return {};
                    });
            }

            // Replaces any earlier component and reads its port straight away. A port above zero
            // shows that its server is listening.
            void createBrowser (const WebBrowserComponent::Options& options)
            {
                browser = std::make_unique<WebBrowserComponent> (options);
                port = browser->getServerPort();
                ASSERT_GT (port, 0);
            }

            // Uses the port and token of the current component, so it needs createBrowser first.
            // The tests treat a null result as a refused connection.
            std::unique_ptr<PageSocket> openPage()
            {
                return PageSocket::openAsPage (port, tokenOf (*browser));
            }

            juce::StringArray requestedPaths;
            std::unique_ptr<WebBrowserComponent> browser;
            int port = 0;
        };

        //==============================================================================
        TEST_F (WebViewLayer, RootUrlCarriesAFreshTokenPerComponent)
        {
            createBrowser (pageOptions());
            // A second component built from the same options, so tokens and ports can be compared
            // across components.
            const WebBrowserComponent other (pageOptions());

            const auto root = browser->getResourceProviderRoot();
            EXPECT_TRUE (root.startsWith ("http://127.0.0.1:" + juce::String (port) + "/?token="));
            // 64 characters, all from the lowercase hex alphabet checked on the next line.
            EXPECT_EQ (tokenOf (*browser).length(), 64);
            EXPECT_TRUE (tokenOf (*browser).containsOnly ("0123456789abcdef"));
            EXPECT_NE (tokenOf (*browser), tokenOf (other));
            EXPECT_NE (port, other.getServerPort());
            EXPECT_FALSE (browser->hasNativeBrowser()); // never on screen
        }

        TEST_F (WebViewLayer, ServesTheProviderByPathOnly)
        {
            createBrowser (pageOptions());
            const auto token = tokenOf (*browser).toStdString();

            // clang-format off
            struct Case { std::string target; juce::String providerSees; unsigned status; std::string contentType; };
            // The query and fragment are stripped before the provider sees the path, a token in
            // the query changes nothing, and paths keep their case. The last two cases show that a
            // miss yields 404 with text/plain.
            const Case cases[] = {
                { "/?token=" + token,           "/",            200, "text/html" },
                { "/index.html",                "/index.html",  200, "text/html" },
                { "/js/app.js?v=2&token=" + token, "/js/app.js", 200, "text/javascript" },
                { "/js/app.js#fragment",        "/js/app.js",   200, "text/javascript" },
                { "/missing.png",               "/missing.png", 404, "text/plain" },
                { "/JS/APP.JS",                 "/JS/APP.JS",   404, "text/plain" },
            };
            // clang-format on

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.target);
                requestedPaths.clear();
                const auto result = httpRequest (port, c.target);
                EXPECT_EQ (result.status, c.status);
                EXPECT_EQ (result.contentType, c.contentType);
                // The provider sees exactly one path per request, already stripped of its query or
                // fragment.
                EXPECT_EQ (requestedPaths, juce::StringArray (c.providerSees));
            }

            EXPECT_EQ (httpRequest (port, "/js/app.js").body, appJs); // byte for byte

            // HEAD reports the length a GET would return, here "26", but sends no body.
            const auto head = httpRequest (port, "/js/app.js", {}, http::verb::head);
            EXPECT_EQ (head.status, 200u);
            EXPECT_EQ (head.contentLength, std::to_string (appJs.size()));
            EXPECT_TRUE (head.body.empty());

            // POST is refused with 405 before the provider is consulted, so requestedPaths stays
            // empty.
            requestedPaths.clear();
            EXPECT_EQ (httpRequest (port, "/js/app.js", {}, http::verb::post).status, 405u);
            EXPECT_TRUE (requestedPaths.isEmpty());
        }

        TEST_F (WebViewLayer, HtmlGetsTheShimBeforeThePagesOwnScripts)
        {
            // The function name "sum" must appear in the injected __juce__functions list; its body
            // never runs here.
            auto options = pageOptions()
                               .withNativeFunction ("sum", [] (const auto&, auto complete) { complete ({}); });
            WebSliderRelay slider ("cutoff");
            WebToggleButtonRelay toggle ("bypass");
            WebComboBoxRelay combo ("mode");
            // Each relay adds its name to the matching list in the initialisation data: sliders,
            // toggles and comboBoxes.
            options = options.withOptionsFrom (slider).withOptionsFrom (toggle).withOptionsFrom (combo);
            createBrowser (options);

            const auto html = juce::String (httpRequest (port, "/").body);
            const auto shimAt = html.indexOf ("<script>");
            // The original head tag is rewritten: an empty data: icon link and the shim script
            // come right after <head>, ahead of any script of the page.
            EXPECT_TRUE (html.startsWith ("<!DOCTYPE html>\n<html lang=\"en\">\n<head><link rel=\"icon\" href=\"data:,\"><script>"));
            EXPECT_LT (shimAt, html.indexOf ("<script type=\"module\">"));
            // Everything that followed <head> in the provider's page is kept unchanged as the
            // tail.
            EXPECT_TRUE (html.endsWith (juce::String (pageHtml).fromFirstOccurrenceOf ("<head>", false, false)));

            // The initialisation data the frontend library reads.
            for (const auto* expected : { "\"__juce__platform\": []", "\"__juce__functions\": [\"sum\"]",
                                          "\"__juce__sliders\": [\"cutoff\"]", "\"__juce__toggles\": [\"bypass\"]",
                                          "\"__juce__comboBoxes\": [\"mode\"]", "\"__juce__registeredGlobalEventIds\"" })
                EXPECT_TRUE (html.contains (expected)) << expected;

            // Without native integration the page is served untouched.
            const WebBrowserComponent plain (WebBrowserComponent::Options {}.withResourceProvider (
                [] (const juce::String&) { return std::optional<Resource> (makeResource (pageHtml, "text/html")); }));
            // No native integration is requested, so the body equals pageHtml exactly.
            EXPECT_EQ (httpRequest (plain.getServerPort(), "/").body, pageHtml);
        }

        TEST_F (WebViewLayer, EveryRequestMustNameTheServerItself)
        {
            createBrowser (pageOptions());

            // Refused hosts: the localhost alias, the right address with no port or the wrong
            // port, a different name with the right port, and an empty Host. Only the form that
            // httpRequest sends by default gets through.
            for (const auto& host : { std::string ("localhost:") + std::to_string (port), std::string ("127.0.0.1"),
                                      std::string ("127.0.0.1:1"), std::string ("rebound.example:") + std::to_string (port),
                                      std::string() })
            {
                SCOPED_TRACE (host);
                EXPECT_EQ (httpRequest (port, "/index.html", host).status, 403u);
            }

            // Every refused request was stopped before the provider, since no path was recorded.
            EXPECT_TRUE (requestedPaths.isEmpty());
            EXPECT_EQ (httpRequest (port, "/index.html").status, 200u);
        }

        TEST_F (WebViewLayer, OnlyThePageWithTheTokenMayOpenTheSocket)
        {
            createBrowser (pageOptions());
            const auto token = tokenOf (*browser).toStdString();
            auto wrongToken = token;
            // Flips one hex digit, 'a' to 'b' or anything else to 'a'. The token keeps its
            // 64-character length and hex alphabet, so only its value differs.
            wrongToken[10] = wrongToken[10] == 'a' ? 'b' : 'a';
            const auto path = std::string ("/__webview__/socket");

            // clang-format off
            struct Case { const char* what; PageSocket::Upgrade upgrade; };
            // The second and third fields give the Host and Origin that PageSocket sends, with
            // braces meaning its default and nullopt meaning no Origin. Each case breaks exactly
            // one of host, origin or token. "other component" uses a token that is valid, but for
            // a temporary component.
            const Case refused[] = {
                { "wrong host",       { path + "?token=" + token, "localhost:" + std::to_string (port), originOf (port) } },
                { "rebound host",     { path + "?token=" + token, "attacker.example:" + std::to_string (port), originOf (port) } },
                { "foreign origin",   { path + "?token=" + token, {}, std::string ("http://attacker.example") } },
                { "other port",       { path + "?token=" + token, {}, std::string ("http://127.0.0.1:1") } },
                { "missing origin",   { path + "?token=" + token, {}, std::nullopt } },
                { "no token",         { path, {}, originOf (port) } },
                { "empty token",      { path + "?token=", {}, originOf (port) } },
                { "wrong token",      { path + "?token=" + wrongToken, {}, originOf (port) } },
                { "short token",      { path + "?token=" + token.substr (0, 63), {}, originOf (port) } },
                { "other component",  { path + "?token=" + tokenOf (WebBrowserComponent (pageOptions())).toStdString(), {}, originOf (port) } },
            };
            // clang-format on

            for (const auto& c : refused)
            {
                SCOPED_TRACE (c.what);
                unsigned status = 0;
                // The status out-parameter receives the HTTP status of the refused upgrade. Every
                // case must yield 403 and no socket.
                EXPECT_EQ (PageSocket::open (port, c.upgrade, &status), nullptr);
                EXPECT_EQ (status, 403u);
            }

            // The default host, the page's own origin and the full token together are accepted.
            EXPECT_NE (PageSocket::open (port, { path + "?token=" + token, {}, originOf (port) }), nullptr);
        }

        //==============================================================================
        TEST_F (WebViewLayer, NativeCallsRoundTripThroughTheSocket)
        {
            // Holds the completion of "later" so that the test itself can answer the call
            // afterwards.
            WebBrowserComponent::NativeFunctionCompletion deferred;
            juce::Array<juce::var> deferredArguments;

            createBrowser (pageOptions()
                               .withNativeFunction ("sum", [] (const WebBrowserComponent::NativeFunctionArguments& args, auto complete) {
                                   double total = 0;
                                   for (const auto& a : args)
                                       total += static_cast<double> (a);
                                   complete (total);
                                   // Calling the completion a second time must send nothing; the
                                   // last block of the test proves this.
                                   complete ("a second answer is never sent");
                               })
                               .withNativeFunction ("later", [&] (const auto& args, auto complete) {
                                   deferredArguments = args;
                                   deferred = std::move (complete);
                               }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // Builds a __juce__invoke event. The answer comes back as __juce__complete, with
            // promiseId equal to the resultId sent.
            auto invoke = [] (const juce::String& name, juce::Array<juce::var> params, int resultId) {
                return pageEvent ("__juce__invoke", object ({ { "name", name }, { "params", params }, { "resultId", resultId } }));
            };

            page->send (invoke ("sum", { 2, 3.5, "4" }, 7));
            auto answer = page->readEvent ("__juce__complete");
            ASSERT_TRUE (answer.has_value());
            EXPECT_EQ (static_cast<int> ((*answer)["promiseId"]), 7);
            EXPECT_DOUBLE_EQ (static_cast<double> ((*answer)["result"]), 9.5);

            // An unknown name is answered with the reason, and an answer may come later.
            page->send (invoke ("noSuchFunction", {}, 8));
            answer = page->readEvent ("__juce__complete");
            ASSERT_TRUE (answer.has_value());
            EXPECT_EQ (static_cast<int> ((*answer)["promiseId"]), 8);
            EXPECT_EQ ((*answer)["error"]["reason"], juce::var ("unknownFunction"));
            EXPECT_FALSE (answer->hasProperty ("result"));

            page->send (invoke ("later", { "x" }, 9));
            // The call is handled asynchronously, so messages are dispatched until the handler has
            // stored its completion.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return deferred != nullptr; }));
            EXPECT_EQ (deferredArguments, juce::Array<juce::var> { juce::var ("x") });

            juce::Array<juce::var> list { 1, "two" };
            // The answer sent long after the call still carries id 9 and the list unchanged.
            deferred (list);
            answer = page->readEvent ("__juce__complete");
            ASSERT_TRUE (answer.has_value());
            EXPECT_EQ (static_cast<int> ((*answer)["promiseId"]), 9);
            EXPECT_EQ ((*answer)["result"], juce::var (list));

            // The second answer of "sum" was dropped: the next message is the next call's answer.
            page->send (invoke ("sum", {}, 10));
            // read returns the next message of any kind, so a stray second "sum" answer with
            // promiseId 7 would show up here instead of 10.
            answer = page->read();
            ASSERT_TRUE (answer.has_value());
            EXPECT_EQ (static_cast<int> ((*answer)["payload"]["promiseId"]), 10);
        }

        TEST_F (WebViewLayer, MalformedMessagesAreIgnoredAndOnesNestedTooDeeplyAreAnsweredWithTheReason)
        {
            int calls = 0;
            createBrowser (pageOptions()
                               .withNativeFunction ("ping", [&] (const auto&, auto complete) { ++calls; complete ("pong"); })
                               .withEventListener ("custom", [&] (const juce::var&) { ++calls; }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // 200 KB, well under the message limit, and far deeper than any stack could recurse;
            // and one level past the limit.
            const auto deep = std::string (100000, '[') + std::string (100000, ']');
            // Thirty-one opening brackets around the string literal "]]", whose brackets sit
            // inside quotes and must not count as nesting.
            const auto justTooDeep = std::string (31, '[') + "\"]]\"" + std::string (31, ']');

            // Invalid JSON, JSON that is not an object, an object with no eventId, and calls
            // missing their payload, params or resultId, plus deep nesting in each position. None
            // may produce an answer or a call. The deep-call loop after this proves it, because
            // any stray answer would be read there with the wrong promiseId.
            for (const auto& junk : { std::string ("{not json"), std::string ("[1,2,3]"), std::string ("42"), std::string ("\"text\""),
                                      std::string ("{}"), std::string ("{\"eventId\":\"__juce__invoke\"}"),
                                      std::string ("{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"ping\"}}"),
                                      deep,
                                      "{\"eventId\":\"custom\",\"payload\":" + deep + "}",
                                      "{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"ping\",\"params\":" + deep + "}}" })
                page->send (junk);

            // A call whose id can still be read is answered, whatever its arguments hold, and
            // wherever its id stands.
            // clang-format off
            const struct { const char* what; std::string message; int resultId; } deepCalls[] = {
                { "deep arguments",          R"({"eventId":"__juce__invoke","payload":{"name":"ping","params":)" + deep + R"(,"resultId":2}})", 2 },
                { "id first",                R"({"eventId":"__juce__invoke","payload":{"resultId":3,"name":"ping","params":[)" + justTooDeep + "]}}", 3 },
                { "brackets in strings",     R"({"eventId":"__juce__invoke","payload":{"name":"p]}ing","params":[")}]\"", )" + deep + R"(],"resultId":4}})", 4 },
            };
            // clang-format on

            for (const auto& c : deepCalls)
            {
                SCOPED_TRACE (c.what);
                page->send (c.message);
                const auto answer = page->readEvent ("__juce__complete");
                ASSERT_TRUE (answer.has_value());
                EXPECT_EQ (static_cast<int> ((*answer)["promiseId"]), c.resultId);
                EXPECT_EQ ((*answer)["error"]["reason"], juce::var ("tooDeep"));
                // The error message names the depth limit, 32.
                EXPECT_TRUE ((*answer)["error"]["message"].toString().contains ("32"));
            }

            page->send (pageEvent ("custom", 1));
            page->send (pageEvent ("__juce__invoke", object ({ { "name", "ping" }, { "params", juce::Array<juce::var>() }, { "resultId", 1 } })));

            const auto answer = page->readEvent ("__juce__complete");
            ASSERT_TRUE (answer.has_value());
            EXPECT_EQ ((*answer)["result"], juce::var ("pong"));
            // Two calls means the custom listener and ping each ran once, and none of the junk
            // above reached either of them.
            EXPECT_EQ (calls, 2);

            // The answer to an evaluation that nests too deeply fails instead of never coming.
            std::optional<WebBrowserComponent::EvaluationResult> result;
            // The callback makes the component ask the page for a result, so it sends an
            // "evaluate" id that the reply must echo.
            browser->evaluateJavascript ("deep()", [&] (auto r) { result = r; });
            const auto evaluation = page->read();
            ASSERT_TRUE (evaluation.has_value());
            // JSON::toString of the id embeds it as raw JSON beside a result nested 100000 levels
            // deep.
            page->send (R"({"evaluationResult":)" + juce::JSON::toString ((*evaluation)["evaluate"]).toStdString() + R"(,"result":)" + deep + "}");
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return result.has_value(); }));
            ASSERT_NE (result->getError(), nullptr);
            // The callback receives an error whose message mentions "deeper" rather than waiting
            // forever.
            EXPECT_TRUE (result->getError()->message.contains ("deeper"));
        }

        TEST_F (WebViewLayer, ACallWithANulCharacterIsStillAnswered)
        {
            // Echoes its arguments as one array, so the answer shows exactly what the native
            // received.
            createBrowser (pageOptions().withNativeFunction ("echo", [] (const WebBrowserComponent::NativeFunctionArguments& args, auto complete) {
                complete (juce::var (args));
            }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // A juce::String cannot hold U+0000: a string holding one reaches the native as null, which
            // every native takes for a missing argument.
            // clang-format off
            struct Case { const char* params; const char* argumentsSeen; };
            // A NUL inside a string value turns that whole value into null. A NUL in a key becomes
            // U+FFFD. An escaped backslash followed by u0000 is plain text, not a NUL. A
            // single-quoted string is read as well.
            const Case cases[] = {
                { R"(["nul\u0000byte"])",                   "[null]" },
                { R"(["\u0000", "plain", 3])",              R"([null, "plain", 3])" },
                { R"(['single\u0000quoted', "x"])",         R"([null, "x"])" },
                { R"(["an escaped \\u0000 is no NUL"])",   R"(["an escaped \\u0000 is no NUL"])" },
                { R"([{"na\u0000me": "\u0000"}])",         R"([{"na\ufffdme": null}])" },
                { R"([["a\"\u0000"], "b"])",                R"([[null], "b"])" },
            };
            // clang-format on

            int resultId = 0;

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.params);
                // Each case gets the next id (1, 2, 3 and so on), so every answer can be matched
                // to its call.
                ++resultId;
                page->send (std::string (R"({"eventId":"__juce__invoke","payload":{"name":"echo","params":)") + c.params
                            + R"(,"resultId":)" + std::to_string (resultId) + "}}");

                const auto answer = page->readEvent ("__juce__complete");
                ASSERT_TRUE (answer.has_value());
                EXPECT_EQ (static_cast<int> ((*answer)["promiseId"]), resultId);
                // Both sides go through JSON::toString with the same flag, so only content is
                // compared and formatting differences vanish.
                EXPECT_EQ (juce::JSON::toString ((*answer)["result"], true), juce::JSON::toString (juce::JSON::parse (c.argumentsSeen), true));
            }
        }

        TEST_F (WebViewLayer, AMessageOverOneMebibyteClosesTheSocket)
        {
            int calls = 0;
            createBrowser (pageOptions().withNativeFunction ("ping", [&] (const auto&, auto complete) { ++calls; complete (true); }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // Exactly the limit is still read (and, not being JSON, ignored).
            page->send (std::string (std::size_t { 1 } << 20, 'x'));
            page->send (pageEvent ("__juce__invoke", object ({ { "name", "ping" }, { "params", juce::Array<juce::var>() }, { "resultId", 1 } })));
            EXPECT_TRUE (page->readEvent ("__juce__complete").has_value());

            // 1048577 bytes, one over the limit, makes the server close the socket before any
            // further call. The ping count therefore stays at 1.
            page->send (std::string ((std::size_t { 1 } << 20) + 1, 'x'));
            EXPECT_TRUE (page->isClosedByServer());
            EXPECT_EQ (calls, 1);

            // The server itself lives on.
            EXPECT_NE (openPage(), nullptr);
        }

        TEST_F (WebViewLayer, EvaluatesScriptsInTheConnectedPage)
        {
            createBrowser (pageOptions());

            // With no page connected, an evaluation that wants a result completes with an error
            // rather than waiting for a page.
            std::optional<WebBrowserComponent::EvaluationResult> noPage;
            browser->evaluateJavascript ("1 + 1", [&] (auto r) { noPage = r; });
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return noPage.has_value(); }));
            ASSERT_NE (noPage->getError(), nullptr);

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // Without a callback the message carries wantsResult false, and no answer is expected.
            browser->evaluateJavascript ("updateMeterLevels(0, 100);");
            auto message = page->read();
            ASSERT_TRUE (message.has_value());
            EXPECT_EQ ((*message)["script"], juce::var ("updateMeterLevels(0, 100);"));
            EXPECT_FALSE (static_cast<bool> ((*message)["wantsResult"]));

            std::optional<WebBrowserComponent::EvaluationResult> result;
            // With a callback the message carries wantsResult true and an "evaluate" id to answer
            // with.
            browser->evaluateJavascript ("6 * 7", [&] (auto r) { result = r; });
            message = page->read();
            ASSERT_TRUE (message.has_value());
            EXPECT_TRUE (static_cast<bool> ((*message)["wantsResult"]));

            // The reply pairs the echoed id with the result 42, which the callback then receives.
            page->send (object ({ { "evaluationResult", (*message)["evaluate"] }, { "result", 42 } }));
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return result.has_value(); }));
            ASSERT_NE (result->getResult(), nullptr);
            EXPECT_EQ (*result->getResult(), juce::var (42));
        }

        TEST_F (WebViewLayer, ThePortClosesWithTheComponent)
        {
            createBrowser (pageOptions());
            auto page = openPage();
            ASSERT_NE (page, nullptr);
            ASSERT_TRUE (canConnect (port));

            // Destroying the component closes both the page's connection and the listening socket.
            browser.reset();

            EXPECT_TRUE (page->isClosedByServer());
            EXPECT_FALSE (canConnect (port));
        }

        TEST_F (WebViewLayer, AHandlerMayDestroyTheComponent)
        {
            WebBrowserComponent::NativeFunctionCompletion late;

            createBrowser (pageOptions()
                               .withNativeFunction ("keep", [&] (const auto&, auto complete) { late = std::move (complete); })
                               .withNativeFunction ("close", [&] (const auto&, auto complete) {
                                   browser.reset();
                                   complete (true); // the component is gone: nothing is sent
                               }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            auto invoke = [] (const char* name, int id) {
                return pageEvent ("__juce__invoke", object ({ { "name", name }, { "params", juce::Array<juce::var>() }, { "resultId", id } }));
            };

            page->send (invoke ("keep", 1));
            page->send (invoke ("close", 2));

            // The close call is handled asynchronously, so messages are dispatched until the
            // component has been destroyed.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return browser == nullptr; }));
            ASSERT_NE (late, nullptr);
            late ("an answer that comes too late"); // must not reach the destroyed component

            EXPECT_TRUE (page->isClosedByServer());
            EXPECT_FALSE (canConnect (port));
        }

        TEST_F (WebViewLayer, AFloodOfIdleConnectionsNeitherFillsTheServerNorLocksThePageOut)
        {
            int calls = 0;
            createBrowser (pageOptions().withNativeFunction ("ping", [&] (const auto&, auto complete) { ++calls; complete (calls); }));

            auto page = openPage();
            ASSERT_NE (page, nullptr);

            std::vector<std::unique_ptr<RawConnection>> flood;

            // 200 raw connections that never send a byte, all made while the page's socket is
            // open.
            for (int i = 0; i < 200; ++i)
            {
                flood.push_back (std::make_unique<RawConnection> (port));
                ASSERT_TRUE (flood.back()->isConnected());
            }

            // The server takes every one, keeping the newest and closing the oldest.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return flood[flood.size() - 17]->readAvailable(); }));
            // At most 17 of this process's descriptors are bound to the port, 1 plus 16, however
            // many of the 200 client ends are still open.
            EXPECT_LE (serverSideDescriptors (port).size(), 1u + 16u);

            // The page's socket was never the one to go, and the page still loads and connects.
            auto invoke = [] (int id) { return pageEvent ("__juce__invoke", object ({ { "name", "ping" }, { "params", juce::Array<juce::var>() }, { "resultId", id } })); };
            page->send (invoke (1));
            EXPECT_TRUE (page->readEvent ("__juce__complete").has_value());
            EXPECT_EQ (httpRequest (port, "/").status, 200u);

            auto secondPage = openPage();
            ASSERT_NE (secondPage, nullptr);
            secondPage->send (invoke (2));
            EXPECT_TRUE (secondPage->readEvent ("__juce__complete").has_value());
            // Opening a second page must not raise the count past the same bound.
            EXPECT_LE (serverSideDescriptors (port).size(), 1u + 16u);
        }

        TEST_F (WebViewLayer, WhileAFloodWithoutTheTokenChurnsThePagesOwnConnectionsAlwaysGetIn)
        {
            createBrowser (pageOptions().withNativeFunction ("ping", [] (const auto&, auto complete) { complete (true); }));
            const auto token = tokenOf (*browser).toStdString();

            // Another local process keeps opening connections as fast as it can, idle ones and
            // requests without the token, holding the newest few dozen.
            std::atomic<bool> flooding { true };
            std::atomic<int> opened { 0 };
            // Opens connections as fast as it can and sends every second one an upgrade request
            // without a token. It drops the oldest once more than 48 are held, so at most 48 stay
            // open.
            std::thread flood ([&] {
                std::deque<std::unique_ptr<RawConnection>> held;

                for (int i = 0; flooding; ++i)
                {
                    held.push_back (std::make_unique<RawConnection> (port));

                    if (i % 2 == 1)
                        held.back()->send ("GET /__webview__/socket HTTP/1.1\r\nHost: " + hostOf (port) + "\r\nUpgrade: websocket\r\n\r\n");

                    if (held.size() > 48)
                        held.pop_front();

                    // Counts every connection opened, so the check after join can tell whether the
                    // flood was heavy enough to mean anything.
                    ++opened;
                }
            });

            // A connection that has not sent its first bytes yet looks like any of the flood's idle
            // ones, so on a loaded machine, where the page can be held up between connecting and
            // sending, one may be pushed out before it shows the token. The page then opens its
            // socket again, as it always does when one closes: what counts is that it gets in.
            auto pageGetsIn = [&] (int id) {
                for (int attempt = 0; attempt < 2; ++attempt)
                {
                    if (auto page = openPage(); page != nullptr)
                    {
                        page->send (pageEvent ("__juce__invoke", object ({ { "name", "ping" }, { "params", juce::Array<juce::var>() }, { "resultId", id } })));

                        if (page->readEvent ("__juce__complete").has_value())
                            return true;
                    }
                }

                return false;
            };

            int socketsOpened = 0, documentsServed = 0;
            // Each of the 20 rounds must both open a working socket, within two attempts, and
            // fetch the page with the token.
            constexpr int tries = 20;

            for (int i = 0; i < tries; ++i)
            {
                socketsOpened += pageGetsIn (i) ? 1 : 0;
                documentsServed += httpRequest (port, "/?token=" + token).status == 200u ? 1 : 0;
            }

            flooding = false;
            flood.join();
            // More than 1000 connections during the 20 rounds shows that the server really was
            // under load.
            EXPECT_GT (opened.load(), 1000) << "the flood was too slow to test anything";
            EXPECT_EQ (socketsOpened, tries);
            EXPECT_EQ (documentsServed, tries);

            // Once the flood is over the server is as it was: few descriptors, and open to anyone.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return serverSideDescriptors (port).size() <= 2u; }, std::chrono::seconds (5)));
            EXPECT_EQ (httpRequest (port, "/").status, 200u);
            EXPECT_NE (openPage(), nullptr);
        }

        TEST_F (WebViewLayer, AConnectionWithoutACompleteRequestClosesWithinSeconds)
        {
            createBrowser (pageOptions().withNativeFunction ("ping", [] (const auto&, auto complete) { complete (true); }));
            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // silent sends nothing, trickling sends a request line and one header but never the
            // blank line that ends the headers, and slowButComplete sends a full request after one
            // second.
            RawConnection silent (port), trickling (port), slowButComplete (port);
            trickling.send ("GET / HTTP/1.1\r\nHost: " + hostOf (port) + "\r\n");

            dispatchMessagesFor (std::chrono::seconds (1));
            slowButComplete.send ("GET / HTTP/1.1\r\nHost: " + hostOf (port) + "\r\n\r\n");

            // Without the token a connection has two seconds to deliver its first request.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return silent.readAvailable() && trickling.readAvailable(); },
                                                std::chrono::seconds (3)));
            // Both are closed without a single byte of response.
            EXPECT_TRUE (silent.received.empty());
            EXPECT_TRUE (trickling.received.empty());
            slowButComplete.readAvailable();
            // rfind with position 0 checks the prefix: the request sent after about one second,
            // well within the limit, is answered 200.
            EXPECT_EQ (slowButComplete.received.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u);

            // An authenticated socket may idle as long as it likes.
            page->send (pageEvent ("__juce__invoke", object ({ { "name", "ping" }, { "params", juce::Array<juce::var>() }, { "resultId", 1 } })));
            EXPECT_TRUE (page->readEvent ("__juce__complete").has_value());
        }

        TEST_F (WebViewLayer, AcceptingWaitsWithoutSpinningWhileNoDescriptorIsLeft)
        {
            createBrowser (pageOptions());

            RawConnection client (port);
            ASSERT_TRUE (client.isConnected());
            // The request is sent before the descriptors run out. It must wait, unanswered, until
            // descriptors are free again.
            client.send ("GET / HTTP/1.1\r\nHost: " + hostOf (port) + "\r\nConnection: close\r\n\r\n");

            {
                // Scoped, so that every descriptor is closed and the limit restored before the
                // final check.
                DescriptorsUsedUp noneLeft;
                ASSERT_TRUE (noneLeft.exhausted);

                // A server spinning on the ready listening socket would use most of this thread's time.
                const auto cpuBefore = threadCpuTime();
                dispatchMessagesFor (std::chrono::seconds (2));
                // Under 200 ms of CPU time over two seconds, that is under 10% of the thread,
                // means the server is waiting rather than retrying in a loop.
                EXPECT_LT (threadCpuTime() - cpuBefore, std::chrono::milliseconds (200));
                EXPECT_FALSE (client.readAvailable());
                EXPECT_TRUE (client.received.empty());

                // As soon as descriptors free up, the waiting connection is served.
                noneLeft.release();
                EXPECT_TRUE (dispatchMessagesUntil ([&] { return client.readAvailable(); }));
            }

            EXPECT_EQ (client.received.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u);
        }

        TEST_F (WebViewLayer, ServerSocketsAreCloseOnExec)
        {
            createBrowser (pageOptions());
            auto page = openPage();
            ASSERT_NE (page, nullptr);

            // The listening socket and the accepted connection.
            const auto descriptors = serverSideDescriptors (port);
            // Exactly two: the listening socket and the connection accepted for the page.
            EXPECT_EQ (descriptors.size(), 2u);

            for (auto fd : descriptors)
                EXPECT_NE (::fcntl (fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
        }

        //==============================================================================
        class WebViewRelays : public WebViewLayer
        {
        protected:
            // Builds the component with all three relays, attaches each parameter to its relay,
            // and only then opens the page. Every test starts from an open page socket.
            void SetUp() override
            {
                createBrowser (pageOptions().withOptionsFrom (cutoffRelay).withOptionsFrom (modeRelay).withOptionsFrom (bypassRelay));
                cutoffAttachment = std::make_unique<WebSliderParameterAttachment> (*processor.cutoff, cutoffRelay, nullptr);
                modeAttachment = std::make_unique<WebComboBoxParameterAttachment> (*processor.mode, modeRelay, nullptr);
                bypassAttachment = std::make_unique<WebToggleButtonParameterAttachment> (*processor.bypass, bypassRelay, nullptr);
                page = openPage();
                ASSERT_NE (page, nullptr);
            }

            // Closes the page first, then the attachments in reverse order of creation, then the
            // component.
            void TearDown() override
            {
                page.reset();
                bypassAttachment.reset();
                modeAttachment.reset();
                cutoffAttachment.reset();
                browser.reset();
            }

            // Builds the payload of a relay event. "value" is added only when one is given, so
            // requestInitialUpdate and the drag events carry eventType alone.
            static juce::var eventOfType (const char* type, std::optional<juce::var> value = {})
            {
                auto payload = object ({ { "eventType", type } });

                if (value.has_value())
                    payload.getDynamicObject()->setProperty ("value", *value);

                return payload;
            }

            // Declared before the relays and attachments, so it is destroyed after them, because
            // members are destroyed in reverse order.
            TestProcessor processor;
            WebSliderRelay cutoffRelay { "cutoff" };
            WebComboBoxRelay modeRelay { "mode" };
            WebToggleButtonRelay bypassRelay { "bypass" };
            std::unique_ptr<WebSliderParameterAttachment> cutoffAttachment;
            std::unique_ptr<WebComboBoxParameterAttachment> modeAttachment;
            std::unique_ptr<WebToggleButtonParameterAttachment> bypassAttachment;
            std::unique_ptr<PageSocket> page;
        };

        TEST_F (WebViewRelays, SliderStartsFromTheParameterAndFollowsItsDrag)
        {
            // Asks for the slider's state. The page receives propertiesChanged first and then
            // valueChanged.
            page->send (pageEvent ("__juce__slidercutoff", eventOfType ("requestInitialUpdate")));

            const auto properties = page->readEvent ("__juce__slidercutoff", "propertiesChanged");
            ASSERT_TRUE (properties.has_value());
            EXPECT_DOUBLE_EQ (static_cast<double> ((*properties)["start"]), 20.0);
            EXPECT_DOUBLE_EQ (static_cast<double> ((*properties)["end"]), 20000.0);
            EXPECT_DOUBLE_EQ (static_cast<double> ((*properties)["skew"]), 0.25);
            EXPECT_EQ ((*properties)["name"], juce::var ("Cutoff"));
            EXPECT_EQ ((*properties)["label"], juce::var ("Hz"));
            // Compared through the base class, so the count is the one the host sees for this
            // parameter.
            EXPECT_EQ (static_cast<int> ((*properties)["numSteps"]), static_cast<juce::AudioProcessorParameter*> (processor.cutoff)->getNumSteps());
            EXPECT_DOUBLE_EQ (static_cast<double> ((*properties)["interval"]), 0.0);
            EXPECT_EQ (static_cast<int> ((*properties)["parameterIndex"]), 0);

            // The value travels in the parameter's own units.
            auto value = page->readEvent ("__juce__slidercutoff", "valueChanged");
            ASSERT_TRUE (value.has_value());
            EXPECT_NEAR (static_cast<double> ((*value)["value"]), 1000.0, 0.01);

            processor.hostLog.clear();
            // A drag wraps both changes in one gesture: begin, change, change, end, all logged for
            // index 0.
            page->send (pageEvent ("__juce__slidercutoff", eventOfType ("sliderDragStarted")));
            page->send (pageEvent ("__juce__slidercutoff", eventOfType ("valueChanged", 440.0)));
            page->send (pageEvent ("__juce__slidercutoff", eventOfType ("valueChanged", 880.0)));
            page->send (pageEvent ("__juce__slidercutoff", eventOfType ("sliderDragEnded")));

            ASSERT_TRUE (dispatchMessagesUntil ([&] { return processor.hostLog.contains ("end 0"); }));
            EXPECT_EQ (processor.hostLog, juce::StringArray ({ "begin 0", "change 0", "change 0", "end 0" }));
            // The last value sent, 880, is the one the parameter keeps.
            EXPECT_NEAR (processor.cutoff->get(), 880.0f, 0.01f);

            // A change from the host moves the page's slider.
            processor.cutoff->setValueNotifyingHost (processor.cutoff->convertTo0to1 (5000.0f));
            bool seen = false;

            // Earlier valueChanged events may still be queued, so up to 8 are read until one shows
            // 5000.
            for (int i = 0; i < 8 && ! seen; ++i)
            {
                value = page->readEvent ("__juce__slidercutoff", "valueChanged");
                ASSERT_TRUE (value.has_value());
                seen = std::abs (static_cast<double> ((*value)["value"]) - 5000.0) < 0.5;
            }

            EXPECT_TRUE (seen);
        }

        TEST_F (WebViewRelays, ComboBoxAnswersToComboStates)
        {
            page->send (pageEvent ("__juce__comboBoxmode", eventOfType ("requestInitialUpdate")));

            const auto properties = page->readEvent ("__juce__comboBoxmode", "propertiesChanged");
            ASSERT_TRUE (properties.has_value());
            // Choices travel as an array of their names.
            EXPECT_EQ ((*properties)["choices"], juce::var (juce::Array<juce::var> { "Off", "Ping", "Pong" }));
            EXPECT_EQ ((*properties)["name"], juce::var ("Mode"));
            EXPECT_EQ (static_cast<int> ((*properties)["parameterIndex"]), 1);
            auto value = page->readEvent ("__juce__comboBoxmode", "valueChanged");
            ASSERT_TRUE (value.has_value());
            EXPECT_DOUBLE_EQ (static_cast<double> ((*value)["value"]), 0.0);

            // The page's setChoiceIndex(2) of three choices sends 2 / (3 - 1).
            processor.hostLog.clear();
            // A single change is wrapped as begin, change and end for index 1, and lands on index
            // 2.
            page->send (pageEvent ("__juce__comboBoxmode", eventOfType ("valueChanged", 1.0)));
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return processor.mode->getIndex() == 2; }));
            EXPECT_EQ (processor.hostLog, juce::StringArray ({ "begin 1", "change 1", "end 1" }));

            // Events meant for a slider of that name reach nothing.
            page->send (pageEvent ("__juce__slidermode", eventOfType ("valueChanged", 0.0)));
            // The host picks index 1, which reaches the page as 1 / (3 - 1) = 0.5.
            processor.mode->setValueNotifyingHost (processor.mode->convertTo0to1 (1.0f));

            // Queued valueChanged events are skipped until the one showing 0.5 arrives, at most 8
            // reads.
            for (int i = 0; i < 8; ++i)
            {
                value = page->readEvent ("__juce__comboBoxmode", "valueChanged");
                ASSERT_TRUE (value.has_value());

                if (std::abs (static_cast<double> ((*value)["value"]) - 0.5) < 1.0e-6)
                    break;
            }

            EXPECT_DOUBLE_EQ (static_cast<double> ((*value)["value"]), 0.5);
            // Index 1 remains, so the event sent to the slider name changed nothing.
            EXPECT_EQ (processor.mode->getIndex(), 1);
        }

        TEST_F (WebViewRelays, ToggleSetsTheParameterInOneGesture)
        {
            page->send (pageEvent ("__juce__togglebypass", eventOfType ("requestInitialUpdate")));
            const auto properties = page->readEvent ("__juce__togglebypass", "propertiesChanged");
            ASSERT_TRUE (properties.has_value());
            EXPECT_EQ ((*properties)["name"], juce::var ("Bypass"));
            EXPECT_EQ (static_cast<int> ((*properties)["parameterIndex"]), 2);
            auto value = page->readEvent ("__juce__togglebypass", "valueChanged");
            ASSERT_TRUE (value.has_value());
            EXPECT_EQ ((*value)["value"], juce::var (false));

            processor.hostLog.clear();
            // One toggle from the page becomes one whole gesture for index 2: begin, change, end.
            page->send (pageEvent ("__juce__togglebypass", eventOfType ("valueChanged", true)));
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return processor.bypass->get(); }));
            EXPECT_EQ (processor.hostLog, juce::StringArray ({ "begin 2", "change 2", "end 2" }));

            // The host clears bypass, and the page should see false after any queued events.
            processor.bypass->setValueNotifyingHost (0.0f);

            for (int i = 0; i < 8; ++i)
            {
                value = page->readEvent ("__juce__togglebypass", "valueChanged");
                ASSERT_TRUE (value.has_value());

                if ((*value)["value"] == juce::var (false))
                    break;
            }

            EXPECT_EQ ((*value)["value"], juce::var (false));
        }

        TEST_F (WebViewRelays, RelaysOutliveTheComponentSafely)
        {
            // The attachment goes first, so only the relay itself outlives the component.
            cutoffAttachment.reset();
            browser.reset();

            // With the component gone a relay has nowhere to send, and says so by doing nothing.
            cutoffRelay.setValue (0.5f);
            // The relay still keeps the value locally, even though it has no component left to
            // send it to.
            EXPECT_FLOAT_EQ (cutoffRelay.getValue(), 0.5f);
        }
    }
}
