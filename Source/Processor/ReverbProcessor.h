#pragma once

#include <juce_dsp/juce_dsp.h>

#include "Common/ChunkedClear.h"
#include "Common/DelayTimeCrossfade.h"
#include "Common/LinearGlide.h"
#include "Processor/DryWetBlend.h"

#include <array>
#include <vector>

/** The shimmer reverb of the effects chain.

    A mono sum of the input runs through a pre-delay and four stages of eight all-pass diffusers
    (with sign patterns and Householder mixing) into an eight-line feedback delay network with
    Householder feedback, per-line damping, slow modulation of the even lines and a decay time set
    by the room size. The "shimmer" pitch-shifts the reverb's own output up an octave and a fifth
    and feeds it back into the input. A dry/wet mixer blends the result with the block.

    The shimmer's grains, the diffusion, the damping and the modulation depth are counted in
    samples, as they sound at 44.1 and 48 kHz. At a whole multiple of those rates (88.2 to
    192 kHz) the reverb runs at that rate instead: its input is band-limited and taken every
    rateMultiple-th sample, and its wet output is interpolated back. Run at the host rate, the
    grains and the damping would act that many times faster, and the shimmer would feed on itself
    and pile its tripled upper band up far above hearing.

    Everything is sized in prepare; process allocates nothing. A block with one channel is read
    as both inputs and receives the right output; channels past the second are left untouched.
    Blocks must not be longer than the block size given to prepare.
*/
class ReverbProcessor
{
public:
    /** A power-of-two ring buffer; every index wraps by AND with the mask. */
    struct DelayLine
    {
        /** Makes the buffer the smallest power of two strictly greater than minimumLength, zeroed. */
        void setSize (int minimumLength);

        /** The two slots and the weight of the later one for a fractional position (in buffer
            slots, may be negative). */
        struct ReadPoint
        {
            size_t earlier, later;
            float fraction;
        };

        ReadPoint readPoint (float position) const noexcept
        {
            // floor() by hand: the library call is not inlined for a baseline x86-64 target.
            // Positions are always well inside int range.
            const int truncated = (int) position;
            const int j = truncated - (position < (float) truncated ? 1 : 0);
            return { (size_t) (j & mask), (size_t) ((j + 1) & mask), position - (float) j };
        }

        /** Reads at a point by linear interpolation. */
        float readAt (ReadPoint p) const noexcept
        {
            return (1.0f - p.fraction) * buffer[p.earlier] + p.fraction * buffer[p.later];
        }

        /** Writes at the write index and advances it. */
        void push (float x) noexcept
        {
            buffer[(size_t) writeIndex] = x;
            writeIndex = (writeIndex + 1) & mask;
        }

        std::vector<float> buffer;
        int writeIndex = 0;
        int mask = 0;
    };

    /** Raises a signal by an octave and a fifth (three times its frequency) with four overlapping
        Hann-windowed grains, then high-passes it at 2 kHz. */
    class ShimmerShifter
    {
    public:
        void prepare (float newSampleRate);
        void reset() noexcept;

        /** Zeroes what the shifter holds besides its ring of past input and where it stands in it. */
        void resetState() noexcept;

        /** Moves the write position and the grains back to where prepare leaves them. */
        void rewind() noexcept;

        /** Moves the write position and the grains on by a number of samples, as taking that many
            would, without reading or writing anything. */
        void skip (int samples) noexcept;

        /** The ring of past input, for clearing it a part at a time. */
        std::vector<float>& memory() noexcept { return buffer; }

        /** Takes one input sample and returns one shifted, high-passed sample. */
        float process (float x) noexcept;

        /** Steps two shifters that were prepared, reset and stepped together (so their grains
            stand at the same place), working out the grains' positions and windows once. Each
            returns what its own process would. */
        static void processPair (ShimmerShifter& a, ShimmerShifter& b, float& x, float& y) noexcept;

    private:
        struct Tap
        {
            int readIndex;
            float window;
        };

        void write (float x) noexcept;
        Tap tap (int index) const noexcept;
        float finish (float sum) noexcept;

        std::vector<float> buffer;
        std::vector<float> window; // the Hann window at each integer grain position
        int writeIndex = 0;
        int mask = 16383;
        float phase = 0.0f;
        float sampleRate = 44100.0f;
        float previousInput = 0.0f;
        float highPassState = 0.0f;
        float highPassCoefficient = 0.0f;
    };

    /** Sizes and clears every line for the rate; allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the whole tail; sizes and coefficients stay. */
    void reset();

    /** Takes size 0-1, damping 0-1, pre-delay in ms (0-200), mix 0-1, modulation 0-1 and
        shimmer 0-1 for the next blocks. A new size or pre-delay is crossfaded to (see
        DelayTimeCrossfade); after prepare and reset the first ones apply at once. */
    void setParameters (float size, float damp, float predelayMs, float mix, float mod, float shimmer) noexcept;

    /** Replaces the block's first one or two channels with the mixed reverb; a mix of 0.001 or
        less leaves the block and the reverb's state as they are. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Takes the reverb out of the mix over a few milliseconds, leaving its settings. Once out it
        forgets its tail, a part in every block over 50 ms (at once if it comes back in before
        that), so it comes back in from silence however long it was out. */
    void bypass() noexcept;

    /** Whether process has anything to do: the reverb is in the mix, on its way in or out, or
        still forgetting its tail. */
    bool isRunning() const noexcept { return mixer.isRunning() || tail.isClearing(); }

    /** For a block that is not processed: moves everything that runs with time on by its number
        of samples, as processing them would (the LFOs, the shimmer's grains, the lines' write
        positions and the step at which the reverb takes its next sample), so the reverb comes
        back in where it would be had it run all along, wherever the host's blocks began. */
    void skip (size_t numSamples) noexcept;

    /** Runs the four diffusion stages in place on eight values. */
    void applyInputDiffusion (float* x) noexcept;

    /** How many times 44.1 kHz the host rate holds whole (1 below 88.2 kHz): the reverb runs at
        the host rate divided by it. */
    static int rateMultipleOf (double hostSampleRate) noexcept;

private:
    static constexpr int numLines = 8;
    static constexpr int numStages = 4;
    static const int kDiffusionDelays[numStages];
    static const float feedbackBaseLengths[numLines];
    static const float lfoRates[numLines / 2];

    // What every sample of one block shares.
    struct BlockSettings
    {
        float predelaySamples;
        float predelayIncoming; // while the pre-delay crossfades to a new time: that time,
        float predelayShare;    // and the share of its read
        bool predelayFading;
        bool sizeFading; // while the size crossfades to a new one:
        float sizeShare; // the share of the reads at its lengths
        float feedbackGain;
        float modulationDepth;
        bool shimmerOn;
    };

    /** One sample of the reverb at its own rate: takes the two inputs and leaves the wet outputs
        in their place. */
    void processSample (float& left, float& right, const BlockSettings&) noexcept;

    /** Reads the pre-delay lines p samples back into the two inputs (0: leaves them as they are). */
    void readPredelay (float p, float& left, float& right) const noexcept;

    /** Sets the lines' lengths and loop gains for the size the crossfade reads alone or fades
        from, and while it fades, for the one it fades to. */
    void takeSize() noexcept;

    void setLineLengths (float* lengths, float roomSize) const noexcept;
    float loopGain (const float* lengths, float roomSize) const noexcept;

    /** Zeroes the few values besides the lines that carry the tail on. */
    void resetStates() noexcept;

    // A low-pass that keeps the band of the reverb's own rate, as a chain of IIR sections.
    using BandLimit = std::vector<juce::dsp::IIR::Filter<float>>;
    static float run (BandLimit& sections, float x) noexcept;

    float sampleRate = 44100.0f;                             // the rate the reverb runs at
    int rateMultiple = 1;                                    // host samples per reverb sample
    int samplesToNextStep = 0;                               // host samples until the reverb takes its next one
    std::array<BandLimit, 2> inputBandLimits, wetBandLimits; // empty when rateMultiple is 1
    DelayLine preDelayLeft, preDelayRight;
    // One all-pass diffusion stage. Its eight lines always share a length and a write position,
    // so they live interleaved in one ring (slot s of line j at s * 8 + j) and are read and
    // written eight at a time, one cache line instead of eight.
    struct DiffusionStage
    {
        std::vector<float> buffer;
        int writeIndex = 0;
        int mask = 0; // slots per line - 1
    };

    std::array<DiffusionStage, numStages> diffusers;
    alignas (16) float diffuserStates[numStages][numLines] {};
    // The feedback network, each line's state side by side so that the eight are read, damped
    // and written four at a time. Every line keeps a ring of its own power-of-two size; all are
    // written once per sample, so line i writes at the shared count AND its own mask.
    std::array<std::vector<float>, numLines> feedbackLines;
    alignas (16) int feedbackMasks[numLines] {};
    int feedbackCount = 0;     // samples written, modulo the longest ring
    int feedbackCountMask = 0; // the longest ring's mask
    alignas (16) float dampingStates[numLines] {};
    float dampingCoefficient = 0.0f;
    alignas (16) float lfoPhases[numLines / 2] {};
    alignas (16) float lfoIncrements[numLines / 2] {};
    ShimmerShifter shimmerLeft, shimmerRight;
    float shimmerOutLeft = 0.0f, shimmerOutRight = 0.0f;
    DryWetBlend mixer;
    // A new room size is crossfaded to as a new delay time is: every line is read at its length
    // for the old size and for the new one, and the loop gain moves with the share. Moving the
    // lengths instead would raise the pitch of the tail while they shorten, a little more on
    // every pass through the lines, and push it up into a hiss.
    DelayTimeCrossfade size;
    alignas (16) float delayTimes[numLines] {};    // at the size read alone or faded from
    alignas (16) float incomingTimes[numLines] {}; // at the size faded to
    float feedbackGain = 0.0f, incomingFeedbackGain = 0.0f;
    LinearGlide modulation; // the depth in samples
    // Every line that holds the tail, and how many of their values are cleared per host sample
    // once the reverb is out.
    ChunkedClear<16> tail;
    size_t tailValuesPerSample = 1;
    DelayTimeCrossfade predelay;     // samples
    bool predelayLinesSilent = true; // nothing but silence written since prepare, reset or a clearing
    float currentSize = 0.5f, currentDamp = 0.5f, currentPredelay = 0.0f;
    float currentMix = 0.0f, currentMod = 0.2f, currentShimmer = 0.0f;
};
