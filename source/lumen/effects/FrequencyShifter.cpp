#include "lumen/effects/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"

// Eight-lane vectors pass between the always-inlined steps below.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
// Two chains of first-order all-passes whose outputs stay 90 degrees apart over
// the audio band: even stages form path A, odd stages path B.
constexpr float kStageCoefficient[FrequencyShifter::kNumStages] = {
    -0.99991745f, -0.99971604f, -0.99938977f,  -0.99879527f, -0.99767184f, -0.99552798f,
    -0.99143153f, -0.98361999f, -0.96880168f,  -0.94097668f, -0.88971472f, -0.79847848f,
    -0.64546841f, -0.41181087f, -0.097256668f, 0.27753863f,  0.71763569f
};

// The product of each path's stage coefficients (path A the even stages, B the odd).
struct PathGains
{
    float gain[2];
    constexpr PathGains() : gain{ 1.0f, 1.0f }
    {
        for (size_t stage = 0; stage < FrequencyShifter::kNumStages; ++stage)
            gain[stage % 2] *= kStageCoefficient[stage];
    }
};
constexpr float kPathGain[2] = { PathGains().gain[0], PathGains().gain[1] };

// Per stage, the product of the coefficients after it on its path: what a
// stage's carried term is multiplied by on its way to the path's output.
struct CarryGains
{
    float gain[FrequencyShifter::kNumStages];
    constexpr CarryGains() : gain()
    {
        for (size_t stage = 0; stage < FrequencyShifter::kNumStages; ++stage)
        {
            float product = 1.0f;
            for (size_t later = stage + 2; later < FrequencyShifter::kNumStages; later += 2)
                product *= kStageCoefficient[later];
            gain[stage] = product;
        }
    }
};
constexpr CarryGains kCarryGains;
constexpr const float* kCarry = kCarryGains.gain;

// The sum of one path's terms (stages of parity p) as a balanced tree.
template <size_t p> inline float SumOfPath (const float* terms)
{
    constexpr size_t first = p;
    float pairs[5] = {};
    size_t count = 0;
    for (size_t stage = first; stage < FrequencyShifter::kNumStages; stage += 4)
        pairs[count++] =
            stage + 2 < FrequencyShifter::kNumStages ? terms[stage] + terms[stage + 2] : terms[stage];
    float sum = 0.0f;
    if (count == 5)
        sum = ((pairs[0] + pairs[1]) + (pairs[2] + pairs[3])) + pairs[4];
    else
        sum = (pairs[0] + pairs[1]) + (pairs[2] + pairs[3]);
    return sum;
}

// The same coefficients lane by lane, the idle lanes at 0 (they just delay by
// one sample and feed nothing that is read).
constexpr float kLaneCoefficient[FrequencyShifter::kNumLanes] = {
    -0.99991745f,  -0.99971604f, -0.99938977f, -0.99879527f, -0.99767184f, -0.99552798f, -0.99143153f,
    -0.98361999f,  -0.96880168f, -0.94097668f, -0.88971472f, -0.79847848f, -0.64546841f, -0.41181087f,
    -0.097256668f, 0.27753863f,  0.71763569f,  0.0f,         0.0f,         0.0f
};

constexpr float kOneOverEngineRate = 1.0f / static_cast<float> (kEngineRate);

using Vec4 = simd::Float4;
using IVec4 = simd::Int4;
using simd::Load4;
using simd::Store4;

// {a[2], a[3], b[0], b[1]}: each lane gets the output of the stage two lanes
// below it, the previous stage of the same path.
inline Vec4 ShiftPair (Vec4 a, Vec4 b)
{
    return simd::HighLowPair (a, b);
}

using simd::Select4;
} // namespace

namespace
{
// lumenkit::Interpolate of the sine and cosine tables at phase · 1024, for the
// vector of samples from n: the same operations lane by lane.
template <typename V> LUMEN_STEP void SinePairAt (const float* phases, float* sine, float* cosine, size_t n)
{
    const V x = simd::LoadV<V> (phases + n) * simd::SplatV<V> (1024.0f);
    const simd::IntOf<V> j = simd::TruncateV<V> (x);
    const V f = x - simd::ToFloatV<V> (j);
    V lo, hi;
    simd::GatherPairsV<V> (wav_table[0], j, lo, hi);
    simd::StoreV<V> (sine + n, lo + f * (hi - lo));
    simd::GatherPairsV<V> (wav_table[1], j, lo, hi);
    simd::StoreV<V> (cosine + n, lo + f * (hi - lo));
}

template <typename V> LUMEN_STEP void SinePair (const float* phases, float* sine, float* cosine)
{
    constexpr size_t kLanes = simd::kLanesOf<V>;
    static_assert (kBlockSize >= kLanes && kBlockSize % 4 == 0, "whole vectors cover the block");
    for (size_t n = 0; n + kLanes <= kBlockSize; n += kLanes)
        SinePairAt<V> (phases, sine, cosine, n);
    // The last vector may start early and compute some samples again.
    if constexpr (kBlockSize % kLanes != 0)
        SinePairAt<V> (phases, sine, cosine, kBlockSize - kLanes);
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void SinePairWide (const float* phases, float* sine, float* cosine)
{
    SinePair<simd::Float8> (phases, sine, cosine);
}
#endif
} // namespace

void FrequencyShifter::Init()
{
    phase_ = 0.0f;
    frequency_ = 0.0f;
    wave_position_ = 0.0f;
    feedback_ = 0.0f;
    std::fill (std::begin (previous_input_), std::end (previous_input_), 0.0f);
    std::fill (std::begin (previous_output_), std::end (previous_output_), 0.0f);
    std::fill (std::begin (in_phase_), std::end (in_phase_), 0.0f);
    std::fill (std::begin (quadrature_), std::end (quadrature_), 0.0f);
}

float FrequencyShifter::TargetFrequency (float shift)
{
    // A cubic crawl up to 4 Hz around the centre, then exponential up to
    // 4 Hz * 2^9 = 2048 Hz at either end.
    const float u = std::fabs (shift - 0.5f) * 2.0f;
    const float sign = shift >= 0.5f ? 1.0f : -1.0f;
    const float hz = u <= 0.4f ? 62.5f * u * u * u : 4.0f * lumenkit::SemitonesToRatio ((u - 0.4f) * 180.0f);
    return std::clamp (sign * hz * kOneOverEngineRate, -0.25f, 0.25f);
}

void FrequencyShifter::RenderOscillator (float target_frequency, float target_position)
{
    const float frequency_step = (target_frequency - frequency_) / static_cast<float> (kBlockSize);
    if (wave_position_ == 0.0f && target_position == 0.0f)
    {
        // The sine pair alone, as the blend below would give with a fraction of
        // 0. The phase runs first; the table reads then form a loop of their own.
        float phases[kBlockSize];
        float phase = phase_;
        float frequency = frequency_;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            frequency += frequency_step;
            phase += frequency;
            phase = phase <= 0.0f ? phase + 1.0f : phase;
            phase = phase >= 1.0f ? phase - 1.0f : phase;
            phases[n] = phase;
        }
        frequency_ = frequency;
        phase_ = phase;
#if LUMEN_WIDE
        if (simd::WideLanes())
        {
            SinePairWide (phases, in_phase_, quadrature_);
            return;
        }
#endif
        SinePair<simd::Float4> (phases, in_phase_, quadrature_);
        return;
    }

    const float position_step = (target_position - wave_position_) / static_cast<float> (kBlockSize);
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        frequency_ += frequency_step;
        wave_position_ += position_step;
        phase_ += frequency_;
        // Both tests in turn: a phase of exactly 0 would otherwise become 1 and
        // index past the end of the wave tables.
        if (phase_ <= 0.0f)
            phase_ += 1.0f;
        if (phase_ >= 1.0f)
            phase_ -= 1.0f;

        const float x = phase_ * 1024.0f;
        const float position = 1.9999f * std::clamp (wave_position_, 0.0f, 1.0f);
        const int32_t pair = static_cast<int32_t> (position);
        const float blend = position - static_cast<float> (pair);
        const float* const* waves = &wav_table[2 * pair];
        const float i_1 = lumenkit::Interpolate (waves[0], x);
        const float q_1 = lumenkit::Interpolate (waves[1], x);
        const float i_2 = lumenkit::Interpolate (waves[2], x);
        const float q_2 = lumenkit::Interpolate (waves[3], x);
        in_phase_[n] = i_1 + blend * (i_2 - i_1);
        quadrature_[n] = q_1 + blend * (q_2 - q_1);
    }
}

void FrequencyShifter::Process (const ShortFrame* input, const Parameters& parameters,
                                const Parameters& previous, ShortFrame* output)
{
    const float target_position = static_cast<float> (parameters.shape - 1) * 0.5f;
    RenderOscillator (TargetFrequency (parameters.shift), target_position);

    // Without feedback in this block the loop through fb is cut, so successive
    // samples no longer wait for each other; with a still balance knob the
    // crossfade curves are read once.
    const bool feedback = previous.level[0] != 0.0f || parameters.level[0] != 0.0f;
    const bool ramp_balance = previous.timbre != parameters.timbre;
    (this->*process_table_[feedback ? 1 : 0][ramp_balance ? 1 : 0]) (input, parameters, previous, output);
}

const FrequencyShifter::ProcessFn FrequencyShifter::process_table_[2][2] = {
    { &FrequencyShifter::ProcessOpenLoop<false>, &FrequencyShifter::ProcessOpenLoop<true> },
    { &FrequencyShifter::ProcessBlock<true, false>, &FrequencyShifter::ProcessBlock<true, true> },
};

namespace
{
// The balance and wet level ramps as running sums, as they would step sample
// by sample, and the crossfade curves at each balance (read once while the
// balance knob rests).
struct OpenLoopRamps
{
    alignas (16) float dry[kBlockSize];
    alignas (16) float xfade_in[kBlockSize];
    alignas (16) float xfade_out[kBlockSize];
};

template <bool ramp_balance>
LUMEN_STEP void RampOpenLoop (const Parameters& parameters, const Parameters& previous, OpenLoopRamps& ramps)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float balance_step = (parameters.timbre - previous.timbre) / kSteps;
    const float level_step = (parameters.level[1] - previous.level[1]) / kSteps;
    float balances[kBlockSize];
    float balance = previous.timbre;
    float level = previous.level[1];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        balance += balance_step;
        level += level_step;
        balances[n] = balance;
        ramps.dry[n] = 1.0f - level;
    }
    if (ramp_balance)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            ramps.xfade_in[n] = InterpolateUnit (lut_xfade_in, balances[n]);
            ramps.xfade_out[n] = InterpolateUnit (lut_xfade_out, balances[n]);
        }
    }
    else
    {
        std::fill (ramps.xfade_in, ramps.xfade_in + kBlockSize,
                   InterpolateUnit (lut_xfade_in, parameters.timbre));
        std::fill (ramps.xfade_out, ramps.xfade_out + kBlockSize,
                   InterpolateUnit (lut_xfade_out, parameters.timbre));
    }
}

// The all-pass network without feedback, as a wavefront: stage pair j (stages
// 2j and 2j + 1) works on sample t - j at step t, so all stages advance
// together in vector lanes. Path A ends in pair 8 (stage 16), path B in pair 7
// (stage 15): at step t they give samples t - 8 and t - 7.
struct Wavefront
{
    static constexpr size_t kVectors = FrequencyShifter::kNumLanes / 4;
    static constexpr size_t kLastPair = (FrequencyShifter::kNumStages - 1) / 2;
    static constexpr size_t kSteps = kBlockSize + kLastPair;

    Vec4 c[kVectors], x1[kVectors], y1[kVectors];
    alignas (16) float a_end[kSteps];
    alignas (16) float b_end[kSteps];

    LUMEN_STEP void Load (const float* previous_input, const float* previous_output)
    {
        for (size_t i = 0; i < kVectors; ++i)
        {
            c[i] = Load4 (&kLaneCoefficient[4 * i]);
            x1[i] = Load4 (&previous_input[4 * i]);
            y1[i] = Load4 (&previous_output[4 * i]);
        }
    }

    // Step t with y entering the first stages, every stage pair working on a
    // sample of this block.
    LUMEN_STEP void Step (size_t t, float y)
    {
        Vec4 in[kVectors];
        in[0] = ShiftPair (Vec4{ y, y, y, y }, y1[0]);
        for (size_t i = 1; i < kVectors; ++i)
            in[i] = ShiftPair (y1[i - 1], y1[i]);
        for (size_t i = 0; i < kVectors; ++i)
        {
            const Vec4 out = c[i] * in[i] + (x1[i] - c[i] * y1[i]);
            x1[i] = in[i];
            y1[i] = out;
        }
        a_end[t] = y1[kLastPair / 2][0];
        b_end[t] = y1[(kLastPair - 1) / 2][3];
    }

    // Step t of the front entering or leaving, t known when compiling: each
    // vector's two stage pairs are both moving, both still, or one of each,
    // so the selects become whole moves, nothing, or a merge of halves.
    template <size_t t, size_t i> LUMEN_STEP void MoveVector (Vec4 in)
    {
        constexpr int32_t first = static_cast<int32_t> (t) - static_cast<int32_t> (kBlockSize - 1);
        constexpr int32_t last = static_cast<int32_t> (t);
        constexpr auto low = static_cast<int32_t> (2 * i), high = low + 1;
        constexpr bool low_moves = low >= first && low <= last;
        constexpr bool high_moves = high >= first && high <= last;
        if constexpr (low_moves || high_moves)
        {
            const Vec4 out = c[i] * in + (x1[i] - c[i] * y1[i]);
            if constexpr (low_moves && high_moves)
            {
                x1[i] = in;
                y1[i] = out;
            }
            else if constexpr (low_moves)
            {
                x1[i] = __builtin_shufflevector (in, x1[i], 0, 1, 6, 7);
                y1[i] = __builtin_shufflevector (out, y1[i], 0, 1, 6, 7);
            }
            else
            {
                x1[i] = __builtin_shufflevector (x1[i], in, 0, 1, 6, 7);
                y1[i] = __builtin_shufflevector (y1[i], out, 0, 1, 6, 7);
            }
        }
    }

    template <size_t t, size_t... i> LUMEN_STEP void StepAt (float y, std::index_sequence<i...>)
    {
        Vec4 in[kVectors];
        in[0] = ShiftPair (Vec4{ y, y, y, y }, y1[0]);
        for (size_t k = 1; k < kVectors; ++k)
            in[k] = ShiftPair (y1[k - 1], y1[k]);
        (MoveVector<t, i> (in[i]), ...);
        a_end[t] = y1[kLastPair / 2][0];
        b_end[t] = y1[(kLastPair - 1) / 2][3];
    }

    template <size_t t> LUMEN_STEP void StepAt (float y)
    {
        StepAt<t> (y, std::make_index_sequence<kVectors>{});
    }

    // The steps before the front has entered whole, and after it starts to
    // leave (each followed by follow of the sample the paths then give).
    template <size_t... t> LUMEN_STEP void Enter (const float* x, std::index_sequence<t...>)
    {
        (StepAt<t> (x[t]), ...);
    }
    template <typename Follow, size_t... t>
    LUMEN_STEP void Leave (const Follow& follow, std::index_sequence<t...>)
    {
        ((StepAt<kBlockSize + t> (0.0f), follow (kBlockSize + t - kLastPair)), ...);
    }

    LUMEN_STEP void Store (float* previous_input, float* previous_output) const
    {
        for (size_t i = 0; i < kVectors; ++i)
        {
            Store4 (&previous_input[4 * i], x1[i]);
            Store4 (&previous_output[4 * i], y1[i]);
        }
    }

    // The two paths' outputs at sample n, times the oscillator's pair.
    LUMEN_STEP void Products (size_t n, float in_phase, float quadrature, float& u, float& v) const
    {
        u = a_end[n + kLastPair] * in_phase;
        v = b_end[n + kLastPair - 1] * quadrature;
    }
};
} // namespace

template <bool ramp_balance>
void FrequencyShifter::ProcessOpenLoop (const ShortFrame* __restrict input, const Parameters& parameters,
                                        const Parameters& previous, ShortFrame* __restrict output)
{
    constexpr size_t kLastPair = Wavefront::kLastPair;
    float x[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
        x[n] = static_cast<float> (input[n].l + input[n].r) / 32768.0f;
    OpenLoopRamps ramps;
    RampOpenLoop<ramp_balance> (parameters, previous, ramps);

    Wavefront front;
    front.Load (previous_input_, previous_output_);
    // The feedback sample still follows the wet left signal, so that it is
    // current when the loop closes again; it rides along with the wavefront.
    float fb = feedback_;
    const auto follow = [&] (size_t n)
    {
        float u, v;
        front.Products (n, in_phase_[n], quadrature_[n], u, v);
        const float wet_left = (u - v) * ramps.xfade_in[n] + (u + v) * ramps.xfade_out[n];
        fb += 0.2f * (wet_left - fb);
    };
    front.Enter (x, std::make_index_sequence<kLastPair>{});
    for (size_t t = kLastPair; t < kBlockSize; ++t)
    {
        front.Step (t, x[t]);
        follow (t - kLastPair);
    }
    front.Leave (follow, std::make_index_sequence<Wavefront::kSteps - kBlockSize>{});
    feedback_ = fb;
    front.Store (previous_input_, previous_output_);

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        float u, v;
        front.Products (n, in_phase_[n], quadrature_[n], u, v);
        const float difference = u - v;
        const float sum = u + v;
        const float wet_left = difference * ramps.xfade_in[n] + sum * ramps.xfade_out[n];
        const float wet_right = sum * ramps.xfade_in[n] + difference * ramps.xfade_out[n];
        const float xn = x[n];
        const float d = ramps.dry[n];
        output[n].l = ScaledToShort ((wet_left + d * (xn - wet_left)) * 32768.0f);
        output[n].r = ScaledToShort ((wet_right + d * (xn - wet_right)) * 32768.0f);
    }
}

template <bool feedback, bool ramp_balance>
void FrequencyShifter::ProcessBlock (const ShortFrame* input, const Parameters& parameters,
                                     const Parameters& previous, ShortFrame* output)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float balance_step = (parameters.timbre - previous.timbre) / kSteps;
    const float feedback_step = (parameters.level[0] - previous.level[0]) / kSteps;
    const float level_step = (parameters.level[1] - previous.level[1]) / kSteps;
    float balance = previous.timbre;
    float feedback_amount = previous.level[0];
    float level = previous.level[1];
    float fb = feedback_;

    float xfade_in = InterpolateUnit (lut_xfade_in, parameters.timbre);
    float xfade_out = InterpolateUnit (lut_xfade_out, parameters.timbre);

    // A stage's whole memory as the next sample sees it is t = x1 - c y1,
    // so the loop carries the t alone (in registers) and writes the states
    // back at the end.
    float x1[kNumLanes], y1[kNumLanes];
    std::copy (std::begin (previous_input_), std::end (previous_input_), x1);
    std::copy (std::begin (previous_output_), std::end (previous_output_), y1);
    float t[kNumStages];
    for (size_t stage = 0; stage < kNumStages; ++stage)
        t[stage] = x1[stage] - kStageCoefficient[stage] * y1[stage];

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        balance += balance_step;
        feedback_amount += feedback_step;
        level += level_step;

        const float x = static_cast<float> (input[n].l + input[n].r) / 32768.0f;
        float y = x;
        if (feedback)
        {
            const float c = feedback_amount * (2.0f - feedback_amount);
            const float g = c * (2.0f - c);
            const float centred = balance - 0.5f;
            const float s = x + g * fb * (1.0f + 2.0f * centred * centred);
            y = x + g * (SoftLimit (s) - x);
        }

        // Each stage is c (in - y1) + x1 = c in + t, t depending only on the
        // last sample. So a path's output is its coefficients' product times
        // y plus the stages' t carried through the later coefficients: the
        // feedback loop then waits for one multiply-add after y instead of
        // nine in a row, and the stages' own chain (for the states the next
        // sample needs) runs beside it.
        // The carried terms as sums of independent products (each t times the
        // later coefficients of its path), not a chain through the stages.
        float carried[2][kNumStages];
        for (size_t stage = 0; stage < kNumStages; ++stage)
            carried[stage % 2][stage] = t[stage] * kCarry[stage];
        const float carried_a = SumOfPath<0> (carried[0]);
        const float carried_b = SumOfPath<1> (carried[1]);
        const float a = kPathGain[0] * y + carried_a;
        const float b = kPathGain[1] * y + carried_b;

        float state_a = y;
        float state_b = y;
        for (size_t stage = 0; stage < kNumStages; stage += 2)
        {
            const float out = kStageCoefficient[stage] * state_a + t[stage];
            if (n + 1 == kBlockSize)
                x1[stage] = state_a, y1[stage] = out;
            t[stage] = state_a - kStageCoefficient[stage] * out;
            state_a = out;
        }
        for (size_t stage = 1; stage < kNumStages; stage += 2)
        {
            const float out = kStageCoefficient[stage] * state_b + t[stage];
            if (n + 1 == kBlockSize)
                x1[stage] = state_b, y1[stage] = out;
            t[stage] = state_b - kStageCoefficient[stage] * out;
            state_b = out;
        }

        const float u = a * in_phase_[n];
        const float v = b * quadrature_[n];
        const float difference = u - v;
        const float sum = u + v;
        if (ramp_balance)
        {
            xfade_in = InterpolateUnit (lut_xfade_in, balance);
            xfade_out = InterpolateUnit (lut_xfade_out, balance);
        }
        const float wet_left = difference * xfade_in + sum * xfade_out;
        const float wet_right = sum * xfade_in + difference * xfade_out;
        fb += 0.2f * (wet_left - fb);

        const float dry = 1.0f - level;
        output[n].l = FloatToShort (wet_left + dry * (x - wet_left));
        output[n].r = FloatToShort (wet_right + dry * (x - wet_right));
    }
    feedback_ = fb;
    std::copy (x1, x1 + kNumStages, previous_input_);
    std::copy (y1, y1 + kNumStages, previous_output_);
}
} // namespace lumen
