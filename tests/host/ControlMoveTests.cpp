#include "HostTestSupport.h"
#include "PresetsFolder.h"

#include <cmath>
#include <functional>

using namespace hosttest;

// Controls moved while a chord sounds, at block boundaries as DAWs automate them. A move must not
// click, crackle or zip: the loudest 1-ms peak above 8 kHz stays under -90 dBFS, or within 6 dB of
// the same render without the move (the chord itself has almost nothing up there).
namespace
{
    constexpr double moveStart = 0.5;
    constexpr double renderSeconds = 3.0;
    constexpr double slowSeconds = 2.0;
    constexpr double fastSeconds = 0.5;

    const auto chord = renderhost::makeSequence ({ { 48, 0.0, 10.0, 100 }, { 52, 0.0, 10.0, 100 }, { 55, 0.0, 10.0, 100 }, { 60, 0.0, 10.0, 100 } });

    enum class Move
    {
        slow,  // from -> to over two seconds
        fast,  // from -> to -> from in half a second
        toggle // from, to at 1 s, back at 2 s
    };

    struct ControlCase
    {
        const char* name;
        const char* id;
        float from, to;
        std::vector<ParameterValue> settings;
        std::vector<Move> moves;
    };

    // The value a move has reached at a time, or nothing before it starts.
    std::optional<float> valueAt (const ControlCase& c, Move move, double t)
    {
        if (t < moveStart)
            return std::nullopt;

        const double s = t - moveStart;
        switch (move)
        {
            case Move::slow:
                return c.from + (c.to - c.from) * (float) juce::jmin (1.0, s / slowSeconds);
            case Move::fast:
            {
                const double x = juce::jmin (1.0, s / fastSeconds);
                return c.from + (c.to - c.from) * (float) (1.0 - std::abs (2.0 * x - 1.0));
            }
            case Move::toggle:
                break;
        }

        return t >= 1.0 && t < 2.0 ? c.to : c.from;
    }

    struct Outcome
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
    };

    Outcome renderChord (Format format, const std::vector<ParameterValue>& settings, const BlockHook& hook)
    {
        Outcome out;
        auto session = loadPlugin (format);
        if (session == nullptr)
            return out;

        for (const auto& s : settings)
            setParameters (*session, { s });

        out.rate = session->getSampleRate();
        out.audio = renderWithHook (*session, chord, renderSeconds, hook);
        return out;
    }

    // A switch by its text, anything else by its value.
    juce::String textOf (const char* id, float value)
    {
        if (juce::String (id).endsWith ("Bypass") || juce::String (id).endsWith ("Enabled"))
            return value > 0.5f ? "On" : "Off";
        return juce::String (value, 6);
    }

    void set (renderhost::PluginSession& session, const char* id, float value)
    {
        juce::String error;
        EXPECT_TRUE (session.setParameter (id, textOf (id, value), error)) << error;
    }

    double rmsDb (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
    {
        double sum = 0.0;
        const int a = (int) (from * rate), b = (int) (to * rate);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = a; i < b; ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
        return 10.0 * std::log10 (sum / (audio.getNumChannels() * (b - a)) + 1.0e-30);
    }

    const char* nameOf (Move m) { return m == Move::slow ? "slow" : (m == Move::fast ? "fast" : "toggle"); }

    const std::vector<Move> slowAndFast { Move::slow, Move::fast };
    const std::vector<Move> toggled { Move::toggle };
    const std::vector<Move> stepAndLanes { Move::toggle, Move::slow, Move::fast };

    // clang-format off
    const std::vector<ControlCase> controlCases {
        { "delay time",        "delayTime",      0.30f, 0.45f, { { "delayMix", "0.5" } }, slowAndFast },
        { "delay time far",    "delayTime",      0.05f, 2.0f,  { { "delayMix", "0.5" } }, { Move::fast, Move::toggle } },
        { "delay feedback",    "delayFeedback",  0.0f,  0.95f, { { "delayMix", "0.5" } }, { Move::slow, Move::fast, Move::toggle } },
        { "reverb size",       "reverbSize",     0.4f,  0.7f,  {}, slowAndFast },
        { "reverb size far",   "reverbSize",     0.0f,  1.0f,  {}, { Move::fast } },
        { "reverb size down",  "reverbSize",     1.0f,  0.2f,  {}, stepAndLanes },
        { "reverb pre-delay",  "reverbPredelay", 20.0f, 80.0f, {}, slowAndFast },
        { "reverb pre-delay far", "reverbPredelay", 0.0f, 200.0f, {}, { Move::fast, Move::toggle } },
        { "EQ high",           "eqHighGain",     0.0f,  6.0f,  {}, slowAndFast },
        { "EQ mid",            "eqMidGain",      0.0f,  6.0f,  {}, slowAndFast },
        { "EQ low",            "eqLowGain",      0.0f,  6.0f,  {}, slowAndFast },
        { "EQ high far",       "eqHighGain",     -12.0f, 12.0f, {}, stepAndLanes },
        { "EQ mid freq",       "eqMidFreq",      200.0f, 8000.0f, { { "eqMidGain", "6" } }, stepAndLanes },
        { "reverb mod",        "reverbMod",      0.0f,  1.0f,  {}, stepAndLanes },
        { "output",            "outputGain",     -6.0f, 0.0f,  {}, slowAndFast },
        { "output far",        "outputGain",     -24.0f, 0.0f, {}, { Move::fast } },
        { "chorus mix",        "chorusMix",      0.0f,  0.5f,  {}, slowAndFast },
        { "delay mix",         "delayMix",       0.0f,  0.5f,  {}, slowAndFast },
        { "reverb mix",        "reverbMix",      0.3f,  0.0f,  {}, slowAndFast },
        { "reverb mix far",    "reverbMix",      0.0f,  1.0f,  {}, { Move::fast } },
        { "reverb bypass",     "reverbBypass",   0.0f,  1.0f,  {}, toggled },
        { "EQ bypass",         "eqBypass",       0.0f,  1.0f,  { { "eqLowGain", "6" }, { "eqMidGain", "6" }, { "eqHighGain", "6" } }, toggled },
        { "chorus bypass",     "chorusBypass",   0.0f,  1.0f,  { { "chorusMix", "0.5" } }, toggled },
        { "delay bypass",      "delayBypass",    0.0f,  1.0f,  { { "delayMix", "0.5" } }, toggled },
        { "LP filter",         "lpFilterEnabled", 0.0f, 1.0f,  { { "lpFilterCutoff", "2000" } }, toggled },
        { "LP cutoff",         "lpFilterCutoff", 2000.0f, 20000.0f, { { "lpFilterEnabled", "On" } }, slowAndFast },
        { "nonlinear",         "nonlinearEffects", 0.0f, 0.15f, {}, slowAndFast },
        { "nonlinear far",     "nonlinearEffects", 0.0f, 1.0f, {}, { Move::fast } },
        { "unison",            "unisonCount",    1.0f,  2.0f,  {}, toggled },
        { "sub",               "octaveBlendSub", 0.0f,  1.0f,  {}, toggled },
        { "oct",               "octaveBlendOct", 0.0f,  1.0f,  {}, toggled },
        { "air",               "airAbsorption",  0.0f,  0.42f, {}, stepAndLanes },
        { "air far",           "airAbsorption",  0.0f,  1.0f,  {}, { Move::toggle, Move::fast } },
        { "air more",          "airAbsorption",  0.42f, 1.0f,  {}, toggled },
        { "air time",          "airAbsorptionTime", 0.1f, 10.0f, { { "airAbsorption", "1" } }, stepAndLanes },
    };
    // clang-format on

    class ControlMove : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return hosttest::nameOf (info.param); }

    // The factory presets as the plug-in installed them into the test's presets folder: each file's
    // normalised parameter values.
    std::vector<std::pair<juce::String, juce::NamedValueSet>> factoryPresets()
    {
        std::vector<std::pair<juce::String, juce::NamedValueSet>> presets;
        const auto folder = tollvane::test::expectedPresetsFolder().getChildFile ("Factory");
        auto files = folder.findChildFiles (juce::File::findFiles, true, "*.json");
        files.sort();

        for (const auto& file : files)
        {
            const auto json = juce::JSON::parse (file);
            const auto parameters = json.getProperty ("parameters", {});
            if (auto* values = parameters.getDynamicObject())
                presets.emplace_back (file.getFileNameWithoutExtension(), values->getProperties());
        }

        return presets;
    }

    void applyPreset (renderhost::PluginSession& session, const juce::NamedValueSet& values)
    {
        for (const auto& v : values)
            if (auto* p = session.findParameter (v.name.toString()))
                p->setValueNotifyingHost ((float) v.value);
    }

    struct PresetChange
    {
        Outcome outcome;
        int changedAt = 0; // the first sample rendered with the new values
    };

    // The notes rendered for two seconds from a preset's values, the new values (when there are
    // any) set between the blocks once the render has passed changeSeconds.
    PresetChange renderPresetChange (Format format, const juce::MidiMessageSequence& notes, const juce::NamedValueSet& startValues,
                                     const juce::NamedValueSet* newValues, double changeSeconds)
    {
        auto s = loadPlugin (format);
        applyPreset (*s, startValues);
        s->settle();

        PresetChange out;
        out.outcome.rate = s->getSampleRate();
        juce::int64 done = 0;
        renderhost::RenderOptions options;
        options.seconds = 2.0;
        options.onBlock = [&] (const juce::AudioBuffer<float>&, int, int n) {
            done += n;
            if (out.changedAt == 0 && (double) done / out.outcome.rate >= changeSeconds)
            {
                if (newValues != nullptr)
                    applyPreset (*s, *newValues);
                out.changedAt = (int) done;
            }
        };
        out.outcome.audio = renderhost::render (*s, notes, options).audio;
        return out;
    }
}

TEST_P (ControlMove, NoControlClicksWhenMovedOverASustainedChord)
{
    for (const auto& c : controlCases)
    {
        auto settings = c.settings;
        const auto fromText = textOf (c.id, c.from);
        settings.push_back ({ c.id, fromText.toRawUTF8() });

        const auto still = renderChord (GetParam(), settings, {});
        ASSERT_GT (still.audio.getNumSamples(), 0);
        const int from = (int) ((moveStart - 0.1) * still.rate);

        // The chord held at either end of the move: a boost (EQ high) lifts its own content
        // above 8 kHz, so the unmoved reference is the louder of the two.
        const auto toText = textOf (c.id, c.to);
        auto settingsAtEnd = settings;
        settingsAtEnd.back() = { c.id, toText.toRawUTF8() };
        const auto stillAtEnd = renderChord (GetParam(), settingsAtEnd, {});
        const float stillClick = juce::jmax (loudestClick (still.audio, still.rate, from),
                                             loudestClick (stillAtEnd.audio, stillAtEnd.rate, from));

        for (const auto move : c.moves)
        {
            const auto moved = renderChord (GetParam(), settings, [&] (renderhost::PluginSession& session, double t) {
                if (const auto value = valueAt (c, move, t))
                    set (session, c.id, *value);
            });

            const float click = loudestClick (moved.audio, moved.rate, from);
            const auto what = std::string (c.name) + ", " + nameOf (move);
            RecordProperty (what, juce::String (click, 1).toStdString() + " (still " + juce::String (stillClick, 1).toStdString() + ")");
            EXPECT_LT (click, juce::jmax (-90.0f, stillClick + 6.0f)) << what;

            // A voice control acts on new notes: the held chord keeps its level.
            if (move == Move::toggle && (juce::String (c.id) == "unisonCount" || juce::String (c.id).startsWith ("octaveBlend")))
            {
                const double change = rmsDb (moved.audio, moved.rate, 1.4, 1.9) - rmsDb (moved.audio, moved.rate, 0.5, 0.95);
                const double plain = rmsDb (still.audio, still.rate, 1.4, 1.9) - rmsDb (still.audio, still.rate, 0.5, 0.95);
                EXPECT_NEAR (change, plain, 1.0) << what;
            }
        }
    }
}

// Loading a preset sets many controls at once under the sounding chord: each factory preset in
// turn, from the one before it. Heard from the change on, beside the same span of the chord that
// keeps either preset throughout: what a preset's own sound does is not the change's.
TEST_P (ControlMove, PresetChangeUnderAChordDoesNotClick)
{
    loadPlugin (GetParam()); // installs the factory presets
    const auto presets = factoryPresets();
    ASSERT_EQ (presets.size(), 25u);
    constexpr double changeSeconds = 1.0;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& [fromName, fromValues] = presets[i];
        const auto& [toName, toValues] = presets[(i + 1) % presets.size()];

        const auto still = renderPresetChange (GetParam(), chord, fromValues, nullptr, changeSeconds).outcome;
        const auto stillAtNext = renderPresetChange (GetParam(), chord, toValues, nullptr, changeSeconds).outcome;
        const auto changed = renderPresetChange (GetParam(), chord, fromValues, &toValues, changeSeconds).outcome;
        const int from = (int) (changeSeconds * still.rate);
        const float click = loudestClick (changed.audio, changed.rate, from);
        // The chord may keep either preset: the louder one's own content above 8 kHz is no click.
        const float stillClick = juce::jmax (loudestClick (still.audio, still.rate, from),
                                             loudestClick (stillAtNext.audio, stillAtNext.rate, from));
        const auto what = (fromName + " -> " + toName).toStdString();
        RecordProperty (what, juce::String (click, 1).toStdString() + " (still " + juce::String (stillClick, 1).toStdString() + ")");
        EXPECT_LT (click, juce::jmax (-70.0f, stillClick + 6.0f)) << what;
    }
}

// What a preset sets in the voices acts on the notes already sounding, and none of it may step:
// a low chord, with hardly anything of its own above 8 kHz, heard in the block of the change.
// The reverb's mix and the low-pass are left as they were: they are output stages, not the voices.
TEST_P (ControlMove, PresetChangeReachesSoundingNotesWithoutAStep)
{
    loadPlugin (GetParam()); // installs the factory presets
    const auto presets = factoryPresets();
    ASSERT_EQ (presets.size(), 25u);
    constexpr double changeSeconds = 1.0;
    const auto lowChord = renderhost::makeSequence ({ { 36, 0.0, 10.0, 100 }, { 40, 0.0, 10.0, 100 }, { 43, 0.0, 10.0, 100 }, { 48, 0.0, 10.0, 100 } });
    const juce::StringArray outputStages { "reverbMix", "lpFilterEnabled", "lpFilterCutoff" };

    // The loudest 1-ms frame above 8 kHz in the block that starts at a sample.
    const auto inBlock = [] (const Outcome& o, int start) {
        const auto frames = clickFrames (o.audio, o.rate, start);
        const auto end = frames.begin() + juce::jmin ((int) frames.size(), (int) std::ceil (512.0 / (o.rate / 1000.0)));
        return frames.empty() ? -200.0f : *std::max_element (frames.begin(), end);
    };

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& [fromName, fromValues] = presets[i];
        auto toValues = presets[(i + 1) % presets.size()].second;
        for (const auto& id : outputStages)
            if (fromValues.contains (id))
                toValues.set (id, fromValues[id]);

        const auto still = renderPresetChange (GetParam(), lowChord, fromValues, nullptr, changeSeconds);
        const auto stillAtNext = renderPresetChange (GetParam(), lowChord, toValues, nullptr, changeSeconds);
        const auto changed = renderPresetChange (GetParam(), lowChord, fromValues, &toValues, changeSeconds);
        const float click = inBlock (changed.outcome, changed.changedAt);
        const float stillClick = juce::jmax (inBlock (still.outcome, changed.changedAt), inBlock (stillAtNext.outcome, changed.changedAt));
        const auto what = (fromName + " -> " + presets[(i + 1) % presets.size()].first).toStdString();
        RecordProperty (what, juce::String (click, 1).toStdString() + " (still " + juce::String (stillClick, 1).toStdString() + ")");
        EXPECT_LT (click, juce::jmax (-130.0f, stillClick + 6.0f)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ControlMove, ::testing::ValuesIn (allFormats()), formatName);
