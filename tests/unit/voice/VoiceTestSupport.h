#pragma once

#include "Voice/BellVoice.h"
#include "Tuning/TuningEngine.h"
#include "reference/ReferenceBellVoice.h"
#include "TestHelpers.h"

#include <functional>

namespace voicetest
{
    using Parameters = BellVoice::Parameters;

    // The largest case: every layer, copy and per-sample stage on.
    inline Parameters largestParameters()
    {
        Parameters p;
        p.unisonCount = 4;
        p.octaveBlendSub = 0.6f;
        p.octaveBlendOct = 0.5f;
        p.shimmer = 0.8f;
        p.bloomSpeed = 0.5f;
        p.bloomAmount = 0.7f;
        p.pitchEnvelope = 0.8f;
        p.pitchEnvTime = 120.0f;
        p.nonlinearEffects = 0.6f;
        p.airAbsorption = 0.7f;
        p.airAbsorptionTime = 4.0f;
        p.humSustain = 100.0f;
        p.damping = 0.2f;
        return p;
    }

    // What the processor hands over with every parameter at its default.
    inline Parameters defaultParameters()
    {
        Parameters p;
        p.bloomSpeed = 0.5f;
        return p;
    }

    struct Note
    {
        int number = 60;
        float velocity = 0.8f;
        double seconds = 1.0;
        double releaseAfter = -1.0; // seconds; negative: held
        bool tailOff = true;
    };

    struct Render
    {
        juce::AudioBuffer<float> audio;
        int freedAtSample = -1; // first block sample after which the voice was free, or -1
    };

    // Renders one note on a voice of either kind in blocks, seeding both random sources the same
    // way so two renders of the same note draw the same values.
    template <typename Voice>
    Render renderNote (Voice& voice, const Parameters& params, const Note& note, double sampleRate = 48000.0,
                       bool highFidelity = false, int blockSize = 512, int channels = 2, unsigned seed = 1234,
                       const std::function<void (Voice&, int)>& beforeBlock = {})
    {
        juce::Random random ((juce::int64) seed);
        voice.setRandomSource (random);
        voice.prepare (sampleRate, blockSize);
        voice.setCurrentPlaybackSampleRate (sampleRate);
        voice.setParameters (params, highFidelity);

        const int total = (int) std::lround (note.seconds * sampleRate);
        const int releaseSample = note.releaseAfter >= 0.0 ? (int) std::lround (note.releaseAfter * sampleRate) : -1;

        Render result;
        result.audio.setSize (channels, total);
        result.audio.clear();

        BellSound sound;
        voice.startNote (note.number, note.velocity, &sound, 8192);

        for (int start = 0; start < total; start += blockSize)
        {
            const int length = juce::jmin (blockSize, total - start);
            if (releaseSample >= start && releaseSample < start + length && releaseSample >= 0)
                voice.stopNote (0.0f, note.tailOff);
            if (beforeBlock)
                beforeBlock (voice, start);

            voice.renderNextBlock (result.audio, start, length);

            if (! voice.isSounding() && result.freedAtSample < 0)
                result.freedAtSample = start + length;
        }

        return result;
    }

    using tollvane::test::largestDifference;

    // Index of the last non-zero sample of a channel, or -1.
    inline int lastSound (const juce::AudioBuffer<float>& audio, int channel = 0)
    {
        for (int i = audio.getNumSamples(); --i >= 0;)
            if (audio.getSample (channel, i) != 0.0f)
                return i;
        return -1;
    }
}
