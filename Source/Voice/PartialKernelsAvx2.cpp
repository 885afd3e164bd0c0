// The kernels for processors with AVX2 and FMA: one bank of eight partials per register.
#include "Voice/PartialKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace partialkernels
{
    namespace
    {
#include "Voice/PartialKernelsAvx2.h"

        using Wide = Avx2;
        int renderLoneBank (const BankRender&, const VoiceBlock&, float*, float*) noexcept { return 0; } // one bank per register: never left alone

#include "Voice/PartialKernelsImpl.h"
    }

    extern const Kernels avx2Kernels { InstructionSet::avx2, "AVX2", renderBanks, saturateChannels, oneMinusExponentials };
}
#endif
