/*
 * Pins the shapes, names and division tables of the LFO frames by value. The shape tests pass a
 * phase to frameValue() with a null noise pointer, while the random frames from 14 up are run both
 * with a filled LfoNoise and with null, which selects a fixed preview. Between them the tests fix
 * what a drawn curve may rely on: bounds, continuity, held steps and repeatability.
 */
#include "lfo/Frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tolvar::lfo;

TEST (LfoFrames, ShapesAtKnownPhases)
{
    // The stepped frames spread their levels evenly from -1 to 1, ends included. Frame 7 at phase
    // 0.3 is in the second of four steps, so it gives -1 + 2 * 1/3 = -1/3; frame 8 at 0.5 is in
    // the fifth of eight, so -1 + 2 * 4/7 = 1/7.
    const struct { int frame; double phase; float expected; } cases[] = {
        { 0, 0.0, 0.0f },    { 0, 0.25, 1.0f },   { 0, 0.75, -1.0f },
        { 1, 0.0, -1.0f },   { 1, 0.5, 1.0f },    { 1, 0.25, 0.0f },
        { 2, 0.0, -1.0f },   { 2, 0.75, 0.5f },   { 3, 0.0, 1.0f },   { 3, 0.75, -0.5f },
        { 4, 0.49, 1.0f },   { 4, 0.5, -1.0f },   { 5, 0.24, 1.0f },  { 5, 0.26, -1.0f },
        { 6, 0.09, 1.0f },   { 6, 0.11, -1.0f },
        { 7, 0.0, -1.0f },   { 7, 0.3, -1.0f / 3.0f }, { 7, 0.99, 1.0f },
        { 8, 0.0, -1.0f },   { 8, 0.5, 1.0f / 7.0f },  { 8, 0.99, 1.0f },
        { 9, 0.0, -1.0f },   { 9, 1.0, 1.0f },    { 10, 0.0, 1.0f },  { 10, 1.0, -1.0f },
        { 11, 0.0, -1.0f },  { 11, 0.5, 1.0f },
        { 12, 0.25, 0.6f },  { 12, 0.0, 0.0f },
        { 13, 0.25, 1.0f },  { 13, 0.5, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (frameValue (c.frame, c.phase, nullptr), c.expected, 1.0e-5f) << frameName (c.frame) << " at " << c.phase;

    // Rise and fall mirror each other.
    for (double u = 0.0; u <= 1.0; u += 0.1)
        EXPECT_NEAR (frameValue (10, u, nullptr), frameValue (9, 1.0 - u, nullptr), 1.0e-6f);
}

TEST (LfoFrames, RandomFramesReadTheNoiseState)
{
    LfoNoise noise;
    noise.previousStep = -0.5f;
    noise.currentStep = 0.7f;
    noise.drift = 0.3f;
    noise.noise = -0.9f;

    EXPECT_FLOAT_EQ (frameValue (14, 0.0, &noise), -0.5f);
    // Halfway between the two steps: (-0.5 + 0.7) / 2 = 0.1.
    EXPECT_FLOAT_EQ (frameValue (14, 0.5, &noise), 0.1f);
    EXPECT_FLOAT_EQ (frameValue (14, 1.0, &noise), 0.7f);
    EXPECT_FLOAT_EQ (frameValue (15, 0.3, &noise), 0.7f);
    EXPECT_FLOAT_EQ (frameValue (16, 0.3, &noise), 0.3f);
    EXPECT_FLOAT_EQ (frameValue (17, 0.3, &noise), -0.9f);
}

TEST (LfoFrames, PreviewsOfRandomFramesAreFixedBoundedAndSmoothWhereTheyShouldBe)
{
    for (int frame = 14; frame < kNumFrames; ++frame)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const double u = i / 1000.0;
            const float v = frameValue (frame, u, nullptr);
            EXPECT_LE (std::abs (v), 1.0f) << frameName (frame) << " at " << u;
            // Exact equality, because a preview must not advance any generator between two calls.
            EXPECT_EQ (v, frameValue (frame, u, nullptr));
        }
    }

    // "random 1" glides from one step to the next without jumping at cell edges.
    for (double edge : { 0.25, 0.5, 0.75 })
        EXPECT_NEAR (frameValue (14, edge - 1.0e-9, nullptr), frameValue (14, edge + 1.0e-9, nullptr), 1.0e-4f) << edge;

    // "random 2" holds a value per sixth of the cycle and changes between them.
    EXPECT_EQ (frameValue (15, 0.01, nullptr), frameValue (15, 0.16, nullptr));
    // The first edge lies at 1/6, about 0.1667, so 0.16 is still in the first cell and 0.17 is in
    // the second.
    EXPECT_NE (frameValue (15, 0.16, nullptr), frameValue (15, 0.17, nullptr));
}

TEST (LfoFrames, NamesAndDivisions)
{
    EXPECT_STREQ (frameName (0), "sine");
    EXPECT_STREQ (frameName (7), "4 steps");
    EXPECT_STREQ (frameName (13), "chirp");
    EXPECT_STREQ (frameName (17), "noise");
    EXPECT_STREQ (frameName (18), "");
    EXPECT_STREQ (frameName (-1), "");

    EXPECT_STREQ (kDivisionNames[0], "8 bars");
    EXPECT_STREQ (kDivisionNames[6], "1/4");
    EXPECT_STREQ (kDivisionNames[14], "1/32");
    EXPECT_DOUBLE_EQ (kDivisionBeats[6], 1.0);
    EXPECT_DOUBLE_EQ (kDivisionBeats[8], 2.0 / 3.0);
    // Strictly falling lengths also rule out two divisions with the same number of beats.
    for (int i = 1; i < kNumDivisions; ++i)
        EXPECT_LT (kDivisionBeats[i], kDivisionBeats[i - 1]) << kDivisionNames[i];
}

TEST (LfoFrames, RandomNumbersStayInRangeAndDependOnTheSeed)
{
    LfoNoise a, b;
    a.state = 0x01234567u;
    b.state = 0x01234567u - 0x61C88647u;
    float lowest = 1.0f, highest = -1.0f;
    int same = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const float x = a.next();
        // Both generators advance once per turn, so equal draws are compared at the same position
        // of the two sequences.
        same += (x == b.next());
        lowest = std::min (lowest, x);
        highest = std::max (highest, x);
    }
    EXPECT_GE (lowest, -1.0f);
    EXPECT_LE (highest, 1.0f);
    // Staying in range is not enough: 10000 draws must also come close to both ends.
    EXPECT_LT (lowest, -0.99f);
    EXPECT_GT (highest, 0.99f);
    EXPECT_LT (same, 10);
}
