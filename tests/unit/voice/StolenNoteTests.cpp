#include <gtest/gtest.h>

#include "VoiceTestSupport.h"
#include "Voice/StolenNoteFade.h"

#include <cmath>

using namespace voicetest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int stealAt = 40 * blockSize + 123; // within a block, as a MIDI note-on lands
    constexpr int total = stealAt + 4800;
    const int fadeLength = (int) std::lround (StolenNoteFade::fadeSeconds * rate);

    Parameters steady()
    {
        Parameters p = defaultParameters();
        p.attackLevel = 0.0f;
        return p;
    }

    // Renders [from, to) of the output in blocks that start wherever the previous call ended.
    void render (BellVoice& voice, juce::AudioBuffer<float>& out, int from, int to, int block = blockSize)
    {
        for (int start = from; start < to; start += block)
            voice.renderNextBlock (out, start, juce::jmin (block, to - start));
    }

    // A voice playing note 55 from sample 0, with its random draws seeded.
    struct PlayingVoice
    {
        PlayingVoice (juce::AudioBuffer<float>& out, int until, int block = blockSize)
        {
            random.setSeed (11);
            voice.setRandomSource (random);
            voice.prepare (rate, blockSize);
            voice.setParameters (steady(), false);
            voice.startNote (55, 0.9f, &sound, 8192);
            render (voice, out, 0, until, block);
        }

        // What the synthesiser does when it takes a sounding voice: a stop without tail-off, then
        // the new note at once, drawing from freshly seeded generators.
        void steal (int note, float velocity)
        {
            voice.stopNote (0.0f, false);
            random.setSeed (23);
            voice.startNote (note, velocity, &sound, 8192);
        }

        juce::Random random;
        BellSound sound;
        BellVoice voice;
    };

    juce::AudioBuffer<float> silence()
    {
        juce::AudioBuffer<float> buffer (2, total);
        buffer.clear();
        return buffer;
    }

    float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = juce::jmax (1, from); i < to; ++i)
                worst = juce::jmax (worst, std::abs (audio.getSample (ch, i) - audio.getSample (ch, i - 1)));
        return worst;
    }
}

// A stolen voice plays the new note exactly as a free voice would, plus the old note's own next
// 2 ms faded to silence: the old note neither stops dead nor leaves anything behind.
TEST (BellVoiceSteal, NewNoteIsExactAndTheOldOneFadesUnderIt)
{
    auto stolen = silence();
    PlayingVoice s (stolen, stealAt);
    s.steal (67, 0.8f);
    render (s.voice, stolen, stealAt, total);

    // The same new note on a free voice, drawing the same values.
    auto fresh = silence();
    {
        juce::Random random (23);
        BellSound sound;
        BellVoice voice;
        voice.setRandomSource (random);
        voice.prepare (rate, blockSize);
        voice.setParameters (steady(), false);
        voice.startNote (67, 0.8f, &sound, 8192);
        render (voice, fresh, stealAt, total);
    }

    // The old note had it not been stolen.
    auto old = silence();
    PlayingVoice o (old, total);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = stealAt; i < total; ++i)
        {
            const float oldPart = stolen.getSample (ch, i) - fresh.getSample (ch, i);
            const float oldNote = old.getSample (ch, i);

            if (i >= stealAt + fadeLength)
                ASSERT_EQ (stolen.getSample (ch, i), fresh.getSample (ch, i)) << "sample " << i;
            else
                ASSERT_LE (std::abs (oldPart), std::abs (oldNote) + 1.0e-7f) << "sample " << i;
        }

        // The fade starts at the old note's full level and has it gone by its end.
        EXPECT_NEAR (stolen.getSample (ch, stealAt) - fresh.getSample (ch, stealAt), old.getSample (ch, stealAt), 1.0e-5f);
        EXPECT_LT (std::abs (stolen.getSample (ch, stealAt + fadeLength - 1) - fresh.getSample (ch, stealAt + fadeLength - 1)), 1.0e-5f);
    }

    // No step where the voice changes hands: the largest one-sample change is the old note's own.
    EXPECT_GT (old.getMagnitude (stealAt, fadeLength), 0.02f);
    EXPECT_LE (largestStep (stolen, stealAt - 200, stealAt + fadeLength), largestStep (old, stealAt - 200, stealAt + fadeLength) * 1.05f);
}

// The fade plays out whatever happens to the voice meanwhile: in blocks of any size, when the new
// note ends at once (velocity 0 frees the voice within its first sample), and when the voice is
// taken again before the first fade is over.
TEST (BellVoiceSteal, FadePlaysOutAcrossBlocksAndFurtherSteals)
{
    struct Case
    {
        const char* name;
        int block;
        int secondStealAfter; // samples after the first steal; -1 for none
    };

    // clang-format off
    const Case cases[] { { "one block", blockSize, -1 }, { "single samples", 1, -1 }, { "odd blocks", 37, -1 },
                         { "stolen again mid-fade", blockSize, 40 }, { "stolen again, single samples", 1, 40 } };
    // clang-format on

    juce::AudioBuffer<float> reference;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto out = silence();
        PlayingVoice v (out, stealAt, c.block);

        if (c.secondStealAfter < 0)
        {
            v.steal (67, 0.0f);
            render (v.voice, out, stealAt, total, c.block);
            EXPECT_FALSE (v.voice.isSounding());

            // Only the fade sounds, the same however the blocks fall, and nothing after it.
            if (reference.getNumSamples() == 0)
                reference.makeCopyOf (out);
            EXPECT_EQ (largestDifference (out, reference), 0.0f);
            EXPECT_GT (out.getMagnitude (stealAt, 4), 0.02f);
            EXPECT_EQ (out.getMagnitude (stealAt + fadeLength, total - stealAt - fadeLength), 0.0f);
        }
        else
        {
            // The new note is taken again while the first fade still plays: both old notes fade out.
            v.steal (67, 0.9f);
            const int second = stealAt + c.secondStealAfter;
            render (v.voice, out, stealAt, second, c.block);
            v.steal (72, 0.0f);
            render (v.voice, out, second, total, c.block);

            EXPECT_GT (out.getMagnitude (second, 4), 0.01f);
            EXPECT_EQ (out.getMagnitude (second + fadeLength, total - second - fadeLength), 0.0f);
            EXPECT_LE (largestStep (out, stealAt, second + fadeLength), 1.05f * largestStep (out, stealAt - 200, stealAt));
        }
    }
}
