#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace tollvane::test
{
    // The presets folder as the platform defines it, worked out independently of the manager.
    inline juce::File expectedPresetsFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Tollvane/Presets");
    }

    // True inside the temporary home folder every test program runs in (see TestMain.cpp).
    inline bool inTemporaryHome()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().startsWith ("/tmp/tollvane-test-home-");
    }

    // Clears the presets folder before the processor exists, so each test starts from the
    // first-run install, and leaves nothing behind for the next one. Outside the temporary home
    // folder it fails the test and deletes nothing.
    struct FreshPresetsFolder
    {
        FreshPresetsFolder() { clear(); }
        ~FreshPresetsFolder() { clear(); }

    private:
        static void clear()
        {
            const bool safe = inTemporaryHome();
            EXPECT_TRUE (safe) << "the presets folder is only cleared inside the test's temporary home folder";

            if (safe)
                expectedPresetsFolder().deleteRecursively();
        }
    };
}
