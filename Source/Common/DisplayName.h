#pragma once

#include <juce_core/juce_core.h>

/** Names the page shows (scales, presets): whatever a file, a saved state or the page hands in is
    cut to a length a line of the page can show, where it enters, so a name many megabytes long
    never reaches the page, a saved state or a preset. */
namespace DisplayName
{
    /** In characters: above the 250 bytes a preset's file name can hold, so no name a file gives
        is ever cut. */
    constexpr int maxLength = 256;

    inline juce::String cut (const juce::String& name)
    {
        // Counted only up to the limit: a huge name is not walked to its end.
        auto end = name.getCharPointer();

        for (int i = 0; i < maxLength; ++i)
            if (end.getAndAdvance() == 0)
                return name;

        return end.isEmpty() ? name : juce::String (name.getCharPointer(), end);
    }
}
