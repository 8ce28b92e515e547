#pragma once

#include <cstdint>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Integer kernels of the bit crusher: forcing low-order bits on, and the morph
// from sum through or and xor to a bit shift. Stateless; any thread. The block
// form runs the same arithmetic as the per-sample kernels, written so that the
// whole block vectorises.
struct BitCrusher
{
    // Forces the low bits of a 16-bit sample on, more of them as crush (0..1)
    // rises: 37 mask steps spread over crush², blended between neighbours.
    static int32_t Crush (int32_t sample, float crush)
    {
        const float u = 37.0f * crush * crush;
        const auto k = static_cast<int32_t> (u);
        const float f = u - static_cast<float> (k);
        const int32_t lower = sample | Mask (k);
        const int32_t upper = sample | Mask (k + 1);
        return static_cast<int32_t> (static_cast<float> (lower) + f * static_cast<float> (upper - lower));
    }

    // Combination of two crushed samples at cross (0..1), in full-scale units:
    // 0 sum, 1/3 or, 2/3 xor, 1 a shifted left by bits 12..16 of b.
    static float Cross (int32_t a, int32_t b, float cross)
    {
        const float shifted = static_cast<float> (
            static_cast<int32_t> (static_cast<uint32_t> (a) << static_cast<uint32_t> ((b >> 12) & 31)));
        const float candidates[5] = { static_cast<float> (a + b), static_cast<float> (a | b),
                                      static_cast<float> (a ^ b), shifted, shifted };
        const float y = 3.0f * cross;
        auto j = static_cast<int32_t> (y);
        j = j < 0 ? 0 : j > 3 ? 3 : j;
        const float g = y - static_cast<float> (j);
        const float c0 = candidates[j];
        const float c1 = candidates[j + 1];
        return (c0 + g * (c1 - c0)) / 32768.0f;
    }

    // Mask of step k: k/37 of full scale, clamped to the 16-bit range.
    static int32_t Mask (int32_t k)
    {
        const int32_t m = k * 32768 / 37;
        return m < -32768 ? -32768 : m > 32767 ? 32767 : m;
    }

    // The cross knob's law: the bottom 5 % is the plain sum.
    static float CrossAmount (float knob)
    {
        const float x = (knob - 0.05f) / 0.95f;
        return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    }

    // One block: carrier and modulator quantised to 16 bits, crushed and
    // crossed, crush and cross (already through CrossAmount) ramping from their
    // start values by (end - start) / 60 per sample. Writes l = the crossed
    // signal, r = the crushed carrier at half scale.
    static void Process (float crush_start, float crush_end, float cross_start, float cross_end,
                         const float* carrier, const float* modulator, ShortFrame* output);
};
} // namespace lumen
