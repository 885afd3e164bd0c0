/*
 * Checks the state BellVoice derives when a note starts, without rendering any audio except in one
 * case. Each case builds a StartedNote, which seeds a random source, prepares the voice at 48 kHz,
 * applies Parameters and starts the note, then reads back the derived values: velocity gain,
 * humanize factors and contact time, per-bank detune and pan, decay multipliers, partial ratios
 * and phase increments, bloom and shimmer settings, the pitch envelope coefficient and the note
 * frequency. plain() turns humanize and shimmer off, so these values come only from the parameters
 * and the seed.
 */
#include <gtest/gtest.h>

#include "VoiceTestSupport.h"

#include <cmath>

using namespace voicetest;

namespace
{
    // timeConstant below inverts a per-sample decay: m^n = exp(-n / (tau x rate)) gives tau = -1 /
    // (ln m x rate), so m = exp(-1 / (0.03 x 48000)) reads back as 0.030 s.
    constexpr double rate = 48000.0;

    // A voice that has just started one note with the given parameters (humanize off unless asked).
    struct StartedNote
    {
        explicit StartedNote (Parameters p, int note = 69, float velocity = 1.0f, unsigned seed = 7,
                              TuningEngine* engine = nullptr)
        {
            // The random source must be seeded and handed over before startNote, which draws from
            // it; equal seeds give equal draws, so two notes can be compared term by term.
            random.setSeed ((juce::int64) seed);
            voice.setRandomSource (random);
            voice.tuningEngine = engine;
            // prepare comes before setParameters and startNote so that rate-dependent values, such
            // as contact samples and decay multipliers, are computed at 48 kHz.
            voice.prepare (rate, 512);
            // The second argument is false here, while the render tests pass true when they need
            // high fidelity.
            voice.setParameters (p, false);
            voice.startNote (note, velocity, &sound, 8192);
        }

        // Returned by value, so a test sees the partial as startNote left it; later rendering does
        // not change the copy.
        ModalPartial partial (int bank, int k) const { return voice.getOscillatorBank (bank).getPartial (k); }

        juce::Random random;
        BellSound sound;
        BellVoice voice;
    };

    Parameters plain()
    {
        Parameters p = defaultParameters();
        p.humanize = 0.0f;
        p.shimmer = 0.0f;
        return p;
    }

    // The time constant, in seconds, of a per-sample multiplier.
    double timeConstant (float multiplier) { return -1.0 / (std::log ((double) multiplier) * rate); }
}

TEST (BellVoiceNoteOn, VelocityCurveShapesTheGain)
{
    struct Case
    {
        int curve;
        float velocity;
        float gain;
    };
    // Read at velocity 0.5: curve 0 gives 0.5^2 = 0.25, curve 1 gives 0.5^4 = 0.0625 and curve 2
    // gives 0.5 unchanged. The unknown curve 7 must give the same 0.25 as curve 0, and full
    // velocity gives 1 on curve 1.
    const Case cases[] { { 0, 0.5f, 0.25f }, { 1, 0.5f, 0.0625f }, { 2, 0.5f, 0.5f }, { 7, 0.5f, 0.25f }, { 1, 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        auto p = plain();
        p.velocityCurve = c.curve;
        StartedNote n (p, 60, c.velocity);
        EXPECT_NEAR (n.voice.getVelocityGain(), c.gain, 1.0e-6f) << "curve " << c.curve;
    }
}

TEST (BellVoiceNoteOn, HumanizeZeroGivesExactFactorsAndTheContactTimeOfTheMallet)
{
    for (float hardness : { 0.0f, 0.3f, 1.0f })
    {
        auto p = plain();
        p.malletHardness = hardness;
        StartedNote n (p);
        EXPECT_EQ (n.voice.getHumanizeStrike(), 1.0f);
        EXPECT_EQ (n.voice.getHumanizeMallet(), 1.0f);
        EXPECT_EQ (n.voice.getHumanizeContact(), 1.0f);
        // Contact time runs from 50 ms for the softest mallet to 0 ms for the hardest: hardness
        // 0.3 gives 35 ms, which at 48 kHz is (int) 1680 samples.
        const float ms = 50.0f - 50.0f * hardness;
        EXPECT_EQ (n.voice.getContactSamples(), (int) ((double) ms / 1000.0 * rate)) << hardness;
    }

    auto p = plain();
    p.humanize = 1.0f;
    StartedNote n (p);
    // With full humanize the draws from seed 7 must move the mallet factor off 1, and the contact
    // factor must stay within plus or minus half.
    EXPECT_NE (n.voice.getHumanizeMallet(), 1.0f);
    EXPECT_GE (n.voice.getHumanizeContact(), 0.5f);
    EXPECT_LE (n.voice.getHumanizeContact(), 1.5f);
}

TEST (BellVoiceNoteOn, UnisonCopiesAreDetunedAndPannedSymmetrically)
{
    // clang-format off
    struct Case { int count; float spread; std::vector<float> detune; std::vector<float> pan; };
    // Each copy's pan is its detune divided by the 10 cent unisonDetune and scaled by
    // stereoSpread: with three copies, +10 cents pans to +1 at spread 1 and to +0.5 at spread 0.5.
    // A single copy stays centred and in tune.
    const Case cases[] {
        { 1, 1.0f, { 0.0f }, { 0.0f } },
        { 2, 1.0f, { -5.0f, 5.0f }, { -0.5f, 0.5f } },
        { 3, 1.0f, { -10.0f, 0.0f, 10.0f }, { -1.0f, 0.0f, 1.0f } },
        { 4, 1.0f, { -7.5f, -2.5f, 2.5f, 7.5f }, { -0.75f, -0.25f, 0.25f, 0.75f } },
        { 3, 0.5f, { -10.0f, 0.0f, 10.0f }, { -0.5f, 0.0f, 0.5f } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto p = plain();
        p.unisonCount = c.count;
        p.unisonDetune = 10.0f;
        p.stereoSpread = c.spread;
        StartedNote n (p);

        for (int u = 0; u < c.count; ++u)
            for (int layer = 0; layer < 3; ++layer)
            {
                // Banks are indexed layer x 4 + copy: the main layer uses banks 0 to 3, then the
                // sub and octave layers follow in blocks of four, and every layer's copy u must
                // share its detune and pan.
                const auto& bank = n.voice.getOscillatorBank (layer * 4 + u);
                EXPECT_NEAR (bank.detuneCents, c.detune[(size_t) u], 1.0e-5f) << c.count << " copies, copy " << u;
                EXPECT_NEAR (bank.pan, c.pan[(size_t) u], 1.0e-6f) << c.count << " copies, copy " << u;
            }

        // Copies beyond the count are silent, and so are the sub and octave layers at blend 0.
        for (int bank = 0; bank < BellVoice::numBanks; ++bank)
            EXPECT_EQ (n.voice.getOscillatorBank (bank).isSounding(), bank < c.count) << "bank " << bank;
    }
}

TEST (BellVoiceNoteOn, MaterialSelectsDecayScaleAndBrightness)
{
    // clang-format off
    struct Case { float material; float decayScale; float brightnessOffset; };
    // Materials 4.4 and 9 must act as material 4, and -3 as material 0, so the selector is clamped
    // to whole materials 0 to 4.
    const Case cases[] { { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.7f, 0.2f }, { 2.0f, 2.0f, 0.25f }, { 3.0f, 0.5f, 0.3f },
                         { 4.0f, 1.5f, -0.25f }, { 4.4f, 1.5f, -0.25f }, { 9.0f, 1.5f, -0.25f }, { -3.0f, 1.0f, 0.0f } };
    // clang-format on

    const StartedNote bronze (plain());

    for (const auto& c : cases)
    {
        auto p = plain();
        p.material = c.material;
        // The seed is 7 here and for bronze, so the random draws match and any amplitude
        // difference comes from the material alone.
        StartedNote n (p);

        // Strike stage of partial 2 (strike factor 1): time constant strikeTime x decay scale.
        EXPECT_NEAR (timeConstant (n.voice.getStrikeDecay()[2]), 0.030 * c.decayScale, 1.0e-4) << c.material;

        // Same seed, same draws: the amplitudes differ from bronze only by the brightness term.
        const float b = juce::jlimit (0.0f, 1.0f, 0.5f + c.brightnessOffset);
        // Partial 0 is skipped: its brightness factor is 1 for every material because the term
        // grows with k.
        for (int k = 1; k < 8; ++k)
        {
            // Material 4 lowers b to 0.25, so the slope 1.9b - 0.9 is -0.425 and partial 7 is
            // scaled by 1 - 0.372 = 0.628, against 1.044 for bronze.
            const float brightness = (1.0f + (1.9f * b - 0.9f) * (float) k / 8.0f);
            const float bronzeBrightness = (1.0f + (1.9f * 0.5f - 0.9f) * (float) k / 8.0f);
            EXPECT_NEAR (n.partial (0, k).amplitude / bronze.partial (0, k).amplitude, brightness / bronzeBrightness, 1.0e-5f)
                << "material " << c.material << " partial " << k;
        }
    }
}

TEST (BellVoiceNoteOn, InharmonicityBlendsTheRatioTables)
{
    // clang-format off
    struct Case { float inharmonicity; std::array<float, 8> ratios; };
    // From 0 to 0.5 the ratios move from the harmonic table to the bell table, and from 0.5 to 1
    // they move on to a third table. At 0.25 partial 2 sits halfway between 2 and 2.4, at 2.2.
    const Case cases[] {
        { 0.0f, { 0.5f, 1, 2, 3, 4, 5, 6, 7 } },
        { 0.25f, { 0.5f, 1, 2.2f, 3, 4, 5.1f, 6, 7.5f } },
        { 0.5f, { 0.5f, 1, 2.4f, 3, 4, 5.2f, 6, 8 } },
        { 1.0f, { 0.5f, 1, 2.1f, 3.5f, 4.8f, 5.8f, 7.2f, 9.5f } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto p = plain();
        p.inharmonicity = c.inharmonicity;
        StartedNote n (p, 69);

        for (size_t k = 0; k < 8; ++k)
        {
            EXPECT_NEAR (n.voice.getPartialRatios()[k], c.ratios[k], 1.0e-5f) << c.inharmonicity << " partial " << k;
            // The phase increment is in cycles per sample: at note 69, ratio 2 gives 880 / 48000,
            // about 0.0183.
            EXPECT_NEAR (n.partial (0, (int) k).phaseIncrement, c.ratios[k] * 440.0f / (float) rate, 1.0e-7f);
        }
    }
}

TEST (BellVoiceNoteOn, WorkedDecayExample)
{
    auto p = plain();
    p.inharmonicity = 0.0f;
    StartedNote n (p, 69);

    // A multiplier this close to 1 is a float with only a few significant bits left in 1 - m, so a
    // time constant of seconds comes out within about a percent.
    EXPECT_NEAR (timeConstant (n.voice.getBodyDecay()[0]), 1.8, 0.01 * 1.8);
    // In the body stage partial 7 dies about five times faster than partial 0, 0.361 s against 1.8
    // s; in the tail, partial 1 lasts 7.49 s and partial 7 lasts 3.36 s.
    EXPECT_NEAR (timeConstant (n.voice.getBodyDecay()[7]), 0.361, 0.005 * 0.361);
    EXPECT_NEAR (timeConstant (n.voice.getTailDecay()[1]), 7.49, 0.02 * 7.49);
    EXPECT_NEAR (timeConstant (n.voice.getTailDecay()[7]), 3.36, 0.01 * 3.36);
    EXPECT_GT (timeConstant (n.voice.getTailDecay()[1]), timeConstant (n.voice.getTailDecay()[7]));
}

TEST (BellVoiceNoteOn, PartialTuningRetunesOnlyPartialTwo)
{
    auto p = plain();
    p.inharmonicity = 0.0f;
    // 100 cents is one semitone, so partial 2 moves from 2 to 2 x 2^(1/12), about 2.1189, and the
    // partials checked below must keep the harmonic table's values exactly.
    p.partialTuning = 100.0f;
    StartedNote n (p);

    const auto& r = n.voice.getPartialRatios();
    EXPECT_NEAR (r[2], 2.0f * std::pow (2.0f, 1.0f / 12.0f), 1.0e-5f);
    for (size_t k : { 0u, 1u, 3u, 7u })
        EXPECT_EQ (r[k], BellVoice::harmonicRatios[k]);
}

TEST (BellVoiceNoteOn, BloomBandsSwellWithTheirOwnTimes)
{
    // Fine controls off: every band uses the shared speed and amount.
    auto p = plain();
    p.bloomAmount = 0.5f;
    p.bloomSpeed = 1.0f;
    StartedNote shared (p);

    // Partials 0 to 1, 2 to 4 and 5 to 7 form three bands with their own swell time and depth at
    // the shared speed 1.
    const float swellMs[8] { 250, 250, 400, 400, 400, 800, 800, 800 };
    const float depth[8] { 0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.9f, 0.9f, 0.9f };
    for (int k = 0; k < 8; ++k)
    {
        const auto partial = shared.partial (0, k);
        EXPECT_EQ (partial.bloomProgress, 0.0f) << k;
        // The swell advances by bloomRate per sample, so 250 ms lasts 12000 samples and the rate
        // is 1/12000.
        EXPECT_NEAR (partial.bloomRate, 1.0f / (swellMs[k] / 1000.0f * (float) rate), 1.0e-9f) << k;
        // Start = target x (1 - depth x amount): the high band with depth 0.9 and amount 0.5
        // starts at 0.55 of its target, and the audible amplitude begins there.
        EXPECT_NEAR (partial.bloomStartAmplitude, partial.bloomTargetAmplitude * (1.0f - depth[k] * 0.5f), 1.0e-7f) << k;
        EXPECT_EQ (partial.amplitude, partial.bloomStartAmplitude) << k;
    }

    // No amount: no swell, full amplitude from the first sample.
    StartedNote none (plain());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (none.partial (0, k).bloomProgress, 1.0f);

    // Fine controls with only the high band's amount: only partials 5 to 7 swell.
    p = plain();
    p.bloomFineEnabled = true;
    p.bloomAmount = 1.0f; // ignored with fine controls on
    p.bloomAmountHigh = 0.4f;
    // Speed 0 gives the shortest swell, 50 ms, which is 2400 samples at 48 kHz.
    p.bloomSpeedHigh = 0.0f;
    StartedNote fine (p);
    for (int k = 0; k < 8; ++k)
    {
        // With fine controls on, the low and middle bands have no amount of their own, so they
        // start at full progress even though bloomAmount is 1.
        EXPECT_EQ (fine.partial (0, k).bloomProgress < 1.0f, k >= 5) << k;
        if (k >= 5)
        {
            EXPECT_NEAR (fine.partial (0, k).bloomRate, 1.0f / (0.05f * (float) rate), 1.0e-9f);
        }
    }
}

TEST (BellVoiceNoteOn, ShimmerSetsVibratoOrNone)
{
    StartedNote still (plain());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (still.partial (0, k).shimmerIncrement, 0.0f);

    auto p = plain();
    p.shimmer = 1.0f;
    StartedNote vibrating (p);
    // Shimmer 1 gives partial 0 an 8 Hz vibrato and partial 7 a rate 5.03 times faster, both in
    // cycles per sample. The depth is 5, and each partial's start phase is a draw in [0, 1).
    EXPECT_NEAR (vibrating.partial (0, 0).shimmerIncrement, 8.0f / (float) rate, 1.0e-9f);
    EXPECT_NEAR (vibrating.partial (0, 7).shimmerIncrement, 8.0f * 5.03f / (float) rate, 1.0e-8f);
    EXPECT_EQ (vibrating.partial (0, 3).shimmerDepth, 5.0f);
    EXPECT_GE (vibrating.partial (0, 3).shimmerPhase, 0.0f);
    EXPECT_LT (vibrating.partial (0, 3).shimmerPhase, 1.0f);
}

TEST (BellVoiceNoteOn, PitchEnvelopeCoefficient)
{
    auto p = plain();
    p.pitchEnvTime = 0.0f;
    // A zero envelope time gives a zero coefficient, so the pitch offset drops to nothing after
    // one sample instead of decaying.
    EXPECT_EQ (StartedNote (p).voice.getPitchEnvCoefficient(), 0.0f);

    p.pitchEnvTime = 50.0f;
    EXPECT_NEAR (timeConstant (StartedNote (p).voice.getPitchEnvCoefficient()), 0.05, 1.0e-5);
}

TEST (BellVoiceNoteOn, FrequencyComesFromTheTuningEngineOrEqualTemperament)
{
    EXPECT_FLOAT_EQ (StartedNote (plain(), 69).voice.getNoteFrequency(), 440.0f);
    // Without a tuning engine the voice uses equal temperament from A4 = 440 Hz: note 60 is 440 x
    // 2^(-9/12), about 261.626 Hz.
    EXPECT_NEAR (StartedNote (plain(), 60).voice.getNoteFrequency(), 261.6256f, 1.0e-3f);

    TuningEngine engine;
    // With an engine attached the voice must take its frequency from the engine rather than
    // computing it.
    EXPECT_NEAR (StartedNote (plain(), 72, 1.0f, 7, &engine).voice.getNoteFrequency(), (float) engine.getNoteFrequency (72), 1.0e-3f);
}

TEST (BellVoiceNoteOn, LayersAreSetUpOnlyWhenBlendedIn)
{
    auto p = plain();
    p.unisonCount = 2;
    // Half a sub blend turns on sub banks 4 and 5 for the two copies, while the octave banks 8 and
    // 9 stay off because octaveBlendOct is 0.
    p.octaveBlendSub = 0.5f;
    StartedNote n (p, 57);

    for (int u = 0; u < 2; ++u)
    {
        EXPECT_TRUE (n.voice.getOscillatorBank (4 + u).isSounding());
        EXPECT_FALSE (n.voice.getOscillatorBank (8 + u).isSounding());

        for (int k = 0; k < 8; ++k)
        {
            // Half the frequency, within the micro-detune of about 17 cents.
            const float ratio = n.partial (4 + u, k).phaseIncrement / n.partial (u, k).phaseIncrement;
            // The tolerance is 1.05% of the 0.5 ratio, which covers the detune of the sub layer.
            EXPECT_NEAR (ratio, 0.5f, 0.5f * 0.0105f) << u << " " << k;
        }
    }

    // Raising the sub blend after note-on adds no sub partials.
    StartedNote without (plain(), 57);
    p = plain();
    p.octaveBlendSub = 1.0f;
    // setParameters after note-on, followed by a rendered block, must leave sub banks 4 to 7
    // silent, so the choice of layers is fixed when the note starts.
    without.voice.setParameters (p, false);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    without.voice.renderNextBlock (buffer, 0, 512);
    for (int u = 0; u < 4; ++u)
        EXPECT_FALSE (without.voice.getOscillatorBank (4 + u).isSounding());
}

TEST (BellVoiceNoteOn, PartialsAtOrAboveHalfTheSampleRateAreNotSetUp)
{
    auto p = plain();
    p.octaveBlendOct = 1.0f;
    p.unisonCount = 2;

    // At these notes many partials would reach or pass half the sample rate; partials that would
    // do so must be left inactive.
    for (int note : { 100, 115, 127 })
    {
        StartedNote n (p, note);
        int sounding = 0;
        for (int bank = 0; bank < BellVoice::numBanks; ++bank)
            for (int k = 0; k < 8; ++k)
            {
                const auto partial = n.partial (bank, k);
                if (partial.active)
                {
                    ++sounding;
                    EXPECT_LT (partial.phaseIncrement, 0.5f) << "note " << note << " bank " << bank << " partial " << k;
                }
            }

        // Two copies times the main and octave layers give 4 x 8 = 32 candidate partials; fewer
        // than 32 but more than 0 must be active.
        EXPECT_LT (sounding, 32) << note;
        EXPECT_GT (sounding, 0) << note;
    }
}

TEST (BellVoiceNoteOn, EveryNoteDrawsNewVariations)
{
    StartedNote first (plain(), 60, 1.0f, 1);
    StartedNote second (plain(), 60, 1.0f, 2);
    // The seeds differ and humanize is 0, so this difference in partial 3 shows that some per-note
    // variation is drawn from the random source even with humanize off.
    EXPECT_NE (first.partial (0, 3).amplitude, second.partial (0, 3).amplitude);
}
