#include "lumen/effects/BitCrusher.h"

#include <algorithm>

#include "lumen/vector/VectorSelect.h"

namespace lumen
{
namespace
{
// Mask (k) for k from 0 up in float: k · 32768 / 37 is never within 0.02 of an
// integer except at k = 0 and k = 37, which clamps anyway, so the truncated
// product equals the integer quotient.
inline int32_t FloatMask (int32_t k)
{
    const auto m = static_cast<int32_t> (static_cast<float> (k) * (32768.0f / 37.0f));
    return m > 32767 ? 32767 : m;
}

// Crush on a sample already quantised, with the masks of the whole part of
// u = 37 · crush² and of the next step, and f the fractional part.
inline int32_t CrushAt (int32_t sample, int32_t mask, int32_t next_mask, float f)
{
    const int32_t lower = sample | mask;
    const int32_t upper = sample | next_mask;
    return static_cast<int32_t> (static_cast<float> (lower) + f * static_cast<float> (upper - lower));
}

// a << s for s in 0..31 as five conditional constant shifts: a per-lane
// variable shift has no vector instruction in the baseline instruction set.
inline uint32_t ShiftLeft (uint32_t a, uint32_t s)
{
    a ^= (a ^ (a << 1)) & (0u - (s & 1u));
    a ^= (a ^ (a << 2)) & (0u - ((s >> 1) & 1u));
    a ^= (a ^ (a << 4)) & (0u - ((s >> 2) & 1u));
    a ^= (a ^ (a << 8)) & (0u - ((s >> 3) & 1u));
    a ^= (a ^ (a << 16)) & (0u - ((s >> 4) & 1u));
    return a;
}

// A knob ramp over the block, accumulated in order as c += (end - start) / 60:
// the masks and bit shifts turn a last-bit difference in crush or cross into a
// different sample, so the ramp is not re-associated. While the knob is held
// the ramp is flat and filled at once.
void Ramp (float start, float end, float* ramp)
{
    const float step = (end - start) / static_cast<float> (kBlockSize);
    if (step == 0.0f)
    {
        std::fill (ramp, ramp + kBlockSize, start);
        return;
    }
    float value = start;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        value += step;
        ramp[i] = value;
    }
}
} // namespace

void BitCrusher::Process (float crush_start, float crush_end, float cross_start, float cross_end,
                          const float* carrier, const float* modulator, ShortFrame* output)
{
    float crush[kBlockSize], cross[kBlockSize];
    Ramp (crush_start, crush_end, crush);
    Ramp (cross_start, cross_end, cross);
    // Four passes over 32-bit lanes. A conversion next to a select can be moved
    // into a branch by the optimiser, and a loop with branches does not
    // vectorise, so the integer picks run in a pass of their own; 16-bit
    // values are only formed at the end, so no pass is left with a scalar tail.
    int32_t a[kBlockSize], b[kBlockSize], j[kBlockSize], lower[kBlockSize], upper[kBlockSize],
        main[kBlockSize];
    float g[kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float u = 37.0f * crush[i] * crush[i];
        const auto k = static_cast<int32_t> (u);
        const float f = u - static_cast<float> (k);
        const int32_t mask = FloatMask (k);
        const int32_t next_mask = FloatMask (k + 1);
        a[i] = CrushAt (Quantise (carrier[i] * 32768.0f), mask, next_mask, f);
        b[i] = CrushAt (Quantise (modulator[i] * 32768.0f), mask, next_mask, f);

        // cross stays within 0..1, so j is 0..3; j = 3 (the knob's top) is the
        // shift alone.
        const float y = 3.0f * cross[i];
        j[i] = static_cast<int32_t> (y);
        g[i] = y - static_cast<float> (j[i]);
    }
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const int32_t k0 = a[i] + b[i];
        const int32_t k1 = a[i] | b[i];
        const int32_t k2 = a[i] ^ b[i];
        const auto k3 = static_cast<int32_t> (
            ShiftLeft (static_cast<uint32_t> (a[i]), static_cast<uint32_t> ((b[i] >> 12) & 31)));
        lower[i] = j[i] == 0 ? k0 : j[i] == 1 ? k1 : j[i] == 2 ? k2 : k3;
        upper[i] = j[i] == 0 ? k1 : j[i] == 1 ? k2 : k3;
    }
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const auto c0 = static_cast<float> (lower[i]);
        const auto c1 = static_cast<float> (upper[i]);
        main[i] = QuantiseFinite ((c0 + g[i] * (c1 - c0)) / 32768.0f * 32768.0f);
    }
    // The auxiliary is the crushed carrier at half scale: a is a 16-bit value,
    // so a / 32768 · 16384 truncated is a / 2 rounded toward zero.
    for (size_t i = 0; i < kBlockSize; ++i)
        output[i] = ShortFrame{ static_cast<int16_t> (main[i]), static_cast<int16_t> (a[i] / 2) };
}
} // namespace lumen
