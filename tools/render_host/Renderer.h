#pragma once

#include "PluginSession.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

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
    std::optional<Note> parseNote (const juce::String& text, juce::String& error);

    /** Note-on and note-off events with timestamps in seconds. */
    juce::MidiMessageSequence makeSequence (const std::vector<Note>& notes);

    /** All tracks of a standard MIDI file merged into one sequence, timestamps in seconds. */
    bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

    /** How the render cuts the timeline into blocks. A VST3 block also ends before each controller,
        pitch-wheel or channel-pressure event past its start: JUCE's VST3 host can hand those over
        only at a block's first sample, and this way they act at their own. */
    enum class BlockPattern
    {
        fixed,  ///< every block the prepared size (the last one shorter)
        varying ///< seeded random sizes from 1 to the prepared size, as some hosts do
    };

    struct ChannelStats
    {
        float peak = 0.0f;
        float rms = 0.0f;
    };

    struct SampleCheck
    {
        juce::int64 nonFinite = 0; ///< NaN or infinite samples
        juce::int64 subnormal = 0; ///< non-zero samples below the smallest normal float

        bool isClean() const noexcept { return nonFinite == 0 && subnormal == 0; }
    };

    /** Peak, RMS and the count of unclean samples of each channel, gathered block by block. */
    class OutputMeter
    {
    public:
        void reset (int numChannels);
        void add (const juce::AudioBuffer<float>& block, int numChannels, int numSamples);

        std::vector<ChannelStats> getChannelStats() const;
        SampleCheck getSampleCheck() const noexcept { return check; }

    private:
        std::vector<float> peaks;
        std::vector<double> sumsOfSquares;
        juce::int64 numSamplesSeen = 0;
        SampleCheck check;
    };

    /** Called after every block with the plug-in's output channels of that block. */
    using BlockCallback = std::function<void (const juce::AudioBuffer<float>& block, int numChannels, int numSamples)>;

    struct RenderOptions
    {
        double seconds = 1.0;
        BlockPattern pattern = BlockPattern::fixed;
        juce::int64 seed = 1;

        /** Hands the plug-in one block of twice the prepared size, the one in which the first note
            starts. Hosts may do this, and the plug-in has to cope. */
        bool oversizeBlock = false;

        /** Keeps the whole render in RenderResult::audio. Long renders leave this off and take each
            block as it comes through onBlock. */
        bool keepAudio = true;
        BlockCallback onBlock;
    };

    struct RenderResult
    {
        juce::AudioBuffer<float> audio; ///< the output channels of the whole render, if kept
        std::vector<ChannelStats> channels;
        SampleCheck check;
        double sampleRate = 0.0;
        juce::int64 numSamples = 0;
        double cpuSeconds = 0.0; ///< CPU time spent inside processBlock
        int largestBlock = 0;
        juce::int64 oversizeBlockStart = -1;

        double getAudioSeconds() const noexcept { return (double) numSamples / sampleRate; }

        /** Seconds of audio per second of CPU. */
        double getRealTimeFactor() const noexcept;
    };

    /** Called now and then during a render with the share done, 0 to 1. */
    using ProgressCallback = std::function<void (double)>;

    /** Plays the sequence through the prepared plug-in, metering its output as it goes. */
    RenderResult render (PluginSession& session, const juce::MidiMessageSequence& sequence,
                         const RenderOptions& options, const ProgressCallback& progress = nullptr);

    /** The time of the sequence's last event, in seconds (0 for an empty one). */
    double getEndTime (const juce::MidiMessageSequence& sequence);

    /** Streams blocks into a WAV file: 16 or 24-bit integer, or 32-bit float. */
    class WavFileWriter
    {
    public:
        bool open (const juce::File& file, double sampleRate, int numChannels, int bitsPerSample,
                   juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int numSamples);

        /** Finishes the file (the header holds the final length only after this). */
        void close() { writer.reset(); }

    private:
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
}
