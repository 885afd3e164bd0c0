#include "ScaleGenerator.h"

#include <algorithm>
#include <cmath>

std::vector<double> ScaleGenerator::reduceAndSort (std::vector<double>& cents, double period)
{
    // fmod rather than repeated subtraction: it is exact, and a huge value from the page cannot
    // keep a subtraction loop busy. Values that are not finite have no place in a period.
    cents.erase (std::remove_if (cents.begin(), cents.end(), [] (double x) { return ! std::isfinite (x); }),
                 cents.end());

    for (auto& x : cents)
    {
        x = std::fmod (x, period);

        if (x < 0.0)
            x += period;

        if (x >= period) // a tiny negative value lands on the period itself
            x -= period;

        if (x == 0.0) // fmod keeps the sign of a zero: -1200 would print as -0.000000
            x = 0.0;
    }

    std::sort (cents.begin(), cents.end());

    // Compared with the last value kept, not the last value seen, so a run of values 0.05 apart
    // cannot creep away from the value that stands for them.
    std::vector<double> kept;
    kept.reserve (cents.size() + 1);

    for (auto x : cents)
        if (kept.empty() || x - kept.back() >= 0.1)
            kept.push_back (x);

    kept.push_back (period);
    cents = kept;
    return kept;
}

std::vector<double> ScaleGenerator::generateEDO (int divisions, double period)
{
    const int n = std::max (2, std::min (divisions, 72));
    const double p = juce::jlimit (100.0, 2400.0, period);
    const double step = p / n;

    std::vector<double> values;
    values.reserve ((size_t) n + 1);

    for (int k = 0; k <= n; ++k)
        values.push_back (k * step);

    return values;
}

std::vector<double> ScaleGenerator::generateHarmonicSeries (int start, int end)
{
    const int base = juce::jlimit (1, 32, start);
    const int top = std::max (std::min (end, 64), base + 1);

    std::vector<double> values { 0.0 };

    for (int h = base + 1; h <= top; ++h)
        values.push_back (1200.0 * std::log2 ((double) h / base));

    return reduceAndSort (values, 1200.0);
}

std::vector<double> ScaleGenerator::generateRank2 (double generator, double period, int count)
{
    const int c = juce::jlimit (3, 31, count);
    const double g = std::max (1.0, std::min (generator, period - 1.0));
    const double p = juce::jlimit (100.0, 2400.0, period);

    std::vector<double> values { 0.0 };

    for (int i = 1; i < c; ++i)
        values.push_back ((i % 2 == 1) ? ((i + 1) / 2) * g : -(i / 2) * g);

    return reduceAndSort (values, p);
}

juce::String ScaleGenerator::toNumberListText (const std::vector<double>& values)
{
    juce::StringArray texts;

    for (auto v : values)
        texts.add (juce::String (v, 6));

    return "[" + texts.joinIntoString (",") + "]";
}
