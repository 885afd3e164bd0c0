#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace renderhost
{
    /** One loaded, prepared plug-in instance, hosted through JUCE's VST3 or LV2 format exactly as
        a DAW hosts it.

        Everything here runs on the message thread (the thread that created the
        juce::ScopedJuceInitialiser_GUI); both formats require state and parameter calls there.
        Nothing needs a display or an audio device.
    */
    class PluginSession
    {
    public:
        /** Loads the plug-in of a .vst3 or .lv2 bundle and prepares it for the given rate and block
            size, with all of its buses enabled. Returns nullptr and sets error when it fails. */
        static std::unique_ptr<PluginSession> load (const juce::File& bundle, double sampleRate,
                                                    int blockSize, juce::String& error);

        ~PluginSession();

        juce::AudioPluginInstance& getPlugin() noexcept { return *plugin; }
        const juce::PluginDescription& getDescription() const noexcept { return description; }
        double getSampleRate() const noexcept { return sampleRate; }
        int getBlockSize() const noexcept { return blockSize; }

        /** "VST3" or "LV2". */
        juce::String getFormatName() const { return description.pluginFormatName; }

        /** Channels of the buffer handed to processBlock: the larger of input and output channels. */
        int getNumBufferChannels() const;

        /** The parameter the plug-in publishes under this id, or nullptr. VST3 knows parameters by a
            number that JUCE's client derives from the id string, LV2 by a URI ending in the id, and
            LV2 lists them in its own order, so this never goes by index. */
        juce::AudioProcessorParameter* findParameter (const juce::String& id) const;

        /** Sets a parameter from text in the parameter's own units ("0.75", "440", "2000") or, for a
            switch or a choice, from one of its value texts ("Cast Iron", "On") or its index ("4").
            LV2 applies the change inside the next processed block; see settle(). */
        bool setParameter (const juce::String& id, const juce::String& valueText, juce::String& error);

        /** The parameter's current value as the plug-in shows it. */
        static juce::String getValueText (const juce::AudioProcessorParameter&);

        /** Processes a few silent blocks without MIDI, so that parameter changes and a restored state
            have reached the plug-in's own processor (JUCE's LV2 wrapper applies them only inside
            processBlock) before the state is read back or the render starts. The blocks add up to
            the same number of samples at every block size. */
        void settle();

        /** The state as the host keeps it in its project: the format's container around the plug-in's
            own state. */
        juce::MemoryBlock getState();
        void setState (const juce::MemoryBlock& state);

        bool saveState (const juce::File& file, juce::String& error);
        bool loadState (const juce::File& file, juce::String& error);

    private:
        PluginSession() = default;

        std::unique_ptr<juce::AudioPluginFormatManager> formats;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::PluginDescription description;
        double sampleRate = 0.0;
        int blockSize = 0;

        JUCE_DECLARE_NON_COPYABLE (PluginSession)
    };
}
