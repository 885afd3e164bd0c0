#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Processor/DryWetBlend.h"

/** The chorus of the effects chain: JUCE's chorus (centre delay 7 ms, no feedback) run fully wet,
    and blended with the dry block by a gliding dry/wet blend.

    After prepare or reset the first settings apply at once, its depth as well as its mix. A block
    with one channel runs as a stereo pair of itself and gets the right side back, as the delay and
    the reverb do. Blocks must not be longer than the block size given to prepare.
*/
class ChorusStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** Rate in Hz, depth 0-1 and the wet share 0-1 for the next blocks. */
    void setParameters (float rateHz, float depth, float mix) noexcept;

    /** Takes the chorus out of the mix over a few milliseconds, leaving its settings; once out
        it forgets what it holds, so it comes back in from silence. */
    void bypass() noexcept { blend.setMix (0.0f); }

    /** Whether process has anything to do: the chorus is in the mix, or on its way in or out. */
    bool isRunning() const noexcept { return blend.isRunning(); }

    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    juce::dsp::Chorus<float> chorus;
    DryWetBlend blend;
    juce::AudioBuffer<float> monoPair;
    bool startsAtNextSettings = true;
};
