#include "HostTestSupport.h"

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

INSTANTIATE_TEST_SUITE_P (Formats, SavedState, ::testing::ValuesIn (allFormats()), formatName);
