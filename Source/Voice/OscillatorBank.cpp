/*
 * Copies one partial between the per-partial ModalPartial record and the bank's field-by-field
 * arrays, silences the whole bank, and reports whether any lane still sounds. setPartial stores an
 * inactive partial with amplitude 0 and a finished swell, the state the kernels need in order to
 * run every lane untested. It also clears vibratoTurning, so the next render computes the
 * vibrato's sine and cosine anew.
 */
#include "Voice/OscillatorBank.h"

void OscillatorBank::setPartial (int k, const ModalPartial& p) noexcept
{
    phase[k] = p.phase;
    phaseIncrement[k] = p.phaseIncrement;
    // A sounding lane is stored as -1 (all bits set), so the kernels can use the field directly as
    // a vector mask.
    active[k] = p.active ? -1 : 0;
    amplitude[k] = p.active ? p.amplitude : 0.0f;
    bloomProgress[k] = p.active ? p.bloomProgress : 1.0f;
    bloomRate[k] = p.bloomRate;
    bloomStartAmplitude[k] = p.bloomStartAmplitude;
    bloomTargetAmplitude[k] = p.bloomTargetAmplitude;
    shimmerPhase[k] = p.shimmerPhase;
    shimmerIncrement[k] = p.shimmerIncrement;
    shimmerDepth[k] = p.shimmerDepth;
    vibratoTurning = false;
}

ModalPartial OscillatorBank::getPartial (int k) const noexcept
{
    ModalPartial p;
    p.phase = phase[k];
    p.phaseIncrement = phaseIncrement[k];
    p.amplitude = amplitude[k];
    p.active = active[k] != 0;
    p.bloomProgress = bloomProgress[k];
    p.bloomRate = bloomRate[k];
    p.bloomStartAmplitude = bloomStartAmplitude[k];
    p.bloomTargetAmplitude = bloomTargetAmplitude[k];
    p.shimmerPhase = shimmerPhase[k];
    p.shimmerIncrement = shimmerIncrement[k];
    p.shimmerDepth = shimmerDepth[k];
    return p;
}

void OscillatorBank::switchOff() noexcept
{
    for (int k = 0; k < numPartials; ++k)
    {
        active[k] = 0;
        amplitude[k] = 0.0f;
        bloomProgress[k] = 1.0f;
    }
}

bool OscillatorBank::isSounding() const noexcept
{
    for (int k = 0; k < numPartials; ++k)
        if (active[k] != 0)
            return true;

    return false;
}
