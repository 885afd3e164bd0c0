#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class TuningEngine
{
public:
    TuningEngine()
    {
        for (auto& slot : noteBend)
            slot.store (noBend, std::memory_order_relaxed);
    }

    double getNoteFrequency (int midiNote) const noexcept
    {
        const auto n = juce::jlimit (0, 127, midiNote);
        const double table = 440.0 * std::pow (2.0, (n - 69) / 12.0);
        const float b = getNoteBend (n);
        return (b >= -1.0f && b <= 1.0f) ? table * std::pow (2.0, (double) (b * getPitchBendRange()) / 12.0) : table;
    }

    void setNoteBend (int midiNote, int wheelPosition) noexcept
    {
        noteBend[(size_t) juce::jlimit (0, 127, midiNote)].store (
            juce::jlimit (-1.0f, 1.0f, (float) (wheelPosition - 8192) / 8192.0f), std::memory_order_relaxed);
    }

    void clearNoteBend (int midiNote) noexcept
    {
        noteBend[(size_t) juce::jlimit (0, 127, midiNote)].store (noBend, std::memory_order_relaxed);
    }

    // The note's bend slot, -1..1; any value outside that range means no bend.
    float getNoteBend (int midiNote) const noexcept
    {
        return noteBend[(size_t) juce::jlimit (0, 127, midiNote)].load (std::memory_order_relaxed);
    }

    float getPitchBendRange() const noexcept { return pitchBendRange.load (std::memory_order_relaxed); }
    void setPitchBendRange (float semitones) noexcept
    {
        pitchBendRange.store (juce::jlimit (1.0f, 48.0f, semitones), std::memory_order_relaxed);
    }

private:
    static constexpr float noBend = 2.0f;
    std::atomic<float> pitchBendRange { 2.0f };
    std::array<std::atomic<float>, 128> noteBend;
};
