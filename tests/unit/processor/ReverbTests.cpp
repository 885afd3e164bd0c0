#include <gtest/gtest.h>

#include "Processor/ReverbProcessor.h"
#include "ReferenceReverb.h"
#include "SideBySide.h"

#include <cmath>

namespace
{
    struct ReverbSettings
    {
        float size = 0.5f, damp = 0.5f, predelayMs = 0.0f, mix = 1.0f, mod = 0.2f, shimmer = 0.0f;
    };

    struct ReverbRig
    {
        ReverbProcessor reverb;
        int blockSize = 512;
        double sampleRate = 48000.0;

        void prepare (double rate, ReverbSettings s)
        {
            sampleRate = rate;
            reverb.prepare ({ rate, (juce::uint32) blockSize, 2 });
            reverb.setParameters (s.size, s.damp, s.predelayMs, s.mix, s.mod, s.shimmer);
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> whole (buffer);
            for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
                reverb.process (whole.getSubBlock ((size_t) start, (size_t) juce::jmin (blockSize, buffer.getNumSamples() - start)));
        }

        // Silence, or a unit impulse on the left followed by silence, run through the reverb.
        juce::AudioBuffer<float> run (int numSamples, bool impulse = false)
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            buffer.clear();
            if (impulse)
                buffer.setSample (0, 0, 1.0f);
            process (buffer);
            return buffer;
        }
    };

    double energy (const juce::AudioBuffer<float>& b, int start, int length)
    {
        double sum = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + length; ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return sum;
    }

    // Power of a signal at one frequency (Goertzel).
    double powerAt (const float* x, int n, double frequency, double sampleRate)
    {
        const double coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s = x[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    // A few inharmonic partials of A4, struck and dying away within a second or so.
    juce::AudioBuffer<float> struckChord (double rate, double seconds)
    {
        const double ratios[] = { 0.5, 1.0, 1.19, 1.5, 2.0, 2.51, 3.01, 4.1, 5.4, 6.8, 9.1, 12.0 };
        juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / rate;
            double x = 0.0;
            for (size_t k = 0; k < std::size (ratios); ++k)
                x += std::sin (juce::MathConstants<double>::twoPi * 440.0 * ratios[k] * t + (double) k)
                   * std::exp (-t * (1.0 + ratios[k])) / (1.0 + ratios[k]);

            buffer.setSample (0, i, (float) (0.05 * x));
            buffer.setSample (1, i, (float) (0.035 * x));
        }

        return buffer;
    }

    TEST (Reverb, ImpulseResponseDecaysAtTheRateTheSizeSets)
    {
        const double rate = 48000.0;
        const int window = (int) (rate / 2);

        for (const float size : { 0.0f, 0.5f, 1.0f })
        {
            ReverbRig rig;
            rig.prepare (rate, { size, 0.0f, 0.0f, 1.0f, 0.2f, 0.0f });

            juce::AudioBuffer<float> buffer (2, 8 * window);
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
            rig.process (buffer);

            std::vector<double> windows;
            for (int w = 0; w < 8; ++w)
                windows.push_back (energy (buffer, w * window, window));

            // Each half second holds less energy than the one before, until nothing is left.
            for (size_t w = 1; w < windows.size() && windows[w - 1] > 1.0e-20; ++w)
                EXPECT_LT (windows[w], windows[w - 1]) << "size " << size << ", window " << w;

            // Once the early reflections have passed, the tail falls by 60 dB per decay time:
            // 0.2 s at size 0, 3.15 s at 0.5, 12 s at 1.
            const double decaySeconds = 0.2 + 11.8 * size * size;
            if (size == 0.0f)
            {
                EXPECT_GT (10.0 * std::log10 (windows[0] / windows[1]), 100.0);
            }
            else
            {
                const double measured = 10.0 * std::log10 (windows[4] / windows[7]) / 1.5; // dB per second
                EXPECT_NEAR (measured, 60.0 / decaySeconds, 0.2 * 60.0 / decaySeconds) << "size " << size;
            }
        }
    }

    TEST (Reverb, ShifterRaisesOneKilohertzToThree)
    {
        const double rate = 48000.0;
        ReverbProcessor::ShimmerShifter shifter;
        shifter.prepare ((float) rate);

        std::vector<float> out ((size_t) rate);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = shifter.process (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate));

        // Past the first grains, 3 kHz dominates; the input's 1 kHz is gone.
        const auto* tail = out.data() + out.size() / 2;
        const int n = (int) out.size() / 2;
        const double at3k = powerAt (tail, n, 3000.0, rate);
        for (const double other : { 1000.0, 2000.0, 1500.0, 4000.0, 6000.0 })
            EXPECT_GT (at3k, 30.0 * powerAt (tail, n, other, rate)) << other << " Hz";
    }

    // The shimmer's grains, the damping and the diffusion are counted in samples. At 88.2 to
    // 192 kHz the reverb must still sound as it does at the 44.1 or 48 kHz rate it is a multiple
    // of, not with everything that many times shorter (where the shimmer fed itself until it
    // roared instead of dying away).
    TEST (Reverb, ShimmerTailAtAMultipleOfTheRateIsTheTailAtThatRate)
    {
        struct RatePair
        {
            double base, multiple;
        };
        const RatePair pairs[] = { { 44100.0, 88200.0 }, { 44100.0, 176400.0 }, { 48000.0, 96000.0 }, { 48000.0, 192000.0 } };
        const ReverbSettings shimmering { 0.8f, 0.5f, 20.0f, 0.6f, 0.2f, 1.0f };
        constexpr double seconds = 4.5;

        const auto levelsEveryHalfSecond = [&] (double rate) {
            ReverbRig rig;
            rig.prepare (rate, shimmering);
            auto buffer = struckChord (rate, seconds);
            rig.process (buffer);

            const int window = (int) (rate / 2);
            std::vector<double> levels;
            for (int start = 0; start + window <= buffer.getNumSamples(); start += window)
                levels.push_back (10.0 * std::log10 (energy (buffer, start, window) / window));
            return levels;
        };

        for (const auto& pair : pairs)
        {
            const auto expected = levelsEveryHalfSecond (pair.base);
            const auto actual = levelsEveryHalfSecond (pair.multiple);
            ASSERT_EQ (actual.size(), expected.size());

            for (size_t w = 0; w < expected.size(); ++w)
                EXPECT_NEAR (actual[w], expected[w], 0.5) << pair.multiple << " Hz against " << pair.base
                                                          << " Hz, from " << 0.5 * (double) w << " s";
        }
    }

    // The reverb's inner loops are rearranged for speed; its output must stay what the plain
    // per-line, per-sample reverb gives, within a millionth of the signal's peak.
    TEST (Reverb, MatchesThePlainReverbAtEveryRateAndSetting)
    {
        // clang-format off
        struct Case { const char* what; ReverbSettings settings; int channels; };
        const Case cases[] = {
            { "largest", { 1.0f, 1.0f, 200.0f, 1.0f, 1.0f, 1.0f }, 2 },
            { "defaults", { 0.5f, 0.5f, 20.0f, 0.3f, 0.2f, 0.0f }, 2 },
            { "small, no pre-delay, half shimmer", { 0.0f, 0.2f, 0.0f, 0.6f, 1.0f, 0.5f }, 2 },
            { "mono", { 0.8f, 0.5f, 37.3f, 0.6f, 0.5f, 1.0f }, 1 },
        };
        // clang-format on

        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto& c : cases)
            {
                const auto& p = c.settings;
                ReverbProcessor shipped;
                ReferenceReverb plain;
                shipped.prepare ({ rate, 512, 2 });
                plain.prepare ({ rate, 512, 2 });

                // Noise for a second, then the tail; the size moved now and then, which rebuilds
                // the line lengths.
                juce::Random random (3);
                const auto agreement = sidebyside::run (shipped, plain, c.channels, (int) (2.0 * rate), (int) rate, random, [&] (int block) {
                    const float size = block % 40 < 30 ? p.size : 0.5f * p.size;
                    shipped.setParameters (size, p.damp, p.predelayMs, p.mix, p.mod, p.shimmer);
                    plain.setParameters (size, p.damp, p.predelayMs, p.mix, p.mod, p.shimmer);
                });

                EXPECT_GT (agreement.peak, 0.01f) << c.what << " at " << rate << " Hz";
                EXPECT_TRUE (agreement.withinAMillionthOfThePeak()) << c.what << " at " << rate << " Hz: " << agreement.worst;
            }
    }

    TEST (Reverb, StaysBoundedUnderFullScaleNoiseAtTheLargestSettings)
    {
        const double rate = 48000.0;
        ReverbRig rig;
        rig.prepare (rate, { 1.0f, 0.0f, 200.0f, 1.0f, 1.0f, 1.0f });

        juce::Random random (7);
        juce::AudioBuffer<float> block (2, rig.blockSize);
        float largest = 0.0f;
        bool finite = true;

        // A minute of audio. The wet outputs are half sums of feedback-line reads, so with every
        // write held to ±2 no output sample can exceed 4 (and the mixer only blends in the ±1 input).
        for (int done = 0; done < (int) rate * 60; done += rig.blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < rig.blockSize; ++i)
                    block.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

            rig.process (block);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < rig.blockSize; ++i)
                {
                    const float y = block.getSample (ch, i);
                    finite = finite && std::isfinite (y);
                    largest = juce::jmax (largest, std::abs (y));
                }
        }

        EXPECT_TRUE (finite);
        EXPECT_LE (largest, 4.0f);
        EXPECT_GT (largest, 0.1f);
    }

    // Out of the mix the reverb froze its tail and played it again when it came back in, however
    // long after. Mixed down to 0.001 it goes out over a few milliseconds, leaves the blocks alone
    // from then on, and comes back in from silence: whether its tail was forgotten a part at a
    // time while it was out, or, back in sooner, the rest of it at once.
    TEST (Reverb, QuietMixLeavesTheBlockAloneAndForgetsTheTail)
    {
        const int switchSamples = (int) std::lround (DryWetBlend::switchSeconds * 48000.0);

        for (const int outFor : { 0, 4096 })
        {
            ReverbRig rig;
            rig.prepare (48000.0, { 0.5f, 0.5f, 0.0f, 1.0f, 0.2f, 1.0f });

            rig.run (512, true);

            rig.reverb.setParameters (0.5f, 0.5f, 0.0f, 0.001f, 0.2f, 1.0f);
            const int fadeLength = 512 * ((switchSamples + 511) / 512); // whole blocks: the reverb runs to a block's end
            const auto goingOut = rig.run (fadeLength);
            EXPECT_EQ (goingOut.getMagnitude (0, switchSamples, fadeLength - switchSamples), 0.0f) << outFor;

            juce::AudioBuffer<float> quiet (2, 512);
            juce::Random random (5);
            for (int i = 0; i < 512; ++i)
                quiet.setSample (0, i, random.nextFloat());
            juce::AudioBuffer<float> quietCopy (quiet);
            rig.process (quiet);
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (quiet.getSample (0, i), quietCopy.getSample (0, i)) << outFor;

            rig.run (outFor);

            rig.reverb.setParameters (0.5f, 0.5f, 0.0f, 1.0f, 0.2f, 1.0f);
            const auto resumed = rig.run (4096);
            EXPECT_EQ (resumed.getMagnitude (0, 0, 4096), 0.0f) << outFor;
            EXPECT_EQ (resumed.getMagnitude (1, 0, 4096), 0.0f) << outFor;
        }
    }

    // Out of the mix the reverb's LFOs stood still from the end of the block it went out in, and
    // the shimmer's grains started again from there, so where they stood when it came back in
    // depended on the host's block size. Taken out and brought back in at the same samples, as
    // the processor runs it (not at all while it has nothing to do), it must sound the same at
    // every block size, also at a multiple rate, where it takes every other sample.
    TEST (Reverb, OutOfTheMixAndBackSoundsTheSameAtEveryBlockSize)
    {
        for (const double rate : { 48000.0, 96000.0 })
        {
            const int outAt = 8 * 4096, inAt = 15 * 4096, length = 18 * 4096;
            const auto input = struckChord (rate, (double) (length - inAt) / rate);

            const auto render = [&] (int blockSize) {
                ReverbRig rig;
                rig.blockSize = blockSize;
                rig.prepare (rate, { 0.5f, 0.5f, 20.0f, 0.5f, 1.0f, 0.5f });

                juce::AudioBuffer<float> buffer (2, length);
                buffer.clear();
                for (const int struckAt : { 0, inAt }) // into the reverb, and again once it is back
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.copyFrom (ch, struckAt, input, ch, 0, input.getNumSamples());

                juce::dsp::AudioBlock<float> whole (buffer);
                for (int start = 0; start < length; start += blockSize)
                {
                    if (start == outAt || start == inAt)
                        rig.reverb.setParameters (0.5f, 0.5f, 20.0f, start == outAt ? 0.0f : 0.5f, 1.0f, 0.5f);

                    const auto block = whole.getSubBlock ((size_t) start, (size_t) blockSize);
                    if (rig.reverb.isRunning())
                        rig.reverb.process (block);
                    else
                        rig.reverb.skip (block.getNumSamples());
                }
                return buffer;
            };

            const auto reference = render (512);
            ASSERT_GT (reference.getMagnitude (inAt, length - inAt), 1.0e-3f) << rate;

            for (const int blockSize : { 1, 64, 4096 })
            {
                const auto other = render (blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (other.getSample (ch, i), reference.getSample (ch, i))
                            << rate << " Hz, blocks of " << blockSize << ", channel " << ch << ", sample " << i;
            }
        }
    }

    TEST (Reverb, ResetSilencesTheTail)
    {
        ReverbRig rig;
        rig.prepare (48000.0, { 1.0f, 0.0f, 50.0f, 1.0f, 0.5f, 1.0f });

        ASSERT_GT (rig.run (4096, true).getMagnitude (0, 4096), 0.0f);

        rig.reverb.reset();
        EXPECT_EQ (rig.run (4096).getMagnitude (0, 4096), 0.0f);
    }

    TEST (Reverb, MonoBlockGetsAReverbOnItsOnlyChannel)
    {
        ReverbRig rig;
        rig.prepare (44100.0, { 0.5f, 0.5f, 20.0f, 1.0f, 0.2f, 0.5f });

        juce::AudioBuffer<float> buffer (1, 44100);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        rig.process (buffer);

        EXPECT_EQ (buffer.getMagnitude (0, 0, 800), 0.0f); // 20 ms of pre-delay, 882 samples
        EXPECT_GT (buffer.getMagnitude (0, 882, 44100 - 882), 1.0e-3f);
    }
}
