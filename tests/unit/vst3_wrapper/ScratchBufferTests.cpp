/*
 * Checks that JUCE's VST3 client buffer remapping, prepared for 128 samples, still hands the
 * processor channels that hold a 256-sample host block, and that what is written reaches the
 * host's output bus. Two channels are filled in turn, and the host's vectors are checked once the
 * remapped buffer has gone out of scope.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_VST3Common.h>

#include <vector>

namespace
{
    // A host's output bus of two channels, numSamples long, as the VST3 wrapper receives it.
    struct HostStereoOutput
    {
        explicit HostStereoOutput (int numSamples)
            : left ((size_t) numSamples, -1.0f), right ((size_t) numSamples, -1.0f)
        {
            // The bus points at channels and the process data at the bus, so these pointers go
            // stale if the object is copied or moved.
            bus.numChannels = 2;
            bus.channelBuffers32 = channels;
            data.numSamples = numSamples;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numOutputs = 1;
            data.outputs = &bus;
        }

        // Preset to -1 so any sample the remapped buffer leaves unwritten fails the later checks
        // against 1 and 2.
        std::vector<float> left, right;
        // Declared after left and right so that, with members built in declaration order, data()
        // is read from vectors already sized.
        float* channels[2] { left.data(), right.data() };
        Steinberg::Vst::AudioBusBuffers bus {};
        Steinberg::Vst::ProcessData data {};
    };

    bool allEqual (const float* samples, int numSamples, float value)
    {
        for (int i = 0; i < numSamples; ++i)
            if (samples[i] != value)
                return false;
        return true;
    }

    TEST (Vst3Wrapper, BlockLongerThanPreparedGetsChannelsThatHoldIt)
    {
        constexpr int prepared = 128;
        constexpr int hostBlock = 2 * prepared;

        juce::ClientBufferMapperData<float> mapper;
        mapper.prepare (2, prepared);

        const std::vector<juce::DynamicChannelMapping> noInputs;
        std::vector<juce::DynamicChannelMapping> stereoOutput { juce::DynamicChannelMapping { juce::AudioChannelSet::stereo() } };
        stereoOutput.front().setHostActive (true);
        HostStereoOutput host (hostBlock);

        {
            juce::ClientRemappedBuffer<float> remapped { mapper, &noInputs, &stereoOutput, host.data };
            auto& buffer = remapped.buffer;
            ASSERT_EQ (buffer.getNumChannels(), 2);
            ASSERT_EQ (buffer.getNumSamples(), hostBlock);

            // Fill the left channel over the host's whole block: with channels only as long as the
            // prepared block it would run into the right one.
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 2.0f, prepared);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, hostBlock);
            // The right channel's first 128 samples, written before the left fill, must still hold
            // 2.
            ASSERT_TRUE (allEqual (buffer.getReadPointer (1), prepared, 2.0f));

            // Completes the right channel so the host check below sees 2 across all 256 samples.
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 2.0f, hostBlock);
        }

        // The whole block reaches the host.
        EXPECT_TRUE (allEqual (host.left.data(), hostBlock, 1.0f));
        EXPECT_TRUE (allEqual (host.right.data(), hostBlock, 2.0f));
    }
}
