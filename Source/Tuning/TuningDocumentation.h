#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The tuning documentation page: a self-contained HTML file describing one tuning, with its
    metadata, a pitch circle and a table of every degree against the nearest common ratio.

    A pure function of the tuning it is given: the caller reads the engine and writes the text
    to the file the user chose (UTF-8, no byte-order mark). Every text that comes from the user
    (the scale name) is escaped where it enters the page.
*/
class TuningDocumentation
{
public:
    TuningDocumentation() = delete;

    /** A keyboard mapping's anchor: the MIDI note that its reference frequency is given for, and
        the frequency that note is tuned to (master tune included). */
    struct MappingReference
    {
        int note = 69;
        double frequency = 440.0;
    };

    /** What the page shows of a tuning, as the engine holds it. */
    struct Tuning
    {
        juce::String name;
        std::vector<double> intervals;     // cents from 0, the period last
        int notes = 0;                     // degrees per period
        double referenceFrequency = 440.0; // master tune, A4
        double octaveStretch = 1.0;
        std::optional<MappingReference> mappingReference; // only while a keyboard mapping is active
    };

    /** The whole page, every line ending in CR LF except the last. `date` is shown in the footer
        (see dateText). */
    static juce::String buildPage (const Tuning& tuning, const juce::String& date);

    /** "YYYY-MM-DD HH:MM" in local time. */
    static juce::String dateText (juce::Time time);

    /** The period the page documents: the list's last entry when it is above 0, else 1200. */
    static double periodOf (const std::vector<double>& intervals);

    /** The ratio text of the common interval nearest to `cents`, if one lies within 5 cents (the
        earlier row on a tie), else "~" and the rounded cents and "c", such as "~145c". */
    static juce::String ratioText (double cents);

    /** The text with &, <, > and " written as character references. */
    static juce::String escape (const juce::String& text);
};
