/*
 * Drives a TollvaneAudioProcessor as a host would. prepare sets the output layout, rate and block
 * size, set writes a parameter by ID, and play swaps the voices for a test signal and queues a
 * note-on. processBlock and render then pull output, with the queued note-on going into the next
 * processBlock only, at sample 0. Free functions build test signals and measure peaks.
 */
#pragma once

#include "Processor/PluginProcessor.h"
#include "SignalVoice.h"
#include "TestHelpers.h"

#include <functional>
#include <memory>

namespace tollvane::test
{
    // A processor driven the way a host drives it, playing a test signal through the effects.
    struct ProcessorRig
    {
        std::unique_ptr<TollvaneAudioProcessor> processor = std::make_unique<TollvaneAudioProcessor>();
        // Set by play and cleared by the first processBlock that sends the note-on, so each play
        // starts exactly one note.
        bool noteOnPending = false;

        void prepare (double sampleRate, int blockSize, int numChannels = 2)
        {
            auto layout = processor->getBusesLayout();
            // One channel selects mono; any other count selects stereo.
            layout.outputBuses.getReference (0) = numChannels == 1 ? juce::AudioChannelSet::mono()
                                                                   : juce::AudioChannelSet::stereo();
            // The layout is set before prepareToPlay so the processor prepares for the chosen
            // channel count.
            processor->setBusesLayout (layout);
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
        }

        void set (const juce::String& id, float value) { setParameter (processor->apvts, id, value); }

        // Turns off every stage that runs by default, so a test switches on only what it checks.
        void bypassAllEffects()
        {
            for (auto* id : { "chorusBypass", "delayBypass", "reverbBypass", "eqBypass" })
                set (id, 1.0f);
        }

        // The next block starts a note that plays the signal from that block's first sample on.
        void play (std::function<float (int64_t)> signal)
        {
            replaceVoicesWithSignal (processor->synth, std::move (signal));
            noteOnPending = true;
        }

        juce::AudioBuffer<float> processBlock (int numSamples)
        {
            juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), numSamples);
            juce::MidiBuffer midi;

            if (noteOnPending)
            {
                // MIDI channel 1, note 60, full velocity, at sample 0, so the signal begins on the
                // block's first sample.
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
                noteOnPending = false;
            }

            processor->processBlock (buffer, midi);
            return buffer;
        }

        // Runs totalSamples through blocks of blockSize and returns the output in one buffer.
        juce::AudioBuffer<float> render (int totalSamples, int blockSize)
        {
            juce::AudioBuffer<float> out (processor->getTotalNumOutputChannels(), totalSamples);

            for (int start = 0; start < totalSamples; start += blockSize)
            {
                // The last block is shorter when totalSamples is not a multiple of blockSize: 100
                // samples in blocks of 32 run as 32, 32, 32 and 4.
                const int n = juce::jmin (blockSize, totalSamples - start);
                const auto block = processBlock (n);
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    out.copyFrom (ch, start, block, ch, 0, n);
            }

            return out;
        }
    };

    inline std::function<float (int64_t)> impulse (float height = 0.5f)
    {
        return [height] (int64_t n) { return n == 0 ? height : 0.0f; };
    }

    inline std::function<float (int64_t)> constant (float value)
    {
        return [value] (int64_t) { return value; };
    }

    inline std::function<float (int64_t)> noise (float amplitude, int seed = 1)
    {
        // Shared, so every copy of the returned function draws from one generator; the fixed seed
        // repeats the same sequence on every run.
        auto random = std::make_shared<juce::Random> (seed);
        return [random, amplitude] (int64_t) { return amplitude * (2.0f * random->nextFloat() - 1.0f); };
    }

    inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
    {
        // A negative length means from start to the end of the buffer.
        if (length < 0)
            length = buffer.getNumSamples() - start;

        float m = 0.0f;
        // The largest magnitude over all channels; zero for a buffer with no channels.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            m = juce::jmax (m, buffer.getMagnitude (ch, start, length));
        return m;
    }
}
