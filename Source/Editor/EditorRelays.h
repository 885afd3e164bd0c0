#pragma once

// The page reaches each of the 65 parameters through a relay named by its parameter id. The page's
// controls look a relay up by name and by kind (getSliderState, getComboBoxState, getToggleState), so
// both the kind and the name of every entry are part of the page contract.
//
// TOLLVANE_EDITOR_RELAYS lists them in relay order: the order in which the editor declares, creates
// and attaches them. Each entry is X (Kind, parameterId), Kind being Slider, ComboBox or Toggle.
// Three bool parameters (bloomFineEnabled, lpFilterEnabled, highFidelity) are sliders on purpose:
// the page reads them as slider states whose normalised value is 0 or 1.
#define TOLLVANE_EDITOR_RELAYS(X) \
    X (Slider, strikePosition) \
    X (Slider, malletHardness) \
    X (Slider, damping) \
    X (Slider, overtoneBrightness) \
    X (Slider, acousticBrightness) \
    X (Slider, airAbsorption) \
    X (Slider, airAbsorptionTime) \
    X (Slider, inharmonicity) \
    X (Slider, bloomSpeed) \
    X (Slider, bloomAmount) \
    X (Slider, bloomFineEnabled) \
    X (Slider, bloomSpeedLow) \
    X (Slider, bloomSpeedMid) \
    X (Slider, bloomSpeedHigh) \
    X (Slider, bloomAmountLow) \
    X (Slider, bloomAmountMid) \
    X (Slider, bloomAmountHigh) \
    X (Slider, shimmer) \
    X (Slider, unisonCount) \
    X (Slider, unisonDetune) \
    X (Slider, octaveBlendSub) \
    X (Slider, octaveBlendOct) \
    X (Slider, stereoSpread) \
    X (Slider, partialTuning) \
    X (Slider, pitchEnvelope) \
    X (Slider, pitchEnvTime) \
    X (Slider, nonlinearEffects) \
    X (Slider, attackLevel) \
    X (Slider, humanize) \
    X (Slider, lpFilterEnabled) \
    X (Slider, lpFilterCutoff) \
    X (Slider, highFidelity) \
    X (Slider, outputGain) \
    X (Slider, chorusRate) \
    X (Slider, chorusDepth) \
    X (Slider, chorusMix) \
    X (Slider, delayTime) \
    X (Slider, delayFeedback) \
    X (Slider, delayMix) \
    X (Slider, eqLowGain) \
    X (Slider, eqMidGain) \
    X (Slider, eqMidFreq) \
    X (Slider, eqHighGain) \
    X (Slider, reverbSize) \
    X (Slider, reverbDamp) \
    X (Slider, reverbPredelay) \
    X (Slider, reverbMix) \
    X (Slider, reverbMod) \
    X (Slider, reverbShimmer) \
    X (ComboBox, delayMode) \
    X (Toggle, chorusBypass) \
    X (Toggle, delayBypass) \
    X (Toggle, eqBypass) \
    X (Toggle, reverbBypass) \
    X (Slider, strikeTime) \
    X (Slider, brilliance) \
    X (Slider, bodyTime) \
    X (Slider, humSustain) \
    X (Slider, tuning_masterTune) \
    X (Slider, tuning_octaveStretch) \
    X (Slider, tuning_pitchBendRange) \
    X (ComboBox, material) \
    X (ComboBox, strikeNoiseChar) \
    X (ComboBox, velocityCurve) \
    X (ComboBox, tuning_temperamentPreset)

// The order in which the relays join the web view's options: relay order, except that material
// follows airAbsorptionTime and strikeNoiseChar and velocityCurve follow humSustain. The page sees
// the relay names in this order in its initialisation data.
#define TOLLVANE_EDITOR_RELAYS_OPTIONS_ORDER(X) \
    X (strikePosition) \
    X (malletHardness) \
    X (damping) \
    X (overtoneBrightness) \
    X (acousticBrightness) \
    X (airAbsorption) \
    X (airAbsorptionTime) \
    X (material) \
    X (inharmonicity) \
    X (bloomSpeed) \
    X (bloomAmount) \
    X (bloomFineEnabled) \
    X (bloomSpeedLow) \
    X (bloomSpeedMid) \
    X (bloomSpeedHigh) \
    X (bloomAmountLow) \
    X (bloomAmountMid) \
    X (bloomAmountHigh) \
    X (shimmer) \
    X (unisonCount) \
    X (unisonDetune) \
    X (octaveBlendSub) \
    X (octaveBlendOct) \
    X (stereoSpread) \
    X (partialTuning) \
    X (pitchEnvelope) \
    X (pitchEnvTime) \
    X (nonlinearEffects) \
    X (attackLevel) \
    X (humanize) \
    X (lpFilterEnabled) \
    X (lpFilterCutoff) \
    X (highFidelity) \
    X (outputGain) \
    X (chorusRate) \
    X (chorusDepth) \
    X (chorusMix) \
    X (delayTime) \
    X (delayFeedback) \
    X (delayMix) \
    X (eqLowGain) \
    X (eqMidGain) \
    X (eqMidFreq) \
    X (eqHighGain) \
    X (reverbSize) \
    X (reverbDamp) \
    X (reverbPredelay) \
    X (reverbMix) \
    X (reverbMod) \
    X (reverbShimmer) \
    X (delayMode) \
    X (chorusBypass) \
    X (delayBypass) \
    X (eqBypass) \
    X (reverbBypass) \
    X (strikeTime) \
    X (brilliance) \
    X (bodyTime) \
    X (humSustain) \
    X (strikeNoiseChar) \
    X (velocityCurve) \
    X (tuning_masterTune) \
    X (tuning_octaveStretch) \
    X (tuning_pitchBendRange) \
    X (tuning_temperamentPreset)
