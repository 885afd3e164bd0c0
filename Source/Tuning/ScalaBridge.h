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
        the temperament as custom and answers the engine's new tuning name. Empty, with nothing
        changed, when the engine refuses the list (a scale read by ScalaFormats never is: its
        pitches and its count lie within the engine's bounds). */
    static std::optional<juce::String> installScale (TuningEngine& engine, const ScalaScale& scale,
                                                     const juce::String& fallbackName);

    /** Installs a checked mapping (see ScalaFormats::checkedMapping) with its own reference
        frequency, or master tune as the reference when it names none, and rebuilds the table. */
    static void installMapping (TuningEngine& engine, const KeyboardMapping& mapping);

    /** Drops the active mapping, if any: every key plays the plain path again. */
    static void removeMapping (TuningEngine& engine);

    /** The engine's scale name and list, read together under the scale lock. */
    struct ScaleSnapshot
    {
        juce::String name;
        std::vector<double> intervals;
        int scaleSize = 0;
    };

    static ScaleSnapshot readScale (TuningEngine& engine);

    /** The engine's mapping fields (its own reference frequency among them), scale name and
        list length, read together under the scale lock. */
    struct MappingSnapshot
    {
        juce::String scaleName;
        KeyboardMapping fields;
        bool active = false;
        int intervalCount = 0;
    };

    static MappingSnapshot readMapping (TuningEngine& engine);

    /** The mapping a saved .kbm file holds, with the scale name: the active mapping as installed;
        while none is, the mapping that plays what the plain path plays, in the engine and in any
        other Scala reader: linear (map size 0), every key from 0 to 127, with the tonic's key
        (60 + tonic) as middle and reference note at the frequency it sounds at now. */
    static MappingSnapshot mappingToWrite (TuningEngine& engine);

    /** The active mapping as a saved-state object (its fields and reference frequency), or void
        while no mapping is loaded. */
    static juce::var mappingToState (TuningEngine& engine);

    /** A mapping from a saved-state object, checked as a file's is (ScalaFormats::checkedMapping);
        empty when the value is not such an object, a field other than the reference frequency is
        missing or not a whole number that fits an int, or the check refuses it. */
    static std::optional<KeyboardMapping> mappingFromState (const juce::var& state);
};
