#pragma once

#include <juce_core/juce_core.h>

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
}
