#pragma once

#include <juce_core/juce_core.h>

class TuningEngine
{
public:
    TuningEngine() = default;

    double getNoteFrequency (int midiNote) const noexcept
    {
        return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    }
};
