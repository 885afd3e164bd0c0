/*
 * Holds a fixed library of 24 tunings and serves it to the page. Each tuning is a list of degrees
 * in cents, starting at 0, with its repeating period kept apart. initializeTunings fills the
 * static vector once, and findById and getListText call it before reading, so either may be called
 * first. withPeriod turns an entry into the list the engine installs. The two text functions give
 * JSON for the page: one is built from the library and the other is a fixed list.
 */
#include "EmbeddedTunings.h"

// Filled only by initializeTunings. Pointers returned by findById point into this vector and stay
// valid because it is never reassigned after the first fill.
std::vector<EmbeddedTuning> EmbeddedTunings::tunings;
// Guards the fill, so later calls neither rebuild the vector nor move its entries.
bool EmbeddedTunings::initialized = false;

namespace
{
    // n equal steps of the 1200-cent octave, from 0 up to but not including the octave. For n = 17
    // the step is about 70.588 cents and the last degree is 16 x 70.588 = 1129.41; the entry gives
    // the 1200 period separately.
    std::vector<double> equalDivisions (int n)
    {
        const double step = 1200.0 / n;
        std::vector<double> cents;
        cents.reserve ((size_t) n);

        for (int k = 0; k < n; ++k)
            cents.push_back (k * step);

        return cents;
    }

    // Thirteen degrees, k = 0 to 12, of one equal step. Thirteen such steps make 1901.955 cents,
    // which is the period the entry gives, so the period itself is left out of the list, as in the
    // other entries.
    std::vector<double> equalBohlenPierce()
    {
        std::vector<double> cents;

        for (int k = 0; k <= 12; ++k)
            cents.push_back (k * 146.30423076923077);

        return cents;
    }

    // Sixteen degrees of 78 cents, from 0 to 1170. The sixteenth step, 16 x 78 = 1248, is the
    // period the entry gives.
    std::vector<double> carlosAlpha()
    {
        std::vector<double> cents;

        for (int k = 0; k <= 15; ++k)
            cents.push_back (k * 78.0);

        return cents;
    }
}

void EmbeddedTunings::initializeTunings()
{
    // Later calls return here, so the vector, and any pointer into it, stays as it was first
    // built.
    if (initialized)
        return;

    // Each entry below fills EmbeddedTuning in field order: id, name, category, description,
    // degrees, period. The computed lists come from the helpers above.
    tunings.clear();

    // Carlos Beta and Gamma are typed in at one decimal, as published, rather than computed as
    // k x step: the products would differ from the published values in the last bits (3 x 63.8).
    // clang-format off
    tunings = {
        { "historical/young1799", "Young 1799", "Historical",
          "Thomas Young's well-temperament from 1799. Balanced for all keys.",
          { 0, 93.9, 195.8, 297.8, 391.7, 499.6, 591.7, 697.6, 795.8, 893.7, 999.6, 1091.7 }, 1200.0 },
        { "historical/neidhardt", "Neidhardt III", "Historical",
          "Johann Neidhardt's circulating temperament (1724). Popular in Germany.",
          { 0, 94.1, 196.1, 296.1, 392.2, 498, 592.2, 698, 796.1, 894.1, 996.1, 1092.2 }, 1200.0 },
        { "historical/kellner", "Kellner Bach", "Historical",
          "Herbert Kellner's reconstruction of Bach's tuning (1975).",
          { 0, 90.2, 194.5, 294.1, 386.3, 498, 588.3, 696.1, 792.2, 890.2, 996.1, 1088.3 }, 1200.0 },
        { "historical/lehman", "Bach/Lehman", "Historical",
          "Bradley Lehman's interpretation of Bach's WTC tuning (2005).",
          { 0, 98, 196.1, 298, 392.2, 502, 596.1, 698, 796.1, 894.1, 1000, 1094.1 }, 1200.0 },
        { "historical/valotti", "Valotti", "Historical",
          "Francesco Valotti's temperament (c.1754). Smooth modulations.",
          { 0, 94.1, 196.1, 298, 392.2, 502, 592.2, 698, 796.1, 894.1, 1000, 1090.2 }, 1200.0 },
        { "just/ptolemy", "Ptolemy Intense Diatonic", "Just Intonation",
          "Ancient Greek tuning by Ptolemy. Pure 5ths and 3rds on white keys.",
          { 0, 111.7, 203.9, 315.6, 386.3, 498, 609.8, 702, 813.7, 884.4, 1017.6, 1088.3 }, 1200.0 },
        { "just/5limit", "5-Limit JI", "Just Intonation",
          "5-limit just intonation. Pure major and minor triads in C.",
          { 0, 111.7, 203.9, 315.6, 386.3, 498, 582.5, 702, 813.7, 884.4, 1017.6, 1088.3 }, 1200.0 },
        { "just/7limit", "7-Limit JI", "Just Intonation",
          "7-limit just intonation. Includes septimal minor 7th (7/4).",
          { 0, 111.7, 203.9, 315.6, 386.3, 498, 582.5, 702, 813.7, 884.4, 968.8, 1088.3 }, 1200.0 },
        { "just/partch43", "Partch 43-Tone", "Just Intonation",
          "Harry Partch's 43-tone 11-limit scale. Microtonal masterwork.",
          { 0, 21.5, 53.3, 84.5, 111.7, 150.6, 182.4, 203.9, 231.2, 266.9, 294.1, 315.6, 347.4, 386.3,
            417.5, 435.1, 470.8, 498, 519.5, 551.3, 582.5, 617.5, 648.7, 680.5, 702, 729.2, 764.9, 782.5,
            813.7, 852.6, 884.4, 905.9, 933.1, 968.8, 996.1, 1017.6, 1049.4, 1088.3, 1115.5, 1146.7, 1178.5 },
          1200.0 },
        { "edo/17", "17-EDO", "Equal Divisions",
          "17 equal divisions. Good approximation of Pythagorean tuning.", equalDivisions (17), 1200.0 },
        { "edo/19", "19-EDO", "Equal Divisions",
          "19 equal divisions. Excellent 1/3-comma meantone approximation.", equalDivisions (19), 1200.0 },
        { "edo/22", "22-EDO", "Equal Divisions",
          "22 equal divisions. Good septimal intervals (7-limit).", equalDivisions (22), 1200.0 },
        { "edo/31", "31-EDO", "Equal Divisions",
          "31 equal divisions. Nearly pure 5ths and 3rds. Popular for xenharmonic.", equalDivisions (31), 1200.0 },
        { "edo/41", "41-EDO", "Equal Divisions",
          "41 equal divisions. Excellent 5-limit and 7-limit approximations.", equalDivisions (41), 1200.0 },
        { "edo/53", "53-EDO", "Equal Divisions",
          "53 equal divisions. Nearly perfect 5ths, used in Turkish music theory.", equalDivisions (53), 1200.0 },
        { "nonoctave/bohlenpierceET", "Bohlen-Pierce (Equal)", "Non-Octave",
          "13 equal divisions of 3:1 tritave. No octaves, rich in 3:5:7 harmonies.", equalBohlenPierce(), 1901.955 },
        { "nonoctave/alpha", "Carlos Alpha", "Non-Octave",
          "Wendy Carlos' Alpha scale (78c steps). 15.385 steps/octave.", carlosAlpha(), 1248.0 },
        { "nonoctave/beta", "Carlos Beta", "Non-Octave",
          "Wendy Carlos' Beta scale (63.8c steps). 18.809 steps/octave.",
          { 0, 63.8, 127.6, 191.4, 255.2, 319, 382.8, 446.6, 510.4, 574.2, 638, 701.8, 765.6, 829.4, 893.2,
            957, 1020.8, 1084.6, 1148.4 },
          1212.2 },
        { "nonoctave/gamma", "Carlos Gamma", "Non-Octave",
          "Wendy Carlos' Gamma scale (35.1c steps). 34.188 steps/octave.",
          { 0, 35.1, 70.2, 105.3, 140.4, 175.5, 210.6, 245.7, 280.8, 315.9, 351, 386.1, 421.2, 456.3, 491.4,
            526.5, 561.6, 596.7, 631.8, 666.9, 702 },
          737.1 },
        { "world/arabic24", "Arabic 24-TET", "World",
          "24-tone equal temperament. Includes quarter tones for Arabic maqamat.", equalDivisions (24), 1200.0 },
        { "world/turkish", "Turkish Makam", "World",
          "53-comma based Turkish tuning. Traditional Makam intervals.",
          { 0, 90.2, 180.5, 203.9, 294.1, 384.4, 407.8, 498, 588.3, 678.5, 701.9, 792.2, 882.4, 905.9, 996.1,
            1086.3, 1109.8 },
          1200.0 },
        { "world/shruti22", "Indian 22-Shruti", "World",
          "Traditional Indian 22-shruti system. Basis for raga intonation.",
          { 0, 90.2, 111.7, 182.4, 203.9, 294.1, 315.6, 386.3, 407.8, 498, 519.6, 590.2, 609.8, 701.9, 792.2,
            813.7, 884.4, 905.9, 996.1, 1017.6, 1088.3, 1109.8 },
          1200.0 },
        { "world/slendro", "Gamelan Slendro", "World",
          "Javanese 5-tone slendro. Approximately equal pentatonic.",
          { 0, 240, 480, 720, 960 }, 1200.0 },
        { "world/pelog", "Gamelan Pelog", "World",
          "Javanese 7-tone pelog. Unequal, with characteristic narrow and wide steps.",
          { 0, 120, 270, 540, 670, 780, 950 }, 1200.0 },
    };
    // clang-format on

    initialized = true;
}

const EmbeddedTuning* EmbeddedTunings::findById (const juce::String& id)
{
    // Fills the library first, so a lookup needs no earlier call.
    initializeTunings();

    // A linear search in library order. The literal id becomes a String and is compared with ==,
    // which is case-sensitive, so "EDO/19" finds nothing.
    for (const auto& tuning : tunings)
        if (id == juce::String::fromUTF8 (tuning.id))
            return &tuning;

    // An unknown or empty id ends here, so callers must check for null.
    return nullptr;
}

std::vector<double> EmbeddedTunings::withPeriod (const EmbeddedTuning& tuning)
{
    // Copies the degrees, so the library entry keeps its list without the period. Slendro's {0,
    // 240, 480, 720, 960} becomes six values ending in 1200.
    auto cents = tuning.intervals;
    cents.push_back (tuning.period);
    return cents;
}

juce::String EmbeddedTunings::getListText()
{
    // Fills the library first, as findById does.
    initializeTunings();

    // No library text holds a quote or a backslash, so the texts go in as they are.
    juce::StringArray objects;

    // noteCount is the number of degrees, counting 0 and leaving out the period. It is 12 for the
    // historical entries, 17 for 17-EDO and 13 for the equal Bohlen-Pierce entry.
    for (const auto& tuning : tunings)
        objects.add (juce::String ("{\"id\":\"") + tuning.id
                     + "\",\"name\":\"" + tuning.name
                     + "\",\"category\":\"" + tuning.category
                     + "\",\"noteCount\":" + juce::String ((int) tuning.intervals.size()) + "}");

    // Joined with commas and no spaces into one JSON array in library order.
    return "[" + objects.joinIntoString (",") + "]";
}

juce::String EmbeddedTunings::getCategoriesText()
{
    // The five names are written out by hand. They match the category strings of the entries, so a
    // new category must be added here as well.
    return "[\"Historical\",\"Just Intonation\",\"Equal Divisions\",\"Non-Octave\",\"World\"]";
}
