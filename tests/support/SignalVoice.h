#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace tollvane::test
{
    // A synthesiser voice that plays a test signal instead of a bell, so the processor's whole
    // per-block path (rendering, then every effect) can be driven with a known input. The signal
    // is a function of the sample index since the note started, written to every channel.
    class SignalVoice : public juce::SynthesiserVoice
    {
    public:
        explicit SignalVoice (std::function<float (int64_t)> signalToPlay) : signal (std::move (signalToPlay)) {}

        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void startNote (int, float, juce::SynthesiserSound*, int) override { position = 0; }
        void stopNote (float, bool) override { clearCurrentNote(); }
        void pitchWheelMoved (int) override {}
        void controllerMoved (int, int) override {}

        void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override
        {
            if (! isVoiceActive())
                return;

            for (int i = 0; i < numSamples; ++i, ++position)
            {
                const float x = signal (position);
                for (int ch = 0; ch < output.getNumChannels(); ++ch)
                    output.addSample (ch, startSample + i, x);
            }
        }

        using juce::SynthesiserVoice::renderNextBlock;

    private:
        std::function<float (int64_t)> signal;
        int64_t position = 0;
    };

    // Makes the synthesiser play only the given signal from the next note-on.
    inline void replaceVoicesWithSignal (juce::Synthesiser& synth, std::function<float (int64_t)> signal)
    {
        synth.clearVoices();
        synth.addVoice (new SignalVoice (std::move (signal)));
    }
}
