#include <gtest/gtest.h>

#include "Common/DelayTimeCrossfade.h"
#include "Processor/DelayProcessor.h"
#include "SideBySide.h"

namespace
{
    // Runs a delay over a stereo signal in blocks of the prepared size and returns the result.
    struct DelayRig
    {
        DelayProcessor delay;
        int blockSize = 512;

        void prepare (double sampleRate, int channels = 2)
        {
            delay.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
            buffer.setSize (channels, 0);
        }

        // The input: an impulse of the given height on the chosen channels at sample 0.
        juce::AudioBuffer<float> run (int numSamples, bool left = true, bool right = true)
        {
            buffer.setSize (buffer.getNumChannels(), numSamples);
            buffer.clear();
            if (left) buffer.setSample (0, 0, 1.0f);
            if (right && buffer.getNumChannels() > 1) buffer.setSample (1, 0, 1.0f);

            juce::dsp::AudioBlock<float> whole (buffer);
            for (int start = 0; start < numSamples; start += blockSize)
                delay.process (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (blockSize, numSamples - start)));

            return buffer;
        }

        juce::AudioBuffer<float> buffer;
    };

    // Every sample whose magnitude is above the threshold, as (channel, index).
    std::vector<std::pair<int, int>> eventsAbove (const juce::AudioBuffer<float>& b, float threshold)
    {
        std::vector<std::pair<int, int>> events;
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                if (std::abs (b.getSample (ch, i)) > threshold)
                    events.emplace_back (ch, i);
        return events;
    }

    TEST (Delay, WithoutFeedbackGivesOneEchoAtTheSetTime)
    {
        // clang-format off
        struct Case { double rate; float seconds; int expectedSample; };
        const Case cases[] = {
            { 48000.0, 0.001f, 48 }, { 48000.0, 0.1f, 4800 }, { 48000.0, 0.375f, 18000 }, { 44100.0, 1.0f, 44100 },
        };
        // clang-format on

        for (const auto& c : cases)
        {
            DelayRig rig;
            rig.prepare (c.rate);
            rig.delay.setParameters (c.seconds, 0.0f, 0.0f, 1.0f);
            const auto out = rig.run (c.expectedSample * 2 + 100);

            // Mix 1 is the echo alone: no dry impulse at 0, one unfiltered echo on each side.
            const auto events = eventsAbove (out, 1.0e-4f);
            ASSERT_EQ (events.size(), 2u) << c.seconds << " s at " << c.rate;
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (events[(size_t) ch], std::make_pair (ch, c.expectedSample));
                EXPECT_NEAR (out.getSample (ch, c.expectedSample), 1.0f, 1.0e-5f);
            }
        }
    }

    TEST (Delay, HoldsTwoSecondsAtHighRates)
    {
        for (const double rate : { 96000.0, 192000.0 })
        {
            DelayRig rig;
            rig.prepare (rate);
            rig.delay.setParameters (2.0f, 0.0f, 0.0f, 1.0f);
            const int expected = (int) (2.0 * rate);
            const auto out = rig.run (expected + 1000, true, false);

            const auto events = eventsAbove (out, 1.0e-4f);
            ASSERT_EQ (events.size(), 1u) << rate;
            EXPECT_EQ (events[0], std::make_pair (0, expected)) << rate;
            EXPECT_NEAR (out.getSample (0, expected), 1.0f, 1.0e-5f);
        }
    }

    TEST (Delay, PingPongAlternatesSidesAndEachRepeatIsFiltered)
    {
        DelayRig rig;
        rig.prepare (48000.0);
        rig.delay.setParameters (0.01f, 0.5f, 1.0f, 1.0f);
        const auto out = rig.run (48000 / 100 * 5 + 10, true, false);

        const int d = 480;
        float lastHeight = 2.0f;
        for (int repeat = 1; repeat <= 4; ++repeat)
        {
            const int loud = (repeat % 2 == 1) ? 0 : 1; // left, right, left, right
            const float height = out.getMagnitude (loud, repeat * d - 2, 16);
            EXPECT_GT (height, 0.005f) << "repeat " << repeat;
            EXPECT_LT (out.getMagnitude (1 - loud, repeat * d - 2, 16), 1.0e-6f) << "repeat " << repeat;
            EXPECT_LT (height, lastHeight) << "repeat " << repeat;
            lastHeight = height;
        }

        // The first echo is the input, unfiltered; later ones passed the feedback low-pass.
        EXPECT_NEAR (out.getSample (0, d), 1.0f, 1.0e-5f);
    }

    TEST (Delay, NormalModeKeepsEchoesOnTheirSide)
    {
        DelayRig rig;
        rig.prepare (48000.0);
        rig.delay.setParameters (0.01f, 0.5f, 0.0f, 1.0f);
        const auto out = rig.run (2000, true, false);

        EXPECT_GT (out.getMagnitude (0, 0, 2000), 0.5f);
        EXPECT_EQ (out.getMagnitude (1, 0, 2000), 0.0f);
        EXPECT_GT (out.getMagnitude (0, 2 * 480 - 2, 8), 0.1f);
    }

    TEST (Delay, HalfMixBlendsDryAndEcho)
    {
        DelayRig rig;
        rig.prepare (48000.0);
        rig.delay.setParameters (0.01f, 0.0f, 0.0f, 0.5f);
        // Let the mixer's gain ramp settle before the impulse.
        rig.run (48000, false, false);
        const auto out = rig.run (1000);

        EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1.0e-4f);
        EXPECT_NEAR (out.getSample (0, 480), 0.5f, 1.0e-4f);
    }

    TEST (Delay, MonoBlockEchoesOnItsOnlyChannel)
    {
        DelayRig rig;
        rig.prepare (48000.0, 1);
        rig.delay.setParameters (0.01f, 0.0f, 1.0f, 1.0f);
        const auto out = rig.run (1000);

        const auto events = eventsAbove (out, 1.0e-4f);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0], std::make_pair (0, 480));
    }

    // The delay written with JUCE's third-order Lagrange delay lines, as the shipped one reads
    // its own lines: the oracle they must agree with.
    struct JuceLineDelay
    {
        using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
        Line left, right;
        juce::dsp::StateVariableTPTFilter<float> filterLeft, filterRight;
        juce::dsp::DryWetMixer<float> mixer;
        DelayTimeCrossfade time;
        float sampleRate = 44100.0f, feedback = 0.0f, feedbackLeft = 0.0f, feedbackRight = 0.0f;
        bool pingPong = false, mixSet = false;

        void prepare (const juce::dsp::ProcessSpec& spec)
        {
            sampleRate = (float) spec.sampleRate;
            for (auto* line : { &left, &right })
            {
                line->setMaximumDelayInSamples ((int) std::ceil (DelayProcessor::maximumDelaySeconds * spec.sampleRate) + 4);
                line->prepare (spec);
            }
            for (auto* filter : { &filterLeft, &filterRight })
            {
                filter->prepare (spec);
                filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
                filter->setCutoffFrequency (8000.0f);
            }
            mixer.prepare (spec);
            time.prepare (spec.sampleRate);
        }

        void setParameters (float seconds, float gain, float mode, float mix)
        {
            time.setTarget (seconds * sampleRate);
            feedback = gain;
            pingPong = (int) mode != 0;
            mixer.setWetMixProportion (mix);

            // The first mix after prepare applies at once, not gliding in from JUCE's fully wet start.
            if (! mixSet)
                mixer.reset();
            mixSet = true;
        }

        void process (const juce::dsp::AudioBlock<float>& block)
        {
            mixer.pushDrySamples (block);

            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                left.pushSample (0, block.getSample (0, (int) i) + feedback * (pingPong ? feedbackRight : feedbackLeft));
                right.pushSample (0, block.getSample (1, (int) i) + feedback * (pingPong ? feedbackLeft : feedbackRight));

                // A new time is crossfaded to: both times read, the old one leaving the read
                // pointer where it is.
                const float from = time.getDelay(), to = time.getIncomingDelay();
                const bool fading = time.isFading();
                float outLeft = left.popSample (0, from, ! fading), outRight = right.popSample (0, from, ! fading);

                if (fading)
                {
                    float share;
                    time.next (share);
                    outLeft += share * (left.popSample (0, to) - outLeft);
                    outRight += share * (right.popSample (0, to) - outRight);
                }

                feedbackLeft = filterLeft.processSample (0, outLeft);
                feedbackRight = filterRight.processSample (0, outRight);
                block.setSample (0, (int) i, outLeft);
                block.setSample (1, (int) i, outRight);
            }

            mixer.mixWetSamples (block);
        }
    };

    // The lines are the delay's own; what they give must stay what JUCE's Lagrange lines give,
    // within a millionth of the signal's peak, for whole and fractional delays up to the longest.
    TEST (Delay, MatchesJucesLagrangeLines)
    {
        struct Case
        {
            float seconds, feedback, mode;
        };
        const Case cases[] = { { 0.001f, 0.9f, 0.0f }, { 0.37531f, 0.95f, 1.0f }, { 2.0f, 0.5f, 1.0f }, { 0.0104167f, 0.7f, 0.0f } };

        for (const double rate : { 44100.0, 48000.0, 192000.0 })
            for (const auto& c : cases)
            {
                DelayProcessor shipped;
                JuceLineDelay juceLines;
                shipped.prepare ({ rate, 512, 2 });
                juceLines.prepare ({ rate, 512, 2 });

                // Noise, then the echoes dying away; the time moved a little now and then.
                juce::Random random (9);
                const int total = (int) (2.5 * rate);
                const auto agreement = sidebyside::run (shipped, juceLines, 2, total, total / 3, random, [&] (int block) {
                    const float seconds = block % 20 < 15 ? c.seconds : 0.9f * c.seconds;
                    shipped.setParameters (seconds, c.feedback, c.mode, 0.7f);
                    juceLines.setParameters (seconds, c.feedback, c.mode, 0.7f);
                });

                EXPECT_GT (agreement.peak, 0.01f) << c.seconds << " s at " << rate << " Hz";
                EXPECT_TRUE (agreement.withinAMillionthOfThePeak()) << c.seconds << " s at " << rate << " Hz: " << agreement.worst;
            }
    }

    TEST (Delay, ResetClearsTheEchoesInTheLines)
    {
        DelayRig rig;
        rig.prepare (48000.0);
        rig.delay.setParameters (0.01f, 0.5f, 0.0f, 1.0f);
        rig.run (100); // the impulse is in the lines, its echo not yet out
        rig.delay.reset();
        const auto out = rig.run (2000, false, false);
        EXPECT_EQ (out.getMagnitude (0, 0, 2000), 0.0f);
    }

    // An automation lane sets a new time every block: the time read (alone, or the one faded
    // from) is never more than two fades behind the time set, at any block size, and it lands on
    // the lane's last value within two fades of it.
    TEST (Delay, TimeFollowsAnAutomationLaneAtMostTwoFadesBehind)
    {
        constexpr double rate = 48000.0;
        const int fade = (int) std::lround (DelayTimeCrossfade::fadeSeconds * rate);
        const int laneSamples = (int) rate;

        struct Case
        {
            float from, to;
            int blockSize;
        };
        const Case cases[] = { { 2400.0f, 96000.0f, 32 }, { 2400.0f, 96000.0f, 512 }, { 96000.0f, 2400.0f, 512 }, { 2400.0f, 96000.0f, 4096 } };

        for (const auto& c : cases)
        {
            DelayTimeCrossfade time;
            time.prepare (rate);
            time.setTarget (c.from);

            const auto laneAt = [&c, laneSamples] (int n) { return c.from + (c.to - c.from) * (float) juce::jmin (1.0, (double) n / laneSamples); };
            std::vector<float> setAt; // the time set last before each sample
            const float direction = c.to > c.from ? 1.0f : -1.0f;
            int worstLag = 0;

            for (int n = 0; n < laneSamples + 4 * fade; ++n)
            {
                if (n % c.blockSize == 0)
                    time.setTarget (laneAt (n));
                setAt.push_back (n % c.blockSize == 0 ? laneAt (n) : setAt.back());

                // How long ago the time read now was set.
                int lag = 0;
                while (lag < n && direction * (setAt[(size_t) (n - lag)] - time.getDelay()) > 0.0f)
                    ++lag;
                worstLag = juce::jmax (worstLag, lag);

                float share;
                if (time.isFading())
                    time.next (share);
            }

            EXPECT_LE (worstLag, 2 * fade) << c.from << " -> " << c.to << " in blocks of " << c.blockSize;
            EXPECT_EQ (time.getDelay(), c.to);
            EXPECT_FALSE (time.isFading());
        }
    }
}
