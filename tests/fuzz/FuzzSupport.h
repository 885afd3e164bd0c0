#pragma once

#include "Processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace tollvane::fuzz
{
    // One processor for the whole run, in a home folder of its own (the constructor writes the
    // factory presets), with JUCE initialised as a host would have it.
    struct FuzzHost
    {
        FuzzHost()
        {
            char pattern[] = "/tmp/tollvane-fuzz-home-XXXXXX";
            if (const char* dir = mkdtemp (pattern))
            {
                const std::string home (dir);
                homeFolder = home;
                setenv ("HOME", home.c_str(), 1);
                setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            }

            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            processor = std::make_unique<TollvaneAudioProcessor>();
            processor->getStateInformation (baseline);
        }

        ~FuzzHost()
        {
            processor.reset();
            if (! homeFolder.empty())
                juce::File (homeFolder).deleteRecursively();
        }

        // Each input starts from the same state, so a crash reproduces from its input alone.
        void resetToBaseline()
        {
            processor->setStateInformation (baseline.getData(), (int) baseline.getSize());
        }

        // Whatever the input, every parameter must end up a normalised, finite value.
        void checkParameters() const
        {
            for (auto* p : processor->getParameters())
            {
                const auto v = p->getValue();
                if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                    __builtin_trap();
            }
        }

        std::string homeFolder;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        std::unique_ptr<TollvaneAudioProcessor> processor;
        juce::MemoryBlock baseline;
    };

    inline FuzzHost& host()
    {
        static FuzzHost instance;
        return instance;
    }
}
