#pragma once

#include "Voice/ModalPartial.h"

#include <cstdint>

// Eight partials of one layer and unison copy, stored field by field so that one vector register
// holds the same field of all eight partials. A partial that has stopped sounding keeps amplitude 0
// and a finished swell, so the kernels can run every lane without testing it.
//
// This header is also compiled by the instruction-set specific kernel files, so it declares no
// inline functions: their code would otherwise be built with wider instruction sets than the
// rest of the library and could be picked by the linker for everyone.
struct OscillatorBank
{
    static constexpr int numPartials = 8;

    alignas (32) float phase[numPartials] {};
    alignas (32) float phaseIncrement[numPartials] {};
    alignas (32) float amplitude[numPartials] {};
    alignas (32) float bloomProgress[numPartials] { 1, 1, 1, 1, 1, 1, 1, 1 };
    alignas (32) float bloomRate[numPartials] {};
    alignas (32) float bloomStartAmplitude[numPartials] {};
    alignas (32) float bloomTargetAmplitude[numPartials] {};
    alignas (32) float shimmerPhase[numPartials] {};
    alignas (32) float shimmerIncrement[numPartials] {};
    alignas (32) float shimmerDepth[numPartials] {};
    alignas (32) int32_t active[numPartials] {}; // all bits set while the partial sounds, else 0

    // The vibrato's sine and cosine at the phase of the next sample, turned on from sample to
    // sample by the kernels and carried from one render call into the next; they hold only once
    // the vibrato has run in this note (setPartial clears vibratoTurning).
    alignas (32) float vibratoSine[numPartials] {};
    alignas (32) float vibratoCosine[numPartials] {};
    bool vibratoTurning = false;

    float detuneCents = 0.0f; // unison detune of the bank
    float pan = 0.0f;         // -1 full left .. +1 full right

    void setPartial (int k, const ModalPartial& partial) noexcept;
    ModalPartial getPartial (int k) const noexcept;
    void switchOff() noexcept;
    bool isSounding() const noexcept;
};
