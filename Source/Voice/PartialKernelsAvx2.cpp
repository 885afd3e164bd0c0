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
        using Narrow = Avx2;

       #include "Voice/PartialKernelsImpl.h"
    }

    int renderAvx2 (const BankRender* banks, int numBanks, const VoiceBlock& block, float* left, float* right)
    {
        return renderBanks (banks, numBanks, block, left, right);
    }
}
#endif
