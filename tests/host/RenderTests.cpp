#include "HostTestSupport.h"

using namespace hosttest;

namespace
{
    constexpr int varyingBlocks = 0;

    struct RenderCase
    {
        Format format;
        double sampleRate;
        int blockSize; // varyingBlocks: random sizes up to 512
    };

    std::vector<RenderCase> renderCases()
    {
        std::vector<RenderCase> cases;
        for (auto format : allFormats())
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (int block : { 1, 64, 512, 4096, varyingBlocks })
                    cases.push_back ({ format, rate, block });

        return cases;
    }

    std::string caseName (const ::testing::TestParamInfo<RenderCase>& info)
    {
        const auto& c = info.param;
        return std::string (nameOf (c.format)) + "_" + std::to_string ((int) c.sampleRate) + "Hz_"
             + (c.blockSize == varyingBlocks ? std::string ("varying") : std::to_string (c.blockSize));
    }

    class Render : public ::testing::TestWithParam<RenderCase>
    {};
}

// Every voice layer and every effect at its most demanding, through the host's real block
// patterns: the output must hold only normal numbers, also in the tails after the notes end.
TEST_P (Render, EverythingOnGivesOnlyFiniteNormalNumbers)
{
    const auto& c = GetParam();
    const bool varying = c.blockSize == varyingBlocks;

    auto session = loadPlugin (c.format, c.sampleRate, varying ? 512 : c.blockSize);
    ASSERT_NE (session, nullptr);
    setParameters (*session, everythingOn);

    renderhost::RenderOptions options;
    options.seconds = 1.2;
    options.pattern = varying ? renderhost::BlockPattern::varying : renderhost::BlockPattern::fixed;
    options.seed = 20260101;

    const auto result = renderhost::render (*session, bellPhrase(), options);
    ASSERT_EQ (result.audio.getNumChannels(), 2);
    ASSERT_EQ (result.audio.getNumSamples(), (int) std::llround (options.seconds * c.sampleRate));

    EXPECT_EQ (result.check.nonFinite, 0);
    EXPECT_EQ (result.check.subnormal, 0);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, Render, ::testing::ValuesIn (renderCases()), caseName);

namespace
{
    class OversizeBlock : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }
}

// A host may hand over more samples than it prepared for. The block must be processed whole, as
// sound, without the wrapper or the plug-in writing past its buffers (the test runs under glibc's
// checking allocator, which aborts on an overrun).
TEST_P (OversizeBlock, TwiceThePreparedSizeIsRenderedCleanly)
{
    constexpr int prepared = 512;
    auto session = loadPlugin (GetParam(), 48000.0, prepared);
    ASSERT_NE (session, nullptr);
    setParameters (*session, everythingOn);

    renderhost::RenderOptions options;
    options.seconds = 1.0;
    options.oversizeBlock = true;

    const auto result = renderhost::render (*session, bellPhrase(), options);
    ASSERT_EQ (result.largestBlock, 2 * prepared);
    ASSERT_EQ (result.oversizeBlockStart, 0);

    EXPECT_TRUE (result.check.isClean());

    // The notes start in the oversize block, so both of its halves must carry their sound.
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (result.audio.getMagnitude (ch, 0, prepared), 1.0e-4f) << "channel " << ch;
        EXPECT_GT (result.audio.getMagnitude (ch, prepared, prepared), 1.0e-4f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, OversizeBlock, ::testing::ValuesIn (allFormats()), formatName);

namespace
{
    // One A4 held for a second through the shimmer reverb, set as its tail was first heard wrong:
    // shimmer 1, reverb mix 0.6, size 0.8, everything else at its default.
    juce::AudioBuffer<float> shimmeringA4 (double sampleRate)
    {
        auto session = loadPlugin (Format::vst3, sampleRate);
        if (session == nullptr)
            return {};

        setParameters (*session, { { "reverbShimmer", "1" }, { "reverbMix", "0.6" }, { "reverbSize", "0.8" } });

        renderhost::RenderOptions options;
        options.seconds = 4.5;
        return renderhost::render (*session, renderhost::makeSequence ({ { 69, 0.0, 1.0, 100 } }), options).audio;
    }

    // Mean power of both channels between two times, as a linear value.
    double meanPower (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSeconds, double toSeconds)
    {
        const int from = (int) (fromSeconds * sampleRate), to = juce::jmin (audio.getNumSamples(), (int) (toSeconds * sampleRate));
        double sum = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = from; i < to; ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

        return sum / juce::jmax (1.0, (double) audio.getNumChannels() * (to - from));
    }

    // The share of the energy from a time on that lies above a frequency.
    double shareAbove (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSeconds, double hz)
    {
        const int from = (int) (fromSeconds * sampleRate);
        juce::AudioBuffer<float> tail (audio.getNumChannels(), audio.getNumSamples() - from);
        for (int ch = 0; ch < tail.getNumChannels(); ++ch)
            tail.copyFrom (ch, 0, audio, ch, from, tail.getNumSamples());

        const auto spectrum = averageSpectrum (tail);
        const double binWidth = sampleRate / (2.0 * (double) (spectrum.size() - 1));

        double above = 0.0, total = 0.0;
        for (size_t bin = 0; bin < spectrum.size(); ++bin)
        {
            const double power = std::pow (10.0, spectrum[bin] / 10.0);
            total += power;
            if ((double) bin * binWidth > hz)
                above += power;
        }

        return above / total;
    }
}

// The shimmer's grains and damping were counted in samples, so at 192 kHz it fed on itself: 27 dB
// louder than at 48 kHz four seconds after the note, with a fifth of the tail above hearing.
TEST (ShimmerTail, At96And192kHzIsThe48kHzTailAndStaysAudible)
{
    // Every note draws fresh random values in the voice, so each rate's level is that of a few notes.
    constexpr int notesPerRate = 3;
    const auto levelFourSecondsOn = [] (double rate) {
        double power = 0.0;
        for (int n = 0; n < notesPerRate; ++n)
            power += meanPower (shimmeringA4 (rate), rate, 3.5, 4.5) / notesPerRate;
        return 10.0 * std::log10 (power);
    };

    const double at48k = levelFourSecondsOn (48000.0);
    EXPECT_GT (at48k, -70.0);

    for (const double rate : { 96000.0, 192000.0 })
        EXPECT_NEAR (levelFourSecondsOn (rate), at48k, 3.0) << rate << " Hz";

    const auto at192k = shimmeringA4 (192000.0);
    ASSERT_GT (at192k.getNumSamples(), 0);
    EXPECT_LT (shareAbove (at192k, 192000.0, 1.0, 20000.0), 0.05);
}
