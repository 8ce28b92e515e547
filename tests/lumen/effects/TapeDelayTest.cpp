#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumen/EffectRig.h"
#include "lumen/effects/TapeDelay.h"
#include "lumen/vector/WideLanes.h"
#include "lumenkit/Random.h"

using namespace effect_test;

namespace
{
constexpr int kModeDelay = static_cast<int> (fenn::Mode::delay);
constexpr size_t kSettle = 600000; // the head distance glides with a 0.5 s time constant

double distanceFrames (float knob)
{
    return 5.0 + 13811.0 * static_cast<double> (knob);
}

// Knob position for a speed: speed = (2k - 1)^3.
float knobForSpeed (double speed)
{
    return static_cast<float> (0.5 + 0.5 * std::cbrt (speed));
}

struct ArrivalCase
{
    int type;
    double speed;
    float distance;
};

class TapeDelayArrival : public ::testing::TestWithParam<ArrivalCase>
{
};
} // namespace

TEST_P (TapeDelayArrival, ImpulseReturnsAfterDistanceOverSpeed)
{
    const ArrivalCase c = GetParam();
    EffectRig rig;
    const auto s =
        engine_test::makeSettings (kModeDelay, knobForSpeed (c.speed), c.distance, 0.0f, 0.0f, c.type);
    rig.silence (s, kSettle);
    const double d = rig.fixture.modulator().delay().distance();
    const Stereo out = rig.run (s, 30000, click (0.5));
    const double l =
        static_cast<double> (argMaxAbs (out.l, 2 * kClickCentre + 1, out.l.size()) - kClickCentre);
    const double r =
        static_cast<double> (argMaxAbs (out.r, 2 * kClickCentre + 1, out.r.size()) - kClickCentre);

    // The read head sits `distance` frames behind the write head on the tape.
    // Backwards, the tape runs the other way under both heads, so the head
    // behind reads what was recorded one loop earlier. One sample more comes
    // from writing between the last two input frames.
    const double frames = c.speed > 0.0 ? d : static_cast<double> (lumen::kTapeFrames) - d;
    const double expected = frames / std::fabs (c.speed) + 1.0;
    std::printf (
        "[delay] type %d speed %+.2f distance %.1f (glided to %.2f): returns after %.0f / %.0f samples, "
        "expected %.1f; peak %.3f\n",
        c.type, c.speed, distanceFrames (c.distance), d, l, r, expected,
        static_cast<double> (out.l[static_cast<size_t> (l) + kClickCentre]));
    EXPECT_NEAR (l, expected, 2.0);
    EXPECT_NEAR (r, expected, 2.0);
    EXPECT_NEAR (d, distanceFrames (c.distance), 0.002 * distanceFrames (c.distance));
    // Wet level 1: the echo alone, at 0.7071 of the click.
    EXPECT_NEAR (out.l[static_cast<size_t> (l) + kClickCentre], 0.5f * 0.7071f, c.type == 1 ? 0.05f : 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Cases, TapeDelayArrival,
                          ::testing::Values (ArrivalCase{ 0, 1.0, 0.1f }, ArrivalCase{ 0, 1.0, 0.5f },
                                             ArrivalCase{ 1, 1.0, 0.1f }, ArrivalCase{ 2, 1.0, 0.1f },
                                             ArrivalCase{ 0, -1.0, 0.1f }, ArrivalCase{ 1, -1.0, 0.1f },
                                             ArrivalCase{ 2, -1.0, 0.5f }, ArrivalCase{ 0, 0.5, 0.1f },
                                             ArrivalCase{ 0, -0.5, 0.1f }));

namespace
{
// Largest |x| within +/-radius of centre.
float peakNear (const std::vector<float>& x, size_t centre, size_t radius)
{
    return std::fabs (x[argMaxAbs (x, centre - radius, centre + radius)]);
}

// Frequency from rising zero crossings in [from, to), interpolated between samples.
double zeroCrossingHz (const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double> (i - 1) + x[i - 1] / static_cast<double> (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    return count > 1 ? (count - 1) * kRate / (last - first) : 0.0;
}

struct EchoCase
{
    int type;
    bool crosses;
};

class TapeDelayEchoes : public ::testing::TestWithParam<EchoCase>
{
};
} // namespace

// A click on the left only: dual keeps every echo on the left, ping-pong moves
// each echo to the other side, and each round trip scales by 1.1 * feedback.
TEST_P (TapeDelayEchoes, FeedbackStaysOrCrosses)
{
    const EchoCase c = GetParam();
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeDelay, 1.0f, 0.1f, 0.5f, 0.0f, c.type);
    rig.silence (s, kSettle);
    const size_t period = static_cast<size_t> (std::lround (rig.fixture.modulator().delay().distance())) + 1;
    const auto source = click (0.5);
    const Stereo out = rig.run (s, 5 * period, [&] (size_t i) { return ShortFrame{ source (i).l, 0 }; });

    double expected = 0.5 * 0.7071;
    for (size_t echo = 1; echo <= 4; ++echo)
    {
        const size_t at = echo * period + kClickCentre;
        const bool on_right = c.crosses && echo % 2 == 0;
        const float lit = peakNear (on_right ? out.r : out.l, at, 8);
        const float dark = peakNear (on_right ? out.l : out.r, at, 8);
        EXPECT_NEAR (lit, expected, 0.01 * expected + 2e-4) << "echo " << echo;
        EXPECT_LT (dark, 1e-3f) << "echo " << echo;
        expected *= 1.1 * 0.5;
    }
}

INSTANTIATE_TEST_SUITE_P (Types, TapeDelayEchoes,
                          ::testing::Values (EchoCase{ 0, false }, EchoCase{ 2, true }));

// Full feedback in the analog type: the loop's saturation holds whatever
// builds up below full scale, and it dies away once the feedback is lowered.
TEST (TapeDelay, AnalogFullFeedbackStaysBounded)
{
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeDelay, 1.0f, 0.05f, 1.0f, 0.0f, 1);
    uint32_t state = 99u;
    engine_test::Block in;
    float largest = 0.0f;
    double late_rms = 0.0;
    for (int block = 0; block < 16000; ++block) // 10 s: 1 s of loud noise, then silence
    {
        in.fill (ShortFrame{ 0, 0 });
        if (block < 1600)
            engine_test::fillNoise (in, state, 1.0f);
        const auto out = rig.fixture.run (s, in);
        for (const auto& f : out)
        {
            largest = std::max (largest, std::fabs (static_cast<float> (f.l)) / 32768.0f);
            if (block >= 14400)
                late_rms += static_cast<double> (f.l) * f.l / (32768.0 * 32768.0);
        }
    }
    late_rms = std::sqrt (late_rms / (1600.0 * 60.0));
    std::printf ("[delay] analog, full feedback: largest output %.3f, level in the 10th second %.4f\n",
                 static_cast<double> (largest), late_rms);
    EXPECT_LT (largest, 0.9f);

    const Stereo tail =
        rig.silence (engine_test::makeSettings (kModeDelay, 1.0f, 0.05f, 0.0f, 0.0f, 1), 96000);
    EXPECT_LT (rms (tail.l, 48000, 96000), 1e-3);
}

// Slowing the tape plays what was recorded at full speed more slowly: the pitch
// drops while the slow part of the tape travels to the read head, then returns.
TEST (TapeDelay, SpeedChangeBendsPitch)
{
    EffectRig rig;
    const auto tone = sine (1000.0, 0.5, true, true);
    size_t clock = 0;
    const auto continuous = [&] (size_t) { return tone (clock++); };
    rig.run (engine_test::makeSettings (kModeDelay, 1.0f, 0.2f, 0.0f, 0.0f), kSettle, continuous);
    const Stereo before =
        rig.run (engine_test::makeSettings (kModeDelay, 1.0f, 0.2f, 0.0f, 0.0f), 9600, continuous);

    std::vector<float> during;
    for (int block = 0; block < 32; ++block) // knob 1 -> 0.85 over 20 ms: speed 1 -> 0.343
    {
        const float knob = 1.0f - 0.15f * static_cast<float> (block + 1) / 32.0f;
        const Stereo o =
            rig.run (engine_test::makeSettings (kModeDelay, knob, 0.2f, 0.0f, 0.0f), 60, continuous);
        during.insert (during.end(), o.l.begin(), o.l.end());
    }
    const auto slow = engine_test::makeSettings (kModeDelay, 0.85f, 0.2f, 0.0f, 0.0f);
    const Stereo held = rig.run (slow, 6000, continuous);
    during.insert (during.end(), held.l.begin(), held.l.end());
    rig.run (slow, 96000, continuous);
    const Stereo after = rig.run (slow, 9600, continuous);

    // The tape recorded at full speed reaches the read head for another
    // (distance - what passed during the ramp) / 0.343 samples, about 6000.
    const double hz_before = zeroCrossingHz (before.l, 0, 9600);
    const double hz_during = zeroCrossingHz (during, 2400, 6000);
    const double hz_after = zeroCrossingHz (after.l, 0, 9600);
    std::printf (
        "[delay] speed 1 -> 0.343: %.1f Hz before, %.1f Hz while the full-speed recording plays slowly, "
        "%.1f Hz once the slow recording arrives\n",
        hz_before, hz_during, hz_after);
    EXPECT_NEAR (hz_before, 1000.0, 2.0);
    EXPECT_NEAR (hz_during, 343.0, 10.0);
    EXPECT_NEAR (hz_after, 1000.0, 2.0);
}

// At the centre the tape nearly stops: a frame is written every 1000 samples
// and the read is faded to 1 %.
TEST (TapeDelay, StopAtCentreFadesToOnePercent)
{
    EffectRig rig;
    const auto dc = [] (size_t) { return ShortFrame{ 16384, 16384 }; };
    const auto running = engine_test::makeSettings (kModeDelay, 1.0f, 0.1f, 0.0f, 0.0f);
    rig.run (running, kSettle, dc);
    const Stereo moving = rig.run (running, 600, dc);
    const auto stopped = engine_test::makeSettings (kModeDelay, 0.5f, 0.1f, 0.0f, 0.0f);
    rig.run (stopped, 9600, dc);
    const int32_t z0 = rig.fixture.modulator().delay().write_position();
    const Stereo still = rig.run (stopped, 30000, dc);
    const int32_t z1 = rig.fixture.modulator().delay().write_position();

    const double ratio = rms (still.l, 0, 30000) / rms (moving.l, 0, 600);
    std::printf ("[delay] stopped tape: level ratio %.4f, %d frames written in 30000 samples\n", ratio,
                 z1 - z0);
    EXPECT_NEAR (moving.l[0], 0.5f * 0.7071f, 0.002f);
    EXPECT_NEAR (ratio, 0.01, 0.0005);
    EXPECT_NEAR (z1 - z0, 30, 1);
}

// The heads stand still while another mode runs: an echo recorded before a
// detour arrives late by exactly the detour.
TEST (TapeDelay, TapeWaitsWhileAnotherModeRuns)
{
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeDelay, 1.0f, 0.1f, 0.0f, 0.0f);
    rig.silence (s, kSettle);
    const size_t period = static_cast<size_t> (std::lround (rig.fixture.modulator().delay().distance())) + 1;
    const Stereo first = rig.run (s, 600, click (0.5));
    // The frequency shifter, on the same knob values so that no ramp starts
    // from elsewhere when the delay returns.
    rig.silence (engine_test::makeSettings (1, 1.0f, 0.1f, 0.0f, 0.0f), 3000);
    const Stereo back = rig.run (s, 2 * period, [] (size_t) { return ShortFrame{ 0, 0 }; });
    const size_t at = argMaxAbs (back.l, 0, back.l.size()) + 600;
    EXPECT_NEAR (static_cast<double> (at), static_cast<double> (period + kClickCentre), 1.0);
    EXPECT_NEAR (back.l[at - 600], 0.5f * 0.7071f, 0.01f);
    EXPECT_LT (rms (first.l, 100, 600), 1e-4);
}

// The analog loop's saturation is biased; its resting offset is removed inside
// the loop, so a silent input stays silent at any feedback below oscillation.
TEST (TapeDelay, AnalogLoopAddsNoOffset)
{
    for (const float feedback : { 0.0f, 0.3f })
    {
        EffectRig rig;
        const Stereo out =
            rig.silence (engine_test::makeSettings (kModeDelay, 1.0f, 0.05f, feedback, 0.0f, 1), 192000);
        double mean = 0.0;
        for (size_t i = 96000; i < 192000; ++i)
            mean += out.l[i];
        mean /= 96000.0;
        EXPECT_LT (std::fabs (mean), 1e-4) << "feedback " << feedback;
    }
}

// The analog loop's noise comes from the shared generator, two draws per
// sample (left, then right); the other types draw nothing. A head distance of
// a few frames runs the block sample by sample, a longer one as a whole: both
// leave the generator where the same count of single draws would.
TEST (TapeDelay, AnalogDrawsTwoNoiseValuesPerSample)
{
    struct Case
    {
        int type;
        float distance;
        uint32_t draws;
    };
    for (const Case c :
         { Case{ 1, 0.1f, 120u }, Case{ 1, 0.0f, 120u }, Case{ 0, 0.1f, 0u }, Case{ 2, 0.0f, 0u } })
    {
        EffectRig rig;
        const auto s = engine_test::makeSettings (kModeDelay, 1.0f, c.distance, 0.5f, 0.0f, c.type);
        const auto tone = sine (500.0, 0.5, true, true);
        rig.run (s, 6000, tone);
        for (int block = 0; block < 3; ++block)
        {
            uint32_t expected = rig.fixture.modulator().random().state();
            for (uint32_t k = 0; k < c.draws; ++k)
                expected = expected * 1664525u + 1013904223u;
            rig.run (s, lumen::kBlockSize, tone);
            EXPECT_EQ (rig.fixture.modulator().random().state(), expected)
                << "type " << c.type << " distance " << c.distance;
        }
    }
}

// The head distance follows its knob sample by sample as D += 0.00002 (target
// - D), the target ramping across the first block from the old knob's
// distance to the new one: checked against that recursion, from the first
// block to far into the glide.
TEST (TapeDelay, HeadDistanceGlidesByItsLaw)
{
    EffectRig rig;
    rig.silence (engine_test::makeSettings (kModeDelay, 1.0f, 0.2f, 0.0f, 0.0f), kSettle);
    double expected = rig.fixture.modulator().delay().distance();
    const double from = distanceFrames (0.2f);
    const double to = distanceFrames (0.7f);
    const auto s = engine_test::makeSettings (kModeDelay, 1.0f, 0.7f, 0.0f, 0.0f);
    size_t sample = 0;
    for (const size_t blocks : { 1, 1, 8, 90, 900 })
    {
        rig.silence (s, blocks * lumen::kBlockSize);
        for (size_t n = 0; n < blocks * lumen::kBlockSize; ++n, ++sample)
        {
            const double target = sample < lumen::kBlockSize
                                      ? from + (to - from) * static_cast<double> (sample + 1) /
                                                   static_cast<double> (lumen::kBlockSize)
                                      : to;
            expected += 0.00002 * (target - expected);
        }
        EXPECT_NEAR (rig.fixture.modulator().delay().distance(), expected, 2e-3)
            << "after " << sample << " samples";
    }
}

namespace
{
struct CloseHeadsCase
{
    int32_t type; // TapeDelayType
    float speed_knob;
};

class TapeDelayCloseHeads : public ::testing::TestWithParam<CloseHeadsCase>
{
};

// The block paths and the sample-by-sample law side by side from Init, fed
// the same input and noise, with the speed and the feedback moving and the
// head distance knob at `distance` plus steps of 0.004 and 0.001 (a few dozen
// frames). Outputs further apart than `tolerance` count as mismatches (the
// first few are reported); the tapes are compared in the same way.
struct AgainstSerial
{
    size_t mismatches = 0;
    int worst = 0;
    int worst_tape = 0;
    bool same_tape = false;
    bool same_write_position = false;
    bool same_distance = false;
};

AgainstSerial runAgainstSerial (int32_t type, float speed_knob, float distance, int tolerance,
                                bool held = false)
{
    struct Run
    {
        lumen::TapeDelay delay;
        std::vector<ShortFrame> tape = std::vector<ShortFrame> (lumen::kTapeFrames, ShortFrame{ 0, 0 });
    };
    Run fast, serial;
    for (Run* run : { &fast, &serial })
    {
        run->delay.Init();
        run->delay.StartWriteFade();
    }

    lumen::Parameters previous{};
    previous.level[1] = 1.0f;
    previous.knob1 = speed_knob;
    previous.shape = type;
    previous.timbre = distance;
    uint32_t noise = 12345u;
    uint32_t seed = 777u;
    AgainstSerial result;
    for (size_t block = 0; block < 2400; ++block)
    {
        lumen::Parameters p = previous;
        // Heads together, then apart towards 60 frames, then back towards 19.
        // Held knobs let the speed come to rest, and the distance glide in from
        // Init towards its setting.
        p.timbre = held ? distance : distance + (block < 800 ? 0.0f : block < 1600 ? 0.004f : 0.001f);
        p.knob1 = held ? speed_knob : speed_knob - ((block / 50) % 2 == 1 ? 0.02f : 0.0f);
        p.level[0] = (type == lumen::TAPE_DELAY_ANALOG && block % 300 > 150)
                         ? 1.0f
                         : 0.6f + 0.003f * static_cast<float> (block % 100);

        std::array<ShortFrame, lumen::kBlockSize> in{};
        for (auto& f : in)
        {
            noise = noise * 1664525u + 1013904223u;
            f.l = static_cast<int16_t> (static_cast<int16_t> (noise >> 16) / 4);
            noise = noise * 1664525u + 1013904223u;
            f.r = static_cast<int16_t> (block % 7 == 0 ? static_cast<int16_t> (noise >> 16) / 4 : 0);
        }
        std::array<ShortFrame, lumen::kBlockSize> out_fast{}, out_serial{};
        seed = seed * 69069u + 1u;
        lumenkit::Random random;
        random.Seed (seed);
        fast.delay.Process (in.data(), p, previous, fast.tape.data(), out_fast.data(), random);
        const uint32_t after_fast = random.state();
        random.Seed (seed);
        serial.delay.ProcessSampleBySample (in.data(), p, previous, serial.tape.data(), out_serial.data(),
                                            random);
        EXPECT_EQ (after_fast, random.state()) << "block " << block;
        for (size_t n = 0; n < lumen::kBlockSize; ++n)
        {
            const int difference = std::max (std::abs (out_fast[n].l - out_serial[n].l),
                                             std::abs (out_fast[n].r - out_serial[n].r));
            result.worst = std::max (result.worst, difference);
            if (difference > tolerance)
            {
                if (result.mismatches++ < 5)
                    ADD_FAILURE() << "block " << block << " sample " << n << " distance "
                                  << serial.delay.distance() << ": " << out_fast[n].l << "/" << out_fast[n].r
                                  << " against " << out_serial[n].l << "/" << out_serial[n].r;
            }
        }
        previous = p;
    }
    for (size_t i = 0; i < lumen::kTapeFrames; ++i)
        result.worst_tape = std::max ({ result.worst_tape, std::abs (fast.tape[i].l - serial.tape[i].l),
                                        std::abs (fast.tape[i].r - serial.tape[i].r) });
    result.same_write_position = fast.delay.write_position() == serial.delay.write_position();
    result.same_distance = fast.delay.distance() == serial.delay.distance();
    result.same_tape =
        std::memcmp (fast.tape.data(), serial.tape.data(), fast.tape.size() * sizeof (ShortFrame)) == 0;
    return result;
}
} // namespace

// Heads closer than a block: reads meet frames written in the same block, so
// the block paths must keep the order of writes and reads that matters. From
// the heads together after Init to a few dozen frames apart, with the speed
// and the feedback moving, the output and the tape match the sample-by-sample
// law to the bit. (The analog loop over a whole block rounds its filters
// differently, so the analog cases keep every read within a block of the
// write head; backwards, the reads meet last loop's tape and the whole-block
// path runs, which the dual and ping-pong cases hold to the bit as well.)
TEST_P (TapeDelayCloseHeads, MatchesSampleBySample)
{
    const CloseHeadsCase c = GetParam();
    const AgainstSerial r = runAgainstSerial (c.type, c.speed_knob, 0.0f, 0);
    EXPECT_EQ (r.mismatches, 0u);
    EXPECT_TRUE (r.same_write_position);
    EXPECT_TRUE (r.same_distance);
    EXPECT_TRUE (r.same_tape);
}

INSTANTIATE_TEST_SUITE_P (TypesAndSpeeds, TapeDelayCloseHeads,
                          ::testing::Values (CloseHeadsCase{ 1, 1.0f }, CloseHeadsCase{ 2, 1.0f },
                                             CloseHeadsCase{ 3, 1.0f }, CloseHeadsCase{ 1, 0.0f },
                                             CloseHeadsCase{ 3, 0.02f }, CloseHeadsCase{ 1, 0.9f },
                                             CloseHeadsCase{ 3, 0.75f }, CloseHeadsCase{ 2, 0.97f },
                                             CloseHeadsCase{ 2, 0.985f }));

namespace
{
class TapeDelayApartHeads : public ::testing::TestWithParam<CloseHeadsCase>
{
};
} // namespace

// Heads apart (hundreds of frames to a whole second of tape): every block
// reads first, then runs the loop and writes. The dual and ping-pong paths do
// the law's arithmetic and match it to the bit; the analog loop runs its
// filters over the whole block as scans, which round differently, and the
// differences go round the loop (stretches at full feedback): its output and
// tape stay within 8 of the 16-bit steps of the law's (5 seen).
TEST_P (TapeDelayApartHeads, MatchesSampleBySample)
{
    const CloseHeadsCase c = GetParam();
    const bool analog = c.type == lumen::TAPE_DELAY_ANALOG;
    for (const float distance : { 0.05f, 0.6f })
    {
        const AgainstSerial r = runAgainstSerial (c.type, c.speed_knob, distance, analog ? 8 : 0);
        std::printf (
            "[delay law] type %d speed knob %.3f distance %.2f: worst difference %d, on the tape %d\n",
            c.type, static_cast<double> (c.speed_knob), static_cast<double> (distance), r.worst,
            r.worst_tape);
        EXPECT_EQ (r.mismatches, 0u) << "distance " << distance;
        EXPECT_LE (r.worst_tape, analog ? 8 : 0) << "distance " << distance;
        EXPECT_TRUE (r.same_write_position) << "distance " << distance;
    }
}

INSTANTIATE_TEST_SUITE_P (TypesAndSpeeds, TapeDelayApartHeads,
                          ::testing::Values (CloseHeadsCase{ 1, 1.0f }, CloseHeadsCase{ 2, 1.0f },
                                             CloseHeadsCase{ 3, 1.0f }, CloseHeadsCase{ 1, 0.9f },
                                             CloseHeadsCase{ 2, 0.9f }, CloseHeadsCase{ 3, 0.0f },
                                             CloseHeadsCase{ 2, 0.3f }, CloseHeadsCase{ 1, 0.6f }));

namespace
{
class TapeDelayResting : public ::testing::TestWithParam<CloseHeadsCase>
{
};
} // namespace

// Knobs held: once the speed rests, a tape whose phase lies on a coarse enough
// grid is planned per frame written, and heads far apart skip the per-sample
// tables. Speeds whose increment is on that grid and speeds whose is not,
// forwards and backwards, full and slow; the distance glides in from the
// heads together past the near limit of that path (short distance) or stays
// near the far end of the tape (long distance), the reads crossing the
// tape's ends on the way. Output, tape and heads match the law to the bit,
// with the eight-lane reads where the processor has them and without.
TEST_P (TapeDelayResting, MatchesSampleBySample)
{
    const CloseHeadsCase c = GetParam();
    for (const bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        for (const float distance : { 0.01f, 0.4f, 0.996f })
        {
            const AgainstSerial r = runAgainstSerial (c.type, c.speed_knob, distance, 0, true);
            EXPECT_EQ (r.mismatches, 0u) << "distance " << distance << " wide " << wide;
            EXPECT_TRUE (r.same_tape) << "distance " << distance << " wide " << wide;
            EXPECT_TRUE (r.same_write_position) << "distance " << distance << " wide " << wide;
            EXPECT_TRUE (r.same_distance) << "distance " << distance << " wide " << wide;
        }
    }
    lumen::simd::SetWideLanesAllowed (true);
}

INSTANTIATE_TEST_SUITE_P (TypesAndSpeeds, TapeDelayResting,
                          ::testing::Values (CloseHeadsCase{ 3, 0.9f }, CloseHeadsCase{ 1, 0.95f },
                                             CloseHeadsCase{ 3, 1.0f }, CloseHeadsCase{ 1, 0.85f },
                                             CloseHeadsCase{ 3, 0.815f }, CloseHeadsCase{ 1, 0.7f },
                                             CloseHeadsCase{ 3, 0.3f }, CloseHeadsCase{ 1, 0.05f }));

// The eight-lane copies (reads, plan, writes, mix and the analog loop) against
// the four-lane forms, to the bit, for every type: the analog loop has no
// sample-by-sample law to the bit, so the two forms are held to each other.
// The feedback rests and moves; the speed rests; heads far apart.
TEST (TapeDelay, EightLanesMatchFourLanes)
{
    for (const int32_t type :
         { lumen::TAPE_DELAY_DUAL, lumen::TAPE_DELAY_ANALOG, lumen::TAPE_DELAY_PING_PONG })
    {
        struct Run
        {
            lumen::TapeDelay delay;
            std::vector<ShortFrame> tape = std::vector<ShortFrame> (lumen::kTapeFrames, ShortFrame{ 0, 0 });
            lumenkit::Random random;
            std::vector<ShortFrame> out;
        };
        Run runs[2];
        for (Run& run : runs)
        {
            run.delay.Init();
            run.random.Seed (99u);
        }
        lumen::Parameters previous{};
        previous.level[1] = 1.0f;
        previous.knob1 = 0.9f;
        previous.timbre = 0.3f;
        previous.shape = type;
        uint32_t noise = 4321u;
        for (size_t block = 0; block < 600; ++block)
        {
            lumen::Parameters p = previous;
            p.level[0] = block % 200 < 100 ? 0.7f : 0.7f + 0.002f * static_cast<float> (block % 100);
            std::array<ShortFrame, lumen::kBlockSize> in{};
            for (auto& f : in)
            {
                noise = noise * 1664525u + 1013904223u;
                f.l = static_cast<int16_t> (static_cast<int16_t> (noise >> 16) / 4);
                f.r = static_cast<int16_t> (static_cast<int16_t> (noise & 0xffffu) / 4);
            }
            for (size_t r = 0; r < 2; ++r)
            {
                lumen::simd::SetWideLanesAllowed (r == 0);
                std::array<ShortFrame, lumen::kBlockSize> out{};
                runs[r].delay.Process (in.data(), p, previous, runs[r].tape.data(), out.data(),
                                       runs[r].random);
                runs[r].out.insert (runs[r].out.end(), out.begin(), out.end());
            }
            previous = p;
        }
        lumen::simd::SetWideLanesAllowed (true);
        EXPECT_EQ (
            0, std::memcmp (runs[0].out.data(), runs[1].out.data(), runs[0].out.size() * sizeof (ShortFrame)))
            << "type " << type;
        EXPECT_EQ (0, std::memcmp (runs[0].tape.data(), runs[1].tape.data(),
                                   lumen::kTapeFrames * sizeof (ShortFrame)))
            << "type " << type;
        EXPECT_EQ (runs[0].random.state(), runs[1].random.state()) << "type " << type;
    }
}
