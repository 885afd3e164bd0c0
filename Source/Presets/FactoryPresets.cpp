/*
 * Turns the constant preset table into the factory preset definitions that VelmoraPresetManager
 * writes out as files. Each row holds a category, a name, 26 core values and 13 optional values.
 * The values are positional: cell i of a row belongs to coreIds[i] or optionalIds[i], so the id
 * arrays and every row must stay aligned index by index. create copies the rows in table order. It
 * fills each NaN optional cell with that parameter's default, read from the parameter state and
 * given in the parameter's own units. createFactoryPresetJson later converts these values to
 * normalised ones.
 */
#include "Presets/FactoryPresets.h"

#include <cmath>
#include <limits>

namespace
{
    // Marks a cell of the optional groups that the preset leaves to the parameter's default.
    constexpr float notSet = std::numeric_limits<float>::quiet_NaN();

    // clang-format off
    constexpr const char* coreIds[FactoryPresets::numCoreParameters] = {
        "strikePosition", "malletHardness", "damping", "overtoneBrightness", "acousticBrightness", "material",
        "inharmonicity", "airAbsorption", "airAbsorptionTime", "bloomSpeed", "bloomAmount", "shimmer",
        "unisonCount", "unisonDetune", "octaveBlendSub", "octaveBlendOct", "stereoSpread", "strikeTime",
        "brilliance", "bodyTime", "humSustain", "attackLevel", "reverbMix", "strikeNoiseChar", "velocityCurve",
        "humanize"
    };
    // clang-format on

    // clang-format off
    constexpr const char* optionalIds[FactoryPresets::numOptionalParameters] = {
        "bloomFineEnabled", "bloomSpeedLow", "bloomSpeedMid", "bloomSpeedHigh", "bloomAmountLow", "bloomAmountMid",
        "bloomAmountHigh", "pitchEnvelope", "pitchEnvTime", "lpFilterEnabled", "lpFilterCutoff", "nonlinearEffects",
        "partialTuning"
    };
    // clang-format on

    struct Row
    {
        // Copied into FactoryPresetDef.category, which createFactoryPresetJson writes as the
        // file's "category" entry.
        const char* category;
        // The preset's name, which loadPreset and getPresetList match as a file name, so it must
        // pass whyNameIsRefused.
        const char* name;
        // Aggregate initialisation zero-fills cells left off the end of a row's list, so a short
        // row would quietly set its last core parameters to 0 instead of failing to compile.
        float core[FactoryPresets::numCoreParameters];
        // Groups by index: 0 to 6 bloom fine controls, 7 and 8 pitch envelope, 9 and 10 low-pass
        // filter, 11 nonlinear effects, 12 partial tuning. A trailing cell left out becomes 0
        // rather than notSet, which would set the parameter instead of leaving it at its default.
        float optional[FactoryPresets::numOptionalParameters];
    };

    // Own units: choices as their index (material 0 Bronze .. 4 Cast Iron, strikeNoiseChar
    // 0 Click 1 Thud 2 Ping, velocityCurve 0 Linear 1 Exponential 2 Logarithmic), switches 1 for on,
    // times in the parameter's unit, brilliance and humSustain 0..100, detune and partial tuning in
    // cents, cutoff in Hz. unisonCount is the exception: 0, 0.33, 0.67 and 1 are normalised values
    // selecting 1 to 4 voices.
    // clang-format off
    const Row rows[FactoryPresets::numPresets] = {
        { "Large Bells", "Deep Bronze Tower",
          { 0.25f, 0.55f, 0.95f, 0.42f, 0.55f, 0, 0.55f, 0.35f, 4, 0.75f, 0.32f, 0.22f, 0.33f, 12, 0.45f, 0.12f, 0.85f, 45, 38, 3200, 82, 0.52f, 0.55f, 1, 0, 0.35f },
          { 1, 0.85f, 0.7f, 0.55f, 0.4f, 0.3f, 0.18f, 0.03f, 80, notSet, notSet, notSet, notSet } },
        { "Large Bells", "Massive Iron Bell",
          { 0.2f, 0.48f, 1, 0.28f, 0.45f, 4, 0.65f, 0.42f, 5.5f, 0.88f, 0.45f, 0.18f, 0.67f, 18, 0.62f, 0, 0.92f, 55, 22, 4000, 90, 0.45f, 0.6f, 1, 0, 0.3f },
          { 1, 0.95f, 0.82f, 0.65f, 0.55f, 0.4f, 0.22f, 0.04f, 100, 1, 6500, 0.08f, notSet } },
        { "Large Bells", "Cavernous Brass",
          { 0.32f, 0.52f, 0.88f, 0.55f, 0.62f, 1, 0.48f, 0.28f, 3.5f, 0.65f, 0.28f, 0.25f, 0.33f, 10, 0.38f, 0.15f, 0.78f, 38, 48, 2800, 72, 0.55f, 0.52f, 0, 0, 0.3f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, -5 } },
        { "Large Bells", "Grand Cathedral Bell",
          { 0.28f, 0.58f, 0.92f, 0.5f, 0.58f, 0, 0.52f, 0.32f, 4.5f, 0.72f, 0.35f, 0.2f, 0.33f, 8, 0.42f, 0.18f, 0.88f, 42, 45, 3500, 78, 0.58f, 0.58f, 0, 0, 0.4f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.02f, 65, notSet, notSet, notSet, -8 } },
        { "Large Bells", "Slow Tolling Bell",
          { 0.22f, 0.42f, 1, 0.38f, 0.5f, 0, 0.58f, 0.48f, 6, 0.92f, 0.52f, 0.28f, 0.67f, 15, 0.55f, 0.08f, 0.95f, 60, 32, 4500, 95, 0.38f, 0.65f, 1, 0, 0.45f },
          { 1, 0.98f, 0.88f, 0.72f, 0.6f, 0.48f, 0.3f, 0.05f, 120, 1, 8000, notSet, notSet } },
        { "Bright Bells", "Bright Clear Crotale",
          { 0.58f, 0.82f, 0.88f, 0.85f, 0.82f, 0, 0.15f, 0.12f, 2, 0.28f, 0.1f, 0.22f, 0, 0, 0, 0.2f, 0.55f, 12, 88, 1800, 35, 0.65f, 0.38f, 2, 0, 0.15f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, 3 } },
        { "Bright Bells", "Crystalline Steel Chime",
          { 0.52f, 0.78f, 0.75f, 0.78f, 0.75f, 2, 0.42f, 0.15f, 1.8f, 0.32f, 0.12f, 0.18f, 0, 0, 0, 0.1f, 0.48f, 18, 82, 1400, 28, 0.62f, 0.32f, 2, 0, 0.2f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.04f, 25, notSet, notSet, notSet, notSet } },
        { "Bright Bells", "Sparkling Aluminum",
          { 0.62f, 0.75f, 0.65f, 0.88f, 0.88f, 3, 0.28f, 0.08f, 1.2f, 0.22f, 0.08f, 0.35f, 0.33f, 8, 0, 0.28f, 0.65f, 10, 92, 900, 18, 0.68f, 0.35f, 2, 0, 0.12f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.05f, notSet } },
        { "Bright Bells", "Brilliant Bronze Plate",
          { 0.55f, 0.72f, 0.78f, 0.75f, 0.72f, 0, 0.22f, 0.18f, 1.5f, 0.35f, 0.15f, 0.25f, 0, 0, 0.05f, 0.18f, 0.52f, 15, 78, 1600, 32, 0.6f, 0.4f, 0, 0, 0.18f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, 5 } },
        { "Bright Bells", "Crisp Steel Bar",
          { 0.65f, 0.88f, 0.55f, 0.82f, 0.78f, 2, 0.18f, 0.05f, 0.8f, 0.15f, 0.05f, 0.12f, 0, 0, 0, 0.12f, 0.45f, 8, 85, 800, 15, 0.75f, 0.28f, 0, 0, 0.1f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.06f, 12, notSet, notSet, 0.03f, notSet } },
        { "Warm Bells", "Soft Mallet Bronze",
          { 0.35f, 0.25f, 0.82f, 0.42f, 0.48f, 0, 0.35f, 0.25f, 3, 0.58f, 0.35f, 0.15f, 0, 0, 0.22f, 0, 0.55f, 35, 35, 2200, 65, 0.28f, 0.45f, 1, 2, 0.4f },
          { 1, 0.65f, 0.55f, 0.4f, 0.42f, 0.32f, 0.15f, notSet, notSet, 1, 7500, notSet, notSet } },
        { "Warm Bells", "Mellow Brass Bowl",
          { 0.28f, 0.3f, 0.9f, 0.45f, 0.52f, 1, 0.28f, 0.2f, 2.5f, 0.65f, 0.42f, 0.38f, 0.33f, 5, 0.18f, 0, 0.6f, 40, 42, 2800, 72, 0.32f, 0.48f, 1, 2, 0.35f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, 1, 9000, notSet, -12 } },
        { "Warm Bells", "Warm Aluminum Bars",
          { 0.4f, 0.38f, 0.72f, 0.52f, 0.58f, 3, 0.32f, 0.12f, 1.5f, 0.45f, 0.22f, 0.28f, 0, 0, 0.1f, 0, 0.58f, 25, 48, 1400, 52, 0.4f, 0.35f, 0, 2, 0.3f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.02f, 18, notSet, notSet, notSet, notSet } },
        { "Warm Bells", "Gentle Hand Bell",
          { 0.42f, 0.35f, 0.68f, 0.55f, 0.55f, 1, 0.38f, 0.15f, 1.8f, 0.35f, 0.18f, 0.18f, 0, 0, 0, 0.15f, 0.48f, 22, 52, 1200, 45, 0.35f, 0.38f, 0, 2, 0.35f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.015f, 30, 1, 12000, notSet, notSet } },
        { "Warm Bells", "Velvet Bronze Tone",
          { 0.3f, 0.22f, 0.85f, 0.35f, 0.42f, 0, 0.4f, 0.32f, 3.5f, 0.7f, 0.4f, 0.12f, 0.33f, 6, 0.28f, 0, 0.62f, 45, 28, 2500, 68, 0.25f, 0.5f, 1, 2, 0.45f },
          { 1, 0.78f, 0.65f, 0.45f, 0.5f, 0.38f, 0.12f, notSet, notSet, 1, 5500, notSet, -6 } },
        { "Metallic", "Dense Bronze Gamelan",
          { 0.55f, 0.62f, 0.58f, 0.58f, 0.65f, 0, 0.88f, 0.1f, 1.2f, 0.18f, 0.08f, 0.1f, 0, 0, 0, 0, 0.5f, 12, 62, 600, 22, 0.72f, 0.25f, 2, 0, 0.2f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.03f, 15, notSet, notSet, 0.12f, 15 } },
        { "Metallic", "Clanging Steel Plate",
          { 0.7f, 0.85f, 0.52f, 0.78f, 0.72f, 2, 0.72f, 0.08f, 0.8f, 0.15f, 0.05f, 0.08f, 0.33f, 15, 0, 0.15f, 0.72f, 8, 75, 500, 15, 0.85f, 0.2f, 0, 1, 0.15f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.08f, 10, notSet, notSet, 0.18f, 22 } },
        { "Metallic", "Beating Bronze Gong",
          { 0.22f, 0.48f, 0.95f, 0.42f, 0.52f, 0, 0.78f, 0.35f, 4, 0.82f, 0.55f, 0.32f, 0.67f, 22, 0.45f, 0.12f, 0.92f, 55, 35, 3800, 85, 0.42f, 0.55f, 1, 0, 0.25f },
          { 1, 0.9f, 0.78f, 0.6f, 0.65f, 0.5f, 0.35f, notSet, notSet, notSet, notSet, 0.15f, -18 } },
        { "Metallic", "Shimmering Bell Tree",
          { 0.6f, 0.68f, 0.72f, 0.72f, 0.7f, 1, 0.55f, 0.12f, 1.5f, 0.28f, 0.15f, 0.45f, 1, 25, 0.08f, 0.25f, 0.88f, 15, 72, 1100, 38, 0.58f, 0.42f, 2, 0, 0.28f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.05f, 20, notSet, notSet, 0.06f, notSet } },
        { "Metallic", "Dark Iron Resonance",
          { 0.25f, 0.52f, 0.88f, 0.32f, 0.45f, 4, 0.75f, 0.4f, 4.5f, 0.75f, 0.42f, 0.22f, 0.33f, 12, 0.52f, 0, 0.82f, 48, 25, 3200, 78, 0.48f, 0.52f, 1, 0, 0.22f },
          { 1, 0.85f, 0.7f, 0.5f, 0.52f, 0.38f, 0.2f, notSet, notSet, 1, 5000, 0.1f, -10 } },
        { "Ambient", "Distant Cathedral",
          { 0.3f, 0.45f, 0.95f, 0.38f, 0.42f, 0, 0.52f, 0.72f, 6, 0.78f, 0.45f, 0.28f, 0.67f, 18, 0.48f, 0.1f, 0.95f, 50, 28, 4200, 88, 0.32f, 0.75f, 1, 0, 0.42f },
          { 1, 0.88f, 0.72f, 0.55f, 0.55f, 0.4f, 0.2f, 0.02f, 90, 1, 4500, notSet, notSet } },
        { "Ambient", "Underwater Bell",
          { 0.28f, 0.32f, 0.92f, 0.25f, 0.28f, 0, 0.58f, 0.88f, 3.5f, 0.85f, 0.55f, 0.35f, 1, 20, 0.58f, 0, 0.88f, 55, 18, 3500, 82, 0.25f, 0.72f, 1, 0, 0.38f },
          { 1, 0.92f, 0.8f, 0.6f, 0.65f, 0.5f, 0.25f, notSet, notSet, 1, 3000, notSet, -15 } },
        { "Ambient", "Evolving Bronze Wash",
          { 0.38f, 0.28f, 1, 0.48f, 0.52f, 0, 0.42f, 0.35f, 5, 0.95f, 0.78f, 0.42f, 1, 15, 0.35f, 0.22f, 0.98f, 65, 42, 4800, 92, 0.2f, 0.68f, 1, 0, 0.5f },
          { 1, 0.98f, 0.92f, 0.8f, 0.85f, 0.72f, 0.55f, 0.01f, 150, notSet, notSet, 0.05f, notSet } },
        { "Ambient", "Frozen Steel Shimmer",
          { 0.55f, 0.58f, 0.85f, 0.72f, 0.68f, 2, 0.32f, 0.18f, 2.5f, 0.45f, 0.28f, 0.75f, 0.67f, 12, 0.12f, 0.35f, 0.92f, 18, 78, 2200, 55, 0.45f, 0.58f, 2, 0, 0.2f },
          { notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, notSet, 0.04f, 8 } },
        { "Ambient", "Ethereal Chime Pad",
          { 0.45f, 0.22f, 0.98f, 0.55f, 0.5f, 3, 0.35f, 0.45f, 4.5f, 0.88f, 0.65f, 0.48f, 1, 18, 0.25f, 0.38f, 1, 70, 52, 4500, 85, 0.18f, 0.72f, 1, 2, 0.48f },
          { 1, 0.95f, 0.85f, 0.7f, 0.72f, 0.6f, 0.42f, 0.01f, 180, 1, 10000, notSet, notSet } },
    };
    // clang-format on
}

// Builds one definition per row, in table order. apvts is read only to find the defaults of
// optional cells marked notSet, so the parameters must already exist when this runs.
std::vector<VelmoraPresetManager::FactoryPresetDef> FactoryPresets::create (const juce::AudioProcessorValueTreeState& apvts)
{
    std::vector<VelmoraPresetManager::FactoryPresetDef> presets;
    // rows holds exactly numPresets entries, so the vector never reallocates while it is filled.
    presets.reserve (numPresets);

    // The table order is the install order the header promises, which keeps each category's five
    // presets together.
    for (const auto& row : rows)
    {
        // customState is left void, so createFactoryPresetJson writes no "customState" entry, and
        // loading a factory preset leaves the user's tuning as it was.
        VelmoraPresetManager::FactoryPresetDef preset;
        preset.category = row.category;
        preset.name = row.name;

        // Copied unconverted, in each parameter's own units. unisonCount is the exception and is
        // already normalised, which createFactoryPresetJson relies on when it passes that one id
        // through without conversion.
        for (int i = 0; i < numCoreParameters; ++i)
            preset.parameters[coreIds[i]] = row.core[i];

        // Every optional id is written, even when a row leaves it unset. A loaded factory preset
        // therefore resets the groups it does not use instead of keeping values from whatever was
        // loaded before.
        for (int i = 0; i < numOptionalParameters; ++i)
        {
            auto value = row.optional[i];

            // isnan is the only test that finds notSet, since NaN compares unequal to everything,
            // itself included. The default is stored normalised, so convertFrom0to1 turns it into
            // the parameter's own units, and createFactoryPresetJson's convertTo0to1 maps it back.
            // If no parameter has that id, the NaN is kept. createFactoryPresetJson then finds no
            // parameter for that id either and skips it, so the NaN never reaches a file.
            if (std::isnan (value))
                if (auto* parameter = apvts.getParameter (optionalIds[i]))
                    value = parameter->convertFrom0to1 (parameter->getDefaultValue());

            // The map is keyed by id, so an id repeated across coreIds and optionalIds would keep
            // only the value written last.
            preset.parameters[optionalIds[i]] = value;
        }

        // Moved in, so the map and strings are not copied again into the vector.
        presets.push_back (std::move (preset));
    }

    // Holds numPresets definitions with 39 values each, in the order of rows.
    return presets;
}
