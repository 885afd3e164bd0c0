#pragma once

#include "PluginSession.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace renderhost
{
    /** A note to play: MIDI note number, start and length in seconds, velocity 1-127. */
    struct Note
    {
        int noteNumber = 60;
        double startSeconds = 0.0;
        double lengthSeconds = 1.0;
        int velocity = 100;
    };

    /** A note number from "72" or a name such as "C5", "F#4" or "Bb3" (C4 = 60); -1 when the text
        is neither, or the note lies outside 0-127. */
    int parseNoteNumber (const juce::String& text);

    /** A note from "NOTE[:START[:LENGTH[:VELOCITY]]]", for example "E5:0.5:2:90". */
    std::optional<Note> parseNote (const juce::String& spec, juce::String& error);

    /** Note-on and note-off events with timestamps in seconds. */
    juce::MidiMessageSequence makeSequence (const std::vector<Note>& notes);

    /** All tracks of a standard MIDI file merged into one sequence, timestamps in seconds. */
    bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

    /** How the render cuts the timeline into blocks. */
    enum class BlockPattern
    {
        fixed,   ///< every block the prepared size (the last one shorter)
        varying  ///< seeded random sizes from 1 to the prepared size, as some hosts do
    };

    struct RenderOptions
    {
        double seconds = 1.0;
        BlockPattern pattern = BlockPattern::fixed;
        juce::int64 seed = 1;

        /** Hands the plug-in one block of twice the prepared size, the one in which the first note
            starts. Hosts may do this, and the plug-in has to cope. */
        bool oversizeBlock = false;
    };

    struct ChannelStats
    {
        float peak = 0.0f;
        float rms = 0.0f;
    };

    struct SampleCheck
    {
        juce::int64 nonFinite = 0;   ///< NaN or infinite samples
        juce::int64 subnormal = 0;   ///< non-zero samples below the smallest normal float

        bool isClean() const noexcept { return nonFinite == 0 && subnormal == 0; }
    };

    struct RenderResult
    {
        juce::AudioBuffer<float> audio;     ///< the plug-in's output channels, whole render
        double sampleRate = 0.0;
        double cpuSeconds = 0.0;            ///< CPU time spent inside processBlock
        int largestBlock = 0;
        juce::int64 oversizeBlockStart = -1;

        double getAudioSeconds() const noexcept { return audio.getNumSamples() / sampleRate; }

        /** Seconds of audio per second of CPU. */
        double getRealTimeFactor() const noexcept;
    };

    /** Called now and then during a render with the share done, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    /** Plays the sequence through the prepared plug-in and collects its output. */
    RenderResult render (PluginSession& session, const juce::MidiMessageSequence& sequence,
                         const RenderOptions& options, const ProgressCallback& progress = nullptr);

    /** The time of the sequence's last event, in seconds (0 for an empty one). */
    double getEndTime (const juce::MidiMessageSequence& sequence);

    std::vector<ChannelStats> measureChannels (const juce::AudioBuffer<float>& audio);
    SampleCheck checkSamples (const juce::AudioBuffer<float>& audio);

    /** Writes a WAV file: 16 or 24-bit integer, or 32-bit float. */
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   int bitsPerSample, juce::String& error);
}
