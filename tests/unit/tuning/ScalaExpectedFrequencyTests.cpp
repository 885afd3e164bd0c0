/*
 * Feeds hand-typed scales and mappings straight into TuningEngine, bypassing the file readers, and
 * compares every note with the row of the expected-frequency table for that file pair. Each
 * ScalaPair names its .scl and .kbm so that the key "scl,kbm" finds its row; an empty kbm means
 * the plain path with no mapping installed. With a mapping, the engine gets the mapping, then the
 * reference frequency, then a table update, in that order.
 */
#include <gtest/gtest.h>

#include "Tuning/TuningEngine.h"
#include "TuningTestHelpers.h"
#include "ScalaTestData.h"

#include <cmath>
#include <map>
#include <optional>

// Scales and mappings from the shared Scala test files, typed in by hand (cents, and the mapping
// fields as the .kbm files give them), checked against every note's frequency as an independent
// implementation of the Scala formats computes it.

namespace
{
    // 1200 times the base-2 log of a frequency ratio, so 2.0 gives 1200 and 3.0 about 1901.955.
    double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

    // The fields in .kbm file order: map size, first and last note, middle note, reference note,
    // reference frequency, formal octave, then the key entries.
    struct Mapping
    {
        int mapSize, firstNote, lastNote, middleNote, referenceNote;
        double referenceHz;
        int formalOctave;
        std::vector<int> entries;
    };

    struct ScalaPair
    {
        const char* scl;
        const char* kbm;               // empty: no mapping, the plain path
        std::vector<double> intervals; // degree 1 up to the period, as in the .scl file
        std::optional<Mapping> mapping;
    };

    // A 31-step division of 2/1: the first thirty steps rounded to five decimals as the file
    // writes them (i = 1 gives 38.70968), then the exact 1200 as the period.
    std::vector<double> thirtyOneEqual()
    {
        std::vector<double> list;

        for (int i = 1; i < 31; ++i)
            list.push_back (std::round (1200.0 * i / 31.0 * 1e5) / 1e5); // the file's five decimals

        list.push_back (cents (2.0));
        return list;
    }

    // Pure ratios, so every degree is computed exactly rather than typed.
    const std::vector<double> sixExact { cents (7.0 / 6.0), cents (4.0 / 3.0), cents (3.0 / 2.0), cents (5.0 / 3.0), cents (11.0 / 6.0), cents (2.0) };
    // Sixteen steps typed with five decimals, then the exact 3/1, about 1901.955 cents, as the
    // period.
    const std::vector<double> tritaveSeventeen { 111.87971, 223.75941, 335.63912, 447.51882, 559.39853, 671.27824, 783.15794, 895.03765,
                                                 1006.91735, 1118.79706, 1230.67677, 1342.55647, 1454.43618, 1566.31588, 1678.19559, 1790.07529, cents (3.0) };
    // Degrees out of ascending order, kept in file order: degree 1 sits at 200 and degree 2 at
    // 100.
    const std::vector<double> shuffled { 200, 100, 300, 500, 400, 600, 700, 800, 1000, 900, 1100, cents (2.0) };
    // A single entry, so 78 cents is both degree 1 and the period.
    const std::vector<double> carlosAlpha { 78.0 };

    // Size 0 mappings carry no entries and formal octave 0; the first puts key 69 at 452 Hz, the
    // second key 53 at 430.408 Hz.
    const Mapping emptyNote69 { 0, 0, 127, 60, 69, 452.0, 0, {} };
    const Mapping note53At430 { 0, 0, 127, 60, 53, 430.408, 0, {} };
    const Mapping a440Constant { 12, 0, 127, 60, 69, 440.0, 12, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } };
    const Mapping allKeysFrom59 { 12, 0, 127, 59, 69, 440.0, 12, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } };
    const Mapping shuffleA440 { 12, 0, 127, 60, 69, 440.0, 12, { 0, 2, 1, 3, 4, 6, 5, 7, 8, 9, 11, 10 } };
    // Twelve keys pick degrees out of 31, with a formal octave of 31 steps, so each repeat of the
    // twelve keys climbs one full period.
    const Mapping meantoneOn31 { 12, 0, 127, 69, 69, 440.0, 31, { 0, 3, 5, 8, 10, 13, 16, 18, 21, 23, 26, 29 } };
    // clang-format off
    const Mapping thirtyOneKeys { 31, 0, 127, 60, 83, 440.0, 31, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30 } };
    // clang-format on

    std::vector<ScalaPair> pairs()
    {
        // clang-format off
        return {
            { "6-exact.scl", "", sixExact, {} },
            { "6-exact.scl", "empty-note69.kbm", sixExact, emptyNote69 },
            { "6-exact.scl", "mapping-note53-to-430-408.kbm", sixExact, note53At430 },
            { "ED3-17.scl", "", tritaveSeventeen, {} },
            { "ED3-17.scl", "empty-note69.kbm", tritaveSeventeen, emptyNote69 },
            { "ED3-17.scl", "mapping-note53-to-430-408.kbm", tritaveSeventeen, note53At430 },
            { "carlos-alpha.scl", "", carlosAlpha, {} },
            { "carlos-alpha.scl", "mapping-note53-to-430-408.kbm", carlosAlpha, note53At430 },
            { "12-shuffled.scl", "", shuffled, {} },
            { "12-shuffled.scl", "mapping-a440-constant.kbm", shuffled, a440Constant },
            { "12-shuffled.scl", "mapping-allkeys-from-59-a440.kbm", shuffled, allKeysFrom59 },
            { "12-shuffled.scl", "shuffle-a440-constant.kbm", shuffled, shuffleA440 },
            { "12-shuffled.scl", "empty-note69.kbm", shuffled, emptyNote69 },
            { "31edo.scl", "", thirtyOneEqual(), {} },
            { "31edo.scl", "31-edo.kbm", thirtyOneEqual(), thirtyOneKeys },
            { "31edo.scl", "31edo_meantone.kbm", thirtyOneEqual(), meantoneOn31 },
            { "31edo.scl", "empty-note69.kbm", thirtyOneEqual(), emptyNote69 },
        };
        // clang-format on
    }
}

TEST (ScalaExpectedFrequencies, TypedInScalesMatchTheIndependentImplementation)
{
    TOLLVANE_SKIP_WITHOUT_SCALA_TEST_DATA();
    const auto expected = tollvane::test::expectedFrequencies();
    ASSERT_FALSE (expected.empty()) << tollvane::test::scalaTestDataFolder().getFullPathName();

    for (const auto& pair : pairs())
    {
        // Matches the expected table's first two columns; with no mapping the key ends in a bare
        // comma.
        const juce::String key = juce::String (pair.scl) + "," + pair.kbm;
        const auto found = expected.find (key);
        ASSERT_NE (found, expected.end()) << key;

        // As the Scala readers will install the pair.
        TuningEngine engine;
        engine.setCustomIntervals (pair.intervals, pair.scl);

        // The plain path installs only the intervals and keeps the engine's own defaults for
        // everything else.
        if (pair.mapping)
        {
            const auto& m = *pair.mapping;
            engine.setKeyboardMapping (m.mapSize, m.firstNote, m.lastNote, m.middleNote, m.referenceNote, m.formalOctave, m.entries);
            engine.setReferenceFrequency (m.referenceHz);
            // The table is recomputed once both the mapping and the reference frequency are set,
            // so the two take effect together.
            engine.updateFrequencyTable();
        }

        int compared = 0;

        for (int n = 0; n < 128; ++n)
        {
            const double want = found->second[(size_t) n];

            // NaN in an expected row marks a key the mapping leaves unmapped, so it is skipped
            // rather than compared.
            if (std::isnan (want))
                continue;

            // The tolerance is relative, one part in a billion of the expected value, about
            // 0.00000044 Hz at 440 Hz.
            EXPECT_NEAR (engine.getNoteFrequency (n), want, want * 1e-9) << key << " note " << n;
            ++compared;
        }

        // More than 100 of the 128 notes must be compared, so a row that is mostly NaN cannot pass
        // unnoticed.
        EXPECT_GT (compared, 100) << key;
    }
}
