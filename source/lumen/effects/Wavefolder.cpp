#include "lumen/effects/Wavefolder.h"

#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Eight-lane vectors pass between the always-inlined steps below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
namespace
{
using simd::Float4;
using simd::Int4;
using simd::Load4;
using simd::Splat4;
using simd::Store4;

// Release of the peak envelope per oversampled sample: slow enough that a quiet
// passage after a loud one is shaped as quiet.
constexpr float kEnvelopeRelease = 0.000001f;
// Keeps silence after Init from dividing zero by zero; |s| never exceeds the
// envelope, so any floor far below one LSB leaves the shaping unchanged. It
// holds each run's starting level, which keeps every level of the run above
// the floor less the run's release, and a level never drops below |s|.
constexpr float kEnvelopeFloor = 1e-12f;

// ρ after each of a run's samples: 1 - (1 - r)^(j + 1), accumulated one
// release step at a time.
template <size_t count> constexpr std::array<float, count> RunDecays()
{
    std::array<float, count> decays{};
    float decay = 0.0f;
    for (size_t j = 0; j < count; ++j)
    {
        decay += kEnvelopeRelease * (1.0f - decay);
        decays[j] = decay;
    }
    return decays;
}

// The larger of two levels; one instruction where there is one, so the
// serial chain has no branch.
inline float LargerLevel (float a, float b)
{
    return Larger (a, b);
}

// Steps of the Chebyshev recurrence at q = 14 · order: with n + blend = q and
// n at least 1, ceil(q) - 1 steps, none for q up to 1.
inline int32_t StepsAt (float q)
{
    const auto whole = static_cast<int32_t> (q);
    const int32_t ceiling = whole + (static_cast<float> (whole) < q ? 1 : 0);
    return std::max (ceiling - 1, 0);
}

// Four vectors as the four columns of a 4 x 4 block, and back.
inline void Transpose4 (Float4& a, Float4& b, Float4& c, Float4& d)
{
    const Float4 ab_low = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Float4 ab_high = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Float4 cd_low = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Float4 cd_high = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab_low, cd_low, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab_low, cd_low, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab_high, cd_high, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab_high, cd_high, 2, 3, 6, 7);
}
} // namespace

void Wavefolder::Init()
{
    // Both converters rely on the symmetric taps of the 4x filter.
    const float* h = SampleRateConverterTaps<kRatio, kRatio * kTapsPerPhase>::taps();
    for (size_t k = 0; k < kRatio * kTapsPerPhase; ++k)
        assert (h[k] == h[kRatio * kTapsPerPhase - 1 - k]);
    for (size_t p = 0; p < kRatio / 2; ++p)
        for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
        {
            // Doubled: the phase outputs carry the factor 4 of the
            // interpolator, half of it in the sum and difference of the
            // mirrored taps. Doubling is exact, so the taps may carry it.
            const float plus = 2.0f * (h[kRatio * j + p] + h[kRatio * (kUpHistory - j) + p]);
            const float minus = 2.0f * (h[kRatio * j + p] - h[kRatio * (kUpHistory - j) + p]);
            std::fill (up_plus_[p][j], up_plus_[p][j] + kLanes, plus);
            std::fill (up_minus_[p][j], up_minus_[p][j] + kLanes, minus);
        }
    for (size_t k = 0; k < kRatio * kTapsPerPhase / 2; ++k)
        std::fill (down_taps_[k], down_taps_[k] + kLanes, h[k]);
    for (size_t t = 0; t < kRows; ++t)
        std::fill (row_decays_[t], row_decays_[t] + kLanes, RunDecays<kRunRows>()[t % kRunRows]);

    envelope_ = 0.0f;
    std::fill (up_history_, up_history_ + kUpHistory, 0.0f);
    std::fill (&rows_[0][0][0], &rows_[0][0][0] + 2 * (kDownHistory + kRows) * kLanes, 0.0f);
    current_ = 0;
    std::fill (&peak_[0][0], &peak_[0][0] + kRows * kLanes, 0.0f);
    std::fill (&offset_[0][0], &offset_[0][0] + kRows * kLanes, 0.0f);
    std::fill (&start_[0][0], &start_[0][0] + kRows * kLanes, 0.0f);
}

void Wavefolder::UpConvert (const float* carrier, const float* modulator)
{
    // y[4n + p] = 4 · sum_j h_p[j] · x[n - j] with h_p[j] = h[4j + p]. The taps
    // are symmetric, so phase 3 - p runs phase p's taps backwards: with
    // S_j, D_j = x[n - j] ± x[n - 11 + j], the sum of the two phases is
    // 4 · sum_{j<6} (h_p[j] + h_p[11 - j]) · S_j and their difference the same
    // with the tap difference and D_j; S_j and D_j serve both phase pairs.
    // Lane k computes the inputs n = 15k + i, whose outputs are its rows
    // 4i..4i+3; it reads inputs 15k - 11 to 15k + 14, gathered by 4 x 4
    // transposes into rows of their own.
    // Lanes 1 to 3 reach back into the inputs themselves; lane 0's first
    // rows come from the last block's newest sums.
    constexpr size_t kLaneRows = kUpHistory + kInputsPerLane;
    float (*lanes)[kLanes] = up_lanes_;
    static_assert (sizeof (up_lanes_) / sizeof (up_lanes_[0]) >= (kLaneRows + 3) / 4 * 4,
                   "room for the last transpose");
    float* first = up_first_;
    std::copy (up_history_, up_history_ + kUpHistory, first);
    first[kUpHistory] = carrier[0] + modulator[0];
    for (size_t i = 0; i < kUpHistory; ++i)
        up_history_[i] = carrier[kBlockSize - kUpHistory + i] + modulator[kBlockSize - kUpHistory + i];
    // Row m of lane k is input 15k + m - 11, four rows of every lane per
    // transpose while all four lie inside the block.
    const auto input_sums = [&] (size_t k, size_t m)
    {
        const size_t n = kInputsPerLane * k + m - kUpHistory;
        return Load4 (carrier + n) + Load4 (modulator + n);
    };
    size_t m = 0;
    for (; m + 4 <= kUpHistory + 1; m += 4)
    {
        Float4 a = Load4 (first + m), b = input_sums (1, m), c = input_sums (2, m), d = input_sums (3, m);
        Transpose4 (a, b, c, d);
        Store4 (lanes[m], a);
        Store4 (lanes[m + 1], b);
        Store4 (lanes[m + 2], c);
        Store4 (lanes[m + 3], d);
    }
    for (; m + 4 <= kLaneRows; m += 4)
    {
        Float4 a = input_sums (0, m), b = input_sums (1, m), c = input_sums (2, m), d = input_sums (3, m);
        Transpose4 (a, b, c, d);
        Store4 (lanes[m], a);
        Store4 (lanes[m + 1], b);
        Store4 (lanes[m + 2], c);
        Store4 (lanes[m + 3], d);
    }
    for (; m < kLaneRows; ++m)
        for (size_t k = 0; k < kLanes; ++k)
        {
            const size_t n = kInputsPerLane * k + m - kUpHistory;
            lanes[m][k] = carrier[n] + modulator[n];
        }

#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        UpSumsWide();
        return;
    }
#endif
    for (size_t i = 0; i < kInputsPerLane; ++i)
        UpSums<Float4> (i);
}

namespace
{
// Four lanes of a tap splat, as a vector of V (repeated for eight lanes).
template <typename V> LUMEN_STEP V TapsOf (const float* taps)
{
    if constexpr (simd::kLanesOf<V> == 4)
        return Load4 (taps);
    else
        return __builtin_shufflevector (Load4 (taps), Load4 (taps), 0, 1, 2, 3, 0, 1, 2, 3);
}
} // namespace

template <typename V> LUMEN_STEP void Wavefolder::UpSums (size_t i)
{
    // Each S_j and D_j goes straight into the four sums that use it, so few
    // values are live at once. A vector of V holds the inputs i, i + 1, ...
    // of every lane: their rows sit next to each other.
    float (*rows)[kLanes] = Rows() + kDownHistory;
    V sum[kRatio / 2], difference[kRatio / 2];
#pragma GCC unroll 6
    for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
    {
        const V a = simd::LoadV<V> (up_lanes_[kUpHistory + i - j]);
        const V b = simd::LoadV<V> (up_lanes_[i + j]);
        const V s = a + b;
        const V d = a - b;
        for (size_t p = 0; p < kRatio / 2; ++p)
        {
            const V ps = TapsOf<V> (up_plus_[p][j]) * s;
            const V md = TapsOf<V> (up_minus_[p][j]) * d;
            sum[p] = j == 0 ? ps : sum[p] + ps;
            difference[p] = j == 0 ? md : difference[p] + md;
        }
    }
    for (size_t p = 0; p < kRatio / 2; ++p)
    {
        const V plus = sum[p] + difference[p];
        const V minus = sum[p] - difference[p];
        if constexpr (simd::kLanesOf<V> == kLanes)
        {
            Store4 (rows[kRatio * i + p], plus);
            Store4 (rows[kRatio * i + kRatio - 1 - p], minus);
        }
        else
        {
            Store4 (rows[kRatio * i + p], __builtin_shufflevector (plus, plus, 0, 1, 2, 3));
            Store4 (rows[kRatio * i + kRatio - 1 - p], __builtin_shufflevector (minus, minus, 0, 1, 2, 3));
            Store4 (rows[kRatio * (i + 1) + p], __builtin_shufflevector (plus, plus, 4, 5, 6, 7));
            Store4 (rows[kRatio * (i + 1) + kRatio - 1 - p],
                    __builtin_shufflevector (minus, minus, 4, 5, 6, 7));
        }
    }
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void Wavefolder::UpSumsWide()
{
    size_t i = 0;
    for (; i + 2 <= kInputsPerLane; i += 2)
        UpSums<simd::Float8> (i);
    for (; i < kInputsPerLane; ++i)
        UpSums<Float4> (i);
}
#endif

void Wavefolder::FollowPeak()
{
    // The follower e ← |s| > e ? |s| : e + r·(|s| - e) is serial, but as a
    // map of e it is max(|s|, (1 - r)·e + r·|s|), and such maps compose into
    // the same form: after j + 1 samples of a run, e = max(P_j, (1 - ρ_j)·e0
    // + Q_j), with P_j the follower and Q_j the plain release filter, both
    // from zero. This pass runs P and Q along every run, the runs side by
    // side; a short serial pass chains the runs' last maps into each run's
    // starting level e0, and the shaper takes the envelope itself from P, Q
    // and e0, row by row with nothing serial left.
    //
    // Within a run the steps take the form (1 - r)·e + r·|s|, one multiply
    // and one add on each chain: (1 - r) as a float is off by about 1 % of
    // r, which over a run's 15 samples moves a level by some 1e-10 of
    // itself, far below its rounding. The release across runs and blocks,
    // where such an error would add up, runs on ρ exactly.
    const Float4 release = Splat4 (kEnvelopeRelease);
    const Float4 keep = Splat4 (1.0f - kEnvelopeRelease);
    const float (*rows)[kLanes] = Rows() + kDownHistory;
    Float4 peak[kRuns], offset[kRuns];
    for (size_t run = 0; run < kRuns; ++run)
        peak[run] = offset[run] = Splat4 (0.0f);
    for (size_t j = 0; j < kRunRows; ++j)
        for (size_t run = 0; run < kRuns; ++run)
        {
            const size_t t = run * kRunRows + j;
            const Float4 m = simd::Abs4 (Load4 (rows[t]));
            const Float4 rise = release * m;
            peak[run] = simd::Max4 (m, keep * peak[run] + rise);
            offset[run] = keep * offset[run] + rise;
            Store4 (peak_[t], peak[run]);
            Store4 (offset_[t], offset[run]);
        }

    // In sample order the runs go lane by lane. A run's map is
    // e -> max(P, e + (Q - ρ·e)), and maps of this form compose into the
    // same form: A = max(P', A + (Q' - ρ'·A)), B = B + (Q' - ρ'·B) and
    // D = D + (ρ' - ρ'·D). So each lane's four runs become one lane map, all
    // lanes side by side; four serial steps chain the lane maps into each
    // lane's starting level; and the runs' starts follow from those, again
    // all lanes side by side: a third of the serial steps of chaining run by
    // run.
    constexpr float kDecay = RunDecays<kRunRows>()[kRunRows - 1];
    constexpr float kLaneDecay = []
    {
        float decay = kDecay;
        for (size_t run = 1; run < kRuns; ++run)
            decay = decay + (kDecay - kDecay * decay);
        return decay;
    }();
    const Float4 decay = Splat4 (kDecay);
    Float4 lane_peak = peak[0], lane_offset = offset[0];
    for (size_t run = 1; run < kRuns; ++run)
    {
        lane_peak = simd::Max4 (peak[run], lane_peak + (offset[run] - decay * lane_peak));
        lane_offset = lane_offset + (offset[run] - decay * lane_offset);
    }
    Float4 start = Splat4 (envelope_);
    float level = envelope_;
    for (size_t k = 0; k < kLanes; ++k)
    {
        start[k] = level;
        level = LargerLevel (lane_peak[k], level + (lane_offset[k] - kLaneDecay * level));
    }
    envelope_ = level;
    for (size_t run = 0; run < kRuns; ++run)
    {
        for (size_t j = 0; j < kRunRows; ++j)
            Store4 (start_[run * kRunRows + j], start);
        start = simd::Max4 (peak[run], start + (offset[run] - decay * start));
    }
}

namespace
{
using simd::IntOf;
using simd::LoadV;
using simd::SplatV;
using simd::StoreV;

// A vector of V covers kRowsOf<V> neighbouring rows, four lanes each.
template <typename V> constexpr size_t kRowsOf = simd::kLanesOf<V> / 4;

// StepsAt lane by lane.
template <typename V> LUMEN_STEP IntOf<V> StepsAtV (V q)
{
    typedef IntOf<V> I;
    const I whole = simd::TruncateV<V> (q);
    const I ceiling = whole - (simd::ToFloatV<V> (whole) < q); // a true lane reads as -1
    const I steps = ceiling - (I{} + 1);
    return steps & (steps > (I{} + 0));
}

// A row's envelope from its run's start, peak and offset.
template <typename V> LUMEN_STEP V LevelOf (V start, V peak, V offset, V decay)
{
    return simd::MaxV<V> (peak, start + (offset - decay * start));
}

// The knobs of a block splat across the lanes, once per pass.
template <typename V> struct KnobLanes
{
    V order_start, order_step, gain_start, gain_step, blend, gain, inverse_gain, fewest;
    IntOf<V> steps;
};

template <typename V, typename Block> LUMEN_STEP KnobLanes<V> SplatKnobs (const Block& block)
{
    return { SplatV<V> (block.order_start),  SplatV<V> (block.order_step),
             SplatV<V> (block.gain_start),   SplatV<V> (block.gain_step),
             SplatV<V> (block.blend),        SplatV<V> (block.gain),
             SplatV<V> (block.inverse_gain), SplatV<V> (static_cast<float> (block.fewest)),
             IntOf<V>{} + block.fewest };
}

// One row's normalised input, level restoring gain, blend and steps.
template <typename V> struct RowShape
{
    V x, restore, blend;
    IntOf<V> steps;
};

// The ramps run by the sample index plus one: 60k + t + 1 in lane k of row t.
template <typename V> LUMEN_STEP V RampIndex (size_t t)
{
    constexpr float kQuarter = Wavefolder::kOversampledSize / 4;
    V n;
    for (size_t l = 0; l < simd::kLanesOf<V>; ++l)
        n[l] = 1.0f + static_cast<float> (l % 4) * kQuarter + static_cast<float> (l / 4);
    return n + SplatV<V> (static_cast<float> (t));
}

// counts: the step count of every sample, for a ramp across step counts;
// otherwise every sample takes the block's one count.
template <typename V, bool ramp, bool counts>
LUMEN_STEP RowShape<V> NormaliseRow (const KnobLanes<V>& knobs, V level, V s, size_t t)
{
    RowShape<V> row;
    if constexpr (ramp)
    {
        const V n = RampIndex<V> (t);
        const V gain = knobs.gain_start + knobs.gain_step * n;
        const V q = SplatV<V> (14.0f) * (knobs.order_start + knobs.order_step * n);
        // One division for both: gain · s / level and level / gain.
        const V inverse = SplatV<V> (1.0f) / (level * gain);
        row.x = gain * gain * s * inverse;
        row.restore = level * level * inverse;
        if constexpr (counts)
        {
            row.steps = StepsAtV<V> (q);
            row.blend = q - simd::ToFloatV<V> (row.steps);
        }
        else
        {
            row.steps = knobs.steps;
            row.blend = q - knobs.fewest;
        }
    }
    else
    {
        // gain · s / level as s over the restoring gain level / gain.
        row.restore = level * knobs.inverse_gain;
        row.x = s / row.restore;
        row.blend = knobs.blend;
        row.steps = knobs.steps;
    }
    return row;
}

// steps steps of T(n+1) = 2x·T(n) - T(n-1) on the pair a, b.
template <int steps, typename V> LUMEN_STEP void Recur (V twice_x, V& a, V& b)
{
    for (int i = 0; i < steps; ++i)
    {
        const V c = twice_x * b - a;
        a = b;
        b = c;
    }
}

template <typename V> LUMEN_STEP V Restored (V restore, V a, V b, V blend)
{
    return restore * (a + blend * (b - a));
}

// The pair (T(m), T(m+1)) gives T(n) and T(n+1) for n = 2m (+ 1 if odd) at
// once: T(2m) = 2T(m)² - 1, T(2m+1) = 2T(m)T(m+1) - x and T(2m+2) =
// 2T(m+1)² - 1, the same values as stepping on.
template <bool odd, typename V> LUMEN_STEP void Doubled (V twice_x, V a, V b, V& low, V& high)
{
    const V x = SplatV<V> (0.5f) * twice_x;
    const V twice_a = a + a;
    if constexpr (odd)
    {
        low = twice_a * b - x;
        high = (b + b) * b - SplatV<V> (1.0f);
    }
    else
    {
        low = twice_a * a - SplatV<V> (1.0f);
        high = twice_a * b - x;
    }
}
} // namespace

template <typename V, bool ramp, int steps, bool final, bool counts, int doubled>
LUMEN_STEP void Wavefolder::ShapeFirst (const Knobs& block)
{
    const KnobLanes<V> knobs = SplatKnobs<V> (block);
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t t = 0; t < kRows; t += kRowsOf<V>)
    {
        // The rows of a vector may lie in two runs: starts and decays by row.
        const V start = simd::MaxV<V> (LoadV<V> (start_[t]), SplatV<V> (kEnvelopeFloor));
        const V level =
            LevelOf<V> (start, LoadV<V> (peak_[t]), LoadV<V> (offset_[t]), LoadV<V> (row_decays_[t]));
        const RowShape<V> row = NormaliseRow<V, ramp, counts> (knobs, level, LoadV<V> (rows[t]), t);
        const V twice_x = SplatV<V> (2.0f) * row.x;
        V a = row.x;
        V b = twice_x * row.x - SplatV<V> (1.0f);
        Recur<steps> (twice_x, a, b);
        if constexpr (doubled >= 0)
        {
            // The doubling of ShapeDoubled in the same pass.
            V low, high;
            Doubled<doubled != 0> (twice_x, a, b, low, high);
            StoreV<V> (rows[t], Restored<V> (row.restore, low, high, row.blend));
        }
        else if constexpr (final)
        {
            StoreV<V> (rows[t], Restored<V> (row.restore, a, b, row.blend));
        }
        else
        {
            StoreV<V> (twice_x_[t], twice_x);
            StoreV<V> (t0_[t], a);
            StoreV<V> (t1_[t], b);
            StoreV<V> (restore_[t], row.restore);
            if constexpr (ramp)
            {
                StoreV<V> (blend_[t], row.blend);
                if constexpr (counts)
                    std::memcpy (steps_[t], &row.steps, sizeof (row.steps));
            }
        }
    }
}

template <typename V, int steps> LUMEN_STEP void Wavefolder::StepState()
{
    for (size_t t = 0; t < kRows; t += kRowsOf<V>)
    {
        V a = LoadV<V> (t0_[t]);
        V b = LoadV<V> (t1_[t]);
        Recur<steps> (LoadV<V> (twice_x_[t]), a, b);
        StoreV<V> (t0_[t], a);
        StoreV<V> (t1_[t], b);
    }
}

template <typename V> LUMEN_STEP void Wavefolder::StepMasked (int32_t step)
{
    typedef IntOf<V> I;
    for (size_t t = 0; t < kRows; t += kRowsOf<V>)
    {
        I count;
        std::memcpy (&count, steps_[t], sizeof (count));
        const I active = (I{} + step) < count;
        const V a = LoadV<V> (t0_[t]);
        const V b = LoadV<V> (t1_[t]);
        const V c = LoadV<V> (twice_x_[t]) * b - a;
        StoreV<V> (t0_[t], simd::SelectV<V> (active, b, a));
        StoreV<V> (t1_[t], simd::SelectV<V> (active, c, b));
    }
}

template <typename V, bool ramp, int steps> LUMEN_STEP void Wavefolder::ShapeLast (const Knobs& knobs)
{
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t t = 0; t < kRows; t += kRowsOf<V>)
    {
        V a = LoadV<V> (t0_[t]);
        V b = LoadV<V> (t1_[t]);
        Recur<steps> (LoadV<V> (twice_x_[t]), a, b);
        const V blend = ramp ? LoadV<V> (blend_[t]) : SplatV<V> (knobs.blend);
        StoreV<V> (rows[t], Restored<V> (LoadV<V> (restore_[t]), a, b, blend));
    }
}

template <typename V, bool ramp, int steps, bool odd>
LUMEN_STEP void Wavefolder::ShapeDoubled (const Knobs& knobs)
{
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t t = 0; t < kRows; t += kRowsOf<V>)
    {
        const V twice_x = LoadV<V> (twice_x_[t]);
        V a = LoadV<V> (t0_[t]);
        V b = LoadV<V> (t1_[t]);
        Recur<steps> (twice_x, a, b);
        V low, high;
        Doubled<odd> (twice_x, a, b, low, high);
        const V blend = ramp ? LoadV<V> (blend_[t]) : SplatV<V> (knobs.blend);
        StoreV<V> (rows[t], Restored<V> (LoadV<V> (restore_[t]), low, high, blend));
    }
}

template <typename V, bool ramp, bool odd>
LUMEN_STEP void Wavefolder::ShapeDoubledAfter (int32_t left, const Knobs& knobs)
{
    switch (left)
    {
    case 0:
        ShapeDoubled<V, ramp, 0, odd> (knobs);
        break;
    case 1:
        ShapeDoubled<V, ramp, 1, odd> (knobs);
        break;
    case 2:
        ShapeDoubled<V, ramp, 2, odd> (knobs);
        break;
    case 3:
        ShapeDoubled<V, ramp, 3, odd> (knobs);
        break;
    default:
        ShapeDoubled<V, ramp, 4, odd> (knobs);
        break;
    }
}

template <typename V, bool ramp> LUMEN_STEP void Wavefolder::ShapeRowsIn (const Knobs& knobs)
{
    // A step rides along with the normalisation; for more the state goes
    // through the scratch, and the pass that blends takes the last steps as
    // one doubling of the order. Short passes keep their sixty rows' chains
    // short enough to run side by side. The passes are called, never taken
    // by address, so each is inlined into the copy compiled for its lanes.
    if (knobs.fewest == knobs.most)
    {
        if (knobs.fewest == 0)
        {
            ShapeFirst<V, ramp, 0, true> (knobs);
            return;
        }
        if (knobs.fewest == 1)
        {
            ShapeFirst<V, ramp, 1, true> (knobs);
            return;
        }
        // n = steps + 1 from the pair at m = n / 2, m - 1 steps on from
        // T1, T2: half the steps (none up to n = 3, where the doubling rides
        // along with the first pass).
        constexpr int32_t kMostDoubled = 4;
        const int32_t n = knobs.fewest + 1;
        int32_t left = n / 2 - 1;
        if (left == 0)
        {
            if (n % 2 != 0)
                ShapeFirst<V, ramp, 0, true, false, 1> (knobs);
            else
                ShapeFirst<V, ramp, 0, true, false, 0> (knobs);
            return;
        }
        ShapeFirst<V, ramp, 0, false> (knobs);
        for (; left > kMostDoubled; left -= 4)
            StepState<V, 4>();
        if (n % 2 != 0)
            ShapeDoubledAfter<V, ramp, true> (left, knobs);
        else
            ShapeDoubledAfter<V, ramp, false> (left, knobs);
        return;
    }
    // A ramp across step counts: the steps every sample takes, then the
    // few extra ones masked per sample.
    ShapeFirst<V, ramp, 0, false, true> (knobs);
    int32_t step = 0;
    for (; step + 4 <= knobs.fewest; step += 4)
        StepState<V, 4>();
    for (; step < knobs.most; ++step)
        StepMasked<V> (step);
    ShapeLast<V, ramp, 0> (knobs);
}

#if LUMEN_WIDE
template <bool ramp> LUMEN_WIDE_TARGET void Wavefolder::ShapeRowsWide (const Knobs& knobs)
{
    ShapeRowsIn<simd::Float8, ramp> (knobs);
}
#endif

template <bool ramp> void Wavefolder::ShapeRows (const Knobs& knobs)
{
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        ShapeRowsWide<ramp> (knobs);
        return;
    }
#endif
    ShapeRowsIn<Float4, ramp> (knobs);
}

void Wavefolder::DownConvert (float* out)
{
    // y[u] = sum_k h[k] · x[4u + 3 - k]. Lane k computes the outputs
    // u = 15k + i from its own rows, reaching back into the previous lane's
    // quarter (the last block's for lane 0): the history rows hold those
    // samples, each the row 60 on moved up a lane, the last block's last
    // lane entering lane 0.
    float (*rows)[kLanes] = Rows();
    const float (*last)[kLanes] = rows_[current_ ^ 1u];
    for (size_t r = 0; r < kDownHistory; ++r)
        Store4 (rows[r], simd::ShiftIn4 (Load4 (rows[r + kRows]), last[r + kRows][kLanes - 1]));

    // The taps are symmetric, h[k] = h[47 - k], so the sample pairs are added
    // first, half the multiplies; one phase of the taps at a time, each
    // phase's six taps held across the outputs. Output i reads rows
    // 4i + 47 - k (its samples 4i + 3 - k) and their mirrors 4i + k.
    constexpr size_t kTaps = kRatio * kTapsPerPhase;
    float (*partial)[kInputsPerLane][kLanes] = down_partial_;
#if LUMEN_WIDE
    if (simd::WideLanes())
        DownSumsWide();
    else
#endif
#pragma GCC unroll 4
        for (size_t q = 0; q < kRatio; ++q)
        {
            Float4 taps[kTapsPerPhase / 2];
            for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
                taps[j] = Load4 (down_taps_[kRatio * j + q]);
            for (size_t i = 0; i < kInputsPerLane; ++i)
            {
                const float (*newest)[kLanes] = rows + kRatio * i + kTaps - 1 - q;
                const float (*oldest)[kLanes] = rows + kRatio * i + q;
                Float4 acc = taps[0] * (Load4 (newest[0]) + Load4 (oldest[0]));
                for (size_t j = 1; j < kTapsPerPhase / 2; ++j)
                    acc += taps[j] * (Load4 (newest[-static_cast<ptrdiff_t> (kRatio * j)]) +
                                      Load4 (oldest[kRatio * j]));
                Store4 (partial[q][i], acc);
            }
        }
    // Back to sample order, four outputs of every lane per transpose.
    Float4 y[kInputsPerLane];
    for (size_t i = 0; i < kInputsPerLane; ++i)
        y[i] =
            (Load4 (partial[0][i]) + Load4 (partial[1][i])) + (Load4 (partial[2][i]) + Load4 (partial[3][i]));
    size_t i = 0;
    for (; i + 4 <= kInputsPerLane; i += 4)
    {
        Float4 a = y[i], b = y[i + 1], c = y[i + 2], d = y[i + 3];
        Transpose4 (a, b, c, d);
        Store4 (out + i, a);
        Store4 (out + kInputsPerLane + i, b);
        Store4 (out + 2 * kInputsPerLane + i, c);
        Store4 (out + 3 * kInputsPerLane + i, d);
    }
    for (; i < kInputsPerLane; ++i)
        for (size_t k = 0; k < kLanes; ++k)
            out[kInputsPerLane * k + i] = y[i][k];
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void Wavefolder::DownSumsWide()
{
    // Two phases side by side, [q + 1 | q]: their newest rows lie next to
    // each other in that order, their oldest in the other, turned round
    // here. Every lane adds the same products in the same order as the
    // four-lane sums.
    using simd::Float8;
    const auto turned = [] (Float8 v) { return __builtin_shufflevector (v, v, 4, 5, 6, 7, 0, 1, 2, 3); };
    constexpr size_t kTaps = kRatio * kTapsPerPhase;
    const float (*rows)[kLanes] = Rows();
    for (size_t q = 0; q < kRatio; q += 2)
    {
        Float8 taps[kTapsPerPhase / 2];
        for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
            taps[j] = __builtin_shufflevector (Load4 (down_taps_[kRatio * j + q + 1]),
                                               Load4 (down_taps_[kRatio * j + q]), 0, 1, 2, 3, 4, 5, 6, 7);
        for (size_t i = 0; i < kInputsPerLane; ++i)
        {
            const float (*newest)[kLanes] = rows + kRatio * i + kTaps - 2 - q;
            const float (*oldest)[kLanes] = rows + kRatio * i + q;
            Float8 acc =
                taps[0] * (simd::LoadV<Float8> (newest[0]) + turned (simd::LoadV<Float8> (oldest[0])));
            for (size_t j = 1; j < kTapsPerPhase / 2; ++j)
                acc += taps[j] * (simd::LoadV<Float8> (newest[-static_cast<ptrdiff_t> (kRatio * j)]) +
                                  turned (simd::LoadV<Float8> (oldest[kRatio * j])));
            Store4 (down_partial_[q + 1][i], __builtin_shufflevector (acc, acc, 0, 1, 2, 3));
            Store4 (down_partial_[q][i], __builtin_shufflevector (acc, acc, 4, 5, 6, 7));
        }
    }
}
#endif

void Wavefolder::Process (float order_start, float order_end, float gain_start, float gain_end,
                          const float* carrier, const float* modulator, float* out)
{
    current_ ^= 1u;
    UpConvert (carrier, modulator);
    FollowPeak();

    // The ramps are linear in the sample index. While both knobs are held
    // they are flat: every sample's order is order_start + 0 and its gain
    // gain_start + 0, so one step count, blend and gain serve the block. A
    // ramp is monotonic, so its ends, the first sample and the last, hold
    // the fewest and the most steps.
    Knobs knobs;
    knobs.order_start = order_start;
    knobs.order_step = (order_end - order_start) / static_cast<float> (kOversampledSize);
    knobs.gain_start = gain_start;
    knobs.gain_step = (gain_end - gain_start) / static_cast<float> (kOversampledSize);
    const float q = 14.0f * (order_start + knobs.order_step * 1.0f);
    const int32_t steps = StepsAt (q);
    knobs.blend = q - static_cast<float> (steps);
    knobs.gain = gain_start + knobs.gain_step * 1.0f;
    knobs.inverse_gain = 1.0f / knobs.gain;
    const int32_t last =
        StepsAt (14.0f * (order_start + knobs.order_step * static_cast<float> (kOversampledSize)));
    knobs.fewest = std::min (steps, last);
    knobs.most = std::max (steps, last);
    if (knobs.order_step == 0.0f && knobs.gain_step == 0.0f)
        ShapeRows<false> (knobs);
    else
        ShapeRows<true> (knobs);
    DownConvert (out);
}
} // namespace lumen
