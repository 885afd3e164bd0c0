#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One ready-made tuning of the library.

    The texts are string literals with static lifetime; only the interval list owns memory.
*/
struct EmbeddedTuning
{
    const char* id;                // stable key such as "edo/19"; the page loads entries by it
    const char* name;              // display name, becomes the engine's scale name when loaded
    const char* category;          // "Historical", "Just Intonation", "Equal Divisions", "Non-Octave" or "World"
    const char* description;       // one line, kept with the record
    std::vector<double> intervals; // degrees in cents, 0 first, the period not included
    double period;                 // the repeating interval in cents
};

/** The library of 24 embedded tunings, built once on first use.

    Only the message thread touches the library (the page's tuning functions), which is why the
    fill takes no lock: every reader calls initializeTunings() first on that same thread.
*/
class EmbeddedTunings
{
public:
    EmbeddedTunings() = delete;

    /** Fills `tunings` on the first call; later calls return at once. */
    static void initializeTunings();

    /** The first entry whose id equals `id` byte for byte, or nullptr. Fills the library first. */
    static const EmbeddedTuning* findById (const juce::String& id);

    /** The entry's interval list ready to install: its degrees followed by its period. */
    static std::vector<double> withPeriod (const EmbeddedTuning& tuning);

    /** The library as the page receives it: a JSON array without spaces of
        {"id","name","category","noteCount"} objects in library order. Fills the library first. */
    static juce::String getListText();

    /** The five category names as a JSON array without spaces (a fixed list, not read from the library). */
    static juce::String getCategoriesText();

    static std::vector<EmbeddedTuning> tunings;
    static bool initialized;
};
