#include "ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Every test program runs with its home folder, data, config and Documents folders inside a
    // fresh temporary folder, so nothing a test does can reach the real home folder.
    const tollvane::test::TemporaryHomeFolder home ("tollvane-test-home-");
    ::testing::InitGoogleTest (&argc, argv);

    // The parameter state starts a timer, and JUCE asserts without a message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
