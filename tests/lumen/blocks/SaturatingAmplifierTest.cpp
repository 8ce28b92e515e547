#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/vector/MaskedLanes.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/WideLanes.h"

namespace
{
using Frames = std::array<lumen::ShortFrame, lumen::kBlockSize>;
using Floats = std::array<float, lumen::kBlockSize>;

// One amplifier fed from the l slot, paired with an idle one (no drive) on
// the r slot, so the sum block is its own drive term.
struct Amp
{
    lumen::SaturatingAmplifier amp, idle;
    Floats out{}, idleOut{}, sum{};

    Amp()
    {
        amp.Init();
        idle.Init();
    }

    void run (float drive, float amount, const Frames& in)
    {
        lumen::SaturatingAmplifier::ProcessPair (amp, idle, drive, amount, 0.0f, 0.0f, in.data(), out.data(),
                                                 idleOut.data(), sum.data());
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
        Floats outSingle[2], outPair[2];
        single[0].Process (d0, 0.7f, in.data(), 0, outSingle[0].data());
        single[1].Process (d1, 0.3f, in.data(), 1, outSingle[1].data());
        lumen::SaturatingAmplifier::ProcessPair (pair[0], pair[1], d0, 0.7f, d1, 0.3f, in.data(),
                                                 outPair[0].data(), outPair[1].data(), nullptr);
        EXPECT_EQ (outSingle[0], outPair[0]) << block;
        EXPECT_EQ (outSingle[1], outPair[1]) << block;
        EXPECT_EQ (single[0].envelope(), pair[0].envelope());
        EXPECT_EQ (single[1].envelope(), pair[1].envelope());
    }
}

namespace
{
// The input stage sample by sample, in the order of operations its law is
// written in: the block kernels must give exactly these values.
struct AmplifierLaw
{
    float envelope = 0.0f, drive = 0.0f, pre = 0.0f, post = 0.0f;

    static float preGain (float d)
    {
        const float d3 = d * d * d;
        return 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
    }

    static float postGain (float d, float pre)
    {
        return 1.0f / lumen::SoftLimit ((2.0f - d) * d * (pre - 0.33f) + 0.33f);
    }

    // One slot of the block into out; the drive terms into driven.
    void block (float d, float amount, const Frames& in, int channel, Floats& out, Floats& driven)
    {
        const float newPre = preGain (d), newPost = postGain (d, newPre);
        const float steps = static_cast<float> (lumen::kBlockSize);
        const float driveStep = (d - drive) / steps, preStep = (newPre - pre) / steps,
                    postStep = (newPost - post) / steps;
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            const float x = lumen::ShortToFloat (channel == 0 ? in[i].l : in[i].r);
            const float power = x * x;
            envelope = power > envelope ? envelope * (1.0f - 0.1f) + power * 0.1f
                                        : envelope * (1.0f - 0.0001f) + power * 0.0001f;
            const float gated = x * (envelope <= 0.0001f ? envelope * 10000.0f : 1.0f);
            const float k = static_cast<float> (i + 1);
            driven[i] = gated * (drive + driveStep * k);
            const float v = (pre + preStep * k) * gated;
            out[i] = v + amount * ((post + postStep * k) * lumen::SoftLimit (v) - v);
        }
        drive = d;
        pre = newPre;
        post = newPost;
    }
};
} // namespace

// Both block forms against the law over material that opens and closes the
// gate, overdrives the saturator and moves the drive (ramps) or holds it
// (the steady path), in both slots, with each copy the processor has: the
// masked one (AVX-512), the wide one (AVX2) and the four-lane form.
TEST (SaturatingAmplifier, BlocksMatchThePlainLawToTheBit)
{
    struct Case
    {
        const char* name;
        float drive[2][4]; // per slot, per block
        float amount[2];
    };
    const Case cases[] = {
        { "held drive", { { 0.5f, 0.5f, 0.5f, 0.5f }, { 0.3f, 0.3f, 0.3f, 0.3f } }, { 1.0f, 1.0f } },
        { "moving drive", { { 0.0f, 0.9f, 0.2f, 1.0f }, { 1.0f, 0.4f, 0.4f, 0.0f } }, { 0.6f, 0.25f } },
        { "linear and full drive",
          { { 1.0f, 1.0f, 0.7f, 0.7f }, { 0.05f, 0.05f, 0.6f, 0.6f } },
          { 0.0f, 1.0f } },
    };
    // Quiet passages whose envelope hovers about the gate's threshold (x near
    // 0.01), silence, and full-scale bursts that overdrive the saturator.
    const int32_t amplitude[2][4] = { { 300, 500, 32767, 450 }, { 150, 700, 20, 32767 } };
    Frames blocks[4];
    uint32_t seed = 7u;
    for (size_t b = 0; b < 4; ++b)
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            int16_t v[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                seed = seed * 1664525u + 1013904223u;
                const int32_t noise = static_cast<int32_t> (seed >> 16) - 32768; // -32768 .. 32767
                const bool silent = (b == 0 && i < 20) || (ch == 1 && b == 3 && i % 30 < 10);
                v[ch] = static_cast<int16_t> (silent ? 0 : noise * amplitude[ch][b] / 32768);
            }
            blocks[b][i] = lumen::ShortFrame{ v[0], v[1] };
        }

    struct AllowAll
    {
        ~AllowAll()
        {
            lumen::simd::SetWideLanesAllowed (true);
            lumen::simd::SetMaskedLanesAllowed (true);
        }
    } restore;
    struct Form
    {
        const char* name;
        bool wide, masked;
    };
    for (const Form& f :
         { Form{ " masked", true, true }, Form{ " wide", true, false }, Form{ "", false, false } })
    {
        const char* const form = f.name;
        lumen::simd::SetWideLanesAllowed (f.wide);
        lumen::simd::SetMaskedLanesAllowed (f.masked);
        for (const Case& c : cases)
        {
            AmplifierLaw law[2];
            lumen::SaturatingAmplifier pair[2], single[2];
            for (auto* a : { &pair[0], &pair[1], &single[0], &single[1] })
                a->Init();
            for (size_t b = 0; b < 4; ++b)
            {
                Floats expected[2], driven[2], out[2], alone[2], sum;
                for (int ch = 0; ch < 2; ++ch)
                {
                    law[ch].block (c.drive[ch][b], c.amount[ch], blocks[b], ch, expected[ch], driven[ch]);
                    single[ch].Process (c.drive[ch][b], c.amount[ch], blocks[b].data(), ch, alone[ch].data());
                }
                lumen::SaturatingAmplifier::ProcessPair (pair[0], pair[1], c.drive[0][b], c.amount[0],
                                                         c.drive[1][b], c.amount[1], blocks[b].data(),
                                                         out[0].data(), out[1].data(), sum.data());
                for (size_t i = 0; i < lumen::kBlockSize; ++i)
                {
                    EXPECT_EQ (out[0][i], expected[0][i])
                        << c.name << form << " block " << b << " sample " << i;
                    EXPECT_EQ (out[1][i], expected[1][i])
                        << c.name << form << " block " << b << " sample " << i;
                    EXPECT_EQ (sum[i], driven[0][i] + driven[1][i])
                        << c.name << form << " block " << b << " sample " << i;
                }
                EXPECT_EQ (alone[0], expected[0]) << c.name << form << " block " << b;
                EXPECT_EQ (alone[1], expected[1]) << c.name << form << " block " << b;
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_EQ (pair[ch].envelope(), law[ch].envelope) << c.name;
                    EXPECT_EQ (single[ch].envelope(), law[ch].envelope) << c.name;
                }
            }
        }
    }
}
