/*
 * Tests the output stage's soft clipper and smoothing coefficient on their own, then through a
 * prepared processor with every effect bypassed. Clipping still applies there, and the low-pass
 * filter keeps its state while switched off until a new prepare clears it.
 */
#include <gtest/gtest.h>

#include "Processor/OutputStage.h"
#include "ProcessorRig.h"

using namespace tollvane::test;

namespace
{
    struct ClipCase
    {
        // One input sample and the value the clipper must return for it, within 1e-7.
        float in, out;
    };

    // The tabled values fit 0.9 + 0.1·tanh((x − 0.9)/0.1) above 0.9, mirrored below −0.9: 0.95
    // gives 0.9 + 0.1·tanh(0.5) = 0.9462117, and 1.0 gives 0.9761594.
    TEST (SoftClip, BendsOnlyBeyondTheThresholdAndApproachesOne)
    {
        // clang-format off
        const ClipCase cases[] = {
            { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 0.9f, 0.9f }, { -0.9f, -0.9f },
            { 0.95f, 0.9462117f }, { -0.95f, -0.9462117f }, { 1.0f, 0.9761594f }, { 1.5f, 0.9999987f },
        };
        // clang-format on

        for (const auto& c : cases)
            EXPECT_NEAR (OutputStage::softClip (c.in), c.out, 1.0e-7f) << "input " << c.in;

        // Far beyond the knee the curve reaches ±1 exactly in single precision.
        EXPECT_EQ (OutputStage::softClip (2.0f), 1.0f);
        EXPECT_EQ (OutputStage::softClip (10.0f), 1.0f);
        EXPECT_EQ (OutputStage::softClip (-2.0f), -1.0f);
    }

    TEST (LowPass, SmoothingAmountAt44100)
    {
        struct Case
        {
            float cutoff, amount;
        };
        // These fit 1 − exp(−2π·cutoff/44100): 200 Hz gives 1 − exp(−0.028495) ≈ 0.0280930.
        const Case cases[] = { { 20000.0f, 0.9421278f }, { 1000.0f, 0.1327915f }, { 200.0f, 0.0280930f } };

        for (const auto& c : cases)
            EXPECT_NEAR (OutputStage::lowPassAmount (c.cutoff, 44100.0f), c.amount, 1.0e-6f) << c.cutoff << " Hz";
    }

    TEST (OutputStage, ProcessorClipsEveryBlockEvenWithEveryEffectBypassed)
    {
        ProcessorRig rig;
        rig.prepare (48000.0, 64);
        rig.bypassAllEffects();
        // A constant 2.0 starts on the first sample, and softClip(2.0f) is exactly 1.0f, so every
        // sample in both channels must equal 1.0 exactly.
        rig.play (constant (2.0f));

        const auto out = rig.processBlock (64);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (out.getSample (ch, i), 1.0f);
    }

    TEST (OutputStage, LowPassKeepsItsMemoryWhileSwitchedOff)
    {
        ProcessorRig rig;
        rig.prepare (44100.0, 32);
        rig.bypassAllEffects();
        rig.set ("lpFilterCutoff", 200.0f);
        rig.set ("lpFilterEnabled", 1.0f);
        rig.play (constant (0.5f));

        const float a = OutputStage::lowPassAmount (200.0f, 44100.0f);
        const auto filtered = rig.processBlock (32);
        EXPECT_NEAR (filtered.getSample (0, 0), a * 0.5f, 1.0e-7f); // starts from silence after prepare
        const float memory = filtered.getSample (0, 31);
        // Both channels receive the same input, so the left channel's last sample stands for the
        // filter state of both.
        EXPECT_EQ (filtered.getSample (1, 31), memory);

        // Switching crossfades over a few milliseconds, the filter running all the while, to the
        // end of the block in which the crossfade ends; then it stops, and its memory waits.
        const int fadeBlocks = (int) std::ceil (DryWetBlend::switchSeconds * 44100.0 / 32.0);
        // Replays the one-pole update the test expects, state += a·(0.5 − state), for the given
        // number of samples.
        const auto runFor = [a] (float state, int samples) {
            for (int i = 0; i < samples; ++i)
                state = state + a * (0.5f - state);
            return state;
        };

        rig.set ("lpFilterEnabled", 0.0f);
        rig.render (fadeBlocks * 32, 32);
        const auto unfiltered = rig.processBlock (32);
        // Once the crossfade has ended the output is the input exactly, with no filtered share
        // left.
        EXPECT_EQ (unfiltered.getSample (0, 0), 0.5f);
        EXPECT_EQ (unfiltered.getSample (1, 31), 0.5f);

        rig.set ("lpFilterEnabled", 1.0f);
        rig.render ((fadeBlocks + 1) * 32, 32);
        const auto resumed = rig.processBlock (32);
        // The filter ran through all fadeBlocks·32 samples of the switch-off crossfade and stood
        // still for the unfiltered block. It then ran through the (fadeBlocks + 1) blocks of the
        // switch-on and the first sample of this block.
        const float expected = runFor (memory, fadeBlocks * 32 + (fadeBlocks + 1) * 32 + 1);
        EXPECT_FLOAT_EQ (resumed.getSample (0, 0), expected);
        EXPECT_FLOAT_EQ (resumed.getSample (1, 0), expected);

        // A new prepare starts the filter from silence again.
        rig.prepare (44100.0, 32);
        rig.play (constant (0.5f));
        EXPECT_NEAR (rig.processBlock (32).getSample (0, 0), a * 0.5f, 1.0e-7f);
    }
}
