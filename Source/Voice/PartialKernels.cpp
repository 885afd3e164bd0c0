/*
 * Chooses at run time which kernel table to use. isSupported asks the processor for the features
 * each set needs, and getKernels falls back from AVX-512 to AVX2 and then to the scalar table. Off
 * x86, only the scalar kernels exist.
 */
#include "Voice/PartialKernels.h"

namespace partialkernels
{
    bool isSupported (InstructionSet set) noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init(); // may run before the library's own initialisers have

        switch (set)
        {
            case InstructionSet::avx512:
                return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx2")
                    && __builtin_cpu_supports ("fma");
            case InstructionSet::avx2:
                return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
            case InstructionSet::scalar:
                return true;
        }
        return false;
#else
        return set == InstructionSet::scalar;
#endif
    }

    const Kernels& getKernels (InstructionSet set) noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        if (set == InstructionSet::avx512 && isSupported (InstructionSet::avx512))
            return avx512Kernels;

        // Any request above scalar that cannot get AVX-512 gets AVX2 where AVX2 and FMA are
        // present. For example, asking for avx512 on a processor with AVX2 and FMA but no AVX-512F
        // returns the AVX2 table.
        if (set != InstructionSet::scalar && isSupported (InstructionSet::avx2))
            return avx2Kernels;
#else
        (void) set;
#endif
        return scalarKernels;
    }

    const Kernels& getBestKernels() noexcept
    {
        return getKernels (InstructionSet::avx512);
    }
}
