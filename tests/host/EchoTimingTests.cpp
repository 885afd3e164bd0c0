#include "HostTestSupport.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <utility>

using namespace hosttest;

// When a new delay time or pre-delay is heard, and what an echo switched back on brings back: a
// note struck after a change must echo where it echoes in an instance that had the new value all
// along, and an echo that was out of the mix must start from silence.
namespace
{
    class EchoTiming : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    int at (double seconds, double rate) { return (int) std::lround (seconds * rate); }

    void set (renderhost::PluginSession& session, const char* id, const juce::String& text)
    {
        juce::String error;
        EXPECT_TRUE (session.setParameter (id, text, error)) << error;
    }

    // The first sample from a position on that reaches 40 dB below the loudest one after it.
    int onsetAfter (const juce::AudioBuffer<float>& audio, int from)
    {
        const float threshold = 0.01f * juce::Decibels::decibelsToGain (peakDb (audio, from, audio.getNumSamples()));
        for (int i = from; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                if (std::abs (audio.getSample (ch, i)) >= threshold)
                    return i;

        return audio.getNumSamples();
    }

    struct TimeCase
    {
        const char* what;
        const char* id;
        const char* from;
        const char* to;
        double changeAt;    // seconds
        double laneSeconds; // 0: set once
        std::vector<ParameterValue> settings;
        const char* mixId = nullptr; // brought up from 0 to 1 at the change's end, when set
        bool restoresState = false;  // the change comes as a restored state, as a project or preset loads
        double sampleRate = 48000.0;
    };

    // The echo alone (fully wet, one repeat) or the reverb alone, so the onset is the echo's.
    const std::vector<ParameterValue> echoAlone { { "delayMix", "1" }, { "delayFeedback", "0" }, { "reverbBypass", "On" } };
    const std::vector<ParameterValue> reverbAlone { { "reverbMix", "1" }, { "reverbSize", "0.2" } };
    const std::vector<ParameterValue> echoOutOfTheMix { { "delayMix", "0" }, { "delayFeedback", "0" }, { "reverbBypass", "On" } };

    // clang-format off
    const TimeCase timeCases[] {
        { "delay time 50 ms -> 2 s, once",          "delayTime",      "0.05",  "2",     0.5, 0.0, echoAlone },
        { "delay time 2 s -> 50 ms, once",          "delayTime",      "2",     "0.05",  0.5, 0.0, echoAlone },
        { "delay time 250 -> 500 ms, once",         "delayTime",      "0.25",  "0.5",   0.5, 0.0, echoAlone },
        { "delay time 50 ms -> 2 s, 1 s lane",      "delayTime",      "0.05",  "2",     0.5, 1.0, echoAlone },
        { "delay time 1 s, set at the start",       "delayTime",      "0.375", "1",     0.0, 0.0, echoAlone },
        { "delay time 1 s, set out of the mix",     "delayTime",      "0.375", "1",     0.5, 0.0, echoOutOfTheMix, "delayMix" },
        { "delay time 50 ms -> 2 s, state restored", "delayTime",     "0.05",  "2",     0.5, 0.0, echoAlone, nullptr, true },
        { "pre-delay 0 -> 200 ms, once",            "reverbPredelay", "0",     "200",   0.5, 0.0, reverbAlone },
        { "delay time 250 -> 500 ms at 44.1 kHz",   "delayTime",      "0.25",  "0.5",   0.5, 0.0, echoAlone,   nullptr, false, 44100.0 },
        { "pre-delay 0 -> 200 ms at 96 kHz",        "reverbPredelay", "0",     "200",   0.5, 0.0, reverbAlone, nullptr, false, 96000.0 },
        { "pre-delay 0 -> 200 ms, state restored",  "reverbPredelay", "0",     "200",   0.5, 0.0, reverbAlone, nullptr, true },
        { "pre-delay 200 -> 0 ms, once",            "reverbPredelay", "200",   "0",     0.5, 0.0, reverbAlone },
        { "pre-delay 0 -> 200 ms, 1 s lane",        "reverbPredelay", "0",     "200",   0.5, 1.0, reverbAlone },
    };
    // clang-format on
}

// A note struck half a second after a delay time or pre-delay has been set, or after an automation
// lane has reached it, echoes within 10 ms of where an instance that held the value echoes.
TEST_P (EchoTiming, NewDelayTimeAndPreDelayAreHeardWithinHalfASecond)
{
    for (const auto& c : timeCases)
    {
        const double changeEnds = c.changeAt + c.laneSeconds;
        const double noteAt = changeEnds + 0.5;
        const auto note = renderhost::makeSequence ({ { 72, noteAt, 0.1, 110 } });
        const double seconds = noteAt + 2.3;

        const auto start = [&] (const char* value) {
            auto session = loadPlugin (GetParam(), c.sampleRate);
            for (const auto& s : c.settings)
                setParameters (*session, { s });
            setParameters (*session, { { c.id, value } });
            return session;
        };

        auto moved = start (c.from);
        auto fresh = start (c.to);
        if (c.mixId != nullptr)
            setParameters (*fresh, { { c.mixId, "1" } });
        ASSERT_TRUE (moved != nullptr && fresh != nullptr);

        // At the start, as a DAW sets its automation when playback starts: before the first block.
        if (c.changeAt == 0.0)
            set (*moved, c.id, c.to);

        const double from = std::stod (c.from), to = std::stod (c.to);
        const auto state = fresh->getState();
        bool restored = false;
        const auto movedAudio = renderWithHook (*moved, note, seconds, [&] (renderhost::PluginSession& s, double t) {
            if (c.restoresState)
            {
                if (t >= c.changeAt && ! std::exchange (restored, true))
                    s.setState (state);
            }
            else if (t >= c.changeAt && t <= changeEnds + 0.05)
            {
                const double x = c.laneSeconds > 0.0 ? juce::jmin (1.0, (t - c.changeAt) / c.laneSeconds) : 1.0;
                set (s, c.id, juce::String (from + (to - from) * x, 4));
            }
            if (c.mixId != nullptr && t >= changeEnds + 0.05)
                set (s, c.mixId, "1");
        });
        const auto freshAudio = renderWithHook (*fresh, note, seconds, {});

        const double rate = moved->getSampleRate();
        const int n = at (noteAt, rate);
        const double movedMs = 1000.0 * (onsetAfter (movedAudio, n) - n) / rate;
        const double freshMs = 1000.0 * (onsetAfter (freshAudio, n) - n) / rate;

        std::cout << nameOf (GetParam()) << ", " << c.what << ": onset " << movedMs << " ms after the note, "
                  << freshMs << " ms in an instance that held the value\n";
        RecordProperty (c.what, juce::String (movedMs, 1).toStdString() + " ms (held: " + juce::String (freshMs, 1).toStdString() + " ms)");
        EXPECT_NEAR (movedMs, freshMs, 10.0) << c.what;

        // The instance that held the time echoes at that time (the note's attack takes 2 ms).
        if (juce::String (c.id) == "delayTime")
            EXPECT_NEAR (freshMs, 1000.0 * to + 2.0, 5.0) << c.what;
    }
}

// An echo taken out of the mix and brought back a while later, with no note in between, brings
// back nothing of what it held when it went out.
TEST_P (EchoTiming, DelaySwitchedBackOnStartsFromSilence)
{
    struct Pause
    {
        const char* what;
        const char* id;
        const char* off;
        const char* on;
    };
    const Pause pauses[] { { "bypass", "delayBypass", "On", "Off" }, { "mix 0", "delayMix", "0", "0.5" } };

    constexpr double offAt = 1.5, onAt = 4.5;
    const auto chord = renderhost::makeSequence ({ { 48, 0.0, 1.0, 100 }, { 55, 0.0, 1.0, 100 }, { 60, 0.0, 1.0, 100 } });

    for (const auto& p : pauses)
    {
        auto session = loadPlugin (GetParam());
        ASSERT_NE (session, nullptr);
        setParameters (*session, { { "delayMix", "0.5" }, { "delayFeedback", "0.95" }, { "delayTime", "0.7" }, { "reverbBypass", "On" }, { "damping", "1" } });

        const auto audio = renderWithHook (*session, chord, onAt + 0.5, [&] (renderhost::PluginSession& s, double t) {
            set (s, p.id, t >= offAt && t < onAt ? p.off : p.on);
        });

        const double rate = session->getSampleRate();
        const float before = peakDb (audio, at (offAt - 0.7, rate), at (offAt, rate));
        const float quietBefore = peakDb (audio, at (onAt - 0.5, rate), at (onAt, rate));
        const float after = peakDb (audio, at (onAt, rate), audio.getNumSamples());
        RecordProperty (p.what, juce::String (after, 1).toStdString());
        std::cout << nameOf (GetParam()) << ", delay back on after " << p.what << ": " << after << " dBFS (echoes "
                  << before << " dBFS before it went out)\n";

        EXPECT_GT (before, -40.0f) << p.what;
        EXPECT_LT (quietBefore, -100.0f) << p.what;
        EXPECT_LT (after, -100.0f) << p.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, EchoTiming, ::testing::ValuesIn (allFormats()), formatName);
