#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>

/*  The instrument's 65 parameters, each declared once.

    Everything else that lists parameters is made from this table: the host's layout, the
    processor's value pointers and its per-block copy into the voices, and the editor's relays.
    An id, once published, never changes: host automation, saved projects and preset files refer
    to it, and the page binds its controls by it.

    One row per parameter, in the order the host lists them (the # column counts them):

      #, id         host number and parameter id; the processor's value pointer is id##Param and
                    the editor's relay and attachment are id##Relay and id##Attachment
      name          the display name the host shows
      values        floatRange (start, end, interval, skew), onOff(), intRange (min, max) or
                    choiceList (names); a float's skew is the plain one, not symmetric
      default       in the parameter's own units (a choice's index, a switch's 0 or 1)
      label         the unit shown beside a float's value, or ""
      text          a float's value-to-text function, or defaultText for the framework's own
      relay         how the page reaches it: Slider, ComboBox or Toggle. Three switches
                    (bloomFineEnabled, lpFilterEnabled, highFidelity) are sliders on purpose:
                    the page reads them as slider states whose normalised value is 0 or 1
      rel#          its place in relay order: the order in which the editor creates its relays
                    and attaches them to their parameters
      opt#          its place in options order: the order in which the relays join the web view's
                    options, which is the order the page sees their names in
      voice         how the processor's per-block hand-over writes it into the voice parameter
                    block (the field is named like the id): Voice as the raw float, VoiceSwitch
                    as on above 0.5, VoiceIndex as a whole number cut toward zero, VoiceCount as
                    a whole number cut toward zero and kept to the voice's unison copies; NoVoice
                    when the voices never see it
*/
// clang-format off
#define TOLLVANE_PARAMETERS(X) \
    /*  #  id                        name                   values                                default label    text                     relay    rel# opt#  voice */ \
    X ( 1, strikePosition,           "Strike",              floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,     1,   1, Voice) \
    X ( 2, malletHardness,           "Mallet",              floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,     2,   2, Voice) \
    X ( 3, damping,                  "Damping",             floatRange (0, 1, 0.01f, 1),          0.7f,   "%",     defaultText,             Slider,     3,   3, Voice) \
    X ( 4, overtoneBrightness,       "Overtone",            floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,     4,   4, Voice) \
    X ( 5, acousticBrightness,       "Acoustic",            floatRange (0, 1, 0.01f, 1),          0.7f,   "%",     defaultText,             Slider,     5,   5, Voice) \
    X ( 6, airAbsorption,            "Air",                 floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,     6,   6, Voice) \
    X ( 7, airAbsorptionTime,        "Air Time",            floatRange (0.1f, 10, 0.1f, 0.5f),    2,      "",      airAbsorptionTimeToText, Slider,     7,   7, Voice) \
    X ( 8, material,                 "Material",            choiceList (materialChoices),         0,      "",      defaultText,             ComboBox,  62,   8, Voice) \
    X ( 9, inharmonicity,            "Inharm",              floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,     8,   9, Voice) \
    X (10, bloomSpeed,               "Bloom Speed",         floatRange (0, 1, 0.01f, 1),          0.5f,   "",      bloomSpeedToText,        Slider,     9,  10, Voice) \
    X (11, bloomAmount,              "Bloom Amount",        floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    10,  11, Voice) \
    X (12, bloomFineEnabled,         "Bloom Fine Controls", onOff(),                              false,  "",      defaultText,             Slider,    11,  12, VoiceSwitch) \
    X (13, bloomSpeedLow,            "Bloom Speed Low",     floatRange (0, 1, 0.01f, 1),          0.5f,   "",      bloomSpeedLowToText,     Slider,    12,  13, Voice) \
    X (14, bloomSpeedMid,            "Bloom Speed Mid",     floatRange (0, 1, 0.01f, 1),          0.5f,   "",      bloomSpeedMidToText,     Slider,    13,  14, Voice) \
    X (15, bloomSpeedHigh,           "Bloom Speed High",    floatRange (0, 1, 0.01f, 1),          0.5f,   "",      bloomSpeedHighToText,    Slider,    14,  15, Voice) \
    X (16, bloomAmountLow,           "Bloom Amount Low",    floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    15,  16, Voice) \
    X (17, bloomAmountMid,           "Bloom Amount Mid",    floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    16,  17, Voice) \
    X (18, bloomAmountHigh,          "Bloom Amount High",   floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    17,  18, Voice) \
    X (19, shimmer,                  "Shimmer",             floatRange (0, 1, 0.01f, 1),          0.2f,   "%",     defaultText,             Slider,    18,  19, Voice) \
    X (20, unisonCount,              "Unison",              intRange (1, 4),                      1,      "",      defaultText,             Slider,    19,  20, VoiceCount) \
    X (21, unisonDetune,             "Detune",              floatRange (0, 50, 0.1f, 1),          10,     "cents", defaultText,             Slider,    20,  21, Voice) \
    X (22, octaveBlendSub,           "Sub",                 floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    21,  22, Voice) \
    X (23, octaveBlendOct,           "Oct",                 floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    22,  23, Voice) \
    X (24, stereoSpread,             "Spread",              floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,    23,  24, Voice) \
    X (25, partialTuning,            "Partial Tune",        floatRange (-100, 100, 0.1f, 1),      0,      "cents", defaultText,             Slider,    24,  25, Voice) \
    X (26, nonlinearEffects,         "Nonlinear",           floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    27,  28, Voice) \
    X (27, strikeNoiseChar,          "Noise",               choiceList (strikeNoiseChoices),      0,      "",      defaultText,             ComboBox,  63,  60, VoiceIndex) \
    X (28, attackLevel,              "Attack Amount",       floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,    28,  29, Voice) \
    X (29, velocityCurve,            "Velocity",            choiceList (velocityCurveChoices),    0,      "",      defaultText,             ComboBox,  64,  61, VoiceIndex) \
    X (30, pitchEnvelope,            "Pitch Env",           floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    25,  26, Voice) \
    X (31, pitchEnvTime,             "P.Env Time",          floatRange (5, 200, 1, 0.5f),         50,     "ms",    defaultText,             Slider,    26,  27, Voice) \
    X (32, strikeTime,               "Strike Time",         floatRange (5, 100, 0.1f, 1),         30,     "ms",    defaultText,             Slider,    55,  56, Voice) \
    X (33, brilliance,               "Brilliance",          floatRange (0, 100, 0.1f, 1),         50,     "%",     defaultText,             Slider,    56,  57, Voice) \
    X (34, bodyTime,                 "Body Time",           floatRange (100, 5000, 1, 1),         1500,   "ms",    defaultText,             Slider,    57,  58, Voice) \
    X (35, humSustain,               "Hum Sustain",         floatRange (0, 100, 0.1f, 1),         50,     "%",     defaultText,             Slider,    58,  59, Voice) \
    X (36, humanize,                 "Humanize",            floatRange (0, 1, 0.01f, 1),          0.3f,   "%",     defaultText,             Slider,    29,  30, Voice) \
    X (37, lpFilterEnabled,          "LP Filter",           onOff(),                              false,  "",      defaultText,             Slider,    30,  31, NoVoice) \
    X (38, lpFilterCutoff,           "LP Cutoff",           floatRange (200, 20000, 1, 0.3f),     20000,  "",      lpFilterCutoffToText,    Slider,    31,  32, NoVoice) \
    X (39, tuning_masterTune,        "Master Tune",         floatRange (400, 480, 0.1f, 1),       440,    "Hz",    defaultText,             Slider,    59,  62, NoVoice) \
    X (40, tuning_octaveStretch,     "Octave Stretch",      floatRange (0.95f, 1.25f, 0.001f, 1), 1,      "",      defaultText,             Slider,    60,  63, NoVoice) \
    X (41, tuning_pitchBendRange,    "Pitch Bend Range",    floatRange (1, 48, 1, 1),             2,      "st",    defaultText,             Slider,    61,  64, NoVoice) \
    X (42, tuning_temperamentPreset, "Temperament",         choiceList (temperamentChoices),      0,      "",      defaultText,             ComboBox,  65,  65, NoVoice) \
    X (43, highFidelity,             "High Fidelity",       onOff(),                              false,  "",      defaultText,             Slider,    32,  33, NoVoice) \
    X (44, chorusBypass,             "Chorus Bypass",       onOff(),                              false,  "",      defaultText,             Toggle,    51,  52, NoVoice) \
    X (45, chorusRate,               "Chorus Rate",         floatRange (0.1f, 10, 0.01f, 1),      1,      "Hz",    defaultText,             Slider,    34,  35, NoVoice) \
    X (46, chorusDepth,              "Chorus Depth",        floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,    35,  36, NoVoice) \
    X (47, chorusMix,                "Chorus Mix",          floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    36,  37, NoVoice) \
    X (48, delayBypass,              "Delay Bypass",        onOff(),                              false,  "",      defaultText,             Toggle,    52,  53, NoVoice) \
    X (49, delayTime,                "Delay Time",          floatRange (0.001f, 2, 0.001f, 1),    0.375f, "s",     defaultText,             Slider,    37,  38, NoVoice) \
    X (50, delayFeedback,            "Delay Feedback",      floatRange (0, 0.95f, 0.01f, 1),      0.3f,   "%",     defaultText,             Slider,    38,  39, NoVoice) \
    X (51, delayMode,                "Delay Mode",          choiceList (delayModeChoices),        0,      "",      defaultText,             ComboBox,  50,  51, NoVoice) \
    X (52, delayMix,                 "Delay Mix",           floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    39,  40, NoVoice) \
    X (53, eqBypass,                 "EQ Bypass",           onOff(),                              false,  "",      defaultText,             Toggle,    53,  54, NoVoice) \
    X (54, eqLowGain,                "EQ Low",              floatRange (-12, 12, 0.1f, 1),        0,      "dB",    defaultText,             Slider,    40,  41, NoVoice) \
    X (55, eqMidGain,                "EQ Mid",              floatRange (-12, 12, 0.1f, 1),        0,      "dB",    defaultText,             Slider,    41,  42, NoVoice) \
    X (56, eqMidFreq,                "EQ Mid Freq",         floatRange (200, 8000, 1, 0.5f),      1000,   "Hz",    defaultText,             Slider,    42,  43, NoVoice) \
    X (57, eqHighGain,               "EQ High",             floatRange (-12, 12, 0.1f, 1),        0,      "dB",    defaultText,             Slider,    43,  44, NoVoice) \
    X (58, reverbBypass,             "Reverb Bypass",       onOff(),                              false,  "",      defaultText,             Toggle,    54,  55, NoVoice) \
    X (59, reverbSize,               "Reverb Size",         floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,    44,  45, NoVoice) \
    X (60, reverbDamp,               "Reverb Damp",         floatRange (0, 1, 0.01f, 1),          0.5f,   "%",     defaultText,             Slider,    45,  46, NoVoice) \
    X (61, reverbPredelay,           "Reverb Pre-delay",    floatRange (0, 200, 1, 1),            20,     "ms",    defaultText,             Slider,    46,  47, NoVoice) \
    X (62, reverbMix,                "Reverb Mix",          floatRange (0, 1, 0.01f, 1),          0.3f,   "%",     defaultText,             Slider,    47,  48, NoVoice) \
    X (63, reverbMod,                "Reverb Mod",          floatRange (0, 1, 0.01f, 1),          0.2f,   "%",     defaultText,             Slider,    48,  49, NoVoice) \
    X (64, reverbShimmer,            "Reverb Shimmer",      floatRange (0, 1, 0.01f, 1),          0,      "%",     defaultText,             Slider,    49,  50, NoVoice) \
    X (65, outputGain,               "Output",              floatRange (-24, 12, 0.1f, 1),        0,      "dB",    defaultText,             Slider,    33,  34, Voice)
// clang-format on

namespace ParameterTable
{
    // Every id carries the same version hint.
    constexpr int versionHint = 1;

    enum class Kind
    {
        Float,
        Bool,
        Choice,
        Int
    };
    enum class RelayKind
    {
        Slider,
        ComboBox,
        Toggle
    };

    // A value-to-text function: the value in the parameter's own units and a maximum length,
    // which these texts ignore.
    using ValueToText = juce::String (*) (float value, int maximumLength);

    // The framework's own text for the kind.
    constexpr ValueToText defaultText = nullptr;

    juce::String airAbsorptionTimeToText (float value, int);
    juce::String bloomSpeedToText (float value, int);
    juce::String bloomSpeedLowToText (float value, int);
    juce::String bloomSpeedMidToText (float value, int);
    juce::String bloomSpeedHighToText (float value, int);
    juce::String lpFilterCutoffToText (float value, int);

    // Choice names in index order; the value is the index.
    inline constexpr const char* materialChoices[] { "Bronze", "Brass", "Steel", "Aluminum", "Cast Iron" };
    inline constexpr const char* strikeNoiseChoices[] { "Click", "Thud", "Ping" };
    inline constexpr const char* velocityCurveChoices[] { "Linear", "Exponential", "Logarithmic" };
    // The tuning engine's built-in temperaments, by the same index.
    inline constexpr const char* temperamentChoices[] { "Equal 12-TET", "Pythagorean", "Zarlino", "Meantone (1/4)",
                                                        "Werckmeister III", "Kirnberger III", "Vallotti", "Well Tempered",
                                                        "Just Intonation", "Bohlen-Pierce", "Custom" };
    inline constexpr const char* delayModeChoices[] { "Normal", "PingPong" };

    // What values a parameter takes: its kind and range (a choice ranges over its indices).
    struct Values
    {
        Kind kind;
        float start, end, interval, skew;
        const char* const* choices;
        int numChoices;
    };

    constexpr Values floatRange (float start, float end, float interval, float skew)
    {
        return { Kind::Float, start, end, interval, skew, nullptr, 0 };
    }

    constexpr Values onOff() { return { Kind::Bool, 0.0f, 1.0f, 1.0f, 1.0f, nullptr, 0 }; }

    constexpr Values intRange (int min, int max) { return { Kind::Int, (float) min, (float) max, 1.0f, 1.0f, nullptr, 0 }; }

    template <std::size_t numNames>
    constexpr Values choiceList (const char* const (&names)[numNames])
    {
        return { Kind::Choice, 0.0f, (float) (numNames - 1), 1.0f, 1.0f, names, (int) numNames };
    }

    // One row of the table, for everything that walks it at run time.
    struct Entry
    {
        int number;
        const char* id;
        const char* name;
        Values values;
        float defaultValue;
        const char* label;
        ValueToText valueToText;
        RelayKind relayKind;
        int relayPosition;
        int optionsPosition;
    };

    inline constexpr Entry entries[] {
#define TOLLVANE_TABLE_ENTRY(number, id, name, values, defaultValue, label, text, relayKind, relayPosition, optionsPosition, voice) \
    { number, #id, name, values, defaultValue, label, text, RelayKind::relayKind, relayPosition, optionsPosition },
        TOLLVANE_PARAMETERS (TOLLVANE_TABLE_ENTRY)
#undef TOLLVANE_TABLE_ENTRY
    };

    constexpr int count = (int) std::size (entries);

    // The parameter as the host sees it, made from its row.
    std::unique_ptr<juce::RangedAudioParameter> createParameter (const Entry&);

    //==============================================================================
    // Table indices (0 = the host's first) in the order one of the position columns gives.
    constexpr std::array<int, count> inOrderOf (int Entry::*position)
    {
        std::array<int, count> order {};
        for (int i = 0; i < count; ++i)
            order[(size_t) (entries[i].*position - 1)] = i;
        return order;
    }

    inline constexpr auto relayOrder = inOrderOf (&Entry::relayPosition);
    inline constexpr auto optionsOrder = inOrderOf (&Entry::optionsPosition);

    //==============================================================================
    // The checks that keep the table's columns consistent with each other, made while compiling.
    namespace detail
    {
        constexpr bool numbersCountUp()
        {
            for (int i = 0; i < count; ++i)
                if (entries[i].number != i + 1)
                    return false;
            return true;
        }

        // Each parameter has a place of its own, from 1 to count.
        constexpr bool givesEveryParameterOnePlace (int Entry::*position)
        {
            std::array<bool, count> taken {};
            for (const auto& entry : entries)
            {
                const auto place = entry.*position;
                if (place < 1 || place > count || taken[(size_t) (place - 1)])
                    return false;
                taken[(size_t) (place - 1)] = true;
            }
            return true;
        }

        // Only floats carry a label or a value-to-text function; the other kinds would drop them.
        constexpr bool onlyFloatsHaveLabelsAndTexts()
        {
            for (const auto& entry : entries)
                if (entry.values.kind != Kind::Float && (entry.label[0] != '\0' || entry.valueToText != defaultText))
                    return false;
            return true;
        }

        constexpr bool defaultsLieInTheirRanges()
        {
            for (const auto& entry : entries)
                if (entry.defaultValue < entry.values.start || entry.defaultValue > entry.values.end)
                    return false;
            return true;
        }
    }

    static_assert (detail::numbersCountUp(), "the # column must count the rows from 1");
    static_assert (detail::givesEveryParameterOnePlace (&Entry::relayPosition), "rel# must place every parameter once");
    static_assert (detail::givesEveryParameterOnePlace (&Entry::optionsPosition), "opt# must place every parameter once");
    static_assert (detail::onlyFloatsHaveLabelsAndTexts(), "only float parameters take a label or a text function");
    static_assert (detail::defaultsLieInTheirRanges(), "a default must lie in its parameter's range");
}
