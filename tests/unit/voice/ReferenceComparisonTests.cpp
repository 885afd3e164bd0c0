/*
 * Renders the same notes through ReferenceBellVoice and through BellVoice on each instruction set
 * the machine supports, and requires the outputs to match. Each case pairs Parameters with a Note
 * and a high-fidelity flag; renderNote returns the audio and the sample at which the voice was
 * freed, and both must agree. A second test drives the pitch wheel at fixed block starts into both
 * voices during sound and release, with each voice given its own TuningEngine set to the same bend
 * range.
 */
#include <gtest/gtest.h>

#include "VoiceTestSupport.h"

using namespace voicetest;

namespace
{
    struct Case
    {
        const char* name;
        Parameters params;
        Note note;
        bool highFidelity;
    };

    // p is taken by value, so each preset edits its own copy and defaultParameters() or
    // largestParameters() stays unchanged for the other cases.
    Parameters with (Parameters p, const std::function<void (Parameters&)>& change)
    {
        change (p);
        return p;
    }

    // Note fields are the note number, velocity, render seconds, and optionally the release time
    // in seconds and a tail-off flag, as the released cases show. The cases with high fidelity
    // render without the early silence stop.
    std::vector<Case> comparisonCases()
    {
        // clang-format off
        return {
            { "default", defaultParameters(), { 60, 0.8f, 10.0 }, false },
            { "largest", largestParameters(), { 57, 0.9f, 10.0 }, true },
            { "largest, high note, released", largestParameters(), { 96, 1.0f, 4.0, 2.5, true }, false },
            { "warm pad", with (defaultParameters(), [] (Parameters& p) {
                  p.unisonCount = 3; p.unisonDetune = 14.0f; p.octaveBlendSub = 0.4f; p.shimmer = 0.5f;
                  p.bloomSpeed = 0.8f; p.bloomAmount = 0.5f; p.material = 1.0f; p.damping = 0.3f; }),
              { 48, 0.7f, 6.0 }, true },
            { "glass bells", with (defaultParameters(), [] (Parameters& p) {
                  p.material = 2.0f; p.inharmonicity = 0.9f; p.octaveBlendOct = 0.7f; p.brilliance = 90.0f;
                  p.strikeNoiseChar = 2; p.malletHardness = 0.9f; p.partialTuning = 35.0f; p.unisonCount = 2; }),
              { 84, 1.0f, 5.0 }, false },
            { "dark gong", with (defaultParameters(), [] (Parameters& p) {
                  p.material = 4.0f; p.inharmonicity = 0.2f; p.bloomFineEnabled = true; p.bloomAmountLow = 0.9f;
                  p.bloomAmountHigh = 0.6f; p.bloomSpeedHigh = 1.0f; p.pitchEnvelope = 1.0f; p.pitchEnvTime = 200.0f;
                  p.nonlinearEffects = 1.0f; p.airAbsorption = 1.0f; p.airAbsorptionTime = 1.0f; p.strikeNoiseChar = 1;
                  p.outputGain = -12.0f; }),
              { 36, 0.6f, 6.0, 3.0, false }, false },
        };
        // clang-format on
    }

    // Unsupported sets are skipped at run time, so on a machine without AVX-512 only the scalar
    // and AVX2 kernels are compared.
    const partialkernels::InstructionSet allSets[] { partialkernels::InstructionSet::scalar,
                                                     partialkernels::InstructionSet::avx2,
                                                     partialkernels::InstructionSet::avx512 };
}

// The optimised voice must sound like the plain per-partial voice: within 1e-4 of full scale
// (-80 dBFS), sample by sample, on every instruction set this machine runs.
TEST (BellVoiceReference, OptimisedVoiceMatchesThePlainVoice)
{
    for (const auto& c : comparisonCases())
    {
        ReferenceBellVoice reference;
        // The reference is rendered once per case and compared against every supported set, each
        // rendered on a fresh BellVoice.
        const auto expected = renderNote (reference, c.params, c.note, 48000.0, c.highFidelity);

        for (auto set : allSets)
        {
            if (! partialkernels::isSupported (set))
                continue;

            BellVoice voice;
            voice.setInstructionSet (set);
            const auto actual = renderNote (voice, c.params, c.note, 48000.0, c.highFidelity);

            SCOPED_TRACE (std::string (c.name) + " on " + voice.getInstructionSetName());
            // The reference must be audible above 0.01 of full scale, so silence on both sides
            // cannot pass the comparison.
            EXPECT_GT (expected.audio.getMagnitude (0, 0, expected.audio.getNumSamples()), 0.01f);
            EXPECT_LT (largestDifference (expected.audio, actual.audio), 1.0e-4f);
            // Equal free samples mean both voices ended the note at the same sample, including
            // through the release and silence-stop logic.
            EXPECT_EQ (expected.freedAtSample, actual.freedAtSample);
        }
    }
}

// The wheel reaches sounding and releasing notes the same way in both voices.
TEST (BellVoiceReference, BentNotesMatchThePlainVoice)
{
    auto params = largestParameters();
    params.inharmonicity = 0.8f;
    const Note note { 79, 0.9f, 5.0, 3.0, true };

    // Moves land at the start of blocks 40, 200 and 350 of 512 samples. With release at 3 s, which
    // is sample 144000, the last move at sample 179200 reaches a releasing note.
    const auto wheel = [] (auto& voice, int start) {
        if (start == 512 * 40)
            voice.pitchWheelMoved (12000);
        if (start == 512 * 200)
            voice.pitchWheelMoved (2000);
        if (start == 512 * 350)
            voice.pitchWheelMoved (16383);
    };

    // Each voice gets its own engine with a 12 semitone range, so a move on one voice cannot
    // change the other's tuning.
    TuningEngine referenceTuning;
    referenceTuning.setPitchBendRange (12.0f);
    ReferenceBellVoice reference;
    reference.tuningEngine = &referenceTuning;
    // Block size 512, two channels and the same trailing settings are used for both renders, so
    // only the voice implementation differs.
    const auto expected = renderNote<ReferenceBellVoice> (reference, params, note, 48000.0, true, 512, 2, 77,
                                                          [&] (ReferenceBellVoice& v, int s) { wheel (v, s); });

    for (auto set : allSets)
    {
        if (! partialkernels::isSupported (set))
            continue;

        TuningEngine tuning;
        tuning.setPitchBendRange (12.0f);
        BellVoice voice;
        voice.tuningEngine = &tuning;
        voice.setInstructionSet (set);
        const auto actual = renderNote<BellVoice> (voice, params, note, 48000.0, true, 512, 2, 77,
                                                   [&] (BellVoice& v, int s) { wheel (v, s); });

        SCOPED_TRACE (voice.getInstructionSetName());
        EXPECT_LT (largestDifference (expected.audio, actual.audio), 1.0e-4f);
        EXPECT_EQ (expected.freedAtSample, actual.freedAtSample);
    }
}
