#pragma once

#include <juce_core/juce_core.h>

// A call of a page function as the tests compare it: the name, then its arguments as JSON on one
// line, e.g. "updateMeterLevels [50, 0]".
inline juce::String pageCallText (const juce::String& function, const juce::var& arguments)
{
    return function + " " + juce::JSON::toString (arguments, true);
}
