// The LV2 bundle in Debian's jalv.gtk3 on a JACK server of its own (the dummy driver) and an Xvfb
// display of its own: the plug-in's window opens every time without taking jalv down, and jalv is
// told the parameters' real values. jalv 1.6's console `controls` prints a port's value for every
// parameter property, never the property's own, so the values are read from what the plug-in sends
// jalv, which `-d` prints.

#include "HostTestSupport.h"
#include "ProcessWatch.h"

#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

using namespace hosttest;
using namespace hosttest::processes;
using namespace std::chrono_literals;

namespace
{
    bool hasProgram (const char* name)
    {
        return juce::File ("/usr/bin").getChildFile (name).existsAsFile();
    }

    class Jalv : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! hasProgram ("jalv.gtk3") || ! hasProgram ("jackd") || ! hasProgram ("jack_wait"))
                GTEST_SKIP() << "jalv.gtk3, jackd or jack_wait is not installed";

            ASSERT_TRUE (display.isRunning());
            ASSERT_TRUE (folder.getFile().createDirectory().wasOk());

            environment = environmentWith ({ { "DISPLAY", display.name() }, { "JACK_DEFAULT_SERVER", jackName }, { "JACK_NO_AUDIO_RESERVATION", "1" }, { "LV2_PATH", bundleOf (Format::lv2).getParentDirectory().getFullPathName().toStdString() }, { "LD_PRELOAD", "" }, { "MALLOC_CHECK_", "" } });

            jack = std::make_unique<ChildProgram> (std::vector<std::string> { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512" },
                                                   environment, file ("jackd.txt"));
            ChildProgram waitForJack ({ "jack_wait", "--wait", "--timeout", std::to_string (busyMachineDeadline.count()) }, environment, file ("jack_wait.txt"));
            ASSERT_TRUE (WIFEXITED (waitForJack.wait (busyMachineDeadline + 10s))) << "no JACK server";
        }

        void TearDown() override
        {
            if (jack != nullptr)
            {
                jack->kill (SIGTERM);
                if (jack->wait (10s) == -1)
                    jack->kill (SIGKILL);
            }

            folder.getFile().deleteRecursively();
        }

        std::string file (const char* name) const { return folder.getFile().getChildFile (name).getFullPathName().toStdString(); }

        struct Run
        {
            int status = -1;
            std::string output;
        };

        // Runs jalv.gtk3 until its window shows the connected page and it has heard the
        // parameter, then ends it as its window's close would.
        Run showWindow (const std::vector<std::string>& arguments, const std::string& parameter)
        {
            std::vector<std::string> command { "jalv.gtk3", "-d" };
            command.insert (command.end(), arguments.begin(), arguments.end());

            const auto outputFile = file ("jalv.txt");
            ChildProgram jalv (command, environment, outputFile, true);
            const auto pid = jalv.getPid();
            const auto output = [&] { return juce::File (outputFile).loadFileAsString().toStdString(); };

            EXPECT_TRUE (eventually ([&] { return ! webViewProcessesOf (pid).empty() && hasConnectionToItsPort (pid); }, busyMachineDeadline))
                << output();
            EXPECT_TRUE (eventually ([&] { return output().find (parameter + ">") != std::string::npos; }, busyMachineDeadline)) << output();
            const auto helpers = webViewProcessesOf (pid);

            jalv.closeInput();
            jalv.kill (SIGTERM);
            Run run;
            run.status = jalv.wait();
            EXPECT_TRUE (eventually ([&] { return std::none_of (helpers.begin(), helpers.end(), isRunning); }, busyMachineDeadline));
            run.output = output();
            return run;
        }

        // Every value jalv heard for a parameter, in order.
        static std::vector<double> valuesSentFor (const std::string& output, const std::string& parameter)
        {
            const std::regex set ("patch:property <[^>]*:" + parameter + "> ;\\s*patch:value \"([-0-9.eE]+)\"");
            std::vector<double> values;

            for (std::sregex_iterator it (output.begin(), output.end(), set), end; it != end; ++it)
                values.push_back (std::stod ((*it)[1].str()));

            return values;
        }

        // jalv heard a fresh instance's values: damping and body time at their defaults.
        static void expectDefaultsHeard (const std::string& output)
        {
            const auto damping = valuesSentFor (output, "damping");
            const auto bodyTime = valuesSentFor (output, "bodyTime");
            ASSERT_FALSE (damping.empty()) << output;
            ASSERT_FALSE (bodyTime.empty()) << output;
            EXPECT_NEAR (damping.back(), 0.7, 1.0e-6);
            EXPECT_NEAR (bodyTime.back(), 1500.0, 1.0e-3);
        }

        // The value text of each patch:Set the plug-in sent jalv for a parameter, in order, as jalv
        // prints it: "\"2000\"^^xsd:int", "true", "\"0.7\"^^xsd:float".
        static std::vector<std::string> valueTextsHeardFor (const std::string& output, const std::string& parameter)
        {
            const std::regex set ("patch:property <[^>]*:" + parameter + "> ;\\s*patch:value ([^\\n]*) \\.");
            std::vector<std::string> values;
            size_t message = 0;

            while ((message = output.find ("## Plugin => UI", message)) != std::string::npos)
            {
                const auto end = output.find ("## ", message + 3);
                const auto text = output.substr (message, end == std::string::npos ? std::string::npos : end - message);
                std::smatch match;
                if (std::regex_search (text, match, set))
                    values.push_back (match[1].str());
                message += 3;
            }

            return values;
        }

        // A saved jalv state (as `jalv -l` reads it) whose plug-in state is this StateString.
        juce::File writeStateFolder (const char* name, const juce::String& stateString) const
        {
            const auto stateFolder = folder.getFile().getChildFile (name);
            const juce::String uri (TOLLVANE_LV2_URI);

            if (! stateFolder.createDirectory().wasOk()
                || ! stateFolder.getChildFile ("manifest.ttl").replaceWithText (R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <)" + uri + "> ; rdfs:seeAlso <state.ttl> .\n")
                || ! stateFolder.getChildFile ("state.ttl").replaceWithText (R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ;
    lv2:appliesTo <)" + uri + R"(> ;
    state:state [
        <)" + uri + R"(:StateString> ")" + stateString + R"("
    ] .
)"))
                return {};

            return stateFolder;
        }

        VirtualDisplay display;
        juce::TemporaryFile folder;
        const std::string jackName = "tollvane-test-" + std::to_string (getpid());
        std::map<std::string, std::string> environment;
        std::unique_ptr<ChildProgram> jack;
    };

    void expectCleanEnd (const std::string& output, int status)
    {
        EXPECT_TRUE (WIFEXITED (status)) << "status " << status << "\n"
                                         << output;
        EXPECT_EQ (output.find ("[xcb]"), std::string::npos) << output;
        EXPECT_EQ (output.find ("Assertion"), std::string::npos) << output;
    }
}

TEST_F (Jalv, ShowsTheWindowFiveTimesAndHearsTheDefaults)
{
    for (int round = 1; round <= 5; ++round)
    {
        SCOPED_TRACE ("run number " + std::to_string (round));
        const auto run = showWindow ({ TOLLVANE_LV2_URI }, "bodyTime");
        expectCleanEnd (run.output, run.status);

        expectDefaultsHeard (run.output);
    }
}

// jalv's console shows no window, and the only JUCE in its process is the plug-in's: that timer
// thread wakes for the plug-in's few slow timers, not for the 60 Hz watcher of X events that
// only a window needs.
TEST_F (Jalv, WithoutAWindowThePluginsTimerThreadStaysQuiet)
{
    if (! hasProgram ("jalv"))
        GTEST_SKIP() << "jalv is not installed";

    ChildProgram jalv ({ "jalv", TOLLVANE_LV2_URI }, environment, file ("jalv.txt"), true);
    const auto pid = jalv.getPid();
    ASSERT_TRUE (eventually ([&] { return ! wakeupsPerSecond (pid, "JUCE Timer", 0ms).empty(); }, busyMachineDeadline));
    std::this_thread::sleep_for (1s);

    const auto rates = wakeupsPerSecond (pid, "JUCE Timer", 3s);
    ASSERT_EQ (rates.size(), 1u);
    EXPECT_LT (rates[0], 50.0) << "wake-ups a second";

    jalv.closeInput();
    jalv.kill (SIGTERM);
    EXPECT_NE (jalv.wait(), -1);
}

TEST_F (Jalv, HearsTheValuesOfARestoredState)
{
    // A saved jalv state whose plug-in state sets damping to 0.25.
    juce::XmlElement parameters ("Parameters");
    auto* damping = parameters.createNewChildElement ("PARAM");
    damping->setAttribute ("id", "damping");
    damping->setAttribute ("value", 0.25);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (parameters, block);

    const auto stateFolder = writeStateFolder ("state", block.toBase64Encoding());
    ASSERT_TRUE (stateFolder.isDirectory());

    const auto run = showWindow ({ "-l", stateFolder.getFullPathName().toStdString() }, "damping");
    expectCleanEnd (run.output, run.status);

    const auto values = valuesSentFor (run.output, "damping");
    ASSERT_FALSE (values.empty()) << run.output;
    EXPECT_NEAR (values.back(), 0.25, 1.0e-6) << run.output;

    // A parameter the state left at its value is heard too.
    const auto bodyTime = valuesSentFor (run.output, "bodyTime");
    ASSERT_FALSE (bodyTime.empty()) << run.output;
    EXPECT_NEAR (bodyTime.back(), 1500.0, 1.0e-3);
}

// jalv sets parameters by their symbols as it starts, as a saved session would, and hears each back
// as the type the bundle describes it as: a time in whole milliseconds and a choice as an atom:Int,
// a switch as an atom:Bool.
TEST_F (Jalv, SetsParametersAndHearsThemBackAsTheirDescribedTypes)
{
    // clang-format off
    struct Case { const char* parameter; const char* set; const char* heard; };
    const Case cases[] = {
        { "bodyTime", "2000", "\"2000\"^^xsd:int" },
        { "material", "3", "\"3\"^^xsd:int" },
        { "chorusBypass", "1", "true" },
        { "damping", "0.25", "\"0.25\"^^xsd:float" },
    };
    // clang-format on

    // jalv names a parameter by the last part of its URI: "tollvane:bodyTime" as tollvane_bodyTime.
    std::vector<std::string> arguments;
    for (const auto& c : cases)
        arguments.insert (arguments.end(), { "-c", std::string ("tollvane_") + c.parameter + "=" + c.set });
    arguments.push_back (TOLLVANE_LV2_URI);

    const auto run = showWindow (arguments, "velocityCurve");
    expectCleanEnd (run.output, run.status);

    for (const auto& c : cases)
    {
        const auto heard = valueTextsHeardFor (run.output, c.parameter);
        ASSERT_FALSE (heard.empty()) << c.parameter << "\n"
                                     << run.output;
        EXPECT_EQ (heard.back(), c.heard) << c.parameter;
    }
}

// A project or preset whose saved state is damaged costs the user that state, never the host: jalv
// opens it, the plug-in says on stderr why it refused it, and jalv runs on to its normal end.
TEST_F (Jalv, ADamagedSavedStateIsRefusedAndJalvGoesOn)
{
    if (! hasProgram ("jalv"))
        GTEST_SKIP() << "jalv is not installed";

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Parameters"), block);
    const auto healthy = block.toBase64Encoding();
    const auto characters = healthy.fromFirstOccurrenceOf (".", false, false);

    // clang-format off
    const struct { const char* label; juce::String stateString; const char* why; } cases[] = {
        { "count -5",                   "-5.AAAA",                             "byte count \"-5\" is not a count of bytes" },
        { "count 3000000000",           "3000000000.A",                        "says 3000000000 bytes but holds 0" },
        { "count 4294967295",           "4294967295.A",                        "says 4294967295 bytes but holds 0" },
        { "count of 20 digits",         "99999999999999999999.AAAA",           "says 99999999999999999999 bytes but holds 3" },
        { "count larger than its data", "1000." + characters,                  "says 1000 bytes" },
        { "count smaller than its data", "3." + characters,                    "says 3 bytes" },
        { "outside base64",             healthy.replaceSection (healthy.length() - 3, 1, "!"), "holds '!', which is not base64" },
        { "empty",                      "",                                    "its StateString is empty" },
        { "cut in half",                healthy.substring (0, healthy.length() / 2), "bytes but holds" },
    };
    // clang-format on

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.label);
        const auto stateFolder = writeStateFolder (("damaged-" + std::to_string (i)).c_str(), c.stateString);
        ASSERT_TRUE (stateFolder.isDirectory());

        // Without input, jalv's console ends as soon as it has started.
        const auto outputFile = file (("jalv-" + std::to_string (i) + ".txt").c_str());
        ChildProgram jalv ({ "jalv", "-l", stateFolder.getFullPathName().toStdString(), TOLLVANE_LV2_URI }, environment, outputFile, true);
        jalv.closeInput();
        const auto status = jalv.wait (30s);
        if (status == -1)
            jalv.kill (SIGKILL);

        const auto output = juce::File (outputFile).loadFileAsString();
        ASSERT_TRUE (WIFEXITED (status)) << "status " << status << "\n"
                                         << output;
        EXPECT_EQ (WEXITSTATUS (status), 0) << output;
        const auto said = output.fromFirstOccurrenceOf ("[Tollvane] The saved state was not restored (", true, false)
                              .upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (said.contains (c.why)) << output;
    }
}

// What jalv hears of the parameters after a refused state is the fresh instance's values.
TEST_F (Jalv, HearsTheDefaultsAfterARefusedState)
{
    const auto stateFolder = writeStateFolder ("damaged", "-5.AAAA");
    ASSERT_TRUE (stateFolder.isDirectory());

    const auto run = showWindow ({ "-l", stateFolder.getFullPathName().toStdString() }, "damping");
    expectCleanEnd (run.output, run.status);
    EXPECT_NE (run.output.find ("[Tollvane] The saved state was not restored ("), std::string::npos) << run.output;

    expectDefaultsHeard (run.output);
}
