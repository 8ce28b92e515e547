/*
 * Tests engineCallback, which accepts calls of any length around an engine that works in blocks of
 * 60 frames. Input waits in the engine until a block is full and output is held there until it is
 * asked for, so state carries over between calls and each test builds its own engine. With the
 * modulator bypassed, only the 16-bit conversion, the delay and the gain shape the output, and the
 * expected values can be computed here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineCallback.h"

namespace
{
// An engine whose modulator copies its frames, so only the callback acts.
struct EchoEngine
{
    fenn::Engine engine;
    fenn::EngineSettings settings;

    EchoEngine()
    {
        settings.mode = 6;
        engine.reset();
        engine.modulator->set_bypass (true);
    }

    // Feeds one level to both inputs and returns the first output. g0 and g1 are the gains at the
    // start and end of the call.
    std::vector<float> run (float level, int frames, float g0 = 1.0f, float g1 = 1.0f)
    {
        std::vector<float> in (static_cast<size_t> (frames), level), out0 (in.size()), out1 (in.size());
        fenn::engineCallback (engine, settings, g0, g1, in.data(), in.data(), out0.data(), out1.data(), frames);
        return out0;
    }
};
} // namespace

TEST (EngineCallback, SixteenBitConversionSaturates)
{
    // The scale is 32767 on both sides: 0.5 gives 16383.5, which loses its fraction. NaN becomes
    // 0.
    EXPECT_EQ (fenn::toEngineSample (1.5f), 32767);
    EXPECT_EQ (fenn::toEngineSample (-1.5f), -32767);
    EXPECT_EQ (fenn::toEngineSample (0.5f), 16383); // truncated toward zero
    EXPECT_EQ (fenn::toEngineSample (-0.5f), -16383);
    EXPECT_EQ (fenn::toEngineSample (std::nanf ("")), 0);
}

TEST (EngineCallback, OutputLagsByOneBlock)
{
    EchoEngine e;
    std::vector<float> in (700), out0 (700), out1 (700);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (i % 100) / 200.0f;
    // Calls that end inside the held output, complete a begun block, run
    // several whole blocks in place or none at all.
    const int sizes[] = { 1, 59, 60, 61, 64, 55, 0, 130, 7, 173, 20 };
    size_t p = 0;
    for (int n : sizes)
    {
        fenn::engineCallback (e.engine, e.settings, 1.0f, 1.0f, in.data() + p, in.data() + p, out0.data() + p,
                              out1.data() + p, n);
        p += static_cast<size_t> (n);
        // Each frame taken in is matched by one given out, so the sum stays at one block even
        // after a call of 0 frames.
        ASSERT_EQ (e.engine.pendingInput() + e.engine.heldOutput(), 60) << "after " << p;
    }
    for (size_t i = 0; i < p; ++i)
    {
        // Scaling up uses 32767 and down 32768, so 0.25 returns as 8191 / 32768, slightly low.
        const float expected = i < 60 ? 0.0f : fenn::toEngineSample (in[i - 60]) / 32768.0f;
        ASSERT_EQ (out0[i], expected) << i;
        ASSERT_EQ (out1[i], expected) << i;
    }
}

TEST (EngineCallback, SwitchFadeFollowsSmoothstepToZero)
{
    EchoEngine e;
    // The first block out is the initial silence; the level follows it.
    e.run (0.5f, 60);
    e.run (0.5f, 60);
    const auto faded = e.run (0.5f, 60, 1.0f, 0.0f);
    const float level = fenn::toEngineSample (0.5f) / 32768.0f;
    for (int i = 0; i < 60; ++i)
    {
        // At i = 29, g is 0.5 and the smoothstep gives 0.25 * 2 = 0.5, half the level.
        const float g = 1.0f - static_cast<float> (i + 1) / 60.0f;
        EXPECT_NEAR (faded[static_cast<size_t> (i)], level * g * g * (3.0f - 2.0f * g), 1e-6f) << i;
    }
    EXPECT_EQ (faded.back(), 0.0f);
    const auto held = e.run (0.5f, 60, 0.0f, 0.0f);
    EXPECT_EQ (*std::max_element (held.begin(), held.end()), 0.0f);
}

TEST (EngineCallback, CarrierMeterFollowsTheInternalCarrier)
{
    struct Case
    {
        int shape;
        float low, high;
    };
    // Noise replaces the (silent) carrier input; a tonal oscillator reads as 0.7.
    for (const Case c : { Case { 3, 0.3f, 0.5f }, Case { 4, 0.1f, 1.0f }, Case { 0, 0.7f, 0.7f } })
    {
        EchoEngine e;
        e.engine.modulator->set_bypass (false);
        e.settings.mode = 0;
        e.settings.oscillatorOn = true;
        e.settings.oscillatorShape = c.shape;
        // The input is silent, so a carrier reading can only come from the oscillator.
        for (int i = 0; i < 40; ++i)
            e.run (0.0f, 60);
        const float meter = e.engine.meters[fenn::Engine::kMeterCarrier].load();
        EXPECT_GE (meter, c.low - 1e-6f) << "shape " << c.shape;
        EXPECT_LE (meter, c.high + 1e-6f) << "shape " << c.shape;
        EXPECT_EQ (e.engine.meters[fenn::Engine::kMeterModulator].load(), 0.0f);
    }

    // With the oscillator off, the carrier meter reads the input.
    EchoEngine e;
    e.settings.mode = 0;
    e.settings.oscillatorOn = false;
    for (int i = 0; i < 4; ++i)
        e.run (0.25f, 60);
    EXPECT_NEAR (e.engine.meters[fenn::Engine::kMeterCarrier].load(), 0.25f, 1e-6f);
}
