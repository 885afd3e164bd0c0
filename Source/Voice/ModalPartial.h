#pragma once

// One sine partial of a bell note as note-on sets it up. The oscillator bank keeps the same fields
// for eight partials side by side, which is the layout the render kernels need.
struct ModalPartial
{
    float phase = 0.0f;                // oscillator phase in cycles, 0 <= phase < 1
    float phaseIncrement = 0.0f;       // cycles per sample
    float amplitude = 0.0f;            // current linear amplitude
    bool active = false;               // the partial still sounds
    float bloomProgress = 1.0f;        // 0..1 progress of the swell; 1 = not swelling
    float bloomRate = 0.0f;            // progress added per sample
    float bloomStartAmplitude = 0.0f;  // amplitude at progress 0
    float bloomTargetAmplitude = 0.0f; // amplitude at progress 1
    float shimmerPhase = 0.0f;         // vibrato phase in cycles
    float shimmerIncrement = 0.0f;     // vibrato cycles per sample; 0 = no vibrato
    float shimmerDepth = 0.0f;         // vibrato depth factor
};
