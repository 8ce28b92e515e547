#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"

namespace lumen
{
// Chebyshev waveshaper at four times the engine rate: the sum of carrier and
// modulator is normalised by its peak, shaped by a polynomial of continuously
// variable order and restored to the input's level. Audio thread only; owns
// the 4x up- and down-converter histories, the peak envelope and its
// oversampled scratch rows.
class Wavefolder
{
public:
    static constexpr size_t kRatio = 4;
    static constexpr size_t kOversampledSize = kBlockSize * kRatio;

    void Init();

    // One block of 60 samples. order (the rescaled knob, 0.005..0.7) and gain
    // (0.55..1) ramp over the 240 oversampled samples; out may alias the inputs.
    void Process (float order_start, float order_end, float gain_start, float gain_end, const float* carrier,
                  const float* modulator, float* out);

    // The gain knob's curve, shared with the cross-modulation timbre.
    static float GainCurve (float order, float timbre) { return timbre * (1.0f + order * (timbre - 1.0f)); }

    // Blend of T(n) and T(n+1) at x, with n + fraction = 14 · order.
    static float Shape (float x, float order)
    {
        float q = 14.0f * order;
        float t0 = x;
        float t1 = 2.0f * x * x - 1.0f;
        while (q > 1.0f)
        {
            q -= 1.0f;
            const float t2 = 2.0f * x * t1 - t0;
            t0 = t1;
            t1 = t2;
        }
        return t0 + q * (t1 - t0);
    }

    float envelope() const { return envelope_; }

private:
    // The oversampled block is kept as 60 rows of four lanes: lane k holds
    // the k-th quarter of the block, row t its t-th sample. Every stage then
    // runs four quarters side by side as one vector, the serial peak follower
    // included, and no stage reorders samples between its neighbours.
    static constexpr size_t kLanes = 4;
    static constexpr size_t kRows = kOversampledSize / kLanes;
    // The converters' filter: 48 symmetric taps, 12 per phase.
    static constexpr size_t kTapsPerPhase = 12;
    static constexpr size_t kUpHistory = kTapsPerPhase - 1;
    static constexpr size_t kInputsPerLane = kBlockSize / kLanes;
    // The down-converter reaches 44 samples back: rows before row 0 hold them
    // in the same layout.
    static constexpr size_t kDownHistory = kRatio * kTapsPerPhase - kRatio;
    // The peak follower cuts each quarter into runs of 15 rows: four
    // independent chains per pass.
    static constexpr size_t kRunRows = 15;
    static constexpr size_t kRuns = kRows / kRunRows;
    static_assert (kRuns * kRunRows == kRows, "the runs cover the quarter");

    // The sum of carrier and modulator into the rows, up-converted once: the
    // converter is linear, so this equals converting both and adding (to
    // float rounding) at half the cost.
    void UpConvert (const float* carrier, const float* modulator);
    // Its sums for the inputs from i of every lane, one or two of them (eight
    // lanes, where the processor has them).
    template <typename V> void UpSums (size_t i);
    void UpSumsWide();
    // Each run's peak and offset after every row, and each run's starting
    // level.
    void FollowPeak();

    // The shaper's ramps for one block, and what they hold constant: the
    // step count (or its range across a ramp), and while both knobs are held
    // the blend and the gain.
    struct Knobs
    {
        float order_start, order_step, gain_start, gain_step;
        float blend, gain, inverse_gain;
        int32_t fewest, most;
    };
    // The envelope, normalisation, Chebyshev blend and level restoration of
    // every row, in place; ramp: the knobs move across the block. Passes
    // over all rows keep every step sixty independent vector operations. The
    // passes are written once for vectors V of one row (four lanes) or two
    // (eight, where the processor has them: the same operations per lane).
    template <bool ramp> void ShapeRows (const Knobs& knobs);
    template <bool ramp> void ShapeRowsWide (const Knobs& knobs);
    template <typename V, bool ramp> void ShapeRowsIn (const Knobs& knobs);
    // From the rows: normalisation and the first steps, then with final the
    // blend into the rows, otherwise the recurrence's state into scratch.
    // counts: every sample's step count into the scratch as well, for a
    // ramp across step counts. doubled (0 even, 1 odd): the blend takes
    // T(n), T(n+1) from one doubling of the pair, as ShapeDoubled.
    template <typename V, bool ramp, int steps, bool final, bool counts = false, int doubled = -1>
    void ShapeFirst (const Knobs& knobs);
    // More steps of the state; one step, masked per sample by its count.
    template <typename V, int steps> void StepState();
    template <typename V> void StepMasked (int32_t step);
    // The last steps of the state and the blend into the rows.
    template <typename V, bool ramp, int steps> void ShapeLast (const Knobs& knobs);
    // The same, the last steps taken as one doubling of the order.
    template <typename V, bool ramp, int steps, bool odd> void ShapeDoubled (const Knobs& knobs);
    template <typename V, bool ramp, bool odd> void ShapeDoubledAfter (int32_t left, const Knobs& knobs);
    // The shaped rows down by 4.
    void DownConvert (float* out);
    // Its sums by phase, two phases at a time (eight lanes).
    void DownSumsWide();

    float (*Rows())[kLanes] { return rows_[current_]; }

    float envelope_;
    // The newest inputs of the last block.
    float up_history_[kUpHistory];
    // The converter taps, each splat across the lanes: up, by phase pair, the
    // sums and differences of mirrored taps (doubled); down, the first half.
    alignas (16) float up_plus_[kRatio / 2][kTapsPerPhase / 2][kLanes];
    alignas (16) float up_minus_[kRatio / 2][kTapsPerPhase / 2][kLanes];
    alignas (16) float down_taps_[kRatio * kTapsPerPhase / 2][kLanes];
    // ρ after each row of a run, splat across the lanes.
    // Kept for every row (row t takes ρ after row t mod 15 of its run), so
    // that a vector of two rows loads its decays whole.
    alignas (16) float row_decays_[kRows][kLanes];

    // The signal (then the shaped signal) after the down-converter's history
    // rows, for this block and the last one in turn: the last block's rows
    // hold the samples that this block's history rows take from it.
    alignas (16) float rows_[2][kDownHistory + kRows][kLanes];
    uint32_t current_;
    // Scratch: each run's peak and linear offset from a zero start after
    // every row; each run's starting level, kept in its every row.
    alignas (16) float peak_[kRows][kLanes];
    alignas (16) float offset_[kRows][kLanes];
    alignas (16) float start_[kRows][kLanes]; // each run's starting level, in every row of the run
    // The recurrence's state between passes: twice the normalised input, the
    // Chebyshev pair, the restoring gain, and a ramp's blend and step counts.
    alignas (16) float twice_x_[kRows][kLanes];
    alignas (16) float t0_[kRows][kLanes];
    alignas (16) float t1_[kRows][kLanes];
    alignas (16) float restore_[kRows][kLanes];
    alignas (16) float blend_[kRows][kLanes];
    alignas (16) int32_t steps_[kRows][kLanes];
    // The converters' own scratch: the up-converter's inputs by lane (and
    // lane 0's first rows), the down-converter's sums by phase. Kept here
    // rather than on the stack, so that their places beside the rows are
    // fixed: stores and loads 4 KiB apart stall each other.
    alignas (16) float up_lanes_[(kUpHistory + kInputsPerLane + 3) / 4 * 4][kLanes];
    alignas (16) float up_first_[(kUpHistory + 1 + 3) / 4 * 4];
    alignas (16) float down_partial_[kRatio][kInputsPerLane][kLanes];
};
} // namespace lumen
