#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace tollvane::test
{
    // The Pythagorean temperament as an interval list, period last.
    inline std::vector<double> pythagorean()
    {
        return { 0, 113.685, 203.91, 294.135, 407.82, 498.045, 611.73, 701.955, 815.64, 905.865, 996.09, 1109.775, 1200 };
    }

    // degrees equal steps up to and including the period.
    inline std::vector<double> equalDivisions (int degrees, double period)
    {
        std::vector<double> list;

        for (int i = 0; i <= degrees; ++i)
            list.push_back (period * i / degrees);

        return list;
    }

    // A readable case description as a GoogleTest parameter name.
    inline std::string testName (const std::string& description)
    {
        std::string name;

        for (char c : description)
            name += std::isalnum ((unsigned char) c) ? c : '_';

        return name;
    }
}
