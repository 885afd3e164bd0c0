#pragma once

#include "Tuning/ScalaFormats.h"

#include <juce_core/juce_core.h>

namespace tollvane::test
{
    // The shared Scala test files. The shared folder sits beside the main checkout, which a
    // worktree may be nested below, so look for it upwards from the source folder.
    inline juce::File scalaTestDataFolder()
    {
        for (auto dir = juce::File (TOLLVANE_SOURCE_DIR); dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        {
            const auto candidate = dir.getChildFile ("shared/testdata/scala");
            if (candidate.isDirectory())
                return candidate;
        }

        return juce::File (TOLLVANE_SHARED_DIR).getChildFile ("testdata/scala");
    }

    // A file's text as the Scala natives read it: its bytes through the decoder.
    inline juce::String scalaFileText (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return ScalaFormats::decodeText (bytes.getData(), bytes.getSize());
    }
}
