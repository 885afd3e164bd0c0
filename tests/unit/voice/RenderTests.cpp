/*
 * Renders complete notes through BellVoice and checks the audio itself. Spectrum takes a
 * Hann-windowed FFT of channel 0 to find partial peaks and pitch, while other cases follow one
 * partial's amplitude across stages, time the release and the silence stop, compare mono with
 * stereo, drive the pitch wheel inside and between render calls, and bound the output across
 * sample rates. The last cases go through juce::Synthesiser to check that a note starts at its
 * MIDI sample and that the voice is handed back after note-off. steady() fixes humanize and
 * shimmer at 0 and inharmonicity at 0.5, which selects the bell ratio table.
 */
#include <gtest/gtest.h>

#include "VoiceTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace voicetest;

namespace
{
    constexpr double rate = 48000.0;

    Parameters steady()
    {
        Parameters p = defaultParameters();
        p.humanize = 0.0f;
        p.shimmer = 0.0f;
        p.inharmonicity = 0.5f;
        return p;
    }

    // Magnitude spectrum of channel 0 from `from` on, with a Hann window, 2^order points.
    struct Spectrum
    {
        Spectrum (const juce::AudioBuffer<float>& audio, int from, int order = 15)
            : size (1 << order), magnitudes ((size_t) (2 << order), 0.0f)
        {
            // JUCE's frequency-only transform needs a buffer of twice the FFT size, hence the 2 <<
            // order vector; only the first size entries hold input.
            juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
            // The audio must hold at least from + size samples: at order 15 that is 32768 samples,
            // about 0.68 s at 48 kHz.
            for (int i = 0; i < size; ++i)
                magnitudes[(size_t) i] = audio.getSample (0, from + i);
            window.multiplyWithWindowingTable (magnitudes.data(), (size_t) size);
            juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (magnitudes.data());
        }

        // The strongest bin within +-tolerance (relative) of a frequency.
        float peakNear (double hz, double tolerance = 0.012) const
        {
            float best = 0.0f;
            // At order 15 a bin is 48000 / 32768, about 1.46 Hz wide. For 440 Hz with 1.2%
            // tolerance the bins run from 296 to 304.
            const int lo = (int) std::floor (hz * (1.0 - tolerance) * size / rate);
            const int hi = (int) std::ceil (hz * (1.0 + tolerance) * size / rate);
            // The range is clamped to skip the DC bin and to stay below the Nyquist bin.
            for (int bin = juce::jmax (1, lo); bin <= juce::jmin (size / 2 - 1, hi); ++bin)
                best = juce::jmax (best, magnitudes[(size_t) bin]);
            return best;
        }

        float strongest() const
        {
            float best = 0.0f;
            for (int bin = 1; bin < size / 2; ++bin)
                best = juce::jmax (best, magnitudes[(size_t) bin]);
            return best;
        }

        double strongestFrequencyBetween (double loHz, double hiHz) const
        {
            int bestBin = 0;
            // The band must lie below half the rate, and bestBin starts at 0, so it reports bin 0
            // only if nothing in the band exceeds the DC bin.
            for (int bin = (int) (loHz * size / rate); bin <= (int) (hiHz * size / rate); ++bin)
                if (magnitudes[(size_t) bin] > magnitudes[(size_t) bestBin])
                    bestBin = bin;
            // The result is quantised to whole bins, about 1.46 Hz at order 15, which is why the
            // pitch checks allow 1.5 Hz.
            return bestBin * rate / size;
        }

        int size;
        std::vector<float> magnitudes;
    };

    // The floor of 1e-12 turns an empty bin into -240 dB instead of minus infinity.
    double decibels (float ratio) { return 20.0 * std::log10 (juce::jmax (1.0e-12f, ratio)); }
}

TEST (BellVoiceRender, SpectrumShowsThePartialsOfEachLayer)
{
    // Note 57 is 220 Hz, and the ratios are the bell table that inharmonicity 0.5 selects.
    const double f = 220.0;
    const float bell[8] { 0.5f, 1, 2.4f, 3, 4, 5.2f, 6, 8 };
    const Note note { 57, 1.0f, 1.2 };

    BellVoice mainOnly;
    // The analysis starts 0.1 s in, past the strike noise, and its 32768 samples end well before
    // the 1.2 s note does.
    const Spectrum main (renderNote (mainOnly, steady(), note).audio, 4800);
    const float loudest = main.strongest();

    for (float r : bell)
        EXPECT_GT (decibels (main.peakNear (r * f) / loudest), -60.0) << "main partial at " << r << " f";

    // Frequencies only a sub layer (ratios x f/2) or an octave layer (ratios x 2f) would produce.
    const double subOnly[] { 0.25, 1.2, 1.5, 2.6 };
    // The sub values are the bell ratios 0.5, 2.4, 3 and 5.2 halved, and the octave values are the
    // ratios 2.4, 5.2, 6 and 8 doubled. None coincides with a main-layer ratio, so any energy
    // there can only come from a layer.
    const double octOnly[] { 4.8, 10.4, 12.0, 16.0 };

    for (double r : subOnly)
        EXPECT_LT (decibels (main.peakNear (r * f) / loudest), -70.0) << "no sub partial without the layer: " << r;
    for (double r : octOnly)
        EXPECT_LT (decibels (main.peakNear (r * f) / loudest), -70.0) << "no octave partial without the layer: " << r;

    auto layered = steady();
    layered.octaveBlendSub = 1.0f;
    layered.octaveBlendOct = 1.0f;
    BellVoice withLayers;
    const Spectrum both (renderNote (withLayers, layered, note).audio, 4800);
    const float loudestLayered = both.strongest();

    // The tolerance widens to 2% because the layers are detuned slightly against the main layer.
    for (double r : subOnly)
        EXPECT_GT (decibels (both.peakNear (r * f, 0.02) / loudestLayered), -60.0) << "sub partial at " << r << " f";
    for (double r : octOnly)
        EXPECT_GT (decibels (both.peakNear (r * f, 0.02) / loudestLayered), -60.0) << "octave partial at " << r << " f";
}

TEST (BellVoiceRender, PartialsDecayThroughStrikeBodyAndTail)
{
    auto p = steady();
    // 20 ms strike and 200 ms body are 960 and 9600 samples, whole multiples of the 480-sample
    // block, so each measurement falls on a stage boundary.
    p.strikeTime = 20.0f;
    p.bodyTime = 200.0f;

    BellVoice voice;
    BellSound sound;
    juce::Random random (3);
    voice.setRandomSource (random);
    voice.prepare (rate, 480);
    voice.setParameters (p, true);
    voice.startNote (60, 1.0f, &sound, 8192);

    juce::AudioBuffer<float> buffer (2, 480);
    const int k = 3;
    // The lambda renders whole 480-sample blocks until at least samples have passed, then reads
    // partial 3 of bank 0.
    const auto amplitudeAfter = [&] (int samples) {
        for (int done = 0; done < samples; done += 480)
            voice.renderNextBlock (buffer, 0, 480);
        return (double) voice.getOscillatorBank (0).getPartial (k).amplitude;
    };

    const double start = voice.getOscillatorBank (0).getPartial (k).amplitude;
    const double afterStrike = amplitudeAfter (960); // 20 ms: the strike stage
    const double afterBody = amplitudeAfter (9600);  // 200 ms more: the body stage
    const double laterTail = amplitudeAfter (48000); // one second of tail

    const auto expected = [] (float multiplier, int samples) { return std::pow ((double) multiplier, samples); };
    // Within one stage the amplitude falls by the stage multiplier each sample, so after n samples
    // the ratio is m^n.
    EXPECT_NEAR (afterStrike / start, expected (voice.getStrikeDecay()[k], 960), 1.0e-3);
    EXPECT_NEAR (afterBody / afterStrike, expected (voice.getBodyDecay()[k], 9600), 1.0e-3);
    EXPECT_NEAR (laterTail / afterBody, expected (voice.getTailDecay()[k], 48000), 1.0e-3);

    // The strike stage is the fastest and the tail the slowest.
    EXPECT_LT (voice.getStrikeDecay()[k], voice.getBodyDecay()[k]);
    EXPECT_LT (voice.getBodyDecay()[k], voice.getTailDecay()[k]);
}

TEST (BellVoiceRender, ReleaseFadesAndFreesTheVoice)
{
    struct Case
    {
        bool tailOff;
        double latestFreeSeconds;
        double earliestFreeSeconds;
    };
    // Without tail-off the voice must be freed 0.2 to 0.36 s after the release at 0.5 s; with
    // tail-off it must take 4 to 8.7 s.
    const Case cases[] { { false, 0.36, 0.2 }, { true, 8.7, 4.0 } };

    for (const auto& c : cases)
    {
        BellVoice voice;
        const Note note { 60, 1.0f, 10.0, 0.5, c.tailOff };
        const auto r = renderNote (voice, steady(), note, rate, true);

        ASSERT_GE (r.freedAtSample, 0) << "tail-off " << c.tailOff;
        const double releaseSeconds = r.freedAtSample / rate - 0.5;
        EXPECT_LT (releaseSeconds, c.latestFreeSeconds) << "tail-off " << c.tailOff;
        EXPECT_GT (releaseSeconds, c.earliestFreeSeconds) << "tail-off " << c.tailOff;
    }
}

TEST (BellVoiceRender, TheSampleWhereTheReleaseEndsIsNotWritten)
{
    BellVoice voice;
    BellSound sound;
    juce::Random random (5);
    voice.setRandomSource (random);
    voice.prepare (rate, 512);
    voice.setParameters (steady(), true);
    voice.startNote (60, 1.0f, &sound, 8192);

    juce::AudioBuffer<float> warmUp (2, 4800);
    // 4800 samples of sound before stopNote give the release a sounding level to start from.
    voice.renderNextBlock (warmUp, 0, 4800);
    voice.stopNote (0.0f, false);

    // The release level steps 1, c, c^2, ...; the sample at which it would fall below 0.001 ends
    // the note unwritten, so exactly `audible` samples of the release are heard.
    const float c = voice.getReleaseCoefficient();
    // With c = 0.5 the loop counts 9 steps because 0.5^10 < 0.001, and the test then expects the
    // last non-silent sample at index 8.
    int audible = 0;
    for (float level = 1.0f; level * c >= 0.001f; level *= c)
        ++audible;

    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    voice.renderNextBlock (buffer, 0, 48000);

    // One 48000-sample call is enough: the release must end, and the voice must stop, inside a
    // single render call.
    EXPECT_FALSE (voice.isSounding());
    EXPECT_EQ (lastSound (buffer), audible - 1);
    EXPECT_LT (audible, (int) (0.36 * rate));
}

TEST (BellVoiceRender, MonoBufferGetsTheLeftSignal)
{
    auto p = steady();
    p.unisonCount = 3;
    p.stereoSpread = 1.0f;
    const Note note { 64, 0.9f, 0.5 };

    BellVoice stereoVoice, monoVoice;
    const auto stereo = renderNote (stereoVoice, p, note, rate, false, 512, 2);
    const auto mono = renderNote (monoVoice, p, note, rate, false, 512, 1);

    ASSERT_EQ (mono.audio.getNumChannels(), 1);
    EXPECT_GT (stereo.audio.getMagnitude (0, 0, stereo.audio.getNumSamples()), 0.01f);
    for (int i = 0; i < mono.audio.getNumSamples(); ++i)
        ASSERT_EQ (mono.audio.getSample (0, i), stereo.audio.getSample (0, i)) << i;

    // Spread copies make the channels differ.
    float channelDifference = 0.0f;
    for (int i = 0; i < stereo.audio.getNumSamples(); ++i)
        channelDifference = juce::jmax (channelDifference, std::abs (stereo.audio.getSample (0, i) - stereo.audio.getSample (1, i)));
    EXPECT_GT (channelDifference, 1.0e-3f);
}

TEST (BellVoiceRender, SilenceStopEndsQuietNotesUnlessHighFidelity)
{
    auto p = steady();
    // Full damping, no hum and a 300 ms body make the note fade below the silence threshold long
    // before its 20 s end.
    p.damping = 1.0f;
    p.humSustain = 0.0f;
    p.bodyTime = 300.0f;
    const Note note { 72, 0.5f, 20.0 };

    BellVoice plain, fidelity;
    const auto stopped = renderNote (plain, p, note, rate, false);
    const auto complete = renderNote (fidelity, p, note, rate, true);

    ASSERT_GE (stopped.freedAtSample, 0);
    // With high fidelity the same note must not be freed, or must be freed more than a second
    // later than with the silence stop.
    EXPECT_TRUE (complete.freedAtSample < 0 || complete.freedAtSample > stopped.freedAtSample + 48000);

    // What the silence stop cut off was below the threshold for the whole window before.
    const int cut = lastSound (stopped.audio);
    // The 1001 samples ending at the cut must all stay below 0.0005 in channel 0.
    for (int i = cut - 1000; i <= cut; ++i)
        EXPECT_LT (std::abs (stopped.audio.getSample (0, i)), 0.0005f) << i;
}

TEST (BellVoiceRender, SilenceStopIgnoresOutputGainAndSampleRate)
{
    auto p = steady();
    p.damping = 1.0f;
    p.humSustain = 0.0f;
    p.bodyTime = 300.0f;
    const Note note { 72, 0.5f, 20.0 };

    const auto freedSeconds = [&] (float gainDb, double sampleRate) {
        auto q = p;
        q.outputGain = gainDb;
        BellVoice voice;
        const auto r = renderNote (voice, q, note, sampleRate, false);
        return r.freedAtSample / sampleRate;
    };

    const double reference = freedSeconds (0.0f, 48000.0);
    ASSERT_GT (reference, 0.5);
    // The stop time must stay within 0.02 s across -24 and +12 dB of output gain and within 0.05 s
    // at double the rate, so the threshold acts before the output gain and is measured in time,
    // not in samples.
    EXPECT_NEAR (freedSeconds (-24.0f, 48000.0), reference, 0.02);
    EXPECT_NEAR (freedSeconds (12.0f, 48000.0), reference, 0.02);
    EXPECT_NEAR (freedSeconds (0.0f, 96000.0), reference, 0.05);
}

TEST (BellVoiceRender, SoftNotesAreNotEndedDuringTheStrike)
{
    // A very soft, slow-mallet note at the lowest output gain starts below the silence threshold
    // during its contact window; it must still be heard.
    auto p = steady();
    // Hardness 0 gives the longest contact window, 50 ms, during which a soft note starts from
    // near silence.
    p.malletHardness = 0.0f;
    p.outputGain = -24.0f;

    for (double sampleRate : { 48000.0, 96000.0 })
    {
        BellVoice voice;
        const auto r = renderNote (voice, p, { 48, 0.15f, 0.5 }, sampleRate, false);
        // A negative freedAtSample means the voice was never freed during the 0.5 s render.
        EXPECT_LT (r.freedAtSample, 0) << sampleRate;
        EXPECT_GT (r.audio.getMagnitude (0, 0, r.audio.getNumSamples()), 1.0e-5f) << sampleRate;
    }
}

TEST (BellVoiceRender, PitchWheelBendsASoundingNote)
{
    TuningEngine engine;
    // 16383 is the top of the 14-bit wheel, 8191 steps above the centre of 8192, so a 2 semitone
    // range bends 440 Hz up by 2 x 8191/8192 semitones, about 493.9 Hz.
    engine.setPitchBendRange (2.0f);

    auto p = steady();
    p.inharmonicity = 0.0f;
    BellVoice voice;
    voice.tuningEngine = &engine;

    const int bendAt = 48000;
    const auto r = renderNote<BellVoice> (voice, p, { 69, 1.0f, 2.0 }, rate, true, 512, 2, 9,
                                          [&] (BellVoice& v, int start) {
                                              // The callback runs once per 512-sample block with
                                              // that block's start, so the move lands at the start
                                              // of the block holding sample 48000.
                                              if (start <= bendAt && bendAt < start + 512)
                                                  v.pitchWheelMoved (16383);
                                          });

    // The first window ends at sample 40768, before the bend, and the second starts 1024 samples
    // after it.
    const Spectrum before (r.audio, 8000);
    const Spectrum after (r.audio, bendAt + 1024);
    EXPECT_NEAR (before.strongestFrequencyBetween (400.0, 480.0), 440.0, 1.5);
    EXPECT_NEAR (after.strongestFrequencyBetween (400.0, 560.0), 440.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0), 1.5);

    // The page reads the bent frequency from the engine; it is the one that sounds.
    EXPECT_NEAR (engine.getNoteFrequency (69), 440.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0), 1.0e-3);
}

// The synthesiser does not cut its rendering at the wheel: a voice reads the moves inside a call
// itself. Each must act at its own sample exactly as a move handed over between two calls cut
// there: under the pitch envelope and without one, with two moves at one sample, one at a call's
// first sample, one that lifts a partial past half the sample rate (it must fall silent), while
// the note is released, and deaf to another channel's wheel.
TEST (BellVoiceRender, WheelMovesInsideACallActAsInACallCutAtTheirSample)
{
    struct Move
    {
        // Channel 2's move must be ignored. The two moves at sample 100 must apply in order,
        // leaving 4000, and 1024 falls on the first sample of the third block.
        int sample, channel, position;
    };
    // clang-format off
    const Move moves[] { { 0, 1, 9000 }, { 100, 1, 12000 }, { 100, 1, 4000 }, { 101, 2, 16383 }, { 333, 1, 16383 },
                         { 1024, 1, 8192 }, { 20000, 1, 1000 }, { 20003, 1, 15000 }, { 30001, 1, 6000 } };
    // clang-format on
    const int total = 40000, blockSize = 512, releaseAt = 25000;

    juce::MidiBuffer midi;
    for (const auto& m : moves)
        midi.addEvent (juce::MidiMessage::pitchWheel (m.channel, m.position), m.sample);

    const auto render = [&] (const Parameters& params, bool cutAtMoves) {
        TuningEngine engine;
        engine.setPitchBendRange (12.0f);
        // noteOn through the synthesiser sets the voice's MIDI channel to 1, so only channel-1
        // moves apply to it.
        juce::Synthesiser synth; // only to start the note on channel 1
        auto* voice = new BellVoice();
        voice->tuningEngine = &engine;
        synth.addVoice (voice);
        synth.addSound (new BellSound());
        synth.setCurrentPlaybackSampleRate (rate);

        // Each render gets a fresh random source with seed 7, a fresh engine and a fresh voice, so
        // the two paths start identical.
        juce::Random random (7);
        voice->setRandomSource (random);
        voice->prepare (rate, blockSize);
        voice->setParameters (params, true);
        synth.noteOn (1, 81, 0.9f);

        juce::AudioBuffer<float> audio (2, total);
        audio.clear();

        for (int start = 0; start < total; start += blockSize)
        {
            const int length = juce::jmin (blockSize, total - start);
            if (start <= releaseAt && releaseAt < start + length)
                voice->stopNote (0.0f, true);

            if (! cutAtMoves)
            {
                // In this path the voice is handed the block's wheel events and must apply each
                // one at its own sample inside the call.
                voice->renderNextBlock (audio, start, length, WheelMoves (midi, start, length));
                continue;
            }

            int from = start;
            for (const auto& m : moves)
            {
                // In this path the call is split at each channel-1 move, and the move is applied
                // between the two calls.
                if (m.sample < start || m.sample >= start + length || m.channel != 1)
                    continue;
                // A move at a block's first sample gives a zero-length call here, which must leave
                // the audio and state unchanged.
                voice->renderNextBlock (audio, from, m.sample - from);
                voice->pitchWheelMoved (m.position);
                from = m.sample;
            }
            voice->renderNextBlock (audio, from, start + length - from);
        }

        return audio;
    };

    auto withoutEnvelope = largestParameters();
    withoutEnvelope.pitchEnvelope = 0.0f;

    for (const auto& [what, params] : { std::pair { "under the pitch envelope", largestParameters() }, std::pair { "without it", withoutEnvelope } })
    {
        const auto cut = render (params, true);
        const auto read = render (params, false);
        // The window from sample 30000 to 40000 must still carry sound, so the exact comparison
        // covers the release and does not pass on silence alone.
        ASSERT_GT (cut.getMagnitude (0, 30000, 10000), 1.0e-4f) << what;
        // The difference must be exactly zero, not merely small.
        EXPECT_EQ (largestDifference (cut, read), 0.0f) << what;
    }
}

TEST (BellVoiceRender, PitchWheelOnAFreeVoiceChangesNothing)
{
    TuningEngine engine;
    BellVoice voice;
    voice.tuningEngine = &engine;
    voice.pitchWheelMoved (0);
    // A free voice must not pass a wheel move on to the engine: its note frequencies stay those of
    // a fresh engine.
    EXPECT_EQ (engine.getNoteFrequency (0), TuningEngine().getNoteFrequency (0));
    EXPECT_FALSE (voice.isSounding());
}

TEST (BellVoiceRender, ReleaseClearsTheBendButKeepsTheReleasedPitch)
{
    TuningEngine engine;
    auto p = steady();
    p.inharmonicity = 0.0f;
    BellVoice voice;
    voice.tuningEngine = &engine;

    // The full-down bend at the first block lowers the note 2 semitones until the release at 0.5
    // s.
    const auto r = renderNote<BellVoice> (voice, p, { 69, 1.0f, 1.5, 0.5, true }, rate, true, 512, 2, 9,
                                          [&] (BellVoice& v, int start) { if (start == 0) v.pitchWheelMoved (0); });

    // After the release the engine must report the unbent 440 Hz.
    EXPECT_EQ (engine.getNoteFrequency (69), 440.0);
    const Spectrum releasing (r.audio, 30000);
    // The releasing note keeps sounding at its bent pitch, 440 x 2^(-2/12), about 392 Hz, in the
    // window from sample 30000.
    EXPECT_NEAR (releasing.strongestFrequencyBetween (350.0, 460.0), 440.0 * std::pow (2.0, -2.0 / 12.0), 1.5);
}

TEST (BellVoiceRender, OutputIsFiniteAtEveryRate)
{
    for (double sampleRate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (int note : { 0, 21, 60, 108, 127 })
        {
            auto p = largestParameters();
            // Every note from 0 to 127 is combined with the widest detune, retune and
            // inharmonicity at rates from 22.05 to 192 kHz, and every sample must be finite and
            // below 4 in magnitude.
            p.unisonDetune = 50.0f;
            p.partialTuning = 100.0f;
            p.inharmonicity = 1.0f;
            BellVoice voice;
            const auto r = renderNote (voice, p, { note, 1.0f, 0.3 }, sampleRate, false, 256);

            bool finite = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < r.audio.getNumSamples(); ++i)
                    finite = finite && std::isfinite (r.audio.getSample (ch, i)) && std::abs (r.audio.getSample (ch, i)) < 4.0f;
            EXPECT_TRUE (finite) << "note " << note << " at " << sampleRate;
        }
}

TEST (BellVoiceRender, NothingSoundsAtOrAboveHalfTheSampleRate)
{
    // The top notes with the octave layer: most partials would sit above 22.05 kHz.
    auto p = steady();
    p.octaveBlendOct = 1.0f;
    p.inharmonicity = 1.0f;

    for (int note : { 110, 120, 127 })
    {
        BellVoice voice;
        const auto r = renderNote (voice, p, { note, 1.0f, 0.5 }, 44100.0, true);

        // Every partial set up for the note lies below half the sample rate ...
        for (int bank = 0; bank < BellVoice::numBanks; ++bank)
            for (int k = 0; k < 8; ++k)
                if (voice.getOscillatorBank (bank).getPartial (k).active)
                {
                    EXPECT_LT (voice.getOscillatorBank (bank).getPartial (k).phaseIncrement, 0.5f);
                }

        // ... and the sound has no energy folded back below the lowest partial.
        const Spectrum s (r.audio, 2048, 14);
        // The lowest partial is ratio 0.5 of the note. Note 110 is about 4699 Hz, so it lies near
        // 2349 Hz and the search runs from bin 2 up to 0.8 of that, near bin 698.
        const double lowest = 0.5 * 440.0 * std::pow (2.0, (note - 69) / 12.0);
        float folded = 0.0f;
        for (int bin = 2; bin < (int) (0.8 * lowest * s.size / 44100.0); ++bin)
            folded = juce::jmax (folded, s.magnitudes[(size_t) bin]);
        // Every folded bin below the lowest partial must stay 60 dB under the strongest peak.
        EXPECT_LT (decibels (folded / s.strongest()), -60.0) << note;
    }
}

TEST (BellVoiceRender, EndsByItselfOnceEverythingHasDied)
{
    auto p = steady();
    p.damping = 1.0f;
    p.humSustain = 0.0f;
    p.brilliance = 0.0f;
    p.bodyTime = 100.0f;
    p.material = 3.0f; // aluminium: the shortest decay

    BellVoice voice;
    // A 30 s note with high fidelity must still be freed, because every partial dies on its own.
    const auto r = renderNote (voice, p, { 100, 1.0f, 30.0 }, rate, true);
    ASSERT_GE (r.freedAtSample, 0);

    // With high fidelity the note runs until its last partial falls to 0.001.
    for (int bank = 0; bank < BellVoice::numBanks; ++bank)
        EXPECT_FALSE (voice.getOscillatorBank (bank).isSounding());
}

TEST (BellVoiceRender, RenderingBeyondTheBufferWritesNothingButAdvances)
{
    BellVoice voice;
    BellSound sound;
    voice.prepare (rate, 512);
    voice.setParameters (steady(), true);
    voice.startNote (60, 1.0f, &sound, 8192);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // A 512-sample render starting at sample 128 of a 256-sample buffer must leave samples 0 to
    // 127 untouched, write 128 to 255, and advance the partial phases.
    voice.renderNextBlock (buffer, 128, 512);

    EXPECT_EQ (buffer.getMagnitude (0, 0, 128), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 128, 128), 0.0f);
    EXPECT_NE (voice.getOscillatorBank (0).getPartial (1).phase, 0.0f);
}

TEST (BellVoiceRender, AQuietStartDoesNotSilenceASwellingPartial)
{
    // The high band swells from a tenth of its target: for a dark note struck softly at its edge
    // that start lies below 0.001 of the note's level while the target is well above it.
    auto p = steady();
    p.overtoneBrightness = 0.0f;
    p.strikePosition = 0.0f;
    p.malletHardness = 0.0f;
    p.humanize = 0.0f;
    p.bloomFineEnabled = true;
    p.bloomAmountHigh = 1.0f;
    p.bloomSpeedHigh = 0.5f;

    BellVoice voice;
    BellSound sound;
    juce::Random random (11);
    voice.setRandomSource (random);
    voice.prepare (rate, 512);
    voice.setParameters (p, true);
    voice.startNote (60, 0.2f, &sound, 8192);

    // Velocity 0.2 with a dark, edge-struck, soft-mallet setup puts partial 7's swell start at or
    // below 0.001 while its target stays above 0.002.
    const auto swelling = voice.getOscillatorBank (0).getPartial (7);
    ASSERT_TRUE (swelling.active);
    ASSERT_LE (swelling.bloomStartAmplitude, 0.001f);
    ASSERT_GT (swelling.bloomTargetAmplitude, 0.002f);

    juce::AudioBuffer<float> buffer (2, 512);
    // 20 blocks are 10240 samples, about 213 ms, during which the partial must stay active and
    // grow past 0.001.
    for (int block = 0; block < 20; ++block)
        voice.renderNextBlock (buffer, 0, 512);

    const auto grown = voice.getOscillatorBank (0).getPartial (7);
    EXPECT_TRUE (grown.active);
    EXPECT_GT (grown.amplitude, 0.001f);
}

TEST (BellVoiceRender, TheSynthesiserGetsItsVoiceBackAfterTheRelease)
{
    TuningEngine engine;
    juce::Synthesiser synth;
    auto* voice = new BellVoice();
    voice->tuningEngine = &engine;
    synth.addVoice (voice);
    synth.addSound (new BellSound());
    synth.setCurrentPlaybackSampleRate (rate);
    voice->prepare (rate, 512);
    voice->setParameters (steady(), false);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The note-on at sample 100 must leave the first 100 samples of the block silent and sound in
    // the remaining 412.
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 100);
    buffer.clear();
    synth.renderNextBlock (buffer, midi, 0, 512);

    EXPECT_TRUE (voice->isVoiceActive());
    EXPECT_EQ (buffer.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 100, 412), 0.0f);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    int blocks = 0;
    // After note-off the loop renders at most 2000 blocks, about 21 s, and the voice must become
    // inactive in under 9 s.
    while (voice->isVoiceActive() && blocks < 2000)
    {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, 512);
        midi.clear();
        ++blocks;
    }

    EXPECT_FALSE (voice->isVoiceActive());
    EXPECT_LT (blocks * 512 / rate, 9.0);
}

// Soft notes were silent: their partials were judged inaudible after the velocity had scaled them.
// Every velocity on every curve must give a note that still sounds after half a second, each one
// louder than the one below it.
TEST (BellVoiceRender, EveryVelocitySoundsAndLevelRisesWithIt)
{
    for (const int curve : { 0, 1, 2 })
    {
        auto p = defaultParameters();
        p.velocityCurve = curve;
        double previous = 0.0;

        // Velocities 1 to 127 on each of curves 0, 1 and 2 must each still sound at 0.6 s without
        // being freed.
        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            SCOPED_TRACE ("curve " + std::to_string (curve) + ", velocity " + std::to_string (velocity));
            BellVoice voice;
            const auto r = renderNote (voice, p, { 60, (float) velocity / 127.0f, 0.6 }, rate);

            EXPECT_LT (r.freedAtSample, 0);
            const int from = (int) (0.4 * rate);
            // The RMS from 0.4 s to the end must rise strictly from each velocity to the next.
            const double level = r.audio.getRMSLevel (0, from, r.audio.getNumSamples() - from);
            EXPECT_GT (level, previous);
            previous = level;
        }
    }
}
