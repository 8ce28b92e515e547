#pragma once

#include "lumen/vector/WideLanes.h"

// A third copy for the few kernels whose time is one chain of dependent
// selects (the amplifiers' gate envelopes): where the processor also has
// AVX-512 (F and VL), a select by mask register follows an add about two
// cycles sooner than the AVX2 blend does in a chain on its own. Fed by
// loads, as the amplifiers' chain is, both measure the same on the AMD EPYC
// this was tuned on (bench/engine/blocks/AmplifierBench.cpp times every copy
// and the chain alone). The copy keeps to the same lane widths and the same
// IEEE operations as the wide one, so all copies give the same bits. Built
// only where the wide copies are (GCC on x86).
#if LUMEN_WIDE
#define LUMEN_MASKED 1
#define LUMEN_MASKED_TARGET __attribute__ ((target ("avx2,avx512f,avx512vl")))
#include <immintrin.h>
#else
#define LUMEN_MASKED 0
#define LUMEN_MASKED_TARGET
#endif

namespace lumen
{
namespace simd
{
// Whether the masked copies run: the wide copies run and the processor has
// AVX-512 F and VL and nothing turned them off. Any thread may ask; it is
// read once per kernel call.
bool MaskedLanes();

// Tests turn the masked copies off to hold the plain wide copy to the same
// law; the audio path never calls it.
void SetMaskedLanesAllowed (bool allowed);
} // namespace simd
} // namespace lumen
