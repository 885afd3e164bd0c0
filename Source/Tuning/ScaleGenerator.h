#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The scale tools behind the page's generators: folding cent values into one period, equal
    divisions, harmonic series and rank-2 scales, and the number-list text the page receives.

    Every operation works on its arguments only and is safe on any thread. Out-of-range arguments
    are limited to their documented ranges, never rejected.
*/
class ScaleGenerator
{
public:
    ScaleGenerator() = delete;

    /** Folds every value into 0 <= x < period, sorts them, drops each value that lies less than
        0.1 cent above the last value kept and appends the period. The argument ends up holding
        the same list as the result. The period must be positive. */
    static std::vector<double> reduceAndSort (std::vector<double>& cents, double period);

    /** k x period / n for k = 0..n, with n limited to 2..72 and the period to 100..2400 cents. */
    static std::vector<double> generateEDO (int divisions, double period);

    /** Harmonics start+1 .. end over `start`, folded into one octave (start limited to 1..32,
        end to at most 64 and at least start + 1). */
    static std::vector<double> generateHarmonicSeries (int start, int end);

    /** 0, +g, -g, +2g, -2g, ... (count values, limited to 3..31) folded into the period (limited
        to 100..2400); the generator is limited to 1..period-1 against the period as given. */
    static std::vector<double> generateRank2 (double generator, double period, int count);

    /** "[v0,v1,...]" without spaces, each value with exactly six decimals. */
    static juce::String toNumberListText (const std::vector<double>& values);
};
