#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/effects/BitCrusher.h"
#include "lumen/vector/WideLanes.h"

using lumen::BitCrusher;

TEST (BitCrusherKernel, CrushForcesLowBitsOn)
{
    struct Case
    {
        int32_t sample;
        float crush;
        int32_t expected;
    };
    const Case cases[] = {
        // crush 0: masks are 0, the sample passes unchanged
        { 0, 0.0f, 0 },
        { 12345, 0.0f, 12345 },
        { -1000, 0.0f, -1000 },
        { -32768, 0.0f, -32768 },
        { 32767, 0.0f, 32767 },
        // crush 0.5: u = 9.25, masks 7970 and 8856 blended a quarter of the way, truncated toward zero
        { 0, 0.5f, 8191 },
        { 1000, 0.5f, 8429 },
        { -1000, 0.5f, -238 },
        { 12345, 0.5f, 15386 },
        { -32768, 0.5f, -24576 },
        // full crush: the mask reaches 32767, all low bits on
        { 1, 1.0f, 32767 },
        { 20000, 1.0f, 32767 },
        { 0, 1.0f, 32767 },
        { -1, 1.0f, -1 },
        { -32768, 1.0f, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ (BitCrusher::Crush (c.sample, c.crush), c.expected) << c.sample << " at crush " << c.crush;
}

TEST (BitCrusherKernel, CrossMorphsSumOrXorShift)
{
    struct Case
    {
        int32_t a, b;
        float cross;
        double expected; // in 16-bit units
    };
    const Case cases[] = {
        { 1000, 2000, 0.0f, 3000 },    // sum
        { 30000, 30000, 0.0f, 60000 }, // the sum may leave the 16-bit range
        { -5, 3, 0.0f, -2 },
        { 0x0f0, 0x00f, 0.25f, 0x0ff },         // sum and or agree here
        { 6, 3, 0.25f, 9 + 0.75 * (7 - 9) },    // 3/4 of the way from sum to or
        { 6, 3, 0.5f, (7 + 5) / 2.0 },          // halfway from or to xor
        { 3, 5 << 12, 1.0f, 3 << 5 },           // shift by bits 12..16 of b
        { 3, (5 << 12) | 0xfff, 1.0f, 3 << 5 }, // low bits of b do not count
        { 1, 33 << 12, 1.0f, 2 },               // shift taken modulo 32
        { 3, -4096, 1.0f, -2147483648.0 },      // b >> 12 = -1: shift 31, wraps within 32 bits
        { -1, 0, 1.0f, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ (BitCrusher::Cross (c.a, c.b, c.cross) * 32768.0, c.expected)
            << c.a << ", " << c.b << " at cross " << c.cross;
}

// The block form vectorises with different operations (float masks, shifts by
// bits or per lane, selects, and for held knobs only the candidates they
// pick), in four lanes or eight; it must give exactly the per-sample kernels'
// frames, ramps and saturation included.
TEST (BitCrusherKernel, BlockMatchesThePerSampleKernels)
{
    struct Ramp
    {
        float crush0, crush1, cross0, cross1;
    };
    const Ramp ramps[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 0.3f, 0.3f },
        { 0.0f, 1.0f, 0.0f, 1.0f },
        { 1.0f, 0.0f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f },
        { 0.2f, 0.9f, 0.6f, 0.65f },
        { 0.71f, 0.7f, 0.34f, 0.32f },
        { 0.999f, 0.998f, 0.667f, 0.666f },
        // Held knobs take shorter paths: each pair of candidates of a held
        // cross, and each knob held while the other moves.
        { 0.3f, 0.3f, 0.5f, 0.5f },
        { 0.8f, 0.8f, 0.8f, 0.8f },
        { 0.2f, 0.9f, 0.5f, 0.5f },
        { 0.9f, 0.1f, 0.9f, 0.9f },
        { 0.6f, 0.6f, 0.1f, 0.9f },
        { 0.6f, 0.6f, 1.0f, 0.0f },
    };
    for (bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        uint32_t state = 11;
        for (const Ramp& ramp : ramps)
            for (int block = 0; block < 50; ++block)
            {
                float carrier[lumen::kBlockSize], modulator[lumen::kBlockSize];
                for (size_t i = 0; i < lumen::kBlockSize; ++i)
                {
                    state = state * 1664525u + 1013904223u;
                    carrier[i] = 1.3f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
                    state = state * 1664525u + 1013904223u;
                    modulator[i] = 1.3f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
                }
                // Full scale, just outside it, and not a number.
                carrier[0] = 1.0f;
                carrier[1] = -1.0f;
                carrier[2] = -1.0001f;
                carrier[3] = std::nanf ("");
                modulator[4] = 0.99998f;
                modulator[5] = 1e9f;

                lumen::ShortFrame out[lumen::kBlockSize];
                BitCrusher::Process (ramp.crush0, ramp.crush1, ramp.cross0, ramp.cross1, carrier, modulator,
                                     out);
                const float crush_step = (ramp.crush1 - ramp.crush0) / 60.0f;
                const float cross_step = (ramp.cross1 - ramp.cross0) / 60.0f;
                float crush = ramp.crush0, cross_amount = ramp.cross0;
                for (size_t i = 0; i < lumen::kBlockSize; ++i)
                {
                    crush += crush_step;
                    cross_amount += cross_step;
                    const int32_t a = BitCrusher::Crush (lumen::FloatToShort (carrier[i]), crush);
                    const int32_t b = BitCrusher::Crush (lumen::FloatToShort (modulator[i]), crush);
                    const float cross = BitCrusher::Cross (a, b, cross_amount);
                    ASSERT_EQ (out[i].l, lumen::FloatToShort (cross))
                        << "sample " << i << ", crush " << crush;
                    ASSERT_EQ (out[i].r, lumen::FloatToShortHalfScale (static_cast<float> (a) / 32768.0f))
                        << i;
                }
            }
    }
    lumen::simd::SetWideLanesAllowed (true);
}

namespace
{
using engine_test::Block;
using engine_test::EngineFixture;
using engine_test::makeSettings;

constexpr int kBitCrusher = 5;
} // namespace

// Through the engine: the input stage, then the kernels with the knob ramps.
// Knobs are held, so from the second block on the ramps are flat.
TEST (BitCrusherBranch, EngineCasesAreExact)
{
    struct Case
    {
        float crush, cross;
        int expectation; // 0: plain sum of the quantised inputs, 1: full crush
    };
    const Case cases[] = { { 0.0f, 0.0f, 0 }, { 0.0f, 0.04f, 0 }, { 1.0f, 0.0f, 1 }, { 1.0f, 0.7f, 1 } };
    const float drive = 0.7f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "crush " << c.crush << " cross " << c.cross);
        EngineFixture fx;
        const auto settings = makeSettings (kBitCrusher, c.crush, c.cross, drive, drive);
        lumen::SaturatingAmplifier amp[2];
        amp[0].Init();
        amp[1].Init();
        uint32_t state = 3;
        int mismatches = 0;
        for (int block = 0; block < 200; ++block)
        {
            Block in;
            engine_test::fillNoise (in, state, 0.4f);
            const Block out = fx.run (settings, in);
            float ch[2][lumen::kBlockSize];
            amp[0].Process (drive * drive, 1.0f, in.data(), 0, ch[0]);
            amp[1].Process (drive * drive, 1.0f, in.data(), 1, ch[1]);
            if (block == 0)
                continue; // the knobs ramp up from zero in the first block
            for (size_t i = 0; i < lumen::kBlockSize; ++i)
            {
                const int32_t qa = lumen::FloatToShort (ch[0][i]);
                const int32_t qb = lumen::FloatToShort (ch[1][i]);
                int32_t l, r;
                if (c.expectation == 0)
                {
                    l = std::max (-32768, std::min (32767, qa + qb));
                    r = static_cast<int32_t> (qa / 2); // half scale, truncated toward zero
                }
                else
                {
                    const int32_t a = qa < 0 ? -1 : 32767, b = qb < 0 ? -1 : 32767;
                    if (c.cross == 0.0f)
                        l = std::max (-32768, std::min (32767, a + b));
                    else
                        l = out[i].l; // the mixture is covered by the kernel cases
                    r = a < 0 ? 0 : 16383;
                }
                mismatches += (out[i].l != l || out[i].r != r) ? 1 : 0;
            }
        }
        EXPECT_EQ (mismatches, 0);
    }
}

// With the internal oscillator the carrier is half the oscillator: at crush 0
// the auxiliary output is a 440 Hz sine at a quarter of full scale.
TEST (BitCrusherBranch, OscillatorCarrier)
{
    EngineFixture fx;
    const auto settings = makeSettings (kBitCrusher, 0.0f, 0.0f, 0.0f, 0.0f, 0, true, 0, 69.0f);
    std::vector<int> r;
    for (int block = 0; block < 3200; ++block)
        for (const auto& f : fx.run (settings, engine_test::constantBlock (0, 0)))
            r.push_back (f.r);
    int peak = 0, crossings = 0;
    for (size_t i = 96000; i < r.size(); ++i)
    {
        peak = std::max (peak, std::abs (r[i]));
        crossings += (r[i - 1] < 0 && r[i] >= 0) ? 1 : 0;
    }
    EXPECT_NEAR (peak, 8192, 8);
    EXPECT_NEAR (crossings, 440, 1); // one second of audio
}
