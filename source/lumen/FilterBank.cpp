#include "lumen/FilterBank.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace lumen
{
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
    (void) sample_rate; // the coefficient sets assume 96 kHz

    int32_t max_delay = 0;
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const float* set = filter_bank_table[i];
        const auto delay = static_cast<int32_t> (set[COLUMN_DELAY]) * static_cast<int32_t> (set[COLUMN_DECIMATION]);
        max_delay = std::max (max_delay, delay);
    }
    max_delay = std::min (max_delay, kMaxCompensatedDelay);

    int32_t group = -1;
    int32_t previous_decimation = -1;
    size_t pool = 0;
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
        band.shape = i == 0 ? BAND_SHAPE_LOW_PASS : i == kNumBands - 1 ? BAND_SHAPE_HIGH_PASS : BAND_SHAPE_BAND_PASS;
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
        const int32_t length = std::max (max_delay - delay - latency - band.decimation / 2, 0) / band.decimation;
        band.delay_length = static_cast<size_t> (length) + 1;
        assert (pool + band.delay_length <= kDelayPoolSize);
        band.delay_line = delay_pool_ + pool;
        pool += band.delay_length;
    }
    assert (group == static_cast<int32_t> (kNumGroups) - 1);

    std::memset (group_, 0, sizeof (group_));
    // Lanes without a band: full damping keeps their state at the input
    // instead of integrating it forever.
    for (Group& g : group_)
        for (size_t s = 0; s < kNumSections; ++s)
        {
            std::fill (std::begin (g.n[s]), std::end (g.n[s]), 1.0f);
            std::fill (std::begin (g.decay[s]), std::end (g.decay[s]), 0.0f);
        }
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const Band& band = band_[i];
        Group& g = group_[band.group];
        if (g.num_bands == 0)
            g.first_band = i;
        const size_t lane = g.num_bands++;
        assert (lane < kMaxLanes);
        g.size = band.size;
        g.gain[lane] = band.gain;
        g.feed_previous[lane] = band.shape == BAND_SHAPE_BAND_PASS ? 1.0f : 0.0f;
        g.tap_x[lane] = band.shape == BAND_SHAPE_HIGH_PASS ? 1.0f : 0.0f;
        for (size_t s = 0; s < kNumSections; ++s)
        {
            // Two sections on the lower pair, two on the upper: a staggered pair.
            const float m = s < 2 ? band.m1 : band.m2;
            const float n = s < 2 ? band.n1 : band.n2;
            g.m[s][lane] = m;
            g.n[s][lane] = n;
            g.decay[s][lane] = 1.0f - n - m * m;
            g.tap_a[s][lane] = band.shape == BAND_SHAPE_LOW_PASS ? m : band.shape == BAND_SHAPE_HIGH_PASS ? -m : 0.0f;
            g.tap_b[s][lane] = band.shape == BAND_SHAPE_BAND_PASS ? n : band.shape == BAND_SHAPE_HIGH_PASS ? -n : 0.0f;
        }
    }

    std::fill (std::begin (delay_pool_), std::end (delay_pool_), 0.0f);
    std::fill (std::begin (samples_32k_), std::end (samples_32k_), 0.0f);
    std::fill (std::begin (samples_8k_), std::end (samples_8k_), 0.0f);
    decimator_3_.Init();
    decimator_4_.Init();
}

// Per band and section, with states a, b and input x:
//   a <- a + m b;  b <- b + x + f x_previous - m a - n b;
//   y = tap_a a + tap_b b + tap_x x  (new a and b).
// Low-pass: f = 0, y = m a. Band-pass: f = 1, y = n b. High-pass: f = 0,
// y = x - m a - n b. The b update is computed from the old a as
// b <- (1 - n - m^2) b - m a + (x + f x_previous), the same value with half
// the chain of dependent operations per sample.
template <size_t lanes>
void FilterBank::RunGroupBySection (Group& g, const float* in)
{
    // Section by section over the block, each step straight across the lanes:
    // with several bands the lanes give the overlap.
    float v[kBlockSize][lanes];
    for (size_t i = 0; i < g.size; ++i)
        for (size_t l = 0; l < lanes; ++l)
            v[i][l] = in[i];

    float feed_previous[lanes], tap_x[lanes];
    for (size_t l = 0; l < lanes; ++l)
    {
        feed_previous[l] = g.feed_previous[l];
        tap_x[l] = g.tap_x[l];
    }
    for (size_t s = 0; s < kNumSections; ++s)
    {
        float a[lanes], b[lanes], x_previous[lanes], m[lanes], decay[lanes], tap_a[lanes], tap_b[lanes];
        for (size_t l = 0; l < lanes; ++l)
        {
            a[l] = g.a[s][l];
            b[l] = g.b[s][l];
            x_previous[l] = g.x_previous[s][l];
            m[l] = g.m[s][l];
            decay[l] = g.decay[s][l];
            tap_a[l] = g.tap_a[s][l];
            tap_b[l] = g.tap_b[s][l];
        }
        for (size_t i = 0; i < g.size; ++i)
        {
            // Kept as a loop so that it is vectorised across the lanes; unrolled
            // first, it would only be vectorised in scraps.
#pragma GCC unroll 1
            for (size_t l = 0; l < lanes; ++l)
            {
                const float x = v[i][l];
                const float a_old = a[l];
                a[l] = a_old + m[l] * b[l];
                b[l] = decay[l] * b[l] - m[l] * a_old + (x + feed_previous[l] * x_previous[l]);
                x_previous[l] = x;
                v[i][l] = tap_a[l] * a[l] + tap_b[l] * b[l] + tap_x[l] * x;
            }
        }
        for (size_t l = 0; l < lanes; ++l)
        {
            g.a[s][l] = a[l];
            g.b[s][l] = b[l];
            g.x_previous[s][l] = x_previous[l];
        }
    }

    for (size_t i = 0; i < g.size; ++i)
        for (size_t l = 0; l < lanes; ++l)
            g.out[i][l] = g.gain[l] * v[i][l];
    for (size_t l = 0; l < g.num_bands; ++l)
    {
        Band& band = band_[g.first_band + l];
        for (size_t i = 0; i < g.size; ++i)
            band.samples[i] = g.out[i][l];
    }
}

template <size_t lanes>
void FilterBank::RunBandPassBySample (Group& g, const float* in)
{
    // Band-pass bands only (f = 1, y = n b), sample by sample with the four
    // sections one after the other, so that their chains overlap.
    assert (band_[g.first_band].shape == BAND_SHAPE_BAND_PASS
            && band_[g.first_band + g.num_bands - 1].shape == BAND_SHAPE_BAND_PASS);
    float a[kNumSections][lanes], b[kNumSections][lanes], x_previous[kNumSections][lanes];
    float m[kNumSections][lanes], decay[kNumSections][lanes], tap_b[kNumSections][lanes];
    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t l = 0; l < lanes; ++l)
        {
            a[s][l] = g.a[s][l];
            b[s][l] = g.b[s][l];
            x_previous[s][l] = g.x_previous[s][l];
            m[s][l] = g.m[s][l];
            decay[s][l] = g.decay[s][l];
            tap_b[s][l] = g.tap_b[s][l];
        }
    for (size_t i = 0; i < g.size; ++i)
    {
        float v[lanes];
        for (size_t l = 0; l < lanes; ++l)
            v[l] = in[i];
        for (size_t s = 0; s < kNumSections; ++s)
            for (size_t l = 0; l < lanes; ++l)
            {
                const float x = v[l];
                const float a_old = a[s][l];
                a[s][l] = a_old + m[s][l] * b[s][l];
                b[s][l] = decay[s][l] * b[s][l] - m[s][l] * a_old + (x + x_previous[s][l]);
                x_previous[s][l] = x;
                v[l] = tap_b[s][l] * b[s][l];
            }
        for (size_t l = 0; l < lanes; ++l)
            g.out[i][l] = g.gain[l] * v[l];
    }
    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t l = 0; l < lanes; ++l)
        {
            g.a[s][l] = a[s][l];
            g.b[s][l] = b[s][l];
            g.x_previous[s][l] = x_previous[s][l];
        }
    for (size_t l = 0; l < g.num_bands; ++l)
    {
        Band& band = band_[g.first_band + l];
        for (size_t i = 0; i < g.size; ++i)
            band.samples[i] = g.out[i][l];
    }
}

template <size_t lanes>
void FilterBank::RunGroupBySample (Group& g, const float* in)
{
    assert (band_[g.first_band].shape == BAND_SHAPE_HIGH_PASS && g.num_bands == lanes);
    // Sample by sample, the four sections one after the other. Each section's
    // recursion is a chain of dependent operations; taking the sections
    // together on every sample lets the four chains overlap, which is what a
    // lone band needs.
    float a[kNumSections][lanes], b[kNumSections][lanes];
    float m[kNumSections][lanes], decay[kNumSections][lanes], tap_a[kNumSections][lanes], tap_b[kNumSections][lanes];
    float gain[lanes];
    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t l = 0; l < lanes; ++l)
        {
            a[s][l] = g.a[s][l];
            b[s][l] = g.b[s][l];
            m[s][l] = g.m[s][l];
            decay[s][l] = g.decay[s][l];
            tap_a[s][l] = g.tap_a[s][l];
            tap_b[s][l] = g.tap_b[s][l];
        }
    for (size_t l = 0; l < lanes; ++l)
        gain[l] = g.gain[l];

    float out[kBlockSize][lanes];
    for (size_t i = 0; i < g.size; ++i)
    {
        float v[lanes];
        for (size_t l = 0; l < lanes; ++l)
            v[l] = in[i];
        // The lone band is the top one, a high-pass: f = 0 and y = x - m a - n b,
        // written out so that no multiplications by 0 and 1 sit on the chain.
        for (size_t s = 0; s < kNumSections; ++s)
            for (size_t l = 0; l < lanes; ++l)
            {
                const float x = v[l];
                const float a_old = a[s][l];
                a[s][l] = a_old + m[s][l] * b[s][l];
                b[s][l] = decay[s][l] * b[s][l] - m[s][l] * a_old + x;
                v[l] = x + tap_a[s][l] * a[s][l] + tap_b[s][l] * b[s][l];
            }
        for (size_t l = 0; l < lanes; ++l)
            out[i][l] = gain[l] * v[l];
    }

    for (size_t s = 0; s < kNumSections; ++s)
        for (size_t l = 0; l < lanes; ++l)
        {
            g.a[s][l] = a[s][l];
            g.b[s][l] = b[s][l];
        }
    for (size_t i = 0; i < g.size; ++i)
        for (size_t l = 0; l < lanes; ++l)
            g.out[i][l] = out[i][l];
    for (size_t l = 0; l < g.num_bands; ++l)
    {
        Band& band = band_[g.first_band + l];
        for (size_t i = 0; i < g.size; ++i)
            band.samples[i] = out[i][l];
    }
}

void FilterBank::Analyze (const float* in, size_t size)
{
    (void) size; // a block is always 60 samples
    decimator_3_.Process (in, samples_32k_, kBlockSize);
    decimator_4_.Process (samples_32k_, samples_8k_, kBlockSize / 3);

    // Lane counts are the group sizes rounded up to whole vectors; the middle
    // group holds band-pass bands only.
    RunGroupBySection<16> (group_[0], samples_8k_);
    RunBandPassBySample<8> (group_[1], samples_32k_);
    RunGroupBySample<1> (group_[2], in);
}

FilterBank::GroupView FilterBank::group (size_t g) const
{
    const Group& group = group_[g];
    return GroupView { group.first_band, group.num_bands, group.size, group.out };
}

void FilterBank::AddDelayed (size_t i, float* sum)
{
    // The line holds the last delay_length - 1 samples, oldest first: the
    // block's output is that history followed by the block itself, and the
    // new history is the tail of the two. Straight copies, no ring index.
    Band& band = band_[i];
    const size_t delay = band.delay_length - 1;
    const size_t size = band.size;
    const float* samples = band.samples;
    float* line = band.delay_line;
    const size_t from_line = delay < size ? delay : size;
    for (size_t n = 0; n < from_line; ++n)
        sum[n] += line[n];
    for (size_t n = from_line; n < size; ++n)
        sum[n] += samples[n - delay];
    if (size >= delay)
    {
        for (size_t n = 0; n < delay; ++n)
            line[n] = samples[size - delay + n];
    }
    else
    {
        for (size_t n = 0; n + size < delay; ++n)
            line[n] = line[n + size];
        for (size_t n = 0; n < size; ++n)
            line[delay - size + n] = samples[n];
    }
}
} // namespace lumen
