#pragma once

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
} // namespace dsp::cpu
