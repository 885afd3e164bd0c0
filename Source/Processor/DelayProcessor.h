#pragma once

#include <juce_dsp/juce_dsp.h>

/** The stereo echo of the effects chain.

    Each channel runs through its own delay line (third-order Lagrange interpolation). The echoes
    are fed back through an 8 kHz low-pass, into the same channel (mode Normal) or into the
    opposite one (mode PingPong), and a dry/wet mixer blends the echo signal with the input.

    A block with one channel feeds both lines from channel 0 and leaves the right line's output
    there; channels past the second are left untouched. Blocks must not be longer than the block
    size given to prepare.
*/
class DelayProcessor
{
public:
    /** The longest delay time the lines hold at every sample rate. */
    static constexpr double maximumDelaySeconds = 2.0;

    /** Sizes the lines for maximumDelaySeconds at the given rate; allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the lines, the feedback filters and the mixer. */
    void reset();

    /** Takes the values for the next blocks: delay time in seconds, feedback gain 0-0.95, the mode
        choice index (0 = Normal, anything else = PingPong) and the wet proportion 0-1. */
    void setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept;

    /** Replaces the block's first one or two channels with the mixed echo. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    Line delayLineLeft { 192000 };
    Line delayLineRight { 192000 };
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterLeft;
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterRight;
    juce::dsp::DryWetMixer<float> mixer;

    float delaySamples = 0.0f;
    float feedback = 0.3f;
    int mode = 0;
    float sampleRate = 44100.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
};
