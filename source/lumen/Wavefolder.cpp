#include "lumen/Wavefolder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "lumen/Modulator.h"
#include "lumen/SampleRateConverter.h"
#include "lumen/VectorSelect.h"

namespace lumen
{
namespace
{
// Release of the peak envelope per oversampled sample: slow enough that a quiet
// passage after a loud one is shaped as quiet.
constexpr float kEnvelopeRelease = 0.000001f;
// Keeps silence after Init from dividing zero by zero; |s| never exceeds the
// envelope, so any floor far below one LSB leaves the shaping unchanged.
constexpr float kEnvelopeFloor = 1e-12f;
// The envelope's runs: 16 of 15 samples, one per vector lane.
constexpr size_t kLanes = 16;
constexpr size_t kRun = Wavefolder::kOversampledSize / kLanes;
constexpr size_t kGroup = 4; // lanes in one vector
constexpr size_t kGroups = kLanes / kGroup;
static_assert (kLanes * kRun == Wavefolder::kOversampledSize, "the runs cover the block");

// ρ of a whole run: 1 - (1 - r)^15, accumulated as the runs accumulate it.
constexpr float RunDecay()
{
    float decay = 0.0f;
    for (size_t j = 0; j < kRun; ++j)
        decay += kEnvelopeRelease * (1.0f - decay);
    return decay;
}

// The knob curve shared with the cross-modulation timbre.
inline float GainCurve (float order, float timbre)
{
    return timbre * (1.0f + order * (timbre - 1.0f));
}

// The larger of two levels (not negative), compared as integers: the bit
// patterns of non-negative floats are ordered like their values, and an
// integer maximum stays free of branches in this serial pass.
inline float LargerLevel (float a, float b)
{
    int32_t bits_a, bits_b;
    std::memcpy (&bits_a, &a, sizeof bits_a);
    std::memcpy (&bits_b, &b, sizeof bits_b);
    const int32_t bits = std::max (bits_a, bits_b);
    float result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// Steps of the Chebyshev recurrence at q = 14 · order: with n + blend = q and
// n at least 1, ceil(q) - 1 steps, none for q up to 1.
inline int32_t StepsAt (float q)
{
    const auto whole = static_cast<int32_t> (q);
    const int32_t ceiling = whole + (static_cast<float> (whole) < q ? 1 : 0);
    return std::max (ceiling - 1, 0);
}
} // namespace

void Wavefolder::Init()
{
    // Both converters rely on the symmetric taps of the 4x filter.
    const float* h = SampleRateConverterTaps<kRatio, kRatio * kTapsPerPhase>::taps();
    for (size_t k = 0; k < kRatio * kTapsPerPhase; ++k)
        assert (h[k] == h[kRatio * kTapsPerPhase - 1 - k]);
    (void) h;
    envelope_ = 0.0f;
    std::fill (up_history_, up_history_ + kHistory + kBlockSize, 0.0f);
    for (auto& phase : down_phases_)
        std::fill (phase, phase + kHistory + kBlockSize, 0.0f);
    for (float* block : { signal_, level_, twice_x_, t0_, t1_, blend_, restore_ })
        std::fill (block, block + kOversampledSize, 0.0f);
    std::fill (steps_, steps_ + kOversampledSize, 0);
}

void Wavefolder::UpConvert (const float* in)
{
    // y[4n + p] = 4 · sum_j h_p[j] · x[n - j] with h_p[j] = h[4j + p]. The taps
    // are symmetric, so phase 3 - p runs phase p's taps backwards: with
    // S_j, D_j = x[n - j] ± x[n - 11 + j], the sum of the two phases is
    // 4 · sum_{j<6} (h_p[j] + h_p[11 - j]) · S_j and their difference the same
    // with the tap difference and D_j, half the multiply-adds in all.
    const float* h = SampleRateConverterTaps<kRatio, kRatio * kTapsPerPhase>::taps();
    float* x = up_history_;
    std::copy (in, in + kBlockSize, x + kHistory);
    float phases[kRatio][kBlockSize];
    for (size_t p = 0; p < kRatio / 2; ++p)
    {
        float plus[kTapsPerPhase / 2], minus[kTapsPerPhase / 2];
        for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
        {
            plus[j] = h[kRatio * j + p] + h[kRatio * (kHistory - j) + p];
            minus[j] = h[kRatio * j + p] - h[kRatio * (kHistory - j) + p];
        }
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            float sum = 0.0f, difference = 0.0f;
            for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
            {
                const float a = x[kHistory + n - j];
                const float b = x[n + j];
                sum += plus[j] * (a + b);
                difference += minus[j] * (a - b);
            }
            phases[p][n] = 2.0f * (sum + difference);
            phases[kRatio - 1 - p][n] = 2.0f * (sum - difference);
        }
    }
    for (size_t n = 0; n < kBlockSize; ++n)
        for (size_t p = 0; p < kRatio; ++p)
            signal_[kRatio * n + p] = phases[p][n];
    std::copy (x + kBlockSize, x + kBlockSize + kHistory, x);
}

void Wavefolder::FollowPeak()
{
    // The follower e ← |s| > e ? |s| : e + r·(|s| - e) is serial, but as a
    // map of e it is max(|s|, (1 - r)·e + r·|s|), and such maps compose into
    // the same form max(P, (1 - ρ)·e + Q). So the block is cut into runs, one
    // per vector lane: a pass composes each run's map (all runs side by side),
    // a short serial pass chains the maps into each run's starting level, and
    // a last pass runs the follower itself, again all runs side by side.
    float magnitude[kRun][kLanes];
    for (size_t j = 0; j < kRun; ++j)
        for (size_t lane = 0; lane < kLanes; ++lane)
        {
            // fabs clears the sign bit without a branch; a magnitude of -0
            // instead of +0 would follow the same course.
            magnitude[j][lane] = std::fabs (signal_[lane * kRun + j]);
        }

    // Lanes outermost, so the run's steps unroll into one straight body that
    // runs over four lanes at a time; the four groups of four lanes in one
    // body keep four independent chains in flight.
    float peak[kLanes], offset[kLanes];
    for (size_t lane = 0; lane < kGroup; ++lane)
    {
        float p[kGroups] = {}, q[kGroups] = {};
        for (size_t j = 0; j < kRun; ++j)
            for (size_t group = 0; group < kGroups; ++group)
            {
                const float m = magnitude[j][group * kGroup + lane];
                const float released = p[group] + kEnvelopeRelease * (m - p[group]);
                p[group] = Select (m > released, m, released);
                q[group] += kEnvelopeRelease * (m - q[group]);
            }
        for (size_t group = 0; group < kGroups; ++group)
        {
            peak[group * kGroup + lane] = p[group];
            offset[group * kGroup + lane] = q[group];
        }
    }

    constexpr float kDecay = RunDecay();
    float start[kLanes];
    float level = envelope_;
    for (size_t lane = 0; lane < kLanes; ++lane)
    {
        start[lane] = level;
        const float released = level + (offset[lane] - kDecay * level);
        level = LargerLevel (peak[lane], released);
    }

    float followed[kRun][kLanes];
    for (size_t lane = 0; lane < kGroup; ++lane)
    {
        float e[kGroups];
        for (size_t group = 0; group < kGroups; ++group)
            e[group] = start[group * kGroup + lane];
#pragma GCC unroll 15
        for (size_t j = 0; j < kRun; ++j)
            for (size_t group = 0; group < kGroups; ++group)
            {
                const float m = magnitude[j][group * kGroup + lane];
                e[group] = Select (m > e[group], m, e[group] + kEnvelopeRelease * (m - e[group]));
                followed[j][group * kGroup + lane] = e[group];
            }
    }
    for (size_t lane = 0; lane < kLanes; ++lane)
        for (size_t j = 0; j < kRun; ++j)
            level_[lane * kRun + j] = followed[j][lane];
    envelope_ = followed[kRun - 1][kLanes - 1];
}

void Wavefolder::DownConvert (float* out)
{
    // y[t] = sum_k h[k] · x[4t + 3 - k], as sum_q sum_j h[4j + q] · z_q[t - j]
    // over the phases z_q[u] = x[4u + 3 - q]. The taps are symmetric,
    // h[k] = h[47 - k], so tap 4j + q also weighs z_{3-q}[t - 11 + j]: the
    // pairs are added first, half the multiplies.
    const float* h = SampleRateConverterTaps<kRatio, kRatio * kTapsPerPhase>::taps();
    for (size_t u = 0; u < kBlockSize; ++u)
        for (size_t q = 0; q < kRatio; ++q)
            down_phases_[q][kHistory + u] = signal_[kRatio * u + kRatio - 1 - q];
    float partial[kRatio][kBlockSize];
    // Unrolled, so every read is one base address plus a constant.
#pragma GCC unroll 4
    for (size_t q = 0; q < kRatio; ++q)
    {
        const float* z = down_phases_[q];
        const float* mirror = down_phases_[kRatio - 1 - q];
        for (size_t t = 0; t < kBlockSize; ++t)
        {
            float acc = 0.0f;
            for (size_t j = 0; j < kTapsPerPhase / 2; ++j)
                acc += h[kRatio * j + q] * (z[kHistory + t - j] + mirror[t + j]);
            partial[q][t] = acc;
        }
    }
    for (size_t t = 0; t < kBlockSize; ++t)
        out[t] = (partial[0][t] + partial[1][t]) + (partial[2][t] + partial[3][t]);
    for (auto& z : down_phases_)
        std::copy (z + kBlockSize, z + kBlockSize + kHistory, z);
}

void Wavefolder::Process (float order_start, float order_end, float gain_start, float gain_end,
                          const float* carrier, const float* modulator, float* out)
{
    float sum[kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i)
        sum[i] = carrier[i] + modulator[i];
    UpConvert (sum);
    FollowPeak();

    // Normalisation, restoring gain and each sample's step count, all samples
    // side by side; the ramps are linear in the sample index. While both
    // knobs are held the ramps are flat, and the pass takes the order's step
    // count and blend, and the gain, as constants.
    const float order_step = (order_end - order_start) / static_cast<float> (kOversampledSize);
    const float gain_step = (gain_end - gain_start) / static_cast<float> (kOversampledSize);
    const bool held = order_step == 0.0f && gain_step == 0.0f;
    if (held)
        Normalise<true> (order_start, order_step, gain_start, gain_step);
    else
        Normalise<false> (order_start, order_step, gain_start, gain_step);

    // The recurrence T(n+1) = 2x·T(n) - T(n-1) in lockstep over the block, so
    // every step is sixty independent vector operations; up to three steps
    // per pass while every sample takes them, the ramp's few extra steps at one
    // end masked per sample. The order ramp is monotonic, so the ends hold the
    // fewest and the most steps.
    const int32_t fewest = std::min (steps_[0], steps_[kOversampledSize - 1]);
    const int32_t most = std::max (steps_[0], steps_[kOversampledSize - 1]);
    int32_t step = 0;
    for (; step + 3 <= fewest; step += 3)
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const float t2 = twice_x_[i] * t1_[i] - t0_[i];
            const float t3 = twice_x_[i] * t2 - t1_[i];
            t0_[i] = t3;
            t1_[i] = twice_x_[i] * t3 - t2;
        }
    if (step + 2 <= fewest)
    {
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const float t2 = twice_x_[i] * t1_[i] - t0_[i];
            t0_[i] = t2;
            t1_[i] = twice_x_[i] * t2 - t1_[i];
        }
        step += 2;
    }
    for (; step < fewest; ++step)
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const float t2 = twice_x_[i] * t1_[i] - t0_[i];
            t0_[i] = t1_[i];
            t1_[i] = t2;
        }
    for (; step < most; ++step)
        for (size_t i = 0; i < kOversampledSize; ++i)
        {
            const bool active = step < steps_[i];
            const float t2 = twice_x_[i] * t1_[i] - t0_[i];
            t0_[i] = Select (active, t1_[i], t0_[i]);
            t1_[i] = Select (active, t2, t1_[i]);
        }
    if (held)
    {
        const float blend = blend_[0];
        for (size_t i = 0; i < kOversampledSize; ++i)
            signal_[i] = restore_[i] * (t0_[i] + blend * (t1_[i] - t0_[i]));
    }
    else
    {
        for (size_t i = 0; i < kOversampledSize; ++i)
            signal_[i] = restore_[i] * (t0_[i] + blend_[i] * (t1_[i] - t0_[i]));
    }
    DownConvert (out);
}

template <bool held>
void Wavefolder::Normalise (float order_start, float order_step, float gain_start, float gain_step)
{
    constexpr int kSize = static_cast<int> (kOversampledSize);
    if constexpr (held)
    {
        // With a flat ramp every sample's order is order_start + 0, so one
        // step count and blend serve the block; they sit in the first slots,
        // where the step bounds and the shaper look for them.
        const float q = 14.0f * (order_start + order_step * 1.0f);
        steps_[0] = steps_[kOversampledSize - 1] = StepsAt (q);
        blend_[0] = q - static_cast<float> (steps_[0]);
    }
    const float held_gain = gain_start + gain_step * 1.0f;
    for (int i = 0; i < kSize; ++i)
    {
        const auto n = static_cast<float> (i + 1);
        const float gain = held ? held_gain : gain_start + gain_step * n;
        const float e = level_[i];
        const float level = Select (e > kEnvelopeFloor, e, kEnvelopeFloor);
        const float inverse = 1.0f / (level * gain);
        const float x = gain * gain * signal_[i] * inverse; // gain · s / level
        restore_[i] = level * level * inverse; // level / gain
        twice_x_[i] = 2.0f * x;
        t0_[i] = x;
        t1_[i] = twice_x_[i] * x - 1.0f;
        if constexpr (! held)
        {
            const float q = 14.0f * (order_start + order_step * n);
            steps_[i] = StepsAt (q);
            blend_[i] = q - static_cast<float> (steps_[i]);
        }
    }
}

void Modulator::ProcessWavefolder (const ShortFrame* input, ShortFrame* output)
{
    // Rescaled in place, so next block's ramps start from the rescaled values.
    parameters_.algorithm = 0.005f + 0.695f * parameters_.algorithm;
    parameters_.timbre = 0.7f + 0.3f * parameters_.timbre;

    const float* carrier = ApplyCarrierInputStage (input);

    // On entry from another mode (or after Init) the previous values are raw
    // knobs: held to the rescaled ranges, so the ramp never divides by a gain near
    // zero, which would burst to full scale.
    const float previous_order = std::min (std::max (previous_parameters_.algorithm, 0.005f), 0.7f);
    const float previous_timbre = std::min (std::max (previous_parameters_.timbre, 0.7f), 1.0f);
    float main[kBlockSize];
    wavefolder_.Process (previous_order, parameters_.algorithm, GainCurve (previous_order, previous_timbre),
                         GainCurve (parameters_.algorithm, parameters_.timbre), carrier, channel_[1], main);

    WriteFrames (main, 32768.0f, aux_, 16384.0f, output);
}
} // namespace lumen
