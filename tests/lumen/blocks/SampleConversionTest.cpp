/*
 * Pins down the conversions between 16-bit samples and floats: exact scaling, truncation, clipping
 * at both ends, NaN, and a lossless round trip.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lumen/blocks/SampleConversion.h"

TEST (SampleConversion, ShortToFloatUsesFullScale32768)
{
    EXPECT_EQ (lumen::ShortToFloat (-32768), -1.0f);
    EXPECT_EQ (lumen::ShortToFloat (16384), 0.5f);
    EXPECT_EQ (lumen::ShortToFloat (32767), 32767.0f / 32768.0f);
    EXPECT_EQ (lumen::ShortToFloat (0), 0.0f);
}

TEST (SampleConversion, FloatToShortTruncatesTowardZeroAndSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float x;
        // Half scale multiplies by 16384, so 1.0 gives 16384 and only inputs near 2.0 reach the
        // clip; 1.9 / 32768 becomes 0.95 and truncates to 0.
        int16_t full, half;
    };
    const Case cases[] = {
        { 0.0f, 0, 0 },
        { 0.5f, 16384, 8192 },
        { -0.5f, -16384, -8192 },
        { 1.9f / 32768.0f, 1, 0 },
        { -1.9f / 32768.0f, -1, 0 },
        { 32767.5f / 32768.0f, 32767, 16383 },
        { 1.0f, 32767, 16384 },
        { -1.0f, -32768, -16384 },
        { 2.0f, 32767, 32767 },
        { -2.0f, -32768, -32768 },
        { 3.0f, 32767, 32767 },
        { 1e9f, 32767, 32767 },
        { -1e9f, -32768, -32768 },
        { inf, 32767, 32767 },
        { -inf, -32768, -32768 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (lumen::FloatToShort (c.x), c.full) << c.x;
        EXPECT_EQ (lumen::FloatToShortHalfScale (c.x), c.half) << c.x;
    }
    // Kept out of the table because the loop there would also demand a half-scale result for NaN.
    EXPECT_EQ (lumen::FloatToShort (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (SampleConversion, RoundTripIsExactForEverySample)
{
    // The counter is an int because an int16_t could never exceed 32767, so the loop would not
    // end.
    for (int s = -32768; s <= 32767; ++s)
        ASSERT_EQ (lumen::FloatToShort (lumen::ShortToFloat (static_cast<int16_t> (s))), s);
}
