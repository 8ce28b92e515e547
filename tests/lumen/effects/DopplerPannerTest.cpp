#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lumen/EffectRig.h"
#include "lumen/blocks/Resources.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/DopplerPanner.h"

using namespace effect_test;

namespace
{
constexpr int kModeDoppler = static_cast<int> (fenn::Mode::dopplerPanner);
constexpr size_t kSettle = 30000; // pan and distance follow within about 10 ms

const double kMaxDelay[4] = { 100.0, 1382.0, 2764.0, 6910.0 };
const double kAttenuation[4] = { 0.5, 4.0, 8.0, 15.0 };

// Where a still source stands, written out from the geometry: x and y knobs
// map to -1..1 and 0..2, the source sits 0.05 right of the x value.
struct Geometry
{
    double distance; // smoothed distance, 0..1
    double pan;      // -1..1
};

Geometry still (float x_knob, float y_knob)
{
    const double x = std::clamp (2.0 * x_knob - 1.0 + 0.05, -1.0, 1.0);
    const double y = std::clamp (2.0 * static_cast<double> (y_knob), -1.0, 2.0);
    const double d = std::sqrt (x * x + y * y);
    const double q = 0.5 * (1.0 + x / d);
    return { d / 2.237, 2.0 / kPi * std::asin (2.0 * q - 1.0) };
}

// The crossfade curves at u in 0..1 (sin and cos of a slightly widened quarter turn, over sqrt 2).
double xfadeIn (double u)
{
    const double v = std::clamp (1.04 * (u * 256.0 / 257.0 - 0.5) + 0.5, 0.0, 1.0);
    return std::sin (v * kPi / 2.0) / std::sqrt (2.0);
}

double xfadeOut (double u)
{
    const double v = std::clamp (1.04 * (u * 256.0 / 257.0 - 0.5) + 0.5, 0.0, 1.0);
    return std::cos (v * kPi / 2.0) / std::sqrt (2.0);
}

struct StillCase
{
    int space;
    float x;
    float y;
};

class DopplerStillSource : public ::testing::TestWithParam<StillCase>
{
};
} // namespace

// A source that does not orbit: its angle picks the blend of the two input
// slots, and its level falls as 1 / (1 + k D^2) with the space's k.
TEST_P (DopplerStillSource, LevelFollowsAngleAndDistance)
{
    const StillCase c = GetParam();
    const Geometry g = still (c.x, c.y);
    const double divisor = 1.0 + kAttenuation[c.space] * g.distance * g.distance;
    const double u = 0.5 * (1.0 + g.pan);
    for (const bool right_slot : { true, false })
    {
        EffectRig rig;
        const auto s = engine_test::makeSettings (kModeDoppler, c.x, c.y, 0.0f, 0.0f, c.space);
        const auto dc = [=] (size_t) { return right_slot ? ShortFrame{ 0, 16000 } : ShortFrame{ 16000, 0 }; };
        rig.run (s, kSettle, dc);
        const Stereo out = rig.run (s, 600, dc);
        const double expected =
            (right_slot ? xfadeIn (u) : xfadeOut (u)) * std::trunc (16000.0 / divisor) / 32768.0;
        EXPECT_NEAR (out.l[300], expected, 0.002 * expected + 2.0 / 32768.0)
            << (right_slot ? "r slot" : "l slot");
        EXPECT_NEAR (out.r[300], expected, 0.002 * expected + 2.0 / 32768.0)
            << (right_slot ? "r slot" : "l slot");
        EXPECT_NEAR (rig.fixture.modulator().doppler().pan(), g.pan, 0.005);
        EXPECT_NEAR (rig.fixture.modulator().doppler().distance(), g.distance, 1e-4);
        if (right_slot)
            std::printf (
                "[doppler] space %d x %.2f y %.2f: pan %+.3f, distance %.3f, level %.4f of the input\n",
                c.space, static_cast<double> (c.x), static_cast<double> (c.y), g.pan, g.distance,
                static_cast<double> (out.l[300]) * 32768.0 / 16000.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Places, DopplerStillSource,
                          ::testing::Values (StillCase{ 0, 0.0f, 0.5f }, StillCase{ 0, 0.3f, 0.5f },
                                             StillCase{ 0, 0.5f, 0.5f }, StillCase{ 0, 0.7f, 0.5f },
                                             StillCase{ 0, 1.0f, 0.5f }, StillCase{ 1, 0.5f, 0.0f },
                                             StillCase{ 1, 0.5f, 1.0f }, StillCase{ 2, 0.5f, 0.5f },
                                             StillCase{ 3, 0.5f, 0.25f }, StillCase{ 3, 1.0f, 1.0f },
                                             StillCase{ 3, 0.5f, 1.0f }));

// Each ear hears the source after the space's maximum delay times the
// distance; the ear away from the source gets up to 144 frames more.
TEST (DopplerPanner, DelaysFollowSpaceAndAngle)
{
    struct Case
    {
        int space;
        float x, y;
    };
    for (const Case c : { Case{ 0, 1.0f, 1.0f }, Case{ 1, 1.0f, 1.0f }, Case{ 2, 1.0f, 1.0f },
                          Case{ 3, 1.0f, 1.0f }, Case{ 1, 0.0f, 0.5f }, Case{ 1, 0.5f, 0.5f } })
    {
        EffectRig rig;
        const auto s = engine_test::makeSettings (kModeDoppler, c.x, c.y, 0.0f, 0.0f, c.space);
        rig.silence (s, kSettle);
        const auto source = click (1.0);
        const Stereo out = rig.run (s, 8000, [&] (size_t i) { return ShortFrame{ 0, source (i).l }; });
        const double l = static_cast<double> (argMaxAbs (out.l, 0, out.l.size())) - kClickCentre;
        const double r = static_cast<double> (argMaxAbs (out.r, 0, out.r.size())) - kClickCentre;
        const Geometry g = still (c.x, c.y);
        const double base = kMaxDelay[c.space] * g.distance;
        const double expected_l = base + (g.pan > 0.0 ? 144.0 * g.pan : 0.0);
        const double expected_r = base + (g.pan < 0.0 ? -144.0 * g.pan : 0.0);
        std::printf (
            "[doppler] space %d x %.2f y %.2f: left ear %.0f, right ear %.0f frames (expected %.1f, %.1f)\n",
            c.space, static_cast<double> (c.x), static_cast<double> (c.y), l, r, expected_l, expected_r);
        EXPECT_NEAR (l, expected_l, 1.5);
        EXPECT_NEAR (r, expected_r, 1.5);
    }
}

// An orbiting source moves towards and away from the listener, so its pitch
// wobbles at the orbit rate; a still source keeps its pitch.
TEST (DopplerPanner, OrbitWobblesPitch)
{
    for (const float rate : { 0.0f, 0.2f }) // 0 and 50 * 0.2^2 = 2 Hz
    {
        EffectRig rig;
        const auto tone = sine (1000.0, 0.5, true, true);
        size_t clock = 0;
        const auto s = engine_test::makeSettings (kModeDoppler, 0.5f, 0.5f, rate, 0.5f, 2);
        rig.run (s, 96000, [&] (size_t) { return tone (clock++); });
        const Stereo out = rig.run (s, 96000, [&] (size_t) { return tone (clock++); });

        double lowest = 1e9, highest = 0.0;
        for (size_t from = 0; from + 1920 <= out.l.size(); from += 960)
        {
            double first = -1.0, last = 0.0;
            int count = 0;
            for (size_t i = from + 1; i < from + 1920; ++i)
                if (out.l[i - 1] < 0.0f && out.l[i] >= 0.0f)
                {
                    const double t = static_cast<double> (i - 1) +
                                     out.l[i - 1] / static_cast<double> (out.l[i - 1] - out.l[i]);
                    if (first < 0.0)
                        first = t;
                    last = t;
                    ++count;
                }
            const double hz = (count - 1) * kRate / (last - first);
            lowest = std::min (lowest, hz);
            highest = std::max (highest, hz);
        }
        std::printf ("[doppler] large space, orbit rate knob %.1f, size 0.5: pitch %.1f .. %.1f Hz\n",
                     static_cast<double> (rate), lowest, highest);
        if (rate == 0.0f)
        {
            EXPECT_NEAR (lowest, 1000.0, 1.0);
            EXPECT_NEAR (highest, 1000.0, 1.0);
        }
        else
        {
            EXPECT_LT (lowest, 960.0);
            EXPECT_GT (highest, 1040.0);
        }
    }
}

// A source at the listener's own position has no direction: it is heard
// centred instead of producing a division by zero.
TEST (DopplerPanner, SourceAtTheListenerStaysFinite)
{
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeDoppler, 0.475f, 0.0f, 0.0f, 0.0f, 1);
    const Stereo out = rig.run (s, 48000, [] (size_t) { return ShortFrame{ 8000, 8000 }; });
    EXPECT_NEAR (rig.fixture.modulator().doppler().pan(), 0.0f, 1e-3f);
    // Centred, both slots at 0.5 each, no distance attenuation.
    EXPECT_NEAR (out.l.back(), 8000.0f / 32768.0f, 0.002f);
    EXPECT_NEAR (out.r.back(), 8000.0f / 32768.0f, 0.002f);
}

// The pan and the distance follow the source sample by sample, each moving
// 0.001 of the way to its target; x ramps across the first block after a jump
// of its knob. Checked against those recursions, block after block.
TEST (DopplerPanner, FollowersGlideByTheirLaw)
{
    EffectRig rig;
    rig.silence (engine_test::makeSettings (kModeDoppler, 0.2f, 0.6f, 0.0f, 0.0f, 1), kSettle);
    double pan = rig.fixture.modulator().doppler().pan();
    double distance = rig.fixture.modulator().doppler().distance();
    const double x_from = 2.0 * 0.2f - 1.0;
    const double x_to = 2.0 * 0.8f - 1.0;
    const double y = 2.0 * 0.6f;
    const auto s = engine_test::makeSettings (kModeDoppler, 0.8f, 0.6f, 0.0f, 0.0f, 1);
    size_t sample = 0;
    for (const size_t blocks : { 1, 1, 3, 15, 80 })
    {
        rig.silence (s, blocks * lumen::kBlockSize);
        for (size_t n = 0; n < blocks * lumen::kBlockSize; ++n, ++sample)
        {
            const double x = sample < lumen::kBlockSize
                                 ? x_from + (x_to - x_from) * static_cast<double> (sample + 1) /
                                                static_cast<double> (lumen::kBlockSize)
                                 : x_to;
            const double source_x = std::clamp (x + 0.05, -1.0, 1.0);
            const double d = std::sqrt (source_x * source_x + y * y);
            const double q = 0.5 * (1.0 + source_x / d);
            pan += 0.001 * (lumen::InterpolateUnit (lumen::lut_arcsin, static_cast<float> (q)) - pan);
            distance += 0.001 * (d / 2.237 - distance);
        }
        EXPECT_NEAR (rig.fixture.modulator().doppler().pan(), pan, 1e-4) << "after " << sample << " samples";
        EXPECT_NEAR (rig.fixture.modulator().doppler().distance(), distance, 1e-4)
            << "after " << sample << " samples";
    }
}
