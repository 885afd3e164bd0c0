/*
 * Turns notes typed as text, or a standard MIDI file, into one time-sorted sequence stamped in
 * seconds, then plays that sequence through a prepared plug-in block by block. render walks the
 * timeline with a single cursor into the sequence, hands each block its events at sample offsets,
 * times only the processBlock call, and feeds each block to an OutputMeter and, if asked, to kept
 * audio or a callback. WavFileWriter can take those blocks as they come: open first, write each
 * block, and close last so the header holds the final length.
 */
#include "Renderer.h"

#include <cmath>
#include <ctime>

namespace renderhost
{
    namespace
    {
        // Only the time this thread spends in the plug-in counts towards the real-time factor;
        // the plug-in's own timer threads and the host's file writing stay out of it.
        double threadCpuSeconds() noexcept
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            // Joins the two fields into seconds, for example 2 s and 500000000 ns give 2.5.
            return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
        }

        juce::int64 toSamples (double seconds, double sampleRate)
        {
            // Rounds to the nearest sample: 0.5 s at 44100 Hz gives 22050.
            return (juce::int64) std::llround (seconds * sampleRate);
        }

        juce::int64 firstNoteOnSample (const juce::MidiMessageSequence& sequence, double sampleRate)
        {
            // The sequence is sorted, so the first note-on found is the earliest one. With no
            // note-on the result is 0, and the oversize block then falls on the very first block.
            for (const auto* e : sequence)
                if (e->message.isNoteOn())
                    return toSamples (e->message.getTimeStamp(), sampleRate);

            return 0;
        }

        // JUCE's VST3 host hands a plug-in its MIDI controllers, pitch wheel and channel pressure
        // as parameter changes, and every such change reaches the plug-in at the first sample of
        // the block with the last value the block held. A host that gives each change its sample
        // offset has it act at its sample; to render as that host plays, a block ends before each
        // such event past its start, which then opens the next block.
        bool reachesVst3AsParameter (const juce::MidiMessage& message)
        {
            return message.isController() || message.isPitchWheel() || message.isChannelPressure();
        }

        int samplesBeforeNextParameterEvent (const juce::MidiMessageSequence& sequence, int fromEvent,
                                             juce::int64 pos, int n, double sampleRate)
        {
            // Starts at the first event not yet delivered. An event exactly at pos is not a reason
            // to cut, because it already lands at the block's first sample. For example, with pos
            // 512, n 256 and a controller at sample 600, the result is 88.
            for (int i = fromEvent; i < sequence.getNumEvents(); ++i)
            {
                const auto& message = sequence.getEventPointer (i)->message;
                const auto at = toSamples (message.getTimeStamp(), sampleRate);
                if (at >= pos + n)
                    break;

                if (at > pos && reachesVst3AsParameter (message))
                    return (int) (at - pos);
            }

            // No parameter event lies inside the block, so it keeps its full length.
            return n;
        }
    }

    int parseNoteNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty())
            return -1;

        if (t.containsOnly ("0123456789"))
        {
            const int n = t.getIntValue();
            // Plain digits carry no sign, so only values above 127 are rejected here.
            return n <= 127 ? n : -1;
        }

        static const juce::String letters ("CDEFGAB");
        static const int pitchClasses[] = { 0, 2, 4, 5, 7, 9, 11 };

        // The letter may be either case. Only a lowercase 'b' after it counts as a flat.
        const int letter = letters.indexOfChar (juce::CharacterFunctions::toUpperCase (t[0]));
        if (letter < 0)
            return -1;

        int pitchClass = pitchClasses[letter];
        int pos = 1;
        // Each '#' raises the note and each 'b' lowers it by one semitone, with no limit on how
        // many there are.
        for (; pos < t.length() && (t[pos] == '#' || t[pos] == 'b'); ++pos)
            pitchClass += t[pos] == '#' ? 1 : -1;

        const auto octaveText = t.substring (pos);
        const auto digits = octaveText.startsWithChar ('-') ? octaveText.substring (1) : octaveText;
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return -1;

        // The octave may be negative. "F#4" gives (4+1)*12+6 = 66, "C-1" gives 0, and "G9" gives
        // 127. "Cb-1" gives -1 and is rejected below.
        const int n = (octaveText.getIntValue() + 1) * 12 + pitchClass;
        return juce::isPositiveAndBelow (n, 128) ? n : -1;
    }

    std::optional<Note> parseNote (const juce::String& text, juce::String& error)
    {
        const auto fields = juce::StringArray::fromTokens (text, ":", "");
        Note note;

        note.noteNumber = parseNoteNumber (fields[0]);
        // Fields that are left out keep Note's defaults: start 0, length 1 s, velocity 100.
        if (note.noteNumber < 0 || fields.size() > 4)
        {
            error = "not a note: \"" + text + "\" (NOTE[:START[:LENGTH[:VELOCITY]]], for example C5:0:1.5:100)";
            return std::nullopt;
        }

        if (fields.size() > 1) note.startSeconds = fields[1].getDoubleValue();
        if (fields.size() > 2) note.lengthSeconds = fields[2].getDoubleValue();
        if (fields.size() > 3) note.velocity = fields[3].getIntValue();

        if (note.startSeconds < 0.0 || note.lengthSeconds <= 0.0 || note.velocity < 1 || note.velocity > 127)
        {
            error = "bad note \"" + text + "\": the start must be 0 or later, the length above 0, the velocity 1-127";
            return std::nullopt;
        }

        return note;
    }

    juce::MidiMessageSequence makeSequence (const std::vector<Note>& notes)
    {
        juce::MidiMessageSequence sequence;

        for (const auto& n : notes)
        {
            // Every note goes on MIDI channel 1, and its note-off falls at start plus length.
            sequence.addEvent (juce::MidiMessage::noteOn (1, n.noteNumber, (juce::uint8) n.velocity), n.startSeconds);
            sequence.addEvent (juce::MidiMessage::noteOff (1, n.noteNumber), n.startSeconds + n.lengthSeconds);
        }

        // render walks the events in order with one forward cursor, so the sequence must be
        // sorted.
        sequence.sort();
        return sequence;
    }

    bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;

        if (! in.openedOk() || ! midi.readFrom (in))
        {
            error = "cannot read the MIDI file " + file.getFullPathName();
            return false;
        }

        // Converts the timestamps before merging, because render reads every timestamp as seconds.
        midi.convertTimestampTicksToSeconds();
        sequence.clear();

        for (int track = 0; track < midi.getNumTracks(); ++track)
            sequence.addSequence (*midi.getTrack (track), 0.0);

        // Each track was added at offset 0; sorting interleaves their events by time.
        sequence.sort();
        return true;
    }

    double getEndTime (const juce::MidiMessageSequence& sequence)
    {
        return sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    }

    double RenderResult::getRealTimeFactor() const noexcept
    {
        // A zero CPU time, as after a zero-length render, gives 0 instead of a division by zero.
        // 10 s of audio in 0.5 s of CPU gives 20.
        return cpuSeconds > 0.0 ? getAudioSeconds() / cpuSeconds : 0.0;
    }

    void OutputMeter::reset (int numChannels)
    {
        // add ignores channels past this count, so reset must come first.
        peaks.assign ((size_t) numChannels, 0.0f);
        sumsOfSquares.assign ((size_t) numChannels, 0.0);
        numSamplesSeen = 0;
        check = {};
    }

    void OutputMeter::add (const juce::AudioBuffer<float>& block, int numChannels, int numSamples)
    {
        for (int ch = 0; ch < numChannels && ch < (int) peaks.size(); ++ch)
        {
            const float* data = block.getReadPointer (ch);
            double sum = 0.0;

            for (int i = 0; i < numSamples; ++i)
            {
                const float x = data[i];

                // Non-finite samples stay out of the peak and the sum of squares, so one NaN
                // cannot spoil a whole channel's figures.
                if (! std::isfinite (x))
                {
                    ++check.nonFinite;
                    continue;
                }

                // Zero is not normal but is excluded here. Subnormal samples are still counted
                // towards the peak and RMS.
                if (x != 0.0f && ! std::isnormal (x))
                    ++check.subnormal;

                peaks[(size_t) ch] = juce::jmax (peaks[(size_t) ch], std::abs (x));
                sum += (double) x * (double) x;
            }

            sumsOfSquares[(size_t) ch] += sum;
        }

        // Counts frames, not samples across channels, because each channel's RMS divides by this
        // number.
        numSamplesSeen += numSamples;
    }

    std::vector<ChannelStats> OutputMeter::getChannelStats() const
    {
        std::vector<ChannelStats> stats (peaks.size());

        for (size_t ch = 0; ch < peaks.size(); ++ch)
        {
            stats[ch].peak = peaks[ch];
            // For example, 100 samples of 0.5 give a sum of 25, then 25/100 = 0.25, and the root
            // is 0.5.
            stats[ch].rms = numSamplesSeen > 0 ? (float) std::sqrt (sumsOfSquares[ch] / (double) numSamplesSeen) : 0.0f;
        }

        return stats;
    }

    RenderResult render (PluginSession& session, const juce::MidiMessageSequence& sequence,
                         const RenderOptions& options, const ProgressCallback& progress)
    {
        auto& plugin = session.getPlugin();
        const double rate = session.getSampleRate();
        const int prepared = session.getBlockSize();
        const int numOutputs = plugin.getTotalNumOutputChannels();
        // A negative length clamps to 0 samples, and the loop below then never runs.
        const auto total = juce::jmax ((juce::int64) 0, toSamples (options.seconds, rate));

        RenderResult result;
        result.sampleRate = rate;
        result.numSamples = total;
        if (options.keepAudio)
        {
            result.audio.setSize (numOutputs, (int) total);
            result.audio.clear();
        }

        OutputMeter meter;
        meter.reset (numOutputs);

        // Twice the prepared size, so the oversize block fits. Each block is a view of n samples
        // over this storage, so no memory is allocated per block.
        juce::AudioBuffer<float> storage (session.getNumBufferChannels(), 2 * prepared);
        juce::MidiBuffer midi;
        juce::Random random (options.seed);

        const auto oversizeFrom = firstNoteOnSample (sequence, rate);
        const bool cutsAtParameterEvents = session.getFormatName() == "VST3";
        bool oversizeDone = ! options.oversizeBlock;
        int nextEvent = 0;
        double lastReported = -1.0;

        for (juce::int64 pos = 0; pos < total;)
        {
            int n = prepared;
            // The range's end is exclusive, so sizes run from 1 to prepared.
            if (options.pattern == BlockPattern::varying)
                n = random.nextInt ({ 1, prepared + 1 });

            // This happens only once: the first block whose prepared-size span passes the first
            // note-on. With 512 and a note at sample 1000, the block at 512 becomes 1024 long.
            if (! oversizeDone && pos + prepared > oversizeFrom)
            {
                n = 2 * prepared;
                oversizeDone = true;
                result.oversizeBlockStart = pos;
            }

            // Clamps to what remains. The VST3 cut after it can only shorten the block further.
            n = (int) juce::jmin ((juce::int64) n, total - pos);

            if (cutsAtParameterEvents)
                n = samplesBeforeNextParameterEvent (sequence, nextEvent, pos, n, rate);

            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), storage.getNumChannels(), n);
            block.clear();

            midi.clear();
            // nextEvent carries over between blocks, so each event goes out exactly once. The
            // clamp at 0 keeps offsets from ever being negative.
            for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
            {
                const auto& message = sequence.getEventPointer (nextEvent)->message;
                const auto at = toSamples (message.getTimeStamp(), rate);
                if (at >= pos + n)
                    break;

                midi.addEvent (message, (int) juce::jmax ((juce::int64) 0, at - pos));
            }

            // Measures only this call, so the host's own work stays out of the real-time factor.
            const double before = threadCpuSeconds();
            plugin.processBlock (block, midi);
            result.cpuSeconds += threadCpuSeconds() - before;

            // Only the output channels are metered. The storage may hold more channels than that.
            meter.add (block, numOutputs, n);

            if (options.keepAudio)
                for (int ch = 0; ch < numOutputs; ++ch)
                    result.audio.copyFrom (ch, (int) pos, block, ch, 0, n);

            if (options.onBlock != nullptr)
                options.onBlock (block, numOutputs, n);

            result.largestBlock = juce::jmax (result.largestBlock, n);
            pos += n;

            const double done = (double) pos / (double) total;
            // Reports at least every 1% of progress and always at the end. Starting lastReported
            // at -1 makes the first block report too.
            if (progress != nullptr && (done - lastReported >= 0.01 || pos >= total))
            {
                progress (done);
                lastReported = done;
            }
        }

        result.channels = meter.getChannelStats();
        result.check = meter.getSampleCheck();
        return result;
    }

    bool WavFileWriter::open (const juce::File& file, double sampleRate, int numChannels, int bitsPerSample,
                              juce::String& error)
    {
        // Reopening drops any earlier writer, which finishes that writer's file.
        writer.reset();

        if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        {
            error = "WAV files here hold 16 or 24-bit integers or 32-bit floats";
            return false;
        }

        file.getParentDirectory().createDirectory();
        // Deletes any old file first, because a JUCE FileOutputStream on an existing file appends
        // to it.
        file.deleteFile();

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                           bitsPerSample, {}, 0));
        // On failure the stream is still held by its unique_ptr and is freed on return.
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer for " + file.getFullPathName();
            return false;
        }

        stream.release(); // the writer owns the stream now
        return true;
    }

    bool WavFileWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
    {
        // Returns false when no file is open.
        return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, numSamples);
    }
}
