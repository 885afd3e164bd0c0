#pragma once

#include <juce_core/juce_core.h>

/** Where a delay line is read, and how it moves to a new delay time: by a short crossfade from a
    read at the old time to a read at the new one.

    Moving the read position itself would bend the pitch of everything read on the way, by the
    speed it moves at; a far move in little time would sweep whole octaves. A crossfade reads both
    places at their own pitch and lands in a fixed time however far apart they are.

    While a crossfade runs, new times wait: the latest one set is faded to once the running one
    ends, so a time set once is heard within one fade, and a moving automation lane is followed at
    most two fades behind. Once landed there is one read at exactly the time set, so a time that
    holds gives the very numbers a fixed read gives. After prepare and reset the first time is
    taken at once, as it is by jumpTo and land, for a line that is not heard or holds nothing.
*/
class DelayTimeCrossfade
{
public:
    /** How long one crossfade takes. */
    static constexpr double fadeSeconds = 0.02;

    void prepare (double sampleRate) noexcept
    {
        length = juce::jmax (1, (int) std::lround (fadeSeconds * sampleRate));
        reset();
    }

    /** The next time set is taken at once. */
    void reset() noexcept { jumpsToNext = true; }

    /** The delay to move to, in samples. */
    void setTarget (float delay) noexcept
    {
        if (jumpsToNext)
            return jumpTo (delay);

        if (isFading())
            waiting = delay;
        else if (delay != current)
            start (delay);
    }

    /** Takes a delay at once, dropping any crossfade on the way. */
    void jumpTo (float delay) noexcept
    {
        current = incoming = waiting = delay;
        position = length;
        jumpsToNext = false;
    }

    /** Takes the latest time set at once, as jumpTo does: for a line that has held only silence,
        where both reads would read nothing. */
    void land() noexcept { jumpTo (waiting); }

    bool isFading() const noexcept { return position < length; }

    /** The delay read alone once landed, and the one faded from while a crossfade runs. */
    float getDelay() const noexcept { return current; }

    /** The delay a crossfade runs to. */
    float getIncomingDelay() const noexcept { return incoming; }

    /** While a crossfade runs, steps it by one sample: the share of the incoming read in this
        sample, 0-1, on a curve whose slope is 0 at both ends, so the fade neither starts nor stops
        with a kink. True in the sample that ends the fade (share 1): from the next one on the
        incoming time is the delay, and the latest time that waited is faded to. */
    bool next (float& share) noexcept
    {
        const float x = (float) ++position / (float) length;
        share = x * x * (3.0f - 2.0f * x);

        if (position < length)
            return false;

        share = 1.0f;
        current = incoming;
        if (waiting != current)
            start (waiting);
        return true;
    }

private:
    void start (float delay) noexcept
    {
        incoming = waiting = delay;
        position = 0;
    }

    float current = 0.0f, incoming = 0.0f, waiting = 0.0f;
    int length = 1, position = 1;
    bool jumpsToNext = true;
};
