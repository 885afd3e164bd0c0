// One bell note through the shimmer reverb at every common sample rate, with the real voices.

#include <gtest/gtest.h>

#include "ProcessorRig.h"
#include "Voice/BellVoice.h"

#include <algorithm>
#include <cmath>

using namespace tollvane::test;

namespace
{
    constexpr int a4 = 69;

    // Level in dB of both channels from 3.5 to 4.5 s after one A4 held for a second, with the
    // voices' random draws seeded, so that every rate plays the same strike.
    double levelFourSecondsAfterTheNote (double rate, unsigned seed)
    {
        constexpr int blockSize = 512;
        juce::Random random ((juce::int64) seed);

        ProcessorRig rig;
        rig.prepare (rate, blockSize);
        rig.set ("reverbShimmer", 1.0f);
        rig.set ("reverbMix", 0.6f);
        rig.set ("reverbSize", 0.8f);

        for (int i = 0; i < rig.processor->synth.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<BellVoice*> (rig.processor->synth.getVoice (i)))
                voice->setRandomSource (random);

        const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
        const int releaseAt = at (1.0), from = at (3.5), to = at (4.5);

        juce::AudioBuffer<float> block (2, blockSize);
        double sum = 0.0;

        for (int start = 0; start < to; start += blockSize)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, a4, (juce::uint8) 100), 0);
            if (releaseAt >= start && releaseAt < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOff (1, a4), releaseAt - start);

            rig.processor->processBlock (block, midi);

            for (int i = std::max (0, from - start); i < blockSize && start + i < to; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    sum += (double) block.getSample (ch, i) * block.getSample (ch, i);
        }

        return 10.0 * std::log10 (sum / (2.0 * (to - from)));
    }

    // The shimmer used to feed on itself at the higher rates: 27 dB louder at 192 kHz than at
    // 48 kHz four seconds on, and still growing. The tail now keeps one level at every rate.
    TEST (ShimmerTail, OneNoteKeepsItsLevelFourSecondsOnAtEveryRate)
    {
        const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

        for (const unsigned seed : { 1u, 2u })
        {
            std::vector<double> levels;
            for (const double rate : rates)
                levels.push_back (levelFourSecondsAfterTheNote (rate, seed));

            const auto [quietest, loudest] = std::minmax_element (levels.begin(), levels.end());
            EXPECT_LE (*loudest - *quietest, 3.0) << "seed " << seed << ": loudest at " << rates[loudest - levels.begin()]
                                                  << " Hz, quietest at " << rates[quietest - levels.begin()] << " Hz";
            EXPECT_GT (*quietest, -70.0) << "seed " << seed << ": the tail should still sound";
        }
    }
}
