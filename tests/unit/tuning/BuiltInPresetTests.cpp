#include <gtest/gtest.h>

#include "Tuning/ScalaBridge.h"
#include "Tuning/TuningEngine.h"
#include "TuningTestHelpers.h"

#include <future>
#include <thread>

namespace
{
    struct Temperament
    {
        TuningEngine::BuiltInPreset preset;
        const char* name;
        double degree1, degree11, period;
    };

    // clang-format off
    const Temperament temperaments[] = {
        { TuningEngine::Equal,           "Equal 12-TET",         100.0,   1100.0,   1200.0 },
        { TuningEngine::Pythagorean,     "Pythagorean",          113.685, 1109.775, 1200.0 },
        { TuningEngine::Zarlino,         "Zarlino (Just Major)", 111.73,  1088.27,  1200.0 },
        { TuningEngine::MeantoneQuarter, "Meantone (1/4 comma)", 76.05,   1082.89,  1200.0 },
        { TuningEngine::WerckmeisterIII, "Werckmeister III",     90.225,  1092.18,  1200.0 },
        { TuningEngine::KirnbergerIII,   "Kirnberger III",       90.18,   1088.27,  1200.0 },
        { TuningEngine::Vallotti,        "Vallotti",             94.13,   1090.22,  1200.0 },
        { TuningEngine::WellTempered,    "Well Tempered",        94.135,  1092.18,  1200.0 },
        { TuningEngine::JustIntonation,  "Just Intonation",      111.73,  1088.27,  1200.0 },
        { TuningEngine::BohlenPierce,    "Bohlen-Pierce",        146.3,   1609.3,   1902.0 },
    };
    // clang-format on
}

TEST (BuiltInPresets, EachInstallsTwelveDegreesItsPeriodAndName)
{
    for (const auto& t : temperaments)
    {
        TuningEngine engine;
        engine.setBuiltInPreset (t.preset);

        const auto list = engine.getIntervals();
        ASSERT_EQ (list.size(), 13u) << t.name;
        EXPECT_EQ (list[0], 0.0) << t.name;
        EXPECT_EQ (list[1], t.degree1) << t.name;
        EXPECT_EQ (list[11], t.degree11) << t.name;
        EXPECT_EQ (list[12], t.period) << t.name;
        EXPECT_EQ (engine.getActiveTuningName(), t.name);
        EXPECT_EQ (engine.scaleSize.load(), 12) << t.name;
        EXPECT_EQ (engine.builtInPreset.load(), (int) t.preset) << t.name;

        // Degree 0 stays on C4 (plain path, tonic 0); one period up is twelve keys up.
        EXPECT_NEAR (engine.getNoteFrequency (60), 261.6255653005986, 1e-9) << t.name;
        EXPECT_NEAR (engine.getNoteFrequency (72) / engine.getNoteFrequency (60), std::exp2 (t.period / 1200.0), 1e-12) << t.name;
        EXPECT_NEAR (engine.getNoteFrequency (61) / engine.getNoteFrequency (60), std::exp2 (t.degree1 / 1200.0), 1e-12) << t.name;
    }
}

TEST (BuiltInPresets, PythagoreanMatchesItsTable)
{
    TuningEngine engine;
    engine.setBuiltInPreset (TuningEngine::Pythagorean);
    EXPECT_EQ (engine.getIntervals(), tollvane::test::pythagorean());
}

TEST (BuiltInPresets, ZarlinoAndJustIntonationDifferOnlyInDegreeTen)
{
    TuningEngine zarlino, just;
    zarlino.setBuiltInPreset (TuningEngine::Zarlino);
    just.setBuiltInPreset (TuningEngine::JustIntonation);

    auto a = zarlino.getIntervals(), b = just.getIntervals();
    EXPECT_EQ (a[10], 1017.6);
    EXPECT_EQ (b[10], 996.09);
    a[10] = b[10];
    EXPECT_EQ (a, b);
}

TEST (BuiltInPresets, CustomKeepsTheCurrentScale)
{
    TuningEngine engine;
    engine.setBuiltInPreset (TuningEngine::Pythagorean);
    const double a4 = engine.getNoteFrequency (69);

    engine.setBuiltInPreset (TuningEngine::Custom);

    EXPECT_EQ (engine.getIntervals(), tollvane::test::pythagorean());
    EXPECT_EQ (engine.getActiveTuningName(), "Pythagorean");
    EXPECT_EQ (engine.builtInPreset.load(), (int) TuningEngine::Custom);
    EXPECT_EQ (engine.getNoteFrequency (69), a4);
}

TEST (BuiltInPresets, ValuesWithoutATableInstallTheOneDegreeOctave)
{
    for (int value : { 11, -1, 1000 })
    {
        TuningEngine engine;
        engine.setBuiltInPreset (static_cast<TuningEngine::BuiltInPreset> (value));

        EXPECT_EQ (engine.getIntervals(), (std::vector<double> { 0.0, 1200.0 })) << value;
        EXPECT_EQ (engine.getActiveTuningName(), "") << value;
        EXPECT_EQ (engine.scaleSize.load(), 1) << value;
        EXPECT_EQ (engine.builtInPreset.load(), value);

        // One degree per octave: every key above C4 is a further octave.
        EXPECT_NEAR (engine.getNoteFrequency (61), 2.0 * 261.6255653005986, 1e-9) << value;
    }
}

TEST (BuiltInPresets, KeepTheTonic)
{
    TuningEngine engine;
    engine.setTonic (2);
    engine.setBuiltInPreset (TuningEngine::Pythagorean);

    EXPECT_EQ (engine.tonic.load(), 2);
    EXPECT_NEAR (engine.getNoteFrequency (69), 440.4971516559212, 1e-9); // transposed to D on the plain path

    // Rotated for the mapping path: the list starts two degrees below the root (on degree 10).
    const auto scale = engine.lockScale();
    EXPECT_NEAR (scale->rotatedIntervals[3], 1200.0 + 113.685 - 996.09, 1e-9);
}

TEST (BuiltInPresets, AutomationWhileTheScaleIsLockedSoundsAtOnceAndTheListFollows)
{
    TuningEngine engine;

    {
        const auto heldByAWriter = engine.lockScale();

        // As host automation would, from another thread: it must return although the lock is held.
        auto automation = std::async (std::launch::async, [&engine] { engine.setBuiltInPreset (TuningEngine::Pythagorean); });
        ASSERT_EQ (automation.wait_for (std::chrono::seconds (10)), std::future_status::ready);

        EXPECT_NEAR (engine.getNoteFrequency (69), 441.4931407826961, 1e-9);
        EXPECT_EQ (engine.builtInPreset.load(), (int) TuningEngine::Pythagorean);
        EXPECT_EQ (heldByAWriter->intervals, tollvane::test::equalDivisions (12, 1200.0)); // not yet written
    }

    EXPECT_EQ (engine.getIntervals(), tollvane::test::pythagorean());
    EXPECT_EQ (engine.getActiveTuningName(), "Pythagorean");

    {
        const auto scale = engine.lockScale();
        EXPECT_EQ (scale->intervals, tollvane::test::pythagorean());
        EXPECT_EQ (scale->scaleName, "Pythagorean");
    }

    // Later changes start from the temperament.
    engine.setTonic (2);
    EXPECT_NEAR (engine.getNoteFrequency (69), 440.4971516559212, 1e-9);
}

// A temperament automation chose while the lock was busy waits for the list until the next locked
// operation; a keyboard mapping saved meanwhile must still name it and count its degrees.
TEST (BuiltInPresets, AMappingSavedBeforeTheListCaughtUpNamesTheTemperament)
{
    TuningEngine engine;
    engine.setCustomIntervals (tollvane::test::equalDivisions (31, 1200.0), "Thirty-one");

    {
        const auto heldByAWriter = engine.lockScale();
        std::thread automation ([&engine] { engine.setBuiltInPreset (TuningEngine::Pythagorean); });
        automation.join();
    }

    const auto written = ScalaBridge::mappingToWrite (engine);
    EXPECT_EQ (written.scaleName, "Pythagorean");
    EXPECT_EQ (written.fields.formalOctave, 12);
    EXPECT_EQ (written.intervalCount, 13);
}

// A scale file whose list the engine refuses installs nothing, so the temperament stays chosen;
// one it accepts turns the choice to Custom and answers the scale's name.
TEST (BuiltInPresets, AScaleFileTheEngineRefusesKeepsTheTemperament)
{
    TuningEngine engine;
    engine.setBuiltInPreset (TuningEngine::Pythagorean);

    const ScalaScale vast { "Vast", { 0.0, 2.0 * TuningEngine::maxIntervalCents, 1200.0 } };
    EXPECT_FALSE (ScalaBridge::installScale (engine, vast, "vast").has_value());
    EXPECT_EQ (engine.builtInPreset.load(), (int) TuningEngine::Pythagorean);
    EXPECT_EQ (engine.getActiveTuningName(), "Pythagorean");

    const ScalaScale plain { "", { 0.0, 700.0, 1200.0 } };
    EXPECT_EQ (ScalaBridge::installScale (engine, plain, "fifths"), juce::String ("fifths"));
    EXPECT_EQ (engine.builtInPreset.load(), (int) TuningEngine::Custom);
}
