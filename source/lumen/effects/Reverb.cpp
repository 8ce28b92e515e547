#include "lumen/effects/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "lumen/blocks/SampleConversion.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"
#include "lumen/vector/Words.h"

namespace lumen
{
namespace
{
constexpr int32_t kMask = static_cast<int32_t> (kMemoryWords) - 1;
constexpr float kInputFadeStep = 1.0f / 480.0f; // 5 ms at 96 kHz

// The ring seen from the current write index: offset k holds what was written k
// samples ago at offset 0. Sample i of a block, write index top - i, reads or
// writes the cells below (top + k) in turn.
//
// The whole tank computes in cell units, 32768 times the signal: scaling by a
// power of two changes no rounding, and it saves a multiplication on every
// cell read and written.

// ScaledToShort on four samples, left in 32-bit lanes for the saturating
// narrowing that follows. Values known to be numbers well inside the 32-bit
// range need no clamps at all: the narrowing saturates them alike.
template <bool moderate = false> inline simd::Int4 ScaledToInt4 (simd::Float4 v)
{
    if (moderate)
        return simd::TruncateToInt4 (v);
    return simd::QuantiseForNarrowing4 (v);
}

using simd::Float4;
using simd::Load4;
using simd::Splat4;
using simd::Store4;

using simd::Reverse4;

// Four neighbouring cells cell[0] .. cell[3] of the ring, in the order they sit
// in memory: at one offset, samples i + 3 down to i. Lanes keep that order
// through all the arithmetic, so that no cell is turned round on its way in or
// out.
inline Float4 LoadCells (const int16_t* cell)
{
    return simd::LoadWords4 (cell);
}

template <bool moderate> inline void StoreCells (int16_t* cell, Float4 v)
{
    simd::StoreWords4 (cell, ScaledToInt4<moderate> (v));
}

// The LFOs over a block: they step where the write index, just moved down,
// is a multiple of 32, and hold in between, so a block has at most three
// runs of constant values.
struct LfoRuns
{
    size_t count;
    size_t end[3];
    float value[2][3]; // LFO + 0.5, per LFO and run
};

// A tap's positions over the block, scale * (LFO + 0.5) + offset, with the
// smallest and largest whole part among them.
struct TapPositions
{
    float position[kBlockSize];
    int32_t lowest;
    int32_t highest;

    // Left unfilled where the tap is not used.
    TapPositions (const LfoRuns& runs, size_t lfo, float scale, float offset, bool used = true)
    {
        // The positions are not negative: truncation is the floor.
        lowest = INT32_MAX;
        highest = INT32_MIN;
        size_t from = 0;
        for (size_t k = 0; used && k < runs.count; ++k)
        {
            const float p = scale * runs.value[lfo][k] + offset;
            std::fill (position + from, position + runs.end[k], p);
            lowest = std::min (lowest, static_cast<int32_t> (p));
            highest = std::max (highest, static_cast<int32_t> (p));
            from = runs.end[k];
        }
    }
};

// A tap that moves with an LFO: linear interpolation between offsets
// base + whole[i] and the one after, per sample. The LFOs step only every 32
// samples and by far less than a sample, so over a block the whole part takes
// at most two neighbouring values: three runs of cells, at the lower one and
// the two above, hold both cells of every sample, and each sample picks its
// pair.
template <size_t length>
inline void ReadModulated (const int16_t* __restrict ring, int32_t top, int32_t base, const TapPositions& tap,
                           float* __restrict out)
{
    static_assert (length % 4 == 0, "blocks are whole groups of four");
    const float* position = tap.position;
    const int32_t lowest = tap.lowest;
    const int32_t highest = tap.highest;
    const int32_t first = (top + base + lowest) & kMask;
    if (highest == lowest && first >= static_cast<int32_t> (length) - 1 && first + 1 <= kMask)
    {
        // Mostly the whole part holds over the block: two runs.
        const int16_t* cell = ring + first; // cell[-i]: offset base + lowest of sample i
        const Float4 whole = Splat4 (static_cast<float> (lowest));
        for (size_t i = 0; i < length; i += 4)
        {
            const Float4 x0 = Reverse4 (LoadCells (cell - i - 3));
            const Float4 x1 = Reverse4 (LoadCells (cell - i - 2));
            const Float4 fraction = Load4 (position + i) - whole;
            Store4 (out + i, x0 + fraction * (x1 - x0));
        }
        return;
    }
    if (highest - lowest == 1 && first >= static_cast<int32_t> (length) - 1 && first + 2 <= kMask)
    {
        const int16_t* cell = ring + first; // cell[-i]: offset base + lowest of sample i
        const simd::Int4 lower = { lowest, lowest, lowest, lowest };
        for (size_t i = 0; i < length; i += 4)
        {
            const Float4 run_0 = LoadCells (cell - i - 3);
            const Float4 run_1 = LoadCells (cell - i - 2);
            const Float4 run_2 = LoadCells (cell - i - 1);
            const Float4 p = Reverse4 (Load4 (position + i));
            const simd::Int4 whole = simd::TruncateToInt4 (p);
            const Float4 fraction = p - simd::ToFloat4 (whole);
            const simd::Int4 upper = whole != lower;
            const Float4 x0 = simd::Select4 (upper, run_1, run_0);
            const Float4 x1 = simd::Select4 (upper, run_2, run_1);
            Store4 (out + i, Reverse4 (x0 + fraction * (x1 - x0)));
        }
        return;
    }
    for (size_t i = 0; i < length; ++i)
    {
        const auto whole = static_cast<int32_t> (position[i]);
        const float fraction = position[i] - static_cast<float> (whole);
        const int32_t index = top - static_cast<int32_t> (i) + base + whole;
        const float x0 = static_cast<float> (ring[index & kMask]);
        const float x1 = static_cast<float> (ring[(index + 1) & kMask]);
        out[i] = x0 + fraction * (x1 - x0);
    }
}

// The ring as the fused pass sees it: the cells of samples i + 3 .. i at one
// offset. Where a run of the block crosses the end of the ring, the group of
// four that straddles it is wrapped cell by cell.
template <bool wrapping, bool moderate> struct Cells
{
    int16_t* ring;
    int32_t top;

    Float4 Read (int32_t offset, size_t i) const
    {
        const int32_t first =
            (wrapping ? top + offset : (top + offset) & kMask) - static_cast<int32_t> (i) - 3;
        if (!wrapping)
            return LoadCells (ring + first);
        if ((first & kMask) <= kMask - 3)
            return LoadCells (ring + (first & kMask));
        const int16_t cell[4] = { ring[first & kMask], ring[(first + 1) & kMask], ring[(first + 2) & kMask],
                                  ring[(first + 3) & kMask] };
        return LoadCells (cell);
    }

    void Write (int32_t offset, size_t i, Float4 v) const
    {
        const int32_t first =
            (wrapping ? top + offset : (top + offset) & kMask) - static_cast<int32_t> (i) - 3;
        if (!wrapping)
        {
            StoreCells<moderate> (ring + first, v);
            return;
        }
        if ((first & kMask) <= kMask - 3)
        {
            StoreCells<moderate> (ring + (first & kMask), v);
            return;
        }
        int16_t cell[4];
        StoreCells<moderate> (cell, v);
        for (int32_t k = 0; k < 4; ++k)
            ring[(first + k) & kMask] = cell[k];
    }
};

constexpr int32_t kDiffuserRead[4] = { 149, 364, 684, 1212 };
constexpr int32_t kDiffuserWrite[4] = { 0, 151, 366, 686 };

// Every fixed run of the fused pass, for the test whether one crosses the end
// of the ring.
constexpr int32_t kFixedOffsets[] = { 149, 364, 684, 1212, 3395, 6086, 13114, 15312, 0,
                                      151, 366, 686, 1214, 3397, 6088, 10590, 13116, 15314 };

struct TankSettings
{
    float diffusion;
    float decay;
    float low_pass;
    float mix;
};

// Both damping low-passes over the group of samples i .. i + 3, side by side
// in the two lanes of s: c holds the two halves' targets interleaved, and the
// outputs come back the same way, samples i, i + 1 in pair_0 and i + 2, i + 3
// in pair_1.
inline void Damp (simd::Float2 h, size_t i, const float* __restrict c, simd::Float2& s, Float4& pair_0,
                  Float4& pair_1)
{
    simd::Float2 y[4];
    for (size_t k = 0; k < 4; ++k)
    {
        simd::Float2 target;
        std::memcpy (&target, c + 2 * (i + k), sizeof (target));
        s += h * (target - s);
        y[k] = s;
    }
    pair_0 = __builtin_shufflevector (y[0], y[1], 0, 1, 2, 3);
    pair_1 = __builtin_shufflevector (y[2], y[3], 0, 1, 2, 3);
}

// The wandering tap inside the first diffuser, on the group of samples i ..
// i + 3: it reads the diffuser's output at least 10 samples old (written two
// groups before) and is read by it 49 samples later.
template <bool wrapping, bool moderate>
inline void WanderingTap (const Cells<wrapping, moderate>& ring, const TapPositions& tap, size_t i)
{
    const Float4 p = Reverse4 (Load4 (tap.position + i));
    const simd::Int4 whole = simd::TruncateToInt4 (p);
    const Float4 fraction = p - simd::ToFloat4 (whole);
    Float4 x0, x1;
    if (tap.highest == tap.lowest)
    {
        x0 = ring.Read (tap.lowest, i);
        x1 = ring.Read (tap.lowest + 1, i);
    }
    else if (tap.highest - tap.lowest == 1)
    {
        const Float4 run_0 = ring.Read (tap.lowest, i);
        const Float4 run_1 = ring.Read (tap.lowest + 1, i);
        const Float4 run_2 = ring.Read (tap.lowest + 2, i);
        const simd::Int4 upper = whole != simd::Int4{ tap.lowest, tap.lowest, tap.lowest, tap.lowest };
        x0 = simd::Select4 (upper, run_1, run_0);
        x1 = simd::Select4 (upper, run_2, run_1);
    }
    else
    {
        for (int32_t lane = 0; lane < 4; ++lane)
        {
            const int32_t index = ring.top + whole[lane] - static_cast<int32_t> (i) - 3 + lane;
            x0[lane] = static_cast<float> (ring.ring[index & kMask]);
            x1[lane] = static_cast<float> (ring.ring[(index + 1) & kMask]);
        }
    }
    ring.Write (100, i, x0 + fraction * (x1 - x0));
}

// Diffusers, damping filters, both tank halves and the outputs, four samples
// at a time. Sample by sample the stages only ever read a cell before a later
// stage (or a later sample) overwrites it, and every delay but the wandering
// tap's is longer than a block, so the stages may run group by group in their
// order: the diffusers (the wandering tap among them) over the whole block
// first, then the tank, with the low-passes of each group computed while the
// tank works on the group before. That leaves the two low-pass recursions,
// the only serial chains, running under the tank's independent work.
template <int type, bool wrapping, bool moderate, size_t length>
LUMEN_STEP void RunTank (const Cells<wrapping, moderate> ring, const TankSettings& k, const TapPositions& tap,
                         const float* __restrict input, const float* __restrict u_a,
                         const float* __restrict u_b, const float* __restrict in_l,
                         const float* __restrict in_r, float* low_pass, ShortFrame* __restrict out)
{
    static_assert (length % 4 == 0, "blocks are whole groups of four");
    constexpr bool wandering = type >= 2;
    const Float4 a = Splat4 (k.diffusion);
    const Float4 g = Splat4 (k.decay);
    const simd::Float2 h = { k.low_pass, k.low_pass };
    const Float4 mix = Splat4 (k.mix);
    const Float4 two = Splat4 (2.0f);

    // Input diffusion: four all-passes in series, then what each low-pass
    // steers towards.
    float c[2 * length];
    for (size_t i = 0; i < length; i += 4)
    {
        Float4 x = Reverse4 (Load4 (input + i));
        for (size_t stage = 0; stage < 4; ++stage)
        {
            const Float4 d = ring.Read (kDiffuserRead[stage], i);
            const Float4 v = x + a * d;
            ring.Write (kDiffuserWrite[stage], i, v);
            x = d - a * v;
        }
        if (wandering)
            WanderingTap (ring, tap, i);
        const Float4 t = Reverse4 (x);
        const Float4 c_a = g * Load4 (u_a + i) + t;
        // Types 2 and 3 feed half B from a plain delay, read here before the
        // tank overwrites it two samples later.
        const Float4 c_b = type >= 2 ? Reverse4 (g * ring.Read (10588, i) + x) : g * Load4 (u_b + i) + t;
        Store4 (c + 2 * i, __builtin_shufflevector (c_a, c_b, 0, 4, 1, 5));
        Store4 (c + 2 * i + 4, __builtin_shufflevector (c_a, c_b, 2, 6, 3, 7));
    }

    constexpr float kCell = 32768.0f;
    simd::Float2 s = { low_pass[0] * kCell, low_pass[1] * kCell };
    Float4 next_0, next_1;
    Damp (h, 0, c, s, next_0, next_1);
    for (size_t i = 0; i < length; i += 4)
    {
        const Float4 pair_0 = next_0;
        const Float4 pair_1 = next_1;
        if (i + 4 < length)
            Damp (h, i + 4, c, s, next_0, next_1);
        // Both halves' low-pass outputs, each turned to the ring's lane order.
        const Float4 f_a = __builtin_shufflevector (pair_1, pair_0, 2, 0, 6, 4);
        const Float4 f_b = __builtin_shufflevector (pair_1, pair_0, 3, 1, 7, 5);

        // Tank half A.
        Float4 d = ring.Read (3395, i);
        Float4 v = f_a - a * d;
        ring.Write (1214, i, v);
        Float4 x = d + a * v;
        d = ring.Read (6086, i);
        v = x + a * d;
        ring.Write (3397, i, v);
        const Float4 y_a = d - a * v;
        ring.Write (6088, i, y_a);

        // Tank half B.
        d = ring.Read (13114, i);
        v = f_b + a * d;
        ring.Write (10590, i, v);
        x = d - a * v;
        d = ring.Read (15312, i);
        v = x - a * d;
        ring.Write (13116, i, v);
        const Float4 y_b = d + a * v;
        ring.Write (15314, i, y_b);

        const Float4 l = Load4 (in_l + i) * Splat4 (kCell);
        const Float4 r = Load4 (in_r + i) * Splat4 (kCell);
        const Float4 o_l = l + mix * (two * Reverse4 (y_a) - l);
        const Float4 o_r = r + mix * (two * Reverse4 (y_b) - r);
        simd::StoreFrames4 (out + i, ScaledToInt4<moderate> (o_l), ScaledToInt4<moderate> (o_r));
    }
    low_pass[0] = s[0] / kCell;
    low_pass[1] = s[1] / kCell;
}

// The tank compiled once for the baseline and once for AVX2, picked per
// block: the same operations on the same four lanes (the AVX2 copy needs fewer
// instructions for them: no register copies, wider conversions of cells).
template <int type, bool wrapping, bool moderate, size_t length>
void RunTankPlain (const Cells<wrapping, moderate> ring, const TankSettings& k, const TapPositions& tap,
                   const float* input, const float* u_a, const float* u_b, const float* in_l,
                   const float* in_r, float* low_pass, ShortFrame* out)
{
    RunTank<type, wrapping, moderate, length> (ring, k, tap, input, u_a, u_b, in_l, in_r, low_pass, out);
}

#if LUMEN_WIDE
template <int type, bool wrapping, bool moderate, size_t length>
LUMEN_WIDE_TARGET void RunTankWide (const Cells<wrapping, moderate> ring, const TankSettings& k,
                                    const TapPositions& tap, const float* input, const float* u_a,
                                    const float* u_b, const float* in_l, const float* in_r, float* low_pass,
                                    ShortFrame* out)
{
    RunTank<type, wrapping, moderate, length> (ring, k, tap, input, u_a, u_b, in_l, in_r, low_pass, out);
}
#endif

template <int type, bool wrapping, bool moderate, size_t length>
void RunTankPicked (const Cells<wrapping, moderate> ring, const TankSettings& k, const TapPositions& tap,
                    const float* input, const float* u_a, const float* u_b, const float* in_l,
                    const float* in_r, float* low_pass, ShortFrame* out)
{
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        RunTankWide<type, wrapping, moderate, length> (ring, k, tap, input, u_a, u_b, in_l, in_r, low_pass,
                                                       out);
        return;
    }
#endif
    RunTankPlain<type, wrapping, moderate, length> (ring, k, tap, input, u_a, u_b, in_l, in_r, low_pass, out);
}

// Recursive sine oscillators swinging +/-0.5, advanced every 32 samples.
constexpr float kLfoStart[2][3] = { { 0.4999991f, 0.5f, 1.9999964f }, { 0.49999967f, 0.5f, 1.9999987f } };
} // namespace

const Reverb::ProcessFn Reverb::process_table_[kNumTypes] = {
    &Reverb::ProcessType<0>,
    &Reverb::ProcessType<1>,
    &Reverb::ProcessType<2>,
    &Reverb::ProcessType<3>,
};

void Reverb::Init()
{
    write_index_ = 0;
    for (size_t i = 0; i < 2; ++i)
        lfo_[i] = { kLfoStart[i][0], kLfoStart[i][1], kLfoStart[i][2] };
    low_pass_[0] = low_pass_[1] = 0.0f;
    freeze_ = false;
    input_fade_ = 1.0f;
    mix_ = 0.0f;
    input_gain_ = 0.0f;
    decay_ = 0.0f;
    diffusion_ = 0.0f;
    low_pass_coefficient_ = 0.0f;
}

void Reverb::ResetWritePosition()
{
    write_index_ = 0;
    low_pass_[0] = low_pass_[1] = 0.0f;
}

void Reverb::Process (const float* left, const float* right, const Parameters& previous, int32_t type,
                      uint16_t* memory, ShortFrame* output)
{
    type = std::clamp (type, 0, static_cast<int32_t> (kNumTypes) - 1);
    const float k1 = previous.knob1;
    const float k2 = previous.timbre;
    const float k3 = previous.knob3;
    const float k4 = previous.knob4;
    const bool frozen = freeze_;

    switch (type)
    {
    case 0:
        input_gain_ = 0.2f;
        low_pass_coefficient_ = k4;
        mix_ = 0.75f * k3;
        decay_ = 0.5f + 0.49f * k2;
        break;
    case 1:
        input_gain_ = 0.2f;
        low_pass_coefficient_ = 0.3f + 0.6f * k4;
        mix_ = 0.1f + 0.5f * k3;
        decay_ = 0.35f + 0.63f * k2;
        break;
    case 2:
        input_gain_ = 0.2f;
        low_pass_coefficient_ = 0.6f + 0.37f * k4;
        mix_ = 0.54f * std::clamp (k4 * (2.0f - k4) + 0.95f * k3, 0.0f, 1.0f);
        decay_ = 0.35f + 0.63f * k2;
        break;
    default:
        // Frozen: no new input, no damping, no loss.
        input_gain_ = frozen ? 0.0f : std::max (k3, 0.2f);
        low_pass_coefficient_ = frozen ? 1.0f : k4;
        mix_ = std::min (k2, 0.4f);
        decay_ = k2 >= kFreezeTime ? 1.0f : 0.35f + 1.2f * std::min (k2, 0.4f);
        break;
    }
    diffusion_ = frozen ? 0.625f : k1;
    freeze_ = type == 3 && k2 >= kFreezeTime;

    // int16_t and uint16_t may alias: the ring holds signed samples.
    (this->*process_table_[type]) (left, right, reinterpret_cast<int16_t*> (memory), output);
}

// Inputs and settings within these bounds keep every value the block writes
// a number below 10000 (the ring's cells are at most 1, each all-pass adds at
// most 2, each low-pass is a mix of values no larger than its input and every
// tap a mix of two cells at positions the LFOs keep finite), far
// inside the 32-bit range at 32768 times: the stores may skip their clamp
// and NaN test.
template <size_t length>
bool Reverb::Moderate (const float* __restrict in_l, const float* __restrict in_r) const
{
    static_assert (length % 4 == 0, "blocks are whole groups of four");
    constexpr float kInputBound = 1000.0f;
    const Float4 bound = Splat4 (kInputBound);
    simd::Int4 within = (simd::Abs4 (Load4 (in_l)) <= bound) & (simd::Abs4 (Load4 (in_r)) <= bound);
    for (size_t i = 4; i < length; i += 4)
        within &= (simd::Abs4 (Load4 (in_l + i)) <= bound) & (simd::Abs4 (Load4 (in_r + i)) <= bound);
    auto unit = [] (float v) { return v >= 0.0f && v <= 1.0f; };
    auto swing = [] (const Lfo& lfo)
    { return std::fabs (lfo.x) <= 1.0f && std::fabs (lfo.x_previous) <= 1.0f; };
    return (within[0] & within[1] & within[2] & within[3]) != 0 && unit (diffusion_) && unit (decay_) &&
           unit (low_pass_coefficient_) && unit (mix_) && unit (input_gain_) &&
           std::fabs (low_pass_[0]) <= kInputBound && std::fabs (low_pass_[1]) <= kInputBound &&
           swing (lfo_[0]) && swing (lfo_[1]);
}

template <int type>
void Reverb::ProcessType (const float* __restrict in_l, const float* __restrict in_r,
                          int16_t* __restrict ring, ShortFrame* __restrict out)
{
    constexpr size_t length = kBlockSize;

    // The LFOs over the block first, run by run.
    LfoRuns runs;
    runs.count = 0;
    {
        size_t from = 0;
        auto hold = [&] (size_t end)
        {
            if (end == from)
                return;
            runs.end[runs.count] = end;
            runs.value[0][runs.count] = lfo_[0].x + 0.5f;
            runs.value[1][runs.count] = lfo_[1].x + 0.5f;
            ++runs.count;
            from = end;
        };
        for (auto step = static_cast<size_t> ((write_index_ - 1) & 31); step < length; step += 32)
        {
            hold (step);
            for (auto& lfo : lfo_)
            {
                const float next = lfo.c * lfo.x - lfo.x_previous;
                lfo.x_previous = lfo.x;
                lfo.x = next;
            }
        }
        hold (length);
    }

    const int32_t top = (write_index_ - 1) & kMask;

    float x[length], u_a[length], u_b[length];
    const float gain = input_gain_ * 32768.0f;
    for (size_t i = 0; i < length; ++i)
        x[i] = gain * (in_l[i] + in_r[i]);
    if (input_fade_ < 1.0f)
    {
        float fade = input_fade_;
        for (size_t i = 0; i < length; ++i)
        {
            fade = std::min (1.0f, fade + kInputFadeStep);
            x[i] *= fade;
        }
        input_fade_ = fade;
    }

    // The inputs of both damping filters come from long ago (half A reads half
    // B's output and the other way round), older than anything the block
    // writes, so they are read first.
    {
        const TapPositions tap_a = type == 2   ? TapPositions (runs, 1, 100.0f, 4680.0f)
                                   : type == 3 ? TapPositions (runs, 1, 100.0f, 6211.0f)
                                               : TapPositions (runs, 1, 50.0f, 6261.0f);
        ReadModulated<length> (ring, top, 15314, tap_a, u_a);
    }
    if (type <= 1)
        ReadModulated<length> (ring, top, 6088, TapPositions (runs, 0, 40.0f, 4460.0f), u_b);

    auto wraps_at = [top] (int32_t offset)
    { return ((top + offset) & kMask) < static_cast<int32_t> (length) - 1; };
    bool wraps = false;
    for (const int32_t offset : kFixedOffsets)
        wraps |= wraps_at (offset);

    // The wandering tap of types 2 and 3 (no positions for the others).
    constexpr bool wandering = type >= 2;
    const TapPositions tap (runs, 0, type == 2 ? 60.0f : 80.0f, 10.0f, wandering);
    if (wandering)
        wraps = wraps || wraps_at (10588) || wraps_at (100) || wraps_at (tap.lowest) ||
                wraps_at (tap.lowest + 1) || wraps_at (tap.lowest + 2);

    const TankSettings settings{ diffusion_, decay_, low_pass_coefficient_, mix_ };
    if (wraps)
        RunTankPicked<type, true, false, length> ({ ring, top }, settings, tap, x, u_a, u_b, in_l, in_r,
                                                  low_pass_, out);
    else if (Moderate<length> (in_l, in_r))
        RunTankPicked<type, false, true, length> ({ ring, top }, settings, tap, x, u_a, u_b, in_l, in_r,
                                                  low_pass_, out);
    else
        RunTankPicked<type, false, false, length> ({ ring, top }, settings, tap, x, u_a, u_b, in_l, in_r,
                                                   low_pass_, out);

    write_index_ = (top - static_cast<int32_t> (length) + 1) & kMask;
}
} // namespace lumen
