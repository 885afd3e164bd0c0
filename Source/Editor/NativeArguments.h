#pragma once

#include "Common/SaturatingInt.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** How the native functions read what the page passed them. Every function checks its count before
    it reads anything, so a short list never reaches a conversion.
*/
namespace NativeArguments
{
    /** True when at least count arguments arrived. */
    inline bool has (const juce::Array<juce::var>& args, int count) noexcept
    {
        return args.size() >= count;
    }

    /** True when at least count arguments arrived and the first count of them are strings: where the
        page contract asks for a string, any other kind counts as missing.
    */
    inline bool hasStrings (const juce::Array<juce::var>& args, int count) noexcept
    {
        if (! has (args, count))
            return false;

        for (int i = 0; i < count; ++i)
            if (! args.getReference (i).isString())
                return false;

        return true;
    }

    /** An argument as an int, as juce::var converts it (a number truncated toward zero, a text by its
        leading integer), but saturating at the int range and reading NaN as 0.
    */
    inline int toInt (const juce::var& argument)
    {
        if (argument.isString())
            return SaturatingInt::fromText (argument.toString());

        return SaturatingInt::fromDouble (static_cast<double> (argument));
    }

    /** An argument as a number, as juce::var converts it, except that NaN (which a text such as "nan"
        gives) reads as 0 like any other non-number: NaN would slip through every limit after it.
    */
    inline double toNumber (const juce::var& argument)
    {
        const auto value = static_cast<double> (argument);
        return std::isnan (value) ? 0.0 : value;
    }
}
