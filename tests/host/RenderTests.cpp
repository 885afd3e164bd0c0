#include "HostTestSupport.h"

using namespace hosttest;

namespace
{
    constexpr int varyingBlocks = 0;

    struct RenderCase
    {
        Format format;
        double sampleRate;
        int blockSize;   // varyingBlocks: random sizes up to 512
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

    class Render : public ::testing::TestWithParam<RenderCase> {};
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
    class OversizeBlock : public ::testing::TestWithParam<Format> {};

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
