#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Common/ChunkedClear.h"
#include "Common/DelayTimeCrossfade.h"
#include "Common/LinearGlide.h"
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

    /** How long a new feedback gain takes to glide in: a step would put a step into what the
        lines take in, heard as a click with the next echo. */
    static constexpr double feedbackGlideSeconds = 0.02;

    /** Once the echo is out of the mix its lines are emptied over this time, a part in every
        block, so it comes back in from silence and never with echoes frozen long ago. */
    static constexpr double clearingSeconds = 0.1;

    /** Sizes the lines for maximumDelaySeconds at the given rate; allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the lines and the feedback filters; the next mix, time and feedback apply at once. */
    void reset();

    /** Takes the values for the next blocks: delay time in seconds, feedback gain 0-0.95, the mode
        choice index (0 = Normal, anything else = PingPong) and the wet proportion 0-1. A new time
        is crossfaded to (see DelayTimeCrossfade), or taken at once while the echo is out of the
        mix; a new feedback gain glides in. */
    void setParameters (float timeSeconds, float feedbackGain, float modeValue, float mix) noexcept;

    /** Replaces the block's first one or two channels with the mixed echo. Out of the mix it
        leaves the block as it is and empties a piece of the lines. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Takes the echo out of the mix over a few milliseconds, leaving its settings; once out, its
        lines are emptied. */
    void bypass() noexcept { mixer.setMix (0.0f); }

    /** Whether process has anything to do: the echo is in the mix, on its way in or out, or
        emptying its lines. */
    bool isRunning() const noexcept { return mixer.isRunning() || lines.isClearing(); }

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

    DelayTimeCrossfade time;
    LinearGlide feedback;
    int feedbackGlideSamples = 1;
    ChunkedClear<2> lines;
    size_t valuesClearedPerSample = 1;
    bool linesSilent = true; // nothing but silence written since prepare, reset or the last clearing
    int mode = 0;
    float sampleRate = 44100.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
};
