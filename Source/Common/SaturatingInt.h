#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

/**
    Numbers from outside (the page's arguments, a saved state, a Scala file) turned into ints.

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

    /** The leading integer of a text, read as juce::String::getIntValue reads it (leading white
        space skipped, "12.7" and "12 bells" give 12, a text without one gives 0), but held at the
        int range where getIntValue would wrap: "4294967308" is no 12. */
    inline int fromText (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        // One past the largest int is enough to tell every overflow, either way.
        constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
        juce::int64 magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = std::min (magnitude * 10 + (juce::int64) (*p - '0'), limit);

        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   negative ? -magnitude : magnitude);
    }
}
