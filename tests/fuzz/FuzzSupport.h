#pragma once

#include "Processor/PluginProcessor.h"
#include "ScopedEnvironment.h"

#include <cmath>
#include <memory>

namespace tollvane::fuzz
{
    // One processor for the whole run, in a home folder of its own (the constructor writes the
    // factory presets), with JUCE initialised as a host would have it.
    struct FuzzHost
    {
        FuzzHost()
        {
            processor->getStateInformation (baseline);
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

        tollvane::test::TemporaryHomeFolder home { "tollvane-fuzz-home-" };
        juce::ScopedJuceInitialiser_GUI juceInit;
        std::unique_ptr<TollvaneAudioProcessor> processor = std::make_unique<TollvaneAudioProcessor>();
        juce::MemoryBlock baseline;
    };

    inline FuzzHost& host()
    {
        static FuzzHost instance;
        return instance;
    }
}
