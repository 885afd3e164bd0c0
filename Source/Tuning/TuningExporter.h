#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The drawing and the ratio table of the tuning documentation page.

    Both are pure: they read only their arguments and constant data, never a tuning engine, so
    they are safe on any thread and the same input always gives the same output.
*/
class TuningExporter
{
public:
    TuningExporter() = delete;

    /** One common interval: its size in cents (stored rounded, as the page shows it) and its
        ratio as written on the page. */
    struct RatioEntry
    {
        double cents;
        const char* ratio;
    };

    /** The 54 common intervals in their fixed order; on equal distance the page takes the
        earlier row, so the order is part of the table. Built on first use, never modified. */
    static const std::vector<RatioEntry>& getCommonRatios();

    /** The scale as a pitch circle on a 400 x 400 canvas: an equal-division grid, one numbered
        spoke per degree and the note count in the middle.

        `cents` is an interval list (0 first, the period last; the period gets no spoke) and
        `period` the circle's full turn in cents. Elements are one per line with LF line ends;
        the closing tag ends the text without one. */
    static juce::String generatePitchCircleSVG (const std::vector<double>& cents, double period);
};
