// Counts every heap allocation and release that the audio path makes.

#include <gtest/gtest.h>

// A sanitiser runtime brings its own allocator; these checks run in the plain build.
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)

#include "HeapCallCounter.h"
#include "ProcessorRig.h"

using namespace tollvane::test;

namespace
{
    // Counts the heap calls made by one processBlock; the buffers and MIDI are made beforehand,
    // as a host's are.
    int heapCallsDuring (TollvaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        return tollvane::test::heapCallsDuring ([&] { processor.processBlock (buffer, midi); });
    }

    TEST (AudioPath, CountingSeesAllocations)
    {
        heapCalls = 0;
        watching = true;
        auto* block = new std::vector<float> (64);
        auto* raw = std::malloc (16);
        watching = false;
        std::free (raw);
        delete block;
        EXPECT_GE (heapCalls.load(), 3);
    }

    TEST (AudioPath, NeverAllocatesWhileParametersMoveEveryBlock)
    {
        // At 192 kHz the reverb runs at a quarter of the rate, behind band-limiting filters.
        struct Case
        {
            double rate;
            int channels;
        };

        for (const auto& [rate, channels] : { Case { 48000.0, 1 }, Case { 48000.0, 2 }, Case { 192000.0, 2 } })
        {
            ProcessorRig rig;
            const int prepared = 256;
            rig.prepare (rate, prepared, channels);

            // clang-format off
            const std::pair<const char*, float> settings[] = {
                { "lpFilterEnabled", 1.0f }, { "chorusMix", 0.5f }, { "delayMix", 0.5f }, { "delayMode", 1.0f },
                { "reverbMix", 0.5f }, { "reverbShimmer", 1.0f }, { "reverbPredelay", 50.0f },
            };
            // clang-format on

            for (const auto& [id, value] : settings)
                rig.set (id, value);

            juce::Random random (2);
            juce::MidiBuffer midi;
            int calls = 0;

            for (int block = 0; block < 400; ++block)
            {
                // Host automation between blocks: every value the effects rebuild from, moved.
                const float t = (float) (block % 50) / 50.0f;
                rig.set ("eqLowGain", -12.0f + 24.0f * t);
                rig.set ("eqMidGain", 12.0f - 24.0f * t);
                rig.set ("eqMidFreq", 200.0f + 7800.0f * t);
                rig.set ("eqHighGain", -6.0f + 12.0f * t);
                rig.set ("delayTime", 0.01f + 1.9f * t);
                rig.set ("delayFeedback", 0.95f * t);
                rig.set ("reverbSize", t);
                rig.set ("reverbMix", 0.1f + 0.9f * t);
                rig.set ("chorusRate", 0.1f + 9.9f * t);
                rig.set ("chorusDepth", t);
                rig.set ("lpFilterCutoff", 200.0f + 19800.0f * t);
                rig.set ("chorusBypass", block % 7 == 0 ? 1.0f : 0.0f);
                rig.set ("eqBypass", block % 11 == 0 ? 1.0f : 0.0f);

                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 40, 0.8f), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (block + 20) % 40), 3);
                // The wheel, which the voices read as they render, and pressure, which nothing uses.
                midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 397) % 16384), 1);
                midi.addEvent (juce::MidiMessage::channelPressureChange (1, block % 128), 2);
                // And the page's keyboard, whose notes the block starts.
                rig.processor->playPageNote (90 + block % 12, 0.8f, block % 3 != 2);

                // Prepared-size blocks, shorter ones and, now and then, one twice the prepared size.
                const int n = block % 13 == 0 ? 2 * prepared : 1 + random.nextInt (prepared);
                juce::AudioBuffer<float> buffer (channels, n);
                calls += heapCallsDuring (*rig.processor, buffer, midi);
            }

            EXPECT_EQ (calls, 0) << rate << " Hz, " << channels << " channel(s)";
        }
    }
}

#endif
