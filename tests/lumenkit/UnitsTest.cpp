#include <gtest/gtest.h>

#include <cmath>

#include "lumen/blocks/Resources.h"
#include "lumenkit/Units.h"

TEST (Units, SemitonesToRatioStepsInFineUnits)
{
    EXPECT_EQ (lumenkit::SemitonesToRatio (0.0f), 1.0f);
    EXPECT_EQ (lumenkit::SemitonesToRatio (12.0f), 2.0f);
    EXPECT_EQ (lumenkit::SemitonesToRatio (-12.0f), 0.5f);
    EXPECT_FLOAT_EQ (lumenkit::SemitonesToRatio (-128.0f),
                     static_cast<float> (std::pow (2.0, -128.0 / 12.0)));
    EXPECT_FLOAT_EQ (lumenkit::SemitonesToRatio (127.0f), static_cast<float> (std::pow (2.0, 127.0 / 12.0)));

    // The fine step is not interpolated: a quarter of a fine unit reads the same entry.
    const float fine = 1.0f / 256.0f;
    EXPECT_EQ (lumenkit::SemitonesToRatio (7.0f + 0.25f * fine), lumenkit::SemitonesToRatio (7.0f));
    EXPECT_FLOAT_EQ (lumenkit::SemitonesToRatio (7.0f + fine),
                     static_cast<float> (std::pow (2.0, (7.0 + 1.0 / 256.0) / 12.0)));
    // Negative fractions step from the integer below (-0.5 = -1 + 0.5).
    EXPECT_FLOAT_EQ (lumenkit::SemitonesToRatio (-0.5f), static_cast<float> (std::pow (2.0, -0.5 / 12.0)));
}

TEST (Units, InterpolateIsLinearBetweenEntries)
{
    const float table[4] = { 1.0f, 3.0f, -1.0f, 0.0f };
    EXPECT_EQ (lumenkit::Interpolate (table, 0.0f), 1.0f);
    EXPECT_EQ (lumenkit::Interpolate (table, 0.25f), 1.5f);
    EXPECT_EQ (lumenkit::Interpolate (table, 1.5f), 1.0f);
    EXPECT_EQ (lumenkit::Interpolate (table, 2.0f), -1.0f);

    // Around a centre entry, a negative offset truncates toward zero and the
    // negative fraction extrapolates back from the entry above.
    const float* centre = &table[2];
    EXPECT_EQ (lumenkit::Interpolate (centre, -0.5f), -1.0f + -0.5f * (0.0f - -1.0f));

    // A 257-entry table read at value * 256.
    EXPECT_FLOAT_EQ (lumenkit::Interpolate (lumen::lut_arcsin, 0.75f * 256.0f), lumen::lut_arcsin[192]);
}
