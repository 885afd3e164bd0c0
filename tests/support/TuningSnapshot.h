/*
 * Captures everything a tuning change can alter in one comparable value: the sounding frequency of
 * every note, the scale's intervals and name, its keyboard-mapping fields and the engine's
 * reference frequency. A test takes one snapshot before an operation and one after, and compares
 * them with == to show that a refused load left the engine untouched.
 */
#pragma once

#include "Tuning/TuningEngine.h"

#include <vector>

namespace tollvane::test
{
    // What every note sounds at now, from note 0 up.
    inline std::vector<double> noteFrequencies (const TuningEngine& engine)
    {
        std::vector<double> hz;
        // Walks every note slot the engine has, so the vector's index is the MIDI note number.
        for (int note = 0; note < TuningEngine::numNotes; ++note)
            hz.push_back (engine.getNoteFrequency (note));
        return hz;
    }

    // Everything a tuning change can touch, so a test can show that a refused load changed nothing.
    struct TuningSnapshot
    {
        std::vector<double> frequencies, intervals;
        juce::String name;
        int mapSize = 0, firstNote = 0, lastNote = 0, middleNote = 0, referenceNote = 0, formalOctave = 0;
        std::vector<int> mapping;
        bool active = false;
        double reference = 0, mappingReference = 0;

        explicit TuningSnapshot (TuningEngine& e) : frequencies (noteFrequencies (e))
        {
            // All scale fields are copied from the one value lockScale returns, not fetched one at
            // a time.
            const auto scale = e.lockScale();
            intervals = scale->intervals;
            name = scale->scaleName;
            mapSize = scale->kbmMapSize;
            firstNote = scale->kbmFirstNote;
            lastNote = scale->kbmLastNote;
            middleNote = scale->kbmMiddleNote;
            referenceNote = scale->kbmReferenceNote;
            formalOctave = scale->kbmFormalOctave;
            mapping = scale->kbmMapping;
            active = scale->kbmActive;
            // The reference frequency is an atomic on the engine itself, not a scale field, so it
            // is read separately.
            reference = e.referenceFrequency.load();
            mappingReference = scale->kbmReferenceFrequency;
        }

        bool operator== (const TuningSnapshot& o) const noexcept
        {
            // Doubles are compared exactly: an unchanged engine must give bit-identical values, so
            // any drift at all counts as a change.
            return frequencies == o.frequencies && intervals == o.intervals && name == o.name && mapSize == o.mapSize
                && firstNote == o.firstNote && lastNote == o.lastNote && middleNote == o.middleNote
                && referenceNote == o.referenceNote && formalOctave == o.formalOctave && mapping == o.mapping
                && active == o.active && reference == o.reference
                && mappingReference == o.mappingReference;
        }
    };
}
