#include "lumen/meta/FilterBank.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/vector/WideLanes.h"

// Eight-lane vectors pass between always-inlined steps.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
using namespace simd;

namespace
{
// Columns of a band's coefficient set.
enum BandColumn
{
    COLUMN_DECIMATION,
    COLUMN_DELAY,
    COLUMN_GAIN,
    COLUMN_M1,
    COLUMN_N1,
    COLUMN_M2,
    COLUMN_N2
};

// The latest band (in 96 kHz samples) that the others are lined up with.
constexpr int32_t kMaxCompensatedDelay = 256;

// Delay of the decimation chain of each group, in 96 kHz samples.
constexpr int32_t kGroupLatency[FilterBank::kNumGroups] = { 144, 24, 0 };
} // namespace

void FilterBank::Init (float sample_rate)
{
    (void)sample_rate; // the coefficient sets assume 96 kHz

    int32_t max_delay = 0;
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const float* set = filter_bank_table[i];
        const auto delay =
            static_cast<int32_t> (set[COLUMN_DELAY]) * static_cast<int32_t> (set[COLUMN_DECIMATION]);
        max_delay = std::max (max_delay, delay);
    }
    max_delay = std::min (max_delay, kMaxCompensatedDelay);

    int32_t group = -1;
    int32_t previous_decimation = -1;
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const float* set = filter_bank_table[i];
        Band& band = band_[i];
        band.decimation = static_cast<int32_t> (set[COLUMN_DECIMATION]);
        if (band.decimation != previous_decimation)
        {
            ++group;
            previous_decimation = band.decimation;
        }
        band.group = group;
        band.shape = i == 0               ? BAND_SHAPE_LOW_PASS
                     : i == kNumBands - 1 ? BAND_SHAPE_HIGH_PASS
                                          : BAND_SHAPE_BAND_PASS;
        band.sample_rate = static_cast<float> (kEngineRate) / static_cast<float> (band.decimation);
        band.gain = set[COLUMN_GAIN];
        band.m1 = set[COLUMN_M1];
        band.n1 = set[COLUMN_N1];
        band.m2 = set[COLUMN_M2];
        band.n2 = set[COLUMN_N2];
        band.size = kBlockSize / static_cast<size_t> (band.decimation);
        std::fill (std::begin (band.samples), std::end (band.samples), 0.0f);

        const int32_t delay = static_cast<int32_t> (set[COLUMN_DELAY]) * band.decimation;
        const int32_t latency = kGroupLatency[std::min (group, static_cast<int32_t> (kNumGroups) - 1)];
        const int32_t length =
            std::max (max_delay - delay - latency - band.decimation / 2, 0) / band.decimation;
        band.delay_length = static_cast<size_t> (length) + 1;
        assert (band.delay_length - 1 <= (group == 1 ? kHistory32k : group == 2 ? kHistory96k : 0));
    }
    assert (group == static_cast<int32_t> (kNumGroups) - 1);

    // The kernels are laid out for 13 bands at 8 kHz, 6 at 32 kHz and one at
    // 96 kHz, and the 8 kHz bands need no compensation delay.
    assert (band_[12].group == 0 && band_[13].group == 1 && band_[kNumBands - 2].group == 1);
    for (size_t i = 0; i < 13; ++i)
        assert (band_[i].delay_length == 1);

    std::memset (bp_c_, 0, sizeof (bp_c_));
    std::memset (bp_b_, 0, sizeof (bp_b_));
    std::memset (bp_x_, 0, sizeof (bp_x_));
    std::memset (lp_c_, 0, sizeof (lp_c_));
    std::memset (lp_b_, 0, sizeof (lp_b_));
    hp_c_ = Float4{};
    hp_b_ = Float4{};

    // The vectors' bands: 1-4, 5-8, 9-12 at 8 kHz; 13-16, {17, 18, 13, 14},
    // 15-18 at 32 kHz (the middle one takes two bands of each bank).
    static constexpr size_t kBands8k[kVectors][4] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 } };
    static constexpr size_t kBands32k[kVectors][4] = { { 13, 14, 15, 16 },
                                                       { 17, 18, 13, 14 },
                                                       { 15, 16, 17, 18 } };
    for (size_t l = 1; l + 1 < kNumBands; ++l)
        assert (band_[l].shape == BAND_SHAPE_BAND_PASS);
    // Two sections on the lower pair, two on the upper: a staggered pair.
    const auto m_of = [] (const Band& band, size_t s) { return s < 2 ? band.m1 : band.m2; };
    const auto n_of = [] (const Band& band, size_t s) { return s < 2 ? band.n1 : band.n2; };
    const auto decay_of = [&] (const Band& band, size_t s)
    { return 1.0f - n_of (band, s) - m_of (band, s) * m_of (band, s); };
    const auto tap_of = [&] (const Band& band)
    { return band.gain * ((n_of (band, 0) * n_of (band, 1)) * (n_of (band, 2) * n_of (band, 3))); };
    float hp_m2[kNumSections], hp_decay[kNumSections], hp_n[kNumSections];
    for (size_t s = 0; s < kNumSections; ++s)
    {
        for (size_t j = 0; j < kVectors; ++j)
            for (size_t l = 0; l < 4; ++l)
            {
                const Band& low = band_[kBands8k[j][l]];
                m2_8k_[s][j][l] = m_of (low, s) * m_of (low, s);
                decay_8k_[s][j][l] = decay_of (low, s);
                tap_8k_[j][l] = tap_of (low);
                const Band& high = band_[kBands32k[j][l]];
                m2_32k_[s][j][l] = m_of (high, s) * m_of (high, s);
                decay_32k_[s][j][l] = decay_of (high, s);
                tap_32k_[j][l] = tap_of (high);
            }

        const Band& low = band_[0];
        lp_m2_[s] = Splat4 (m_of (low, s) * m_of (low, s));
        lp_decay_[s] = Splat4 (decay_of (low, s));

        const Band& high = band_[kNumBands - 1];
        hp_m2[s] = m_of (high, s) * m_of (high, s);
        hp_decay[s] = decay_of (high, s);
        hp_n[s] = n_of (high, s);
    }
    lp_gain_ = band_[0].gain;
    hp_m2_ = Load4 (hp_m2);
    hp_decay_ = Load4 (hp_decay);
    hp_n_ = Load4 (hp_n);
    hp_gain_ = band_[kNumBands - 1].gain;

    std::memset (out_8k_, 0, sizeof (out_8k_));
    std::memset (history_32k_, 0, sizeof (history_32k_));
    std::memset (history_96k_, 0, sizeof (history_96k_));
    block_ = kBlocksKept - 1;

    const float* h3 = SampleRateConverterTaps<3, kTaps3>::taps();
    for (size_t k = 0; k < kTaps3; ++k)
        taps_3_reversed_[k / 4][k % 4] = h3[kTaps3 - 1 - k];
    const float* h4 = SampleRateConverterTaps<4, kTaps4>::taps();
    for (size_t k = 0; k < kTaps4; ++k)
        taps_4_reversed_[k / 4][k % 4] = h4[kTaps4 - 1 - k];
    std::fill (std::begin (line_3_), std::end (line_3_), 0.0f);
    std::fill (std::begin (line_4_), std::end (line_4_), 0.0f);

    std::fill (std::begin (samples_8k_), std::end (samples_8k_), 0.0f);
}

// Per band and section, with states a, b and input x:
//   low-pass:  a <- a + m b;  b <- b + x - m a - n b;              y = m a
//   band-pass: a <- a + m b;  b <- b + x + x_previous - m a - n b; y = n b
//   high-pass: a <- a + m b;  b <- b + x - m a - n b;              y = x - m a - n b
// (new a in the b update, new a and b in the outputs), run in the c = m a
// form described with the states.
namespace
{
// Section after section over the block, three vectors side by side along the
// samples, each section's b written over its input. Per vector the states
// (three registers) stay in registers and the constants are read from
// memory, so that nothing spills.
template <typename V, size_t vectors, size_t samples>
LUMEN_STEP void RunBandPassSections (V (&v)[samples][vectors], V (&c)[FilterBank::kNumSections][vectors],
                                     V (&b)[FilterBank::kNumSections][vectors],
                                     V (&x_previous)[FilterBank::kNumSections][vectors],
                                     const V (&m2)[FilterBank::kNumSections][vectors],
                                     const V (&decay)[FilterBank::kNumSections][vectors])
{
    for (size_t s = 0; s < FilterBank::kNumSections; ++s)
    {
        V cs[vectors], bs[vectors], xs[vectors];
        for (size_t j = 0; j < vectors; ++j)
        {
            cs[j] = c[s][j];
            bs[j] = b[s][j];
            xs[j] = x_previous[s][j];
        }
        for (size_t t = 0; t < samples; ++t)
            for (size_t j = 0; j < vectors; ++j)
            {
                const V x = v[t][j];
                const V u = x + xs[j];
                xs[j] = x;
                const V c_old = cs[j];
                const V b_old = bs[j];
                cs[j] = c_old + m2[s][j] * b_old;
                bs[j] = decay[s][j] * b_old + (u - c_old);
                v[t][j] = bs[j];
            }
        for (size_t j = 0; j < vectors; ++j)
        {
            c[s][j] = cs[j];
            b[s][j] = bs[j];
            x_previous[s][j] = xs[j];
        }
    }
}
} // namespace

// The band-pass lanes: each vector is four bands, two of one bank and two of
// another or four of one; three vectors run side by side, so that several
// independent recursions are in flight on every step.
template <size_t samples>
void FilterBank::RunBandPass (const BandPassPass& pass, const Float4 (&m2)[kNumSections][kVectors],
                              const Float4 (&decay)[kNumSections][kVectors], const Float4 (&tap)[kVectors],
                              size_t stride)
{
    Float4 c[kNumSections][kVectors], b[kNumSections][kVectors], x_previous[kNumSections][kVectors];
    Float4 v[samples][kVectors];
    for (size_t j = 0; j < kVectors; ++j)
    {
        const FilterBank& lo = *pass.bank_lo[j];
        const FilterBank& hi = *pass.bank_hi[j];
        const size_t l0 = pass.lane_lo[j], l1 = pass.lane_hi[j];
        for (size_t s = 0; s < kNumSections; ++s)
        {
            c[s][j] = LoadHalves (&lo.bp_c_[s][l0], &hi.bp_c_[s][l1]);
            b[s][j] = LoadHalves (&lo.bp_b_[s][l0], &hi.bp_b_[s][l1]);
            x_previous[s][j] = LoadHalves (&lo.bp_x_[s][l0], &hi.bp_x_[s][l1]);
        }
        const float* in_lo = pass.in_lo[j];
        const float* in_hi = pass.in_hi[j];
        for (size_t t = 0; t < samples; ++t)
            v[t][j] = Float4{ in_lo[t], in_lo[t], in_hi[t], in_hi[t] };
    }
    RunBandPassSections<Float4, kVectors, samples> (v, c, b, x_previous, m2, decay);
    for (size_t j = 0; j < kVectors; ++j)
    {
        FilterBank& lo = *pass.bank_lo[j];
        FilterBank& hi = *pass.bank_hi[j];
        const size_t l0 = pass.lane_lo[j], l1 = pass.lane_hi[j];
        for (size_t s = 0; s < kNumSections; ++s)
        {
            StoreHalves (&lo.bp_c_[s][l0], &hi.bp_c_[s][l1], c[s][j]);
            StoreHalves (&lo.bp_b_[s][l0], &hi.bp_b_[s][l1], b[s][j]);
            StoreHalves (&lo.bp_x_[s][l0], &hi.bp_x_[s][l1], x_previous[s][j]);
        }
        float* out_lo = pass.out_lo[j];
        float* out_hi = pass.out_hi[j];
        for (size_t t = 0; t < samples; ++t)
            StoreHalves (out_lo + t * stride, out_hi + t * stride, tap[j] * v[t][j]);
    }
}

#if LUMEN_WIDE
// Bands 1 to 12 of both banks in one pass of eight-lane vectors: vector j
// holds bands 4 j + 1 to 4 j + 4 of the first bank in its low half and of the
// second in its high half, each lane doing what its four-lane pass does.
LUMEN_WIDE_TARGET void FilterBank::RunBandPass8kWide (FilterBank& first, FilterBank& second)
{
    const auto pair = [] (Float4 lo, Float4 hi)
    { return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); };
    Float8 c[kNumSections][kVectors], b[kNumSections][kVectors], x_previous[kNumSections][kVectors];
    Float8 m2[kNumSections][kVectors], decay[kNumSections][kVectors];
    Float8 v[kSamples8k][kVectors];
    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t j = 0; j < kVectors; ++j)
        {
            c[s][j] = pair (Load4 (&first.bp_c_[s][4 * j]), Load4 (&second.bp_c_[s][4 * j]));
            b[s][j] = pair (Load4 (&first.bp_b_[s][4 * j]), Load4 (&second.bp_b_[s][4 * j]));
            x_previous[s][j] = pair (Load4 (&first.bp_x_[s][4 * j]), Load4 (&second.bp_x_[s][4 * j]));
            m2[s][j] = pair (first.m2_8k_[s][j], first.m2_8k_[s][j]);
            decay[s][j] = pair (first.decay_8k_[s][j], first.decay_8k_[s][j]);
        }
    for (size_t t = 0; t < kSamples8k; ++t)
    {
        const Float8 x = pair (Splat4 (first.samples_8k_[t]), Splat4 (second.samples_8k_[t]));
        for (size_t j = 0; j < kVectors; ++j)
            v[t][j] = x;
    }
    RunBandPassSections<Float8, kVectors, kSamples8k> (v, c, b, x_previous, m2, decay);
    const auto low = [] (Float8 w) { return __builtin_shufflevector (w, w, 0, 1, 2, 3); };
    const auto high = [] (Float8 w) { return __builtin_shufflevector (w, w, 4, 5, 6, 7); };
    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t j = 0; j < kVectors; ++j)
        {
            Store4 (&first.bp_c_[s][4 * j], low (c[s][j]));
            Store4 (&first.bp_b_[s][4 * j], low (b[s][j]));
            Store4 (&first.bp_x_[s][4 * j], low (x_previous[s][j]));
            Store4 (&second.bp_c_[s][4 * j], high (c[s][j]));
            Store4 (&second.bp_b_[s][4 * j], high (b[s][j]));
            Store4 (&second.bp_x_[s][4 * j], high (x_previous[s][j]));
        }
    for (size_t j = 0; j < kVectors; ++j)
    {
        const Float8 tap = pair (first.tap_8k_[j], first.tap_8k_[j]);
        for (size_t t = 0; t < kSamples8k; ++t)
        {
            const Float8 y = tap * v[t][j];
            Store4 (&first.out_8k_[t][1 + 4 * j], low (y));
            Store4 (&second.out_8k_[t][1 + 4 * j], high (y));
        }
    }
}
#endif

void FilterBank::RunGroup8k (FilterBank& first, FilterBank& second)
{
    // Bands 1 to 12, four to a vector, one pass per bank (one in all when
    // both are the same bank), or both banks in one pass of eight lanes.
    FilterBank* const banks[2] = { &first, &second };
    size_t passes = &first == &second ? 1u : 2u;
#if LUMEN_WIDE
    if (passes == 2 && WideLanes())
    {
        RunBandPass8kWide (first, second);
        passes = 0;
    }
#endif
    for (size_t i = 0; i < passes; ++i)
    {
        FilterBank& k = *banks[i];
        const BandPassPass pass = {
            { &k, &k, &k },
            { &k, &k, &k },
            { 0, 4, 8 },
            { 2, 6, 10 },
            { k.samples_8k_, k.samples_8k_, k.samples_8k_ },
            { k.samples_8k_, k.samples_8k_, k.samples_8k_ },
            { &k.out_8k_[0][1], &k.out_8k_[0][5], &k.out_8k_[0][9] },
            { &k.out_8k_[0][3], &k.out_8k_[0][7], &k.out_8k_[0][11] },
        };
        RunBandPass<kSamples8k> (pass, first.m2_8k_, first.decay_8k_, first.tap_8k_, kLanes8k);
    }

    // Band 0, the low-pass, of the two banks: lanes {first, first, second, second}.
    Float4 c[kNumSections], b[kNumSections];
    for (size_t s = 0; s < kNumSections; ++s)
    {
        c[s] = Float4{ first.lp_c_[s], first.lp_c_[s], second.lp_c_[s], second.lp_c_[s] };
        b[s] = Float4{ first.lp_b_[s], first.lp_b_[s], second.lp_b_[s], second.lp_b_[s] };
    }
    for (size_t t = 0; t < kSamples8k; ++t)
    {
        Float4 v = Float4{ first.samples_8k_[t], first.samples_8k_[t], second.samples_8k_[t],
                           second.samples_8k_[t] };
        for (size_t s = 0; s < kNumSections; ++s)
        {
            const Float4 c_old = c[s];
            const Float4 b_old = b[s];
            c[s] = c_old + first.lp_m2_[s] * b_old;
            b[s] = first.lp_decay_[s] * b_old + (v - c_old);
            v = c[s];
        }
        first.out_8k_[t][0] = first.lp_gain_ * v[0];
        second.out_8k_[t][0] = first.lp_gain_ * v[2];
    }
    for (size_t s = 0; s < kNumSections; ++s)
    {
        first.lp_c_[s] = c[s][0];
        first.lp_b_[s] = b[s][0];
        second.lp_c_[s] = c[s][2];
        second.lp_b_[s] = b[s][2];
    }
}

#if LUMEN_WIDE
namespace
{
// One step of a band-pass section (the c = m a form above) on input x; returns
// the new b.
template <typename V> LUMEN_STEP V BandPassStep (V x, V& c, V& b, V& x_previous, V m2, V decay)
{
    const V u = x + x_previous;
    x_previous = x;
    const V c_old = c;
    const V b_old = b;
    c = c_old + m2 * b_old;
    b = decay * b_old + (u - c_old);
    return b;
}
} // namespace

// Bands 13 to 18 of both banks in two eight-lane vectors: 13 to 16 of the
// first and of the second bank, then 17 and 18 of each and four idle lanes.
// The sections run in pairs, the second one sample behind the first and
// taking its output, so that two chains are in flight per vector instead of
// one; each lane does what its four-lane pass does.
LUMEN_WIDE_TARGET void FilterBank::RunBandPass32kWide (FilterBank& first, FilterBank& second)
{
    constexpr size_t kSamples = kSamples32k;
    const auto pair = [] (Float4 lo, Float4 hi)
    { return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); };
    const auto low = [] (Float8 w) { return __builtin_shufflevector (w, w, 0, 1, 2, 3); };
    const auto high = [] (Float8 w) { return __builtin_shufflevector (w, w, 4, 5, 6, 7); };
    // The first two lanes of each, then zeros.
    const auto twos = [] (Float4 lo, Float4 hi) { return __builtin_shufflevector (lo, hi, 0, 1, 4, 5); };
    const auto load = [&] (const float (&f)[kNumSections][kBandPassLanes],
                           const float (&g)[kNumSections][kBandPassLanes], size_t s, Float8 (&out)[2])
    {
        out[0] = pair (Load4 (&f[s][12]), Load4 (&g[s][12]));
        out[1] = pair (LoadHalves (&f[s][16], &g[s][16]), Float4{});
    };
    const auto store = [&] (float (&f)[kNumSections][kBandPassLanes],
                            float (&g)[kNumSections][kBandPassLanes], size_t s, const Float8 (&in)[2])
    {
        Store4 (&f[s][12], low (in[0]));
        Store4 (&g[s][12], high (in[0]));
        StoreHalves (&f[s][16], &g[s][16], low (in[1]));
    };

    Float8 m2[kNumSections][2], decay[kNumSections][2];
    for (size_t s = 0; s < kNumSections; ++s)
    {
        m2[s][0] = pair (first.m2_32k_[s][0], first.m2_32k_[s][0]);
        m2[s][1] = pair (twos (first.m2_32k_[s][1], first.m2_32k_[s][1]), Float4{});
        decay[s][0] = pair (first.decay_32k_[s][0], first.decay_32k_[s][0]);
        decay[s][1] = pair (twos (first.decay_32k_[s][1], first.decay_32k_[s][1]), Float4{});
    }
    Float8 v[kSamples][2];
    const float* in_first = first.samples_32k();
    const float* in_second = second.samples_32k();
    for (size_t t = 0; t < kSamples; ++t)
    {
        const Float4 x_first = Splat4 (in_first[t]), x_second = Splat4 (in_second[t]);
        v[t][0] = pair (x_first, x_second);
        v[t][1] = pair (twos (x_first, x_second), Float4{});
    }

    for (size_t s = 0; s < kNumSections; s += 2)
    {
        Float8 c0[2], b0[2], x0[2], c1[2], b1[2], x1[2];
        load (first.bp_c_, second.bp_c_, s, c0);
        load (first.bp_b_, second.bp_b_, s, b0);
        load (first.bp_x_, second.bp_x_, s, x0);
        load (first.bp_c_, second.bp_c_, s + 1, c1);
        load (first.bp_b_, second.bp_b_, s + 1, b1);
        load (first.bp_x_, second.bp_x_, s + 1, x1);
        for (size_t j = 0; j < 2; ++j)
            v[0][j] = BandPassStep (v[0][j], c0[j], b0[j], x0[j], m2[s][j], decay[s][j]);
        for (size_t t = 1; t < kSamples; ++t)
            for (size_t j = 0; j < 2; ++j)
            {
                const Float8 y = BandPassStep (v[t][j], c0[j], b0[j], x0[j], m2[s][j], decay[s][j]);
                v[t - 1][j] = BandPassStep (v[t - 1][j], c1[j], b1[j], x1[j], m2[s + 1][j], decay[s + 1][j]);
                v[t][j] = y;
            }
        for (size_t j = 0; j < 2; ++j)
            v[kSamples - 1][j] =
                BandPassStep (v[kSamples - 1][j], c1[j], b1[j], x1[j], m2[s + 1][j], decay[s + 1][j]);
        store (first.bp_c_, second.bp_c_, s, c0);
        store (first.bp_b_, second.bp_b_, s, b0);
        store (first.bp_x_, second.bp_x_, s, x0);
        store (first.bp_c_, second.bp_c_, s + 1, c1);
        store (first.bp_b_, second.bp_b_, s + 1, b1);
        store (first.bp_x_, second.bp_x_, s + 1, x1);
    }

    const Float8 tap_0 = pair (first.tap_32k_[0], first.tap_32k_[0]);
    const Float8 tap_1 = pair (twos (first.tap_32k_[1], first.tap_32k_[1]), Float4{});
    float* out_first = first.group (1).samples;
    float* out_second = second.group (1).samples;
    for (size_t t = 0; t < kSamples; ++t)
    {
        const Float8 y0 = tap_0 * v[t][0];
        const Float8 y1 = tap_1 * v[t][1];
        Store4 (out_first + t * kLanes32k, low (y0));
        Store4 (out_second + t * kLanes32k, high (y0));
        StoreHalves (out_first + t * kLanes32k + 4, out_second + t * kLanes32k + 4, low (y1));
    }
}
#endif

void FilterBank::RunGroup32k (FilterBank& first, FilterBank& second)
{
#if LUMEN_WIDE
    if (WideLanes())
    {
        RunBandPass32kWide (first, second);
        return;
    }
#endif
    // Bands 13 to 18 of both banks, twelve lanes in three vectors.
    FilterBank& f = first;
    FilterBank& g = second;
    const BandPassPass pass = {
        { &f, &f, &g },
        { &f, &g, &g },
        { 12, 16, 14 },
        { 14, 12, 16 },
        { f.samples_32k(), f.samples_32k(), g.samples_32k() },
        { f.samples_32k(), g.samples_32k(), g.samples_32k() },
        { f.group (1).samples, f.group (1).samples + 4, g.group (1).samples + 2 },
        { f.group (1).samples + 2, g.group (1).samples, g.group (1).samples + 4 },
    };
    RunBandPass<kSamples32k> (pass, first.m2_32k_, first.decay_32k_, first.tap_32k_, kLanes32k);
}

template <bool follow>
void FilterBank::RunGroup96k (FilterBank& first, const float* in_first, FilterBank& second,
                              const float* in_second, TopFollower* follower)
{
    // The top band alone: a cascade of four sections is one chain per sample,
    // so its sections become the lanes of a wavefront, section s working on
    // sample t - 2 s, and the two banks run as two such vectors side by side.
    // A lane takes its input from the lane below two steps back, so the
    // chain through the lanes spans two steps. The first and last six steps
    // leave the lanes outside the block untouched.
    const Float4 m2 = first.hp_m2_, decay = first.hp_decay_, n = first.hp_n_;
    const float gain = first.hp_gain_;
    Float4 c[2] = { first.hp_c_, second.hp_c_ };
    Float4 b[2] = { first.hp_b_, second.hp_b_ };
    Float4 y_1[2] = {}, y_2[2] = {}; // the outputs one and two steps back
    const float* in[2] = { in_first, in_second };
    float* out[2] = { first.group (2).samples, second.group (2).samples };

    const auto step = [&] (size_t k, float x_in)
    {
        const Float4 x = ShiftIn4 (y_2[k], x_in);
        const Float4 c_old = c[k];
        const Float4 b_old = b[k];
        c[k] = c_old + m2 * b_old;
        b[k] = decay * b_old + (x - c_old);
        y_2[k] = y_1[k];
        y_1[k] = (x - c[k]) - n * b[k];
    };
    TopFollower f = follow ? *follower : TopFollower{};
    const auto emit = [&] (size_t t)
    {
        const float y = gain * y_1[0][3];
        out[0][t] = y;
        out[1][t] = gain * y_1[1][3];
        if constexpr (follow)
        {
            const float e = std::fabs (f.scale * y);
            const float up = f.envelope * f.keep_attack + e * f.attack;
            const float down = f.envelope * f.keep_release + e * f.release;
            f.envelope = up > down ? up : down;
            f.envelopes[t] = f.envelope;
            f.peak = f.peak < f.envelope ? f.envelope : f.peak;
        }
    };
    constexpr size_t kSkew = 2;
    constexpr size_t kFill = kSkew * (kNumSections - 1);
    for (size_t t = 0; t < kFill; ++t)
    {
        // Lanes s with 2 s <= t hold samples of this block.
        const Int4 active = Int4{ 0, 2, 4, 6 } <= static_cast<int32_t> (t);
        for (size_t k = 0; k < 2; ++k)
        {
            const Float4 c_old = c[k], b_old = b[k];
            step (k, in[k][t]);
            c[k] = Select4 (active, c[k], c_old);
            b[k] = Select4 (active, b[k], b_old);
        }
    }
    for (size_t t = kFill; t < kBlockSize; ++t)
    {
        for (size_t k = 0; k < 2; ++k)
            step (k, in[k][t]);
        emit (t - kFill);
    }
    for (size_t t = kBlockSize; t < kBlockSize + kFill; ++t)
    {
        // Lanes s with t - 2 s < 60 still hold samples of this block.
        const Int4 active = Int4{ 0, 2, 4, 6 } > static_cast<int32_t> (t - kBlockSize);
        for (size_t k = 0; k < 2; ++k)
        {
            const Float4 c_old = c[k], b_old = b[k];
            step (k, 0.0f);
            c[k] = Select4 (active, c[k], c_old);
            b[k] = Select4 (active, b[k], b_old);
        }
        emit (t - kFill);
    }
    first.hp_c_ = c[0];
    first.hp_b_ = b[0];
    second.hp_c_ = c[1];
    second.hp_b_ = b[1];
    if constexpr (follow)
        *follower = f;
}

namespace
{
// sum_k taps[k] x[k] over vectors * 4 taps, in two interleaved sums.
template <size_t vectors> LUMEN_STEP float Dot (const Float4 (&taps)[vectors], const float* x)
{
    Float4 even = {}, odd = {};
    for (size_t k = 0; k + 1 < vectors; k += 2)
    {
        even += taps[k] * Load4 (x + 4 * k);
        odd += taps[k + 1] * Load4 (x + 4 * k + 4);
    }
    if (vectors % 2 != 0)
        even += taps[vectors - 1] * Load4 (x + 4 * (vectors - 1));
    return Sum4 (even + odd);
}

// out[t] = Dot (taps, x + stride t) for t < count.
template <size_t vectors>
void Dots (const Float4 (&taps)[vectors], const float* x, size_t stride, size_t count, float* out)
{
    for (size_t t = 0; t < count; ++t)
        out[t] = Dot (taps, x + stride * t);
}

#if LUMEN_WIDE
// The same sums in eight lanes: taps k and k + 1 side by side, the low half
// accumulating the even sum and the high half the odd one in the same order,
// so the results are the same to the bit.
template <size_t vectors>
LUMEN_WIDE_TARGET void DotsWide (const Float4 (&taps)[vectors], const float* x, size_t stride, size_t count,
                                 float* out)
{
    const auto* t8 = reinterpret_cast<const float*> (&taps[0]);
    for (size_t t = 0; t < count; ++t)
    {
        const float* xt = x + stride * t;
        Float8 sum = {};
        for (size_t k = 0; k + 1 < vectors; k += 2)
            sum += LoadV<Float8> (t8 + 4 * k) * LoadV<Float8> (xt + 4 * k);
        Float4 even = __builtin_shufflevector (sum, sum, 0, 1, 2, 3);
        const Float4 odd = __builtin_shufflevector (sum, sum, 4, 5, 6, 7);
        if (vectors % 2 != 0)
            even += taps[vectors - 1] * Load4 (xt + 4 * (vectors - 1));
        out[t] = Sum4 (even + odd);
    }
}
#endif

template <size_t vectors>
inline void DotsAlong (const Float4 (&taps)[vectors], const float* x, size_t stride, size_t count, float* out)
{
#if LUMEN_WIDE
    if (WideLanes())
    {
        DotsWide (taps, x, stride, count, out);
        return;
    }
#endif
    Dots (taps, x, stride, count, out);
}
} // namespace

// y[t] = sum_k h[k] x[ratio t + ratio - 1 - k]: with the taps reversed, each
// output is one straight dot product along the input, starting at
// ratio t + ratio - taps. Vector loads of samples stored a moment before
// would wait for the stores to retire, so every step reads data written well
// ahead of it.
void FilterBank::Decimate3 (const float* in)
{
    constexpr size_t kHistory3 = kTaps3 - 1;
    // Outputs t with 3 t + 2 < 35 reach back into the history: t < 11. The
    // line gets the inputs they need first, then the other outputs are
    // computed from the input itself while those stores retire.
    constexpr size_t kFromLine3 = (kHistory3 - 2 + 2) / 3;
    static_assert (3 * (kFromLine3 - 1) + 2 + kTaps3 <= sizeof (line_3_) / sizeof (float),
                   "the line holds them");
    CopyForward<3 * kFromLine3> (line_3_ + kHistory3, in);
    float* out = samples_32k();
    DotsAlong (taps_3_reversed_, in + 3 * kFromLine3 + 2 - kHistory3, 3, kSamples32k - kFromLine3,
               out + kFromLine3);
    DotsAlong (taps_3_reversed_, line_3_ + 2, 3, kFromLine3, out);
    CopyForward<kHistory3> (line_3_, in + kBlockSize - kHistory3);
}

void FilterBank::Decimate4()
{
    DotsAlong (taps_4_reversed_, line_4_ + 3, 4, kSamples8k, samples_8k_);
    CopyForward<kTaps4 - 1> (line_4_, line_4_ + kSamples32k);
}

void FilterBank::PublishBands()
{
    for (size_t i = 0; i < 13; ++i)
        for (size_t n = 0; n < kSamples8k; ++n)
            band_[i].samples[n] = out_8k_[n][i];
    for (size_t i = 13; i < kNumBands - 1; ++i)
        for (size_t n = 0; n < kSamples32k; ++n)
            band_[i].samples[n] = group (1).samples[n * kLanes32k + i - 13];
    std::copy (group (2).samples, group (2).samples + kBlockSize, band_[kNumBands - 1].samples);
}

void FilterBank::Analyze (const float* in, size_t size)
{
    (void)size; // a block is always 60 samples
    // The paired kernels with this bank on both sides: the same arithmetic
    // lane for lane as AnalyzePair, so one bank gives what a pair gives.
    Decimate3 (in);
    MoveHistoryUp();
    RunGroup96k<false> (*this, in, *this, in, nullptr);
    RunGroup32k (*this, *this);
    Decimate4();
    RunGroup8k (*this, *this);
    PublishBands();
}

void FilterBank::AnalyzePair (FilterBank& first, const float* in_first, FilterBank& second,
                              const float* in_second, TopFollower* follower)
{
    first.Decimate3 (in_first);
    second.Decimate3 (in_second);
    first.MoveHistoryUp();
    second.MoveHistoryUp();
    if (follower != nullptr)
        RunGroup96k<true> (first, in_first, second, in_second, follower);
    else
        RunGroup96k<false> (first, in_first, second, in_second, nullptr);
    RunGroup32k (first, second);
    first.Decimate4();
    second.Decimate4();
    RunGroup8k (first, second);
}

void FilterBank::MoveHistoryUp()
{
    // Only the rows the longest delays still reach are kept.
    if (block_ + 1 < kBlocksKept)
    {
        ++block_;
        return;
    }
    std::memmove (history_32k_, history_32k_ + kBlocksKept * kSamples32k,
                  sizeof (history_32k_[0]) * kHistory32k);
    std::memmove (history_96k_, history_96k_ + kBlocksKept * kBlockSize, sizeof (float) * kHistory96k);
    block_ = 0;
}

void FilterBank::AddGroupDelayed (size_t g, float* sum)
{
    // Rows before the block's first are the history. Sample by sample, the
    // bands in order: each sum is read and written once.
    const GroupView view = group (g);
    const float* samples[kLanes8k];
    for (size_t l = 0; l < view.num_bands; ++l)
    {
        const size_t delay = band_[view.first_band + l].delay_length - 1;
        samples[l] = view.samples + l - delay * view.stride;
    }
    if (view.num_bands == 1)
    {
        const float* x = samples[0];
        for (size_t n = 0; n < view.size; ++n)
            sum[n] += x[n * view.stride];
        return;
    }
    for (size_t n = 0; n < view.size; ++n)
    {
        float s = sum[n];
        for (size_t l = 0; l < view.num_bands; ++l)
            s += samples[l][n * view.stride];
        sum[n] = s;
    }
}

void FilterBank::AddDelayed (size_t i, float* sum)
{
    const Band& band = band_[i];
    const GroupView view = group (static_cast<size_t> (band.group));
    const size_t delay = band.delay_length - 1;
    const float* samples = view.samples + (i - view.first_band) - delay * view.stride;
    for (size_t n = 0; n < view.size; ++n)
        sum[n] += samples[n * view.stride];
}
} // namespace lumen
