#include "Processor/ChorusStage.h"

void ChorusStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    chorus.setMix (1.0f);
    chorus.prepare (spec);
    chorus.setCentreDelay (7.0f);
    chorus.setFeedback (0.0f);
    blend.prepare (spec);
    monoPair.setSize (2, (int) spec.maximumBlockSize);
    startsAtNextSettings = true;
}

void ChorusStage::reset()
{
    chorus.reset();
    blend.reset();
    startsAtNextSettings = true;
}

void ChorusStage::setParameters (float rateHz, float depth, float mix) noexcept
{
    chorus.setRate (rateHz);
    chorus.setDepth (depth);
    blend.setMix (mix);

    // The chorus glides its depth from wherever it was; after a reset its lines and LFO are at
    // rest anyway, so resetting once more starts the depth where it is set.
    if (startsAtNextSettings)
    {
        chorus.reset();
        startsAtNextSettings = false;
    }
}

void ChorusStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    blend.pushDrySamples (block);

    // Into its line the chorus takes the block faded as it comes in or goes out.
    auto& feed = blend.getFeed();
    for (size_t i = 0; i < block.getNumSamples() && (feed.isGliding() || feed.get() != 1.0f); ++i)
    {
        const float gain = feed.next();
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            block.getChannelPointer (ch)[i] *= gain;
    }

    if (block.getNumChannels() > 1)
    {
        auto stereo = block;
        chorus.process (juce::dsp::ProcessContextReplacing<float> (stereo));
    }
    else
    {
        const auto numSamples = block.getNumSamples();
        auto pair = juce::dsp::AudioBlock<float> (monoPair).getSubBlock (0, numSamples);
        pair.getSingleChannelBlock (0).copyFrom (block);
        pair.getSingleChannelBlock (1).copyFrom (block);
        chorus.process (juce::dsp::ProcessContextReplacing<float> (pair));
        block.copyFrom (pair.getSingleChannelBlock (1));
    }

    blend.mixWetSamples (block);

    // Out of the mix it is to forget what its line holds, so it never plays old sound when it
    // comes back in: the next settings clear the line (a few tens of milliseconds of it, at once)
    // and its LFO, while the blend still crossfades it back in.
    if (! blend.isRunning())
        startsAtNextSettings = true;
}
