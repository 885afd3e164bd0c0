// The editor in a real window of a busy, multi-threaded host (editor_host, under an Xvfb display of
// its own): the web view runs in the helper program beside the plug-in's binary, its page
// connects, and nothing of it outlives the window or the host.

#include "HostTestSupport.h"
#include "ProcessWatch.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <thread>

using namespace hosttest;
using namespace hosttest::processes;
using namespace std::chrono_literals;

namespace
{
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

        VirtualDisplay display;
        juce::TemporaryFile folder;
        juce::File errors;
    };

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    bool pageConnected (pid_t host)
    {
        return ! webViewProcessesOf (host).empty() && hasConnectionToItsPort (host);
    }

    // The share of dark pixels in an area of the screen ("x y width height"), which shows white
    // where the editor has nothing to say.
    double darkShareOf (const std::string& area, const std::string& display)
    {
        std::istringstream fields (area);
        int x = 0, y = 0, w = 0, h = 0;
        fields >> x >> y >> w >> h;
        const auto geometry = std::to_string (w) + "x" + std::to_string (h) + "+" + std::to_string (x) + "+" + std::to_string (y);

        juce::ChildProcess convert;
        if (! convert.start (juce::StringArray { "convert", "-display", display.c_str(), "x:root", "-crop", geometry.c_str(),
                                                 "-colorspace", "gray", "-threshold", "50%", "-format", "%[fx:1-mean]", "info:" }))
            return -1.0;

        return convert.readAllProcessOutput().trim().getDoubleValue();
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
        ASSERT_TRUE (eventually ([&] { return pageConnected (pid); }, 30s)) << hostErrors();

        // The page's socket is the authenticated one: a page that had not connected would have
        // been given up after 10 seconds, with its helper.
        if (round == 1)
        {
            std::this_thread::sleep_for (11s);
            EXPECT_FALSE (webViewProcessesOf (pid).empty()) << hostErrors();
        }

        const auto helpers = webViewProcessesOf (pid);
        host->send ("close");
        ASSERT_EQ (host->readLine(), "closed") << hostErrors();

        EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, 5s));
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
    ASSERT_TRUE (eventually ([&] { return pageConnected (pid); }, 30s)) << hostErrors();
    const auto helpers = webViewProcessesOf (pid);
    host->kill (SIGKILL);
    host->wait();
    EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, 10s));
}

TEST_P (EditorWindow, ClosingAfterItsHelperWasKilledLeavesTheHostRunning)
{
    auto host = startHost (bundleOf (GetParam()));
    const auto pid = host->getPid();

    host->send ("open");
    ASSERT_EQ (host->readLine(), "opened") << hostErrors();
    ASSERT_TRUE (eventually ([&] { return pageConnected (pid); }, 30s)) << hostErrors();

    const auto helper = webViewProcessesOf (pid).front();
    kill (helper, SIGKILL);
    ASSERT_TRUE (eventually ([&] { return ! isRunning (helper); }, 5s));

    // SIGPIPE is at its default in the host: a write to the dead helper would end it.
    host->send ("close");
    EXPECT_EQ (host->readLine(), "closed") << hostErrors();
    host->send ("open");
    EXPECT_EQ (host->readLine(), "opened") << hostErrors();
    EXPECT_TRUE (eventually ([&] { return pageConnected (pid); }, 30s)) << hostErrors();

    host->send ("quit");
    const auto status = host->wait();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status << "\n"
                                                                  << hostErrors();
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

    const auto failure = std::string ("The interface could not start: its web view process did not start.");
    std::this_thread::sleep_for (3s);
    EXPECT_EQ (hostErrors().find (failure), std::string::npos) << "gave up before the start timed out";

    // The message, in dark letters on white, covers a little of the editor's area.
    double ink = -1.0;
    const auto written = eventually ([&] {
        host->send ("bounds");
        ink = darkShareOf (host->readLine().substr (7), display.name());
        return ink > 0.001 && ink < 0.2;
    },
                                     15s, 500ms);
    EXPECT_TRUE (written) << "the editor's area is " << ink * 100.0 << " % dark";
    EXPECT_NE (hostErrors().find (failure), std::string::npos) << hostErrors();
    EXPECT_TRUE (webViewProcessesOf (host->getPid()).empty());

    host->send ("close");
    EXPECT_EQ (host->readLine(), "closed");
}

INSTANTIATE_TEST_SUITE_P (Formats, EditorWindow, ::testing::ValuesIn (allFormats()), formatName);
