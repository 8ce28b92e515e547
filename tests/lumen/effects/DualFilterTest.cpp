/*
 * Checks DualFilter by what it does to sines, constants and noise, first by direct calls and then
 * through the whole engine. Knob values pass through Frequency, Gain and Damping to give the
 * coefficients; sineGains plays a sine through a fresh filter and measures how strongly it comes
 * out, and peakFrequency repeats that over a range of frequencies. The FilterBranch tests instead
 * feed 16-bit blocks to an EngineFixture, which carries its state from one run to the next, so the
 * order of the runs within a test matters. Frequencies are in cycles per sample, so 1000 Hz at a
 * 96000 Hz rate is 1000/96000.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/effects/DualFilter.h"

using lumen::DualFilter;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Steady-state gains of both sides of a filter fed the same signal on both
// inputs: least-squares amplitude of the output sine over a long window.
std::array<double, 2> sineGains (int mode, float g1, float k1, float g2, float k2, double f)
{
    // A new filter per call keeps one measurement's ringing out of the next. Both sides get the
    // same input but their own coefficients, so one run yields both gains.
    DualFilter filter;
    filter.Init();
    filter.SetCoefficients (0, g1, k1);
    filter.SetCoefficients (1, g2, k2);
    filter.set_mode (mode);
    // The first 30000 samples are discarded so that the start-up transient does not count as gain.
    // The 60000 that follow must span several cycles of f: a leftover part cycle adds an error
    // that shrinks as the number of cycles grows. A frequency of 0 cannot be measured this way,
    // because the input itself would be zero.
    constexpr size_t kSettle = 30000, kMeasure = 60000;
    constexpr double kAmplitude = 0.1;
    float in[lumen::kBlockSize], out[2][lumen::kBlockSize];
    double s[2] = { 0, 0 }, c[2] = { 0, 0 };
    for (size_t t = 0; t < kSettle + kMeasure; t += lumen::kBlockSize)
    {
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            in[i] = static_cast<float> (kAmplitude * std::sin (kTwoPi * f * static_cast<double> (t + i)));
        filter.Process (in, in, out[0], out[1], lumen::kBlockSize);
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            if (t + i < kSettle)
                continue;
            const double phase = kTwoPi * f * static_cast<double> (t + i);
            for (int side = 0; side < 2; ++side)
            {
                // Correlating with both sine and cosine makes the result independent of the phase
                // shift the filter adds.
                s[side] += out[side][i] * std::sin (phase);
                c[side] += out[side][i] * std::cos (phase);
            }
        }
    }
    std::array<double, 2> gains;
    // A sine of amplitude A correlates to A times half the window length, hence the factor 2. An
    // output of amplitude 0.2 gives a hypot near 0.2 * 30000 = 6000, then 2 * 6000 / 60000 / 0.1 =
    // a gain of 2.
    for (int side = 0; side < 2; ++side)
        gains[static_cast<size_t> (side)] = 2.0 * std::hypot (s[side], c[side]) / kMeasure / kAmplitude;
    return gains;
}

std::array<double, 2> sineGains (int mode, float g, float k, double f)
{
    return sineGains (mode, g, k, g, k, f);
}

// Output of the left side after settling on a periodic input.
float settledOutput (int mode, float g, float k, const std::function<float (size_t)>& input)
{
    DualFilter filter;
    filter.Init();
    filter.SetCoefficients (0, g, k);
    filter.SetCoefficients (1, g, k);
    filter.set_mode (mode);
    float in[lumen::kBlockSize], out[2][lumen::kBlockSize];
    for (size_t t = 0; t < 60000; t += lumen::kBlockSize)
    {
        // The input function gets the running sample index, not the index within the block, so a
        // periodic signal continues unbroken across calls.
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            in[i] = input (t + i);
        filter.Process (in, in, out[0], out[1], lumen::kBlockSize);
    }
    return out[0][lumen::kBlockSize - 1];
}

double peakFrequency (int mode, int side, float g, float k, double from, double to)
{
    double best = 0.0, best_f = from;
    // The grid is geometric: a ratio of 1.004 is about 0.07 semitone, which limits how exactly a
    // peak can be placed. The upper end is excluded, and the lower end is returned if no gain
    // exceeds zero. Each step is a full 90000-sample run, so wide ranges are slow.
    for (double f = from; f < to; f *= 1.004)
    {
        const double gain = sineGains (mode, g, k, f)[static_cast<size_t> (side)];
        if (gain > best)
        {
            best = gain;
            best_f = f;
        }
    }
    return best_f;
}
} // namespace

TEST (DualFilterLaws, CutoffAndDampingEnds)
{
    EXPECT_NEAR (DualFilter::Frequency (0.0f) * 96000.0f, 60.5f, 0.01f);
    // A ratio of 1024 is ten octaves. The top is about 60.5 * 1024 / 96000 = 0.645 cycles per
    // sample, above the Nyquist limit of 0.5, and Gain still has to give a finite value there.
    EXPECT_NEAR (DualFilter::Frequency (1.0f) / DualFilter::Frequency (0.0f), 1024.0f, 0.1f);
    EXPECT_NEAR (DualFilter::Gain (DualFilter::Frequency (1.0f)), 5.14f, 0.01f);
    EXPECT_NEAR (DualFilter::Damping (0.0f), 3.928f, 0.001f);
    EXPECT_NEAR (DualFilter::Damping (1.0f), 0.0206f, 0.0001f);
    EXPECT_NEAR (DualFilter::Damping (1.0f / 1.5f), 0.0609f, 0.0001f); // stereo resonance top
    // Exact equality: beyond 1 the damping has to hold its end value instead of falling further
    // towards zero.
    EXPECT_EQ (DualFilter::Damping (2.0f), DualFilter::Damping (1.0f));
}

// The stereo types at three cutoffs of the law, with a moderate stereo resonance.
TEST (DualFilterResponse, StereoTypesSitAtTheLawsCutoff)
{
    struct Case
    {
        int mode;
        // The sign selects the kind of check. A value of 1.0 accepts gains from 0.92 to 1.08,
        // while -0.08 accepts any gain below 0.08. The limits leave room for the slopes: an ideal
        // lightly damped two-pole low-pass has a gain of 1 / (1 - 1/16) = 1.067 at a quarter of
        // its cutoff and 1/15 = 0.067 at four times it.
        double below, at, above; // expected gain at fc/4, fc, 4fc; < 0 means "at most -value"
    };
    // The stereo resonance knob covers the damping law only up to 1 / 1.5, so this is the knob at
    // half.
    const float k = DualFilter::Damping (0.5f / 1.5f);
    const double peak = 1.0 / k;
    const Case cases[] = {
        { DualFilter::MODE_LP, 1.0, peak, -0.08 },
        { DualFilter::MODE_HP, -0.08, peak, 1.0 },
        { DualFilter::MODE_BP, -0.3, peak, -0.3 },
        { DualFilter::MODE_NOTCH, 1.0, -0.05, 1.0 }, // at least -26 dB at the cutoff
    };
    for (float v : { 0.25f, 0.5f, 0.75f })
    {
        const double fc = DualFilter::Frequency (v);
        const float g = DualFilter::Gain (static_cast<float> (fc));
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " cutoff knob " << v);
            const double probes[3] = { fc / 4.0, fc, fc * 4.0 };
            const double expected[3] = { c.below, c.at, c.above };
            for (int i = 0; i < 3; ++i)
            {
                const auto gains = sineGains (c.mode, g, k, probes[i]);
                EXPECT_NEAR (gains[0], gains[1], 1e-9); // both channels identical
                if (expected[i] < 0.0)
                    EXPECT_LT (gains[0], -expected[i]) << "probe " << i;
                else
                    EXPECT_NEAR (gains[0], expected[i], 0.08 * expected[i]) << "probe " << i;
            }
            if (c.mode == DualFilter::MODE_BP)
            {
                // The peak lies within a quarter semitone of the law.
                const double f = peakFrequency (c.mode, 0, g, k, fc * 0.9, fc * 1.1);
                EXPECT_NEAR (std::log2 (f / fc) * 12.0, 0.0, 0.25);
            }
        }
    }
}

TEST (DualFilterResponse, ResonancePeakGrowsWithTheKnob)
{
    const double fc = DualFilter::Frequency (0.5f);
    const float g = DualFilter::Gain (static_cast<float> (fc));
    // Starting from zero, the first pass merely requires some output; from then on each resonance
    // step must raise the peak by more than half.
    double last = 0.0;
    for (float r : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const float k = DualFilter::Damping (r);
        const double gain = sineGains (DualFilter::MODE_LP, g, k, fc)[0];
        // At full resonance 1 / k is about 48.5, so the 0.1 input sine leaves with an amplitude
        // near 4.9. The check therefore also fails if the filter limits its output at full scale.
        EXPECT_NEAR (gain, 1.0 / k, 0.03 / k) << "resonance " << r;
        EXPECT_GT (gain, last * 1.5) << "resonance " << r;
        last = gain;
    }
}

TEST (DualFilterResponse, NotchPassesDcAndNyquistAtAnyCutoff)
{
    for (float v : { 0.0f, 0.3f, 0.6f, 1.0f })
        for (float r : { 0.0f, 1.0f })
        {
            // The slowest case is the lowest cutoff with the highest resonance. A resonance with
            // peak 1 / k dies away over roughly 1 / (pi * k * fc) samples, here about 24500, so
            // settledOutput's 60000-sample run cannot be shortened much without the leftover
            // ringing breaking the 1e-3 tolerance.
            const float g = DualFilter::Gain (DualFilter::Frequency (v));
            const float k = DualFilter::Damping (r);
            EXPECT_NEAR (settledOutput (DualFilter::MODE_NOTCH, g, k, [] (size_t) { return 0.5f; }), 0.5f,
                         1e-3f);
            const float nyquist = settledOutput (DualFilter::MODE_NOTCH, g, k,
                                                 [] (size_t t) { return (t & 1) ? -0.5f : 0.5f; });
            // The magnitude is compared because the sign of the last sample depends on whether its
            // index is odd or even and on the filter's phase.
            EXPECT_NEAR (std::fabs (nyquist), 0.5f, 1e-3f) << "cutoff " << v << " resonance " << r;
        }
}

// Each dual pair: band-pass and high-pass sides match the stereo responses (the
// high-pass at 0.35), the double-step low-pass passes DC and peaks √2 above the
// law's cutoff, and the two sides follow their own coefficients.
TEST (DualFilterResponse, DualPairs)
{
    enum Kind
    {
        LP_DOUBLE,
        HP_PADDED,
        BP
    };
    // The row index is the number passed to set_mode and the column is the side, so the rows must
    // stay in the order of modes 0 to 3.
    const std::array<Kind, 2> pairs[4] = {
        { LP_DOUBLE, HP_PADDED }, { LP_DOUBLE, BP }, { BP, HP_PADDED }, { BP, BP }
    };
    const float k = DualFilter::Damping (0.5f);
    // The two cutoffs differ so that a side using the other side's coefficients misses its
    // expected gains.
    const double fc[2] = { DualFilter::Frequency (0.3f), DualFilter::Frequency (0.55f) };
    const float g[2] = { DualFilter::Gain (static_cast<float> (fc[0])),
                         DualFilter::Gain (static_cast<float> (fc[1])) };
    for (int mode = 0; mode < 4; ++mode)
        for (int side = 0; side < 2; ++side)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " side " << side);
            const Kind kind = pairs[mode][static_cast<size_t> (side)];
            const size_t s = static_cast<size_t> (side);
            if (kind == LP_DOUBLE)
            {
                // A fiftieth of the cutoff stands in for DC, which sineGains cannot measure.
                const auto dc = sineGains (mode, g[0], k, g[1], k, fc[s] / 50.0);
                EXPECT_NEAR (dc[s], 1.0, 0.01);
                // The search runs from fc to 2 fc, which brackets the expected 1.414 fc. Both
                // sides get this side's coefficients here, which is harmless since just one side's
                // gain is read.
                const double f = peakFrequency (mode, side, g[side], k, fc[s], fc[s] * 2.0);
                EXPECT_NEAR (f / fc[s], std::sqrt (2.0), 0.06);
                const auto above = sineGains (mode, g[0], k, g[1], k, fc[s] * 8.0);
                EXPECT_LT (above[s], 0.05);
                continue;
            }
            for (double m : { 0.25, 1.0, 4.0 })
            {
                const auto pair = sineGains (mode, g[0], k, g[1], k, fc[s] * m);
                const int reference_mode = kind == BP ? DualFilter::MODE_BP : DualFilter::MODE_HP;
                const double scale = kind == BP ? 1.0 : 0.35;
                // The reference is the same filter in a stereo mode with this side's coefficients,
                // so the comparison shows differences between modes and not errors in the cutoff
                // or damping laws.
                const double reference = scale * sineGains (reference_mode, g[side], k, fc[s] * m)[0];
                EXPECT_NEAR (pair[s], reference, 0.01 * reference) << "at " << m << " x cutoff";
            }
        }
}

// The kernel runs two samples per step of its chain and forms the states in
// between afterwards; blocks of any length, odd ones included, and a block
// split into several calls must give the same signal as one call, to float
// rounding, in every mode.
TEST (DualFilterResponse, BlockLengthsAndSplitsAgree)
{
    constexpr size_t kLength = 200;
    // The calls begin at samples 0, 1, 8, 10, 23, 83, 122 and 186. The odd starts shift the
    // two-sample steps against those of the reference, which runs in four calls of 50.
    const size_t splits[] = { 1, 7, 2, 13, 60, 39, 64, 14 }; // 200 samples in all
    for (int mode = 0; mode < DualFilter::MODE_COUNT; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        DualFilter whole, pieces;
        for (DualFilter* f : { &whole, &pieces })
        {
            f->Init();
            f->SetCoefficients (0, DualFilter::Gain (DualFilter::Frequency (0.35f)),
                                DualFilter::Damping (0.9f));
            f->SetCoefficients (1, DualFilter::Gain (DualFilter::Frequency (0.8f)),
                                DualFilter::Damping (0.4f));
            f->set_mode (mode);
        }
        std::vector<float> in[2], out[2], split_out[2];
        uint32_t state = 5;
        for (int side = 0; side < 2; ++side)
        {
            in[side].resize (kLength);
            out[side].resize (kLength);
            split_out[side].resize (kLength);
            for (float& x : in[side])
            {
                // The unsigned multiply wraps by definition, and reading the result as signed
                // gives noise between -0.5 and 0.5. The state runs on from one side to the next,
                // so the sides get different signals, and the fixed seed makes a failure
                // repeatable.
                state = state * 1664525u + 1013904223u;
                x = 0.5f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
            }
        }
        for (size_t done = 0; done < kLength; done += 50)
            whole.Process (&in[0][done], &in[1][done], &out[0][done], &out[1][done], 50);
        size_t done = 0;
        for (size_t n : splits)
        {
            pieces.Process (&in[0][done], &in[1][done], &split_out[0][done], &split_out[1][done], n);
            done += n;
        }
        ASSERT_EQ (done, kLength);
        for (int side = 0; side < 2; ++side)
            for (size_t i = 0; i < kLength; ++i)
                ASSERT_NEAR (split_out[side][i], out[side][i], 1e-5f) << "side " << side << ", sample " << i;
        // Equal samples do not prove that the next call would start from the same place, so what
        // the filters keep afterwards is compared too.
        EXPECT_NEAR (pieces.last_output (0), whole.last_output (0), 1e-5f);
        EXPECT_NEAR (pieces.state (1).s2, whole.state (1).s2, 1e-5f);
    }
}

namespace
{
using engine_test::Block;
using engine_test::EngineFixture;
using engine_test::makeSettings;

constexpr int kStereoFilter = 6;
constexpr int kDualFilter = 7;

Block sineBlock (size_t& t, double f, double amplitude)
{
    Block b;
    for (auto& frame : b)
    {
        // The counter is advanced in the caller, so successive blocks join without a jump in
        // phase. The amplitude must not exceed 1, or the conversion to 16 bits would go out of
        // range.
        const auto s =
            static_cast<int16_t> (amplitude * 32767.0 * std::sin (kTwoPi * f * static_cast<double> (t++)));
        frame = lumen::ShortFrame{ s, s };
    }
    return b;
}

double blockRms (const std::vector<Block>& blocks, bool right)
{
    double sum = 0.0;
    size_t n = 0;
    for (const auto& b : blocks)
        for (const auto& frame : b)
        {
            const double x = (right ? frame.r : frame.l) / 32768.0;
            sum += x * x;
            ++n;
        }
    // The mean is taken over the frames of all the blocks together, with full scale as 1. An empty
    // list would give 0 / 0, so callers must pass at least one block.
    return std::sqrt (sum / static_cast<double> (n));
}
} // namespace

// Dual band-passes at two cutoffs: a sine at one cutoff comes out loud on its own
// side only, so each side reads its own knobs.
TEST (FilterBranch, DualSidesReadTheirOwnKnobs)
{
    const float cutoff_1 = 0.3f, cutoff_2 = 0.7f;
    for (int side = 0; side < 2; ++side)
    {
        // A fresh engine per side keeps the first sine's ringing out of the second measurement.
        EngineFixture fx;
        const auto settings = makeSettings (kDualFilter, cutoff_1, 0.5f, cutoff_2, 0.5f, 3);
        const double f = DualFilter::Frequency (side == 0 ? cutoff_1 : cutoff_2);
        size_t t = 0;
        std::vector<Block> out;
        for (int i = 0; i < 2000; ++i)
        {
            const Block b = fx.run (settings, sineBlock (t, f, 0.05));
            // The first 1000 blocks let the filter settle; the onset of the sine would otherwise
            // leak into the quiet side and lower the ratio.
            if (i >= 1000)
                out.push_back (b);
        }
        const double own = blockRms (out, side == 1);
        const double other = blockRms (out, side == 0);
        EXPECT_GT (own, 20.0 * other) << "side " << side;
    }
}

// A minute of full-scale noise at the top cutoff and resonance, every type: the
// filter keeps producing audio, falls silent on silence and still passes a sine.
TEST (FilterBranch, StableAtTopCutoffAndResonanceUnderLoudNoise)
{
    for (int mode : { kStereoFilter, kDualFilter })
        for (int type = 0; type < 4; ++type)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " type " << type);
            EngineFixture fx;
            const auto settings = makeSettings (mode, 1.0f, 1.0f, 1.0f, 1.0f, type);
            uint32_t state = 1;
            Block in, out;
            int live_blocks = 0;
            for (int i = 0; i < 96000; ++i)
            {
                engine_test::fillNoise (in, state, 1.0f);
                out = fx.run (settings, in);
                if (i >= 95000)
                {
                    bool any = false;
                    for (const auto& f : out)
                        any = any || f.l != 0 || f.r != 0;
                    // A block counts as live if a single sample in it is nonzero, so the 1000
                    // expected below means that none of the last 1000 blocks was silent.
                    live_blocks += any ? 1 : 0;
                }
            }
            EXPECT_EQ (live_blocks, 1000);
            // The same engine goes on from the noise, so the loud states must decay to exact zero
            // within these 400 blocks; the last block alone is checked.
            for (int i = 0; i < 400; ++i)
                out = fx.run (settings, engine_test::constantBlock (0, 0));
            for (const auto& f : out)
            {
                EXPECT_EQ (f.l, 0);
                EXPECT_EQ (f.r, 0);
            }
            size_t t = 0;
            std::vector<Block> tail;
            for (int i = 0; i < 400; ++i)
                tail.push_back (fx.run (settings, sineBlock (t, 1000.0 / 96000.0, 0.25)));
            // The two sides are added because at the top cutoff a side may pass very little of a
            // 1000 Hz sine; it is enough that one of them still carries it.
            EXPECT_GT (blockRms (tail, false) + blockRms (tail, true), 1e-3);
        }
}

// Switching between the stereo and the dual filter changes the mode and the
// coefficient sources only: what rings in the states keeps ringing.
TEST (FilterBranch, StereoDualSwitchKeepsFilterStates)
{
    const auto stereo = makeSettings (kStereoFilter, 0.5f, 1.0f, 0.5f, 0.5f, 2);
    const auto dual = makeSettings (kDualFilter, 0.5f, 1.0f, 0.5f, 1.0f, 3);

    EngineFixture switched;
    size_t t = 0;
    // A sine right at the cutoff with full resonance builds up large states, so there is something
    // to hear after the switch.
    for (int i = 0; i < 200; ++i)
        switched.run (stereo, sineBlock (t, DualFilter::Frequency (0.5f), 0.05));
    const int32_t engine_mode = switched.modulator().mode();

    // The fresh engine is the control: it gets the same dual settings and the same silence. Its
    // output must be exactly zero, so sound from the switched engine can only come from states
    // carried over.
    EngineFixture fresh;
    std::vector<Block> ringing, reference;
    for (int i = 0; i < 20; ++i)
    {
        ringing.push_back (switched.run (dual, engine_test::constantBlock (0, 0)));
        reference.push_back (fresh.run (dual, engine_test::constantBlock (0, 0)));
    }
    // The modulator's mode number must stay the same across the switch; the dual filter shows up
    // in its own flag instead.
    EXPECT_EQ (switched.modulator().mode(), engine_mode);
    EXPECT_TRUE (switched.modulator().dual_filter());
    EXPECT_GT (blockRms (ringing, false), 1e-3);
    EXPECT_GT (blockRms (ringing, true), 1e-3);
    EXPECT_EQ (blockRms (reference, false), 0.0);
    EXPECT_EQ (blockRms (reference, true), 0.0);
}
