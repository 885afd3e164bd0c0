#include <gtest/gtest.h>

#include "VoiceTestSupport.h"

#include <cmath>

using namespace voicetest;

// A control that acts on sounding notes and is moved between blocks: the note carries on from
// its old setting, with no step at the change, and within 20 ms sounds as the new setting does.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int changeAt = 47 * blockSize; // about half a second into the note

    struct GlideCase
    {
        const char* name;
        std::function<void (Parameters&)> from, to;
        bool settlesOnTheNewSetting; // false where the new setting's own render differs beyond the glide
    };

    Parameters held()
    {
        Parameters p = defaultParameters();
        p.humanize = 0.0f;
        p.shimmer = 0.0f;
        return p;
    }

    juce::AudioBuffer<float> render (const Parameters& first, const Parameters& second)
    {
        BellVoice voice;
        const Note note { 48, 0.8f, 1.0 };
        return renderNote<BellVoice> (voice, first, note, rate, false, blockSize, 2, 1234, [&] (BellVoice& v, int start) {
                   if (start == changeAt)
                       v.setParameters (second, false);
               })
            .audio;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = from; i < to; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    }
}

TEST (BellVoiceControlGlide, AirMovesWithoutAStepAndArrivesWithin20Ms)
{
    const auto air = [] (float amount, float seconds) {
        return [=] (Parameters& p) {
            p.airAbsorption = amount;
            p.airAbsorptionTime = seconds;
        };
    };

    // clang-format off
    const std::vector<GlideCase> cases {
        { "air more",      air (0.42f, 2.0f), air (1.0f, 2.0f),  true },
        { "air off",       air (1.0f, 2.0f),  air (0.0f, 2.0f),  true },
        { "air time down", air (1.0f, 10.0f), air (1.0f, 0.1f),  true },
        { "air time up",   air (1.0f, 0.1f),  air (1.0f, 10.0f), true },
        // Switched on, the cutoff sweep starts then, not at the note's start as in a note struck with air.
        { "air on",        air (0.0f, 2.0f),  air (1.0f, 0.1f),  false },
    };
    // clang-format on

    const int firstMillisecond = changeAt + (int) (0.001 * rate);
    const int afterTheGlide = changeAt + (int) (0.025 * rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto from = held(), to = held();
        c.from (from);
        c.to (to);

        const auto kept = render (from, from);
        const auto moved = render (from, to);
        const auto struckWithNew = render (to, to);

        // What stepping straight to the new setting would change in the first millisecond.
        const float step = largestDifference (struckWithNew, kept, changeAt, firstMillisecond);
        ASSERT_GT (step, 1.0e-4f);
        EXPECT_LT (largestDifference (moved, kept, changeAt, firstMillisecond), 0.1f * step);

        if (c.settlesOnTheNewSetting)
        {
            EXPECT_LT (largestDifference (moved, struckWithNew, afterTheGlide, moved.getNumSamples()), 1.0e-6f);
        }
    }
}
