// The kernels for processors with AVX-512: two banks per register, and a lone bank left over in an
// AVX2 register.
#include "Voice/PartialKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// GCC 12 reports the "undefined" placeholder registers inside its own AVX-512 intrinsics as
// uninitialised wherever they are inlined; the intrinsics are correct.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace partialkernels
{
    namespace
    {
#include "Voice/PartialKernelsAvx2.h"

        // Two banks share one 512-bit register: bank a's eight partials sit in the low 256 bits
        // and bank b's in the high 256 bits.
        struct Avx512
        {
            static constexpr int lanes = 16;
            static constexpr int banksPerVector = 2;
            typedef float VF __attribute__ ((vector_size (64)));
            typedef int32_t VI __attribute__ ((vector_size (64)));

            static inline __m512 join (__m256 low, __m256 high) noexcept
            {
                // Selector 0x44 takes 128-bit blocks 0 and 1 of the first operand, then blocks 0
                // and 1 of the second. This puts low in bits 0 to 255 and high in bits 256 to 511.
                return _mm512_shuffle_f32x4 (_mm512_zextps256_ps512 (low), _mm512_zextps256_ps512 (high), 0x44);
            }

            static inline __m256 lowHalf (__m512 v) noexcept { return _mm512_castps512_ps256 (v); }
            static inline __m256 highHalf (__m512 v) noexcept
            {
                // Selector 0xee copies blocks 2 and 3 into the low 256 bits, which the cast then
                // keeps.
                return _mm512_castps512_ps256 (_mm512_shuffle_f32x4 (v, v, 0xee));
            }

            static inline VF fma (VF a, VF b, VF c) noexcept { return (VF) _mm512_fmadd_ps ((__m512) a, (__m512) b, (__m512) c); }

            static inline VF load (const void* a, const void* b) noexcept
            {
                // Both pointers are dereferenced. renderBanks hands any bank without a partner to
                // the AVX2 kernels, so this traits type always sees two banks.
                return (VF) join (_mm256_load_ps (static_cast<const float*> (a)), _mm256_load_ps (static_cast<const float*> (b)));
            }

            static inline void store (void* a, void* b, VF v) noexcept
            {
                _mm256_store_ps (static_cast<float*> (a), lowHalf ((__m512) v));
                _mm256_store_ps (static_cast<float*> (b), highHalf ((__m512) v));
            }

            static inline VF loadu (const float* p) noexcept { return (VF) _mm512_loadu_ps (p); }
            static inline void storeu (float* p, VF v) noexcept { _mm512_storeu_ps (p, (__m512) v); }

            static inline bool allSet (VI v) noexcept
            {
                // Every nonzero lane counts as set. Comparison results are all-ones or zero, so
                // this holds exactly when all 16 lanes are true.
                return _mm512_cmpneq_epi32_mask ((__m512i) v, _mm512_setzero_si512()) == 0xffff;
            }

            static inline void accumulate (const float* sumsA, const float* sumsB, const float* gains, float* left, float* right) noexcept
            {
                const __m256 a = _mm256_load_ps (sumsA);
                const __m256 b = _mm256_load_ps (sumsB);
                // Bank a's sums take gains[0] and gains[1], and bank b's take gains[2] and
                // gains[3], in the order renderBanks builds the gains for a pair.
                const __m256 l = _mm256_add_ps (_mm256_mul_ps (a, _mm256_set1_ps (gains[0])), _mm256_mul_ps (b, _mm256_set1_ps (gains[2])));
                const __m256 r = _mm256_add_ps (_mm256_mul_ps (a, _mm256_set1_ps (gains[1])), _mm256_mul_ps (b, _mm256_set1_ps (gains[3])));
                _mm256_storeu_ps (left, _mm256_add_ps (_mm256_loadu_ps (left), l));
                _mm256_storeu_ps (right, _mm256_add_ps (_mm256_loadu_ps (right), r));
            }

            static inline VF loadPerPartial (const float* p) noexcept
            {
                const __m256 v = _mm256_loadu_ps (p);
                // Both banks use the same eight per-partial multipliers, so the single 256-bit
                // load is copied into both halves.
                return (VF) join (v, v);
            }

            static inline void reduce (const VF* samples, float* sumsA, float* sumsB) noexcept
            {
                __m256 low[8], high[8];
                for (int j = 0; j < 8; ++j)
                {
                    low[j] = lowHalf ((__m512) samples[j]);
                    high[j] = highHalf ((__m512) samples[j]);
                }
                // Each half is reduced separately with the AVX2 sum8, giving bank a's eight sample
                // sums in sumsA and bank b's in sumsB.
                _mm256_store_ps (sumsA, Avx2::sum8 (low));
                _mm256_store_ps (sumsB, Avx2::sum8 (high));
            }
        };

        using Wide = Avx512;

        // A bank without a partner runs in the AVX2 kernels: half a 512-bit register would cost
        // as much as a full one.
        int renderLoneBank (const BankRender& bank, const VoiceBlock& block, float* left, float* right) noexcept
        {
            // This returns the lone bank's life count, which renderBanks folds into its maximum
            // like that of any pair.
            return avx2Kernels.render (&bank, 1, block, left, right);
        }

#include "Voice/PartialKernelsImpl.h"
    }

    // getKernels hands out this table only after isSupported has confirmed AVX-512F, AVX2 and FMA.
    extern const Kernels avx512Kernels { InstructionSet::avx512, "AVX-512", renderBanks, saturateChannels, oneMinusExponentials };
}
#endif
