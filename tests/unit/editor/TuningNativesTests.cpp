/*
 * Tests the tuning natives that the editor exposes to its page. Each test calls a native by name
 * through `call` and checks the answer with `sameAnswer`. It then reads the tuning engine, the
 * host parameters or the saved state to see what the call changed. Rows in a case table run in
 * order on one processor, so each row starts from the state the row before it left. The last tests
 * cover argument conversion: how numbers, texts, NaN and overflowing values become the integers
 * and cents each native uses before its own limits apply.
 */
#include "PluginWithEditor.h"
#include "TuningSnapshot.h"

#include <cmath>
#include <limits>

using namespace tollvane::test;

namespace
{
    // Adds, over the processor-and-editor fixture, a way to read a parameter in its own units.
    class TuningNatives : public EditorTest
    {
    protected:
        // getValue gives the normalised 0..1 value, and convertFrom0to1 maps it back into the
        // parameter's range. That lets tests compare against real values such as 432 Hz rather
        // than fractions.
        float parameterValue (const juce::String& id)
        {
            auto* p = processor.apvts.getParameter (id);
            return p->convertFrom0to1 (p->getValue());
        }
    };

    // Counts the parameter changes the host hears of.
    struct HostListener : juce::AudioProcessorListener
    {
        // Records the parameter's name, up to 100 characters, looked up by the index the processor
        // reports. A non-empty list therefore shows that the host was told of a change.
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
        {
            changed.add (p->getParameters()[index]->getName (100));
        }
        // Must be overridden, but changes other than parameter ones are not counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::StringArray changed;
    };

    // Writes each value with six decimals, joined by commas without spaces, in the form the
    // generators answer. For example {0, 50} gives "[0.000000,50.000000]".
    juce::String sixDecimals (const std::vector<double>& values)
    {
        juce::StringArray texts;
        for (auto v : values)
            texts.add (juce::String (v, 6));
        return "[" + texts.joinIntoString (",") + "]";
    }

    // Gives count + 1 values from 0 up to count * step. For example, steps (72, 2400.0 / 72) runs
    // 0, 33.333333, … 2400.
    std::vector<double> steps (int count, double step)
    {
        std::vector<double> v;
        for (int k = 0; k <= count; ++k)
            v.push_back (k * step);
        return v;
    }

    // Thirteen values, 0 to 1200 in steps of 100. This is both the answer for twelve divisions of
    // 1200 cents and the intervals a fresh processor reads back.
    const char* const twelveTone = "[0.000000,100.000000,200.000000,300.000000,400.000000,500.000000,600.000000,"
                                   "700.000000,800.000000,900.000000,1000.000000,1100.000000,1200.000000]";
}

TEST_F (TuningNatives, GeneratorsAnswerTheirNumberLists)
{
    // clang-format off
    const struct { const char* name; juce::Array<juce::var> args; juce::String expected; } cases[] = {
        { "generateEDO", { 12, 1200.0 }, twelveTone },
        { "generateEDO", { 1, 50.0 }, "[0.000000,50.000000,100.000000]" },               // 2 divisions of 100 cents
        { "generateEDO", { 100, 3000.0 }, sixDecimals (steps (72, 2400.0 / 72)) },       // 72 of 2400
        { "generateEDO", { "12", "1200" }, twelveTone },                                  // text reads as numbers
        { "generateHarmonicSeries", { 8, 16 },
          "[0.000000,203.910002,386.313714,551.317942,701.955001,840.527662,968.825906,1088.268715,1200.000000]" },
        { "generateHarmonicSeries", { 40, 10 }, "[0.000000,53.272943,1200.000000]" },    // start 32, end 33
        { "generateRank2", { 700.0, 1200.0, 7 },
          "[0.000000,200.000000,300.000000,500.000000,700.000000,900.000000,1000.000000,1200.000000]" },
        { "generateRank2", { 700.0, 1200.0, 2 }, "[0.000000,500.000000,700.000000,1200.000000]" },   // count 3
        { "generateRank2", { 0.0, 1200.0, 3 }, "[0.000000,1.000000,1199.000000,1200.000000]" },      // generator 1
        { "generateRank2", { 5000.0, 1200.0, 3 }, "[0.000000,1.000000,1199.000000,1200.000000]" },   // generator 1199
        { "generateEDO", { 12 }, {} },
        { "generateHarmonicSeries", { 8 }, {} },
        { "generateRank2", { 700.0, 1200.0 }, {} },
    };
    // clang-format on

    const auto before = engine().getIntervals();

    // The last three rows each drop one argument and expect an undefined answer rather than a
    // list.
    for (const auto& c : cases)
    {
        const auto answer = call (c.name, c.args);
        // An empty expected text stands for an undefined var, so a missing answer is told apart
        // from any list.
        const auto expected = c.expected.isEmpty() ? juce::var() : juce::var (c.expected);
        // The arguments are printed as JSON so a failing row shows exactly what was passed.
        EXPECT_TRUE (sameAnswer (answer, expected)) << c.name << " " << juce::JSON::toString (juce::var (c.args), true);
    }

    // `before` is taken before the first row, so a single installing generator anywhere in the
    // table would fail here.
    EXPECT_EQ (engine().getIntervals(), before); // generators never install anything
}

TEST_F (TuningNatives, ListsFromThePageInstallAsCustomScales)
{
    // The untouched processor starts on twelve-tone equal temperament.
    EXPECT_TRUE (sameAnswer (call ("getTuningIntervals"), twelveTone));
    EXPECT_TRUE (sameAnswer (call ("getTuningName"), "12-TET Standard"));

    // clang-format off
    const struct { const char* name; juce::Array<juce::var> args; bool ok; std::vector<double> intervals; const char* scaleName; } cases[] = {
        { "applyGeneratedScale", { "[100,200,1200]", "X" }, true,  { 0, 100, 200, 1200 }, "X" },
        { "applyGeneratedScale", { "[0,700,1200]", "" },    true,  { 0, 700, 1200 },      "" },
        { "applyGeneratedScale", { "{}", "Y" },             false, { 0, 700, 1200 },      "" },
        { "applyGeneratedScale", { "not json", "Y" },       false, { 0, 700, 1200 },      "" },
        { "setTuningIntervals",  { "[0,500,1200]" },        true,  { 0, 500, 1200 },      "Custom" },
        { "setTuningIntervals",  { "{\"a\":1}" },           false, { 0, 500, 1200 },      "Custom" },
        { "setTuningIntervals",  { "[]" },                  true,  { 0 },                 "Custom" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Rows build on one another. The "{}" and "not json" rows fail and leave the [0,700,1200]
        // scale and empty name from the row before. The setTuningIntervals rows install under the
        // name "Custom", and "[]" leaves only the 0.
        EXPECT_TRUE (sameAnswer (call (c.name, c.args), c.ok)) << c.name << " " << c.args[0].toString();
        EXPECT_EQ (engine().getIntervals(), c.intervals) << c.args[0].toString();
        EXPECT_EQ (engine().getActiveTuningName(), c.scaleName);
    }

    // A single 0: every note at its 12-tone fallback pitch.
    EXPECT_TRUE (sameAnswer (call ("getTuningIntervals"), "[0.000000]"));
    // Even with a single 0, note 69 keeps 440 Hz at the default reference.
    EXPECT_NEAR (engine().getNoteFrequency (69), 440.0, 1e-9);
}

TEST_F (TuningNatives, SingleIntervalTonicAndTemperament)
{
    // An interval is set by its index in the list: index 4 becomes 386.31 cents.
    EXPECT_TRUE (sameAnswer (call ("setSingleInterval", { 4, 386.31 }), true));
    EXPECT_EQ (engine().getIntervals()[4], 386.31);
    // The encoded form takes its index as text, read here as 5.
    EXPECT_TRUE (sameAnswer (call ("setSingleIntervalEncoded", { juce::var ("5"), juce::var (498.0) }), true));
    EXPECT_EQ (engine().getIntervals()[5], 498.0);

    // clang-format off
    const struct { juce::var tonic; int expected; } tonics[] = {
        { 14, 11 }, { -3, 0 }, { "5", 5 }, { 7.9, 7 }, { 7, 7 },
    };
    // clang-format on

    for (const auto& t : tonics)
    {
        // The tonic is limited to 0..11, and non-integers are truncated. For example, 14 gives 11,
        // -3 gives 0, "5" gives 5 and 7.9 gives 7.
        EXPECT_TRUE (sameAnswer (call ("setTonicNote", { t.tonic }), true)) << t.tonic.toString();
        EXPECT_TRUE (sameAnswer (call ("getTonicNote"), t.expected)) << t.tonic.toString();
    }

    // A missing tonic answers false and keeps 7 from the last row.
    EXPECT_TRUE (sameAnswer (call ("setTonicNote"), false));
    EXPECT_EQ (engine().tonic.load(), 7);

    // Preset 4 renames the engine's scale, while the host parameter stays at 0.
    EXPECT_TRUE (sameAnswer (call ("setTemperamentPreset", { 4 }), true));
    EXPECT_TRUE (sameAnswer (call ("getTemperamentPreset"), 4));
    EXPECT_EQ (engine().getActiveTuningName(), "Werckmeister III");
    EXPECT_NEAR (parameterValue ("tuning_temperamentPreset"), 0.0f, 1e-6); // the engine only
}

TEST_F (TuningNatives, MasterTuneAndStretchAreClampedAndReachTheHost)
{
    HostListener host;
    processor.addListener (&host);

    // clang-format off
    const struct { const char* setter; const char* getter; const char* parameter; juce::var value; double engineValue; float parameterValue; } cases[] = {
        { "setMasterTune",    "getMasterTune",    "tuning_masterTune",    500.0, 480.0, 480.0f },
        { "setMasterTune",    "getMasterTune",    "tuning_masterTune",    300.0, 400.0, 400.0f },
        { "setMasterTune",    "getMasterTune",    "tuning_masterTune",    "432", 432.0, 432.0f },
        { "setOctaveStretch", "getOctaveStretch", "tuning_octaveStretch", 1.05,  (double) 1.05f, 1.05f },
        { "setOctaveStretch", "getOctaveStretch", "tuning_octaveStretch", 2.0,   1.25,  1.25f },
        { "setOctaveStretch", "getOctaveStretch", "tuning_octaveStretch", 0.5,   (double) 0.95f, 0.95f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // The list is cleared per row, so every setter, including one whose value is clamped, must
        // notify the host itself.
        host.changed.clear();
        EXPECT_TRUE (sameAnswer (call (c.setter, { c.value }), true)) << c.setter << " " << c.value.toString();
        // Master tune is limited to 400..480 Hz and stretch to 0.95..1.25. Stretch reads back at
        // float precision, so 1.05 returns as (double) 1.05f.
        EXPECT_TRUE (sameAnswer (call (c.getter), c.engineValue)) << c.setter << " " << c.value.toString();
        // The tolerance allows for the parameter's float storage and normalisation round trip.
        EXPECT_NEAR (parameterValue (c.parameter), c.parameterValue, 1e-4) << c.setter << " " << c.value.toString();
        EXPECT_FALSE (host.changed.isEmpty()) << "the host must hear of " << c.parameter;
    }

    processor.removeListener (&host);

    // So the project keeps what the page set.
    juce::MemoryBlock saved;
    // The state is saved after the last rows: master tune stays 432 from its third row, and
    // stretch 0.95 from the clamped 0.5.
    processor.getStateInformation (saved);
    TollvaneAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_DOUBLE_EQ (reopened.tuningEngine.referenceFrequency.load(), 432.0);
    EXPECT_FLOAT_EQ (reopened.tuningEngine.octaveStretch.load(), 0.95f);
}

TEST_F (TuningNatives, LibraryListCategoriesAndLoadingById)
{
    const auto list = call ("getEmbeddedTuningList").toString();
    EXPECT_TRUE (list.startsWith (R"([{"id":"historical/young1799","name":"Young 1799","category":"Historical","noteCount":12},)")) << list;
    EXPECT_TRUE (list.contains (R"({"id":"just/partch43","name":"Partch 43-Tone","category":"Just Intonation","noteCount":41})"));
    EXPECT_TRUE (list.contains (R"x("id":"nonoctave/bohlenpierceET","name":"Bohlen-Pierce (Equal)","category":"Non-Octave","noteCount":13})x"));
    // No space after a colon or comma, and none before a comma, so the list is compact JSON.
    EXPECT_FALSE (list.contains ("\": ") || list.contains (", \"") || list.contains ("} ,"));

    EXPECT_TRUE (sameAnswer (call ("getEmbeddedTuningCategories"),
                             R"(["Historical","Just Intonation","Equal Divisions","Non-Octave","World"])"));

    // Every listed entry loads by its id as the page loads it.
    const auto parsed = juce::JSON::parse (list);
    const auto* entries = parsed.getArray();
    ASSERT_NE (entries, nullptr);
    // The library lists 24 entries in all.
    ASSERT_EQ (entries->size(), 24);

    for (const auto& entry : *entries)
    {
        const auto id = entry["id"].toString();
        EXPECT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { id }), true)) << id;
        EXPECT_EQ (engine().getActiveTuningName(), entry["name"].toString()) << id;
        // The listed noteCount must equal the engine's scale size after loading.
        EXPECT_EQ (engine().scaleSize.load(), (int) entry["noteCount"]) << id;
    }

    ASSERT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { "edo/19" }), true));
    const auto edo19 = engine().getIntervals();
    // Nineteen divisions give 20 values, counting both 0 and the 1200-cent octave.
    EXPECT_EQ (edo19.size(), 20u);
    EXPECT_EQ (edo19.back(), 1200.0);
    EXPECT_EQ (engine().getActiveTuningName(), "19-EDO");

    // Ids must match exactly: a different case, a trailing space, an unknown id and a number all
    // fail and leave 19-EDO installed.
    for (const auto& id : { juce::var ("EDO/19"), juce::var ("edo/19 "), juce::var ("nope"), juce::var (19) })
    {
        EXPECT_TRUE (sameAnswer (call ("loadEmbeddedTuning", { id }), false)) << id.toString();
        EXPECT_EQ (engine().getIntervals(), edo19);
    }
}

//==============================================================================
TEST_F (TuningNatives, IntegerArgumentsSaturateAndReadNaNAsZero)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // clang-format off
    const struct { juce::var argument; int expected; } cases[] = {
        { 1e308, highest },         { -1e308, lowest },
        { infinity, highest },      { -infinity, lowest },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { 3.9, 3 },                 { -3.9, -3 },                  // truncated toward zero
        { 2147483647.5, highest },  { -2147483648.5, lowest },     // just past either end
        { juce::var ((juce::int64) 1 << 40), highest },
        { "99999999999", highest }, { "-99999999999", lowest },    // getIntValue would wrap these
        { "12 bells", 12 },         { " -7.9", -7 },               // a text by its leading integer
        { "nan", 0 },               { "1e308", 1 },
        { true, 1 },                { juce::var(), 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // getTemperamentPreset answers the integer as read, even int's highest, so it shows the
        // conversion alone.
        EXPECT_TRUE (sameAnswer (call ("setTemperamentPreset", { c.argument }), true)) << c.argument.toString();
        EXPECT_TRUE (sameAnswer (call ("getTemperamentPreset"), c.expected)) << c.argument.toString();
    }

    // The other integer arguments read the same way before their own limits apply.
    EXPECT_TRUE (sameAnswer (call ("setTonicNote", { 1e308 }), true));
    // 1e308 first saturates to int's highest, then the tonic clamps it to 11.
    EXPECT_EQ (engine().tonic.load(), 11);
    EXPECT_TRUE (sameAnswer (call ("setTonicNote", { -1e308 }), true));
    EXPECT_EQ (engine().tonic.load(), 0);
    // A saturated division count comes out as 72 steps, the same limit as the 100-division row in
    // the generator test.
    EXPECT_TRUE (sameAnswer (call ("generateEDO", { 1e308, 1200.0 }), sixDecimals (steps (72, 1200.0 / 72))));
    // Saturated start and end values clamp to 1 and 64.
    EXPECT_TRUE (sameAnswer (call ("generateHarmonicSeries", { -1e308, 1e308 }),
                             call ("generateHarmonicSeries", { 1, 64 })));
    // A saturated count clamps to 31.
    EXPECT_TRUE (sameAnswer (call ("generateRank2", { 700.0, 1200.0, 1e308 }), call ("generateRank2", { 700.0, 1200.0, 31 })));

    const auto intervals = engine().getIntervals();
    EXPECT_TRUE (sameAnswer (call ("setSingleInterval", { 1e308, 50.0 }), true)); // an index past the list
    // A saturated index points past the list, so nothing changes, though the call still answers
    // true.
    EXPECT_EQ (engine().getIntervals(), intervals);
}

TEST_F (TuningNatives, NaNNumberArgumentsReadAsZeroBeforeTheirLimits)
{
    // JSON cannot carry NaN, but a text can: "nan" reads as NaN, which would pass every limit.
    EXPECT_TRUE (sameAnswer (call ("setMasterTune", { "nan" }), true));
    // NaN reads as 0, which then clamps to the 400 Hz lower limit.
    EXPECT_TRUE (sameAnswer (call ("getMasterTune"), 400.0));
    EXPECT_TRUE (sameAnswer (call ("setOctaveStretch", { "nan" }), true));
    // Likewise, 0 stretch clamps to 0.95, at float precision.
    EXPECT_TRUE (sameAnswer (call ("getOctaveStretch"), (double) 0.95f));

    // A NaN period reads as 0, which then clamps to 100 cents, the lower period limit.
    EXPECT_TRUE (sameAnswer (call ("generateEDO", { 12, "nan" }), call ("generateEDO", { 12, 100.0 })));
    // Both NaN values read as 0, then clamp to a generator of 1 cent and a period of 100.
    EXPECT_TRUE (sameAnswer (call ("generateRank2", { "nan", "nan", 7 }), call ("generateRank2", { 1.0, 100.0, 7 })));
}

TEST_F (TuningNatives, ListsNestedBeyondTheParsersBoundAnswerFalse)
{
    // 200000 opening brackets, never closed, and a second text that closes them around a 0. The
    // third text has 33 empty levels and is named as just past the parser's bound.
    const auto deep = juce::String::repeatedString ("[", 200000);
    const auto deepClosed = deep + "0" + juce::String::repeatedString ("]", 200000);
    const auto justTooDeep = juce::String::repeatedString ("[", 33) + juce::String::repeatedString ("]", 33);

    // A named scale is installed first, so each refused call can be checked for leaving it and its
    // name untouched.
    ASSERT_TRUE (sameAnswer (call ("applyGeneratedScale", { "[0,700,1200]", "Fifths" }), true));

    // clang-format off
    const struct { const char* name; juce::Array<juce::var> args; } cases[] = {
        { "applyGeneratedScale", { deep, "Deep" } },
        { "applyGeneratedScale", { deepClosed, "Deep" } },
        { "applyGeneratedScale", { justTooDeep, "Deep" } },
        { "setTuningIntervals",  { deep } },
        { "setTuningIntervals",  { "[0,100," + deepClosed + ",1200]" } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        EXPECT_TRUE (sameAnswer (call (c.name, c.args), false)) << c.name;
        // A refused list leaves the earlier scale in place, including when the deep text sits
        // inside an otherwise valid list.
        EXPECT_EQ (engine().getIntervals(), (std::vector<double> { 0, 700, 1200 })) << c.name;
        EXPECT_EQ (engine().getActiveTuningName(), "Fifths") << c.name;
    }
}

TEST_F (TuningNatives, HugeOrNonFiniteCentsAreRefusedAndChangeNothing)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // clang-format off
    const struct { const char* name; juce::Array<juce::var> args; } refused[] = {
        { "setTuningIntervals",       { "[0,100,1e999]" } },
        { "setTuningIntervals",       { "[0,2000000,1200]" } },
        { "setTuningIntervals",       { "[0,100,\"nan\"]" } },
        { "applyGeneratedScale",      { "[100,1e308,1200]", "Huge" } },
        { "applyGeneratedScale",      { "[0,-100000.001,1200]", "Low" } },
        { "setSingleInterval",        { 1, 1e308 } },
        { "setSingleInterval",        { 1, 2000000.0 } },
        { "setSingleInterval",        { 1, -infinity } },
        { "setSingleInterval",        { 1, "nan" } },
        { "setSingleIntervalEncoded", { 1, "inf" } },
    };
    // clang-format on

    ASSERT_TRUE (sameAnswer (call ("applyGeneratedScale", { "[0,200,400,700,900,1200]", "Pentatonic" }), true));
    // The intervals and every note's frequency are captured, so a refusal that changed pitch
    // without changing the list would still fail.
    const auto intervals = engine().getIntervals();
    const auto before = noteFrequencies (engine());

    for (const auto& c : refused)
    {
        // Each row is labelled with its native and its JSON arguments for the failure message.
        const auto what = juce::String (c.name) + " " + juce::JSON::toString (juce::var (c.args), true);
        EXPECT_TRUE (sameAnswer (call (c.name, c.args), false)) << what;
        EXPECT_EQ (engine().getIntervals(), intervals) << what;
        EXPECT_EQ (engine().getActiveTuningName(), "Pentatonic") << what;
        EXPECT_EQ (noteFrequencies (engine()), before) << what;
    }

    // The bound itself is playable, and every note of it a finite, positive frequency.
    EXPECT_TRUE (sameAnswer (call ("applyGeneratedScale", { "[0,-100000,100000]", "Edges" }), true));
    EXPECT_TRUE (sameAnswer (call ("setSingleInterval", { 1, 99999.5 }), true));
    EXPECT_EQ (engine().getIntervals(), (std::vector<double> { 0, 99999.5, 100000 }));

    // Even at the bounds, every note must give a finite, positive frequency.
    for (auto hz : noteFrequencies (engine()))
        EXPECT_TRUE (std::isfinite (hz) && hz > 0.0) << hz;

    // And the list still reads back as JSON.
    const auto text = call ("getTuningIntervals").toString();
    juce::var parsed;
    // The read-back text must parse as a JSON array, so extreme values must still print as JSON
    // numbers.
    EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
    EXPECT_TRUE (parsed.isArray()) << text;
}
