/*
 * Exercises TuningEngine's frequency table: default equal temperament, octave stretch, master
 * tune, custom interval lists with a tonic, keyboard mappings with their own reference note and
 * frequency, and per-note pitch bend. A parameterised table of cases sets up a fresh engine and
 * compares one note with an independently computed frequency; further tests check the table
 * against calculateCustomFrequency, the clamping and refusal rules of the setters (a refused call
 * leaves a TuningSnapshot unchanged), and rotation of the list for a tonic. setKeyboardMapping
 * only stores a mapping, so a case must call updateFrequencyTable, or a setter that rebuilds,
 * before the mapping sounds.
 */
#include <gtest/gtest.h>

#include "Common/DisplayName.h"
#include "Tuning/TuningEngine.h"
#include "TuningSnapshot.h"
#include "TuningTestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

using tollvane::test::pythagorean;

namespace
{
    // Key i maps to degree i, e.g. size 12 gives 0 to 11.
    std::vector<int> identityMapping (int size)
    {
        std::vector<int> mapping;

        for (int i = 0; i < size; ++i)
            mapping.push_back (i);

        return mapping;
    }

    void mapIdentity (TuningEngine& engine)
    {
        // Twelve keys straight through, full keyboard, middle note 60 and reference note 69; no
        // frequency is passed, so the reference note sounds at the master tune (440 Hz by
        // default).
        engine.setKeyboardMapping (12, 0, 127, 60, 69, 12, identityMapping (12));
        // Without this rebuild the stored mapping would not reach the table yet.
        engine.updateFrequencyTable();
    }

    // Keys 21..108 mapped straight through, middle C the reference note at its own pitch.
    void mapPianoFromMiddleC (TuningEngine& engine)
    {
        // Keys outside 21 to 108 play equal temperament on A4 at the master tune, as the range
        // cases below show.
        engine.setKeyboardMapping (12, 21, 108, 60, 60, 12, identityMapping (12), 261.625565);
        engine.updateFrequencyTable();
    }

    // One case: a setup run on a fresh engine, the note read, and the frequency it must sound at
    // within 1e-6 Hz.
    struct FrequencyCase
    {
        const char* name;
        // Left empty when the engine's defaults are tested.
        std::function<void (TuningEngine&)> setUp;
        int note;
        double expectedHz;
    };

    // Expected values were computed independently from the tuning formulas (equal temperament,
    // Pythagorean cents, the mapping's reference placement), not from the engine.
    // clang-format off
    const FrequencyCase frequencyCases[] = {
        { "default A4", {}, 69, 440.0 },
        { "default C4", {}, 60, 261.6255653005986 },
        { "default lowest note", {}, 0, 8.175798915643707 },
        { "default highest note", {}, 127, 12543.853951415975 },
        { "note below range clamps", {}, -5, 8.175798915643707 },

        { "stretch 1.25 octave above A4", [] (TuningEngine& e) { e.setOctaveStretch (1.25f); }, 81, 1046.5022612023945 },
        { "stretch 1.25 below A4", [] (TuningEngine& e) { e.setOctaveStretch (1.25f); }, 57, 184.9972113558172 },
        { "reference 442", [] (TuningEngine& e) { e.setReferenceFrequency (442.0); }, 69, 442.0 },

        { "Pythagorean tonic 0, C4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); }, 60, 261.6255653005986 },
        { "Pythagorean tonic 0, A4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); }, 69, 441.4931407826961 },
        { "Pythagorean tonic 2, D4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); e.setTonic (2); }, 62, 293.6647679174076 },
        { "Pythagorean tonic 2, A4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); e.setTonic (2); }, 69, 440.4971516559212 },

        { "Pythagorean mapped, tonic 0, reference note", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); mapIdentity (e); }, 69, 440.0 },
        { "Pythagorean mapped, tonic 0, C4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); mapIdentity (e); }, 60, 260.7407411317481 },
        { "Pythagorean mapped, tonic 0, C#4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); mapIdentity (e); }, 61, 278.4374994432727 },
        { "Pythagorean mapped, tonic 2, reference note", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); e.setTonic (2); mapIdentity (e); }, 69, 440.0 },
        { "Pythagorean mapped, tonic 2, C4", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); e.setTonic (2); mapIdentity (e); }, 60, 260.74074113174805 },
        { "Pythagorean mapped, tonic 2 changes degree 3", [] (TuningEngine& e) { e.setCustomIntervals (pythagorean(), "P"); e.setTonic (2); mapIdentity (e); }, 63, 313.24218656052267 },

        { "empty list falls back to equal temperament", [] (TuningEngine& e) { e.setCustomIntervals ({}, "none"); }, 60, 261.6255653005986 },
        { "empty list fallback is stretched", [] (TuningEngine& e) { e.setCustomIntervals ({}, "none"); e.setOctaveStretch (1.25f); }, 81, 1046.5022612023945 },

        { "below the mapped range", [] (TuningEngine& e) { e.setKeyboardMapping (12, 21, 108, 60, 72, 12, identityMapping (12)); e.updateFrequencyTable(); }, 20, 25.956543598746574 },
        { "above the mapped range", [] (TuningEngine& e) { e.setKeyboardMapping (12, 21, 108, 60, 72, 12, identityMapping (12)); e.updateFrequencyTable(); }, 109, 4434.922095629953 },
        { "inside the range the reference note moves", [] (TuningEngine& e) { e.setKeyboardMapping (12, 21, 108, 60, 72, 12, identityMapping (12)); e.updateFrequencyTable(); }, 72, 440.0 },
        { "unmapped key", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 72, 12, { 0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }); e.updateFrequencyTable(); }, 61, 277.1826309768721 },
        { "mapping entry beyond the degrees plays the period", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 69, 12, { 0, 40, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }); e.updateFrequencyTable(); }, 61, 523.2511306011972 },
        { "key beyond a short mapping takes k mod degrees", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 60, 12, { 0, 1, 2 }); e.updateFrequencyTable(); }, 64, 554.3652619537442 },
        { "mapping without a table rebuild changes nothing yet", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 72, 12, identityMapping (12)); }, 72, 523.2511306011972 },

        { "the mapping's reference note at its own frequency", mapPianoFromMiddleC, 60, 261.625565 },
        { "the mapping's own frequency, fine-tuned by master tune", [] (TuningEngine& e) { mapPianoFromMiddleC (e); e.setReferenceFrequency (442.0); }, 60, 262.81477211363637 },
        { "the top mapped key counts from the mapping's reference", mapPianoFromMiddleC, 108, 4186.00904 },
        { "above the range stays on A4 = master tune", mapPianoFromMiddleC, 109, 4434.922095629953 },
        { "below the range stays on A4 = master tune", mapPianoFromMiddleC, 20, 25.956543598746574 },
        { "an unmapped key stays on A4 = master tune", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 60, 12, { 0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 261.625565); e.setReferenceFrequency (442.0); e.updateFrequencyTable(); }, 61, 278.442552026767 },
        { "a reference that is no frequency leaves the reference note at master tune", [] (TuningEngine& e) { e.setKeyboardMapping (12, 0, 127, 60, 60, 12, identityMapping (12), std::nan ("")); e.updateFrequencyTable(); }, 60, 440.0 },

        { "19 degrees, linear mapping, reference note", [] (TuningEngine& e) { e.setCustomIntervals (tollvane::test::equalDivisions (19, 1200.0), "19"); e.setKeyboardMapping (0, 0, 127, 60, 69, 0, {}); e.updateFrequencyTable(); }, 69, 440.0 },
        { "19 degrees, linear mapping, middle note", [] (TuningEngine& e) { e.setCustomIntervals (tollvane::test::equalDivisions (19, 1200.0), "19"); e.setKeyboardMapping (0, 0, 127, 60, 69, 0, {}); e.updateFrequencyTable(); }, 60, 316.85423825852695 },
        { "19 degrees, linear mapping, one period up", [] (TuningEngine& e) { e.setCustomIntervals (tollvane::test::equalDivisions (19, 1200.0), "19"); e.setKeyboardMapping (0, 0, 127, 60, 69, 0, {}); e.updateFrequencyTable(); }, 79, 633.7084765170539 },
        { "19 degrees, linear mapping, below the middle", [] (TuningEngine& e) { e.setCustomIntervals (tollvane::test::equalDivisions (19, 1200.0), "19"); e.setKeyboardMapping (0, 0, 127, 60, 69, 0, {}); e.updateFrequencyTable(); }, 50, 220.0 },

        { "full upward bend, range 2", [] (TuningEngine& e) { e.setNoteBend (60, 16383); }, 60, 293.6606266521355 },
        { "full downward bend, range 2", [] (TuningEngine& e) { e.setNoteBend (60, 0); }, 60, 233.08188075904494 },
        { "centred wheel", [] (TuningEngine& e) { e.setNoteBend (60, 8192); }, 60, 261.6255653005986 },
        { "bend range 12", [] (TuningEngine& e) { e.setPitchBendRange (12.0f); e.setNoteBend (69, 0); }, 69, 220.0 },
        { "bend of another note", [] (TuningEngine& e) { e.setNoteBend (61, 0); }, 60, 261.6255653005986 },
        { "cleared bend", [] (TuningEngine& e) { e.setNoteBend (60, 0); e.clearNoteBend (60); }, 60, 261.6255653005986 },
    };
    // clang-format on

    class FrequencyTable : public ::testing::TestWithParam<FrequencyCase>
    {};
}

TEST_P (FrequencyTable, NoteSoundsAtExpectedFrequency)
{
    const auto& c = GetParam();
    TuningEngine engine;

    // An empty std::function means no setup.
    if (c.setUp)
        c.setUp (engine);

    EXPECT_NEAR (engine.getNoteFrequency (c.note), c.expectedHz, 1e-6) << c.name;
}

// Each case's name becomes its test name through testName.
INSTANTIATE_TEST_SUITE_P (TuningEngine, FrequencyTable, ::testing::ValuesIn (frequencyCases),
                          [] (const auto& info) { return tollvane::test::testName (info.param.name); });

TEST (TuningEngine, TableAgreesWithSingleNoteComputation)
{
    TuningEngine engine;
    engine.setCustomIntervals (pythagorean(), "P");
    engine.setTonic (5);
    engine.setOctaveStretch (1.1f);
    // Seven keys with one unmapped (-1), range 10 to 120 and formal octave 0, on a stretched
    // Pythagorean scale with tonic 5, so unmapped, mapped and out-of-range keys are all compared.
    engine.setKeyboardMapping (7, 10, 120, 62, 66, 0, { 0, 2, -1, 4, 5, 7, 9 });
    engine.updateFrequencyTable();

    // Relative tolerance, e.g. about 4.4e-7 Hz at 440 Hz.
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (engine.getNoteFrequency (n), engine.calculateCustomFrequency (n), 1e-9 * engine.getNoteFrequency (n)) << n;
}

TEST (TuningEngine, StartsWithTwelveToneEqualTemperament)
{
    TuningEngine engine;
    EXPECT_EQ (engine.getIntervals(), tollvane::test::equalDivisions (12, 1200.0));
    EXPECT_EQ (engine.getActiveTuningName(), "12-TET Standard");
    EXPECT_EQ (engine.scaleSize.load(), 12);
    EXPECT_EQ (engine.tonic.load(), 0);
    EXPECT_EQ (engine.builtInPreset.load(), TuningEngine::Equal);

    // The guard holds the scale lock for as long as scale lives, here to the end of the test.
    const auto scale = engine.lockScale();
    EXPECT_FALSE (scale->kbmActive);
    // Without a loaded mapping, the stored one is the identity over the scale's 12 degrees.
    EXPECT_EQ (scale->kbmMapping, identityMapping (12));
}

TEST (TuningEngine, InstallingAListForcesTheLeadingZero)
{
    TuningEngine engine;

    // The missing 0 is inserted; the three given entries are the degrees, so scaleSize is 3.
    engine.setCustomIntervals ({ 100.0, 200.0, 1200.0 }, "Three");
    EXPECT_EQ (engine.getIntervals(), (std::vector<double> { 0.0, 100.0, 200.0, 1200.0 }));
    EXPECT_EQ (engine.scaleSize.load(), 3);
    EXPECT_EQ (engine.getActiveTuningName(), "Three");

    // An empty list keeps only the 0, scaleSize 0, and notes play plain 12-tone equal temperament
    // on A4 = 440.
    engine.setCustomIntervals ({}, "");
    EXPECT_EQ (engine.getIntervals(), (std::vector<double> { 0.0 }));
    EXPECT_EQ (engine.scaleSize.load(), 0);
    EXPECT_EQ (engine.getActiveTuningName(), "");

    for (int n : { 0, 50, 69, 127 })
        EXPECT_NEAR (engine.getNoteFrequency (n), 440.0 * std::exp2 ((n - 69) / 12.0), 1e-9);
}

TEST (TuningEngine, ScalesAreBoundedInDegreesAndNamesInLength)
{
    // Degrees are the entries after degree 0, with or without the 0 written.
    const auto steps = [] (int count, bool leadingZero) {
        std::vector<double> cents;
        if (leadingZero)
            cents.push_back (0.0);
        for (int i = 1; i <= count; ++i)
            cents.push_back (1200.0 * i / count);
        return cents;
    };
    constexpr int bound = TuningEngine::maxScaleDegrees;

    struct Case
    {
        int degrees;
        bool leadingZero;
        bool accepted;
    };

    // Exactly bound degrees are accepted with or without the 0; one more, or a million, is
    // refused.
    for (const auto& c : { Case { bound, true, true }, Case { bound, false, true }, Case { bound + 1, true, false },
                           Case { bound + 1, false, false }, Case { 1000000, true, false } })
    {
        SCOPED_TRACE (juce::String (c.degrees) + (c.leadingZero ? " with 0" : " without 0"));
        TuningEngine engine;
        // A snapshot of the untouched engine, compared after a refused call to show that nothing
        // changed.
        const tollvane::test::TuningSnapshot before (engine);

        EXPECT_EQ (engine.setCustomIntervals (steps (c.degrees, c.leadingZero), "Steps"), c.accepted);
        // A refused list leaves the default 12 degrees.
        EXPECT_EQ (engine.scaleSize.load(), c.accepted ? c.degrees : 12);
        if (! c.accepted)
            EXPECT_TRUE (tollvane::test::TuningSnapshot (engine) == before);
    }

    // A name is cut where it enters, by characters (not bytes), whatever its length.
    TuningEngine engine;
    // 300000 repeats of a character written as two UTF-8 bytes, so counting bytes would cut at a
    // different place than counting characters.
    const auto longName = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 300000);
    ASSERT_TRUE (engine.setCustomIntervals ({ 0.0, 1200.0 }, longName));
    EXPECT_EQ (engine.getActiveTuningName(), longName.substring (0, DisplayName::maxLength));
    // A name already maxLength characters long is kept whole.
    ASSERT_TRUE (engine.setCustomIntervals ({ 0.0, 1200.0 }, longName.substring (0, DisplayName::maxLength)));
    EXPECT_EQ (engine.getActiveTuningName().length(), DisplayName::maxLength);
}

TEST (TuningEngine, EditingOneIntervalKeepsEveryRealScale)
{
    TuningEngine engine;

    // An eleven-degree scale (twelve entries) is edited in place, not replaced.
    auto eleven = tollvane::test::equalDivisions (11, 1200.0);
    engine.setCustomIntervals (eleven, "Eleven");
    // Index 3 is degree 3, since entry 0 is the root.
    engine.setSingleInterval (3, 250.0);
    eleven[3] = 250.0;
    EXPECT_EQ (engine.getIntervals(), eleven);
    EXPECT_EQ (engine.getActiveTuningName(), "Eleven");

    // A list without a usable scale becomes 12-tone equal temperament first.
    for (const auto& unusable : { std::vector<double> {}, std::vector<double> { 0.0 } })
    {
        // Neither an empty list nor a lone 0 has a degree to edit.
        engine.setCustomIntervals (unusable, "x");
        engine.setSingleInterval (3, 250.0);
        auto expected = tollvane::test::equalDivisions (12, 1200.0);
        expected[3] = 250.0;
        EXPECT_EQ (engine.getIntervals(), expected);
        // The edit replaces the unusable list and its name with 12-TET named Custom.
        EXPECT_EQ (engine.getActiveTuningName(), "Custom");
        EXPECT_EQ (engine.scaleSize.load(), 12);
        // Key 63 is degree 3 above middle C at tonic 0, so it sounds 250 cents above 261.63 Hz,
        // about 302.3 Hz.
        EXPECT_NEAR (engine.getNoteFrequency (63), 261.6255653005986 * std::exp2 (250.0 / 1200.0), 1e-9);
    }
}

TEST (TuningEngine, EditingOutsideTheListChangesNoEntryButRebuilds)
{
    // -1 lies before the list, and 13 lies past the last of its 13 entries.
    for (int index : { -1, 13 })
    {
        TuningEngine engine;
        engine.setKeyboardMapping (12, 0, 127, 60, 72, 12, identityMapping (12));
        ASSERT_NEAR (engine.getNoteFrequency (72), 523.2511306011972, 1e-9); // mapping not yet in the table

        // The entry stays unchanged, but the table is rebuilt, which brings in the stored mapping:
        // its reference note, key 72, moves from 523.25 to 440 Hz.
        engine.setSingleInterval (index, 50.0);

        EXPECT_EQ (engine.getIntervals(), tollvane::test::equalDivisions (12, 1200.0));
        EXPECT_NEAR (engine.getNoteFrequency (72), 440.0, 1e-9);
    }
}

// The mapping path's list for tonic t starts t degrees below the root, so that the root lies t keys
// above the mapping's middle note, as the plain path puts it t keys above middle C.
TEST (TuningEngine, RotationStartsTheListTonicDegreesBelowTheRoot)
{
    TuningEngine engine;
    engine.setCustomIntervals (pythagorean(), "P");
    // Only rotatedIntervals changes; the stored tonic stays 0, as the pentatonic check below
    // shows.
    engine.rotateIntervalsForTonic (2);

    {
        const auto scale = engine.lockScale();
        // Same length as the list: 12 degrees plus the period.
        ASSERT_EQ (scale->rotatedIntervals.size(), 13u);
        EXPECT_DOUBLE_EQ (scale->rotatedIntervals[0], 0.0);
        // The list starts on degree 10 (996.09 cents), two below the root, so its next entry is
        // degree 11 less 996.09, i.e. 113.685.
        EXPECT_NEAR (scale->rotatedIntervals[1], 1109.775 - 996.09, 1e-9);
        EXPECT_NEAR (scale->rotatedIntervals[2], 1200.0 - 996.09, 1e-9); // the root, two degrees up
        EXPECT_NEAR (scale->rotatedIntervals[3], 1200.0 + 113.685 - 996.09, 1e-9);
        EXPECT_NEAR (scale->rotatedIntervals[11], 1200.0 + 905.865 - 996.09, 1e-9);
        // The last entry is still the period.
        EXPECT_DOUBLE_EQ (scale->rotatedIntervals[12], 1200.0);
    }

    // Tonic 7 on a five-degree scale wraps: the list starts on degree (-7 mod 5) = 3.
    engine.setCustomIntervals ({ 0.0, 200.0, 400.0, 700.0, 900.0, 1200.0 }, "Pentatonic");
    engine.rotateIntervalsForTonic (7);
    const auto scale = engine.lockScale();
    // From degree 3 (700): 900-700, 1200-700, 1400-700, 1600-700, then the period.
    EXPECT_EQ (scale->rotatedIntervals, (std::vector<double> { 0.0, 200.0, 500.0, 700.0, 900.0, 1200.0 }));
    EXPECT_EQ (engine.tonic.load(), 0);
}

TEST (TuningEngine, SettersClampTheirValues)
{
    // A setter and the value the engine keeps.
    struct Setting
    {
        const char* name;
        void (*set) (TuningEngine&, double);
        double (*kept) (const TuningEngine&);
    };

    // The tonic is passed as an int, so -3 and 15 test the clamp to 0 to 11.
    const Setting tonic { "tonic", [] (TuningEngine& e, double v) { e.setTonic ((int) v); },
                          [] (const TuningEngine& e) { return (double) e.tonic.load(); } };
    const Setting reference { "reference frequency", [] (TuningEngine& e, double v) { e.setReferenceFrequency (v); },
                              [] (const TuningEngine& e) { return e.referenceFrequency.load(); } };
    const Setting stretch { "octave stretch", [] (TuningEngine& e, double v) { e.setOctaveStretch ((float) v); },
                            [] (const TuningEngine& e) { return (double) e.octaveStretch.load(); } };
    const Setting bendRange { "pitch-bend range", [] (TuningEngine& e, double v) { e.setPitchBendRange ((float) v); },
                              [] (const TuningEngine& e) { return (double) e.pitchBendRange.load(); } };

    // The float settings are written as floats, so that they reach the engine exactly as given.
    // clang-format off
    const struct { const Setting& setting; double value, kept; } cases[] = {
        { tonic,     -3,       0 },       { tonic,     15,      11 },
        { reference, 440.005,  440.0 },   { reference, 1000.0,  480.0 },  { reference, 10.0, 400.0 },
        { stretch,   1.0005f,  1.0f },    { stretch,   0.5f,    0.95f },  { stretch,   2.0f, 1.25f },
        { bendRange, 0.0f,     1.0f },    { bendRange, 100.0f,  48.0f },
    };
    // clang-format on

    TuningEngine engine;

    for (const auto& c : cases)
    {
        // One engine serves all cases; each case sets its value directly, so the order of the rows
        // does not matter.
        c.setting.set (engine, c.value);
        // Exact equality holds because each kept value is a clamp bound or a rounded value, e.g.
        // 1000 Hz kept as 480 and 440.005 as 440.
        EXPECT_EQ (c.setting.kept (engine), c.kept) << c.setting.name << " set to " << c.value;
    }
}

TEST (TuningEngine, SettingTheCurrentTonicAgainDoesNothing)
{
    TuningEngine engine;
    engine.setCustomIntervals (pythagorean(), "P");
    engine.setTonic (2);
    // Rotates for tonic 0 by hand while the stored tonic stays 2, so a re-rotation would show.
    engine.rotateIntervalsForTonic (0);

    engine.setTonic (2); // no re-rotation, no rebuild

    const auto scale = engine.lockScale();
    // Still the tonic-0 rotation, which is the unrotated list.
    EXPECT_EQ (scale->rotatedIntervals, pythagorean());
}

TEST (TuningEngine, KeyboardMappingIsStoredClampedAndStaysActive)
{
    TuningEngine engine;
    engine.setCustomIntervals (tollvane::test::equalDivisions (7, 1200.0), "Seven");
    // Map size 0, first key -4, last key 200, middle note 130, reference note -1, formal octave 0:
    // each one out of range or zero.
    engine.setKeyboardMapping (0, -4, 200, 130, -1, 0, { 1, 2 });

    {
        const auto scale = engine.lockScale();
        EXPECT_EQ (scale->kbmMapSize, 0);
        EXPECT_EQ (scale->kbmFirstNote, 0);
        EXPECT_EQ (scale->kbmLastNote, 127);
        // 130 is clamped to 127.
        EXPECT_EQ (scale->kbmMiddleNote, 127);
        EXPECT_EQ (scale->kbmReferenceNote, 0);
        // A formal octave of 0 takes the scale's 7 degrees.
        EXPECT_EQ (scale->kbmFormalOctave, 7);
        // The entries are kept as given, even fewer than the scale has degrees.
        EXPECT_EQ (scale->kbmMapping, (std::vector<int> { 1, 2 }));
        EXPECT_TRUE (scale->kbmActive);
    }

    engine.setReferenceFrequency (450.0); // the table is rebuilt with the new mapping

    // Key 0 is the clamped reference note, now at the new master tune.
    EXPECT_NEAR (engine.getNoteFrequency (0), 450.0, 1e-9);
    // With map size 0 over 7 degrees, seven keys up is one period: 900 Hz.
    EXPECT_NEAR (engine.getNoteFrequency (7), 450.0 * 2.0, 1e-9);

    // Reset restores an inactive identity mapping over the scale's 7 degrees and the default
    // middle and reference notes.
    engine.resetKeyboardMapping();
    const auto scale = engine.lockScale();
    EXPECT_FALSE (scale->kbmActive);
    EXPECT_EQ (scale->kbmMapSize, 7);
    EXPECT_EQ (scale->kbmFormalOctave, 7);
    EXPECT_EQ (scale->kbmMapping, identityMapping (7));
    EXPECT_EQ (scale->kbmMiddleNote, 60);
    EXPECT_EQ (scale->kbmReferenceNote, 69);
}

TEST (TuningEngine, MasterTuneFineTunesAMappingsOwnReferenceAndNeverReplacesIt)
{
    TuningEngine engine;
    engine.setKeyboardMapping (12, 0, 127, 60, 60, 12, { 0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 261.625565);
    engine.updateFrequencyTable();

    // The loop ends on 440, so the check after it sees the file's own value.
    for (double master : { 442.0, 400.0, 480.0, 440.1, 440.0 })
    {
        engine.setReferenceFrequency (master);
        EXPECT_EQ (engine.referenceFrequency.load(), master);
        // Mapped keys scale by master/440, e.g. master 442 puts key 60 at 262.81 Hz.
        EXPECT_NEAR (engine.getNoteFrequency (60), 261.625565 * master / 440.0, 1e-12 * 261.625565) << master;
        EXPECT_NEAR (engine.getNoteFrequency (72), 2.0 * 261.625565 * master / 440.0, 1e-12 * 523.25113) << master;
        // Unmapped key 61 uses plain equal temperament from A4 at the master tune, eight semitones
        // down.
        EXPECT_NEAR (engine.getNoteFrequency (61), master * std::exp2 (-8.0 / 12.0), 1e-12 * master) << master; // unmapped
        // Key 69 is nine degrees above reference note 60, scaled by master/440.
        EXPECT_NEAR (engine.getNoteFrequency (69), 261.625565 * std::exp2 (9.0 / 12.0) * master / 440.0, 1e-12 * master) << master;
    }

    // Back at 440 the file plays exactly as written.
    EXPECT_DOUBLE_EQ (engine.getNoteFrequency (60), 261.625565);

    const auto scale = engine.lockScale();
    // The mapping's own reference is stored untouched; master tune only scales it.
    EXPECT_EQ (scale->kbmReferenceFrequency, 261.625565);
}

TEST (TuningEngine, RemovingTheMappingForgetsItsReference)
{
    TuningEngine engine;
    mapPianoFromMiddleC (engine);
    engine.resetKeyboardMapping();
    // The reset alone does not rebuild the table.
    engine.updateFrequencyTable();

    EXPECT_NEAR (engine.getNoteFrequency (60), 261.6255653005986, 1e-9);
    EXPECT_NEAR (engine.getNoteFrequency (109), 4434.922095629953, 1e-9);

    const auto scale = engine.lockScale();
    EXPECT_FALSE (scale->kbmActive);
    // The stored reference frequency returns to 440 along with the rest of the mapping.
    EXPECT_EQ (scale->kbmReferenceFrequency, 440.0);
}

// With a mapping that maps keys straight through, the tonic must put the scale's root where the
// plain path puts it (60 + tonic): every key then plays the same degree on both paths, so the two
// tables differ by one constant ratio (the reference note keeps its own frequency).
TEST (TuningEngine, TonicPlaysTheSameDegreeOnEveryKeyWithOrWithoutAMapping)
{
    // Just cents for twelve degrees, and seven of them below, so scales of two sizes are covered.
    const std::vector<double> twelveJust { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 1017.6, 1088.27, 1200 };
    const std::vector<double> sevenJust { 0, 203.91, 386.31, 498.04, 701.96, 884.36, 1088.27, 1200 };

    // clang-format off
    struct Case { const char* what; std::vector<double> scale; std::function<void (TuningEngine&)> map; };
    const Case cases[] = {
        { "twelve just degrees, identity mapping", twelveJust, mapIdentity },
        { "Pythagorean, identity mapping", pythagorean(), mapIdentity },
        { "seven just degrees, linear mapping", sevenJust,
          [] (TuningEngine& e) { e.setKeyboardMapping (0, 0, 127, 60, 67, 0, {}, 392.0); e.updateFrequencyTable(); } },
        { "19 equal degrees, linear mapping", tollvane::test::equalDivisions (19, 1200.0),
          [] (TuningEngine& e) { e.setKeyboardMapping (0, 0, 127, 60, 60, 0, {}); e.updateFrequencyTable(); } },
    };
    // clang-format on

    for (const auto& c : cases)
        for (int tonic : { 2, 5, 11 })
        {
            SCOPED_TRACE (std::string (c.what) + ", tonic " + std::to_string (tonic));
            TuningEngine plain, mapped;

            // Both engines get the same list and tonic; only mapped then receives a mapping.
            for (auto* e : { &plain, &mapped })
            {
                e->setCustomIntervals (c.scale, "S");
                e->setTonic (tonic);
            }

            c.map (mapped);
            // The ratio at key 0 sets the constant that every other key must share.
            const double ratio = mapped.getNoteFrequency (0) / plain.getNoteFrequency (0);

            for (int n = 0; n < 128; ++n)
                EXPECT_NEAR (mapped.getNoteFrequency (n) / plain.getNoteFrequency (n), ratio, 1e-12) << n;
        }
}

// Zarlino's just intonation with tonic D: the pure triad D F# A on the plain path stays on D once a
// mapping is loaded (it moved to B-flat when the mapping path turned the list the other way).
TEST (TuningEngine, ZarlinoOnDKeepsItsPureTriadOnDWhenMapped)
{
    for (bool mapped : { false, true })
    {
        TuningEngine engine;
        engine.setTonic (2);
        engine.setBuiltInPreset (TuningEngine::Zarlino);

        if (mapped)
            mapIdentity (engine);

        // Ratios are measured from key 62, D, where tonic 2 puts the root.
        const double d = engine.getNoteFrequency (62);
        // 386.31 and 701.96 cents are the pure major third and fifth, about 5/4 and 3/2.
        EXPECT_NEAR (engine.getNoteFrequency (66) / d, std::exp2 (386.31 / 1200.0), 1e-12) << mapped;
        EXPECT_NEAR (engine.getNoteFrequency (69) / d, std::exp2 (701.96 / 1200.0), 1e-12) << mapped;
        EXPECT_NEAR (engine.getNoteFrequency (74) / d, 2.0, 1e-12) << mapped;

        if (mapped)
        {
            EXPECT_NEAR (engine.getNoteFrequency (69), 440.0, 1e-9); // the reference note keeps its frequency
        }
    }
}

TEST (TuningEngine, NonOctavePeriodRepeatsOnBothPaths)
{
    TuningEngine engine;
    // 13 equal steps of a 1902-cent period.
    engine.setCustomIntervals (tollvane::test::equalDivisions (13, 1902.0), "BP13");

    // On the plain path, thirteen keys up is one period, 2^(1902/1200), close to 3.
    EXPECT_NEAR (engine.getNoteFrequency (73) / engine.getNoteFrequency (60), std::exp2 (1902.0 / 1200.0), 1e-12);

    engine.setKeyboardMapping (13, 0, 127, 60, 60, 13, identityMapping (13));
    engine.updateFrequencyTable();
    EXPECT_NEAR (engine.getNoteFrequency (60), 440.0, 1e-9);
    // With mapping reference note 60 at 440, key 47 lies one period below, about 146.7 Hz.
    EXPECT_NEAR (engine.getNoteFrequency (47), 440.0 / std::exp2 (1902.0 / 1200.0), 1e-9);
}

TEST (TuningEngine, RefusesIntervalsItCannotPlayAndChangesNothing)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const auto bound = TuningEngine::maxIntervalCents;

    // Non-finite values, a huge finite one, and values just past the bound in either direction.
    for (double bad : { infinity, -infinity, std::numeric_limits<double>::quiet_NaN(), 1e308, bound + 0.001, -bound - 0.001 })
    {
        TuningEngine engine;
        engine.setCustomIntervals (pythagorean(), "P");
        engine.setTonic (2);
        const auto before = tollvane::test::TuningSnapshot (engine);

        // Both the whole-list setter and the single-entry edit must refuse the value.
        EXPECT_FALSE (engine.setCustomIntervals ({ 0.0, 100.0, bad, 1200.0 }, "Bad")) << bad;
        EXPECT_FALSE (engine.setSingleInterval (1, bad)) << bad;
        EXPECT_TRUE (tollvane::test::TuningSnapshot (engine) == before) << bad;
    }

    TuningEngine engine;
    // Exactly plus or minus maxIntervalCents is allowed.
    EXPECT_TRUE (engine.setCustomIntervals ({ 0.0, -bound, bound }, "Edges"));
    EXPECT_TRUE (engine.setSingleInterval (1, bound));
    EXPECT_EQ (engine.getIntervals(), (std::vector<double> { 0.0, bound, bound }));
}

// Each entry within the bound, but dozens of periods of 100,000 cents overflow any double and as
// many below underflow to 0: such notes sound at their equal-tempered pitch instead.
TEST (TuningEngine, NotesWhoseCentsNoFrequencyCanHoldFallBackToEqualTemperament)
{
    const auto bound = TuningEngine::maxIntervalCents;

    // Whole periods of plus or minus bound, or a period of bound, so notes far from the root reach
    // cents no double can hold as a frequency.
    for (const auto& list : { std::vector<double> { 0.0, bound }, std::vector<double> { 0.0, -bound },
                              std::vector<double> { 0.0, 50.0, bound } })
    {
        TuningEngine engine;
        ASSERT_TRUE (engine.setCustomIntervals (list, "Vast"));
        // Stretch and bend range at their largest widen the cents each note reaches.
        engine.setOctaveStretch (1.25f);
        engine.setPitchBendRange (48.0f);

        int fallbacks = 0;

        for (int note = 0; note < TuningEngine::numNotes; ++note)
        {
            const auto hz = engine.getNoteFrequency (note);
            EXPECT_TRUE (std::isfinite (hz) && hz > 0.0) << "note " << note << ": " << hz;
            // Table and single-note computation agree even for notes that fell back.
            EXPECT_EQ (hz, engine.calculateCustomFrequency (note)) << note;

            // A fallback equals stretched equal temperament on A4 = 440 exactly.
            if (hz == 440.0 * std::exp2 (1.25 * (note - 69) / 12.0))
                ++fallbacks;

            // Bent as far as the wheel goes, still a number.
            engine.setNoteBend (note, 16383);
            // The bend is cleared right after, so the next note is read unbent.
            EXPECT_TRUE (std::isfinite (engine.getNoteFrequency (note))) << note;
            engine.clearNoteBend (note);
        }

        // At least one note of each list must have fallen back.
        EXPECT_GT (fallbacks, 0);
    }
}

// The fields the scale lock guards are reachable only through the object lockScale hands out, and
// that object can be neither copied nor moved, so nothing read through it outlives the lock.
namespace
{
    // Primary template, false unless a specialization below applies.
    template <typename Engine, typename = void>
    struct ExposesGuardedFields : std::false_type
    {};

    // Viable only when Engine has an accessible member named intervals; access is checked during
    // substitution, so a private member counts as absent.
    template <typename Engine>
    struct ExposesGuardedFields<Engine, std::void_t<decltype (std::declval<Engine&>().intervals)>> : std::true_type
    {};

    // The same test for the mapping's kbmActive flag.
    template <typename Engine>
    struct ExposesGuardedFields<Engine, std::void_t<decltype (std::declval<Engine&>().kbmActive)>> : std::true_type
    {};

    // Neither guarded field is reachable from outside the engine.
    static_assert (! ExposesGuardedFields<TuningEngine>::value);
    // The guard can be neither copied nor moved out of the scope that locked it.
    static_assert (! std::is_copy_constructible_v<TuningEngine::LockedScale>);
    static_assert (! std::is_move_constructible_v<TuningEngine::LockedScale>);
}
