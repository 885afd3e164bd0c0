#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Processor/DryWetBlend.h"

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

    /** A new delay time is not jumped to: the read position glides there by at most this many
        samples per sample, so the echoes bend in pitch by a tenth at most instead of crackling,
        and it lands exactly on the new time. After prepare and reset the first time applies at
        once. */
    static constexpr float glideSamplesPerSample = 0.05f;

    /** The delay in samples the lines are read at now, and the one it is gliding to. */
    float getReadDelay() const noexcept { return readDelay; }

    /** Sizes the lines for maximumDelaySeconds at the given rate; allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the lines and the feedback filters; the next mix applies at once. */
    void reset();

    /** Takes the values for the next blocks: delay time in seconds, feedback gain 0-0.95, the mode
        choice index (0 = Normal, anything else = PingPong) and the wet proportion 0-1. */
    void setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept;

    /** Replaces the block's first one or two channels with the mixed echo. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Takes the echo out of the mix over a few milliseconds, leaving its settings; the lines keep
        what they hold until setParameters brings it back in. */
    void bypass() noexcept { mixer.setMix (0.0f); }

    /** Whether process has anything to do: the echo is in the mix, or on its way in or out. */
    bool isRunning() const noexcept { return mixer.isRunning(); }

private:
    /** Where and with which weights a line is read: the delay split as JUCE's third-order Lagrange
        delay line splits it (a whole part one short of the floor, so the fraction lies in 1..2,
        and the four points around it), with its weights, which are the same all block. */
    struct Reading
    {
        int newest = 0; // samples back of the first of the four points
        float fraction = 0.0f;
        float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;

        static Reading at (float delaySamples, int maximumDelay) noexcept;
    };

    /** A delay line giving exactly what juce::dsp::DelayLine with Lagrange3rd interpolation gives
        for a delay that holds all block, without its per-sample index divisions: a ring of a
        power-of-two size that is written forwards. */
    struct Line
    {
        std::vector<float> buffer;
        int mask = 0;
        int newest = 0; // the slot written last

        void setMaximumDelay (int samples);
        void clear() noexcept;

        void push (float x) noexcept
        {
            newest = (newest + 1) & mask;
            buffer[(size_t) newest] = x;
        }

        float read (const Reading& r) const noexcept
        {
            const auto back = [this, &r] (int k) { return buffer[(size_t) ((newest - r.newest - k) & mask)]; };
            return back (0) * r.c1 + r.fraction * (back (1) * r.c2 + back (2) * r.c3 + back (3) * r.c4);
        }
    };

    Line delayLineLeft;
    Line delayLineRight;
    int maximumDelay = 0; // samples
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterLeft;
    juce::dsp::StateVariableTPTFilter<float> feedbackFilterRight;
    DryWetBlend mixer;

    float delaySamples = 0.0f;
    float readDelay = 0.0f;
    bool readJumpsToNext = true;
    float feedback = 0.3f;
    int mode = 0;
    float sampleRate = 44100.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
};
