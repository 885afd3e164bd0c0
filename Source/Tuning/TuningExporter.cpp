/*
 * Produces the two pieces of the tuning documentation page: a constant table of common intervals
 * with their ratios, and an SVG pitch circle drawn from an interval list. The drawing uses a 400 x
 * 400 canvas centred at (200, 200): angleOf turns a fraction of the period into an angle, pointAt
 * turns a radius and angle into whole-pixel coordinates, and generatePitchCircleSVG writes the
 * elements in drawing order, background first.
 */
#include "TuningExporter.h"

#include <cmath>

// A function-local static, so the vector is built on the first call only; the rows run in
// ascending cents, each equal-tempered step beside its nearby just ratios (700.0 beside 702.0).
const std::vector<TuningExporter::RatioEntry>& TuningExporter::getCommonRatios()
{
    // clang-format off
    static const std::vector<RatioEntry> ratios {
        { 0.0, "1/1" },        { 21.5, "81/80" },      { 70.7, "25/24" },      { 84.5, "21/20" },
        { 90.2, "256/243" },   { 100.0, "2^(1/12)" },  { 111.7, "16/15" },     { 119.4, "15/14" },
        { 133.2, "27/25" },    { 150.6, "12/11" },     { 165.0, "11/10" },     { 182.4, "10/9" },
        { 200.0, "2^(2/12)" }, { 203.9, "9/8" },       { 231.2, "8/7" },       { 266.9, "7/6" },
        { 294.1, "32/27" },    { 300.0, "2^(3/12)" },  { 315.6, "6/5" },       { 347.4, "11/9" },
        { 386.3, "5/4" },      { 400.0, "2^(4/12)" },  { 407.8, "81/64" },     { 435.1, "9/7" },
        { 470.8, "21/16" },    { 498.0, "4/3" },       { 500.0, "2^(5/12)" },  { 551.3, "11/8" },
        { 582.5, "7/5" },      { 600.0, "2^(6/12)" },  { 617.5, "10/7" },      { 648.7, "16/11" },
        { 700.0, "2^(7/12)" }, { 702.0, "3/2" },       { 729.2, "32/21" },     { 764.9, "14/9" },
        { 782.5, "11/7" },     { 800.0, "2^(8/12)" },  { 813.7, "8/5" },       { 852.6, "18/11" },
        { 884.4, "5/3" },      { 900.0, "2^(9/12)" },  { 905.9, "27/16" },     { 933.1, "12/7" },
        { 968.8, "7/4" },      { 996.1, "16/9" },      { 1000.0, "2^(10/12)" }, { 1017.6, "9/5" },
        { 1049.4, "11/6" },    { 1088.3, "15/8" },     { 1100.0, "2^(11/12)" }, { 1109.8, "243/128" },
        { 1200.0, "2/1" },     { 1901.96, "3/1" },
    };
    // clang-format on

    return ratios;
}

namespace
{
    // Both the x and the y of the canvas centre; the SVG strings below repeat 200 as literals, so
    // changing one needs the other.
    constexpr int centre = 200;

    // Offsets are truncated toward zero, so a point 0.4 either side of the centre line lands on it.
    // A value that is not finite (a period of 0, say) is drawn at the centre instead of being
    // converted, which would be undefined.
    int truncated (double offset) noexcept
    {
        return std::isfinite (offset) ? (int) offset : 0;
    }

    struct Point
    {
        int x, y;
    };

    // Example: radius 160 at fraction 0 gives angle -pi/2, cos rounding to 0 and sin -1, so the
    // point is (200, 40), the top of the circle.
    Point pointAt (double radius, double angle) noexcept
    {
        return { centre + truncated (radius * std::cos (angle)), centre + truncated (radius * std::sin (angle)) };
    }

    // Angles start at the top and run clockwise.
    double angleOf (double fraction) noexcept
    {
        // Clockwise because SVG's y axis points down: fraction 0.25 gives angle 0, the right-hand
        // side.
        return 2.0 * juce::MathConstants<double>::pi * fraction - juce::MathConstants<double>::pi / 2.0;
    }
}

juce::String TuningExporter::generatePitchCircleSVG (const std::vector<double>& cents, double period)
{
    // The last entry is the period and gets no spoke; an empty list gives 0, drawing only the
    // circles and "0 notes".
    const int n = cents.empty() ? 0 : (int) cents.size() - 1;

    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << 400 << " " << 400 << "\">\n";
    svg << "  <rect width=\"100%\" height=\"100%\" fill=\"#fffcf5\"/>\n";
    svg << "  <circle cx=\"200\" cy=\"200\" r=\"160\" fill=\"none\" stroke=\"#d4c9b5\" stroke-width=\"2\"/>\n";
    svg << "  <circle cx=\"200\" cy=\"200\" r=\"100\" fill=\"none\" stroke=\"#e5ddd0\" stroke-width=\"1\""
           " stroke-dasharray=\"4,4\"/>\n";
    svg << "  <circle cx=\"200\" cy=\"200\" r=\"4\" fill=\"#8b7355\"/>\n";

    // Grid spokes at equal divisions, e.g. every 30 degrees when n is 12.
    for (int i = 0; i < n; ++i)
    {
        const auto p = pointAt (160.0, angleOf ((double) i / n));
        svg << "  <line x1=\"200\" y1=\"200\" x2=\"" << p.x << "\" y2=\"" << p.y
            << "\" stroke=\"#e5ddd0\" stroke-width=\"1\"/>\n";
    }

    for (int j = 0; j < n; ++j)
    {
        // A degree's share of the turn, e.g. 700 cents in a 1200-cent period is 0.583, just past
        // the bottom on the left.
        const double angle = angleOf (cents[(size_t) j] / period);
        const auto dot = pointAt (160.0, angle);
        // Twenty pixels beyond the dots, so each number sits outside its dot.
        const auto label = pointAt (180.0, angle);

        svg << "  <line x1=\"200\" y1=\"200\" x2=\"" << dot.x << "\" y2=\"" << dot.y
            << "\" stroke=\"#8b7355\" stroke-width=\"2\"/>\n";
        svg << "  <circle cx=\"" << dot.x << "\" cy=\"" << dot.y
            << "\" r=\"8\" fill=\"#8b7355\" stroke=\"#5c4d3a\" stroke-width=\"1\"/>\n";
        svg << "  <text x=\"" << label.x << "\" y=\"" << label.y
            << "\" text-anchor=\"middle\" dominant-baseline=\"middle\" font-family=\"Georgia\" font-size=\"12\""
               " fill=\"#5c4d3a\">"
            << j << "</text>\n";
    }

    svg << "  <text x=\"200\" y=\"205\" text-anchor=\"middle\" font-family=\"Georgia\" font-size=\"11\""
           " fill=\"#7a6a52\">"
        << n << " notes</text>\n";
    svg << "</svg>";
    return svg;
}
