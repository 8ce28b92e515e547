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
// the ramp is flat: true, and nothing written (every value is start).
bool Ramp (float start, float end, float* ramp)
{
    const float step = (end - start) / static_cast<float> (kBlockSize);
    if (step == 0.0f)
        return true;
    float value = start;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        value += step;
        ramp[i] = value;
    }
    return false;
}

// The crushed samples for a crush ramp, or for a held crush whose masks and
// fraction are then found once.
template <bool held>
void CrushBlock (const float* crush, float held_crush, const float* carrier, const float* modulator,
                 int32_t* a, int32_t* b)
{
    const auto crush_at = [] (float c, int32_t& mask, int32_t& next_mask) -> float
    {
        const float u = 37.0f * c * c;
        const auto k = static_cast<int32_t> (u);
        mask = FloatMask (k);
        next_mask = FloatMask (k + 1);
        return u - static_cast<float> (k);
    };
    int32_t held_mask = 0, held_next_mask = 0;
    const float held_f = held ? crush_at (held_crush, held_mask, held_next_mask) : 0.0f;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        int32_t mask = held_mask, next_mask = held_next_mask;
        float f = held_f;
        if constexpr (!held)
            f = crush_at (crush[i], mask, next_mask);
        a[i] = CrushAt (Quantise (carrier[i] * 32768.0f), mask, next_mask, f);
        b[i] = CrushAt (Quantise (modulator[i] * 32768.0f), mask, next_mask, f);
    }
}

// The four candidates of a crossed pair: sum, or, xor, and the shift.
template <int candidate> inline int32_t Candidate (int32_t a, int32_t b)
{
    if constexpr (candidate == 0)
        return a + b;
    else if constexpr (candidate == 1)
        return a | b;
    else if constexpr (candidate == 2)
        return a ^ b;
    else
        return static_cast<int32_t> (
            ShiftLeft (static_cast<uint32_t> (a), static_cast<uint32_t> ((b >> 12) & 31)));
}

// The crossed signal of a held cross knob, whose pair of neighbouring
// candidates j, j + 1 (j = 3: the shift alone) and blend g are the same for
// every sample: only those two are formed.
template <int j> void CrossHeld (const int32_t* a, const int32_t* b, float g, int32_t* main)
{
    constexpr int next = j < 3 ? j + 1 : 3;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const auto c0 = static_cast<float> (Candidate<j> (a[i], b[i]));
        const auto c1 = static_cast<float> (Candidate<next> (a[i], b[i]));
        main[i] = QuantiseFinite ((c0 + g * (c1 - c0)) / 32768.0f * 32768.0f);
    }
}
} // namespace

void BitCrusher::Process (float crush_start, float crush_end, float cross_start, float cross_end,
                          const float* carrier, const float* modulator, ShortFrame* output)
{
    float crush[kBlockSize], cross[kBlockSize];
    const bool crush_held = Ramp (crush_start, crush_end, crush);
    const bool cross_held = Ramp (cross_start, cross_end, cross);
    // Passes over 32-bit lanes. A conversion next to a select can be moved
    // into a branch by the optimiser, and a loop with branches does not
    // vectorise, so the integer picks run in a pass of their own; 16-bit
    // values are only formed at the end, so no pass is left with a scalar tail.
    int32_t a[kBlockSize], b[kBlockSize], main[kBlockSize];
    if (crush_held)
        CrushBlock<true> (crush, crush_start, carrier, modulator, a, b);
    else
        CrushBlock<false> (crush, crush_start, carrier, modulator, a, b);

    if (cross_held)
    {
        // cross stays within 0..1, so j is 0..3; j = 3 (the knob's top) is the
        // shift alone.
        const float y = 3.0f * cross_start;
        const auto j = static_cast<int32_t> (y);
        const float g = y - static_cast<float> (j);
        switch (j)
        {
        case 0:
            CrossHeld<0> (a, b, g, main);
            break;
        case 1:
            CrossHeld<1> (a, b, g, main);
            break;
        case 2:
            CrossHeld<2> (a, b, g, main);
            break;
        default:
            CrossHeld<3> (a, b, g, main);
            break;
        }
    }
    else
    {
        int32_t j[kBlockSize], lower[kBlockSize], upper[kBlockSize];
        float g[kBlockSize];
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            const float y = 3.0f * cross[i];
            j[i] = static_cast<int32_t> (y);
            g[i] = y - static_cast<float> (j[i]);
        }
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            const int32_t k0 = Candidate<0> (a[i], b[i]);
            const int32_t k1 = Candidate<1> (a[i], b[i]);
            const int32_t k2 = Candidate<2> (a[i], b[i]);
            const int32_t k3 = Candidate<3> (a[i], b[i]);
            lower[i] = j[i] == 0 ? k0 : j[i] == 1 ? k1 : j[i] == 2 ? k2 : k3;
            upper[i] = j[i] == 0 ? k1 : j[i] == 1 ? k2 : k3;
        }
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            const auto c0 = static_cast<float> (lower[i]);
            const auto c1 = static_cast<float> (upper[i]);
            main[i] = QuantiseFinite ((c0 + g[i] * (c1 - c0)) / 32768.0f * 32768.0f);
        }
    }
    // The auxiliary is the crushed carrier at half scale: a is a 16-bit value,
    // so a / 32768 · 16384 truncated is a / 2 rounded toward zero.
    for (size_t i = 0; i < kBlockSize; ++i)
        output[i] = ShortFrame{ static_cast<int16_t> (main[i]), static_cast<int16_t> (a[i] / 2) };
}
} // namespace lumen
