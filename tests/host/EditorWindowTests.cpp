// The editor in a real window of a busy, multi-threaded host (editor_host, under an Xvfb display of
// its own): the web view runs in the helper program beside the plug-in's binary, its page
// connects, and nothing of it outlives the window or the host.

#include "HostTestSupport.h"
#include "ProcessWatch.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <sstream>
#include <thread>

using namespace hosttest;
using namespace hosttest::processes;
using namespace std::chrono_literals;

namespace
{
    bool pageConnected (pid_t host)
    {
        return ! webViewProcessesOf (host).empty() && hasConnectionToItsPort (host);
    }

    class EditorWindow : public ::testing::TestWithParam<Format>
    {
    protected:
        void SetUp() override
        {
            if (! display.isRunning())
                GTEST_SKIP() << "no Xvfb display";

            errors = folder.getFile().getChildFile ("stderr.txt");
            ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
        }

        void TearDown() override { folder.getFile().deleteRecursively(); }

        // The host without the allocator checks of the other host tests, which would follow it into
        // the helper and the browser engine.
        std::unique_ptr<ChildProgram> startHost (const juce::File& bundle)
        {
            const auto environment = environmentWith ({ { "DISPLAY", display.name() }, { "LD_PRELOAD", "" }, { "MALLOC_CHECK_", "" } });
            return std::make_unique<ChildProgram> (std::vector<std::string> { EDITOR_HOST_PROGRAM, bundle.getFullPathName().toStdString() },
                                                   environment, errors.getFullPathName().toStdString());
        }

        std::string hostErrors() const { return errors.loadFileAsString().toStdString(); }

        // Opens the host's window and waits for its page; the caller checks HasFatalFailure().
        void openAndWaitForThePage (ChildProgram& host)
        {
            host.send ("open");
            ASSERT_EQ (host.readLine(), "opened") << hostErrors();
            ASSERT_TRUE (eventually ([&] { return pageConnected (host.getPid()); }, busyMachineDeadline)) << hostErrors();
        }

        void quitCleanly (ChildProgram& host)
        {
            host.send ("quit");
            const auto status = host.wait();
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status << "\n"
                                                                          << hostErrors();
        }

        VirtualDisplay display;
        juce::TemporaryFile folder;
        juce::File errors;
    };

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    // The host's answer to "close": how long its message thread spent deleting the editor, in
    // milliseconds, or a negative number when it did not answer.
    double closeWindow (ChildProgram& host)
    {
        host.send ("close");
        const auto line = host.readLine();
        return line.rfind ("closed ", 0) == 0 ? std::stod (line.substr (7)) : -1.0;
    }

    // What a closing helper must never print.
    bool hasAssertionNoise (const std::string& errors)
    {
        return errors.find ("assertion") != std::string::npos || errors.find ("CRITICAL") != std::string::npos;
    }

    // A thread spinning on every core, as a loaded machine has.
    class BusyCores
    {
    public:
        BusyCores()
        {
            for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
                threads.emplace_back ([this] {
                    for (volatile unsigned long n = 0; ! stop; n = n + 1)
                        ;
                });
        }

        ~BusyCores()
        {
            stop = true;

            for (auto& t : threads)
                t.join();
        }

    private:
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };

    constexpr auto pageConnectedLine = "WebBrowserComponent: the page connected ";
    constexpr auto gaveUpLine = "WebBrowserComponent: The interface could not start";

    // What ImageMagick's measure (the last arguments, ending in "-format ... info:") reads of an
    // area of the screen ("x y width height"), or -1 when it could not run.
    double measureOfScreenArea (const std::string& area, const std::string& display, const juce::StringArray& measure)
    {
        std::istringstream fields (area);
        int x = 0, y = 0, w = 0, h = 0;
        fields >> x >> y >> w >> h;
        const auto geometry = std::to_string (w) + "x" + std::to_string (h) + "+" + std::to_string (x) + "+" + std::to_string (y);

        juce::StringArray arguments { "convert", "-display", display.c_str(), "x:root", "-crop", geometry.c_str() };
        arguments.addArray (measure);

        juce::ChildProcess convert;
        if (! convert.start (arguments))
            return -1.0;

        return convert.readAllProcessOutput().trim().getDoubleValue();
    }

    // The share of dark pixels in an area of the screen, which shows white where the editor has
    // nothing to say.
    double darkShareOf (const std::string& area, const std::string& display)
    {
        return measureOfScreenArea (area, display, { "-colorspace", "gray", "-threshold", "50%", "-format", "%[fx:1-mean]", "info:" });
    }

    // The share of an area covered by the page's parchment colour, which neither a blank view
    // nor a notice has.
    double parchmentShareOf (const std::string& area, const std::string& display)
    {
        return measureOfScreenArea (area, display, { "-fuzz", "3%", "-fill", "white", "-opaque", "#F5E6D3", "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:" });
    }

    double cpuShareOverASecond (pid_t host)
    {
        const auto before = cpuSecondsExcept (host, "allocator");
        std::this_thread::sleep_for (1s);
        return cpuSecondsExcept (host, "allocator") - before;
    }
}

TEST_P (EditorWindow, OpensAndClosesTwentyTimesInABusyHostAndLeavesNothingBehind)
{
    auto host = startHost (bundleOf (GetParam()));
    const auto pid = host->getPid();
    int descriptorsAfterFirstClose = -1;

    for (int round = 1; round <= 20; ++round)
    {
        SCOPED_TRACE ("open number " + std::to_string (round));
        const auto descriptorsBefore = descriptorCount (pid);

        host->send ("open");
        ASSERT_EQ (host->readLine(), "opened") << hostErrors();
        ASSERT_TRUE (eventually ([&] { return pageConnected (pid); }, busyMachineDeadline)) << hostErrors();

        // The page's socket is the authenticated one: a page that had not connected would have
        // been given up after 10 seconds, with its helper.
        if (round == 1)
        {
            std::this_thread::sleep_for (11s);
            EXPECT_FALSE (webViewProcessesOf (pid).empty()) << hostErrors();
        }

        const auto helpers = webViewProcessesOf (pid);
        ASSERT_GE (closeWindow (*host), 0.0) << hostErrors();

        EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));
        EXPECT_LT (cpuShareOverASecond (pid), 0.2);

        // The first window also brings up the plug-in's own X connection, which stays; the
        // plug-in's watcher of its X events stops with its last window. The host's own JUCE has a
        // timer thread too, kept busy by the host's timers: the plug-in's is the quieter one.
        if (round == 1)
        {
            descriptorsAfterFirstClose = descriptorCount (pid);
            const auto rates = wakeupsPerSecond (pid, "JUCE Timer", 3s);
            ASSERT_FALSE (rates.empty());
            EXPECT_LT (*std::min_element (rates.begin(), rates.end()), 50.0) << "wake-ups a second";
        }
        else
            EXPECT_EQ (descriptorCount (pid), descriptorsBefore);
    }

    EXPECT_EQ (descriptorCount (pid), descriptorsAfterFirstClose);

    // A host that is killed with its window open takes every helper with it.
    host->send ("open");
    ASSERT_EQ (host->readLine(), "opened");
    ASSERT_TRUE (eventually ([&] { return pageConnected (pid); }, busyMachineDeadline)) << hostErrors();
    const auto helpers = webViewProcessesOf (pid);
    host->kill (SIGKILL);
    host->wait();
    EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));
}

TEST_P (EditorWindow, ClosingAfterItsHelperWasKilledLeavesTheHostRunning)
{
    auto host = startHost (bundleOf (GetParam()));
    const auto pid = host->getPid();
    ASSERT_NO_FATAL_FAILURE (openAndWaitForThePage (*host));

    const auto helper = webViewProcessesOf (pid).front();
    kill (helper, SIGKILL);
    ASSERT_TRUE (eventually ([&] { return ! isRunning (helper); }, busyMachineDeadline));

    // SIGPIPE is at its default in the host: a write to the dead helper would end it.
    EXPECT_GE (closeWindow (*host), 0.0) << hostErrors();
    host->send ("open");
    EXPECT_EQ (host->readLine(), "opened") << hostErrors();
    EXPECT_TRUE (eventually ([&] { return pageConnected (pid); }, busyMachineDeadline)) << hostErrors();
    quitCleanly (*host);
}

TEST_P (EditorWindow, WithoutItsHelperTheEditorSaysWhatFailed)
{
    // A copy of the bundle with the helper left out.
    const auto bundle = folder.getFile().getChildFile (bundleOf (GetParam()).getFileName());
    ASSERT_TRUE (bundleOf (GetParam()).copyDirectoryTo (bundle));
    juce::Array<juce::File> helpers;
    bundle.findChildFiles (helpers, juce::File::findFiles, true, "TollvaneWebView");
    ASSERT_EQ (helpers.size(), 1);
    ASSERT_TRUE (helpers[0].deleteFile());

    auto host = startHost (bundle);
    host->send ("open");
    ASSERT_EQ (host->readLine(), "opened") << hostErrors();

    // The start fails at once, and the editor says so at once: what it says first is the
    // failure, not that the interface is still starting.
    const auto failure = std::string ("The interface could not start: its web view process did not start.");
    const auto opened = std::chrono::steady_clock::now();
    EXPECT_TRUE (eventually ([&] { return hostErrors().find (failure) != std::string::npos; }, busyMachineDeadline, 10ms)) << hostErrors();
    std::cout << "[          ] the failure was said "
              << std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - opened).count()
              << " ms after the window opened\n";
    EXPECT_EQ (hostErrors().find ("The interface is still starting."), std::string::npos) << hostErrors();

    // The message, in dark letters on white, covers a little of the editor's area.
    double ink = -1.0;
    const auto written = eventually ([&] {
        host->send ("bounds");
        ink = darkShareOf (host->readLine().substr (7), display.name());
        return ink > 0.001 && ink < 0.2;
    },
                                     busyMachineDeadline, 500ms);
    EXPECT_TRUE (written) << "the editor's area is " << ink * 100.0 << " % dark";
    EXPECT_NE (hostErrors().find (failure), std::string::npos) << hostErrors();
    EXPECT_TRUE (webViewProcessesOf (host->getPid()).empty());
    EXPECT_GE (closeWindow (*host), 0.0);
}

TEST_P (EditorWindow, APageSlowerThanTenSecondsIsWaitedForBehindANotice)
{
    // A copy of the bundle whose helper takes 20 seconds to start, as on a machine busy enough: the
    // notice, due after 10, shows for long enough to be seen however slowly the screen is read.
    const auto bundle = folder.getFile().getChildFile (bundleOf (GetParam()).getFileName());
    ASSERT_TRUE (bundleOf (GetParam()).copyDirectoryTo (bundle));
    juce::Array<juce::File> helpers;
    bundle.findChildFiles (helpers, juce::File::findFiles, true, "TollvaneWebView");
    ASSERT_EQ (helpers.size(), 1);
    const auto real = helpers[0].getSiblingFile ("TollvaneWebView.real");
    ASSERT_TRUE (helpers[0].moveFileTo (real));
    ASSERT_TRUE (helpers[0].replaceWithText ("#!/bin/sh\nsleep 20\nexec \"$0.real\" \"$@\"\n", false, false, "\n"));
    ASSERT_TRUE (helpers[0].setExecutePermission (true) && real.setExecutePermission (true));

    auto host = startHost (bundle);
    host->send ("open");
    ASSERT_EQ (host->readLine(), "opened") << hostErrors();
    host->send ("bounds");
    const auto area = host->readLine().substr (7);

    // After ten seconds the editor says it is still starting, in dark letters on white...
    ASSERT_TRUE (eventually ([&] { return hostErrors().find ("The interface is still starting.") != std::string::npos; }, busyMachineDeadline)) << hostErrors();
    double ink = -1.0;
    EXPECT_TRUE (eventually ([&] { ink = darkShareOf (area, display.name()); return ink > 0.001 && ink < 0.2; }, busyMachineDeadline, 250ms))
        << "the editor's area is " << ink * 100.0 << " % dark";
    EXPECT_FALSE (webViewProcessesOf (host->getPid()).empty());

    // ... and keeps waiting: the page replaces the notice as soon as it connects.
    EXPECT_TRUE (eventually ([&] { return hostErrors().find (pageConnectedLine) != std::string::npos; }, busyMachineDeadline)) << hostErrors();
    double parchment = -1.0;
    EXPECT_TRUE (eventually ([&] { parchment = parchmentShareOf (area, display.name()); return parchment > 0.15; }, busyMachineDeadline, 250ms))
        << parchment * 100.0 << " % of the editor's area shows the page";
    EXPECT_EQ (hostErrors().find (gaveUpLine), std::string::npos) << hostErrors();
    EXPECT_GE (closeWindow (*host), 0.0);
}

TEST_P (EditorWindow, ClosingWhileTheXServerIsStalledDoesNotWaitForIt)
{
    auto host = startHost (bundleOf (GetParam()));
    ASSERT_NO_FATAL_FAILURE (openAndWaitForThePage (*host));
    const auto helpers = webViewProcessesOf (host->getPid());

    // An X server that answers nothing for a while, as one with every core of the machine busy
    // answers late: the editor sends what its windows need and goes, waiting for no answer. (The
    // host's own window waits for the server, so the answer comes once it runs again.)
    constexpr auto stall = 5s;
    ASSERT_EQ (kill (display.getPid(), SIGSTOP), 0);
    host->send ("close");
    std::this_thread::sleep_for (stall);
    kill (display.getPid(), SIGCONT);

    const auto line = host->readLine();
    ASSERT_EQ (line.rfind ("closed ", 0), 0u) << line << "\n"
                                              << hostErrors();
    const auto closing = std::stod (line.substr (7));
    std::cout << "[          ] the close held the message thread " << closing << " ms with the X server stopped\n";
    const auto stallMs = std::chrono::duration<double, std::milli> (stall).count();
    EXPECT_LT (closing, stallMs / 2) << "the close waited for the X server";

    EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));
    quitCleanly (*host);
}

TEST_P (EditorWindow, ClosingRightAfterOpeningIsQuickAndQuiet)
{
    auto host = startHost (bundleOf (GetParam()));
    const auto pid = host->getPid();

    // Closed as soon as it opened, again and again, as a user who clicked twice: the host's
    // answers to the window's first events must find it gone without harm.
    for (int round = 1; round <= 25; ++round)
    {
        SCOPED_TRACE ("quick close number " + std::to_string (round));
        host->send ("open");
        ASSERT_EQ (host->readLine(), "opened") << hostErrors();
        ASSERT_GE (closeWindow (*host), 0.0) << hostErrors();
    }

    BusyCores busy;
    std::vector<double> closes;

    // Closed before the helper's window shows, while it starts, and once the page is there.
    for (const auto wait : { 0ms, 100ms, 300ms, 1000ms, 3000ms })
    {
        SCOPED_TRACE ("closed " + std::to_string (wait.count()) + " ms after opening");
        host->send ("open");
        ASSERT_EQ (host->readLine(), "opened") << hostErrors();
        std::this_thread::sleep_for (wait);
        const auto helpers = webViewProcessesOf (pid);
        closes.push_back (closeWindow (*host));
        ASSERT_GE (closes.back(), 0.0) << hostErrors();
        EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));
    }

    // A waiting message thread would spend at least the helper's own exit in every close; the
    // median leaves out a moment the scheduler kept the busy host's thread waiting.
    std::cout << "[          ] message-thread time of each close (ms):";
    for (auto ms : closes)
        std::cout << " " << ms;
    std::cout << "\n";
    std::nth_element (closes.begin(), closes.begin() + 2, closes.end());
    EXPECT_LT (closes[2], 100.0) << "the message thread waited for the helper";

    EXPECT_TRUE (eventually ([&] { return webViewProcessesOf (pid).empty(); }, busyMachineDeadline));
    EXPECT_FALSE (hasAssertionNoise (hostErrors())) << hostErrors();
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorWindow, ::testing::ValuesIn (allFormats()), formatName);

//==============================================================================
// Many editors opened at the same moment, each in a host process of its own, on a machine whose
// every core is kept busy: slow starts must only ever delay a page, never lose it.
namespace
{
    // Another local process flooding the ports with connections that never show the token: idle
    // ones and socket requests without it, as fast as it can, holding the newest few dozen a port.
    class ConnectionFlood
    {
    public:
        explicit ConnectionFlood (std::vector<unsigned> portsIn) : ports (std::move (portsIn))
        {
            thread = std::thread ([this] { run(); });
        }

        ~ConnectionFlood()
        {
            stop = true;
            thread.join();

            for (auto fd : held)
                ::close (fd);
        }

        long connectionsMade() const { return made; }

    private:
        void run()
        {
            for (unsigned round = 0; ! stop; ++round)
            {
                for (auto port : ports)
                {
                    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in address {};
                    address.sin_family = AF_INET;
                    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
                    address.sin_port = htons (static_cast<uint16_t> (port));

                    if (fd < 0)
                        continue;

                    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
                    {
                        ::close (fd);
                        continue;
                    }

                    if (round % 2 == 1)
                    {
                        const auto request = "GET /__webview__/socket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port)
                                           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
                        ::send (fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }

                    held.push_back (fd);
                    ++made;
                }

                while (held.size() > 48 * ports.size())
                {
                    ::close (held.front());
                    held.pop_front();
                }
            }
        }

        std::vector<unsigned> ports;
        std::deque<int> held;
        std::atomic<bool> stop { false };
        std::atomic<long> made { 0 };
        std::thread thread;
    };

    class EditorWindowsAtOnce : public ::testing::TestWithParam<bool>
    {
    protected:
        static constexpr int editors = 12;

        struct Editor
        {
            std::unique_ptr<ChildProgram> host;
            juce::File errors;
            std::string errorText() const { return errors.loadFileAsString().toStdString(); }
        };

        void SetUp() override
        {
            if (! display.isRunning())
                GTEST_SKIP() << "no Xvfb display";

            ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
        }

        void TearDown() override { folder.getFile().deleteRecursively(); }

        // Half VST3, half LV2, each host started and its window opened at once.
        void openAll()
        {
            const auto environment = environmentWith ({ { "DISPLAY", display.name() }, { "LD_PRELOAD", "" }, { "MALLOC_CHECK_", "" } });

            for (int i = 0; i < editors; ++i)
            {
                const auto format = allFormats()[(size_t) i % allFormats().size()];
                auto& e = all.emplace_back();
                e.errors = folder.getFile().getChildFile ("stderr" + std::to_string (i) + ".txt");
                e.host = std::make_unique<ChildProgram> (std::vector<std::string> { EDITOR_HOST_PROGRAM, bundleOf (format).getFullPathName().toStdString() },
                                                         environment, e.errors.getFullPathName().toStdString());
            }

            for (auto& e : all)
                e.host->send ("open");

            for (auto& e : all)
                ASSERT_EQ (e.host->readLine(), "opened") << e.errorText();
        }

        // Seconds from each web view's start to its page, as its editor reports them; -1 for a
        // page that did not connect.
        std::vector<double> secondsToEachPage() const
        {
            std::vector<double> seconds;

            for (const auto& e : all)
            {
                const auto text = e.errorText();
                const auto at = text.find (pageConnectedLine);
                seconds.push_back (at == std::string::npos ? -1.0 : std::atof (text.c_str() + at + std::strlen (pageConnectedLine)));
            }

            return seconds;
        }

        VirtualDisplay display;
        juce::TemporaryFile folder;
        std::vector<Editor> all;
    };
}

TEST_P (EditorWindowsAtOnce, TwelveOpenedTogetherOnABusyMachineAllReachTheirPage)
{
    const bool flooded = GetParam();
    BusyCores busy;
    openAll();

    std::unique_ptr<ConnectionFlood> flood;

    if (flooded)
    {
        std::vector<unsigned> ports;

        for (auto& e : all)
            for (auto port : listeningPortsOf (e.host->getPid()))
                ports.push_back (port);

        ASSERT_EQ (ports.size(), (size_t) editors);
        flood = std::make_unique<ConnectionFlood> (ports);
    }

    const auto started = std::chrono::steady_clock::now();
    const auto allConnected = eventually ([&] {
        const auto seconds = secondsToEachPage();
        return std::none_of (seconds.begin(), seconds.end(), [] (double s) { return s < 0.0; });
    },
                                          busyMachineDeadline, 250ms);
    const auto waited = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (flood != nullptr)
    {
        EXPECT_GT (flood->connectionsMade(), 1000) << "the flood was too slow to test anything";
        flood.reset();
    }

    std::ostringstream report;
    for (auto s : secondsToEachPage())
        report << s << " ";
    std::cout << "[          ] seconds from each web view's start to its page: " << report.str() << "(all within " << waited << " s)\n";

    EXPECT_TRUE (allConnected) << report.str();

    for (auto& e : all)
    {
        EXPECT_EQ (e.errorText().find (gaveUpLine), std::string::npos) << e.errorText();
        EXPECT_FALSE (webViewProcessesOf (e.host->getPid()).empty()) << e.errorText();
    }

    // Still under load, every window closes and takes its helper with it. (How long a close
    // holds the message thread is pinned with one host at a time: with this many processes
    // busy, it mostly measures the scheduler.)
    std::vector<pid_t> helpers;
    double longestClose = 0.0;

    for (auto& e : all)
    {
        const auto its = webViewProcessesOf (e.host->getPid());
        helpers.insert (helpers.end(), its.begin(), its.end());
        const auto closing = closeWindow (*e.host);
        EXPECT_GE (closing, 0.0) << e.errorText();
        longestClose = std::max (longestClose, closing);
    }

    std::cout << "[          ] longest close on a message thread: " << longestClose << " ms\n";
    EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));

    for (auto& e : all)
        EXPECT_FALSE (hasAssertionNoise (e.errorText())) << e.errorText();
}

INSTANTIATE_TEST_SUITE_P (Editors, EditorWindowsAtOnce, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "UnderAConnectionFlood" : "WithoutFlood"; });
