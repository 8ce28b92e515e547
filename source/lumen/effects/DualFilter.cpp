#include "lumen/effects/DualFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/WideLanes.h"
#include "lumenkit/Units.h"

#if LUMEN_WIDE
#include <immintrin.h>
// Eight-lane vectors pass only through helpers that are always inlined, so
// the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumen
{
namespace
{
// Lowest cutoff of the law, 2.2 · 27.5 Hz, in cycles per engine sample.
constexpr float kFrequencyBase = 2.2f * 27.5f / static_cast<float> (kEngineRate);
constexpr float kPi = 3.14159265358979f;

enum Response
{
    RESPONSE_LP,
    RESPONSE_LP_DOUBLE, // two steps per sample, the second fed with the first's low-pass
    RESPONSE_HP,
    RESPONSE_HP_PADDED, // high-pass of the input at 0.35, tames the resonant top end
    RESPONSE_BP,
    RESPONSE_NOTCH
};

// One trapezoidal step on a filter's states, arranged so that each sample
// waits on as few operations as possible: both integrators move by multiples
// of the undamped high-pass v = x - (g + k)·s1 - s2 (the high-pass is h·v),
// s1 by 2gh·v and s2 by 2g·s1 + 2g²h·v. That is the update s1 ← g·hp + bp,
// s2 ← g·bp + lp multiplied out; the outputs keep their own form.
struct Svf
{
    float g, k, h;
    float gk, c1, g2, c2; // g + k, 2gh, 2g, 2g²h
    // The double step's second half, fed the first half's low-pass: its v is
    // -(a·s1 + b·v1) in terms of the first half's states and v1, and s2 moves
    // by 4g·s1 + c3·v1 - c2·(a·s1 + b·v1) over both halves.
    float a, b, g4, c3; // 2g + k, g²h + 2gh(g + k), 4g, 2g²h + 4g²h

    explicit Svf (const DualFilter::Coefficients& c)
        : g (c.g), k (c.k), h (c.h), gk (g + k), c1 (2.0f * g * h), g2 (2.0f * g), c2 (2.0f * g * g * h),
          a (2.0f * g + k), b (g * g * h + c1 * gk), g4 (4.0f * g), c3 (c2 + g2 * c1)
    {
    }

    // The response's input: the padded high-pass hears 0.35 of it.
    template <Response response, typename T> LUMEN_STEP static T Input (T x)
    {
        if constexpr (response == RESPONSE_HP_PADDED)
            return 0.35f * x;
        else
            return x;
    }

    // The output for states p1, p2 before the sample and input x (after
    // Input); lane by lane for vectors.
    template <Response response, typename T> T Output (T p1, T p2, T x) const
    {
        const T v = (x - p2) - gk * p1;
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            const T minus_v2 = a * p1 + b * v;
            const T hp = -(h * minus_v2);
            const T bp = g * hp + (p1 + c1 * v);
            return g * bp + ((p2 + g2 * p1) + c2 * v);
        }
        else
        {
            const T hp = h * v;
            const T bp = g * hp + p1;
            if constexpr (response == RESPONSE_LP)
                return g * bp + p2;
            else if constexpr (response == RESPONSE_HP || response == RESPONSE_HP_PADDED)
                return hp;
            else if constexpr (response == RESPONSE_BP)
                return bp;
            else
                return x - k * bp;
        }
    }

    // One sample's move of the states p1, p2 on input x (after Input).
    template <Response response> void Advance (float& p1, float& p2, float x) const
    {
        const float v = (x - p2) - gk * p1;
        if constexpr (response == RESPONSE_LP_DOUBLE)
        {
            const float minus_v2 = a * p1 + b * v;
            const float s1_half = p1 + c1 * v;
            p2 = ((p2 + g4 * p1) + c3 * v) - c2 * minus_v2;
            p1 = s1_half - c1 * minus_v2;
        }
        else
        {
            p2 = (p2 + g2 * p1) + c2 * v;
            p1 = p1 + c1 * v;
        }
    }
};

// One sample moves a filter's states by Δs = K·s + e·x (K = F - e·[g + k, 1],
// from Advance: F the terms in s1 alone, e those in v). The kernel holds
// both filters side by side, lanes {a.s1, a.s2, b.s1, b.s2}, and a matrix M
// of both as its diagonal {m11, m22} and its cross terms {m12, m21}, so
// M·s is diagonal·s + cross·(s with each pair swapped).
struct LaneMatrix
{
    simd::Float4 diagonal, cross;

    static simd::Float4 Swap (simd::Float4 v) { return __builtin_shufflevector (v, v, 1, 0, 3, 2); }

    simd::Float4 Times (simd::Float4 v) const { return diagonal * v + cross * Swap (v); }

    // s + M·s + u with the chain's s waiting on one product and two sums.
    simd::Float4 Step (simd::Float4 s, simd::Float4 swapped, simd::Float4 u) const
    {
        return (s + diagonal * s) + (cross * swapped + u);
    }

    // x + y + x·y: the delta of the steps of y then those of x.
    static LaneMatrix Compose (const LaneMatrix& x, const LaneMatrix& y)
    {
        return { (x.diagonal + y.diagonal) + (x.diagonal * y.diagonal + x.cross * Swap (y.cross)),
                 (x.cross + y.cross) + (x.diagonal * y.cross + x.cross * Swap (y.diagonal)) };
    }

    // x·x + 2x: the delta of twice as many steps.
    static LaneMatrix SquareDelta (const LaneMatrix& x) { return Compose (x, x); }
};

// K and e of one filter for a response, as {k11, k22}, {k12, k21}, {e1, e2}.
template <Response response> void Deltas (const Svf& f, float* diagonal, float* cross, float* e)
{
    float f11 = 0.0f, f21 = f.g2, e1 = f.c1, e2 = f.c2;
    if constexpr (response == RESPONSE_LP_DOUBLE)
    {
        f11 = -f.c1 * f.a;
        f21 = f.g4 - f.c2 * f.a;
        e1 = f.c1 - f.c1 * f.b;
        e2 = f.c3 - f.c2 * f.b;
    }
    diagonal[0] = f11 - e1 * f.gk;
    diagonal[1] = -e2;
    cross[0] = -e1;
    cross[1] = f21 - e2 * f.gk;
    e[0] = e1;
    e[1] = e2;
}

constexpr Response kLeftResponse[DualFilter::MODE_COUNT] = { RESPONSE_LP_DOUBLE, RESPONSE_LP_DOUBLE,
                                                             RESPONSE_BP,        RESPONSE_BP,
                                                             RESPONSE_LP,        RESPONSE_HP,
                                                             RESPONSE_BP,        RESPONSE_NOTCH };
constexpr Response kRightResponse[DualFilter::MODE_COUNT] = { RESPONSE_HP_PADDED, RESPONSE_BP,
                                                              RESPONSE_HP_PADDED, RESPONSE_BP,
                                                              RESPONSE_LP,        RESPONSE_HP,
                                                              RESPONSE_BP,        RESPONSE_NOTCH };
// What the kernel derives from both filters' coefficients for a pair of
// responses, as the vectors of enum Plan.
enum Plan
{
    PLAN_ONE_DIAGONAL,
    PLAN_ONE_CROSS,
    PLAN_FOUR_DIAGONAL,
    PLAN_FOUR_CROSS,
    PLAN_C0,
    PLAN_C1,
    PLAN_C2,
    PLAN_C3,
    PLAN_A_S1,
    PLAN_A_S2,
    PLAN_B_S1,
    PLAN_B_S2,
    PLAN_A_IMPULSE,
    PLAN_B_IMPULSE,
    PLAN_VECTORS
};
static_assert (PLAN_VECTORS == DualFilter::kPlanVectors, "one row of the plan per vector");

template <Response left_response, Response right_response>
void MakePlan (const DualFilter::Coefficients* filters, float (*plan)[4])
{
    using simd::Float4;
    const Svf a (filters[0]);
    const Svf b (filters[1]);
    // Four samples per step of the serial chain: s moves by M_4·s plus the
    // input terms c_3·x0 + c_2·x1 + c_1·x2 + c_0·x3, with M_n = (I + K)^n - I
    // formed as small deltas (M_2 = K² + 2K, M_4 = M_2² + 2M_2), all small
    // near DC, so the states keep their precision, and c_j = (I + K)^j·e.
    // The chain itself waits on a multiply and two additions per four
    // samples.
    float diagonal[4], cross[4], e[4];
    Deltas<left_response> (a, diagonal, cross, e);
    Deltas<right_response> (b, diagonal + 2, cross + 2, e + 2);
    const LaneMatrix one{ simd::Load4 (diagonal), simd::Load4 (cross) };
    const LaneMatrix two = LaneMatrix::SquareDelta (one);
    const LaneMatrix three = LaneMatrix::Compose (two, one);
    const LaneMatrix four = LaneMatrix::SquareDelta (two);
    const Float4 c0 = simd::Load4 (e);
    const Float4 c1 = c0 + one.Times (c0);
    const Float4 c2 = c0 + two.Times (c0);
    const Float4 c3 = c0 + three.Times (c0);

    // Each output is linear in the states before its sample and its input,
    // with the response's outputs for unit states and input as weights
    // (lanes {w1, w2} of each filter, and w3). So the four outputs of a step
    // are R·s (row j: w·(I + K)^j) plus the step's inputs through the
    // impulse response h_0 = w3, h_k = w·c_(k-1): no states inside a step
    // are formed at all.
    const Float4 w{ a.Output<left_response> (1.0f, 0.0f, 0.0f), a.Output<left_response> (0.0f, 1.0f, 0.0f),
                    b.Output<right_response> (1.0f, 0.0f, 0.0f),
                    b.Output<right_response> (0.0f, 1.0f, 0.0f) };
    const auto row = [&w] (const LaneMatrix& m)
    { return w + (w * m.diagonal + LaneMatrix::Swap (w) * LaneMatrix::Swap (m.cross)); };
    const Float4 rows[4] = { w, row (one), row (two), row (three) };
    const Float4 t0 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
    const Float4 t1 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
    const Float4 t2 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
    const Float4 t3 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
    const Float4 wc0 = w * c0, wc1 = w * c1, wc2 = w * c2;
    const Float4 vectors[PLAN_VECTORS] = {
        one.diagonal,
        one.cross,
        four.diagonal,
        four.cross,
        c0,
        c1,
        c2,
        c3,
        __builtin_shufflevector (t0, t1, 0, 1, 4, 5), // over the four samples
        __builtin_shufflevector (t0, t1, 2, 3, 6, 7),
        __builtin_shufflevector (t2, t3, 0, 1, 4, 5),
        __builtin_shufflevector (t2, t3, 2, 3, 6, 7),
        Float4{ a.Output<left_response> (0.0f, 0.0f, 1.0f), wc0[0] + wc0[1], wc1[0] + wc1[1],
                wc2[0] + wc2[1] },
        Float4{ b.Output<right_response> (0.0f, 0.0f, 1.0f), wc0[2] + wc0[3], wc1[2] + wc1[3],
                wc2[2] + wc2[3] },
    };
    for (int v = 0; v < PLAN_VECTORS; ++v)
        simd::Store4 (plan[v], vectors[v]);
}

// The plan's rows the eight-lane kernel reads, each in both halves (the
// input terms, the state weights) or in all lanes (the impulse responses).
enum WidePlan
{
    WIDE_C0 = 0,        // c0 .. c3
    WIDE_A_S1 = 4,      // a_s1, a_s2, b_s1, b_s2
    WIDE_A_IMPULSE = 8, // h0 .. h3 of the left side, then of the right
    WIDE_VECTORS = 16
};
static_assert (WIDE_VECTORS == DualFilter::kWidePlanVectors, "one row of the wide plan per vector");

void WidenPlan (const float (*plan)[4], float (*wide)[8])
{
    for (int v = 0; v < 4; ++v)
        for (int l = 0; l < 8; ++l)
        {
            wide[WIDE_C0 + v][l] = plan[PLAN_C0 + v][l % 4];
            wide[WIDE_A_S1 + v][l] = plan[PLAN_A_S1 + v][l % 4];
            wide[WIDE_A_IMPULSE + v][l] = plan[PLAN_A_IMPULSE][v];
            wide[WIDE_A_IMPULSE + 4 + v][l] = plan[PLAN_B_IMPULSE][v];
        }
}

#if LUMEN_WIDE
// The lambdas below are compiled for the wide lanes as well.
#pragma GCC push_options
#pragma GCC target("avx2")
using simd::Float8;

// The eight-lane copy of the kernel below: a vector holds eight samples of one
// side, two steps of four, so both sides' outputs take half the operations,
// the chain's input terms of two steps are formed together and the frames
// are written straight from the outputs. Every lane does the four-lane
// form's operations in its order, so both give the same bits.
LUMEN_WIDE_TARGET LUMEN_STEP Float8 Pair (simd::Float4 low, simd::Float4 high)
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

LUMEN_WIDE_TARGET LUMEN_STEP simd::Float4 LowHalf (Float8 v)
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

LUMEN_WIDE_TARGET LUMEN_STEP simd::Float4 HighHalf (Float8 v)
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// Each step's samples moved n later inside its own four, zeros shifted in.
template <int n> LUMEN_WIDE_TARGET LUMEN_STEP Float8 Later (Float8 x)
{
    return reinterpret_cast<Float8> (_mm256_slli_si256 (reinterpret_cast<__m256i> (x), 4 * n));
}

// One lane of each step's states in all four of its lanes.
template <int lane> LUMEN_WIDE_TARGET LUMEN_STEP Float8 Spread (Float8 s)
{
    return __builtin_shufflevector (s, s, lane, lane, lane, lane, 4 + lane, 4 + lane, 4 + lane, 4 + lane);
}

// The frames of eight samples, each side as WriteFrames quantises it (the
// clamps, truncation, NaN to 0), l in the low half of each word. The clamps
// keep a NaN (their second operand), which truncates to 0x80000000, whose
// low half, and whose value shifted up by 16, are 0.
LUMEN_WIDE_TARGET LUMEN_STEP __m256i FrameWords (Float8 left, Float8 right)
{
    const __m256 scale = _mm256_set1_ps (32768.0f), high = _mm256_set1_ps (32767.0f),
                 low = _mm256_set1_ps (-32768.0f);
    const auto quantise = [&](__m256 x) __attribute__ ((always_inline))
    {
        return _mm256_cvttps_epi32 (_mm256_max_ps (low, _mm256_min_ps (high, _mm256_mul_ps (x, scale))));
    };
    const __m256i l = quantise (reinterpret_cast<__m256> (left));
    const __m256i r = quantise (reinterpret_cast<__m256> (right));
    return _mm256_or_si256 (_mm256_and_si256 (l, _mm256_set1_epi32 (0xffff)), _mm256_slli_epi32 (r, 16));
}

template <Response left_response, Response right_response, bool to_frames>
LUMEN_WIDE_TARGET void KernelWide (const float (*plan)[4], const float (*wide_plan)[8], float* states,
                                   const float* left, const float* right, float* out_left, float* out_right,
                                   ShortFrame* frames, size_t size, float* last_output)
{
    using simd::Float4;
    const LaneMatrix one{ simd::Load4 (plan[PLAN_ONE_DIAGONAL]), simd::Load4 (plan[PLAN_ONE_CROSS]) };
    const LaneMatrix four{ simd::Load4 (plan[PLAN_FOUR_DIAGONAL]), simd::Load4 (plan[PLAN_FOUR_CROSS]) };
    const Float4 c0_one = simd::Load4 (plan[PLAN_C0]);
    // The eight-lane rows are read where they are used: there are more of
    // them than registers.
    const auto* wide = reinterpret_cast<const Float8*> (wide_plan);
    const Float8 &c0 = wide[WIDE_C0], &c1 = wide[WIDE_C0 + 1], &c2 = wide[WIDE_C0 + 2],
                 &c3 = wide[WIDE_C0 + 3];
    const Float8 &a_s1 = wide[WIDE_A_S1], &a_s2 = wide[WIDE_A_S1 + 1];
    const Float8 &b_s1 = wide[WIDE_A_S1 + 2], &b_s2 = wide[WIDE_A_S1 + 3];
    const Float8* h[2] = { wide + WIDE_A_IMPULSE, wide + WIDE_A_IMPULSE + 4 };

    const auto outputs = [](const Float8* hk, Float8 r1, Float8 r2, Float8 s1, Float8 s2, Float8 x)
        __attribute__ ((always_inline))
    {
        return (r1 * s1 + r2 * s2) +
               ((hk[0] * x + hk[1] * Later<1> (x)) + (hk[2] * Later<2> (x) + hk[3] * Later<3> (x)));
    };
    // The chain's input terms of both steps, ((c3 x0 + c2 x1) + c1 x2) + c0 x3,
    // each x_j the step's j-th sample of both sides, {l, l, r, r}.
    const auto inputs = [&](Float8 x_l, Float8 x_r) __attribute__ ((always_inline))
    {
        const Float8 x0 = __builtin_shufflevector (x_l, x_r, 0, 0, 8, 8, 4, 4, 12, 12);
        const Float8 x1 = __builtin_shufflevector (x_l, x_r, 1, 1, 9, 9, 5, 5, 13, 13);
        const Float8 x2 = __builtin_shufflevector (x_l, x_r, 2, 2, 10, 10, 6, 6, 14, 14);
        const Float8 x3 = __builtin_shufflevector (x_l, x_r, 3, 3, 11, 11, 7, 7, 15, 15);
        return ((c3 * x0 + c2 * x1) + c1 * x2) + c0 * x3;
    };
    // Stores count (8, 4 or fewer) samples of both sides at i.
    const auto store = [&](size_t i, size_t count, Float8 y_l, Float8 y_r) __attribute__ ((always_inline))
    {
        if constexpr (to_frames)
        {
            const __m256i words = FrameWords (y_l, y_r);
            if (count == 8)
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (frames + i), words);
            else if (count == 4)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (frames + i), _mm256_castsi256_si128 (words));
            else
            {
                uint32_t lanes[8];
                std::memcpy (lanes, &words, sizeof (lanes));
                for (size_t q = 0; q < count; ++q)
                    std::memcpy (frames + i + q, &lanes[q], sizeof (ShortFrame));
            }
        }
        else if (count == 8)
        {
            simd::StoreV (out_left + i, y_l);
            simd::StoreV (out_right + i, y_r);
        }
        else if (count == 4)
        {
            simd::Store4 (out_left + i, LowHalf (y_l));
            simd::Store4 (out_right + i, LowHalf (y_r));
        }
        else
            for (size_t q = 0; q < count; ++q)
            {
                out_left[i + q] = y_l[q];
                out_right[i + q] = y_r[q];
            }
    };

    // The chain keeps its states twice, as they are (s) and with each pair
    // swapped (w, moved by the same step with its lanes swapped), so that a
    // step waits on one product and two sums and on no shuffle.
    const LaneMatrix four_swapped{ LaneMatrix::Swap (four.diagonal), LaneMatrix::Swap (four.cross) };
    const auto advance = [&four, &four_swapped ](Float4 & s, Float4 & w, Float4 u, Float4 u_swapped)
        __attribute__ ((always_inline))
    {
        const Float4 s_next = four.Step (s, w, u);
        w = four_swapped.Step (w, s, u_swapped);
        s = s_next;
    };
    const auto swap_pairs = [](Float8 v) __attribute__ ((always_inline))
    {
        return __builtin_shufflevector (v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    };

    Float4 s = simd::Load4 (states);
    Float4 w = LaneMatrix::Swap (s);
    Float8 y_l{}, y_r{};
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        const Float8 x_l = Svf::Input<left_response> (simd::LoadV<Float8> (left + i));
        const Float8 x_r = Svf::Input<right_response> (simd::LoadV<Float8> (right + i));
        const Float8 u = inputs (x_l, x_r);
        const Float8 u_swapped = swap_pairs (u);
        const Float4 s_before = s;
        advance (s, w, LowHalf (u), LowHalf (u_swapped));
        const Float8 s_both = Pair (s_before, s);
        y_l = outputs (h[0], a_s1, a_s2, Spread<0> (s_both), Spread<1> (s_both), x_l);
        y_r = outputs (h[1], b_s1, b_s2, Spread<2> (s_both), Spread<3> (s_both), x_r);
        store (i, 8, y_l, y_r);
        advance (s, w, HighHalf (u), HighHalf (u_swapped));
    }
    const Float4 zero = simd::Splat4 (0.0f);
    if (i + 4 <= size)
    {
        const Float8 x_l = Svf::Input<left_response> (Pair (simd::Load4 (left + i), zero));
        const Float8 x_r = Svf::Input<right_response> (Pair (simd::Load4 (right + i), zero));
        const Float8 s_both = Pair (s, s);
        y_l = outputs (h[0], a_s1, a_s2, Spread<0> (s_both), Spread<1> (s_both), x_l);
        y_r = outputs (h[1], b_s1, b_s2, Spread<2> (s_both), Spread<3> (s_both), x_r);
        store (i, 4, y_l, y_r);
        const Float8 u = inputs (x_l, x_r);
        advance (s, w, LowHalf (u), LowHalf (swap_pairs (u)));
        i += 4;
    }
    if (i < size)
    {
        // A short last step on zeros past the end, which reach neither its
        // outputs nor, stepped sample by sample, its states.
        const size_t count = size - i;
        float padded[2][8] = {};
        std::copy (left + i, left + size, padded[0]);
        std::copy (right + i, right + size, padded[1]);
        const Float8 x_l = Svf::Input<left_response> (simd::LoadV<Float8> (padded[0]));
        const Float8 x_r = Svf::Input<right_response> (simd::LoadV<Float8> (padded[1]));
        const Float8 s_both = Pair (s, s);
        y_l = outputs (h[0], a_s1, a_s2, Spread<0> (s_both), Spread<1> (s_both), x_l);
        y_r = outputs (h[1], b_s1, b_s2, Spread<2> (s_both), Spread<3> (s_both), x_r);
        store (i, count, y_l, y_r);
        for (size_t q = 0; q < count; ++q)
        {
            const Float4 x{ x_l[q], x_l[q], x_r[q], x_r[q] };
            s = one.Step (s, LaneMatrix::Swap (s), c0_one * x);
        }
        i += count;
    }
    if (size > 0)
    {
        // The last store held the block's last sample in lane (size - 1) % 8
        // (8 samples), % 4 (4 samples) or of the short step.
        const size_t rest = size % 8;
        const size_t lane = rest == 0 ? 7 : rest > 4 ? rest - 5 : rest - 1;
        last_output[0] = y_l[lane];
        last_output[1] = y_r[lane];
    }
    simd::Store4 (states, s);
}
#pragma GCC pop_options
#endif

typedef void (*PlanFn) (const DualFilter::Coefficients* filters, float (*plan)[4]);
template <int32_t... modes>
constexpr std::array<PlanFn, sizeof...(modes)> PlanTable (std::integer_sequence<int32_t, modes...>)
{
    return { &MakePlan<kLeftResponse[modes], kRightResponse[modes]>... };
}
constexpr auto kPlanTable = PlanTable (std::make_integer_sequence<int32_t, DualFilter::MODE_COUNT>{});

#if LUMEN_WIDE
typedef void (*WideFn) (const float (*plan)[4], const float (*wide_plan)[8], float* states, const float* left,
                        const float* right, float* out_left, float* out_right, ShortFrame* frames,
                        size_t size, float* last_output);
template <bool to_frames, int32_t... modes>
constexpr std::array<WideFn, sizeof...(modes)> WideTable (std::integer_sequence<int32_t, modes...>)
{
    return { &KernelWide<kLeftResponse[modes], kRightResponse[modes], to_frames>... };
}
constexpr auto kWideTable = WideTable<false> (std::make_integer_sequence<int32_t, DualFilter::MODE_COUNT>{});
constexpr auto kWideFramesTable =
    WideTable<true> (std::make_integer_sequence<int32_t, DualFilter::MODE_COUNT>{});
#endif
} // namespace

const DualFilter::KernelFn DualFilter::kernel_table_[MODE_COUNT] = {
    &DualFilter::Kernel<0>, &DualFilter::Kernel<1>, &DualFilter::Kernel<2>, &DualFilter::Kernel<3>,
    &DualFilter::Kernel<4>, &DualFilter::Kernel<5>, &DualFilter::Kernel<6>, &DualFilter::Kernel<7>,
};

void DualFilter::Init()
{
    for (Coefficients& c : coefficients_)
        c = Coefficients{ 0.03142751f, 0.01f, 0.9986998f };
    std::fill (std::begin (states_), std::end (states_), 0.0f);
    knobs_held_[0] = false;
    knobs_held_[1] = false;
    mode_ = MODE_LP;
    plan_mode_ = -1;
    plan_stale_ = true;
    last_output_[0] = 0.0f;
    last_output_[1] = 0.0f;
}

void DualFilter::SetCoefficients (int filter, float g, float k)
{
    knobs_held_[filter] = false;
    Derive (filter, g, k);
}

void DualFilter::ApplyKnobs (int filter, float cutoff, float resonance)
{
    const float knobs[2] = { cutoff, resonance };
    Derive (filter, Gain (Frequency (cutoff)), Damping (resonance));
    std::memcpy (knobs_[filter], knobs, sizeof (knobs));
    knobs_held_[filter] = true;
}

void DualFilter::Derive (int filter, float g, float k)
{
    Coefficients& c = coefficients_[filter];
    c.g = g;
    c.k = k;
    c.h = 1.0f / (1.0f + g * k + g * g);
    plan_stale_ = true;
}

float DualFilter::Frequency (float v)
{
    // The pitch table covers -128..127 semitones; the law needs 0..120.
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return kFrequencyBase * lumenkit::SemitonesToRatio (120.0f * v);
}

float DualFilter::Gain (float frequency)
{
    return frequency * (kPi + 11.583945f * frequency * frequency);
}

float DualFilter::Damping (float resonance)
{
    resonance = resonance < 0.0f ? 0.0f : resonance > 1.0f ? 1.0f : resonance;
    const float j = std::exp ((resonance - 0.75f) * 3.0f);
    return 1.0f / ((0.5f * j - 0.05f) * 48.0f + 0.125f);
}

void DualFilter::Process (const float* left, const float* right, float* out_left, float* out_right,
                          size_t size)
{
    Run (left, right, out_left, out_right, nullptr, size);
}

void DualFilter::ProcessToFrames (const float* left, const float* right, ShortFrame* output)
{
    Run (left, right, nullptr, nullptr, output, kBlockSize);
}

inline void DualFilter::Run (const float* left, const float* right, float* out_left, float* out_right,
                             ShortFrame* frames, size_t size)
{
    // The knobs rest most of the time: a new plan only when the mode or a
    // coefficient has been set since the last one.
    const auto mode = static_cast<size_t> (mode_);
    if (plan_stale_ || plan_mode_ != mode_)
    {
        kPlanTable[mode](coefficients_, plan_);
        WidenPlan (plan_, wide_plan_);
        plan_mode_ = mode_;
        plan_stale_ = false;
    }
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        (frames != nullptr ? kWideFramesTable : kWideTable)[mode](
            plan_, wide_plan_, states_, left, right, out_left, out_right, frames, size, last_output_);
        return;
    }
#endif
    (this->*kernel_table_[mode]) (left, right, out_left, out_right, frames, size);
}

template <int32_t mode>
void DualFilter::Kernel (const float* left, const float* right, float* out_left, float* out_right,
                         ShortFrame* frames, size_t size)
{
    using simd::Float4;
    constexpr Response left_response = kLeftResponse[mode];
    constexpr Response right_response = kRightResponse[mode];
    float scratch[2][kBlockSize];
    if (frames != nullptr)
    {
        out_left = scratch[0];
        out_right = scratch[1];
    }
    const LaneMatrix one{ simd::Load4 (plan_[PLAN_ONE_DIAGONAL]), simd::Load4 (plan_[PLAN_ONE_CROSS]) };
    const LaneMatrix four{ simd::Load4 (plan_[PLAN_FOUR_DIAGONAL]), simd::Load4 (plan_[PLAN_FOUR_CROSS]) };
    const Float4 c0 = simd::Load4 (plan_[PLAN_C0]);
    const Float4 c1 = simd::Load4 (plan_[PLAN_C1]);
    const Float4 c2 = simd::Load4 (plan_[PLAN_C2]);
    const Float4 c3 = simd::Load4 (plan_[PLAN_C3]);
    const Float4 a_s1 = simd::Load4 (plan_[PLAN_A_S1]);
    const Float4 a_s2 = simd::Load4 (plan_[PLAN_A_S2]);
    const Float4 b_s1 = simd::Load4 (plan_[PLAN_B_S1]);
    const Float4 b_s2 = simd::Load4 (plan_[PLAN_B_S2]);
    Float4 h[2][4];
    for (int side = 0; side < 2; ++side)
    {
        const Float4 impulse = simd::Load4 (plan_[PLAN_A_IMPULSE + side]);
        for (int k = 0; k < 4; ++k)
            h[side][k] = simd::Splat4 (impulse[k]);
    }
    const Float4 zero = simd::Splat4 (0.0f);
    // Outputs of four samples with inputs x from states s1, s2 before them.
    const auto outputs = [&zero] (const Float4* hk, Float4 r1, Float4 r2, float s1, float s2, Float4 x)
    {
        const Float4 x1 = __builtin_shufflevector (x, zero, 4, 0, 1, 2); // x one sample later
        const Float4 x2 = __builtin_shufflevector (x, zero, 4, 5, 0, 1);
        const Float4 x3 = __builtin_shufflevector (x, zero, 4, 5, 6, 0);
        return (r1 * s1 + r2 * s2) + ((hk[0] * x + hk[1] * x1) + (hk[2] * x2 + hk[3] * x3));
    };

    // One step of four samples from inputs x_l, x_r: the outputs, and the
    // input terms of the chain's move.
    Float4 s = simd::Load4 (states_);
    const auto step = [&] (Float4 x_l, Float4 x_r, Float4& y_l, Float4& y_r, Float4 (&inputs)[4])
    {
        x_l = Svf::Input<left_response> (x_l);
        x_r = Svf::Input<right_response> (x_r);
        y_l = outputs (h[0], a_s1, a_s2, s[0], s[1], x_l);
        y_r = outputs (h[1], b_s1, b_s2, s[2], s[3], x_r);
        inputs[0] = __builtin_shufflevector (x_l, x_r, 0, 0, 4, 4);
        inputs[1] = __builtin_shufflevector (x_l, x_r, 1, 1, 5, 5);
        inputs[2] = __builtin_shufflevector (x_l, x_r, 2, 2, 6, 6);
        inputs[3] = __builtin_shufflevector (x_l, x_r, 3, 3, 7, 7);
    };
    size_t i = 0;
    for (; i + 4 <= size; i += 4)
    {
        Float4 y_l, y_r, x[4];
        step (simd::Load4 (left + i), simd::Load4 (right + i), y_l, y_r, x);
        simd::Store4 (out_left + i, y_l);
        simd::Store4 (out_right + i, y_r);
        s = four.Step (s, LaneMatrix::Swap (s), ((c3 * x[0] + c2 * x[1]) + c1 * x[2]) + c0 * x[3]);
    }
    if (i < size)
    {
        // A short last step on zeros past the end, which reach neither its
        // outputs nor, stepped sample by sample, its states.
        const size_t count = size - i;
        float padded[2][4] = {};
        std::copy (left + i, left + size, padded[0]);
        std::copy (right + i, right + size, padded[1]);
        Float4 y_l, y_r, x[4];
        step (simd::Load4 (padded[0]), simd::Load4 (padded[1]), y_l, y_r, x);
        for (size_t q = 0; q < count; ++q)
        {
            out_left[i + q] = y_l[q];
            out_right[i + q] = y_r[q];
            s = one.Step (s, LaneMatrix::Swap (s), c0 * x[q]);
        }
    }
    if (size > 0)
    {
        last_output_[0] = out_left[size - 1];
        last_output_[1] = out_right[size - 1];
    }
    simd::Store4 (states_, s);
    if (frames != nullptr)
        WriteFrames (out_left, 32768.0f, out_right, 32768.0f, frames);
}
} // namespace lumen
