#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

// Every test program runs with HOME, XDG_DATA_HOME and the Documents folder inside a fresh
// temporary folder, so nothing a test does can reach the real home folder.
static std::string isolateHomeFolder()
{
    char pattern[] = "/tmp/tollvane-test-home-XXXXXX";
    const char* dir = mkdtemp (pattern);
    if (dir == nullptr)
        return {};

    const std::string home (dir);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    return home;
}

int main (int argc, char** argv)
{
    const auto home = isolateHomeFolder();
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        // The parameter state starts a timer, and JUCE asserts without a message manager.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (! home.empty())
        juce::File (home).deleteRecursively();
    return result;
}
