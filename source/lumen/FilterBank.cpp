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
        std::memset (band.section, 0, sizeof (band.section));
        band.size = kBlockSize / static_cast<size_t> (band.decimation);
        std::fill (std::begin (band.samples), std::end (band.samples), 0.0f);

        const int32_t delay = static_cast<int32_t> (set[COLUMN_DELAY]) * band.decimation;
        const int32_t latency = kGroupLatency[std::min (group, static_cast<int32_t> (kNumGroups) - 1)];
        const int32_t length = std::max (max_delay - delay - latency - band.decimation / 2, 0) / band.decimation;
        band.delay_length = static_cast<size_t> (length) + 1;
        assert (pool + band.delay_length <= kDelayPoolSize);
        band.delay_line = delay_pool_ + pool;
        band.delay_write = 0;
        pool += band.delay_length;
    }
    assert (group == static_cast<int32_t> (kNumGroups) - 1);

    std::fill (std::begin (delay_pool_), std::end (delay_pool_), 0.0f);
    std::fill (std::begin (samples_32k_), std::end (samples_32k_), 0.0f);
    std::fill (std::begin (samples_8k_), std::end (samples_8k_), 0.0f);
    decimator_3_.Init();
    decimator_4_.Init();
}

template <FilterBank::BandShape shape>
void FilterBank::RunSections (Band& band, const float* in)
{
    const size_t size = band.size;
    const float* x = in;
    for (size_t s = 0; s < 4; ++s)
    {
        // Two sections on the lower pair, two on the upper: a staggered pair.
        const float m = s < 2 ? band.m1 : band.m2;
        const float n = s < 2 ? band.n1 : band.n2;
        float a = band.section[s].a;
        float b = band.section[s].b;
        float x_previous = band.section[s].x_previous;
        float* y = band.samples;
        for (size_t i = 0; i < size; ++i)
        {
            const float input = x[i];
            a += m * b;
            if (shape == BAND_SHAPE_LOW_PASS)
            {
                const float out = m * a;
                b += input - out - n * b;
                y[i] = out;
            }
            else if (shape == BAND_SHAPE_BAND_PASS)
            {
                b += input + x_previous - m * a - n * b;
                x_previous = input;
                y[i] = n * b;
            }
            else
            {
                b += input - m * a - n * b;
                y[i] = input - m * a - n * b;
            }
        }
        band.section[s].a = a;
        band.section[s].b = b;
        band.section[s].x_previous = x_previous;
        x = y;
    }
    for (size_t i = 0; i < size; ++i)
        band.samples[i] *= band.gain;
}

void FilterBank::Analyze (const float* in, size_t size)
{
    (void) size; // a block is always 60 samples
    decimator_3_.Process (in, samples_32k_, kBlockSize);
    decimator_4_.Process (samples_32k_, samples_8k_, kBlockSize / 3);

    const float* group_input[kNumGroups] = { samples_8k_, samples_32k_, in };
    for (Band& band : band_)
    {
        const float* x = group_input[band.group];
        switch (band.shape)
        {
            case BAND_SHAPE_LOW_PASS:
                RunSections<BAND_SHAPE_LOW_PASS> (band, x);
                break;
            case BAND_SHAPE_BAND_PASS:
                RunSections<BAND_SHAPE_BAND_PASS> (band, x);
                break;
            case BAND_SHAPE_HIGH_PASS:
                RunSections<BAND_SHAPE_HIGH_PASS> (band, x);
                break;
        }
    }
}

void FilterBank::AddDelayed (size_t i, float* sum)
{
    Band& band = band_[i];
    float* line = band.delay_line;
    const size_t length = band.delay_length;
    size_t write = band.delay_write;
    for (size_t n = 0; n < band.size; ++n)
    {
        line[write] = band.samples[n];
        write = write + 1 == length ? 0 : write + 1;
        // The slot after the newest holds the oldest: length - 1 samples back.
        sum[n] += line[write];
    }
    band.delay_write = write;
}
} // namespace lumen
