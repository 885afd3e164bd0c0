#pragma once

#include "Common/SaturatingInt.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <initializer_list>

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

    /** Why the first arguments, one per subject ("the name"), are not all strings, or empty when
        they are: `missing` when too few arrived, else "the name is not text" for the first that
        is no string. Where the page contract asks for a string, any other kind counts as missing;
        a string the page sent with a zero character in it arrives as null, as JUCE's strings
        cannot hold one.
    */
    inline juce::String whyNotStrings (const juce::Array<juce::var>& args, std::initializer_list<const char*> subjects,
                                       const char* missing)
    {
        if (! has (args, (int) subjects.size()))
            return missing;

        int i = 0;
        for (const auto* subject : subjects)
            if (! args.getReference (i++).isString())
                return juce::String (subject) + " is not text";

        return {};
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
