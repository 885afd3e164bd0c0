#pragma once

#include "Voice/OscillatorBank.h"

// The per-sample partial update of a voice's oscillator banks, built once per instruction set and
// chosen at run time. All kernels compute the same thing as the plain per-partial loop (same phase
// arithmetic, sine and power-of-two approximations accurate to float precision) and differ only in
// how many partials share a register.
//
// Like OscillatorBank.h, this header is compiled by the instruction-set specific files and must
// not define inline functions.
namespace partialkernels
{
    enum class InstructionSet
    {
        scalar,
        avx2,
        avx512
    };

    // One bank to render, with the gains its sum gets on the way into the left and right outputs
    // (pan gain times layer blend).
    struct BankRender
    {
        OscillatorBank* bank;
        float gainLeft;
        float gainRight;
    };

    // What every bank of a voice shares in one stretch of samples.
    struct VoiceBlock
    {
        int numSamples;            // at most maxSamples
        const float* pitch;        // pitch factor of each sample, envelope times bend (read only when glide is set)
        bool glide;                // some pitch factor differs from 1
        const float* vibratoScale; // shimmer x shimmer ramp / 1200 of each sample: vibrato octaves per unit depth
        int strikeUntil;           // samples before this index use the strike-stage multipliers
        int bodyUntil;             // ... before this index the body-stage ones, later the tail ones
        const float* strikeDecay;  // 8 per-partial multipliers each
        const float* bodyDecay;
        const float* tailDecay;
        float shimmer;      // the block's shimmer amount; 0 or below stops the vibrato
        float bendFactor;   // pitch-wheel factor on every phase increment
        float highestPitch; // no pitch factor exceeds it (above 1 only while the wheel bends inside the stretch)
        int noteSample;     // samples of the note before this stretch's first one
    };

    static constexpr int maxSamples = 128;

    // Adds every bank's signal into left and right (numSamples each) and advances the banks. Returns
    // the first sample after which none of the given banks has a sounding partial, or numSamples
    // while one still sounds; 0 when none sounds at all.
    using RenderFunction = int (*) (const BankRender* banks, int numBanks, const VoiceBlock& block,
                                    float* left, float* right);

    // Soft saturation, x -> tanh (x * drive) / drive, of the first n samples of both channels. Both
    // arrays must hold maxSamples values.
    using SaturateFunction = void (*) (float* left, float* right, int n, float drive);

    // values[i] = 1 - e^(scale * values[i]) for the first n values of an array of maxSamples.
    using OneMinusExpFunction = void (*) (float* values, int n, float scale);

    struct Kernels
    {
        InstructionSet instructionSet;
        const char* name;
        RenderFunction render;
        SaturateFunction saturate;
        OneMinusExpFunction oneMinusExp;
    };

    bool isSupported (InstructionSet) noexcept;

    // The kernels of the given instruction set, or of the best supported one below it.
    const Kernels& getKernels (InstructionSet) noexcept;

    // The best kernels this processor runs.
    const Kernels& getBestKernels() noexcept;

    extern const Kernels scalarKernels;
    extern const Kernels avx2Kernels;
    extern const Kernels avx512Kernels;
}
