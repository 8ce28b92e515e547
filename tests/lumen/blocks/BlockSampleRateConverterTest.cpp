/*
 * Runs the block converter and the sample-by-sample converter on the same pseudo-random blocks and
 * bounds their largest output difference, for six combinations of direction, ratio, taps and block
 * size. A second test chains a 6x up and a 6x down converter and expects a constant to come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lumen/blocks/BlockSampleRateConverter.h"

namespace
{
// The block converter against the sample-by-sample one on the same random
// input over several blocks, so the histories are carried over too.
template <lumen::SampleRateConversionDirection direction, size_t ratio, size_t taps, size_t block>
double worstDifference()
{
    lumen::SampleRateConverter<direction, ratio, taps> reference;
    lumen::BlockSampleRateConverter<direction, ratio, taps, block> converter;
    reference.Init();
    converter.Init();
    // Up by 6 turns 60 samples into 360, down by 6 turns 360 into 60; a down block must be a
    // multiple of the ratio.
    constexpr size_t out_size =
        direction == lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP ? block * ratio : block / ratio;
    uint32_t state = 3u;
    double worst = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        std::vector<float> in (block), a (out_size), c (out_size);
        for (float& x : in)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 span 0 to just under 2, so x lies in [-1, 1).
            x = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
        reference.Process (in.data(), a.data(), block);
        converter.Process (in.data(), c.data(), block);
        for (size_t i = 0; i < out_size; ++i)
            worst = std::max (worst, std::fabs (static_cast<double> (a[i] - c[i])));
    }
    return worst;
}
} // namespace

TEST (BlockSampleRateConverter, MatchesTheSampleBySampleConverter)
{
    using lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN;
    using lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP;
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48, 60>()), 2e-6);
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48, 360>()), 2e-6);
    // 48 taps at ratio 4 reach over 12 input samples, so with blocks of 5 the history spans
    // several calls.
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 4, 48, 5>()), 2e-6);
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 3, 36, 20>()), 2e-6);
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36, 60>()), 2e-6);
    EXPECT_LT ((worstDifference<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48, 20>()), 2e-6);
}

TEST (BlockSampleRateConverter, ConstantSettlesToItself)
{
    lumen::BlockSampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48, 60> up;
    lumen::BlockSampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48, 360> down;
    up.Init();
    down.Init();
    std::vector<float> one (60, 1.0f), high (360), back (60);
    // Each pass overwrites back, so only the third is checked, after the start-up transient from
    // the cleared histories has passed.
    for (int b = 0; b < 3; ++b)
    {
        up.Process (one.data(), high.data(), 60);
        down.Process (high.data(), back.data(), 360);
    }
    for (float x : back)
        EXPECT_NEAR (x, 1.0f, 1e-4f);
}
