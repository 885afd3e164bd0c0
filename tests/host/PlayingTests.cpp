#include "HostTestSupport.h"

#include <cmath>

using namespace hosttest;

// What a musician meets while playing, through the real bundles: the first note of an export,
// a note struck under a held wheel, a DAW's panic button, and MIDI acting at its own sample.
namespace
{
    class Playing : public ::testing::TestWithParam<Format>
    {};

    std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    int at (double seconds, double rate) { return (int) std::lround (seconds * rate); }

    double rmsDb (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        double sum = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = from; i < to; ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

        return 10.0 * std::log10 (sum / (audio.getNumChannels() * (to - from)) + 1.0e-30);
    }

    // The strongest frequency between two limits, from the spectrum of a stretch of the audio,
    // refined between its neighbouring bins.
    double strongestFrequency (const juce::AudioBuffer<float>& audio, double rate, int from, int to, double lowHz, double highHz)
    {
        juce::AudioBuffer<float> part (audio.getNumChannels(), to - from);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, audio, ch, from, to - from);

        const auto spectrum = averageSpectrum (part);
        const double binHz = rate / (2.0 * (double) (spectrum.size() - 1));
        size_t best = (size_t) (lowHz / binHz);
        for (size_t bin = best; (double) bin * binHz < highHz; ++bin)
            if (spectrum[bin] > spectrum[best])
                best = bin;

        const double a = spectrum[best - 1], b = spectrum[best], c = spectrum[best + 1];
        return binHz * ((double) best + 0.5 * (a - c) / (a - 2.0 * b + c));
    }

    juce::AudioBuffer<float> play (renderhost::PluginSession& session, const juce::MidiMessageSequence& sequence, double seconds)
    {
        renderhost::RenderOptions options;
        options.seconds = seconds;
        return renderhost::render (session, sequence, options).audio;
    }

    juce::MidiMessageSequence withEvents (juce::MidiMessageSequence sequence, std::initializer_list<juce::MidiMessage> events)
    {
        for (const auto& e : events)
            sequence.addEvent (e);
        sequence.updateMatchedPairs();
        return sequence;
    }

    double seconds (int sample) { return sample / 48000.0; }

    // A bounce as a DAW makes one: the plug-in prepared right before it, here for the block size
    // the render runs at. Every note's variations come from the generator the plug-in seeds again at
    // that prepare, so two bounces of the same MIDI may differ only by how the plug-in handles their
    // blocks.
    juce::AudioBuffer<float> bounce (Format format, int blockSize, const juce::MidiMessageSequence& sequence, double length,
                                     std::initializer_list<ParameterValue> settings = {})
    {
        auto session = loadPlugin (format, 48000.0, blockSize);
        if (session == nullptr)
            return {};

        // Setting them ran a few blocks of this size; prepared again, every bounce starts alike.
        setParameters (*session, settings);
        auto& plugin = session->getPlugin();
        plugin.releaseResources();
        plugin.prepareToPlay (session->getSampleRate(), blockSize);

        return play (*session, sequence, length);
    }

    float largestDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return juce::Decibels::gainToDecibels (largest, -300.0f);
    }

    int firstDifferingSample (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return i;

        return -1;
    }

    const std::vector<renderhost::Note> heldChord { { 48, 0.0, 3.0, 100 }, { 52, 0.0, 3.0, 100 }, { 55, 0.0, 3.0, 100 }, { 60, 0.0, 3.0, 100 } };
}

// The reverb's mixer started fully wet and glided its dry signal in over 50 ms, so the first note
// after prepare, the first of an export, lost its attack.
TEST_P (Playing, FirstNoteAfterPrepareKeepsItsAttack)
{
    struct Levels
    {
        double first5ms, at15to20ms;
    };

    // The hardest mallet, without humanize: the note sounds in full from its first sample, the
    // same every time but for the partials' small variations.
    const auto attack = [] (double start) {
        auto session = loadPlugin (GetParam());
        setParameters (*session, { { "humanize", "0" }, { "malletHardness", "1" } });
        const double rate = session->getSampleRate();

        // As a DAW prepares right before an export that starts with a note.
        auto& plugin = session->getPlugin();
        plugin.releaseResources();
        plugin.prepareToPlay (rate, session->getBlockSize());

        const auto audio = play (*session, renderhost::makeSequence ({ { 60, start, 0.3, 100 } }), start + 0.05);
        const int s = at (start, rate);
        return Levels { rmsDb (audio, s, s + at (0.005, rate)), rmsDb (audio, s + at (0.015, rate), s + at (0.02, rate)) };
    };

    const auto first = attack (0.0), later = attack (0.5);
    RecordProperty ("first5msDb", std::to_string (first.first5ms - later.first5ms));
    RecordProperty ("at15to20msDb", std::to_string (first.at15to20ms - later.at15to20ms));
    // Each note's partials vary a little in level, so its attack is measured against its own
    // level a moment later, and the notes' levels are compared more loosely.
    EXPECT_NEAR (first.first5ms - first.at15to20ms, later.first5ms - later.at15to20ms, 1.5);
    EXPECT_GT (first.at15to20ms, later.at15to20ms - 4.0);
}

// A note struck under a held wheel played unbent until the wheel moved again. It must sound at the
// pitch a note bent there sounds at, whether the wheel moved blocks before or just before it.
TEST_P (Playing, NoteStruckUnderAHeldWheelStartsBent)
{
    const double noteAt = 0.2; // sample 9600 at 48 kHz, inside the block from 9216
    const auto wheelUp = [] (double seconds) { return juce::MidiMessage::pitchWheel (1, 16383).withTimeStamp (seconds); };
    const auto a4 = renderhost::makeSequence ({ { 69, noteAt, 1.0, 100 } });

    struct Case
    {
        const char* what;
        double wheelAt;
    };
    const Case cases[] { { "wheel held from an earlier block", 0.05 }, { "wheel just before, in the same block", noteAt - 0.001 }, { "wheel moved on the sounding note", noteAt + 0.1 } };

    for (const auto& c : cases)
    {
        auto session = loadPlugin (GetParam());
        const double rate = session->getSampleRate();
        const auto audio = play (*session, withEvents (a4, { wheelUp (c.wheelAt) }), 1.0);
        const double hz = strongestFrequency (audio, rate, at (0.45, rate), at (1.0, rate), 380.0, 560.0);

        // Two semitones up from 440 Hz, the default bend range.
        EXPECT_NEAR (hz, 440.0 * std::pow (2.0, 2.0 / 12.0), 3.0) << c.what;
    }
}

// All Sound Off released the notes as All Notes Off does: with the reverb, the chord was still
// audible seconds later. It must be silent within 10 ms, through a fade that does not click,
// while All Notes Off keeps its release.
TEST_P (Playing, AllSoundOffSilencesWithinTenMillisecondsAndAllNotesOffReleases)
{
    const double eventAt = 1.0;

    auto session = loadPlugin (GetParam());
    const double rate = session->getSampleRate();
    const auto silenced = play (*session, withEvents (renderhost::makeSequence (heldChord), { juce::MidiMessage::allSoundOff (1).withTimeStamp (eventAt) }), 1.5);
    const int e = at (eventAt, rate);

    const float before = peakDb (silenced, e - at (0.05, rate), e);
    const float after = peakDb (silenced, e + at (0.01, rate), silenced.getNumSamples());
    const float click = loudestClick (silenced, rate, e - at (0.01, rate));
    RecordProperty ("peakFrom10msDb", std::to_string (after));
    RecordProperty ("clickDb", std::to_string (click));
    EXPECT_GT (before, -30.0f);
    EXPECT_LT (after, -100.0f);
    EXPECT_LT (click, -70.0f);

    auto released = loadPlugin (GetParam());
    const auto releasing = play (*released, withEvents (renderhost::makeSequence (heldChord), { juce::MidiMessage::allNotesOff (1).withTimeStamp (eventAt) }), 1.5);
    EXPECT_GT (peakDb (releasing, e + at (0.05, rate), e + at (0.1, rate)), peakDb (releasing, e - at (0.05, rate), e) - 6.0f);
}

// A bounce at one block size differed from playback at another: JUCE's VST3 host hands the wheel
// and the pedal over at a block's first sample, the synthesiser took an event less than 32 samples
// after another at that one's sample, the vibrato's sine was turned on from wherever a block began,
// and the equaliser snapped its memories at every block's end. The same MIDI (notes, a wheel sweep
// and a single wheel move, the pedal held over a note released under it and a note-off 10 samples
// after a wheel message), with every layer and effect on, must render alike at every block size.
TEST_P (Playing, TheSameMidiSoundsTheSameAtEveryBlockSize)
{
    auto midi = renderhost::makeSequence ({ { 48, 0.0, 0.4, 100 }, { 64, 0.05, seconds (7200) - 0.05, 90 }, { 67, 0.21, 0.05, 110 } });
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127).withTimeStamp (seconds (1490)));
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0).withTimeStamp (seconds (16835)));
    for (int i = 0; i <= 50; ++i)
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 160 * i).withTimeStamp (seconds (4790 + 48 * i)));
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 2000).withTimeStamp (seconds (19203)));
    midi.sort();

    const int blockSizes[] { 1, 7, 64, 512, 4096 };
    const auto reference = bounce (GetParam(), blockSizes[0], midi, 0.45, everythingOn);
    ASSERT_GT (peakDb (reference, 0, reference.getNumSamples()), -20.0f);

    for (const int blockSize : blockSizes)
    {
        const auto difference = largestDifferenceDb (reference, bounce (GetParam(), blockSize, midi, 0.45, everythingOn));
        RecordProperty ("differenceAt" + std::to_string (blockSize) + "Db", std::to_string (difference));
        EXPECT_LT (difference, -120.0f) << "blocks of " << blockSize << " against blocks of 1";
    }
}

// Every note's shimmer took its start phases from the process-wide rand(), which runs on from one
// bounce to the next and which the host may draw from too, so two bounces of the same notes from
// freshly loaded plug-ins differed at the defaults.
TEST_P (Playing, TheSameMidiRepeatsExactlyFromAFreshLoad)
{
    const auto fresh = [] {
        auto session = loadPlugin (GetParam());
        if (session == nullptr)
            return juce::AudioBuffer<float> {};
        session->settle();
        return play (*session, bellPhrase(), 1.0);
    };

    const auto first = fresh();
    ASSERT_GT (peakDb (first, 0, first.getNumSamples()), -20.0f);
    EXPECT_EQ (firstDifferingSample (first, fresh()), -1);
}

// The host's few silent blocks after setting the controls were counted in blocks, so at a larger
// block size the reverb's modulation, its shimmer's grains and the chorus had moved on further
// when the first note came, and a bounce at 4096 differed from one at 512 by -20 dB. Played from
// freshly loaded plug-ins at the block sizes of a DAW and of a bounce, with every effect at its
// defaults, with the modulating controls raised, and with a stage switched out and back in at
// samples that every block size has a block start on, the same notes must sound the same.
TEST_P (Playing, TheSameNotesSoundTheSameAtEveryBlockSizeFromAFreshLoad)
{
    struct Case
    {
        const char* what;
        std::vector<ParameterValue> settings;
        std::vector<ParameterValue> out, in; // at switchOutAt and switchInAt, when given
    };

    // clang-format off
    const Case cases[] {
        { "defaults", {}, {}, {} },
        { "reverb shimmer 0.5", { { "reverbShimmer", "0.5" } }, {}, {} },
        { "reverb mod 1", { { "reverbMod", "1" } }, {}, {} },
        { "chorus mix 0.5", { { "chorusMix", "0.5" } }, {}, {} },
        { "reverb bypassed and back", { { "reverbShimmer", "0.5" } }, { { "reverbBypass", "On" } }, { { "reverbBypass", "Off" } } },
        { "reverb mix 0 and back", { { "reverbShimmer", "0.5" } }, { { "reverbMix", "0" } }, { { "reverbMix", "0.3" } } },
        { "chorus bypassed and back", { { "chorusMix", "0.5" } }, { { "chorusBypass", "On" } }, { { "chorusBypass", "Off" } } },
        { "delay bypassed and back", { { "delayMix", "0.4" } }, { { "delayBypass", "On" } }, { { "delayBypass", "Off" } } },
        { "low-pass switched off and back", { { "lpFilterEnabled", "On" }, { "lpFilterCutoff", "2000" } }, { { "lpFilterEnabled", "Off" } }, { { "lpFilterEnabled", "On" } } },
        { "equaliser bypassed and back", { { "eqHighGain", "6" } }, { { "eqBypass", "On" } }, { { "eqBypass", "Off" } } },
    };
    // clang-format on

    // Whole multiples of the largest block, so every block size switches at the same sample.
    const double switchOutAt = seconds (8 * 4096), switchInAt = seconds (15 * 4096);
    const auto notes = renderhost::makeSequence ({ { 48, 0.0, 0.5, 100 }, { 64, 0.2, 0.6, 90 }, { 67, 1.3, 0.3, 110 }, { 84, 1.4, 0.2, 100 } });
    const double length = 1.8;

    const auto bounceAt = [&] (int blockSize, const Case& c) {
        auto session = loadPlugin (GetParam(), 48000.0, blockSize);
        if (session == nullptr)
            return juce::AudioBuffer<float> {};
        for (const auto& v : c.settings)
            setParameters (*session, { v });
        session->settle();

        double last = 0.0;
        return renderWithHook (*session, notes, length, [&] (renderhost::PluginSession& s, double next) {
            for (const auto& [at, values] : { std::pair { switchOutAt, &c.out }, std::pair { switchInAt, &c.in } })
                if (last < at && next >= at)
                    for (const auto& v : *values)
                    {
                        juce::String error;
                        EXPECT_TRUE (s.setParameter (v.id, v.value, error)) << error;
                    }
            last = next;
        });
    };

    for (const auto& c : cases)
    {
        const auto reference = bounceAt (512, c);
        ASSERT_GT (peakDb (reference, 0, reference.getNumSamples()), -30.0f) << c.what;

        for (const int blockSize : { 1, 64, 4096 })
        {
            const auto difference = largestDifferenceDb (reference, bounceAt (blockSize, c));
            RecordProperty (std::string (c.what) + " at " + std::to_string (blockSize), juce::String (difference, 1).toStdString());
            EXPECT_LT (difference, -100.0f) << c.what << ": blocks of " << blockSize << " against blocks of 512";
        }
    }
}

// A wheel message at 1.000 s bent the note from 0.939 s, the start of its 4096-sample block, and
// one 10 samples after a note-on acted at the note-on's sample.
TEST_P (Playing, AWheelMessageActsAtItsSample)
{
    const int wheelAt = 48000;
    const auto notes = renderhost::makeSequence ({ { 69, 0.5, 0.7, 100 }, { 72, seconds (wheelAt - 10), 0.2, 100 } });
    const auto bent = withEvents (notes, { juce::MidiMessage::pitchWheel (1, 12000).withTimeStamp (seconds (wheelAt)) });

    for (const int blockSize : { 512, 4096 })
    {
        const auto unbentAudio = bounce (GetParam(), blockSize, notes, 1.1);
        const auto bentAudio = bounce (GetParam(), blockSize, bent, 1.1);
        EXPECT_EQ (firstDifferingSample (unbentAudio, bentAudio), wheelAt) << "blocks of " << blockSize;
    }
}

// An effect switched out of the mix froze its memories, and switched back on seconds or minutes
// later it played the old tail again. With no note sounding it must come back in silent: a chord
// rings into the effect, the effect goes out as the chord's tail is still loud in it, and comes
// back with nothing played in between.
TEST_P (Playing, EffectSwitchedBackOnLongAfterComesBackSilent)
{
    struct Switch
    {
        const char* what;
        std::vector<ParameterValue> settings;
        ParameterValue off, on;
    };

    // clang-format off
    const Switch switches[] {
        { "reverb bypass", { { "reverbMix", "0.5" } }, { "reverbBypass", "On" }, { "reverbBypass", "Off" } },
        { "reverb mix 0", { { "reverbMix", "0.5" } }, { "reverbMix", "0" }, { "reverbMix", "0.5" } },
        { "chorus bypass", { { "reverbBypass", "On" }, { "chorusMix", "0.5" }, { "chorusDepth", "1" } }, { "chorusBypass", "On" }, { "chorusBypass", "Off" } },
    };
    // clang-format on

    const double offAt = 1.5, onAt = 4.5;
    const auto chord = renderhost::makeSequence ({ { 48, 0.0, 1.5, 100 }, { 52, 0.0, 1.5, 100 }, { 55, 0.0, 1.5, 100 }, { 60, 0.0, 1.5, 100 } });

    for (const auto& s : switches)
    {
        auto session = loadPlugin (GetParam());
        setParameters (*session, { { "damping", "1" } }); // the chord dies out before the effect is back
        for (const auto& v : s.settings)
            setParameters (*session, { v });

        const double rate = session->getSampleRate();
        juce::int64 done = 0;
        renderhost::RenderOptions options;
        options.seconds = onAt + 0.5;
        options.onBlock = [&] (const juce::AudioBuffer<float>&, int, int n) {
            const double before = (double) done / rate;
            done += n;
            const double after = (double) done / rate;
            juce::String error;
            for (const auto& [t, v] : { std::pair { offAt, s.off }, std::pair { onAt, s.on } })
            {
                if (before < t && after >= t)
                {
                    EXPECT_TRUE (session->setParameter (v.id, v.value, error)) << error;
                }
            }
        };
        const auto audio = renderhost::render (*session, chord, options).audio;

        const float beforeOff = peakDb (audio, at (offAt - 0.1, rate), at (offAt, rate));
        const float afterOn = peakDb (audio, at (onAt, rate), audio.getNumSamples());
        RecordProperty (s.what, juce::String (afterOn, 1).toStdString());
        EXPECT_GT (beforeOff, -40.0f) << s.what;
        EXPECT_LT (afterOn, -100.0f) << s.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Playing, ::testing::ValuesIn (allFormats()), formatName);
