#pragma once

#include "PluginSession.h"
#include "PluginStateBlock.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace hosttest
{
    enum class Format
    {
        vst3,
        lv2
    };

    const char* nameOf (Format);
    juce::File bundleOf (Format);
    std::vector<Format> allFormats();

    /** The plug-in of this build, loaded and prepared; fails the current test when it cannot be. */
    std::unique_ptr<renderhost::PluginSession> loadPlugin (Format, double sampleRate = 48000.0, int blockSize = 512);

    struct ParameterValue
    {
        const char* id;
        const char* value;
    };

    /** Sets each parameter through the host and lets the plug-in take the changes in. */
    void setParameters (renderhost::PluginSession&, std::initializer_list<ParameterValue>);

    /** Every effect on, well mixed in, with the voice layers that add the most arithmetic. */
    extern const std::initializer_list<ParameterValue> everythingOn;

    /** What a render does between blocks, given the time the next block starts: a host moving
        a control or an automation lane. */
    using BlockHook = std::function<void (renderhost::PluginSession&, double nextBlockSeconds)>;

    /** Renders the notes for a number of seconds, calling the hook (when set) after every block. */
    juce::AudioBuffer<float> renderWithHook (renderhost::PluginSession&, const juce::MidiMessageSequence& notes, double seconds,
                                             const BlockHook& hook);

    /** A short bell phrase: overlapping notes from low to high, one released early. */
    juce::MidiMessageSequence bellPhrase();

    /** The 65 parameter ids and names the host must see. */
    struct PublishedParameter
    {
        const char* id;
        const char* name;
    };
    extern const std::vector<PublishedParameter> publishedParameters;

    /** The plug-in's own saved XML state, read through the host's state. */
    std::unique_ptr<juce::XmlElement> pluginState (renderhost::PluginSession&);

    /** id -> "value" attribute of the PARAM elements of a saved state. */
    std::map<juce::String, double> savedParameterValues (const juce::XmlElement& state);

    /** Average power spectrum of the channels' sum, in dB, one value per bin. */
    std::vector<float> averageSpectrum (const juce::AudioBuffer<float>& audio);

    /** Mean difference in dB between two spectra, over the bins within 60 dB of either's peak. */
    float spectralDistance (const std::vector<float>& a, const std::vector<float>& b);

    /** The peak of every 1-ms frame of the audio above 8 kHz (both channels through a fourth-order
        high-pass), in dBFS, from a sample on: a click, a crackle or zipper noise shows there while
        the bell's own partials hardly reach it. */
    std::vector<float> clickFrames (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample = 0);

    /** The loudest of those frames. */
    float loudestClick (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample = 0);

    /** The peak of both channels between two sample positions, in dBFS. */
    float peakDb (const juce::AudioBuffer<float>& audio, int fromSample, int toSample);
}
