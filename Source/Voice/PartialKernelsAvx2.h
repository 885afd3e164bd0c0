// Traits of one bank per AVX2 register, shared by the AVX2 and AVX-512 kernel files (which both
// build with AVX2 and FMA enabled). Include only inside an anonymous namespace.
struct Avx2
{
    static constexpr int lanes = 8;
    // One bank fills the register, so the second pointer and the sumsB arguments below are
    // ignored.
    static constexpr int banksPerVector = 1;
    typedef float VF __attribute__ ((vector_size (32)));
    typedef int32_t VI __attribute__ ((vector_size (32)));

    static inline VF fma (VF a, VF b, VF c) noexcept { return (VF) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c); }
    // This is an aligned load, which the alignas (32) on every bank field makes valid.
    static inline VF load (const void* a, const void*) noexcept { return (VF) _mm256_load_ps (static_cast<const float*> (a)); }
    static inline void store (void* a, void*, VF v) noexcept { _mm256_store_ps (static_cast<float*> (a), (__m256) v); }
    static inline VF loadPerPartial (const float* p) noexcept { return (VF) _mm256_loadu_ps (p); }
    static inline VF loadu (const float* p) noexcept { return (VF) _mm256_loadu_ps (p); }
    static inline void storeu (float* p, VF v) noexcept { _mm256_storeu_ps (p, (__m256) v); }

    // movemask gathers each lane's sign bit, so 0xff means all eight comparison lanes are
    // all-ones.
    static inline bool allSet (VI v) noexcept { return _mm256_movemask_ps ((__m256) v) == 0xff; }

    static inline void accumulate (const float* sumsA, const float*, const float* gains, float* left, float* right) noexcept
    {
        const __m256 s = _mm256_load_ps (sumsA);
        // The eight consecutive sample sums are scaled by the bank's left and right gains and
        // added into outputs that need not be aligned.
        _mm256_storeu_ps (left, _mm256_add_ps (_mm256_loadu_ps (left), _mm256_mul_ps (s, _mm256_set1_ps (gains[0]))));
        _mm256_storeu_ps (right, _mm256_add_ps (_mm256_loadu_ps (right), _mm256_mul_ps (s, _mm256_set1_ps (gains[1]))));
    }

    // Lane sums of eight vectors, in sample order.
    static inline __m256 sum8 (const __m256* v) noexcept
    {
        const __m256 t0 = _mm256_hadd_ps (v[0], v[1]);
        const __m256 t1 = _mm256_hadd_ps (v[2], v[3]);
        const __m256 t2 = _mm256_hadd_ps (v[4], v[5]);
        const __m256 t3 = _mm256_hadd_ps (v[6], v[7]);
        const __m256 u0 = _mm256_hadd_ps (t0, t1);
        const __m256 u1 = _mm256_hadd_ps (t2, t3);
        // hadd adds neighbouring lanes within each 128-bit half. After two rounds, u0 and u1 hold
        // each vector's lanes 0 to 3 summed in their low halves and lanes 4 to 7 in their high
        // halves. Adding the low halves (0x20) to the high halves (0x31) therefore leaves vector
        // j's total in lane j.
        return _mm256_add_ps (_mm256_permute2f128_ps (u0, u1, 0x20), _mm256_permute2f128_ps (u0, u1, 0x31));
    }

    static inline void reduce (const VF* samples, float* sumsA, float*) noexcept
    {
        _mm256_store_ps (sumsA, sum8 (reinterpret_cast<const __m256*> (samples)));
    }
};
