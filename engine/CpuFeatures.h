#pragma once

#include <utility>

// The per-sample kernels are built twice: for any x86-64 processor, and for those with AVX2 and FMA,
// where fused multiply-adds shorten the feedback paths. Which one runs is decided once, at load.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALLOWBRIGHT_HAS_WIDE_KERNELS 1
// flatten pulls every helper the kernel calls into it, so they are compiled for the wider set too.
#define TALLOWBRIGHT_WIDE_KERNEL __attribute__ ((target ("avx2,fma"), flatten))
#else
#define TALLOWBRIGHT_HAS_WIDE_KERNELS 0
#define TALLOWBRIGHT_WIDE_KERNEL
#endif

namespace dsp::cpu
{
// True when the processor has AVX2 and FMA, unless TALLOWBRIGHT_PORTABLE_KERNELS is set in the
// environment (the tests use that to check the portable kernels on any machine).
extern const bool wideKernels;

// The two builds of a kernel, each out of line: a kernel may run another (runKernel from inside a kernel),
// and inlined into it the inner one's code and registers would crowd the outer one's other paths. The
// attribute of the second recompiles the kernel, and all it calls, for AVX2 and FMA.
template <auto kernel, typename... Args>
[[gnu::noinline]] TALLOWBRIGHT_WIDE_KERNEL void runWideKernel (Args&&... args)
{
    kernel (std::forward<Args> (args)...);
}

template <auto kernel, typename... Args>
[[gnu::noinline]] void runPortableKernel (Args&&... args)
{
    kernel (std::forward<Args> (args)...);
}

// Runs a kernel in the build this processor takes.
template <auto kernel, typename... Args>
void runKernel (Args&&... args)
{
    if (wideKernels)
        runWideKernel<kernel> (std::forward<Args> (args)...);
    else
        runPortableKernel<kernel> (std::forward<Args> (args)...);
}
} // namespace dsp::cpu
