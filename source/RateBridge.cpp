#include "RateBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <cassert>

#include "lumen/vector/WideLanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if LUMEN_WIDE
#include <immintrin.h>
#endif

namespace fenn
{
namespace
{
constexpr double pointScale = 4294967296.0; // 2^32: the read point's fractional bits

uint64_t toPoint (double samples) noexcept
{
    return static_cast<uint64_t> (std::llround (samples * pointScale));
}

float fractionOf (uint64_t x) noexcept
{
    return static_cast<float> (static_cast<int32_t> (static_cast<uint32_t> (x) >> 8)) * (1.0f / 16777216.0f);
}

// Lagrange basis for the nodes -2, -1, 0, 1, 2 evaluated at t in [0, 1).
void lagrangeWeights (float t, float* w) noexcept
{
    const float p = t + 2.0f, q = t + 1.0f, r = t - 1.0f, u = t - 2.0f;
    const float pq = p * q, ru = r * u;
    w[0] = t * q * ru * (1.0f / 24.0f);
    w[1] = -p * t * ru * (1.0f / 6.0f);
    w[2] = pq * ru * 0.25f;
    w[3] = -pq * t * u * (1.0f / 6.0f);
    w[4] = pq * t * r * (1.0f / 24.0f);
}

// One output from five taps at s, summed in the order every path uses.
inline float interpolate (const float* w, const float* s) noexcept
{
    return w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3] + w[4] * s[4];
}
#if LUMEN_WIDE
// Eight outputs at a time for steps below 7/3 (every host rate above 41.1 kHz,
// both ways), with each tap a lane permutation of a load or two instead of a
// gather. The same products and sums in the same order as lagrangeWeights and
// interpolate, and no fused multiply-adds (the target does not include them).
// Returns the outputs it made; stops short of the buffer's last samples.
//   oneWindow (step < 1): the eight oldest taps lie within eight samples, and
//     tap j of all eight is one permutation of the eight samples from j on;
//   twoWindows (step < 1.4): all taps lie within sixteen samples, two loads;
//   twoGroups (step < 7/3): four outputs' oldest taps lie within eight
//     samples, so each half of the lanes permutes its own load.
enum class Lanes8
{
    oneWindow,
    twoWindows,
    twoGroups
};
constexpr double wideStepLimit = 7.0 / 3.0;

// Channels kFirst up to (not including) kEnd: both, or one of them alone.
template <Lanes8 kind, int kFirst, int kEnd>
LUMEN_WIDE_TARGET int readEight (const float* d0, const float* d1, float* a, float* b, int n, uint64_t& point,
                                 uint64_t step, int size) noexcept
{
    const __m256 two = _mm256_set1_ps (2.0f), one = _mm256_set1_ps (1.0f), sign = _mm256_set1_ps (-0.0f);
    const __m256 sixth = _mm256_set1_ps (1.0f / 6.0f), twentyFourth = _mm256_set1_ps (1.0f / 24.0f),
                 quarter = _mm256_set1_ps (0.25f), fractionScale = _mm256_set1_ps (1.0f / 16777216.0f);
    const auto stepLow = static_cast<uint32_t> (step);
    __m256i laneSteps;
    {
        alignas (32) uint32_t lows[8];
        for (uint32_t k = 0; k < 8; ++k)
            lows[k] = k * stepLow;
        laneSteps = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lows));
    }
    const auto s64 = static_cast<long long> (step);
    const __m256i firstFour = _mm256_setr_epi64x (0, s64, 2 * s64, 3 * s64);
    const __m256i lastFour = _mm256_setr_epi64x (4 * s64, 5 * s64, 6 * s64, 7 * s64);
    const __m256i lowWords = _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i seven = _mm256_set1_epi32 (7);

    uint64_t x = point;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const int k0 = static_cast<int> (x >> 32) - 2;
        const int k4 = static_cast<int> ((x + 4 * step) >> 32) - 2;
        const int k7 = static_cast<int> ((x + 7 * step) >> 32) - 2;
        if (k0 + 16 > size || k7 + 12 > size)
            break;
        const auto low32 = static_cast<uint32_t> (x);
        const __m256i low = _mm256_add_epi32 (_mm256_set1_epi32 (static_cast<int> (low32)), laneSteps);
        const __m256 t = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srli_epi32 (low, 8)), fractionScale);

        // Each output's oldest tap relative to the first's: the whole part of
        // its point, counted from the first's whole sample.
        const __m256i from = _mm256_set1_epi64x (static_cast<long long> (low32));
        const __m256i near = _mm256_permutevar8x32_epi32 (_mm256_srli_epi64 (_mm256_add_epi64 (from, firstFour), 32), lowWords);
        const __m256i far = _mm256_permutevar8x32_epi32 (_mm256_srli_epi64 (_mm256_add_epi64 (from, lastFour), 32), lowWords);
        const __m256i offsets = _mm256_permute2x128_si256 (near, far, 0x20);
        x += 8 * step;

        const __m256 p = _mm256_add_ps (t, two), q = _mm256_add_ps (t, one), r = _mm256_sub_ps (t, one),
                     u = _mm256_sub_ps (t, two);
        const __m256 pq = _mm256_mul_ps (p, q), ru = _mm256_mul_ps (r, u);
        const __m256 w[5] = {
            _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (t, q), ru), twentyFourth),
            _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_xor_ps (p, sign), t), ru), sixth),
            _mm256_mul_ps (_mm256_mul_ps (pq, ru), quarter),
            _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_xor_ps (pq, sign), t), u), sixth),
            _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (pq, t), r), twentyFourth),
        };
        const float* const sources[2] = { d0, d1 };
        float* const outs[2] = { a, b };
        constexpr int firstChannel = kFirst, channels = kEnd;
        if constexpr (kind == Lanes8::twoGroups)
        {
            // The upper four count from their own oldest tap.
            const __m256i upper = _mm256_setr_epi32 (0, 0, 0, 0, -1, -1, -1, -1);
            const __m256i relative = _mm256_sub_epi32 (
                offsets, _mm256_and_si256 (_mm256_permutevar8x32_epi32 (offsets, _mm256_set1_epi32 (4)), upper));
            for (int ch = firstChannel; ch < channels; ++ch)
            {
                const float* lo = sources[ch] + k0;
                const float* hi = sources[ch] + k4;
                __m256 sum = _mm256_setzero_ps();
                for (int j = 0; j < 5; ++j)
                {
                    const __m256 tap = _mm256_blend_ps (_mm256_permutevar8x32_ps (_mm256_loadu_ps (lo + j), relative),
                                                        _mm256_permutevar8x32_ps (_mm256_loadu_ps (hi + j), relative), 0xF0);
                    const __m256 product = _mm256_mul_ps (w[j], tap);
                    sum = j == 0 ? product : _mm256_add_ps (sum, product);
                }
                _mm256_storeu_ps (outs[ch] + i, sum);
            }
            continue;
        }
        if constexpr (kind == Lanes8::oneWindow)
        {
            for (int ch = firstChannel; ch < channels; ++ch)
            {
                const float* d = sources[ch] + k0;
                __m256 sum = _mm256_mul_ps (w[0], _mm256_permutevar8x32_ps (_mm256_loadu_ps (d), offsets));
                for (int j = 1; j < 5; ++j)
                    sum = _mm256_add_ps (sum, _mm256_mul_ps (w[j], _mm256_permutevar8x32_ps (_mm256_loadu_ps (d + j), offsets)));
                _mm256_storeu_ps (outs[ch] + i, sum);
            }
            continue;
        }
        __m256i index[5];
        __m256 beyond[5];
        for (int j = 0; j < 5; ++j)
        {
            index[j] = _mm256_add_epi32 (offsets, _mm256_set1_epi32 (j));
            beyond[j] = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (index[j], seven));
        }
        for (int ch = firstChannel; ch < channels; ++ch)
        {
            const __m256 nearer = _mm256_loadu_ps (sources[ch] + k0), farther = _mm256_loadu_ps (sources[ch] + k0 + 8);
            __m256 sum = _mm256_setzero_ps();
            for (int j = 0; j < 5; ++j)
            {
                const __m256 tap = _mm256_blendv_ps (_mm256_permutevar8x32_ps (nearer, index[j]),
                                                     _mm256_permutevar8x32_ps (farther, index[j]), beyond[j]);
                const __m256 product = _mm256_mul_ps (w[j], tap);
                sum = j == 0 ? product : _mm256_add_ps (sum, product);
            }
            _mm256_storeu_ps (outs[ch] + i, sum);
        }
    }
    point = x;
    return i;
}

#endif
} // namespace

void LagrangeFifo::prepare (int capacity, double readStep, int primedZeros, double lead)
{
    // Twice the room, so the kept tail moves to the front only now and then.
    const auto size = static_cast<size_t> (2 * (std::max (capacity, 64) + primedZeros) + 16);
    for (auto& d : data)
        d.assign (size, 0.0f);
    end = 4 + std::max (primedZeros, 0);
    taken = 4;
    point = toPoint (2.0 + lead);
    step = toPoint (readStep);
}

void LagrangeFifo::ensureRoom (int n) noexcept
{
    const auto size = static_cast<int> (data[0].size());
    if (end + n <= size)
        return;

    // Everything before the next output's oldest tap is done with.
    const int keep = std::min (static_cast<int> (point >> 32) - 2, taken);
    if (keep > 0)
    {
        for (auto& d : data)
            std::memmove (d.data(), d.data() + keep, static_cast<size_t> (end - keep) * sizeof (float));
        end -= keep;
        taken -= keep;
        point -= static_cast<uint64_t> (keep) << 32;
    }
    // Only a fill beyond what prepare was told of gets here.
    if (end + n > size)
        for (auto& d : data)
            d.resize (static_cast<size_t> (2 * (end + n)), 0.0f);
}

void LagrangeFifo::write (const float* a, const float* b, int n) noexcept
{
    ensureRoom (n);
    std::copy (a, a + n, back (0));
    std::copy (b, b + n, back (1));
    commit (n);
}

void LagrangeFifo::padFront (int count) noexcept
{
    if (count <= 0)
        return;
    ensureRoom (count);
    for (auto& d : data)
    {
        std::memmove (d.data() + taken + count, d.data() + taken, static_cast<size_t> (end - taken) * sizeof (float));
        std::fill (d.data() + taken, d.data() + taken + count, 0.0f);
    }
    end += count;
}

void LagrangeFifo::read (float* a, float* b, int n) noexcept
{
    if (n <= 0)
        return;

    // Steps of exactly a half or two samples (48 or 192 kHz against 96 kHz)
    // repeat their fractions, so the taps need no gathering.
    if (step == (uint64_t { 1 } << 31))
    {
        readHalfSteps (a, b, n);
        return;
    }
    if (step == (uint64_t { 2 } << 32))
    {
        readDoubleSteps (a, b, n);
        return;
    }

    // Output i reads around point + i step: its oldest tap is the whole part
    // minus two, its fraction the top 24 of the 32 fractional bits.
    const uint64_t first = point;
    const uint64_t last = first + step * static_cast<uint64_t> (n - 1);
    point = first + step * static_cast<uint64_t> (n);
    taken = std::max (taken, static_cast<int> (last >> 32) - 2 + 5);
    // The callers size their requests so the FIFO never runs dry.
    assert (taken <= end);

    // The vector path below computes the same products as lagrangeWeights in
    // the same order.

    const float* d0 = data[0].data();
    const float* d1 = data[1].data();
    uint64_t x = first;
    int i = 0;
#if LUMEN_WIDE
    if (static_cast<double> (step) < wideStepLimit * pointScale && lumen::simd::WideLanes())
    {
        const int size = static_cast<int> (data[0].size());
        auto eight = [&] (auto kind) {
            constexpr Lanes8 k = decltype (kind)::value;
            if (a == nullptr)
                return readEight<k, 1, 2> (d0, d1, a, b, n, x, step, size);
            if (b == nullptr)
                return readEight<k, 0, 1> (d0, d1, a, b, n, x, step, size);
            return readEight<k, 0, 2> (d0, d1, a, b, n, x, step, size);
        };
        if (step < (uint64_t { 1 } << 32))
            i = eight (std::integral_constant<Lanes8, Lanes8::oneWindow>());
        else if (static_cast<double> (step) < 1.4 * pointScale)
            i = eight (std::integral_constant<Lanes8, Lanes8::twoWindows>());
        else
            i = eight (std::integral_constant<Lanes8, Lanes8::twoGroups>());
    }
#endif
#if defined(__SSE2__)
    // Four outputs at a time: their first four taps are four unaligned loads,
    // turned into one vector per tap. The sums run in the same order as below,
    // so the result does not depend on which outputs took this path. The four
    // fractions come from the low words of the read points, which wrap as
    // 32-bit lanes do.
    const __m128 two = _mm_set1_ps (2.0f), one = _mm_set1_ps (1.0f), sign = _mm_set1_ps (-0.0f);
    const __m128 sixth = _mm_set1_ps (1.0f / 6.0f), twentyFourth = _mm_set1_ps (1.0f / 24.0f),
                 quarter = _mm_set1_ps (0.25f), fractionScale = _mm_set1_ps (1.0f / 16777216.0f);
    const auto stepLow = static_cast<uint32_t> (step);
    const __m128i laneSteps = _mm_setr_epi32 (0, static_cast<int> (stepLow), static_cast<int> (2u * stepLow),
                                              static_cast<int> (3u * stepLow));
    for (; i + 4 <= n; i += 4)
    {
        const __m128i low = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (static_cast<uint32_t> (x))), laneSteps);
        const __m128 t = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (low, 8)), fractionScale);
        const int k0 = static_cast<int> (x >> 32) - 2;
        const int k1 = static_cast<int> ((x + step) >> 32) - 2;
        const int k2 = static_cast<int> ((x + 2 * step) >> 32) - 2;
        const int k3 = static_cast<int> ((x + 3 * step) >> 32) - 2;
        x += 4 * step;

        const __m128 p = _mm_add_ps (t, two), q = _mm_add_ps (t, one), r = _mm_sub_ps (t, one),
                     u = _mm_sub_ps (t, two);
        const __m128 pq = _mm_mul_ps (p, q), ru = _mm_mul_ps (r, u);
        const __m128 w0 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (t, q), ru), twentyFourth);
        const __m128 w1 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_xor_ps (p, sign), t), ru), sixth);
        const __m128 w2 = _mm_mul_ps (_mm_mul_ps (pq, ru), quarter);
        const __m128 w3 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_xor_ps (pq, sign), t), u), sixth);
        const __m128 w4 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (pq, t), r), twentyFourth);
        auto channel = [&] (const float* d, float* out) noexcept {
            __m128 t0 = _mm_loadu_ps (d + k0), t1 = _mm_loadu_ps (d + k1), t2 = _mm_loadu_ps (d + k2),
                   t3 = _mm_loadu_ps (d + k3);
            _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
            const __m128 t4 = _mm_setr_ps (d[k0 + 4], d[k1 + 4], d[k2 + 4], d[k3 + 4]);
            __m128 sum = _mm_mul_ps (w0, t0);
            sum = _mm_add_ps (sum, _mm_mul_ps (w1, t1));
            sum = _mm_add_ps (sum, _mm_mul_ps (w2, t2));
            sum = _mm_add_ps (sum, _mm_mul_ps (w3, t3));
            sum = _mm_add_ps (sum, _mm_mul_ps (w4, t4));
            _mm_storeu_ps (out + i, sum);
        };
        if (a != nullptr)
            channel (d0, a);
        if (b != nullptr)
            channel (d1, b);
    }
#endif
    for (; i < n; ++i, x += step)
    {
        float w[5];
        lagrangeWeights (fractionOf (x), w);
        const int k = static_cast<int> (x >> 32) - 2;
        if (a != nullptr)
            a[i] = interpolate (w, d0 + k);
        if (b != nullptr)
            b[i] = interpolate (w, d1 + k);
    }
}

namespace
{
// At a fraction of exactly 0 the weights are 0, -0, 1, 0, -0: the output is its
// centre tap (the sums differ only for a centre of -0 among zero taps, which
// no quantiser or mix downstream tells apart).
bool isCentreTap (const float* w) noexcept { return w[0] == 0.0f && w[1] == 0.0f && w[2] == 1.0f && w[3] == 0.0f && w[4] == 0.0f; }

#if defined(__SSE2__)
// Four outputs from five taps at s .. s + 4 with fixed weights, summed in
// the order interpolate uses.
template <bool centreOnly>
inline __m128 fourOutputs (const float* s, const __m128* w) noexcept
{
    if constexpr (centreOnly)
        return _mm_loadu_ps (s + 2);
    __m128 sum = _mm_mul_ps (w[0], _mm_loadu_ps (s));
    sum = _mm_add_ps (sum, _mm_mul_ps (w[1], _mm_loadu_ps (s + 1)));
    sum = _mm_add_ps (sum, _mm_mul_ps (w[2], _mm_loadu_ps (s + 2)));
    sum = _mm_add_ps (sum, _mm_mul_ps (w[3], _mm_loadu_ps (s + 3)));
    return _mm_add_ps (sum, _mm_mul_ps (w[4], _mm_loadu_ps (s + 4)));
}

#if LUMEN_WIDE
// Sixteen outputs at a time: eight even and eight odd, the same sums.
template <bool centreOnly>
LUMEN_WIDE_TARGET inline __m256 eightOutputs (const float* s, const __m256* w) noexcept
{
    if constexpr (centreOnly)
        return _mm256_loadu_ps (s + 2);
    __m256 sum = _mm256_mul_ps (w[0], _mm256_loadu_ps (s));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w[1], _mm256_loadu_ps (s + 1)));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w[2], _mm256_loadu_ps (s + 2)));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w[3], _mm256_loadu_ps (s + 3)));
    return _mm256_add_ps (sum, _mm256_mul_ps (w[4], _mm256_loadu_ps (s + 4)));
}

template <bool evenCentre, bool oddCentre>
LUMEN_WIDE_TARGET int halfStepLanes8 (const float* even, const float* odd, const float* w0, const float* w1,
                                      float* out, int n) noexcept
{
    __m256 e[5], o[5];
    for (int k = 0; k < 5; ++k)
        e[k] = _mm256_set1_ps (w0[k]), o[k] = _mm256_set1_ps (w1[k]);
    int j = 0;
    for (; 2 * j + 16 <= n; j += 8)
    {
        const __m256 se = eightOutputs<evenCentre> (even + j, e);
        const __m256 so = eightOutputs<oddCentre> (odd + j, o);
        const __m256 lo = _mm256_unpacklo_ps (se, so), hi = _mm256_unpackhi_ps (se, so);
        _mm256_storeu_ps (out + 2 * j, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (out + 2 * j + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
    return j;
}
#endif

#if LUMEN_WIDE
// Outputs i = frames 2 + 2i, eight at a time; the loads reach frame 2i + 17,
// which must lie below available.
LUMEN_WIDE_TARGET int everyOtherFrame8 (const float* d, float* out, int n, int available) noexcept
{
    int i = 0;
    for (; i + 8 <= n && 2 * i + 18 <= available; i += 8)
    {
        const float* s = d + 2 * i + 2;
        const __m256 pairs = _mm256_shuffle_ps (_mm256_loadu_ps (s), _mm256_loadu_ps (s + 8), _MM_SHUFFLE (2, 0, 2, 0));
        _mm256_storeu_ps (out + i, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (pairs), 0xD8)));
    }
    return i;
}
#endif

template <bool evenCentre, bool oddCentre>
int halfStepLanes (const float* even, const float* odd, const float* w0, const float* w1, float* out, int n) noexcept
{
    int j = 0;
#if LUMEN_WIDE
    if (lumen::simd::WideLanes())
        j = halfStepLanes8<evenCentre, oddCentre> (even, odd, w0, w1, out, n);
#endif
    const __m128 e[5] = { _mm_set1_ps (w0[0]), _mm_set1_ps (w0[1]), _mm_set1_ps (w0[2]), _mm_set1_ps (w0[3]), _mm_set1_ps (w0[4]) };
    const __m128 o[5] = { _mm_set1_ps (w1[0]), _mm_set1_ps (w1[1]), _mm_set1_ps (w1[2]), _mm_set1_ps (w1[3]), _mm_set1_ps (w1[4]) };
    for (; 2 * j + 8 <= n; j += 4)
    {
        const __m128 se = fourOutputs<evenCentre> (even + j, e);
        const __m128 so = fourOutputs<oddCentre> (odd + j, o);
        _mm_storeu_ps (out + 2 * j, _mm_unpacklo_ps (se, so));
        _mm_storeu_ps (out + 2 * j + 4, _mm_unpackhi_ps (se, so));
    }
    return 2 * j;
}
#endif
} // namespace

void LagrangeFifo::readHalfSteps (float* a, float* b, int n) noexcept
{
    // Even outputs share one fraction and walk the taps one sample per pair of
    // outputs, odd outputs likewise with the other fraction.
    const uint64_t x0 = point, x1 = point + step;
    const int base0 = static_cast<int> (x0 >> 32) - 2, base1 = static_cast<int> (x1 >> 32) - 2;
    float w0[5], w1[5];
    lagrangeWeights (fractionOf (x0), w0);
    lagrangeWeights (fractionOf (x1), w1);
    const int last = n - 1;
    taken = std::max (taken, (last % 2 == 0 ? base0 : base1) + last / 2 + 5);
    point += step * static_cast<uint64_t> (n);
    assert (taken <= end);

    // A 48 kHz host reads the even outputs right on its samples.
    const bool evenCentre = isCentreTap (w0), oddCentre = isCentreTap (w1);
    float* const outs[2] = { a, b };
    const int firstChannel = a != nullptr ? 0 : 1, channels = b != nullptr ? 2 : 1;
    for (int ch = firstChannel; ch < channels; ++ch)
    {
        const float* even = data[ch].data() + base0;
        const float* odd = data[ch].data() + base1;
        float* out = outs[ch];
        int i = 0;
#if defined(__SSE2__)
        if (evenCentre && ! oddCentre)
            i = halfStepLanes<true, false> (even, odd, w0, w1, out, n);
        else if (oddCentre && ! evenCentre)
            i = halfStepLanes<false, true> (even, odd, w0, w1, out, n);
        else if (evenCentre)
            i = halfStepLanes<true, true> (even, odd, w0, w1, out, n);
        else
            i = halfStepLanes<false, false> (even, odd, w0, w1, out, n);
#endif
        for (; i < n; ++i)
            out[i] = i % 2 == 0 ? (evenCentre ? even[i / 2 + 2] : interpolate (w0, even + i / 2))
                                : (oddCentre ? odd[i / 2 + 2] : interpolate (w1, odd + i / 2));
    }
}

void LagrangeFifo::readDoubleSteps (float* a, float* b, int n) noexcept
{
    // One fraction for all outputs; output i reads from two samples per output on.
    const int base0 = static_cast<int> (point >> 32) - 2;
    float w[5];
    lagrangeWeights (fractionOf (point), w);
    taken = std::max (taken, base0 + 2 * (n - 1) + 5);
    point += step * static_cast<uint64_t> (n);
    assert (taken <= end);

    // Back to a 48 kHz host the read points fall on frames: every other frame.
    const bool centre = isCentreTap (w);
    float* const outs[2] = { a, b };
    const int firstChannel = a != nullptr ? 0 : 1, channels = b != nullptr ? 2 : 1;
    for (int ch = firstChannel; ch < channels; ++ch)
    {
        const float* d = data[ch].data() + base0;
        float* out = outs[ch];
        int i = 0;
#if defined(__SSE2__)
        if (centre)
        {
#if LUMEN_WIDE
            if (lumen::simd::WideLanes())
                i = everyOtherFrame8 (d, out, n, end - base0);
#endif
            // Four outputs read frames 2, 4, 6, 8 from s; the loads reach 9.
            for (; i + 4 <= n && base0 + 2 * i + 10 <= end; i += 4)
            {
                const float* s = d + 2 * i;
                _mm_storeu_ps (out + i, _mm_shuffle_ps (_mm_loadu_ps (s + 2), _mm_loadu_ps (s + 6), _MM_SHUFFLE (2, 0, 2, 0)));
            }
        }
        else
        {
            const __m128 v0 = _mm_set1_ps (w[0]), v1 = _mm_set1_ps (w[1]), v2 = _mm_set1_ps (w[2]),
                         v3 = _mm_set1_ps (w[3]), v4 = _mm_set1_ps (w[4]);
            // Four outputs read taps 0..10 from s; the loads reach 11, so they stop
            // one sample short of the newest.
            for (; i + 4 <= n && base0 + 2 * i + 12 <= end; i += 4)
            {
                const float* s = d + 2 * i;
                const __m128 p = _mm_loadu_ps (s), q = _mm_loadu_ps (s + 4), r = _mm_loadu_ps (s + 8);
                const __m128 even0 = _mm_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0)); // 0 2 4 6
                const __m128 odd0 = _mm_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1));  // 1 3 5 7
                const __m128 even1 = _mm_shuffle_ps (q, r, _MM_SHUFFLE (2, 0, 2, 0)); // 4 6 8 10
                const __m128 odd1 = _mm_shuffle_ps (q, r, _MM_SHUFFLE (3, 1, 3, 1));  // 5 7 9 11
                const __m128 t2 = _mm_shuffle_ps (even0, even1, _MM_SHUFFLE (2, 1, 2, 1)); // 2 4 6 8
                const __m128 t3 = _mm_shuffle_ps (odd0, odd1, _MM_SHUFFLE (2, 1, 2, 1));   // 3 5 7 9
                __m128 sum = _mm_mul_ps (v0, even0);
                sum = _mm_add_ps (sum, _mm_mul_ps (v1, odd0));
                sum = _mm_add_ps (sum, _mm_mul_ps (v2, t2));
                sum = _mm_add_ps (sum, _mm_mul_ps (v3, t3));
                sum = _mm_add_ps (sum, _mm_mul_ps (v4, even1));
                _mm_storeu_ps (out + i, sum);
            }
        }
#endif
        for (; i < n; ++i)
            out[i] = centre ? d[2 * i + 2] : interpolate (w, d + 2 * i);
    }
}

void LagrangeFifo::window (int n, int& oldest, int& count) const noexcept
{
    oldest = static_cast<int> (point >> 32) - 2;
    const int newest = static_cast<int> ((point + step * static_cast<uint64_t> (n - 1)) >> 32) + 2;
    assert (oldest >= 0 && newest < end);
    count = newest - oldest + 1;
}

bool LagrangeFifo::channelsMatchFor (int n) const noexcept
{
    if (n <= 0)
        return true;
    int oldest, count;
    window (n, oldest, count);
    return std::memcmp (data[0].data() + oldest, data[1].data() + oldest, static_cast<size_t> (count) * sizeof (float))
           == 0;
}

bool LagrangeFifo::channelIsZeroFor (int channel, int n) const noexcept
{
    if (n <= 0)
        return true;
    int oldest, count;
    window (n, oldest, count);
    const float* d = data[channel].data() + oldest;
    int i = 0;
    uint32_t bits = 0;
#if defined(__SSE2__)
    // Sixteen samples a step, so a channel with sound answers at once.
    for (; i + 16 <= count; i += 16)
    {
        const __m128i any = _mm_or_si128 (
            _mm_or_si128 (_mm_castps_si128 (_mm_loadu_ps (d + i)), _mm_castps_si128 (_mm_loadu_ps (d + i + 4))),
            _mm_or_si128 (_mm_castps_si128 (_mm_loadu_ps (d + i + 8)), _mm_castps_si128 (_mm_loadu_ps (d + i + 12))));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (any, _mm_setzero_si128())) != 0xFFFF)
            return false;
    }
#endif
    for (; i < count; ++i)
    {
        uint32_t word;
        std::memcpy (&word, d + i, sizeof word);
        bits |= word;
    }
    return bits == 0;
}

void LagrangeFifo::readPlain (float* a, float* b, int n) noexcept
{
    for (int i = 0; i < n; ++i, point += step)
    {
        float w[5];
        lagrangeWeights (fractionOf (point), w);
        const int k = static_cast<int> (point >> 32) - 2;
        if (a != nullptr)
            a[i] = interpolate (w, data[0].data() + k);
        if (b != nullptr)
            b[i] = interpolate (w, data[1].data() + k);
        taken = std::max (taken, k + 5);
    }
}

int RateBridge::latencyFor (double hostSampleRate)
{
    const double ratio = hostSampleRate / engineRate;
    int latency = static_cast<int> (std::ceil (static_cast<double> (lumen::kBlockSize) * ratio));
    if (std::abs (hostSampleRate - engineRate) >= 0.5)
        latency += static_cast<int> (std::round (52.0 * ratio)) + 4;
    return latency;
}

RateBridge::RateBridge()
{
    prepare (hostRate, 64);
}

void RateBridge::prepare (double hostSampleRate, int maximumBlockSize)
{
    hostRate = hostSampleRate > 1.0 ? hostSampleRate : 48000.0;
    upStep = hostRate / engineRate;
    downStep = engineRate / hostRate;
    sameRate = std::abs (hostRate - engineRate) < 0.5;

    const int blockSize = std::max (maximumBlockSize, 64);
    capacity = static_cast<int> (std::ceil (blockSize / upStep)) + 64;

    // Without priming the wet path lags by 62 engine frames (the 60-frame block
    // and the down interpolator's centre, two taps behind its newest) plus the
    // up interpolator's centre, 2 host samples behind. The primed zeros, and a
    // start of the down read point the fraction of a frame that whole zeros
    // cannot give, bring it to the reported latency, so dry and wet line up.
    const double wantedFrames = (latencyFor (hostRate) - 2.0) * downStep - 62.0;
    primed = std::max (0, static_cast<int> (std::ceil (wantedFrames - 1.0e-9)));
    const double lead = std::min (std::max (0.0, primed - wantedFrames), 0.999);

    // The room covers the largest fill for this block size, so the audio
    // thread never grows them.
    up.prepare (4 * blockSize + 64, upStep);
    down.prepare (4 * capacity + 256, downStep, primed, lead);
    for (auto& b : engineIn)
        b.assign (static_cast<size_t> (capacity), 0.0f);
    silence.assign (static_cast<size_t> (capacity), 0.0f);
}

bool RateBridge::process (const float* in0, const float* in1, float* out0, float* out1, int n, Callback callback)
{
    if (n <= 0)
        return false;

    if (sameRate)
    {
        callback (in0, in1, out0, out1, n);
        return false;
    }

    up.write (in0, in1, n);
    return pump (out0, out1, n, callback, false);
}

void RateBridge::inputRoom (int n, float*& in0, float*& in1) noexcept
{
    if (sameRate)
    {
        in0 = engineIn[0].data();
        in1 = engineIn[1].data();
        return;
    }
    up.ensureRoom (n);
    in0 = up.back (0);
    in1 = up.back (1);
}

bool RateBridge::processWritten (float* out0, float* out1, int n, Callback callback, bool sameInputs)
{
    if (n <= 0)
        return false;
    if (sameRate)
    {
        callback (engineIn[0].data(), engineIn[1].data(), out0, out1, n);
        return false;
    }
    up.commit (n);
    return pump (out0, out1, n, callback, sameInputs);
}

bool RateBridge::pump (float* out0, float* out1, int n, Callback callback, bool sameInputs)
{
    // Four host samples stay in reserve so the interpolator's taps ahead of the
    // read point are always real input.
    const double usable = static_cast<double> (up.pending()) - 4.0;
    const int frames = usable > 0.0 ? std::min (static_cast<int> (std::floor (usable / upStep)), capacity) : 0;

    if (frames >= 1)
    {
        float* const in1 = sameInputs ? engineIn[0].data() : engineIn[1].data();
        // A silent carrier (the modes that combine one with the track, with
        // no sidechain) is all +0 in the window: its interpolation could only
        // give zeros, of either sign, which the engine's 16-bit frames and
        // meters do not tell apart.
        const bool silent0 = ! sameInputs && up.channelIsZeroFor (0, frames);
        up.read (silent0 ? nullptr : engineIn[0].data(), sameInputs ? nullptr : in1, frames);
        // The engine writes straight into the back of the down FIFO.
        down.ensureRoom (frames);
        callback (silent0 ? silence.data() : engineIn[0].data(), in1, down.back (0), down.back (1), frames);
        down.commit (frames);
    }

    // Running short would mean reading past the end; a gap of zeros is the
    // audible but safe alternative.
    const int need = static_cast<int> (std::ceil (downStep * n)) + 4;
    if (down.pending() < need)
        down.padFront (need - down.pending());

    // The modes that make one signal give it back in both channels: then
    // the second is not interpolated again.
    const bool same = down.channelsMatchFor (n);
    down.read (out0, same ? nullptr : out1, n);
    return same;
}
} // namespace fenn
