// The partial kernel, written once for any register width. Each instruction-set file includes this
// inside its own anonymous namespace after defining `Wide` (the traits of its widest registers,
// possibly holding two banks) and `Narrow` (one bank per register), so nothing here has external
// linkage and no code built for one instruction set can stand in for another.
//
// A traits type T provides: VF and VI (float and int32 vectors of T::lanes lanes),
// T::banksPerVector (1 or 2), T::fma(a, b, c) = a * b + c, T::load / T::store of one field (eight
// aligned 32-bit values) of one or two banks, T::loadPerPartial (eight per-partial values, repeated
// per bank) and T::reduce (the eight lane sums of eight sample vectors, one set per bank).
//
// The phase path (increment, vibrato factor, phase accumulation and wrap) is written with separate
// multiplies and adds in the same order as the plain per-partial loop; these files are compiled with
// contraction off, so the phases stay bit-identical with that loop.

template <typename T>
struct Kernel
{
    using VF = typename T::VF;
    using VI = typename T::VI;

    static inline VF splat (float s) noexcept { return VF {} + s; }
    static inline VI splatInt (int32_t s) noexcept { return VI {} + s; }

    // Removes the whole cycles of a non-negative phase; for 1 <= x < 2 this is exactly x - 1.
    static inline VF wrap (VF x) noexcept
    {
        return x - __builtin_convertvector (__builtin_convertvector (x, VI), VF);
    }

    // sin (pi / 2 * u) for -1 <= u <= 1: odd degree-9 polynomial, error about 3e-9 before rounding.
    static inline VF quarterSine (VF u) noexcept
    {
        const VF u2 = u * u;
        VF p = splat (1.508226423783063e-4f);
        p = T::fma (p, u2, splat (-4.672232713390546e-3f));
        p = T::fma (p, u2, splat (7.968848425812337e-2f));
        p = T::fma (p, u2, splat (-0.6459633609544343f));
        p = T::fma (p, u2, splat (1.570796290112177f));
        return p * u;
    }

    // sin (2 pi x) for 0 <= x < 1, reduced to a quarter period.
    static inline VF sin2pi (VF x) noexcept
    {
        VF r = x > splat (0.5f) ? x - splat (1.0f) : x;                      // -0.5 .. 0.5
        const VF half = r < splat (0.0f) ? splat (-0.5f) : splat (0.5f);
        const VF absR = r < splat (0.0f) ? -r : r;
        r = absR > splat (0.25f) ? half - r : r;                              // -0.25 .. 0.25
        return quarterSine (r * splat (4.0f));
    }

    // 2^x for the vibrato's exponents (|x| below 0.005): degree-4 series, exact to float precision.
    static inline VF exp2Small (VF x) noexcept
    {
        VF p = splat (9.618129107628477e-3f);
        p = T::fma (p, x, splat (5.550410866482158e-2f));
        p = T::fma (p, x, splat (0.2402265069591007f));
        p = T::fma (p, x, splat (0.6931471805599453f));
        return T::fma (p, x, splat (1.0f));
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
        VF bloomProgress, bloomRate, bloomStart, bloomTarget;
        VF shimmerPhase, shimmerIncrement, shimmerDepth;
        VI active, life;
    };

    template <bool vibrato, bool bloom>
    static inline VF step (Lanes& s, const VoiceBlock& block, int i, const VF& strikeDecay, const VF& bodyDecay,
                             const VF& tailDecay) noexcept
    {
        VF inc = s.increment * splat (block.pitch[i]);

        if constexpr (vibrato)
        {
            s.shimmerPhase = wrap (s.shimmerPhase + s.shimmerIncrement);
            const VF cents = sin2pi (s.shimmerPhase) * s.shimmerDepth * splat (block.shimmer) * splat (block.ramp[i])
                           * splat (1.0f / 1200.0f);
            inc = inc * exp2Small (cents);
        }

        s.phase = wrap (s.phase + inc);

        // A partial pushed to half the sample rate or above (by the wheel) would fold back: it is
        // kept silent until it comes back down.
        const VF y = inc < splat (0.5f) ? sin2pi (s.phase) : splat (0.0f);
        const VF out = y * s.amplitude;

        const VF decay = i < block.strikeUntil ? strikeDecay : (i < block.bodyUntil ? bodyDecay : tailDecay);
        VF judged;

        if constexpr (bloom)
        {
            const VI swelling = s.bloomProgress < splat (1.0f);
            const VF cosine = quarterSine (splat (1.0f) - splat (2.0f) * s.bloomProgress);
            const VF swelled = s.bloomStart + (s.bloomTarget - s.bloomStart) * (splat (1.0f) - cosine) * splat (0.5f);
            const VF advanced = s.bloomProgress + s.bloomRate;
            const VI finished = advanced >= splat (1.0f);

            const VF afterSwell = finished ? s.bloomTarget * decay : swelled;
            s.amplitude = swelling ? afterSwell : s.amplitude * decay;
            s.bloomProgress = swelling ? (finished ? splat (1.0f) : advanced) : s.bloomProgress;

            // A partial still swelling is judged by where it is heading, not by where it starts.
            judged = s.bloomProgress < splat (1.0f) ? s.bloomTarget : s.amplitude;
        }
        else
        {
            s.amplitude = s.amplitude * decay;
            judged = s.amplitude;
        }

        s.active = s.active & (judged > splat (0.001f));
        s.amplitude = s.active ? s.amplitude : splat (0.0f);

        if constexpr (bloom)
            s.bloomProgress = s.active ? s.bloomProgress : splat (1.0f);

        s.life = s.life - s.active;
        return out;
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
        }

        if constexpr (vibrato)
        {
            s.shimmerPhase = get (a, b, &OscillatorBank::shimmerPhase);
            s.shimmerIncrement = get (a, b, &OscillatorBank::shimmerIncrement);
            s.shimmerDepth = get (a, b, &OscillatorBank::shimmerDepth);
        }

        const VF strikeDecay = T::loadPerPartial (block.strikeDecay);
        const VF bodyDecay = T::loadPerPartial (block.bodyDecay);
        const VF tailDecay = T::loadPerPartial (block.tailDecay);

        const int n = block.numSamples;
        alignas (64) float sums[2][8];

        for (int start = 0; start < n; start += 8)
        {
            const int count = n - start < 8 ? n - start : 8;
            VF out[8];

            if (count == 8)
            {
                for (int j = 0; j < 8; ++j)
                    out[j] = step<vibrato, bloom> (s, block, start + j, strikeDecay, bodyDecay, tailDecay);
            }
            else
            {
                for (int j = 0; j < 8; ++j)
                    out[j] = j < count ? step<vibrato, bloom> (s, block, start + j, strikeDecay, bodyDecay, tailDecay)
                                       : splat (0.0f);
            }

            T::reduce (out, sums[0], sums[1]);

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

        put (a, b, &OscillatorBank::phase, s.phase);
        put (a, b, &OscillatorBank::amplitude, s.amplitude);
        put (a, b, &OscillatorBank::active, (VF) s.active);

        if constexpr (bloom)
            put (a, b, &OscillatorBank::bloomProgress, s.bloomProgress);

        if constexpr (vibrato)
            put (a, b, &OscillatorBank::shimmerPhase, s.shimmerPhase);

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
        const float gains[2] { pending->gainLeft, pending->gainRight };
        const int life = Kernel<Narrow>::renderGroup (pending->bank, nullptr, gains, block, left, right);
        longest = life > longest ? life : longest;
    }

    return longest;
}
