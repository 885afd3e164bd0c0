#include "HostTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>

using namespace hosttest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int numVoices = 16; // the instrument's polyphony
    constexpr int numNotes = 24;  // the last 8 find every voice busy and take one
    constexpr double noteSpacing = 0.1;

    // Held chromatic notes from C3, so every partial of the mix lies below 4 kHz and whatever a
    // note-on puts above 8 kHz is its own splatter.
    std::vector<renderhost::Note> overlappingNotes()
    {
        std::vector<renderhost::Note> notes;
        for (int i = 0; i < numNotes; ++i)
            notes.push_back ({ 48 + i, noteSpacing * (i + 1), 4.0, 100 });

        return notes;
    }

    int onsetSample (int note) { return (int) std::lround (noteSpacing * (note + 1) * rate); }

    // Level in dBFS (RMS) of everything above 8 kHz in a Hann-windowed frame of about 21 ms
    // centred on an onset, on the louder channel.
    double levelAbove8kHz (const juce::AudioBuffer<float>& audio, int centre)
    {
        constexpr int order = 10;
        constexpr int size = 1 << order;

        juce::dsp::FFT fft (order);
        std::vector<float> window (size, 1.0f);
        juce::dsp::WindowingFunction<float> (size, juce::dsp::WindowingFunction<float>::hann, false)
            .multiplyWithWindowingTable (window.data(), size);

        double windowEnergy = 0.0;
        for (float w : window)
            windowEnergy += (double) w * w;

        double loudest = 0.0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            std::vector<float> frame (2 * size, 0.0f);
            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = audio.getSample (ch, centre - size / 2 + i) * window[(size_t) i];

            fft.performFrequencyOnlyForwardTransform (frame.data());

            double band = 0.0;
            for (int bin = (int) std::ceil (8000.0 * size / rate); bin <= size / 2; ++bin)
                band += (double) frame[(size_t) bin] * frame[(size_t) bin];

            // The one-sided spectrum's energy as a mean square (Parseval, over the window's energy).
            loudest = juce::jmax (loudest, 2.0 * band / (size * windowEnergy));
        }

        return 10.0 * std::log10 (loudest + 1.0e-30);
    }
}

// Playing past the instrument's 16 voices makes the synthesiser take a sounding voice for the new
// note. The old note used to stop dead there, a step in the waveform heard as a click (some 80 dB
// above a free onset in this render); it must fade out instead, so that an onset that takes a voice
// carries no more energy above 8 kHz than one that finds a free voice.
//
// Strike transient off and effects bypassed, so only the voices sound. The notes sustain through
// the render (short strike stage, long body, steel): a partial that dies away drops out at a
// thousandth of full level, a step of its own far below hearing, which would otherwise land in
// some frames at random and hide what this test looks for.
TEST (VoiceSteal, StolenOnsetsAreNoBrighterThanFreeOnes)
{
    auto session = loadPlugin (Format::vst3, rate, 512);
    ASSERT_NE (session, nullptr);
    // clang-format off
    setParameters (*session, { { "attackLevel", "0" },  { "chorusBypass", "On" }, { "delayBypass", "On" },
                               { "eqBypass", "On" },    { "reverbBypass", "On" }, { "strikeTime", "5" },
                               { "bodyTime", "5000" },  { "material", "Steel" } });
    // clang-format on

    renderhost::RenderOptions options;
    options.seconds = noteSpacing * (numNotes + 2);
    const auto result = renderhost::render (*session, renderhost::makeSequence (overlappingNotes()), options);
    ASSERT_TRUE (result.check.isClean());
    ASSERT_GT (result.audio.getMagnitude (0, result.audio.getNumSamples()), 0.1f);

    double worstFree = -300.0, worstStolen = -300.0;
    for (int note = 0; note < numNotes; ++note)
    {
        auto& worst = note < numVoices ? worstFree : worstStolen;
        worst = juce::jmax (worst, levelAbove8kHz (result.audio, onsetSample (note)));
    }

    std::printf ("Above 8 kHz at the onsets: worst free %.1f dBFS, worst stolen %.1f dBFS\n", worstFree, worstStolen);
    EXPECT_LE (worstStolen, worstFree + 10.0);
}
