#pragma once

#include <juce_core/juce_core.h>

/** A value that moves to each new target in a straight line, one step per sample, and lands
    exactly on it: once there, it is the target itself, so a value that holds gives the very
    numbers a fixed one gives. After construction or reset the first target is jumped to, so
    nothing glides in from a value that was never set.
*/
class LinearGlide
{
public:
    /** The next target is jumped to. */
    void reset() noexcept { jumpsToNext = true; }

    /** Glides to newTarget over the given number of samples (at least one); a target equal to the
        current one changes nothing. */
    void setTarget (float newTarget, int samples) noexcept
    {
        if (jumpsToNext)
        {
            value = target = newTarget;
            remaining = 0;
            jumpsToNext = false;
            return;
        }

        if (newTarget == target)
            return;

        target = newTarget;
        remaining = juce::jmax (1, samples);
        step = (target - value) / (float) remaining;
    }

    /** The value of the next sample. */
    float next() noexcept
    {
        if (remaining > 0)
            value = --remaining == 0 ? target : value + step;
        return value;
    }

    /** Moves on by a number of samples at once. */
    void skip (int samples) noexcept
    {
        if (samples >= remaining)
        {
            value = target;
            remaining = 0;
        }
        else if (samples > 0)
        {
            value += step * (float) samples;
            remaining -= samples;
        }
    }

    float get() const noexcept { return value; }
    float getTarget() const noexcept { return target; }
    bool isGliding() const noexcept { return remaining > 0; }
    int samplesLeft() const noexcept { return remaining; }

private:
    float value = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0;
    bool jumpsToNext = true;
};
