#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/blocks/Pitch.h"
#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/effects/Wavefolder.h"
#include "lumen/vector/WideLanes.h"

namespace
{
using engine_test::Block;
using engine_test::EngineFixture;
using engine_test::makeSettings;

constexpr int kWavefolder = 4;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kDriveKnob = 0.7f; // small-signal gain of the input stage near 1

// Amplitude of the component at f (cycles per sample) over the whole window.
double amplitudeAt (const std::vector<double>& y, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t t = 0; t < y.size(); ++t)
        sum += y[t] * std::polar (1.0, -kTwoPi * f * static_cast<double> (t));
    return (f == 0.0 ? 1.0 : 2.0) * std::abs (sum) / static_cast<double> (y.size());
}

struct FolderRun
{
    std::vector<double> main;      // output l
    std::vector<double> aux;       // output r
    std::vector<double> reference; // the modulator after its input stage
};

// A sine of `amplitude` in the modulator slot (the carrier slot and its drive at
// zero), or the internal oscillator as carrier; frames after `settle` blocks.
FolderRun runSine (float order, float gain, double f, double amplitude, size_t frames,
                   bool oscillator = false, float note = 69.0f)
{
    EngineFixture fx;
    const auto settings = oscillator ? makeSettings (kWavefolder, order, gain, 0.0f, 0.0f, 0, true, 0, note)
                                     : makeSettings (kWavefolder, order, gain, 0.0f, kDriveKnob);
    lumen::SaturatingAmplifier amp;
    amp.Init();
    constexpr size_t kSettle = 200;
    FolderRun run;
    size_t t = 0;
    for (size_t block = 0; run.main.size() < frames; ++block)
    {
        Block in;
        for (auto& frame : in)
        {
            const double s = oscillator ? 0.0 : amplitude * std::sin (kTwoPi * f * static_cast<double> (t++));
            frame = lumen::ShortFrame{ 0, static_cast<int16_t> (std::lround (s * 32767.0)) };
        }
        const Block out = fx.run (settings, in);
        float stage[lumen::kBlockSize];
        amp.Process (kDriveKnob * kDriveKnob, 1.0f, in.data(), 1, stage);
        if (block < kSettle)
            continue;
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            run.main.push_back (out[i].l / 32768.0);
            run.aux.push_back (out[i].r / 16384.0);
            run.reference.push_back (stage[i]);
        }
    }
    return run;
}

constexpr double kF0 = 750.0 / 96000.0; // 128 samples per cycle
constexpr size_t kWindow = 128 * 200;
} // namespace

// Order knob 0 is the blend 0.93·T1 + 0.07·T2: the input at 0.93 of its level
// plus a second harmonic at 7 % (-23 dB), nothing else above 0.3 %.
TEST (WavefolderBranch, OrderZeroPassesTheInput)
{
    const FolderRun run = runSine (0.0f, 1.0f, kF0, 0.1, kWindow);
    const double input = amplitudeAt (run.reference, kF0);
    EXPECT_NEAR (amplitudeAt (run.main, kF0) / input, 0.93, 0.005);
    EXPECT_NEAR (amplitudeAt (run.main, 2 * kF0) / input, 0.07, 0.005);
    EXPECT_LT (std::fabs (amplitudeAt (run.main, 0.0)) / input, 0.003);
    for (int n = 3; n <= 12; ++n)
        EXPECT_LT (amplitudeAt (run.main, n * kF0) / input, 0.003) << "harmonic " << n;
}

// At full gain a full-level cosine goes through T(n) exactly, so the order knob
// moves the energy to harmonic n and n + 1 of the blend (1 - q)·T(n) + q·T(n+1).
TEST (WavefolderBranch, HigherOrdersMoveEnergyToHigherHarmonics)
{
    struct Case
    {
        float knob;
        int n;       // lower harmonic of the blend
        double frac; // weight of harmonic n + 1
    };
    const Case cases[] = {
        { 0.3f, 3, 0.989 }, // q = 14·(0.005 + 0.695·0.3) = 2.989
        { 0.6f, 6, 0.908 }, // q = 5.908
        { 1.0f, 10, 0.8 },  // q = 9.8: T10 + 0.8·(T11 - T10)
    };
    double last_centroid = 1.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "order knob " << c.knob);
        const FolderRun run = runSine (c.knob, 1.0f, kF0, 0.1, kWindow);
        const double input = amplitudeAt (run.reference, kF0);
        double power = 0.0, moment = 0.0;
        for (int h = 1; h <= 14; ++h)
        {
            const double a = amplitudeAt (run.main, h * kF0) / input;
            const double expected = h == c.n ? 1.0 - c.frac : h == c.n + 1 ? c.frac : 0.0;
            EXPECT_NEAR (a, expected, 0.02) << "harmonic " << h;
            power += a * a;
            moment += h * a * a;
        }
        const double centroid = moment / power;
        EXPECT_GT (centroid, last_centroid);
        last_centroid = centroid;
    }
}

// The internal oscillator as carrier (half level): the same law on its pitch,
// and the auxiliary output carries the oscillator itself at half scale.
TEST (WavefolderBranch, OscillatorCarrier)
{
    const double f = lumen::NoteToFrequency (69.0f);
    const FolderRun run = runSine (1.0f, 1.0f, 0.0, 0.0, 48000, true, 69.0f);
    EXPECT_NEAR (amplitudeAt (run.aux, f), 1.0, 0.01);
    EXPECT_NEAR (amplitudeAt (run.main, 10 * f), 0.2 * 0.5, 0.01);
    EXPECT_NEAR (amplitudeAt (run.main, 11 * f), 0.8 * 0.5, 0.01);
    EXPECT_LT (amplitudeAt (run.main, f), 0.01);
}

// The peak normalisation restores the input's own level: the output follows the
// input over 24 dB within 1 %.
TEST (WavefolderBranch, OutputLevelFollowsInputLevel)
{
    double ratio_at_first = 0.0;
    for (double amplitude : { 0.025, 0.05, 0.1, 0.2, 0.4 })
    {
        const FolderRun run = runSine (0.5f, 0.5f, kF0, amplitude, kWindow);
        double out = 0.0, in = 0.0;
        for (size_t t = 0; t < run.main.size(); ++t)
        {
            out += run.main[t] * run.main[t];
            in += run.reference[t] * run.reference[t];
        }
        const double ratio = std::sqrt (out / in);
        if (ratio_at_first == 0.0)
            ratio_at_first = ratio;
        EXPECT_NEAR (ratio / ratio_at_first, 1.0, 0.01) << "amplitude " << amplitude;
    }
}

// A 5 kHz sine: everything in the output that is not a harmonic of 5 kHz is
// aliasing or imaging of the 4x path. Measured worst case about -63 dB below the
// input sine (order knob 1, where harmonics 10 and 11 lie above the output's
// Nyquist frequency and must be filtered away).
TEST (WavefolderBranch, FourTimesOversamplingKeepsAliasingLow)
{
    constexpr double f = 5000.0 / 96000.0;
    constexpr size_t kFrames = 9600; // exactly 500 cycles
    double worst = -1000.0;
    for (float knob : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const FolderRun run = runSine (knob, 1.0f, f, 0.2, kFrames);
        double mean = 0.0;
        for (double y : run.main)
            mean += y;
        mean /= static_cast<double> (run.main.size());
        double total = 0.0;
        for (double y : run.main)
            total += (y - mean) * (y - mean);
        total /= static_cast<double> (run.main.size());
        double harmonic = 0.0;
        for (int h = 1; h * 5000 < 48000; ++h)
        {
            const double a = amplitudeAt (run.main, h * f);
            harmonic += a * a / 2.0;
        }
        const double input = amplitudeAt (run.reference, f);
        const double alias_db =
            10.0 * std::log10 (std::max (total - harmonic, 1e-30) / (input * input / 2.0));
        std::printf ("order knob %.2f: non-harmonic content %.1f dB below the input\n", knob, -alias_db);
        worst = std::max (worst, alias_db);
    }
    EXPECT_LT (worst, -60.0);
}

TEST (WavefolderShape, ChebyshevBlend)
{
    for (float x : { -1.0f, -0.4f, 0.0f, 0.3f, 1.0f })
    {
        const double theta = std::acos (x);
        // order 0.7: q = 9.8
        EXPECT_NEAR (lumen::Wavefolder::Shape (x, 0.7f),
                     0.2 * std::cos (10 * theta) + 0.8 * std::cos (11 * theta), 2e-4);
        // order 0.005: q = 0.07
        EXPECT_NEAR (lumen::Wavefolder::Shape (x, 0.005f), 0.93 * x + 0.07 * (2 * x * x - 1), 1e-5);
    }
}

// After Init, and on entry from a mode whose knobs were low, the first block
// ramps from unscaled values; it must not burst.
TEST (WavefolderBranch, EntryFromAnotherModeDoesNotBurst)
{
    EngineFixture fx;
    Block in;
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
        in[i] = lumen::ShortFrame{ 0, static_cast<int16_t> (3000.0 * std::sin (kTwoPi * kF0 * double (i))) };
    for (int block = 0; block < 50; ++block)
        fx.run (makeSettings (5, 1.0f, 0.0f, 0.0f, kDriveKnob), in); // bit crusher, full crush, cross 0
    int peak = 0;
    for (int block = 0; block < 4; ++block)
        for (const auto& f : fx.run (makeSettings (kWavefolder, 1.0f, 0.0f, 0.0f, kDriveKnob), in))
            peak = std::max (peak, std::abs (static_cast<int> (f.l)));
    EXPECT_LT (peak, 8000);
}

namespace
{
// The shaper's per-sample law on one oversampled block: peak envelope in
// double, then the level-normalised Chebyshev shape, order and gain ramping
// from (o0, g0) to (o1, g1) over the block. Each sample's ramp value comes
// from its index: a running sum would drift by up to a few millionths of the
// order over a full-range ramp (and a held knob stays exact).
void shapeByLaw (float* over, double& envelope, float o0, float o1, float g0, float g1)
{
    for (size_t i = 0; i < lumen::Wavefolder::kOversampledSize; ++i)
    {
        const float order = o0 + (o1 - o0) / 240.0f * static_cast<float> (i + 1);
        const float gain = g0 + (g1 - g0) / 240.0f * static_cast<float> (i + 1);
        const float s = over[i];
        const double magnitude = std::fabs (s);
        envelope = magnitude > envelope ? magnitude : envelope + 0.000001 * (magnitude - envelope);
        const auto level = static_cast<float> (envelope);
        over[i] = level * lumen::Wavefolder::Shape (gain * s / level, order) / gain;
    }
}

// The block shaper beside the per-sample law (envelope in double, converters
// sample by sample), fed the same blocks; keeps the worst difference seen.
struct AgainstLaw
{
    using Up = lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 4, 48>;
    using Down = lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48>;

    AgainstLaw()
    {
        folder->Init();
        up.Init();
        down.Init();
    }

    void block (const float* carrier, const float* modulator, float o0, float o1, float g0, float g1)
    {
        float out[lumen::kBlockSize], sum[lumen::kBlockSize], expected[lumen::kBlockSize];
        float over[lumen::Wavefolder::kOversampledSize];
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            sum[i] = carrier[i] + modulator[i];
        folder->Process (o0, o1, g0, g1, carrier, modulator, out);
        up.Process (sum, over, lumen::kBlockSize);
        shapeByLaw (over, envelope, o0, o1, g0, g1);
        down.Process (over, expected, lumen::Wavefolder::kOversampledSize);
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            worst = std::max (worst, std::fabs (double (out[i]) - expected[i]));
    }

    std::unique_ptr<lumen::Wavefolder> folder = std::make_unique<lumen::Wavefolder>();
    Up up;
    Down down;
    // The law's envelope in double: its release step is only about ten float
    // ulps of the level, so a float running sum drifts from it by up to ten
    // millionths within a few blocks, more than the block form does.
    double envelope = 0.0;
    double worst = 0.0;
};
} // namespace

// The block shaper runs the recurrence in lockstep and masks the extra steps of
// a ramping order; it must agree with the per-sample law across a full ramp.
TEST (WavefolderShape, RampingOrderMatchesThePerSampleLaw)
{
    AgainstLaw law;
    float carrier[lumen::kBlockSize], modulator[lumen::kBlockSize];
    const float orders[] = { 0.005f, 0.7f, 0.3f, 0.31f, 0.005f, 0.5f, 0.5f, 0.2f, 0.69f };
    // From block 5 on the level drops, with short bursts that raise the peak
    // envelope in the middle of a block.
    const float levels[] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.05f, 0.1f, 0.1f, 0.02f };
    const int bursts[] = { -1, -1, -1, -1, -1, -1, 17, 44, 5 };
    for (int block = 1; block < 9; ++block)
    {
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            const float level = int (i) / 3 == bursts[block] / 3 ? 2.0f : levels[block];
            carrier[i] = level * 0.3f * static_cast<float> (std::sin (0.05 * double (block * 60 + int (i))));
            modulator[i] =
                level * 0.2f * static_cast<float> (std::sin (0.31 * double (block * 60 + int (i))));
        }
        law.block (carrier, modulator, orders[block - 1], orders[block], 0.6f, 0.9f);
    }
    EXPECT_LT (law.worst, 1e-5);
}

namespace
{
// Worst difference between the block shaper and the per-sample law (envelope
// in double, converters sample by sample) over blocks of a falling level with
// bursts, at one held order and gain.
double worstAgainstLaw (float order, float gain)
{
    AgainstLaw law;
    float carrier[lumen::kBlockSize], modulator[lumen::kBlockSize];
    for (int block = 0; block < 8; ++block)
    {
        const float level = block < 3 ? 1.0f : 0.1f;
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            const float burst = block == 5 && i == 31 ? 8.0f : 1.0f;
            carrier[i] =
                burst * level * 0.3f * static_cast<float> (std::sin (0.07 * double (block * 60 + int (i))));
            modulator[i] =
                level * 0.2f * static_cast<float> (std::sin (0.23 * double (block * 60 + int (i))));
        }
        law.block (carrier, modulator, order, order, gain, gain);
    }
    return law.worst;
}
} // namespace

// With both knobs held the block shaper takes its step count and blend as
// constants: it must agree with the per-sample law at every step count of
// the order range.
TEST (WavefolderShape, HeldKnobsMatchThePerSampleLaw)
{
    // q = 14·order: 0.07, 1.12, 2.1, 3.5, 4.9, 5.6, 6.3, 7.7, 8.4, 9.8, and
    // beyond the knob's range 14, where the shaper needs more passes.
    for (float order : { 0.005f, 0.08f, 0.15f, 0.25f, 0.35f, 0.4f, 0.45f, 0.55f, 0.6f, 0.7f, 1.0f })
        EXPECT_LT (worstAgainstLaw (order, 0.8f), 1e-5) << "order " << order;
}

// Silence after Init: the envelope's floor keeps the normalisation finite,
// and the output stays far below one LSB.
TEST (WavefolderShape, SilenceAfterInitStaysFiniteAndQuiet)
{
    for (float order : { 0.005f, 0.35f, 0.7f })
    {
        auto folder = std::make_unique<lumen::Wavefolder>();
        folder->Init();
        const float zeros[lumen::kBlockSize] = {};
        float out[lumen::kBlockSize];
        for (int block = 0; block < 20; ++block)
        {
            folder->Process (order, order, 0.8f, 0.8f, zeros, zeros, out);
            for (float y : out)
            {
                ASSERT_TRUE (std::isfinite (y)) << "order " << order;
                EXPECT_LT (std::fabs (y), 1e-9f) << "order " << order;
            }
        }
    }
}

// The shaping passes run in eight lanes (two rows at a time) where the
// processor has them: every pass the knobs can pick (no steps, one, the
// doubling in the first pass, doublings after more steps, and ramps within
// one step count and across several) must give the four-lane form's bits.
TEST (WavefolderShape, EightLanesMatchFourLanesToTheBit)
{
    const struct
    {
        float order_start, order_end, gain_start, gain_end;
    } cases[] = { { 0.005f, 0.005f, 0.8f, 0.8f },   { 0.1f, 0.1f, 0.6f, 0.6f },
                  { 0.2135f, 0.2135f, 0.7f, 0.7f }, { 0.3f, 0.3f, 0.9f, 0.9f },
                  { 0.35f, 0.35f, 0.8f, 0.8f },     { 0.7f, 0.7f, 1.0f, 1.0f },
                  { 1.0f, 1.0f, 0.55f, 0.55f },     { 0.2f, 0.21f, 0.6f, 0.9f },
                  { 0.005f, 0.7f, 0.8f, 0.6f },     { 0.6f, 0.1f, 0.7f, 0.7f } };
    for (const auto& c : cases)
    {
        std::vector<float> out[2];
        for (bool wide : { true, false })
        {
            lumen::simd::SetWideLanesAllowed (wide);
            auto folder = std::make_unique<lumen::Wavefolder>();
            folder->Init();
            for (int block = 0; block < 6; ++block)
            {
                float carrier[lumen::kBlockSize], modulator[lumen::kBlockSize], y[lumen::kBlockSize];
                for (size_t i = 0; i < lumen::kBlockSize; ++i)
                {
                    const double n = double (block * 60 + int (i));
                    // Loud, then quiet with a burst: the envelope's runs start anew.
                    const float level = block < 3 ? 1.0f : (block == 4 && i == 23 ? 3.0f : 0.05f);
                    carrier[i] = level * 0.4f * static_cast<float> (std::sin (0.07 * n));
                    modulator[i] = level * 0.3f * static_cast<float> (std::sin (0.41 * n));
                }
                folder->Process (c.order_start, c.order_end, c.gain_start, c.gain_end, carrier, modulator, y);
                out[wide ? 0 : 1].insert (out[wide ? 0 : 1].end(), y, y + lumen::kBlockSize);
            }
        }
        lumen::simd::SetWideLanesAllowed (true);
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            uint32_t a, b;
            std::memcpy (&a, &out[0][i], 4);
            std::memcpy (&b, &out[1][i], 4);
            ASSERT_EQ (a, b) << "orders " << c.order_start << ".." << c.order_end << ", sample " << i;
        }
    }
}
