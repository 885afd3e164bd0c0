#pragma once

#include "Common/LinearGlide.h"

#include <vector>

/** A LinearGlide whose path is averaged over a short window, so that its speed rises and falls in
    straight ramps instead of jumping where a move starts and ends. What a delay line's read
    position needs: a jump in its speed is a jump in pitch, heard as a click. Each move lands
    exactly on its target, one window after the straight line would. After prepare or reset the
    first target is jumped to.
*/
class EasedGlide
{
public:
    /** Sizes the window (allocates); the next target is jumped to. */
    void prepare (int windowSamples)
    {
        window.assign ((size_t) juce::jmax (1, windowSamples), 0.0f);
        reset();
    }

    /** The next target is jumped to. */
    void reset() noexcept
    {
        line.reset();
        jumpsToNext = true;
    }

    /** Glides to newTarget: a straight line over the given number of samples, eased by the window. */
    void setTarget (float newTarget, int samples) noexcept
    {
        line.setTarget (newTarget, samples);

        if (jumpsToNext)
        {
            std::fill (window.begin(), window.end(), newTarget);
            sum = (double) newTarget * (double) window.size();
            value = newTarget;
            settling = 0;
            jumpsToNext = false;
        }
        else if (line.isGliding())
        {
            settling = (int) window.size();
        }
    }

    /** The value of the next sample. */
    float next() noexcept
    {
        if (! isGliding())
            return value;

        const float x = line.next();
        sum += (double) x - (double) window[position];
        window[position] = x;
        position = position + 1 == window.size() ? 0 : position + 1;

        if (line.isGliding())
            settling = (int) window.size();
        else
            --settling;

        // Once the window holds nothing but the target, the value is the target itself.
        value = settling > 0 ? (float) (sum / (double) window.size()) : x;
        return value;
    }

    float get() const noexcept { return value; }
    float getTarget() const noexcept { return line.getTarget(); }
    bool isGliding() const noexcept { return settling > 0; }
    int samplesLeft() const noexcept { return line.samplesLeft() + (line.isGliding() ? (int) window.size() : settling); }

private:
    LinearGlide line;
    std::vector<float> window;
    size_t position = 0;
    double sum = 0.0;
    float value = 0.0f;
    int settling = 0; // samples until the window holds only the target
    bool jumpsToNext = true;
};
