#include "lumen/effects/Wavefolder.h"

#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The same for four lanes.
inline Int4 StepsAt4 (Float4 q)
{
    const Int4 whole = simd::TruncateToInt4 (q);
    const Int4 ceiling = whole - (simd::ToFloat4 (whole) < q); // a true lane reads as -1
    const Int4 steps = ceiling - Int4{ 1, 1, 1, 1 };
    return steps & (steps > Int4{ 0, 0, 0, 0 });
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
    for (size_t j = 0; j < kRunRows; ++j)
        std::fill (row_decays_[j], row_decays_[j] + kLanes, RunDecays<kRunRows>()[j]);

    envelope_ = 0.0f;
    std::fill (up_history_, up_history_ + kUpHistory, 0.0f);
    std::fill (&rows_[0][0][0], &rows_[0][0][0] + 2 * (kDownHistory + kRows) * kLanes, 0.0f);
    current_ = 0;
    std::fill (&peak_[0][0], &peak_[0][0] + kRows * kLanes, 0.0f);
    std::fill (&offset_[0][0], &offset_[0][0] + kRows * kLanes, 0.0f);
    std::fill (&start_[0][0], &start_[0][0] + kRuns * kLanes, 0.0f);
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

    float (*rows)[kLanes] = Rows() + kDownHistory;
    // Each S_j and D_j goes straight into the four sums that use it, so few
    // values are live at once.
    for (size_t i = 0; i < kInputsPerLane; ++i)
    {
        Float4 sum[kRatio / 2], difference[kRatio / 2];
        for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
        {
            const Float4 a = Load4 (lanes[kUpHistory + i - j]);
            const Float4 b = Load4 (lanes[i + j]);
            const Float4 s = a + b;
            const Float4 d = a - b;
            for (size_t p = 0; p < kRatio / 2; ++p)
            {
                const Float4 ps = Load4 (up_plus_[p][j]) * s;
                const Float4 md = Load4 (up_minus_[p][j]) * d;
                sum[p] = j == 0 ? ps : sum[p] + ps;
                difference[p] = j == 0 ? md : difference[p] + md;
            }
        }
        for (size_t p = 0; p < kRatio / 2; ++p)
        {
            Store4 (rows[kRatio * i + p], sum[p] + difference[p]);
            Store4 (rows[kRatio * i + kRatio - 1 - p], sum[p] - difference[p]);
        }
    }
}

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
        Store4 (start_[run], start);
        start = simd::Max4 (peak[run], start + (offset[run] - decay * start));
    }
}

namespace
{
// A row's envelope from its run's start, peak and offset.
inline Float4 LevelOf (Float4 start, Float4 peak, Float4 offset, Float4 decay)
{
    return simd::Max4 (peak, start + (offset - decay * start));
}

// The knobs of a block splat across the lanes, once per pass.
struct KnobLanes
{
    Float4 order_start, order_step, gain_start, gain_step, blend, gain, inverse_gain, fewest;
    Int4 steps;
};

// One row's normalised input, level restoring gain, blend and steps.
struct RowShape
{
    Float4 x, restore, blend;
    Int4 steps;
};

// counts: the step count of every sample, for a ramp across step counts;
// otherwise every sample takes the block's one count.
template <bool ramp, bool counts>
inline RowShape NormaliseRow (const KnobLanes& knobs, Float4 level, Float4 s, size_t t)
{
    RowShape row;
    if constexpr (ramp)
    {
        // The ramps run by the sample index plus one: 60k + t + 1 in lane k.
        constexpr float kQuarter = Wavefolder::kOversampledSize / 4;
        const Float4 n = Float4{ 1.0f, 1.0f + kQuarter, 1.0f + 2 * kQuarter, 1.0f + 3 * kQuarter } +
                         Splat4 (static_cast<float> (t));
        const Float4 gain = knobs.gain_start + knobs.gain_step * n;
        const Float4 q = Splat4 (14.0f) * (knobs.order_start + knobs.order_step * n);
        // One division for both: gain · s / level and level / gain.
        const Float4 inverse = Splat4 (1.0f) / (level * gain);
        row.x = gain * gain * s * inverse;
        row.restore = level * level * inverse;
        if constexpr (counts)
        {
            row.steps = StepsAt4 (q);
            row.blend = q - simd::ToFloat4 (row.steps);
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
template <int steps> inline void Recur (Float4 twice_x, Float4& a, Float4& b)
{
    for (int i = 0; i < steps; ++i)
    {
        const Float4 c = twice_x * b - a;
        a = b;
        b = c;
    }
}

inline Float4 Restored (Float4 restore, Float4 a, Float4 b, Float4 blend)
{
    return restore * (a + blend * (b - a));
}
} // namespace

template <bool ramp, int steps, bool final, bool counts> void Wavefolder::ShapeFirst (const Knobs& block)
{
    const KnobLanes knobs = { Splat4 (block.order_start),
                              Splat4 (block.order_step),
                              Splat4 (block.gain_start),
                              Splat4 (block.gain_step),
                              Splat4 (block.blend),
                              Splat4 (block.gain),
                              Splat4 (block.inverse_gain),
                              Splat4 (static_cast<float> (block.fewest)),
                              Int4{ block.fewest, block.fewest, block.fewest, block.fewest } };
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t run = 0; run < kRuns; ++run)
    {
        const Float4 start = simd::Max4 (Load4 (start_[run]), Splat4 (kEnvelopeFloor));
        for (size_t j = 0; j < kRunRows; ++j)
        {
            const size_t t = run * kRunRows + j;
            const Float4 level =
                LevelOf (start, Load4 (peak_[t]), Load4 (offset_[t]), Load4 (row_decays_[j]));
            const RowShape row = NormaliseRow<ramp, counts> (knobs, level, Load4 (rows[t]), t);
            const Float4 twice_x = Splat4 (2.0f) * row.x;
            Float4 a = row.x;
            Float4 b = twice_x * row.x - Splat4 (1.0f);
            Recur<steps> (twice_x, a, b);
            if constexpr (final)
            {
                Store4 (rows[t], Restored (row.restore, a, b, row.blend));
            }
            else
            {
                Store4 (twice_x_[t], twice_x);
                Store4 (t0_[t], a);
                Store4 (t1_[t], b);
                Store4 (restore_[t], row.restore);
                if constexpr (ramp)
                {
                    Store4 (blend_[t], row.blend);
                    if constexpr (counts)
                        std::memcpy (steps_[t], &row.steps, sizeof (row.steps));
                }
            }
        }
    }
}

template <int steps> void Wavefolder::StepState()
{
    for (size_t t = 0; t < kRows; ++t)
    {
        Float4 a = Load4 (t0_[t]);
        Float4 b = Load4 (t1_[t]);
        Recur<steps> (Load4 (twice_x_[t]), a, b);
        Store4 (t0_[t], a);
        Store4 (t1_[t], b);
    }
}

void Wavefolder::StepMasked (int32_t step)
{
    for (size_t t = 0; t < kRows; ++t)
    {
        Int4 count;
        std::memcpy (&count, steps_[t], sizeof (count));
        const Int4 active = Int4{ step, step, step, step } < count;
        const Float4 a = Load4 (t0_[t]);
        const Float4 b = Load4 (t1_[t]);
        const Float4 c = Load4 (twice_x_[t]) * b - a;
        Store4 (t0_[t], simd::Select4 (active, b, a));
        Store4 (t1_[t], simd::Select4 (active, c, b));
    }
}

template <bool ramp, int steps> void Wavefolder::ShapeLast (const Knobs& knobs)
{
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t t = 0; t < kRows; ++t)
    {
        Float4 a = Load4 (t0_[t]);
        Float4 b = Load4 (t1_[t]);
        Recur<steps> (Load4 (twice_x_[t]), a, b);
        const Float4 blend = ramp ? Load4 (blend_[t]) : Splat4 (knobs.blend);
        Store4 (rows[t], Restored (Load4 (restore_[t]), a, b, blend));
    }
}

template <bool ramp, int steps, bool odd> void Wavefolder::ShapeDoubled (const Knobs& knobs)
{
    // The pair (T(m), T(m+1)) after the steps gives T(n) and T(n+1) for
    // n = 2m (+ 1 if odd) at once: T(2m) = 2T(m)² - 1, T(2m+1) = 2T(m)T(m+1)
    // - x and T(2m+2) = 2T(m+1)² - 1, the same values as stepping on.
    float (*rows)[kLanes] = Rows() + kDownHistory;
    for (size_t t = 0; t < kRows; ++t)
    {
        const Float4 twice_x = Load4 (twice_x_[t]);
        Float4 a = Load4 (t0_[t]);
        Float4 b = Load4 (t1_[t]);
        Recur<steps> (twice_x, a, b);
        const Float4 x = Splat4 (0.5f) * twice_x;
        const Float4 twice_a = a + a;
        Float4 low, high;
        if constexpr (odd)
        {
            low = twice_a * b - x;
            high = (b + b) * b - Splat4 (1.0f);
        }
        else
        {
            low = twice_a * a - Splat4 (1.0f);
            high = twice_a * b - x;
        }
        const Float4 blend = ramp ? Load4 (blend_[t]) : Splat4 (knobs.blend);
        Store4 (rows[t], Restored (Load4 (restore_[t]), low, high, blend));
    }
}

template <bool ramp> void Wavefolder::ShapeRows (const Knobs& knobs)
{
    // A step rides along with the normalisation; for more the state goes
    // through the scratch, and the pass that blends takes the last steps as
    // one doubling of the order. Short passes keep their sixty rows' chains
    // short enough to run side by side.
    using Pass = void (Wavefolder::*) (const Knobs&);
    static constexpr Pass kSingle[] = { &Wavefolder::ShapeFirst<ramp, 0, true>,
                                        &Wavefolder::ShapeFirst<ramp, 1, true> };
    constexpr int32_t kMostSingle = static_cast<int32_t> (sizeof (kSingle) / sizeof (kSingle[0])) - 1;
    if (knobs.fewest == knobs.most)
    {
        if (knobs.fewest <= kMostSingle)
        {
            (this->*kSingle[knobs.fewest]) (knobs);
            return;
        }
        // n = steps + 1 from the pair at m = n / 2, m - 1 steps on from
        // T1, T2: half the steps (none up to n = 3).
        static constexpr Pass kDoubled[2][5] = {
            { &Wavefolder::ShapeDoubled<ramp, 0, false>, &Wavefolder::ShapeDoubled<ramp, 1, false>,
              &Wavefolder::ShapeDoubled<ramp, 2, false>, &Wavefolder::ShapeDoubled<ramp, 3, false>,
              &Wavefolder::ShapeDoubled<ramp, 4, false> },
            { &Wavefolder::ShapeDoubled<ramp, 0, true>, &Wavefolder::ShapeDoubled<ramp, 1, true>,
              &Wavefolder::ShapeDoubled<ramp, 2, true>, &Wavefolder::ShapeDoubled<ramp, 3, true>,
              &Wavefolder::ShapeDoubled<ramp, 4, true> },
        };
        constexpr int32_t kMostDoubled =
            static_cast<int32_t> (sizeof (kDoubled[0]) / sizeof (kDoubled[0][0])) - 1;
        const int32_t n = knobs.fewest + 1;
        ShapeFirst<ramp, 0, false> (knobs);
        int32_t left = n / 2 - 1;
        for (; left > kMostDoubled; left -= 4)
            StepState<4>();
        (this->*kDoubled[n % 2][left]) (knobs);
        return;
    }
    // A ramp across step counts: the steps every sample takes, then the
    // few extra ones masked per sample.
    ShapeFirst<ramp, 0, false, true> (knobs);
    int32_t step = 0;
    for (; step + 4 <= knobs.fewest; step += 4)
        StepState<4>();
    for (; step < knobs.most; ++step)
        StepMasked (step);
    ShapeLast<ramp, 0> (knobs);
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
                acc += taps[j] *
                       (Load4 (newest[-static_cast<ptrdiff_t> (kRatio * j)]) + Load4 (oldest[kRatio * j]));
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
