#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lumen/MetaRig.h"
#include "lumen/meta/FilterBank.h"

using lumen::FilterBank;

namespace
{
const auto& kCentre = meta_test::kBandCentre;

// Band levels (rms) of a steady input, after the filters have settled.
std::vector<double> bandLevels (const meta_test::Source& source, size_t settle_blocks = 800,
                                size_t blocks = 800)
{
    meta_test::BandLevelMeter meter;
    float in[lumen::kBlockSize];
    size_t n = 0;
    for (size_t b = 0; b < settle_blocks + blocks; ++b)
    {
        for (float& x : in)
            x = source (n++);
        meter.feed (in, b >= settle_blocks);
    }
    return meter.levels();
}
} // namespace

TEST (FilterBank, InitLaysOutGroupsRatesAndCompensationDelays)
{
    auto bank = std::make_unique<FilterBank>();
    bank->Init (44100.0f); // ignored: the bands assume 96 kHz
    // Delay lines hold the compensation delay plus one; bands already later
    // than the latest compensated one get none.
    const size_t delay_length[lumen::kNumBands] = { 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,
                                                    1, 1, 1, 2, 18, 30, 40, 48, 54, 252 };
    for (size_t i = 0; i < lumen::kNumBands; ++i)
    {
        const auto& band = bank->band (i);
        const int group = i < 13 ? 0 : i < 19 ? 1 : 2;
        const size_t size[] = { 5, 20, 60 };
        const float rate[] = { 8000.0f, 32000.0f, 96000.0f };
        EXPECT_EQ (band.group, group) << i;
        EXPECT_EQ (band.size, size[group]) << i;
        EXPECT_EQ (band.sample_rate, rate[group]) << i;
        EXPECT_EQ (band.delay_length, delay_length[i]) << i;
    }
    EXPECT_EQ (bank->band (0).shape, FilterBank::BAND_SHAPE_LOW_PASS);
    EXPECT_EQ (bank->band (7).shape, FilterBank::BAND_SHAPE_BAND_PASS);
    EXPECT_EQ (bank->band (19).shape, FilterBank::BAND_SHAPE_HIGH_PASS);
}

// A tone at a band's centre lands in that band and in no band two or more
// places away, through all three decimation groups. The outer bands are a
// low-pass whose poles sit near 33 Hz and a high-pass near 4.8 kHz, heavily
// damped, so they are probed further out.
TEST (FilterBank, ToneAtACentreLandsInItsBand)
{
    for (size_t i = 0; i < lumen::kNumBands; ++i)
    {
        const double probe = i == 0 ? 10.0 : i == lumen::kNumBands - 1 ? 20000.0 : kCentre[i];
        const auto level = bandLevels (meta_test::sine (probe, 0.5));
        size_t loudest = 0;
        for (size_t k = 1; k < lumen::kNumBands; ++k)
            if (level[k] > level[loudest])
                loudest = k;
        EXPECT_EQ (loudest, i) << "tone at " << probe << " Hz";
        EXPECT_GT (level[i], 0.05) << probe;
        for (size_t k = 0; k < lumen::kNumBands; ++k)
        {
            if (k + 2 <= i || k >= i + 2)
            {
                EXPECT_LT (level[k], 0.5 * level[i]) << "tone at " << probe << " Hz leaks into band " << k;
            }
        }
    }
}

// Each band comes out of its compensation line exactly its delay late: the
// top band by more than a block, the middle ones by less, the lowest by none.
TEST (FilterBank, DelayLinesPassSamplesLateAndSilenceStaysSilent)
{
    const struct
    {
        size_t band;
        size_t delay;
    } cases[] = { { 19, 251 }, { 14, 17 }, { 13, 1 }, { 18, 53 }, { 0, 0 } };
    for (auto c : cases)
    {
        auto bank = std::make_unique<FilterBank>();
        bank->Init (96000.0f);
        std::vector<float> delayed, direct;
        uint32_t state = 9u;
        for (int b = 0; b < 12; ++b)
        {
            float in[lumen::kBlockSize];
            for (float& x : in)
            {
                state = state * 1664525u + 1013904223u;
                x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
            }
            bank->Analyze (in, lumen::kBlockSize);
            float sum[lumen::kBlockSize] = {};
            const auto& band = bank->band (c.band);
            direct.insert (direct.end(), band.samples, band.samples + band.size);
            bank->AddDelayed (c.band, sum);
            delayed.insert (delayed.end(), sum, sum + band.size);
        }
        for (size_t n = 0; n < c.delay; ++n)
            ASSERT_EQ (delayed[n], 0.0f) << c.band << " at " << n;
        for (size_t n = 0; n + c.delay < delayed.size(); ++n)
            ASSERT_EQ (delayed[n + c.delay], direct[n]) << c.band << " at " << n;
    }

    const auto quiet = bandLevels (meta_test::silence(), 10, 100);
    for (double l : quiet)
        EXPECT_EQ (l, 0.0);
}

// The vocoder runs both banks through the paired kernels, whose vectors mix
// lanes of the two banks: each bank must come out exactly as if it had been
// analysed alone, and a bank's group views must hold its band buffers.
TEST (FilterBank, PairedBanksMatchSingleBanks)
{
    auto first = std::make_unique<FilterBank>();
    auto second = std::make_unique<FilterBank>();
    auto alone_first = std::make_unique<FilterBank>();
    auto alone_second = std::make_unique<FilterBank>();
    for (auto* bank : { first.get(), second.get(), alone_first.get(), alone_second.get() })
        bank->Init (96000.0f);
    const auto a = meta_test::noise (0.7, 3u);
    const auto b = meta_test::sine (440.0, 0.5);
    size_t n = 0;
    for (int block = 0; block < 40; ++block)
    {
        float in_a[lumen::kBlockSize], in_b[lumen::kBlockSize];
        for (size_t i = 0; i < lumen::kBlockSize; ++i, ++n)
        {
            in_a[i] = a (n);
            in_b[i] = b (n);
        }
        FilterBank::AnalyzePair (*first, in_a, *second, in_b);
        alone_first->Analyze (in_a, lumen::kBlockSize);
        alone_second->Analyze (in_b, lumen::kBlockSize);
        FilterBank* const paired[2] = { first.get(), second.get() };
        FilterBank* const single[2] = { alone_first.get(), alone_second.get() };
        for (size_t k = 0; k < 2; ++k)
            for (size_t g = 0; g < FilterBank::kNumGroups; ++g)
            {
                const auto p = paired[k]->group (g);
                const auto s = single[k]->group (g);
                for (size_t l = 0; l < s.num_bands; ++l)
                    for (size_t t = 0; t < s.size; ++t)
                    {
                        const float alone = s.samples[t * s.stride + l];
                        ASSERT_EQ (p.samples[t * p.stride + l], alone)
                            << "block " << block << " band " << s.first_band + l;
                        ASSERT_EQ (single[k]->band (s.first_band + l).samples[t], alone);
                    }
            }
    }
}
