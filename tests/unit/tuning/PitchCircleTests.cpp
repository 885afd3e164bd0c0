/*
 * Checks the SVG text that TuningExporter::generatePitchCircleSVG builds from a cents list and a
 * period, line by line against fixed strings, and checks the order of the common-ratio table. Each
 * SVG is read as five fixed head lines, then one grid line per drawn degree, then three lines per
 * drawn degree (spoke, dot, label), then a two-line caption that gives the number of degrees
 * drawn. The helpers build that head and caption once, so every test compares against the same
 * frame.
 */
#include "Tuning/TuningExporter.h"

#include <gtest/gtest.h>

namespace
{
    // Thirteen entries from 0 to 1200 in steps of 100: twelve degrees plus the period itself,
    // which the exporter never draws, so 12 degrees appear.
    std::vector<double> twelveTone()
    {
        std::vector<double> cents;

        for (int k = 0; k <= 12; ++k)
            cents.push_back (100.0 * k);

        return cents;
    }

    // Splits on newline only, so the caption's closing line, which has no newline after it, is
    // still the last element, and index 0 is the head's first line.
    juce::StringArray linesOf (const juce::String& svg)
    {
        return juce::StringArray::fromTokens (svg, "\n", "");
    }

    // The five fixed lines every output begins with, each ending in a newline; drawn lines are
    // indexed from 5 because of them.
    const juce::String head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 400\">\n"
        "  <rect width=\"100%\" height=\"100%\" fill=\"#fffcf5\"/>\n"
        "  <circle cx=\"200\" cy=\"200\" r=\"160\" fill=\"none\" stroke=\"#d4c9b5\" stroke-width=\"2\"/>\n"
        "  <circle cx=\"200\" cy=\"200\" r=\"100\" fill=\"none\" stroke=\"#e5ddd0\" stroke-width=\"1\" stroke-dasharray=\"4,4\"/>\n"
        "  <circle cx=\"200\" cy=\"200\" r=\"4\" fill=\"#8b7355\"/>\n";

    // The last two output lines, the count text and the closing tag, with no newline at the end;
    // an empty drawing is exactly head + caption (0).
    juce::String caption (int n)
    {
        return "  <text x=\"200\" y=\"205\" text-anchor=\"middle\" font-family=\"Georgia\" font-size=\"11\" fill=\"#7a6a52\">"
             + juce::String (n) + " notes</text>\n</svg>";
    }
}

TEST (PitchCircle, TwelveToneCircleHasGridSpokesDotsAndLabels)
{
    const auto svg = TuningExporter::generatePitchCircleSVG (twelveTone(), 1200.0);
    const auto lines = linesOf (svg);

    ASSERT_TRUE (svg.startsWith (head));
    ASSERT_TRUE (svg.endsWith (caption (12)));
    EXPECT_FALSE (svg.endsWithChar ('\n'));
    // 5 head lines, 12 grid lines, 3 lines for each of the 12 degrees and 2 caption lines: 55
    // lines in all.
    ASSERT_EQ (lines.size(), 5 + 12 + 3 * 12 + 2);

    EXPECT_EQ (lines[5], "  <line x1=\"200\" y1=\"200\" x2=\"200\" y2=\"40\" stroke=\"#e5ddd0\" stroke-width=\"1\"/>");
    EXPECT_EQ (lines[5 + 3], "  <line x1=\"200\" y1=\"200\" x2=\"360\" y2=\"200\" stroke=\"#e5ddd0\" stroke-width=\"1\"/>");

    // Degree 0 straight up, degree 3 to the right: spoke, dot and label together.
    const int firstDegree = 5 + 12;
    // A degree's dot sits at radius 160 and its label 20 further out, at y 20 above or x 380 to
    // the right, with the degree index as its text.
    EXPECT_EQ (lines[firstDegree], "  <line x1=\"200\" y1=\"200\" x2=\"200\" y2=\"40\" stroke=\"#8b7355\" stroke-width=\"2\"/>");
    EXPECT_EQ (lines[firstDegree + 1], "  <circle cx=\"200\" cy=\"40\" r=\"8\" fill=\"#8b7355\" stroke=\"#5c4d3a\" stroke-width=\"1\"/>");
    EXPECT_EQ (lines[firstDegree + 2], "  <text x=\"200\" y=\"20\" text-anchor=\"middle\" dominant-baseline=\"middle\" "
                                       "font-family=\"Georgia\" font-size=\"12\" fill=\"#5c4d3a\">0</text>");
    // Three lines per degree, so + 9 is degree 3's spoke and + 11 its label.
    EXPECT_EQ (lines[firstDegree + 9], "  <line x1=\"200\" y1=\"200\" x2=\"360\" y2=\"200\" stroke=\"#8b7355\" stroke-width=\"2\"/>");
    EXPECT_EQ (lines[firstDegree + 11], "  <text x=\"380\" y=\"200\" text-anchor=\"middle\" dominant-baseline=\"middle\" "
                                        "font-family=\"Georgia\" font-size=\"12\" fill=\"#5c4d3a\">3</text>");

    // In 12-tone equal temperament every spoke lies on its grid line.
    for (int j = 0; j < 12; ++j)
    {
        // Cutting each line at its stroke attribute compares coordinates only, because grid and
        // spoke lines differ in colour and width.
        const auto grid = lines[5 + j].upToFirstOccurrenceOf (" stroke=", false, false);
        const auto spoke = lines[firstDegree + 3 * j].upToFirstOccurrenceOf (" stroke=", false, false);
        EXPECT_EQ (grid, spoke) << "degree " << j;
    }
}

TEST (PitchCircle, OffsetsAreTruncatedTowardZero)
{
    // clang-format off
    struct Case { double cents; int x, y; const char* why; };
    // Each cents value puts a dot where 160 times a sine or cosine lands a hair off a whole number
    // or off zero; truncating toward zero before adding the centre 200 turns -80.00000000000003
    // into 120 (flooring would give 119) and 79.99999999999997 into 279, not 280.
    const Case cases[] = {
        { 700.0, 120, 338, "cos a = -0.5: 160 x cos is -80.00000000000003 and gives 120" },
        { 400.0, 338, 279, "160 x sin is 79.99999999999997 and truncates to 79" },
        { 599.999, 200, 359, "an offset of 0.0008 lands on the centre line" },
        { 299.9995, 359, 200, "an offset of -0.0004 lands on the centre line too" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Degree 0, the tested degree and the 1200 period, which is not drawn; the tested dot's
        // coordinates differ from degree 0's at 200,40.
        const auto svg = TuningExporter::generatePitchCircleSVG ({ 0.0, c.cents, 1200.0 }, 1200.0);
        EXPECT_TRUE (svg.contains ("<circle cx=\"" + juce::String (c.x) + "\" cy=\"" + juce::String (c.y) + "\" r=\"8\""))
            << c.cents << ": " << c.why;
    }
}

TEST (PitchCircle, EmptyAndSingleEntryListsDrawOnlyTheFrame)
{
    // A lone entry is taken as the period, so it draws no degree and the caption counts 0, just as
    // for an empty list.
    for (const auto& list : { std::vector<double> {}, std::vector<double> { 0.0 } })
        EXPECT_EQ (TuningExporter::generatePitchCircleSVG (list, 1200.0), head + caption (0));
}

TEST (PitchCircle, PeriodEntryIsNeverDrawnAndOutputIsByteIdentical)
{
    // The last entry equals the period, so only degrees 0 to 2 are drawn and the caption reads 3
    // notes.
    const std::vector<double> tritave { 0.0, 146.30423076923077, 1000.0, 1901.955 };
    const auto a = TuningExporter::generatePitchCircleSVG (tritave, 1901.955);
    const auto b = TuningExporter::generatePitchCircleSVG (tritave, 1901.955);

    // Two runs over the same input are compared byte for byte.
    EXPECT_EQ (a.toStdString(), b.toStdString());
    EXPECT_TRUE (a.contains (">2</text>"));
    EXPECT_FALSE (a.contains (">3</text>"));
    EXPECT_TRUE (a.endsWith (caption (3)));

    // A degree equal to the period lands on degree 0's spoke.
    const auto onPeriod = linesOf (TuningExporter::generatePitchCircleSVG ({ 0.0, 1200.0, 1200.0 }, 1200.0));
    // With two degrees drawn there are two grid lines, so 5 + 2 is degree 0's spoke and 5 + 2 + 3
    // is degree 1's; 1200 of a 1200 period wraps onto the same spoke.
    EXPECT_EQ (onPeriod[5 + 2 + 3], onPeriod[5 + 2]);

    // A period of 0 draws at the centre instead of failing.
    EXPECT_TRUE (TuningExporter::generatePitchCircleSVG ({ 0.0, 100.0, 0.0 }, 0.0).contains ("x2=\"200\" y2=\"200\""));
}

TEST (CommonRatios, TableHasFiftyFourRowsInOrder)
{
    const auto& table = TuningExporter::getCommonRatios();
    ASSERT_EQ (table.size(), 54u);
    // The same address on a second call shows one shared table is returned, not a fresh one.
    EXPECT_EQ (&table, &TuningExporter::getCommonRatios());

    EXPECT_EQ (table[0].cents, 0.0);
    EXPECT_STREQ (table[0].ratio, "1/1");
    EXPECT_EQ (table[20].cents, 386.3);
    EXPECT_STREQ (table[20].ratio, "5/4");
    EXPECT_STREQ (table[32].ratio, "2^(7/12)");
    EXPECT_STREQ (table[33].ratio, "3/2");
    EXPECT_EQ (table[52].cents, 1200.0);
    EXPECT_EQ (table[53].cents, 1901.96);
    EXPECT_STREQ (table[53].ratio, "3/1");

    // Strictly ascending, so no two rows share a cents value.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT (table[i - 1].cents, table[i].cents) << "row " << i;
}
