#pragma once

#include "Presets/VelmoraPresetManager.h"

#include <vector>

/**
    The 25 factory presets in five categories of five, as constant data.

    Every preset sets the same 26 core parameters. Five optional groups (bloom fine controls,
    pitch envelope, low-pass filter, nonlinear effects, partial tuning) are set by some presets
    only; a preset that leaves a group out gets that group's defaults, so each factory preset
    sounds the same whatever was loaded before it. Effects other than the reverb mix, the output
    gain and the tuning parameters are never part of a factory preset, so browsing presets keeps
    the user's tuning and effects.
*/
struct FactoryPresets
{
    /** The 25 records in install order, each holding the 39 values of its file: the table's
        values in each parameter's own units, and for groups a preset leaves out, the parameter's
        default taken from the parameter state. */
    static std::vector<VelmoraPresetManager::FactoryPresetDef> create (const juce::AudioProcessorValueTreeState& apvts);

    static constexpr int numPresets = 25;
    static constexpr int numCoreParameters = 26;
    static constexpr int numOptionalParameters = 13;
};
