/*
 * Checks the effect chain through ProcessorRig, which prepares a processor, sets parameters by id,
 * feeds a signal with play and renders it in blocks. The RunConditions tests require a bypassed or
 * zero-mix effect to pass the dry signal through sample for sample, and a paused or released
 * effect to hold no tail when it returns. The WholeChain tests run every effect at its largest
 * settings across rates, layouts and block sizes, and compare against a recorded fixture. They
 * also relate mono output to stereo and measure how quickly a state switched in during playback
 * takes effect.
 */
#include <gtest/gtest.h>

#include "ProcessorRig.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <utility>
#include <vector>

using namespace tollvane::test;

namespace
{
    using Settings = std::vector<std::pair<const char*, float>>;

    // One effect that has its own bypass and dry/wet mix parameter.
    struct EffectCase
    {
        const char* name;
        const char* bypassId;
        const char* mixId;
        // Applied after bypassAllEffects, so these values decide the effect's sound.
        Settings settings; // the effect fully wet, with a tail that outlasts the first block
    };

    // clang-format off
    const EffectCase mixedEffects[] = {
        { "chorus", "chorusBypass", "chorusMix", { { "chorusMix", 1.0f }, { "chorusDepth", 1.0f }, { "chorusRate", 2.0f } } },
        { "delay", "delayBypass", "delayMix", { { "delayMix", 1.0f }, { "delayTime", 0.01f }, { "delayFeedback", 0.5f } } },
        { "reverb", "reverbBypass", "reverbMix", { { "reverbMix", 1.0f }, { "reverbSize", 0.5f } } },
    };
    // clang-format on

    // Every effect on, at the settings that push it hardest.
    // clang-format off
    const Settings everyEffectAtItsLargest = {
        { "lpFilterEnabled", 1.0f }, { "lpFilterCutoff", 200.0f },
        { "chorusBypass", 0.0f }, { "chorusMix", 1.0f }, { "chorusDepth", 1.0f }, { "chorusRate", 10.0f },
        { "delayBypass", 0.0f }, { "delayMix", 0.5f }, { "delayTime", 2.0f }, { "delayFeedback", 0.95f }, { "delayMode", 1.0f },
        { "reverbBypass", 0.0f }, { "reverbMix", 1.0f }, { "reverbSize", 1.0f }, { "reverbDamp", 0.0f },
        { "reverbPredelay", 200.0f }, { "reverbMod", 1.0f }, { "reverbShimmer", 1.0f },
        { "eqBypass", 0.0f }, { "eqLowGain", 12.0f }, { "eqMidGain", 12.0f }, { "eqMidFreq", 8000.0f }, { "eqHighGain", 12.0f },
    };
    // clang-format on

    void apply (ProcessorRig& rig, const Settings& settings)
    {
        // Applies the values in list order, so a later entry for the same id wins.
        for (const auto& [id, value] : settings)
            rig.set (id, value);
    }

    // Bypasses everything first, then re-enables one effect and applies its settings; the reverse
    // order would have bypassAllEffects undo the re-enable.
    ProcessorRig& withOnly (ProcessorRig& rig, const EffectCase& effect)
    {
        rig.bypassAllEffects();
        rig.set (effect.bypassId, 0.0f);
        apply (rig, effect.settings);
        return rig;
    }

    // Compares exactly, with no tolerance; buffers of different shape are never the same.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;

        return true;
    }

    // Writes the same noise(0.5f) sequence to both channels. A render that leaves the signal
    // untouched must equal this, because noise is indexed by sample and a fresh generator starts
    // the same sequence again.
    juce::AudioBuffer<float> expectedDry (int numSamples)
    {
        juce::AudioBuffer<float> dry (2, numSamples);
        const auto signal = noise (0.5f);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = signal (i);
            dry.setSample (0, i, x);
            dry.setSample (1, i, x);
        }
        return dry;
    }

    // Each effect alone, at three pairs of bypass and mix; only the mix of 0.01 must alter the
    // output.
    TEST (RunConditions, BypassOrNegligibleMixPassesTheBlockUntouched)
    {
        for (const auto& effect : mixedEffects)
        {
            // The mix parameters step by 0.01, so 0 and 0.01 are the values on either side of the
            // 0.001 threshold that a host can set.
            // clang-format off
            struct Condition { const char* what; float bypass, mix; bool passesUntouched; };
            // Bypassed with mix 1 checks that bypass alone is enough.
            const Condition conditions[] = {
                { "bypassed", 1.0f, 1.0f, true },
                { "mix 0", 0.0f, 0.0f, true },
                { "mix 0.01", 0.0f, 0.01f, false },
            };
            // clang-format on

            for (const auto& c : conditions)
            {
                ProcessorRig rig;
                rig.prepare (48000.0, 64);
                withOnly (rig, effect);
                rig.set (effect.bypassId, c.bypass);
                rig.set (effect.mixId, c.mix);
                rig.play (noise (0.5f));

                // 4096 samples in 64-sample blocks, compared with the dry signal from sample 0.
                const auto out = rig.render (4096, 64);
                EXPECT_EQ (sameSamples (out, expectedDry (4096)), c.passesUntouched) << effect.name << ", " << c.what;
            }
        }
    }

    // An impulse goes into one effect for a single block, then the effect is paused in one of
    // three ways. After the crossfade time, a second of output must be silent. When the effect is
    // switched back on the input is still silent, so any output could only come from state kept
    // from before the pause.
    TEST (RunConditions, PausedEffectForgetsItsTailAndReleaseClearsIt)
    {
        enum class Pause
        {
            bypass,
            negligibleMix,
            release
        };

        for (const auto& effect : mixedEffects)
            for (const auto pause : { Pause::bypass, Pause::negligibleMix, Pause::release })
            {
                ProcessorRig rig;
                rig.prepare (48000.0, 64);
                withOnly (rig, effect);
                rig.play (impulse());
                // After this block the impulse is in the effect's memory and its tail has not yet
                // come out.
                rig.processBlock (64); // the impulse is inside the effect, its tail not yet out

                if (pause == Pause::bypass)
                    rig.set (effect.bypassId, 1.0f);
                else if (pause == Pause::negligibleMix)
                    rig.set (effect.mixId, 0.0f);
                else
                    rig.processor->releaseResources();

                // Once it has gone out of the mix nothing comes out.
                rig.render ((int) std::lround (DryWetBlend::switchSeconds * 48000.0), 64);
                // A full second measured after the switchSeconds crossfade has passed.
                EXPECT_EQ (peak (rig.render (48000, 64)), 0.0f) << effect.name;

                apply (rig, effect.settings);
                rig.set (effect.bypassId, 0.0f);
                // Peak of the second after re-enabling at the original settings.
                const float tail = peak (rig.render (48000, 64));

                // Every effect comes back in from silence.
                EXPECT_EQ (tail, 0.0f) << effect.name << (pause == Pause::release ? " after release" : " after a pause");
            }
    }

    // With all effects bypassed, eq gains have no effect on the samples; with only the eq enabled,
    // a +12 dB low gain must change them.
    TEST (RunConditions, BypassedEqualiserPassesTheBlockUntouched)
    {
        ProcessorRig rig;
        rig.prepare (48000.0, 64);
        rig.bypassAllEffects();
        rig.set ("eqLowGain", 12.0f);
        rig.set ("eqHighGain", -12.0f);
        rig.play (noise (0.5f));
        EXPECT_TRUE (sameSamples (rig.render (4096, 64), expectedDry (4096)));

        ProcessorRig active;
        active.prepare (48000.0, 64);
        active.bypassAllEffects();
        active.set ("eqBypass", 0.0f);
        active.set ("eqLowGain", 12.0f);
        active.play (noise (0.5f));
        EXPECT_FALSE (sameSamples (active.render (4096, 64), expectedDry (4096)));
    }

    // ---------------------------------------------------------------------------------------------
    struct BlockPattern
    {
        // Label printed with a failing case.
        const char* what;
        // Size passed to prepare, the largest block the rig is told to expect.
        int preparedSize;
        // May exceed preparedSize, as in the last pattern.
        int blockSize; // 0: a random size from 1 to the prepared size for every block
    };

    // clang-format off
    const BlockPattern blockPatterns[] = {
        { "1", 1, 1 }, { "7", 7, 7 }, { "64", 64, 64 }, { "512", 512, 512 }, { "4096", 4096, 4096 },
        { "random", 512, 0 }, { "twice the prepared size", 256, 512 },
    };
    // clang-format on

    TEST (WholeChain, StaysFiniteAtEveryRateBlockSizeAndLayout)
    {
        // Six rates by two layouts by seven patterns makes 84 runs; the noise amplitude of 1.5
        // drives the chain past unity.
        for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            for (const int channels : { 1, 2 })
                for (const auto& pattern : blockPatterns)
                {
                    ProcessorRig rig;
                    rig.prepare (rate, pattern.preparedSize, channels);
                    apply (rig, everyEffectAtItsLargest);
                    rig.play (noise (1.5f));

                    juce::Random sizes (11);
                    // At least a quarter second and at least four blocks: at 22050 Hz with
                    // 4096-sample blocks that is max(5512, 16384) = 16384.
                    const int total = juce::jmax ((int) (rate / 4), 4 * juce::jmax (pattern.blockSize, 1));
                    bool clean = true;
                    float loudest = 0.0f;

                    // Stops at the first block with a non-clean sample.
                    for (int done = 0; done < total && clean;)
                    {
                        const int n = pattern.blockSize > 0 ? pattern.blockSize : 1 + sizes.nextInt (pattern.preparedSize);
                        const auto out = rig.processBlock (n);
                        clean = allSamplesClean (out);
                        loudest = juce::jmax (loudest, peak (out));
                        done += n;
                    }

                    const auto where = juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s), blocks of " + pattern.what;
                    EXPECT_TRUE (clean) << where;
                    // Requires audible output, so a chain that went silent cannot pass.
                    EXPECT_GT (loudest, 0.01f) << where;
                }
    }

    // A rig prepared for 256 but fed 512-sample blocks must give exactly what 256-sample blocks
    // give. The 4 ms delay is 192 samples at 48 kHz, shorter than either block, so feedback
    // returns inside a block.
    TEST (WholeChain, BlockLongerThanPreparedSoundsAsPreparedBlocksDo)
    {
        for (const int channels : { 1, 2 })
        {
            ProcessorRig oversized, regular;

            for (auto* rig : { &oversized, &regular })
            {
                rig->prepare (48000.0, 256, channels);
                apply (*rig, everyEffectAtItsLargest);
                rig->set ("delayTime", 0.004f);
                rig->play (noise (1.2f, 5));
            }

            const auto a = oversized.render (48000, 512);
            const auto b = regular.render (48000, 256);
            EXPECT_TRUE (sameSamples (a, b)) << channels << " channel(s)";
            EXPECT_GT (peak (a), 0.01f);
        }
    }

    // The stages were rearranged for speed, which must not change what the chain gives beyond a
    // millionth of its peak. fixtures/chain-at-largest-settings.f32 holds every 97th sample of
    // both channels (float32, left then right) of this render, recorded from the chain as it was
    // before: noise through every effect at its largest, the delay short enough that its
    // feedback recirculates, in blocks of random length. (Recorded again once the mixers and the
    // chorus depth started at their set values instead of gliding in from their own defaults.)
    TEST (WholeChain, AtItsLargestGivesTheRecordedOutput)
    {
        // At a stride of 97, 120000 samples give 1238 sampled positions (0 to 119989), times 2
        // channels times 4 bytes, 9904 bytes in all.
        constexpr int total = 120000, stride = 97, prepared = 512;

        juce::MemoryBlock recording;
        ASSERT_TRUE (juce::File (TOLLVANE_SOURCE_DIR "/tests/unit/processor/fixtures/chain-at-largest-settings.f32").loadFileAsData (recording));
        ASSERT_EQ (recording.getSize(), sizeof (float) * 2 * (size_t) ((total + stride - 1) / stride));
        const auto* recorded = static_cast<const float*> (recording.getData());

        ProcessorRig rig;
        rig.prepare (48000.0, prepared);
        apply (rig, everyEffectAtItsLargest);
        rig.set ("delayTime", 0.25f);
        rig.play (noise (0.8f, 3));

        juce::AudioBuffer<float> out (2, total);
        juce::Random sizes (11);
        for (int start = 0; start < total;)
        {
            // Seed 11 gives the same block lengths on every run; the last block is clipped so
            // exactly total samples are rendered.
            const int n = juce::jmin (1 + sizes.nextInt (prepared), total - start);
            const auto block = rig.processBlock (n);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
            start += n;
        }

        const float chainPeak = peak (out);
        float worst = 0.0f;
        // k walks the fixture's interleaved left and right values while i steps through the render
        // by the stride.
        for (int i = 0, k = 0; i < total; i += stride)
            for (int ch = 0; ch < 2; ++ch, ++k)
                worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - recorded[k]));

        EXPECT_GT (chainPeak, 1.0f);
        // The tolerance scales with the output's peak, which must exceed 1.
        EXPECT_LE (worst, 1.0e-6f * chainPeak);
    }

    // A one-channel render must equal, exactly, channel 1 of the stereo render of the same input
    // and settings.
    TEST (WholeChain, MonoOutputIsTheRightSideOfTheSameSignalInStereo)
    {
        ProcessorRig mono, stereo;

        for (auto* rig : { &mono, &stereo })
        {
            rig->prepare (44100.0, 128, rig == &mono ? 1 : 2);
            apply (*rig, everyEffectAtItsLargest);
            rig->set ("delayTime", 0.02f);
            rig->play (noise (1.2f, 9));
        }

        const auto m = mono.render (22050, 128);
        const auto s = stereo.render (22050, 128);
        ASSERT_EQ (m.getNumChannels(), 1);

        for (int i = 0; i < m.getNumSamples(); ++i)
            ASSERT_EQ (m.getSample (0, i), s.getSample (1, i)) << "sample " << i;
    }

    // A state switched into a running processor, as a host restores a project or a preset is
    // loaded during playback, has landed within 100 ms: a sound played from then on is what a
    // processor that had the state before it started plays, within -40 dB.
    TEST (WholeChain, StateSwitchedWhileRunningHasLandedATenthOfASecondLater)
    {
        // Modulation off: the reverb's LFOs run freely with the audio, so a running reverb's
        // phases are its own, not the state's.
        // clang-format off
        const Settings running = {
            { "delayMix", 0.5f }, { "delayTime", 0.05f }, { "delayFeedback", 0.0f }, { "reverbPredelay", 0.0f },
            { "reverbSize", 0.3f }, { "reverbMod", 0.0f },
        };
        // Much larger delay and reverb settings, plus eq and filter changes, so the switch is
        // clearly audible.
        const Settings switchedTo = {
            { "delayMix", 0.5f }, { "delayTime", 2.0f }, { "delayFeedback", 0.5f }, { "delayMode", 1.0f },
            { "reverbPredelay", 200.0f }, { "reverbSize", 1.0f }, { "reverbMix", 0.5f }, { "reverbMod", 0.0f },
            { "eqHighGain", -6.0f }, { "eqMidGain", 4.0f }, { "eqMidFreq", 3000.0f },
            { "lpFilterEnabled", 1.0f }, { "lpFilterCutoff", 5000.0f },
        };
        // clang-format on

        ProcessorRig source;
        // Only supplies the state and the parameter values; it never renders.
        source.prepare (48000.0, 512);
        apply (source, switchedTo);
        juce::MemoryBlock state;
        source.processor->getStateInformation (state);

        // Returns a new generator that gives 9600 samples (0.2 s at 48 kHz) of noise and then
        // silence.
        const auto burst = [] {
            auto n = noise (0.5f, 3);
            return [n] (int64_t i) { return i < 9600 ? n (i) : 0.0f; };
        };

        // 4800 samples is 100 ms at 48 kHz.
        constexpr int landed = 4800;
        ProcessorRig fresh;
        fresh.prepare (48000.0, 512);
        // The reference gets the state before any audio, then 100 ms of silence, so its burst
        // starts at the same point in the timeline as the switched rigs'.
        fresh.processor->setStateInformation (state.getData(), (int) state.getSize());
        fresh.render (landed, 512);
        fresh.play (burst());
        const auto expected = fresh.render (5 * 48000, 512);

        struct Switch
        {
            const char* what;
            std::function<void (TollvaneAudioProcessor&)> apply;
        };
        // Either a full state restore, or each parameter set through the host path to the source's
        // normalised value, matched by index.
        const Switch switches[] {
            { "state restored", [&] (TollvaneAudioProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); } },
            { "every parameter set", [&] (TollvaneAudioProcessor& p) {
                 for (auto* parameter : p.getParameters())
                     parameter->setValueNotifyingHost (source.processor->getParameters()[parameter->getParameterIndex()]->getValue());
             } },
        };

        for (const auto& s : switches)
        {
            ProcessorRig rig;
            rig.prepare (48000.0, 512);
            apply (rig, running);
            // A sound through the lines, then long enough for it to have died away.
            rig.play (burst());
            // Three seconds with no feedback and a small reverb, long enough for the burst to have
            // died away.
            rig.render (3 * 48000, 512);
            s.apply (*rig.processor);
            rig.render (landed, 512);
            rig.play (burst());
            const auto out = rig.render (5 * 48000, 512);

            double error = 0.0, signal = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const double e = expected.getSample (ch, i);
                    error += (out.getSample (ch, i) - e) * (out.getSample (ch, i) - e);
                    signal += e * e;
                }

            // Error energy over signal energy in dB; -40 dB means the error holds 1/10000 of the
            // signal's energy, and 1e-30 keeps log10 defined when the two match exactly.
            const double db = 10.0 * std::log10 (error / signal + 1.0e-30);
            std::cout << s.what << ": " << db << " dB from a fresh processor\n";
            ::testing::Test::RecordProperty (s.what, std::to_string (db));
            EXPECT_LT (db, -40.0) << s.what;
        }
    }
}
