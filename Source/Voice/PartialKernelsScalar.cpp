// The kernels for any processor: plain 8-lane vectors that the compiler maps to whatever the
// baseline instruction set offers.
#include "Voice/PartialKernels.h"

namespace partialkernels
{
    namespace
    {
        // Eight-lane float operations built on GCC vector extensions. `Wide` names them for the
        // implementation code included below, with one bank per vector.
        struct Portable
        {
            static constexpr int lanes = 8;
            static constexpr int banksPerVector = 1;
            // 32 bytes hold 8 floats or 8 int32 lanes.
            typedef float VF __attribute__ ((vector_size (32)));
            typedef int32_t VI __attribute__ ((vector_size (32)));

            // A separate multiply and add, not a single fused instruction, so rounding can differ
            // from fused hardware.
            static inline VF fma (VF a, VF b, VF c) noexcept { return a * b + c; }
            // The second pointer is ignored. `memcpy` makes the load work at any alignment without
            // breaking aliasing rules.
            static inline VF load (const void* a, const void*) noexcept
            {
                VF v;
                __builtin_memcpy (&v, a, sizeof (v));
                return v;
            }

            static inline void store (void* a, void*, VF v) noexcept { __builtin_memcpy (a, &v, sizeof (v)); }
            static inline VF loadu (const float* p) noexcept { return load (p, nullptr); }
            static inline void storeu (float* p, VF v) noexcept { store (p, nullptr, v); }

            // True only when every lane is nonzero.
            static inline bool allSet (VI v) noexcept
            {
                for (int k = 0; k < 8; ++k)
                    if (v[k] == 0)
                        return false;
                return true;
            }

            // With one bank per vector the second sums pointer is unused; the 8 sums go to left
            // scaled by gains[0] and to right scaled by gains[1].
            static inline void accumulate (const float* sumsA, const float*, const float* gains, float* left, float* right) noexcept
            {
                const VF s = loadu (sumsA);
                storeu (left, loadu (left) + s * gains[0]);
                storeu (right, loadu (right) + s * gains[1]);
            }

            static inline VF loadPerPartial (const float* p) noexcept
            {
                VF v;
                for (int k = 0; k < 8; ++k)
                    v[k] = p[k];
                return v;
            }

            // Each vector is summed pairwise in a fixed tree, so the result does not depend on
            // lane order. Example: lanes 1 to 8 give (3+7)+(11+15) = 36.
            static inline void reduce (const VF* samples, float* sumsA, float*) noexcept
            {
                for (int j = 0; j < 8; ++j)
                {
                    const VF v = samples[j];
                    sumsA[j] = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
                }
            }
        };

        using Wide = Portable;
        int renderLoneBank (const BankRender&, const VoiceBlock&, float*, float*) noexcept { return 0; } // one bank per register: never left alone

#include "Voice/PartialKernelsImpl.h"
    }

    // Exposes the kernels defined through the included implementation under the scalar instruction
    // set.
    extern const Kernels scalarKernels { InstructionSet::scalar, "scalar", renderBanks, saturateChannels, oneMinusExponentials };
}
