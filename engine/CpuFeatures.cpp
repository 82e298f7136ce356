/*
 * Settles during static initialisation which build runKernel calls, the environment overriding the
 * processor's features.
 */
#include "engine/CpuFeatures.h"

#include <cstdlib>

namespace dsp::cpu
{
const bool wideKernels = []
{
#if TALLOWBRIGHT_HAS_WIDE_KERNELS
    if (std::getenv ("TALLOWBRIGHT_PORTABLE_KERNELS") != nullptr)
        return false;

    // Static initialisers may run before the runtime has filled in its CPU data.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}();
} // namespace dsp::cpu
