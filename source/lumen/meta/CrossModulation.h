#pragma once

#include <cstddef>

// The cross-modulation algorithms of meta: pairs of kernels that combine the
// oversampled modulator and carrier, crossfaded by a balance. Stateless; any
// thread may call them.
namespace lumen
{
enum XmodAlgorithm
{
    ALGORITHM_XFADE = 0,
    ALGORITHM_FOLD = 1,
    ALGORITHM_ANALOG_RING_MODULATION = 2,
    ALGORITHM_DIGITAL_RING_MODULATION = 3,
    ALGORITHM_XOR = 5,
    ALGORITHM_COMPARATOR = 6,
    ALGORITHM_NOP = 9
};

// out[i] = A (m, c, p) + balance (B (m, c, p) - A (m, c, p)) with m = in_1[i],
// c = in_2[i], balance and p ramping from their start values by (end - start) /
// size per sample. size is a multiple of 3; out may be in_2. Instantiated for
// the six neighbouring pairs of the morph.
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void CrossModulate (float balance_start, float balance_end, float parameter_start, float parameter_end,
                    const float* in_1, const float* in_2, float* out, size_t size);
} // namespace lumen
