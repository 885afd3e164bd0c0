#include "HostTestSupport.h"
#include "StderrCapture.h"

using namespace hosttest;

namespace
{
    class SavedState : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    juce::var tuningOf (const juce::XmlElement& state)
    {
        if (auto* custom = state.getChildByName ("CustomState"))
            return juce::JSON::parse (custom->getStringAttribute ("data"));

        return {};
    }

    juce::AudioBuffer<float> renderPhrase (renderhost::PluginSession& session)
    {
        renderhost::RenderOptions options;
        options.seconds = 2.0;
        return renderhost::render (session, bellPhrase(), options).audio;
    }

    juce::MemoryBlock blockOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out << xmlText;
        out.writeByte (0);
        out.flush();
        return block;
    }

    juce::MemoryBlock concatenated (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        juce::MemoryBlock joined (a);
        joined.append (b.getData(), b.getSize());
        return joined;
    }

    juce::MemoryBlock slice (const juce::MemoryBlock& bytes, size_t start, size_t end)
    {
        return juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + start, end - start);
    }

    struct DamagedForm
    {
        std::string label;
        juce::String text; // the base64 text in the host's state, as the format hands it over
        const char* why;
    };

    // Damaged plug-in states, in the host's base64 text of the format: for LV2 the StateString
    // itself, for VST3 the component chunk. `handedOver` is what the format handed the host for a
    // healthy state.
    std::vector<DamagedForm> damagedForms (Format format, const juce::MemoryBlock& handedOver)
    {
        const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
        const auto foreign = blockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <Foo currentPreset="My Saved Song">)"
                                      R"(<CustomState data='{"intervals":[0,50,1200],"scaleName":"Quarter","tonic":2}'/></Foo>)");

        // The processor's own block at the start of what the format handed over, and what the
        // format wrote after it: nothing for LV2; for VST3 JUCE's private section, here with the
        // host's bypass turned on, which the client restores before the block.
        const auto blockSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (handedOver.getData()) + 4);
        const auto block = slice (handedOver, 0, blockSize);
        auto after = slice (handedOver, blockSize, handedOver.getSize());

        if (format == Format::vst3)
        {
            juce::ValueTree section ("JUCEPrivateData");
            section.setProperty ("Bypass", true, nullptr);
            juce::MemoryOutputStream out;
            out.writeInt64 (0);
            section.writeToStream (out);
            out.writeInt64 ((juce::int64) out.getDataSize() - 8);
            out << "JUCEPrivateData";
            after = out.getMemoryBlock();
        }

        const auto inFormat = [&] (const juce::MemoryBlock& pluginBlock) { return concatenated (pluginBlock, after).toBase64Encoding(); };

        // clang-format off
        std::vector<DamagedForm> forms {
            { "root element Foo",     inFormat (foreign),                                                     "<Foo>, not <Parameters>" },
            { "100,000 levels deep",  inFormat (blockOf ("<Parameters>" + deep + "</Parameters>")),          "nests deeper than 32 levels" },
            { "not XML",              inFormat (blockOf ("bells { and } whistles")),                         "not XML" },
            { "block cut in half",    inFormat (slice (block, 0, block.getSize() / 2)),                        "cut short" },
        };
        // clang-format on

        if (format == Format::lv2)
        {
            const auto text = handedOver.toBase64Encoding();
            const auto characters = text.fromFirstOccurrenceOf (".", false, false);
            const auto count = text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue();

            // clang-format off
            forms.insert (forms.end(), {
                { "count -5",                      "-5.AAAA",                                  "byte count \"-5\" is not a count of bytes" },
                { "count 3000000000",              "3000000000.A",                             "says 3000000000 bytes" },
                { "count 4294967295",              "4294967295.A",                             "says 4294967295 bytes" },
                { "count of 20 digits",            "99999999999999999999.AAAA",                "says 99999999999999999999 bytes" },
                { "count larger than its data",    juce::String (count + 10) + "." + characters, "bytes but holds" },
                { "count smaller than its data",   juce::String (count - 10) + "." + characters, "bytes but holds" },
                { "a character outside base64",    text.replaceSection (text.length() - 5, 1, "!"), "holds '!', which is not base64" },
                { "empty",                         "",                                         "StateString is empty" },
                { "cut in half",                   text.substring (0, text.length() / 2),      "bytes but holds" },
                { "an empty block",                "0.",                                       "it is empty" },
            });
            // clang-format on
        }
        else
        {
            const auto withSectionSize = [&] (juce::uint64 size) {
                auto chunk = handedOver;
                auto* field = static_cast<char*> (chunk.getData()) + chunk.getSize() - 15 - 8;
                const auto little = juce::ByteOrder::swapIfBigEndian (size);
                std::memcpy (field, &little, sizeof (little));
                return chunk.toBase64Encoding();
            };

            juce::Random random (7);
            juce::MemoryBlock garbage (handedOver.getSize());
            random.fillBitsRandomly (garbage.getData(), garbage.getSize());

            // clang-format off
            forms.insert (forms.end(), {
                { "section size past the start",  withSectionSize (handedOver.getSize() * 2),            "private section says" },
                { "section size -1",              withSectionSize (~juce::uint64 (0)),                   "private section says 18446744073709551615 bytes" },
                { "section size too small",       withSectionSize (1),                                   "does not begin where its size says" },
                { "chunk cut in half",            slice (handedOver, 0, handedOver.getSize() / 2).toBase64Encoding(), "cut short" },
                { "garbage",                      garbage.toBase64Encoding(),                            "does not begin with \"VC2!\"" },
                { "the section alone",            after.toBase64Encoding(),                              "it is empty" },
            });
            // clang-format on
        }

        return forms;
    }
}

// What a host keeps in its project must bring a fresh instance back to the same sound: the
// parameters, the scale with its tonic, and the name of the preset the user had loaded.
TEST_P (SavedState, RestoresParametersTuningAndPresetNameIntoAFreshInstance)
{
    auto original = loadPlugin (GetParam());
    ASSERT_NE (original, nullptr);
    // clang-format off
    setParameters (*original, { { "material", "Steel" },          { "damping", "0.35" },
                                { "bodyTime", "3200" },           { "unisonCount", "2" },
                                { "lpFilterEnabled", "On" },      { "lpFilterCutoff", "6000" },
                                { "reverbMix", "0.45" },          { "delayMix", "0.25" },
                                { "delayTime", "0.25" },          { "humanize", "0" },
                                { "tuning_masterTune", "432" },
                                { "tuning_octaveStretch", "1.02" },
                                { "tuning_temperamentPreset", "Werckmeister III" } });
    // clang-format on

    // The tonic and the preset name reach the plug-in only through its page, a preset or a restored
    // project, so they are written into the state the way a project holds them.
    {
        auto state = pluginState (*original);
        ASSERT_NE (state, nullptr);
        auto* custom = state->getChildByName ("CustomState");
        ASSERT_NE (custom, nullptr) << "the saved state holds no tuning";

        auto tuning = juce::JSON::parse (custom->getStringAttribute ("data"));
        ASSERT_TRUE (tuning.isObject());
        tuning.getDynamicObject()->setProperty ("tonic", 5);
        custom->setAttribute ("data", juce::JSON::toString (tuning));
        state->setAttribute ("currentPreset", "Harbour Evening");

        const auto edited = renderhost::PluginStateBlock::replaceXml (original->getState(), *state);
        ASSERT_TRUE (edited.has_value());
        original->setState (*edited);
        original->settle();
    }

    const auto saved = original->getState();
    const auto savedXml = renderhost::PluginStateBlock::findXml (saved);
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getStringAttribute ("currentPreset"), "Harbour Evening");
    EXPECT_EQ ((int) tuningOf (*savedXml)["tonic"], 5);
    EXPECT_TRUE (tuningOf (*savedXml)["scaleName"].toString().isNotEmpty());

    auto restored = loadPlugin (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setState (saved);
    restored->settle();

    // The host sees the same parameter values ...
    for (const auto& p : publishedParameters)
        EXPECT_EQ (renderhost::PluginSession::getValueText (*restored->findParameter (p.id)),
                   renderhost::PluginSession::getValueText (*original->findParameter (p.id)))
            << p.id;

    // ... and the plug-in saves again exactly what it was restored from: parameters, the one
    // tuning element with its intervals, scale name and tonic, and the preset name.
    const auto resaved = pluginState (*restored);
    ASSERT_NE (resaved, nullptr);
    EXPECT_TRUE (resaved->isEquivalentTo (savedXml.get(), false))
        << "saved:\n"
        << savedXml->toString() << "\nrestored and saved again:\n"
        << resaved->toString();

    int tuningElements = 0;
    for (auto* child : resaved->getChildIterator())
        tuningElements += child->hasTagName ("CustomState") ? 1 : 0;
    EXPECT_EQ (tuningElements, 1);

    // The restored instance sounds like the original; an instance at its defaults does not. Every
    // strike draws fresh random variations, so the spectra are compared, not the samples.
    auto fresh = loadPlugin (GetParam());
    ASSERT_NE (fresh, nullptr);

    const auto originalAudio = renderPhrase (*original);
    const auto restoredAudio = renderPhrase (*restored);
    const auto defaultAudio = renderPhrase (*fresh);

    ASSERT_GT (originalAudio.getMagnitude (0, 0, originalAudio.getNumSamples()), 1.0e-3f) << "the render is silent";

    const auto originalSpectrum = averageSpectrum (originalAudio);
    const float toRestored = spectralDistance (originalSpectrum, averageSpectrum (restoredAudio));
    const float toDefaults = spectralDistance (originalSpectrum, averageSpectrum (defaultAudio));

    EXPECT_LT (toRestored, 0.25f * toDefaults)
        << "spectral distance to the restored instance " << toRestored << " dB, to the defaults " << toDefaults << " dB";
}

// The host's container is only a wrapper: what the plug-in wrote can be found in it, and a changed
// plug-in state put back in its place is what the plug-in restores.
TEST_P (SavedState, ThePluginsOwnStateIsFoundInTheHostsStateAndRestoredFromIt)
{
    auto session = loadPlugin (GetParam());
    ASSERT_NE (session, nullptr);

    auto state = pluginState (*session);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("Parameters"));
    EXPECT_EQ (savedParameterValues (*state).size(), publishedParameters.size());

    auto* material = state->getChildByAttribute ("id", "material");
    ASSERT_NE (material, nullptr);
    material->setAttribute ("value", 2.0);

    const auto edited = renderhost::PluginStateBlock::replaceXml (session->getState(), *state);
    ASSERT_TRUE (edited.has_value());

    auto restored = loadPlugin (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setState (*edited);
    restored->settle();

    EXPECT_EQ (renderhost::PluginSession::getValueText (*restored->findParameter ("material")), "Steel");
    EXPECT_EQ (savedParameterValues (*pluginState (*restored)).at ("material"), 2.0);
}

// A project whose saved tuning the plug-in cannot install still opens with its sound: the
// parameters come back, and the tuning is the temperament the project's parameter names.
TEST_P (SavedState, AProjectWhoseTuningIsRefusedOpensWithItsParametersAndItsTemperament)
{
    auto original = loadPlugin (GetParam());
    ASSERT_NE (original, nullptr);
    setParameters (*original, { { "bodyTime", "3200" }, { "tuning_temperamentPreset", "Pythagorean" } });

    const auto withTuning = [&] (const char* json) {
        auto state = pluginState (*original);
        auto* custom = state != nullptr ? state->getChildByName ("CustomState") : nullptr;
        EXPECT_NE (custom, nullptr);
        if (custom != nullptr)
            custom->setAttribute ("data", json);
        return state != nullptr ? renderhost::PluginStateBlock::replaceXml (original->getState(), *state) : std::nullopt;
    };
    const auto playable = withTuning (R"({"intervals":[0,300,1200],"scaleName":"Two","tonic":0})");
    const auto refused = withTuning (R"({"intervals":[1e308,-5],"scaleName":"Vast","tonic":5})");
    ASSERT_TRUE (playable.has_value() && refused.has_value());

    // An instance that plays another project's scale when this one is opened in it.
    auto restored = loadPlugin (GetParam());
    ASSERT_NE (restored, nullptr);
    restored->setState (*playable);
    restored->settle();
    ASSERT_EQ (tuningOf (*pluginState (*restored))["scaleName"].toString(), "Two");

    restored->setState (*refused);
    restored->settle();

    EXPECT_EQ (renderhost::PluginSession::getValueText (*restored->findParameter ("bodyTime")),
               renderhost::PluginSession::getValueText (*original->findParameter ("bodyTime")));

    const auto resaved = pluginState (*restored);
    ASSERT_NE (resaved, nullptr);
    const auto tuning = tuningOf (*resaved);
    EXPECT_EQ (tuning["scaleName"].toString(), "Pythagorean");
    EXPECT_EQ (tuning["intervals"].size(), 13);
    EXPECT_EQ ((int) tuning["tonic"], 0);
}

// A host that opens a damaged project or preset goes on: the plug-in refuses the state whole,
// keeping its parameters, tuning and preset name, and says why in one line on stderr.
TEST_P (SavedState, ADamagedStateIsRefusedWholeAndSaysWhy)
{
    auto session = loadPlugin (GetParam());
    ASSERT_NE (session, nullptr);
    setParameters (*session, { { "bodyTime", "3200" }, { "material", "Steel" }, { "tuning_temperamentPreset", "Pythagorean" } });

    const auto healthy = session->getState();
    const auto handedOver = renderhost::PluginStateBlock::findFormatBytes (healthy);
    ASSERT_TRUE (handedOver.has_value());
    const auto before = pluginState (*session);
    ASSERT_NE (before, nullptr);

    const auto valueTexts = [&] {
        std::map<juce::String, juce::String> texts;
        for (auto* p : session->getPlugin().getParameters())
            texts[p->getName (100)] = renderhost::PluginSession::getValueText (*p);
        return texts;
    };
    const auto values = valueTexts();

    for (const auto& form : damagedForms (GetParam(), *handedOver))
    {
        SCOPED_TRACE (form.label);
        const auto damaged = renderhost::PluginStateBlock::replaceFormatText (healthy, form.text);
        ASSERT_TRUE (damaged.has_value());

        tollvane::test::StderrCapture log;
        session->setState (*damaged);
        session->settle();
        const auto said = log.text();

        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (said))
            if (line.startsWith ("[Tollvane]"))
                lines.add (line);

        EXPECT_EQ (lines.size(), 1) << said;
        EXPECT_TRUE (lines[0].startsWith ("[Tollvane] The saved state was not restored (")) << lines[0];
        EXPECT_TRUE (lines[0].contains (form.why)) << lines[0];

        EXPECT_EQ (valueTexts(), values);
        const auto after = pluginState (*session);
        ASSERT_NE (after, nullptr);
        EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << after->toString();
    }

    // And a healthy state still restores after all of them.
    setParameters (*session, { { "bodyTime", "2000" } });
    session->setState (healthy);
    session->settle();
    EXPECT_EQ (valueTexts(), values);
}

INSTANTIATE_TEST_SUITE_P (Formats, SavedState, ::testing::ValuesIn (allFormats()), formatName);
