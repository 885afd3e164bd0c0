#pragma once

// The main function of a benchmark program that builds the processor: JUCE is set up around the
// run, as a host sets it up around a plug-in. Include it in one file of the program.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
