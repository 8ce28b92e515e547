#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/vector/SoftLimit.h"

namespace
{
using Frames = std::array<lumen::ShortFrame, lumen::kBlockSize>;
using Floats = std::array<float, lumen::kBlockSize>;

// One amplifier fed from the l slot, with its output and sum blocks.
struct Amp
{
    lumen::SaturatingAmplifier amp;
    Floats out{}, sum{};

    Amp() { amp.Init(); }

    void run (float drive, float amount, const Frames& in)
    {
        sum.fill (0.0f);
        amp.Process (drive, amount, &in[0].l, out.data(), sum.data());
    }
};

Frames constantFrames (float x)
{
    Frames f;
    f.fill (lumen::ShortFrame{ lumen::FloatToShort (x), 0 });
    return f;
}

Frames impulseFrames (float x, size_t at = 0)
{
    Frames f = constantFrames (0.0f);
    f[at].l = lumen::FloatToShort (x);
    return f;
}

// The gain law of the input stage, written out from its definition.
float settledOutput (float d, float amount, float x)
{
    const float pre = 24.0f * std::pow (d, 7.0f) - 0.5f * d * d * d + 0.5f * d;
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    const float post = 1.0f / lumen::SoftLimit (y);
    const float v = pre * x;
    return v + amount * (post * lumen::SoftLimit (v) - v);
}
} // namespace

TEST (SaturatingAmplifier, SilenceKeepsTheGateClosed)
{
    Amp a;
    for (int block = 0; block < 4; ++block)
    {
        a.run (0.5f, 1.0f, constantFrames (0.0f));
        EXPECT_LE (a.amp.envelope(), 0.0001f);
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            EXPECT_EQ (a.out[i], 0.0f);
            EXPECT_EQ (a.sum[i], 0.0f);
        }
    }
}

// After silence the envelope rises by a tenth of the error per sample, and the
// gate scales samples by envelope * 10000 while the envelope is at most 0.0001.
// A full-scale sample lifts it to 0.1 at once, so only quiet samples (below
// about -30 dBFS) are attenuated.
TEST (SaturatingAmplifier, GateAfterSilence)
{
    struct Case
    {
        float x, gate; // gate: roughly the factor the sample is scaled by
    };
    const Case cases[] = { { -1.0f, 1.0f }, { 32767.0f / 32768.0f, 1.0f }, { 0.03f, 0.9f }, { 0.01f, 0.1f } };
    const float drive = 0.5f;
    for (const Case& c : cases)
    {
        Amp a;
        a.run (drive, 1.0f, constantFrames (0.0f)); // the drive state settles at 0.5
        a.run (drive, 1.0f, impulseFrames (c.x, lumen::kBlockSize - 1));
        const float x = lumen::ShortToFloat (lumen::FloatToShort (c.x));
        EXPECT_NEAR (a.amp.envelope(), 0.1f * x * x, 1e-7f * 0.1f) << c.x;
        EXPECT_NEAR (a.sum[lumen::kBlockSize - 1] / drive, x * c.gate, 0.01f * std::fabs (x * c.gate)) << c.x;
    }
}

TEST (SaturatingAmplifier, SlowReleaseHoldsTheGateOpen)
{
    Amp a;
    a.run (0.5f, 1.0f, impulseFrames (-1.0f, 0));
    // 59 samples of release at 0.0001 of the error each: the envelope barely moves.
    EXPECT_NEAR (a.amp.envelope(), 0.1f * std::pow (0.9999f, 59.0f), 1e-6f);
    a.run (0.5f, 1.0f, impulseFrames (0.01f, 0));
    EXPECT_NEAR (a.sum[0] / 0.5f, lumen::ShortToFloat (lumen::FloatToShort (0.01f)), 1e-6f);
}

TEST (SaturatingAmplifier, SettledGainFollowsTheDriveLaw)
{
    const float drives[] = { 0.0f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f };
    const float amounts[] = { 0.0f, 0.4f, 1.0f };
    const float x = lumen::ShortToFloat (lumen::FloatToShort (0.2f));
    for (float d : drives)
        for (float amount : amounts)
        {
            Amp a;
            for (int block = 0; block < 3; ++block)
                a.run (d, amount, constantFrames (x));
            const float expected = settledOutput (d, amount, x);
            EXPECT_NEAR (a.out[lumen::kBlockSize - 1], expected, 1e-4f * std::fabs (expected) + 1e-7f)
                << "drive " << d << " amount " << amount;
        }

    // Drive 0 is silence; moderate drive with full saturation is close to unity gain.
    EXPECT_EQ (settledOutput (0.0f, 1.0f, x), 0.0f);
    EXPECT_NEAR (settledOutput (0.5f, 1.0f, 0.01f) / 0.01f, 1.0f, 0.1f);
}

// Each ramped value takes one of 60 equal steps before every sample, so the
// first sample already moves and the last one uses the new value.
TEST (SaturatingAmplifier, DriveAndGainsRampAcrossTheBlock)
{
    Amp a;
    const float x = lumen::ShortToFloat (lumen::FloatToShort (0.25f));
    a.run (0.0f, 0.0f, constantFrames (x));
    a.run (0.0f, 0.0f, constantFrames (x)); // envelope well above the gate
    a.run (1.0f, 0.0f, constantFrames (x));
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
    {
        const float step = static_cast<float> (i + 1) / 60.0f;
        EXPECT_NEAR (a.sum[i], x * step, 1e-5f) << i;
        EXPECT_NEAR (a.out[i], x * 24.0f * step, 1e-4f) << i; // pre gain 0 -> 24
    }
}

// The overdriven stage exceeds full scale; the conversion clips with the input's sign.
TEST (SaturatingAmplifier, OverdriveSaturatesTheOutputWithoutWrapping)
{
    Amp a;
    Frames in;
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
        in[i].l = lumen::FloatToShort (0.9f * std::sin (0.3f * static_cast<float> (i)));
    for (int block = 0; block < 3; ++block)
        a.run (1.0f, 0.0f, in);
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
    {
        const int16_t s = lumen::FloatToShort (a.out[i]);
        const float x = lumen::ShortToFloat (in[i].l);
        if (24.0f * x >= 1.0f)
        {
            EXPECT_EQ (s, 32767) << i;
        }
        else if (24.0f * x <= -1.0f)
        {
            EXPECT_EQ (s, -32768) << i;
        }
        EXPECT_TRUE ((s > 0) == (x > 0.0f) || x == 0.0f) << i;
    }
}

TEST (SaturatingAmplifier, PairMatchesTwoSingleCalls)
{
    // Both slots carry different material so a mix-up of channels would show.
    Frames in;
    for (size_t i = 0; i < in.size(); ++i)
    {
        in[i].l = static_cast<int16_t> ((i * 7919) % 40000 - 20000);
        in[i].r = static_cast<int16_t> (i < 30 ? 0 : (i * 104729) % 30000 - 15000);
    }
    lumen::SaturatingAmplifier single[2], pair[2];
    for (auto* a : { &single[0], &single[1], &pair[0], &pair[1] })
        a->Init();
    for (int block = 0; block < 3; ++block)
    {
        const float d0 = 0.2f + 0.3f * static_cast<float> (block),
                    d1 = 0.9f - 0.2f * static_cast<float> (block);
        Floats outSingle[2], outPair[2], sumSingle{}, sumPair{};
        single[0].Process (d0, 0.7f, &in[0].l, outSingle[0].data(), sumSingle.data());
        single[1].Process (d1, 0.3f, &in[0].r, outSingle[1].data(), sumSingle.data());
        lumen::SaturatingAmplifier::ProcessPair (pair[0], pair[1], d0, 0.7f, d1, 0.3f, in.data(),
                                                 outPair[0].data(), outPair[1].data(), sumPair.data());
        EXPECT_EQ (outSingle[0], outPair[0]) << block;
        EXPECT_EQ (outSingle[1], outPair[1]) << block;
        EXPECT_EQ (sumSingle, sumPair) << block;
        EXPECT_EQ (single[0].envelope(), pair[0].envelope());
        EXPECT_EQ (single[1].envelope(), pair[1].envelope());
    }
}
