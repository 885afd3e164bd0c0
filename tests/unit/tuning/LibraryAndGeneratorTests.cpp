/*
 * Checks the built-in tuning library and the scale generator. The library tests compare the filled
 * EmbeddedTunings list against a table in library order, spot-check exact cent values, and cover
 * exact-id lookup and the compact JSON texts. The generator tests trace reduceAndSort through
 * folding, sorting, near-duplicate removal and odd inputs. They also compare each generator's
 * output with the exact six-decimal text toNumberListText writes, including where arguments are
 * clamped.
 */
#include "Tuning/EmbeddedTunings.h"
#include "Tuning/ScaleGenerator.h"

#include <gtest/gtest.h>

namespace
{
    using Cents = std::vector<double>;

    // ASSERT_EQ on the sizes returns from this helper first, so a wrong length never indexes past
    // the shorter list.
    void expectCents (const Cents& actual, const Cents& expected, double tolerance = 1e-9)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], tolerance) << "entry " << i;
    }
}

//==============================================================================
TEST (EmbeddedTunings, ListsTheTwentyFourEntriesInLibraryOrderAndBuildsThemOnce)
{
    EmbeddedTunings::initializeTunings();
    ASSERT_EQ (EmbeddedTunings::tunings.size(), 24u);
    // Comparing data() after a second call detects a rebuild, since a refill that reallocates
    // would move the storage.
    const auto* storage = EmbeddedTunings::tunings.data();

    EmbeddedTunings::initializeTunings();
    EXPECT_EQ (EmbeddedTunings::tunings.data(), storage) << "a second fill must build nothing";

    // clang-format off
    struct Row { const char* id; const char* name; const char* category; size_t degrees; double period; };
    // degrees counts intervals without the period, which withPeriod appends; so partch43 has 41
    // degrees and every last interval lies below its period.
    const Row rows[] = {
        { "historical/young1799", "Young 1799", "Historical", 12, 1200 },
        { "historical/neidhardt", "Neidhardt III", "Historical", 12, 1200 },
        { "historical/kellner", "Kellner Bach", "Historical", 12, 1200 },
        { "historical/lehman", "Bach/Lehman", "Historical", 12, 1200 },
        { "historical/valotti", "Valotti", "Historical", 12, 1200 },
        { "just/ptolemy", "Ptolemy Intense Diatonic", "Just Intonation", 12, 1200 },
        { "just/5limit", "5-Limit JI", "Just Intonation", 12, 1200 },
        { "just/7limit", "7-Limit JI", "Just Intonation", 12, 1200 },
        { "just/partch43", "Partch 43-Tone", "Just Intonation", 41, 1200 },
        { "edo/17", "17-EDO", "Equal Divisions", 17, 1200 },
        { "edo/19", "19-EDO", "Equal Divisions", 19, 1200 },
        { "edo/22", "22-EDO", "Equal Divisions", 22, 1200 },
        { "edo/31", "31-EDO", "Equal Divisions", 31, 1200 },
        { "edo/41", "41-EDO", "Equal Divisions", 41, 1200 },
        { "edo/53", "53-EDO", "Equal Divisions", 53, 1200 },
        { "nonoctave/bohlenpierceET", "Bohlen-Pierce (Equal)", "Non-Octave", 13, 1901.955 },
        { "nonoctave/alpha", "Carlos Alpha", "Non-Octave", 16, 1248 },
        { "nonoctave/beta", "Carlos Beta", "Non-Octave", 19, 1212.2 },
        { "nonoctave/gamma", "Carlos Gamma", "Non-Octave", 21, 737.1 },
        { "world/arabic24", "Arabic 24-TET", "World", 24, 1200 },
        { "world/turkish", "Turkish Makam", "World", 17, 1200 },
        { "world/shruti22", "Indian 22-Shruti", "World", 22, 1200 },
        { "world/slendro", "Gamelan Slendro", "World", 5, 1200 },
        { "world/pelog", "Gamelan Pelog", "World", 7, 1200 },
    };
    // clang-format on

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& t = EmbeddedTunings::tunings[i];
        SCOPED_TRACE (rows[i].id);
        EXPECT_STREQ (t.id, rows[i].id);
        EXPECT_STREQ (t.name, rows[i].name);
        EXPECT_STREQ (t.category, rows[i].category);
        EXPECT_EQ (t.intervals.size(), rows[i].degrees);
        EXPECT_EQ (t.period, rows[i].period);
        // Asserted before front() and back() are read, so an empty list stops the test instead of
        // reading past it.
        ASSERT_FALSE (t.intervals.empty());
        EXPECT_EQ (t.intervals.front(), 0.0);
        // Only requires each description to be longer than 20 characters, not any particular text.
        EXPECT_GT (juce::String (t.description).length(), 20);

        // Strictly rising from 0 and ending below the period means no degree repeats or reaches
        // the period.
        for (size_t k = 1; k < t.intervals.size(); ++k)
            EXPECT_LT (t.intervals[k - 1], t.intervals[k]) << "degrees rise, degree " << k;

        EXPECT_LT (t.intervals.back(), t.period);
    }
}

TEST (EmbeddedTunings, HoldsTheTypedInValues)
{
    auto degrees = [] (const char* id) { return EmbeddedTunings::findById (id)->intervals; };

    // Exact equality means the entry holds the very double that 1200.0 / 17 gives; the EXPECT_NEAR
    // after it ties that double to its decimal value.
    EXPECT_EQ (degrees ("edo/17")[1], 1200.0 / 17);
    EXPECT_NEAR (degrees ("edo/17")[1], 70.58823529411765, 1e-12);
    EXPECT_EQ (degrees ("edo/53")[52], 52 * (1200.0 / 53));
    EXPECT_EQ (degrees ("nonoctave/bohlenpierceET")[12], 12 * 146.30423076923077);
    EXPECT_EQ (degrees ("nonoctave/alpha")[15], 1170.0);

    // One-decimal literals, not products: 3 x 63.8 in doubles is not 191.4.
    EXPECT_EQ (degrees ("nonoctave/beta")[3], 191.4);
    EXPECT_EQ (degrees ("nonoctave/beta")[18], 1148.4);
    EXPECT_EQ (degrees ("nonoctave/gamma")[3], 105.3);
    EXPECT_EQ (degrees ("nonoctave/gamma")[19], 666.9);
    EXPECT_EQ (degrees ("nonoctave/gamma")[20], 702.0);

    // Spot checks against one-decimal literals across the historical, just and world categories,
    // plus the whole pelog list.
    EXPECT_EQ (degrees ("historical/young1799")[11], 1091.7);
    EXPECT_EQ (degrees ("just/partch43")[40], 1178.5);
    EXPECT_EQ (degrees ("world/shruti22")[10], 519.6);
    expectCents (degrees ("world/pelog"), { 0, 120, 270, 540, 670, 780, 950 });
}

TEST (EmbeddedTunings, FindsEntriesByExactIdOnly)
{
    const auto* edo19 = EmbeddedTunings::findById ("edo/19");
    ASSERT_NE (edo19, nullptr);
    EXPECT_STREQ (edo19->name, "19-EDO");

    // withPeriod returns the degrees with the period appended: 19 steps of 1200/19 plus 1200 gives
    // 20 values, and edo/53 gives 54.
    const auto installed = EmbeddedTunings::withPeriod (*edo19);
    ASSERT_EQ (installed.size(), 20u);
    EXPECT_EQ (installed.back(), 1200.0);

    EXPECT_EQ (EmbeddedTunings::withPeriod (*EmbeddedTunings::findById ("edo/53")).size(), 54u);

    // Lookup is exact: a case change, a trailing space, an empty id, a bare category prefix and an
    // id with an extra digit all miss.
    for (const char* unknown : { "EDO/19", "edo/19 ", "", "edo", "edo/190" })
        EXPECT_EQ (EmbeddedTunings::findById (unknown), nullptr) << unknown;
}

TEST (EmbeddedTunings, ListTextIsCompactJsonInLibraryOrder)
{
    // noteCount is the degree count without the period, for example 41 for Partch 43-Tone.
    const auto text = EmbeddedTunings::getListText();

    EXPECT_TRUE (text.startsWith (R"j([{"id":"historical/young1799","name":"Young 1799","category":"Historical","noteCount":12},)j"));
    EXPECT_TRUE (text.contains (R"j({"id":"just/partch43","name":"Partch 43-Tone","category":"Just Intonation","noteCount":41})j"));
    EXPECT_TRUE (text.contains (R"j("id":"nonoctave/bohlenpierceET","name":"Bohlen-Pierce (Equal)","category":"Non-Octave","noteCount":13})j"));
    EXPECT_TRUE (text.endsWith (R"j({"id":"world/pelog","name":"Gamelan Pelog","category":"World","noteCount":7}])j"));
    // Spaces after a colon or around a comma would show up as one of these three substrings.
    EXPECT_FALSE (text.contains ("\": ") || text.contains (", \"") || text.contains ("} ,")) << "written without spaces";

    // Parsing the text back with juce::JSON checks that it is a valid array of 24 objects ending
    // in world/pelog.
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    EXPECT_EQ (parsed.size(), 24);
    EXPECT_EQ (parsed[23]["id"].toString(), "world/pelog");

    // Each category appears once, in the order its first entry appears in the library.
    EXPECT_EQ (EmbeddedTunings::getCategoriesText(),
               R"j(["Historical","Just Intonation","Equal Divisions","Non-Octave","World"])j");
}

//==============================================================================
TEST (ScaleGenerator, ReduceAndSortFoldsSortsAndDropsNearDuplicates)
{
    // clang-format off
    struct Case { const char* what; Cents input; double period; Cents expected; };
    // Traces: -100 + 1200 = 1100. 1200 and 2400 fold onto 0 and are dropped as duplicates. -2500 +
    // 3 × 1200 = 1100 and 3700 − 3 × 1200 = 100. For the tritave, 2000 − 1901.955 = 98.045. 700.05
    // lies close enough to 700 to be dropped, and 700.12 is then measured against 700, not 700.05.
    // The period is appended in every case, even to an empty list.
    const Case cases[] = {
        { "octaves fold onto 0, -100 onto 1100", { 0, 1200, 2400, -100 }, 1200, { 0, 1100, 1200 } },
        { "compared with the last value kept", { 0, 700, 700.05, 700.12 }, 1200, { 0, 700, 700.12, 1200 } },
        { "empty gives the period", {}, 1200, { 1200 } },
        { "unsorted input", { 900, 0, 300, 600 }, 1200, { 0, 300, 600, 900, 1200 } },
        { "far below and above", { -2500, 3700 }, 1200, { 100, 1100, 1200 } },
        { "no 0 in the values", { 100, 200 }, 1200, { 100, 200, 1200 } },
        { "tritave period", { 0, 1901.955, 2000 }, 1901.955, { 0, 2000 - 1901.955, 1901.955 } },
        { "a value not finite is dropped", { 0, std::numeric_limits<double>::infinity(), 500 }, 1200, { 0, 500, 1200 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto values = c.input;
        const auto result = ScaleGenerator::reduceAndSort (values, c.period);
        expectCents (result, c.expected);
        // The argument is also left holding the result, so callers may use either.
        EXPECT_EQ (values, result) << "the argument holds the same list";
    }

    // Both values fold exactly onto 0; the text would show -0.000000 if the fold left a negative
    // zero.
    auto wholePeriodsBelow = Cents { -1200, -2400 };
    EXPECT_EQ (ScaleGenerator::toNumberListText (ScaleGenerator::reduceAndSort (wholePeriodsBelow, 1200)),
               "[0.000000,1200.000000]")
        << "a fold onto 0 is +0";

    // 1e300 must fold into one period without stepping 1200 at a time; it lands as a third value
    // besides 0 and the period.
    auto huge = Cents { 0, 1.0e300 };
    EXPECT_EQ (ScaleGenerator::reduceAndSort (huge, 1200).size(), 3u) << "a huge value folds without a long loop";
}

TEST (ScaleGenerator, GeneratorsAnswerTheirExactTexts)
{
    struct Case
    {
        const char* what;
        std::vector<double> values;
        const char* text;
    };

    // clang-format off
    const Case cases[] = {
        { "EDO 12 / 1200", ScaleGenerator::generateEDO (12, 1200),
          "[0.000000,100.000000,200.000000,300.000000,400.000000,500.000000,600.000000,700.000000,"
          "800.000000,900.000000,1000.000000,1100.000000,1200.000000]" },
        { "EDO 1 / 50: two divisions of 100 cents", ScaleGenerator::generateEDO (1, 50),
          "[0.000000,50.000000,100.000000]" },
        { "harmonics 8 to 16", ScaleGenerator::generateHarmonicSeries (8, 16),
          "[0.000000,203.910002,386.313714,551.317942,701.955001,840.527662,968.825906,1088.268715,1200.000000]" },
        { "harmonics 40 to 10 use 32 to 33", ScaleGenerator::generateHarmonicSeries (40, 10),
          "[0.000000,53.272943,1200.000000]" },
        { "rank-2 700 / 1200 / 7", ScaleGenerator::generateRank2 (700, 1200, 7),
          "[0.000000,200.000000,300.000000,500.000000,700.000000,900.000000,1000.000000,1200.000000]" },
        { "rank-2 count 2 builds three values", ScaleGenerator::generateRank2 (700, 1200, 2),
          "[0.000000,500.000000,700.000000,1200.000000]" },
        { "rank-2 generator 0 is 1", ScaleGenerator::generateRank2 (0, 1200, 3),
          "[0.000000,1.000000,1199.000000,1200.000000]" },
        { "rank-2 generator 5000 is 1199", ScaleGenerator::generateRank2 (5000, 1200, 3),
          "[0.000000,1.000000,1199.000000,1200.000000]" },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (ScaleGenerator::toNumberListText (c.values), juce::String (c.text)) << c.what;

    // Out-of-range arguments are clamped: 100 divisions of 3000 cents become 72 divisions of 2400,
    // giving 73 values with a step of 2400 / 72 ≈ 33.33.
    const auto wide = ScaleGenerator::generateEDO (100, 3000);
    ASSERT_EQ (wide.size(), 73u);
    EXPECT_DOUBLE_EQ (wide[1], 2400.0 / 72);
    EXPECT_NEAR (wide.back(), 2400.0, 1e-9);

    // A 50-cent period is raised to 100; in the EDO 1 / 50 case above, one division is likewise
    // raised to two, giving 0, 50, 100.
    EXPECT_EQ (ScaleGenerator::generateEDO (12, 50).back(), 100.0) << "period raised to 100";
    // Harmonics 1 to 64 fold into one octave as the 32 odd ones 1, 3, …, 63, since each even
    // harmonic repeats a lower one an octave up; with the period that makes 33. The 40-to-10 case
    // above uses 32 to 33 instead, and 1200 × log2(33/32) ≈ 53.27.
    EXPECT_EQ (ScaleGenerator::generateHarmonicSeries (1, 1000).size(), 64u - 64u / 2u + 1u)
        << "end limited to 64: the 32 odd harmonics, then the period";
    // Rank-2 stacks the generator both ways from 0. 700 with count 7 gives 700, 1400→200 and
    // 2100→900 upward, and −700→500, −1400→1000 and −2100→300 downward. Here count 99 is limited
    // to 31, and a 100-cent generator reaches only 12 pitch classes, so the result is 12 values
    // plus the period.
    EXPECT_EQ (ScaleGenerator::generateRank2 (100, 1200, 99).size(), 13u) << "count limited to 31 -> 12 pitch classes";
}

TEST (ScaleGenerator, NumberListTextOfTheSingleZero)
{
    // A lone 0 prints as one six-decimal number, and an empty list as bare brackets.
    EXPECT_EQ (ScaleGenerator::toNumberListText ({ 0.0 }), "[0.000000]");
    EXPECT_EQ (ScaleGenerator::toNumberListText ({}), "[]");
}
