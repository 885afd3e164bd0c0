#pragma once

#include "Tuning/ScalaFormats.h"
#include "Tuning/TuningEngine.h"

#include <optional>

/** Moves Scala scales and keyboard mappings between their pure form (ScalaFormats) and the tuning
    engine, for the editor's file natives and the saved state alike, so a file and a restored
    project install a mapping the same way.

    Message thread only: these take the engine's scale lock.
*/
class ScalaBridge
{
public:
    ScalaBridge() = delete;

    /** Installs a read scale under its description (or `fallbackName` when that is empty), marks
        the temperament as custom and answers the engine's new tuning name. */
    static juce::String installScale (TuningEngine& engine, const ScalaScale& scale, const juce::String& fallbackName);

    /** Installs a mapping with its own reference frequency (when it names a usable one) and
        rebuilds the table. */
    static void installMapping (TuningEngine& engine, const KeyboardMapping& mapping);

    /** The engine's scale name and list, read together under the scale lock. */
    struct ScaleSnapshot
    {
        juce::String name;
        std::vector<double> intervals;
        int scaleSize = 0;
    };

    static ScaleSnapshot readScale (TuningEngine& engine);

    /** The engine's mapping fields, scale name and list length, read together under the scale lock. */
    struct MappingSnapshot
    {
        juce::String scaleName;
        KeyboardMapping fields;
        bool active = false;
        int intervalCount = 0;
    };

    static MappingSnapshot readMapping (const TuningEngine& engine);

    /** The active mapping as a saved-state object (its fields and reference frequency), or void
        while no mapping is loaded. */
    static juce::var mappingToState (const TuningEngine& engine);

    /** A mapping from a saved-state object; empty when the value is not such an object, a field
        is missing or out of range, or the mapping is longer than ScalaFormats::maxMapSize. */
    static std::optional<KeyboardMapping> mappingFromState (const juce::var& state);
};
