#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

/**
    Numbers from outside (the page's arguments, a saved state) turned into ints.

    A plain cast of a double beyond the int range, or of NaN, is undefined behaviour, and in
    practice gives -2147483648 for 1e308. These truncate toward zero as a cast does, read NaN as 0
    and hold anything beyond the range at its nearest end.
*/
namespace SaturatingInt
{
    inline int fromDouble (double value) noexcept
    {
        constexpr auto lowest = std::numeric_limits<int>::min();
        constexpr auto highest = std::numeric_limits<int>::max();

        if (std::isnan (value))
            return 0;

        if (value <= static_cast<double> (lowest))
            return lowest;

        if (value >= static_cast<double> (highest))
            return highest;

        return static_cast<int> (value);
    }

    /** The leading integer of a text, read as juce::String::getIntValue reads it ("12.7" and
        "12 bells" give 12, a text without one gives 0), but held at the int range where
        getIntValue would wrap. */
    inline int fromText (const juce::String& text)
    {
        const auto trimmed = text.trimStart();
        const bool negative = trimmed.startsWithChar ('-');
        const auto digits = trimmed.substring (negative ? 1 : 0).initialSectionContainingOnly ("0123456789");

        // Exact for every value an int holds; hundreds of digits read as infinity, which saturates.
        const auto magnitude = digits.getDoubleValue();
        return fromDouble (negative ? -magnitude : magnitude);
    }
}
