#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/modulator/Modulator.h"
#include "support/AllocationCounter.h"

namespace
{
using enginetest::EngineFixture;
using lumen::ShortFrame;
using Frames = std::vector<ShortFrame>;

constexpr size_t kBlock = lumen::kBlockSize;

Frames noise (size_t frames, uint32_t seed)
{
    // Our own generator, so the engine's shared one is not disturbed.
    Frames v (frames);
    for (auto& f : v)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        f.l = static_cast<int16_t> (seed & 0xffff);
        f.r = static_cast<int16_t> (seed >> 16);
    }
    return v;
}

bool sameParameters (const lumen::Parameters& a, const lumen::Parameters& b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

fenn::EngineSettings settings (int mode, float knob, int type = 0)
{
    return enginetest::Settings (mode, knob, knob, knob, knob, type);
}
} // namespace

TEST (Modulator, InitResetsTheFrameAndZeroesTheMemory)
{
    EngineFixture f;
    lumen::Modulator& m = f.modulator();
    f.engine().load (settings (9, 0.6f, 1));
    m.set_bypass (true);
    m.set_clear_memory (true);
    std::fill (std::begin (f.engine().memory), std::end (f.engine().memory), uint16_t{ 0xA5A5 });

    m.Init (48000.0f, f.engine().memory); // the rate is ignored
    EXPECT_FALSE (m.bypass());
    EXPECT_FALSE (m.clear_memory());
    EXPECT_FALSE (m.dual_filter());
    EXPECT_EQ (m.mode(), lumen::MODE_META);
    lumen::Parameters zero;
    std::memset (&zero, 0, sizeof (zero));
    EXPECT_TRUE (sameParameters (m.parameters(), zero));
    lumen::Parameters previous = zero;
    previous.note = 48.0f;
    EXPECT_TRUE (sameParameters (m.previous_parameters(), previous));
    EXPECT_EQ (m.amplifier (0).envelope(), 0.0f);
    EXPECT_EQ (m.amplifier (1).envelope(), 0.0f);
    for (uint16_t w : f.engine().memory)
        ASSERT_EQ (w, 0);
}

TEST (Modulator, BypassCopiesTheInputAndTouchesNothing)
{
    EngineFixture f;
    lumen::Modulator& m = f.modulator();
    const Frames in = noise (kBlock, 7);
    Frames out (kBlock, ShortFrame{ 1, 1 });

    const lumen::Parameters previous = m.previous_parameters();
    f.engine().load (settings (6, 0.8f, 2));
    m.set_bypass (true);
    m.set_clear_memory (true);
    f.engine().memory[5] = 0x7777;
    m.Process (in.data(), out.data(), kBlock);

    for (size_t i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ (out[i].l, in[i].l) << i;
        EXPECT_EQ (out[i].r, in[i].r) << i;
    }
    EXPECT_TRUE (sameParameters (m.previous_parameters(), previous));
    // The pending clear waits for the first processed block.
    EXPECT_TRUE (m.clear_memory());
    EXPECT_EQ (f.engine().memory[5], 0x7777);

    m.set_bypass (false);
    m.Process (in.data(), out.data(), kBlock);
    EXPECT_TRUE (sameParameters (m.previous_parameters(), m.parameters()));
    EXPECT_FALSE (m.clear_memory());
}

// Every plug-in mode, at several knob settings and every type, with the
// oscillator off. Two sources of their own are left out: the analog delay's tape
// hiss, and the bit crusher's crush knob, which forces low bits on (it stays at
// 0 here). Branches that are not built yet are silent anyway.
TEST (Modulator, SilenceInGivesSilenceOutInEveryMode)
{
    for (int mode = 0; mode < 10; ++mode)
        for (int type = 0; type < 4; ++type)
        {
            if (mode == 2 && type == 1)
                continue;
            for (float knob : { 0.0f, 0.5f, 1.0f })
            {
                EngineFixture f;
                fenn::EngineSettings s = settings (mode, knob, type);
                if (mode == 5)
                    s.knobs[0] = 0.0f;
                const std::vector<ShortFrame> out = f.RunSilence (s, 40 * kBlock);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_TRUE (out[i].l == 0 && out[i].r == 0)
                        << "mode " << mode << " type " << type << " knob " << knob << " frame " << i;
                EXPECT_LE (f.modulator().amplifier (0).envelope(), 0.0001f);
                EXPECT_LE (f.modulator().amplifier (1).envelope(), 0.0001f);
            }
        }
}

// The envelope rises by a tenth of the error per sample, so one full-scale
// sample after silence lifts it to 0.1 and no further.
TEST (Modulator, SingleFullScaleSampleLiftsTheGateEnvelopeByATenth)
{
    for (int mode : { 0, 5, 6, 7, 8 }) // the built branches that run the amplifiers
    {
        EngineFixture f;
        f.RunSilence (settings (mode, 0.5f), 10 * kBlock);
        std::vector<ShortFrame> in (kBlock, ShortFrame{ 0, 0 });
        in[kBlock - 1].l = -32768;
        f.Run (settings (mode, 0.5f), in);
        EXPECT_FLOAT_EQ (f.modulator().amplifier (0).envelope(), 0.1f) << mode;
        EXPECT_EQ (f.modulator().amplifier (1).envelope(), 0.0f) << mode;
    }
}

TEST (Modulator, LeavingTheReverbsZeroesTheMemoryBeforeTheNextBlock)
{
    for (int next : { 0, 1, 6, 7, 8 })
    {
        EngineFixture f;
        f.RunSilence (settings (9, 0.5f), 2 * kBlock);
        std::fill (std::begin (f.engine().memory), std::end (f.engine().memory), uint16_t{ 0xBEEF });
        f.engine().load (settings (next, 0.5f));
        ASSERT_TRUE (f.modulator().clear_memory());
        f.RunSilence (settings (next, 0.5f), kBlock);
        EXPECT_FALSE (f.modulator().clear_memory());
        size_t nonzero = 0;
        for (uint16_t w : f.engine().memory)
            nonzero += w != 0;
        EXPECT_EQ (nonzero, 0u) << "after switching to mode " << next;
    }
}

TEST (Modulator, ProcessAllocatesNothing)
{
    if (!testing_support::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    for (int mode = 0; mode < 10; ++mode)
        for (int type = 0; type < 4; ++type)
        {
            EngineFixture f;
            const Frames in = noise (8 * kBlock, static_cast<uint32_t> (1 + mode * 4 + type));
            Frames out (in.size());
            fenn::EngineSettings s = settings (mode, 0.7f, type);
            s.oscillatorOn = true;
            s.oscillatorShape = type;
            f.engine().load (s); // the first load also takes the mode change
            testing_support::AllocationCounter counter;
            for (size_t b = 0; b < in.size(); b += kBlock)
                f.ProcessBlock (s, &in[b], &out[b]);
            EXPECT_EQ (counter.count(), 0u) << "mode " << mode << " type " << type;
        }
}
