#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/effects/DualFilter.h"
#include "lumen/effects/Ensemble.h"

namespace
{
using engine_test::Block;
using engine_test::EngineFixture;
using engine_test::makeSettings;

constexpr int kEnsemble = 8;

double correlation (const std::vector<Block>& blocks)
{
    double ll = 0, rr = 0, lr = 0;
    for (const auto& b : blocks)
        for (const auto& f : b)
        {
            ll += double (f.l) * f.l;
            rr += double (f.r) * f.r;
            lr += double (f.l) * f.r;
        }
    return lr / std::sqrt (ll * rr);
}

// Band-limited noise (a gentle one-pole low-pass of white noise) in both slots,
// the same in both (mono) or mixed with independent noise by `spread`.
struct NoiseSource
{
    uint32_t state = 7;
    float lp[2] = { 0, 0 };

    float white()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
    }

    Block next (float spread)
    {
        Block b;
        for (auto& f : b)
        {
            const float m = white();
            const float s = white();
            lp[0] += 0.3f * ((m + spread * s) - lp[0]);
            lp[1] += 0.3f * ((m - spread * s) - lp[1]);
            f.l = lumen::FloatToShort (0.25f * lp[0]);
            f.r = lumen::FloatToShort (0.25f * lp[1]);
        }
        return b;
    }
};
} // namespace

// With amount 0 the output is the input stage followed by the tone low-pass,
// which reads its knob one block late.
TEST (EnsembleBranch, AmountZeroIsTheToneFilteredInput)
{
    EngineFixture fx;
    const float tone = 0.45f, drive = 0.6f;
    const auto settings = makeSettings (kEnsemble, tone, 0.0f, drive, drive);

    lumen::SaturatingAmplifier amp[2];
    amp[0].Init();
    amp[1].Init();
    lumen::DualFilter reference;
    reference.Init();
    reference.set_mode (lumen::DualFilter::MODE_LP);

    NoiseSource noise;
    float tone_seen = 0.0f; // the previous block's knob, zero after Init
    int max_error = 0;
    for (int block = 0; block < 500; ++block)
    {
        const Block in = noise.next (0.5f);
        const Block out = fx.run (settings, in);

        float channel[2][lumen::kBlockSize];
        amp[0].Process (drive * drive, 1.0f, in.data(), 0, channel[0]);
        amp[1].Process (drive * drive, 1.0f, in.data(), 1, channel[1]);
        const float g = lumen::DualFilter::Gain (lumen::DualFilter::Frequency (tone_seen));
        reference.SetCoefficients (0, g, 3.9280188f);
        reference.SetCoefficients (1, g, 3.9280188f);
        reference.Process (channel[0], channel[1], channel[0], channel[1], lumen::kBlockSize);
        tone_seen = tone;

        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            max_error = std::max (max_error, std::abs (out[i].l - lumen::FloatToShort (channel[0][i])));
            max_error = std::max (max_error, std::abs (out[i].r - lumen::FloatToShort (channel[1][i])));
        }
    }
    EXPECT_LE (max_error, 1);
}

// Inter-channel correlation of the output at amount 0 and 1, for a mono input
// and for a partly decorrelated stereo input.
TEST (EnsembleBranch, AmountOneImage)
{
    struct Case
    {
        float spread;
        float amount;
        double min_correlation, max_correlation;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.9999, 1.0001 }, // dry: mono stays mono
        { 0.0f, 1.0f, -1.0, 0.7 },      // measured 0.46
        { 0.5f, 0.0f, 0.59, 0.62 },     // input 0.605
        { 0.5f, 1.0f, -1.0, 0.45 },     // measured 0.28
    };
    for (const Case& c : cases)
    {
        EngineFixture fx;
        const auto settings = makeSettings (kEnsemble, 1.0f, c.amount, 0.6f, 0.6f);
        NoiseSource noise;
        std::vector<Block> in, out;
        for (int block = 0; block < 4000; ++block)
        {
            in.push_back (noise.next (c.spread));
            const Block b = fx.run (settings, in.back());
            if (block >= 100)
                out.push_back (b);
        }
        const double r = correlation (out);
        std::printf ("spread %.2f amount %.1f: input correlation %.4f, output correlation %.4f\n", c.spread,
                     c.amount, correlation (in), r);
        EXPECT_GE (r, c.min_correlation);
        EXPECT_LE (r, c.max_correlation);
    }
}

namespace
{
// Left-only impulses every `spacing` samples; returns both output channels.
void impulseResponses (float amount, size_t spacing, size_t count, std::vector<int>& left,
                       std::vector<int>& right)
{
    EngineFixture fx;
    const auto settings = makeSettings (kEnsemble, 1.0f, amount, 0.6f, 0.6f);
    for (size_t t = 0; t < count * spacing; t += lumen::kBlockSize)
    {
        Block in = engine_test::constantBlock (0, 0);
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            if ((t + i) % spacing == 0)
                in[i].l = 30000;
        for (const auto& f : fx.run (settings, in))
        {
            left.push_back (f.l);
            right.push_back (f.r);
        }
    }
}
} // namespace

// Left-only impulses spread over more than a whole slow LFO cycle: every echo
// lands between the shortest and the longest tap (16..368 samples, plus the tone
// filter's own tail), so no tap ever reads the other channel's half of the ring.
TEST (EnsembleBranch, TapsStayInsideTheirHalfOfTheRing)
{
    constexpr size_t kSpacing = 1200, kCount = 80;
    std::vector<int> left, right;
    impulseResponses (0.0f, kSpacing, 2, left, right);
    int tail = 0; // the dry low-pass's ring-out
    for (size_t t = kSpacing; t < 2 * kSpacing; ++t)
        if (left[t] != 0)
            tail = static_cast<int> (t - kSpacing);

    left.clear();
    right.clear();
    impulseResponses (1.0f, kSpacing, kCount, left, right);
    int first = 1 << 30, last = -1;
    for (size_t t = kSpacing; t < kCount * kSpacing; ++t)
    {
        const int lag = static_cast<int> (t % kSpacing);
        if (right[t] != 0)
            first = std::min (first, lag);
        if (left[t] != 0 || right[t] != 0)
            last = std::max (last, lag);
    }
    std::printf ("dry tail %d samples; echo lags: first on the right %d, last %d\n", tail, first, last);
    EXPECT_GE (first, 16);
    EXPECT_LE (last, 369 + tail);
    EXPECT_GE (last, 300); // the sweep does reach the long taps
}

namespace
{
// The chorus sample by sample, straight from its law: write, advance the
// LFOs, six table reads, six interpolated taps on the ring.
struct ChorusLaw
{
    uint32_t w = 0, slow = 0, fast = 0;

    static float Word (const std::vector<uint16_t>& ring, uint32_t index)
    {
        return static_cast<float> (static_cast<int16_t> (ring[index & 2047u])) / 32768.0f;
    }

    static float Tap (const std::vector<uint16_t>& ring, uint32_t line, float delay)
    {
        const auto whole = static_cast<uint32_t> (delay);
        const float fraction = delay - static_cast<float> (whole);
        const float a = Word (ring, line + whole), b = Word (ring, line + whole + 1);
        return a + fraction * (b - a);
    }

    void Run (float amount, const float* l, const float* r, float* out_l, float* out_r,
              std::vector<uint16_t>& ring)
    {
        const float depth = 0.35f + 0.65f * amount, dry = 1.0f - 0.5f * amount;
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            w = (w - 1u) & 2047u;
            const uint32_t previous_fast = fast;
            slow += 67289u;
            fast += 589980u;
            ring[w] = static_cast<uint16_t> (lumen::FloatToShort (l[i]));
            ring[(w + 512u) & 2047u] = static_cast<uint16_t> (lumen::FloatToShort (r[i]));
            const auto sine = [] (uint32_t index) { return lumen::lut_sin[index & 1023u]; };
            const float m1 = 160.0f * depth * sine (slow >> 22) + 16.0f * depth * sine (fast >> 22);
            const float m2 = 160.0f * depth * sine ((slow + 1417406496u) >> 22) +
                             16.0f * depth * sine (((previous_fast + 254435u) >> 22) + 338u);
            const float m3 = 160.0f * depth * sine ((slow - 1460221592u) >> 22) +
                             16.0f * depth * sine (((previous_fast + 4113195u) >> 22) - 349u);
            const float wet_l = 0.33f * (Tap (ring, w, 192.0f + m1) + Tap (ring, w, 192.0f + m2) +
                                         Tap (ring, w + 512u, 192.0f + m3));
            const float wet_r = 0.33f * (Tap (ring, w + 512u, 192.0f - m1) +
                                         Tap (ring, w + 512u, 192.0f - m2) + Tap (ring, w, 192.0f - m3));
            out_l[i] = amount * wet_l + dry * l[i];
            out_r[i] = amount * wet_r + dry * r[i];
        }
    }
};

// Fills a stereo block with white noise of peak `level` from a running LCG state,
// sample by sample, left then right.
void fillNoise (float (&in)[2][lumen::kBlockSize], uint32_t& state, float level)
{
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
        for (auto& side : in)
        {
            state = state * 1664525u + 1013904223u;
            side[i] = level * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
        }
}

// The branch beside its reference: the tone low-pass at the knob, then the law.
struct ChorusRig
{
    std::unique_ptr<lumen::Ensemble> ensemble = std::make_unique<lumen::Ensemble>();
    std::vector<uint16_t> memory = std::vector<uint16_t> (lumen::kMemoryWords, 0);
    std::vector<uint16_t> ring = std::vector<uint16_t> (2048, 0);
    lumen::DualFilter tone;
    ChorusLaw law;
    float filtered[2][lumen::kBlockSize];

    ChorusRig()
    {
        ensemble->Init();
        tone.Init();
        tone.set_mode (lumen::DualFilter::MODE_LP);
    }

    // One block through both; returns the samples where they differ.
    int run (float knob, float amount, float (&in)[2][lumen::kBlockSize])
    {
        float out[2][lumen::kBlockSize], expected[2][lumen::kBlockSize];
        ensemble->Process (knob, amount, in[0], in[1], out[0], out[1], memory.data());
        const float g = lumen::DualFilter::Gain (lumen::DualFilter::Frequency (knob));
        tone.SetCoefficients (0, g, 3.9280188f);
        tone.SetCoefficients (1, g, 3.9280188f);
        tone.Process (in[0], in[1], filtered[0], filtered[1], lumen::kBlockSize);
        law.Run (amount, filtered[0], filtered[1], expected[0], expected[1], ring);
        int mismatches = 0;
        for (int side = 0; side < 2; ++side)
            for (size_t i = 0; i < lumen::kBlockSize; ++i)
                mismatches += out[side][i] != expected[side][i] ? 1 : 0;
        return mismatches;
    }
};
} // namespace

// The block form writes the whole block first, reads each tap's two words at
// once and picks the slow sines from two table entries; over many turns of
// the ring (every wrap of the taps included) it must give exactly the law's
// samples.
TEST (EnsembleBranch, BlockFormIsTheSampleBySampleLaw)
{
    ChorusRig rig;
    uint32_t state = 9;
    int mismatches = 0;
    for (int block = 0; block < 3000; ++block)
    {
        const float knob = 0.5f + 0.5f * static_cast<float> (std::sin (0.01 * block));
        const float amount = block % 700 < 50 ? 0.0f : knob;
        float in[2][lumen::kBlockSize];
        fillNoise (in, state, 0.9f);
        // The tone knob stays at 0.8 while the amount follows the knob.
        mismatches += rig.run (0.8f, amount, in);
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (rig.ensemble->write_index(), rig.law.w);
}

// Loud input saturates the words on the ring, and a moving tone knob changes
// the low-pass every block; the chorus and the ring itself still follow the
// law word for word.
TEST (EnsembleBranch, LoudInputAndMovingToneFollowTheLaw)
{
    ChorusRig rig;
    uint32_t state = 21;
    int mismatches = 0, saturated = 0;
    for (int block = 0; block < 800; ++block)
    {
        const float knob = block % 3 == 0 ? 0.3f : 0.5f + 0.5f * static_cast<float> (std::sin (0.05 * block));
        const float amount = block % 200 < 100 ? 1.0f : knob;
        float in[2][lumen::kBlockSize];
        fillNoise (in, state, 6.0f);
        mismatches += rig.run (knob, amount, in);
        for (const auto& side : rig.filtered)
            for (float x : side)
                saturated += std::fabs (x) >= 1.0f ? 1 : 0;
    }
    EXPECT_GT (saturated, 1000);
    EXPECT_EQ (mismatches, 0);
    EXPECT_TRUE (std::equal (rig.ring.begin(), rig.ring.end(), rig.memory.begin()));
}

// The branch takes the block as frames straight from the mix: they must be
// the float outputs at full scale, clipped where the input is loud.
TEST (EnsembleBranch, FramesAreTheOutputsAtFullScale)
{
    auto floats = std::make_unique<lumen::Ensemble>();
    auto frames = std::make_unique<lumen::Ensemble>();
    floats->Init();
    frames->Init();
    std::vector<uint16_t> memory[2] = { std::vector<uint16_t> (lumen::kMemoryWords, 0),
                                        std::vector<uint16_t> (lumen::kMemoryWords, 0) };
    uint32_t state = 5;
    int mismatches = 0, clipped = 0;
    for (int block = 0; block < 400; ++block)
    {
        const float level = block % 100 < 50 ? 0.5f : 6.0f;
        const float amount = static_cast<float> (block % 5) / 4.0f;
        float in[2][lumen::kBlockSize], out[2][lumen::kBlockSize];
        fillNoise (in, state, level);
        lumen::ShortFrame written[lumen::kBlockSize];
        floats->Process (0.7f, amount, in[0], in[1], out[0], out[1], memory[0].data());
        frames->Process (0.7f, amount, in[0], in[1], written, memory[1].data());
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            mismatches += written[i].l != lumen::FloatToShort (out[0][i]) ? 1 : 0;
            mismatches += written[i].r != lumen::FloatToShort (out[1][i]) ? 1 : 0;
            clipped += std::abs (written[i].l) >= 32767 ? 1 : 0;
            clipped += std::abs (written[i].r) >= 32767 ? 1 : 0;
        }
    }
    EXPECT_GT (clipped, 100);
    EXPECT_EQ (mismatches, 0);
}
