#include "HostTestSupport.h"
#include "ScopedEnvironment.h"

#include <csignal>

using namespace hosttest;

namespace
{
    class PluginLoad : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }
}

TEST_P (PluginLoad, IsAnInstrumentWithNoInputAndOneStereoOutput)
{
    auto session = loadPlugin (GetParam());
    ASSERT_NE (session, nullptr);
    auto& plugin = session->getPlugin();

    const auto& d = session->getDescription();
    EXPECT_EQ (d.name, "Tollvane");
    EXPECT_EQ (d.manufacturerName, "Velmora Audio");
    EXPECT_TRUE (d.isInstrument);

    EXPECT_EQ (plugin.getBusCount (true), 0);
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 0);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);

    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
}

TEST_P (PluginLoad, PublishesExactlyTheSixtyFiveParametersById)
{
    auto session = loadPlugin (GetParam());
    ASSERT_NE (session, nullptr);

    for (const auto& expected : publishedParameters)
    {
        auto* p = session->findParameter (expected.id);
        ASSERT_NE (p, nullptr) << expected.id;
        EXPECT_EQ (p->getName (1024), expected.name) << expected.id;
        EXPECT_TRUE (p->isAutomatable()) << expected.id;
    }

    // Besides them the wrappers add only their bypass switch (and, in VST3, hidden MIDI
    // controller slots that cannot be automated).
    int automatable = 0;
    for (auto* p : session->getPlugin().getParameters())
        if (p->isAutomatable() && p != session->getPlugin().getBypassParameter())
            ++automatable;

    EXPECT_EQ (automatable, (int) publishedParameters.size());
}

// A value set through the host must arrive in the plug-in's own units: a choice as its index, a
// skewed range mapped back exactly, a switch as 0 or 1.
TEST_P (PluginLoad, ParametersSetByIdArriveInThePluginsOwnUnits)
{
    auto session = loadPlugin (GetParam());
    ASSERT_NE (session, nullptr);

    // clang-format off
    struct Case { const char* id; const char* text; double saved; double tolerance; };
    const Case cases[] = {
        { "material", "Cast Iron", 4.0, 0.0 },
        { "strikeNoiseChar", "Ping", 2.0, 0.0 },
        { "velocityCurve", "Logarithmic", 2.0, 0.0 },
        { "tuning_temperamentPreset", "Kirnberger III", 5.0, 0.0 },
        { "delayMode", "PingPong", 1.0, 0.0 },
        { "lpFilterEnabled", "On", 1.0, 0.0 },
        { "unisonCount", "3", 3.0, 0.0 },
        { "lpFilterCutoff", "2500", 2500.0, 1.0 },
        { "eqMidFreq", "500", 500.0, 1.0 },
        { "airAbsorptionTime", "5", 5.0, 0.1 },
        { "outputGain", "-6", -6.0, 0.1 },
        { "delayTime", "1.25", 1.25, 0.001 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_TRUE (session->setParameter (c.id, c.text, error)) << c.id << ": " << error;
    }
    session->settle();

    const auto state = pluginState (*session);
    ASSERT_NE (state, nullptr);
    const auto saved = savedParameterValues (*state);

    for (const auto& c : cases)
    {
        ASSERT_EQ (saved.count (c.id), 1u) << c.id;
        EXPECT_NEAR (saved.at (c.id), c.saved, c.tolerance) << c.id << " set to " << c.text;

        // The host reads the same value back as the plug-in's text for it.
        if (c.tolerance == 0.0 && ! juce::String (c.text).containsOnly ("0123456789"))
        {
            EXPECT_EQ (renderhost::PluginSession::getValueText (*session->findParameter (c.id)), c.text) << c.id;
        }
    }
}

// Termination signals belong to the host: loading the plug-in must leave whatever the host set up
// for them untouched.
TEST_P (PluginLoad, LeavesTheHostsTerminationSignalsAlone)
{
    struct sigaction hostsOwn
    {};
    hostsOwn.sa_handler = [] (int) {};
    sigemptyset (&hostsOwn.sa_mask);
    struct sigaction before[2] {};
    const int signals[] = { SIGTERM, SIGINT };

    for (int i = 0; i < 2; ++i)
        ::sigaction (signals[i], &hostsOwn, &before[i]);

    ASSERT_NE (loadPlugin (GetParam()), nullptr);

    for (int i = 0; i < 2; ++i)
    {
        struct sigaction now
        {};
        ::sigaction (signals[i], &before[i], &now);
        EXPECT_EQ (now.sa_handler, hostsOwn.sa_handler) << "signal " << signals[i];
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginLoad, ::testing::ValuesIn (allFormats()), formatName);

namespace
{
    // What lv2info (lilv-utils), a third-party LV2 loader, makes of the bundle. It reads the
    // system's LV2 vocabulary bundles (lv2-dev) too, which is where it learns the plug-in classes.
    juce::String runLv2info (juce::StringArray arguments = {})
    {
        const auto lv2Folder = bundleOf (Format::lv2).getParentDirectory().getFullPathName();
        const tollvane::test::ScopedEnvironmentVariable lv2Path ("LV2_PATH", (lv2Folder + ":/usr/lib/lv2").toRawUTF8());

        arguments.insert (0, "lv2info");
        arguments.add (TOLLVANE_LV2_URI);

        juce::ChildProcess lv2info;
        if (! lv2info.start (arguments, juce::ChildProcess::wantStdOut))
            ADD_FAILURE() << "lv2info (lilv-utils) is not installed";

        const auto output = lv2info.readAllProcessOutput();
        lv2info.waitForProcessToFinish (30000);
        EXPECT_EQ (lv2info.getExitCode(), 0u) << output;
        return output;
    }

    // The value lv2info lists after a label such as "Author Email:".
    juce::String lv2infoField (const juce::String& output, const juce::String& label)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.trim().startsWith (label))
                return line.trim().substring (label.length()).trim();

        return {};
    }
}

// A third-party LV2 loader must understand the bundle as well as JUCE's host does.
TEST (Lv2Bundle, Lv2infoListsTheInstrumentWithTwoAudioOutputsAndAMidiInput)
{
    const auto output = runLv2info();
    EXPECT_EQ (juce::StringArray::fromLines (output)[0], TOLLVANE_LV2_URI) << output;
    EXPECT_TRUE (output.contains ("Name:              Tollvane")) << output;
    EXPECT_TRUE (output.contains ("Class:             Instrument Plugin")) << output;

    // The listing gives each port as "Port N:" followed by its type lines.
    int audioOutputs = 0, audioInputs = 0;
    juce::String port;
    const auto countPort = [&] {
        if (port.contains ("lv2core#AudioPort"))
        {
            audioOutputs += port.contains ("lv2core#OutputPort") ? 1 : 0;
            audioInputs += port.contains ("lv2core#InputPort") ? 1 : 0;
        }
        port.clear();
    };

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.trim().startsWith ("Port "))
            countPort();
        port << line << "\n";
    }
    countPort();

    EXPECT_EQ (audioOutputs, 2) << output;
    EXPECT_EQ (audioInputs, 0) << output;

    // Which events a port takes is only in the description lv2info writes out.
    const juce::TemporaryFile description (".ttl");
    runLv2info ({ "-p", description.getFile().getFullPathName() });
    const auto turtle = description.getFile().loadFileAsString();

    int midiInputs = 0;
    for (const auto& block : juce::StringArray::fromTokens (turtle, "[", ""))
        if (block.contains ("midi#MidiEvent") && block.contains ("InputPort"))
            ++midiInputs;

    EXPECT_EQ (midiInputs, 1) << turtle;
}

// An LV2 host lists the maintainer's mailbox; an address that is no mailto: IRI would be read as a
// file beside the bundle's description.
TEST (Lv2Bundle, Lv2infoListsTheCompanysMailAddressAsTheAuthors)
{
    const auto output = runLv2info();
    EXPECT_EQ (lv2infoField (output, "Author:"), "Velmora Audio") << output;
    EXPECT_EQ (lv2infoField (output, "Author Email:"), "mailto:support@velmora-audio.example") << output;
    EXPECT_EQ (lv2infoField (output, "Author Homepage:"), "https://velmora-audio.example") << output;
}

// An LV2 host learns a parameter's type from its rdfs:range: a switch is an atom:Bool, a choice or
// a parameter that takes only whole numbers an atom:Int with whole bounds, and no host offers values
// in between. lv2info lists no parameters, so this reads the bundle's description as hosts load it:
// each parameter is one statement, from "plug:<id>" up to the " ." that ends it.
TEST (Lv2Bundle, ParametersAreDescribedByTheTypeOfTheirValues)
{
    const auto description = bundleOf (Format::lv2).getChildFile ("dsp.ttl").loadFileAsString();

    // clang-format off
    std::map<juce::String, juce::StringArray> expected {
        { "atom:Bool", { "bloomFineEnabled", "chorusBypass", "delayBypass", "eqBypass", "highFidelity", "lpFilterEnabled",
                         "reverbBypass" } },
        { "atom:Int", { "bodyTime", "delayMode", "eqMidFreq", "lpFilterCutoff", "material", "pitchEnvTime", "reverbPredelay",
                        "strikeNoiseChar", "tuning_pitchBendRange", "tuning_temperamentPreset", "unisonCount", "velocityCurve" } },
    };
    // clang-format on

    const auto valueOf = [] (const juce::String& statement, const char* property) {
        // clang-format off
        return statement.fromFirstOccurrenceOf (property, false, false).upToFirstOccurrenceOf (";", false, false)
                        .upToFirstOccurrenceOf (" .", false, false).trim();
        // clang-format on
    };

    juce::StringArray statements;
    for (auto rest = description; rest.isNotEmpty(); rest = rest.fromFirstOccurrenceOf (" .\n", false, false))
        statements.add (rest.upToFirstOccurrenceOf (" .\n", false, false));

    std::map<juce::String, juce::StringArray> described;
    int parameters = 0;

    for (const auto& statement : statements)
    {
        if (! statement.contains ("a lv2:Parameter"))
            continue;

        ++parameters;
        const auto id = statement.trim().fromFirstOccurrenceOf ("plug:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        const auto range = valueOf (statement, "rdfs:range");

        if (range == "atom:Float")
            continue;

        described[range].add (id);

        for (const auto* property : { "lv2:default", "lv2:minimum", "lv2:maximum" })
        {
            const auto value = valueOf (statement, property);
            EXPECT_TRUE (value.isNotEmpty() && value.containsOnly ("-0123456789")) << id << " " << property << " " << value;
        }

        // Port properties belong to ports: a parameter says what it is by its range alone.
        EXPECT_FALSE (statement.contains ("lv2:integer") || statement.contains ("lv2:toggled")) << statement;
    }

    for (auto& [range, ids] : described)
        ids.sort (false);

    EXPECT_EQ (parameters, 65);
    EXPECT_EQ (described, expected) << description;
}

// Debian's lv2_validate checks the bundle against the LV2 vocabulary installed with lv2-dev. The
// one kind of error left is lv2:enumeration on a choice, which LV2 defines only for ports but which
// JUCE's own LV2 hosts read to show a choice by its names: without it such a host offers the
// material as 0 to 4 and takes no "Cast Iron".
TEST (Lv2Bundle, Lv2validateFindsNoErrorButTheChoicesEnumerations)
{
    juce::StringArray arguments { "lv2_validate" };
    for (const auto& file : bundleOf (Format::lv2).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        arguments.add (file.getFullPathName());

    juce::ChildProcess validate;
    ASSERT_TRUE (validate.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        << "lv2_validate (lv2-dev, with sord_validate from sordi) is not installed";
    const auto output = validate.readAllProcessOutput();
    validate.waitForProcessToFinish (60000);
    ASSERT_TRUE (output.contains ("Found ")) << "lv2_validate did not run: is sordi installed?\n"
                                             << output;

    // Each error is its message line and then the statement it is about, one term a line.
    std::vector<juce::StringArray> errors;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("error:"))
            errors.emplace_back();

        if (! errors.empty() && line.trim().isNotEmpty() && ! line.startsWith ("Found "))
            errors.back().add (line.trim());
    }

    juce::StringArray others, enumerated;
    for (const auto& error : errors)
    {
        if (error.size() == 4 && error[0] == "error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>"
            && error[2] == "http://lv2plug.in/ns/lv2core#portProperty" && error[3] == "http://lv2plug.in/ns/lv2core#enumeration")
            enumerated.add (error[1].fromLastOccurrenceOf (":", false, false));
        else
            others.add (error.joinIntoString (" "));
    }

    EXPECT_TRUE (others.isEmpty()) << others.joinIntoString ("\n");
    enumerated.sort (false);
    EXPECT_EQ (enumerated, juce::StringArray ({ "delayMode", "material", "strikeNoiseChar", "tuning_temperamentPreset", "velocityCurve" }))
        << output;
}

// scripts/run installs the bundle into ~/.lv2, and lilv keeps the first bundle it meets for a URI.
// A bundle named by its path must still be the one that plays, not an older installed copy (here a
// broken one, without its binary).
TEST (Lv2Bundle, IsLoadedFromTheGivenPathEvenWithAnotherCopyInstalled)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (home.getFileName().startsWith ("tollvane-test-home-"))
        << "this test writes into ~/.lv2 and must only run inside the test's temporary home folder";

    const auto installed = home.getChildFile (".lv2").getChildFile ("Tollvane.lv2");
    ASSERT_TRUE (installed.createDirectory().wasOk());
    for (const auto* name : { "manifest.ttl", "dsp.ttl" })
        ASSERT_TRUE (bundleOf (Format::lv2).getChildFile (name).copyFileTo (installed.getChildFile (name)));

    auto session = loadPlugin (Format::lv2);
    ASSERT_NE (session, nullptr);

    renderhost::RenderOptions options;
    options.seconds = 0.1;
    EXPECT_TRUE (renderhost::render (*session, bellPhrase(), options).check.isClean());

    installed.deleteRecursively();
}
