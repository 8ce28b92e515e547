#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "lumen/EffectRig.h"
#include "lumen/effects/FrequencyShifter.h"

using namespace effect_test;

namespace
{
constexpr int kModeShifter = static_cast<int> (fenn::Mode::frequencyShifter);
constexpr size_t kFftSize = 131072; // 0.73 Hz bins

// The shift law, written out independently: a cubic crawl to 4 Hz, then
// 4 Hz * 2^((u - 0.4) * 15) up to 2048 Hz, signed by the side of the centre.
double lawHz (double shift)
{
    const double u = std::fabs (shift - 0.5) * 2.0;
    const double hz = u <= 0.4 ? 62.5 * u * u * u : 4.0 * std::pow (2.0, (u - 0.4) * 15.0);
    return shift >= 0.5 ? hz : -hz;
}

struct ShiftCase
{
    float shift;
    float balance; // 0 or 1: which channel carries which sideband
};

class FrequencyShifterShift : public ::testing::TestWithParam<ShiftCase>
{
};
} // namespace

// At balance 0 the left channel carries 1 kHz - shift and the right 1 kHz +
// shift, each with the opposite sideband suppressed; balance 1 swaps them.
TEST_P (FrequencyShifterShift, SidebandsLandWhereTheLawSays)
{
    const float shift = GetParam().shift;
    const bool swapped = GetParam().balance > 0.5f;
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeShifter, shift, GetParam().balance, 0.0f, 0.0f);
    rig.run (s, 48000, sine (1000.0, 0.5, false, true)); // settle the all-pass network
    const Stereo out = rig.run (s, kFftSize, sine (1000.0, 0.5, false, true));

    const double hz = lawHz (shift);
    double up = std::fabs (1000.0 + hz);
    double down = std::fabs (1000.0 - hz);
    if (swapped)
        std::swap (up, down);
    const double tolerance = 0.5 + std::fabs (hz) * 0.003; // 1/256-semitone steps of the law

    const auto left = magnitudes (out.l, kFftSize);
    const auto right = magnitudes (out.r, kFftSize);
    const double band = std::max (4.0, std::fabs (hz) * 0.5);
    const Peak left_peak = peakBetween (left, kFftSize, 20.0, 10000.0);
    const Peak right_peak = peakBetween (right, kFftSize, 20.0, 10000.0);
    const Peak left_mirror = peakBetween (left, kFftSize, up - band, up + band);
    const Peak right_mirror = peakBetween (right, kFftSize, down - band, down + band);
    const double left_rejection = dB (left_peak.magnitude / left_mirror.magnitude);
    const double right_rejection = dB (right_peak.magnitude / right_mirror.magnitude);
    std::printf ("[shifter] shift %.2f balance %.0f law %+.2f Hz: left %.2f Hz (rejects %.1f dB), right %.2f "
                 "Hz (rejects %.1f dB)\n",
                 static_cast<double> (shift), static_cast<double> (GetParam().balance), hz, left_peak.hz,
                 left_rejection, right_peak.hz, right_rejection);

    EXPECT_NEAR (left_peak.hz, down, tolerance);
    EXPECT_NEAR (right_peak.hz, up, tolerance);
    EXPECT_GT (left_rejection, 30.0);
    EXPECT_GT (right_rejection, 30.0);
}

INSTANTIATE_TEST_SUITE_P (Shifts, FrequencyShifterShift,
                          ::testing::Values (ShiftCase{ 0.0f, 0.0f }, ShiftCase{ 0.25f, 0.0f },
                                             ShiftCase{ 0.75f, 0.0f }, ShiftCase{ 1.0f, 0.0f },
                                             ShiftCase{ 0.75f, 1.0f }, ShiftCase{ 0.0f, 1.0f }));

TEST (FrequencyShifter, CentreLeavesThePitchAlone)
{
    EffectRig rig;
    // Run at a shift first so the oscillator stops at an arbitrary phase.
    rig.run (engine_test::makeSettings (kModeShifter, 0.9f, 0.5f, 0.0f, 0.0f), 12345,
             sine (1000.0, 0.5, false, true));
    const auto s = engine_test::makeSettings (kModeShifter, 0.5f, 0.5f, 0.0f, 0.0f);
    rig.run (s, 48000, sine (1000.0, 0.5, false, true));
    EXPECT_EQ (rig.fixture.modulator().mode(), lumen::MODE_FREQUENCY_SHIFTER);
    const Stereo out = rig.run (s, kFftSize, sine (1000.0, 0.5, false, true));
    for (const auto* channel : { &out.l, &out.r })
    {
        const auto m = magnitudes (*channel, kFftSize);
        EXPECT_NEAR (peakBetween (m, kFftSize, 20.0, 10000.0).hz, 1000.0, 0.5);
        EXPECT_GT (rms (*channel, 0, kFftSize), 0.05);
    }
}

TEST (FrequencyShifter, LawEndsAndCentre)
{
    EXPECT_EQ (lumen::FrequencyShifter::TargetFrequency (0.5f), 0.0f);
    EXPECT_NEAR (lumen::FrequencyShifter::TargetFrequency (1.0f) * 96000.0f, 2048.0f, 0.5f);
    EXPECT_NEAR (lumen::FrequencyShifter::TargetFrequency (0.0f) * 96000.0f, -2048.0f, 0.5f);
    // The cubic part meets the exponential part at 4 Hz.
    EXPECT_NEAR (lumen::FrequencyShifter::TargetFrequency (0.7f) * 96000.0f, 4.0f, 1e-3f);
    EXPECT_NEAR (lumen::FrequencyShifter::TargetFrequency (0.7001f) * 96000.0f, 4.0f, 0.01f);
}

// A minute of loud noise with the feedback knob at 1: the soft limiter in the
// loop keeps the feedback sample bounded (a NaN would also fail here), and the
// loop empties once the feedback is turned down.
TEST (FrequencyShifter, FullFeedbackStaysBounded)
{
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeShifter, 0.8f, 0.3f, 1.0f, 0.0f);
    uint32_t state = 12345u;
    engine_test::Block in;
    float largest = 0.0f;
    for (int block = 0; block < 96000; ++block)
    {
        engine_test::fillNoise (in, state, 1.0f);
        rig.fixture.run (s, in);
        const float fb = rig.fixture.modulator().frequency_shifter().feedback();
        ASSERT_TRUE (std::isfinite (fb));
        largest = std::max (largest, std::fabs (fb));
    }
    std::printf ("[shifter] full feedback, 60 s of full-scale noise: largest feedback sample %.3f\n",
                 static_cast<double> (largest));
    EXPECT_LT (largest, 2.0f);

    rig.silence (engine_test::makeSettings (kModeShifter, 0.8f, 0.3f, 0.0f, 0.0f), 96000);
    const Stereo tail = rig.silence (engine_test::makeSettings (kModeShifter, 0.8f, 0.3f, 0.0f, 0.0f), 9600);
    EXPECT_LT (rms (tail.l, 0, 9600), 1e-3);
    EXPECT_LT (std::fabs (rig.fixture.modulator().frequency_shifter().feedback()), 1e-3f);
}
