// The partial kernel, written once for any register width. Each instruction-set file includes this
// inside its own anonymous namespace after defining `Wide` (the traits of its registers, holding one
// or two banks) and, where Wide holds two, `renderLoneBank` for a bank left without a partner; so
// nothing here has external linkage and no code built for one instruction set can stand in for
// another.
//
// A traits type T provides: VF and VI (float and int32 vectors of T::lanes lanes),
// T::banksPerVector (1 or 2), T::fma(a, b, c) = a * b + c, T::load / T::store of one field (eight
// aligned 32-bit values) of one or two banks, T::loadu / T::storeu of any T::lanes floats,
// T::loadPerPartial (eight per-partial values, repeated per bank), T::allSet (every lane of a
// comparison true), T::reduce (the eight lane sums of eight sample vectors, one set per bank) and
// T::accumulate (adds eight samples of the bank sums, times their gains, into the left and right
// outputs).
//
// The phase path (increment, pitch factor, vibrato factor, phase accumulation and wrap) is written
// with separate multiplies and adds in the same order as the plain per-partial loop, and these
// files are compiled with contraction off: without vibrato the phases stay bit-identical with that
// loop, and with it they differ only where the vibrato factor's last bit rounds the other way, which
// averages out instead of drifting.

template <typename T>
struct Kernel
{
    using VF = typename T::VF;
    using VI = typename T::VI;

    static inline VF splat (float s) noexcept { return VF {} + s; }
    static inline VI splatInt (int32_t s) noexcept { return VI {} + s; }

    // One cycle off a phase that has just reached 1; for 1 <= x < 2 this is exactly x - 1, and
    // it shortens the loop-carried chain against a floor.
    static inline VF wrapOnce (VF x) noexcept
    {
        const VF less = x - splat (1.0f);
        return x >= splat (1.0f) ? less : x;
    }

    // Removes the whole cycles of a non-negative phase.
    static inline VF wrap (VF x) noexcept
    {
        return x - __builtin_convertvector(__builtin_convertvector(x, VI), VF);
    }

    // sin (2 pi x) for 0 <= x <= 1. With y = x - 1/2, sin (2 pi x) = -sin (2 pi y) = y (y^2 - 1/4) Q (y^2):
    // the factors hold the zeros at y = 0 and +-1/2 exactly, and Q (degree 5 in y^2) keeps the error
    // near 1e-9 before rounding.
    static inline VF sin2pi (VF x) noexcept
    {
        const VF y = x - splat (0.5f);
        const VF y2 = y * y;
        VF q = splat (-3.193361364742727f);
        q = T::fma (q, y2, splat (14.065497538067893f));
        q = T::fma (q, y2, splat (-38.4984173402542f));
        q = T::fma (q, y2, splat (67.07675854595169f));
        q = T::fma (q, y2, splat (-64.83582256963433f));
        q = T::fma (q, y2, splat (25.13274108000939f));
        return y * (y2 - splat (0.25f)) * q;
    }

    // cos (pi p) for 0 <= p <= 1.
    static inline VF cosPi (VF p) noexcept
    {
        return sin2pi (splat (0.25f) + splat (0.5f) * p);
    }

    // 2^x for the vibrato's exponents (|x| below 0.005): degree-3 series, exact to float precision.
    static inline VF exp2Small (VF x) noexcept
    {
        VF p = splat (5.550410866482158e-2f);
        p = T::fma (p, x, splat (0.2402265069591007f));
        p = T::fma (p, x, splat (0.6931471805599453f));
        return T::fma (p, x, splat (1.0f));
    }

    // e^x for -87 < x < 88, within about two units in the last place.
    static inline VF exp (VF x) noexcept
    {
        const VF shifter = splat (12582912.0f); // 1.5 * 2^23: adding it rounds to an integer
        const VF n = (x * splat (1.4426950408889634f) + shifter) - shifter;
        VF r = T::fma (n, splat (-0.693145751953125f), x);
        r = T::fma (n, splat (-1.428606765330187e-6f), r);

        VF p = splat (1.0f / 5040.0f);
        p = T::fma (p, r, splat (1.0f / 720.0f));
        p = T::fma (p, r, splat (1.0f / 120.0f));
        p = T::fma (p, r, splat (1.0f / 24.0f));
        p = T::fma (p, r, splat (1.0f / 6.0f));
        p = T::fma (p, r, splat (0.5f));
        p = T::fma (p, r, splat (1.0f));
        p = T::fma (p, r, splat (1.0f));

        const VI scale = __builtin_convertvector(n, VI) << 23;
        return (VF) ((VI) p + scale);
    }

    // tanh (x), within about 1e-7 of it.
    static inline VF tanh (VF x) noexcept
    {
        const VI signBit = splatInt ((int32_t) 0x80000000u);
        const VI sign = (VI) x & signBit;
        VF a = (VF) ((VI) x & ~signBit);
        a = a < splat (9.0f) ? a : splat (9.0f); // tanh (9) is 1 in float
        const VF e = exp (splat (2.0f) * a);
        const VF t = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
        return (VF) ((VI) t | sign);
    }

    template <typename Field>
    static inline VF get (const OscillatorBank* a, const OscillatorBank* b, Field field) noexcept
    {
        return T::load (a->*field, b != nullptr ? b->*field : nullptr);
    }

    template <typename Field>
    static inline void put (OscillatorBank* a, OscillatorBank* b, Field field, VF value) noexcept
    {
        T::store (a->*field, b != nullptr ? b->*field : nullptr, value);
    }

    struct Lanes
    {
        VF phase, increment, amplitude;
        VF bloomProgress, bloomRate, bloomStart, bloomTarget, bloomHalfSpan;
        VF shimmerPhase, shimmerIncrement, shimmerDepth;
        VF turnCos, turnSin;       // cos and sin of one vibrato step
        VF vibratoSin, vibratoCos; // the vibrato's sine and cosine at the current sample
        VI active, life;
    };

    // What stays fixed over one render call.
    struct Fixed
    {
        VF strikeDecay, bodyDecay, tailDecay;
        VF fastestEightSamples; // the fastest-decaying (smallest) of the three multipliers, to the 8th power
        bool glide;             // the pitch envelope moves (otherwise every pitch factor is exactly 1)
        bool nearNyquist;       // some increment may reach half a cycle per sample
    };

    // One sample of every lane: returns the lanes' output (before this sample's envelope update).
    // Without `track` the caller has made sure no lane can fall silent in this sample. With `turned`
    // the vibrato's sine is carried from sample to sample by rotation (the caller started it and
    // keeps the vibrato phase), otherwise it is computed from the vibrato phase.
    template <bool vibrato, bool bloom, bool track, bool turned>
    static inline VF step (Lanes& s, const VoiceBlock& block, int i, const Fixed& fixed, const VF& decay) noexcept
    {
        VF inc = fixed.glide ? s.increment * splat (block.pitch[i]) : s.increment;

        if constexpr (vibrato)
        {
            // The vibrato phase itself always steps sample by sample, exactly as the plain loop does:
            // a phase that drifted would move the vibrato, and with it every partial's phase.
            s.shimmerPhase = wrapOnce (s.shimmerPhase + s.shimmerIncrement);

            VF sine;
            if constexpr (turned)
            {
                sine = s.vibratoSin;
                const VF nextSin = T::fma (s.vibratoCos, s.turnSin, s.vibratoSin * s.turnCos);
                s.vibratoCos = T::fma (-s.vibratoSin, s.turnSin, s.vibratoCos * s.turnCos);
                s.vibratoSin = nextSin;
            }
            else
            {
                sine = sin2pi (s.shimmerPhase);
            }

            const VF octaves = sine * s.shimmerDepth * splat (block.vibratoScale[i]);
            inc = inc * exp2Small (octaves);
        }

        s.phase = wrapOnce (s.phase + inc);

        // A partial pushed to half the sample rate or above (by the wheel) would fold back: it is
        // kept silent until it comes back down.
        VF y = sin2pi (s.phase);
        if (fixed.nearNyquist)
            y = inc < splat (0.5f) ? y : splat (0.0f);
        const VF out = y * s.amplitude;

        if constexpr (bloom)
        {
            const VI swelling = s.bloomProgress < splat (1.0f);
            const VF swelled = T::fma (s.bloomHalfSpan, splat (1.0f) - cosPi (s.bloomProgress), s.bloomStart);
            const VF advanced = s.bloomProgress + s.bloomRate;
            const VI finished = advanced >= splat (1.0f);

            const VF afterSwell = finished ? s.bloomTarget * decay : swelled;
            s.amplitude = swelling ? afterSwell : s.amplitude * decay;
            s.bloomProgress = swelling ? (finished ? splat (1.0f) : advanced) : s.bloomProgress;

            // A partial still swelling is judged by where it is heading, not by where it starts.
            const VF judged = s.bloomProgress < splat (1.0f) ? s.bloomTarget : s.amplitude;
            s.active = s.active & (judged > splat (0.001f));
            s.amplitude = s.active ? s.amplitude : splat (0.0f);
            s.bloomProgress = s.active ? s.bloomProgress : splat (1.0f);
            s.life = s.life - s.active;
        }
        else
        {
            s.amplitude = s.amplitude * decay;

            if constexpr (track)
            {
                s.active = s.active & (s.amplitude > splat (0.001f));
                s.amplitude = s.active ? s.amplitude : splat (0.0f);
                s.life = s.life - s.active;
            }
        }

        return out;
    }

    static inline const VF& decayAt (const VoiceBlock& block, const Fixed& fixed, int i) noexcept
    {
        return i < block.strikeUntil ? fixed.strikeDecay : (i < block.bodyUntil ? fixed.bodyDecay : fixed.tailDecay);
    }

    // Up to eight samples from `start`, within one run of eight samples of the note; `opensRun`
    // when the first of them opens the run. count < 8 only where a call begins or ends inside one.
    template <bool vibrato, bool bloom>
    static inline void group (Lanes& s, const VoiceBlock& block, const Fixed& fixed, int start, int count, bool opensRun,
                              VF* out) noexcept
    {
        // The vibrato is slow: within each run of eight samples of the note its sine is turned on
        // from the run's first sample instead of being computed anew for every sample. The runs
        // are counted from the note's start, not from the call's, so a sample's vibrato is the same
        // wherever the host's blocks and the voice's chunks happen to end.
        if constexpr (vibrato)
        {
            if (opensRun)
            {
                const VF first = wrapOnce (s.shimmerPhase + s.shimmerIncrement);
                s.vibratoSin = sin2pi (first);
                s.vibratoCos = sin2pi (wrapOnce (first + splat (0.25f)));
            }
        }

        if (count < 8)
        {
            for (int j = 0; j < 8; ++j)
                out[j] = j < count ? step<vibrato, bloom, true, true> (s, block, start + j, fixed, decayAt (block, fixed, start + j))
                                   : splat (0.0f);
            return;
        }

        // Most groups lie in one decay stage, and most lanes are far above the level at which they
        // stop; then the stage and the lanes' activity need no test per sample.
        const int end = start + 8;
        const VF* uniform = end <= block.strikeUntil                               ? &fixed.strikeDecay
                          : (start >= block.strikeUntil && end <= block.bodyUntil) ? &fixed.bodyDecay
                          : start >= block.bodyUntil                               ? &fixed.tailDecay
                                                                                   : nullptr;

        if constexpr (! bloom)
        {
            const VI safe = (s.amplitude * fixed.fastestEightSamples > splat (0.0011f)) | ~s.active;

            if (uniform != nullptr && T::allSet (safe))
            {
#pragma GCC unroll 8
                for (int j = 0; j < 8; ++j)
                    out[j] = step<vibrato, false, false, true> (s, block, start + j, fixed, *uniform);

                s.life = s.life - (s.active << 3);
                return;
            }
        }

        if (uniform != nullptr)
        {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                out[j] = step<vibrato, bloom, true, true> (s, block, start + j, fixed, *uniform);
        }
        else
        {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                out[j] = step<vibrato, bloom, true, true> (s, block, start + j, fixed, decayAt (block, fixed, start + j));
        }
    }

    template <bool vibrato, bool bloom>
    static int render (OscillatorBank* a, OscillatorBank* b, const float* gains, const VoiceBlock& block,
                       float* left, float* right) noexcept
    {
        Lanes s;
        s.phase = get (a, b, &OscillatorBank::phase);
        s.increment = get (a, b, &OscillatorBank::phaseIncrement) * splat (block.bendFactor);
        s.amplitude = get (a, b, &OscillatorBank::amplitude);
        s.active = (VI) get (a, b, &OscillatorBank::active);
        s.life = splatInt (0);

        if constexpr (bloom)
        {
            s.bloomProgress = get (a, b, &OscillatorBank::bloomProgress);
            s.bloomRate = get (a, b, &OscillatorBank::bloomRate);
            s.bloomStart = get (a, b, &OscillatorBank::bloomStartAmplitude);
            s.bloomTarget = get (a, b, &OscillatorBank::bloomTargetAmplitude);
            s.bloomHalfSpan = (s.bloomTarget - s.bloomStart) * splat (0.5f);
        }

        if constexpr (vibrato)
        {
            s.shimmerPhase = get (a, b, &OscillatorBank::shimmerPhase);
            s.shimmerIncrement = get (a, b, &OscillatorBank::shimmerIncrement);
            s.shimmerDepth = get (a, b, &OscillatorBank::shimmerDepth);
            s.turnSin = sin2pi (s.shimmerIncrement);
            s.turnCos = sin2pi (splat (0.25f) + s.shimmerIncrement);
            s.vibratoSin = get (a, b, &OscillatorBank::vibratoSine);
            s.vibratoCos = get (a, b, &OscillatorBank::vibratoCosine);
        }

        Fixed fixed;
        fixed.strikeDecay = T::loadPerPartial (block.strikeDecay);
        fixed.bodyDecay = T::loadPerPartial (block.bodyDecay);
        fixed.tailDecay = T::loadPerPartial (block.tailDecay);
        fixed.glide = block.glide;
        fixed.nearNyquist = false;

        VF fastest = fixed.strikeDecay < fixed.bodyDecay ? fixed.strikeDecay : fixed.bodyDecay;
        fastest = fastest < fixed.tailDecay ? fastest : fixed.tailDecay;
        fastest = fastest * fastest;
        fastest = fastest * fastest;
        fixed.fastestEightSamples = fastest * fastest;

        // The pitch envelope only lowers a partial, a bend inside the stretch raises it at most to
        // the highest pitch factor and the vibrato by at most 5 cents more, so below this increment
        // no sample can reach half the sample rate.
        alignas (64) float increments[T::lanes];
        *reinterpret_cast<VF*> (increments) = s.increment;
        for (int lane = 0; lane < T::lanes; ++lane)
            fixed.nearNyquist = fixed.nearNyquist || increments[lane] * block.highestPitch >= 0.498f;

        const int n = block.numSamples;
        alignas (64) float sums[2][8];

        // A call that begins inside a run of eight samples of the note finishes that run first,
        // turning the vibrato on from where the last call left it; one whose vibrato has not run
        // yet in this note computes it anew there.
        const int intoRun = block.noteSample & 7;
        const int firstCount = intoRun == 0 ? 8 : 8 - intoRun;
        const bool opensFirst = intoRun == 0 || ! (a->vibratoTurning && (b == nullptr || b->vibratoTurning));

        for (int start = 0; start < n;)
        {
            const int whole = start == 0 ? firstCount : 8;
            const int count = n - start < whole ? n - start : whole;
            VF out[8];
            group<vibrato, bloom> (s, block, fixed, start, count, start > 0 || opensFirst, out);
            T::reduce (out, sums[0], sums[1]);

            if (count == 8)
            {
                T::accumulate (sums[0], sums[1], gains, left + start, right + start);
            }
            else
            {
                for (int j = 0; j < count; ++j)
                {
                    float l = sums[0][j] * gains[0];
                    float r = sums[0][j] * gains[1];

                    if constexpr (T::banksPerVector == 2)
                    {
                        l = l + sums[1][j] * gains[2];
                        r = r + sums[1][j] * gains[3];
                    }

                    left[start + j] += l;
                    right[start + j] += r;
                }
            }

            start += count;
        }

        // A partial pushed past a whole cycle per sample (a wide bend; it is silent then) can leave
        // its phase above 1: bring it back before it is stored.
        put (a, b, &OscillatorBank::phase, wrap (s.phase));
        put (a, b, &OscillatorBank::amplitude, s.amplitude);
        put (a, b, &OscillatorBank::active, (VF) s.active);

        if constexpr (bloom)
            put (a, b, &OscillatorBank::bloomProgress, s.bloomProgress);

        if constexpr (vibrato)
        {
            put (a, b, &OscillatorBank::shimmerPhase, s.shimmerPhase);
            put (a, b, &OscillatorBank::vibratoSine, s.vibratoSin);
            put (a, b, &OscillatorBank::vibratoCosine, s.vibratoCos);
            a->vibratoTurning = true;
            if (b != nullptr)
                b->vibratoTurning = true;
        }

        alignas (64) int32_t life[T::lanes];
        *reinterpret_cast<VI*> (life) = s.life;
        int longest = 0;
        for (int lane = 0; lane < T::lanes; ++lane)
            longest = life[lane] > longest ? life[lane] : longest;
        return longest;
    }

    static bool anyLane (const OscillatorBank* bank, const float (OscillatorBank::*field)[8], bool (*test) (float)) noexcept
    {
        for (int k = 0; k < 8; ++k)
            if (test ((bank->*field)[k]))
                return true;
        return false;
    }

    static bool sounding (const OscillatorBank* bank) noexcept
    {
        for (int k = 0; k < 8; ++k)
            if (bank->active[k] != 0)
                return true;
        return false;
    }

    // Renders one register's worth of banks (b may be null when T holds one bank per register).
    static int renderGroup (OscillatorBank* a, OscillatorBank* b, const float* gains, const VoiceBlock& block,
                            float* left, float* right) noexcept
    {
        auto swelling = [] (float progress) { return progress < 1.0f; };
        auto vibrating = [] (float increment) { return increment != 0.0f; };

        const bool bloom = anyLane (a, &OscillatorBank::bloomProgress, swelling)
                        || (b != nullptr && anyLane (b, &OscillatorBank::bloomProgress, swelling));
        const bool vibrato = block.shimmer > 0.0f
                          && (anyLane (a, &OscillatorBank::shimmerIncrement, vibrating)
                              || (b != nullptr && anyLane (b, &OscillatorBank::shimmerIncrement, vibrating)));

        if (vibrato)
            return bloom ? render<true, true> (a, b, gains, block, left, right)
                         : render<true, false> (a, b, gains, block, left, right);

        return bloom ? render<false, true> (a, b, gains, block, left, right)
                     : render<false, false> (a, b, gains, block, left, right);
    }
};

// Soft saturation of both channels: x becomes tanh (x * drive) / drive. The arrays hold a whole
// number of vectors (maxSamples); only the first n values matter.
static void saturateChannels (float* left, float* right, int n, float drive) noexcept
{
    using K = Kernel<Wide>;
    const auto d = K::splat (drive);

    for (int i = 0; i < n; i += Wide::lanes)
    {
        Wide::storeu (left + i, K::tanh (Wide::loadu (left + i) * d) / d);
        Wide::storeu (right + i, K::tanh (Wide::loadu (right + i) * d) / d);
    }
}

// values[i] = 1 - e^(scale * values[i]) for the first n values (whole vectors, as above).
static void oneMinusExponentials (float* values, int n, float scale) noexcept
{
    using K = Kernel<Wide>;

    for (int i = 0; i < n; i += Wide::lanes)
        Wide::storeu (values + i, K::splat (1.0f) - K::exp (K::splat (scale) * Wide::loadu (values + i)));
}

// Renders every sounding bank of the list, two to a register where the wide traits allow.
static int renderBanks (const BankRender* banks, int numBanks, const VoiceBlock& block, float* left, float* right) noexcept
{
    const BankRender* pending = nullptr;
    int longest = 0;

    for (int i = 0; i < numBanks; ++i)
    {
        if (! Kernel<Wide>::sounding (banks[i].bank))
            continue;

        if constexpr (Wide::banksPerVector == 2)
        {
            if (pending == nullptr)
            {
                pending = banks + i;
                continue;
            }

            const float gains[4] { pending->gainLeft, pending->gainRight, banks[i].gainLeft, banks[i].gainRight };
            const int life = Kernel<Wide>::renderGroup (pending->bank, banks[i].bank, gains, block, left, right);
            longest = life > longest ? life : longest;
            pending = nullptr;
        }
        else
        {
            const float gains[2] { banks[i].gainLeft, banks[i].gainRight };
            const int life = Kernel<Wide>::renderGroup (banks[i].bank, nullptr, gains, block, left, right);
            longest = life > longest ? life : longest;
        }
    }

    if (pending != nullptr)
    {
        const int life = renderLoneBank (*pending, block, left, right);
        longest = life > longest ? life : longest;
    }

    return longest;
}
