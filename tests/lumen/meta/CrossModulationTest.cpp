#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lumen/MetaRig.h"
#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/modulator/Modulator.h"

using namespace meta_test;
using lumen::Modulator;

namespace
{
// The pairs in knob order, as the meta branch selects them.
const Modulator::XmodFn kPairs[] = {
    &Modulator::ProcessXmod<lumen::ALGORITHM_XFADE, lumen::ALGORITHM_FOLD>,
    &Modulator::ProcessXmod<lumen::ALGORITHM_FOLD, lumen::ALGORITHM_ANALOG_RING_MODULATION>,
    &Modulator::ProcessXmod<lumen::ALGORITHM_ANALOG_RING_MODULATION,
                            lumen::ALGORITHM_DIGITAL_RING_MODULATION>,
    &Modulator::ProcessXmod<lumen::ALGORITHM_DIGITAL_RING_MODULATION, lumen::ALGORITHM_XOR>,
    &Modulator::ProcessXmod<lumen::ALGORITHM_XOR, lumen::ALGORITHM_COMPARATOR>,
    &Modulator::ProcessXmod<lumen::ALGORITHM_COMPARATOR, lumen::ALGORITHM_NOP>,
};

struct Kernels
{
    std::unique_ptr<Modulator> modulator = std::make_unique<Modulator>();

    // One algorithm alone: the first of its pair at balance 0 (the pass-through
    // modulator is the second of the last pair).
    float single (int pair, float balance, float p, float m, float c)
    {
        const float in_1[3] = { m, m, m };
        float in_2[3] = { c, c, c };
        ((*modulator).*kPairs[pair]) (balance, balance, p, p, in_1, in_2, in_2, 3);
        return in_2[2];
    }
};

enum Pair
{
    XFADE_FOLD,
    FOLD_DIODE,
    DIODE_MULT,
    MULT_XOR,
    XOR_COMP,
    COMP_MODULATOR
};
} // namespace

TEST (CrossModulation, KernelsOnChosenInputs)
{
    const struct
    {
        const char* what;
        int pair;
        float balance, p, m, c, expected, tolerance;
    } cases[] = {
        { "xfade p=0 is the carrier at 0.7071", XFADE_FOLD, 0, 0, 0.9f, 0.6f, 0.6f * 0.70710678f, 1e-5f },
        { "xfade p=1 is the modulator at 0.7071", XFADE_FOLD, 0, 1, 0.9f, 0.6f, 0.9f * 0.70710678f, 1e-5f },
        { "xfade p=0.5 has both at about 0.5", XFADE_FOLD, 0, 0.5f, 0.4f, 0.4f, 0.4f, 0.005f },
        { "fold lands on the curve at +512", FOLD_DIODE, 0, 0.98f, 0.57375f, 0, -0.8f * 0.6531f, 0.004f },
        { "fold lands on the curve at -448", FOLD_DIODE, 0, 0.98f, -0.50203f, 0, -0.8f * -0.7154f, 0.004f },
        { "fold of silence is the centre", FOLD_DIODE, 0, 0.3f, 0, 0, -0.8f * 0.0048f, 0.002f },
        { "fold stays on the curve when hot", FOLD_DIODE, 0, 1, 4, 4, -0.8f * 0.8677f, 0.004f },
        { "fold stays on the curve when hot, negative", FOLD_DIODE, 0, 1, -4, 3, -0.8f * -0.8678f, 0.004f },
        { "diode below its threshold is silent", DIODE_MULT, 0, 1, 0.5f, 0, 0, 0 },
        { "diode at the bottom of timbre", DIODE_MULT, 0, 0, 1, 0, 0.1523996f, 1e-5f },
        { "diode at the top of timbre", DIODE_MULT, 0, 1, 1, 0, 0.8089692f, 1e-5f },
        { "diode is odd", DIODE_MULT, 0, 1, -1, 0, -0.8089692f, 1e-5f },
        { "diode with both inputs", DIODE_MULT, 0, 0.5f, 0.2f, 0.4f, 0.2986181f, 1e-5f },
        { "mult at the bottom of timbre", MULT_XOR, 0, 0, 0.5f, 0.5f, 0.5f, 1e-6f },
        { "mult at the top of timbre", MULT_XOR, 0, 1, 0.5f, 0.5f, 0.9f, 1e-6f },
        { "mult keeps the sign", MULT_XOR, 0, 1, -0.5f, 0.5f, -0.9f, 1e-6f },
        { "xor of equal inputs at p=1 is silence", XOR_COMP, 0, 1, 0.3f, 0.3f, 0, 0 },
        { "xor at p=0 is the scaled sum", XOR_COMP, 0, 0, 0.3f, 0.3f, 0.42f, 1e-6f },
        { "xor of opposite halves", XOR_COMP, 0, 1, 0.5f, -0.5f, -1, 0 },
        { "xor clamps full scale", XOR_COMP, 0, 1, 1.5f, 0, 32767.0f / 32768.0f, 0 },
        { "comp p=0 is the lower", COMP_MODULATOR, 0, 0, 0.3f, -0.2f, -0.2f, 0 },
        { "comp p=0 is the lower, other way", COMP_MODULATOR, 0, 0, -0.5f, 0.1f, -0.5f, 0 },
        { "comp gate passes a positive carrier", COMP_MODULATOR, 0, 1 / 2.995f, 0.3f, 0.2f, 0.2f, 1e-5f },
        { "comp gate falls back to the modulator", COMP_MODULATOR, 0, 1 / 2.995f, 0.3f, 0.01f, 0.3f, 1e-5f },
        { "comp p=1 is 99.5% signed magnitude", COMP_MODULATOR, 0, 1, -0.3f, 0.2f, -0.3f + 0.995f * 0.6f,
          1e-5f },
        { "comp p=1, louder carrier", COMP_MODULATOR, 0, 1, 0.1f, 0.4f, 0.4f + 0.995f * -0.8f, 1e-5f },
        { "modulator passes unchanged", COMP_MODULATOR, 1, 0.7f, -0.37f, 0.9f, -0.37f, 0 },
    };

    Kernels k;
    for (const auto& c : cases)
        EXPECT_NEAR (k.single (c.pair, c.balance, c.p, c.m, c.c), c.expected, c.tolerance) << c.what;
}

// Where one pair ends the next begins: the second algorithm of a pair at full
// balance is the first of the next at none, for any inputs and timbre.
TEST (CrossModulation, MorphIsContinuousAcrossPairBoundaries)
{
    Kernels k;
    uint32_t state = 1;
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    };
    for (int pair = 1; pair < 6; ++pair)
        for (int trial = 0; trial < 200; ++trial)
        {
            const float m = next(), c = next(), p = 0.5f + 0.5f * next();
            EXPECT_NEAR (k.single (pair - 1, 1.0f, p, m, c), k.single (pair, 0.0f, p, m, c), 1e-6f)
                << "pair " << pair << " m " << m << " c " << c << " p " << p;
        }
}

TEST (CrossModulation, BalanceAndParameterRampAcrossTheBlock)
{
    // mult -> xor with equal inputs: xor's term is 0 at p = 1, so the output
    // is mult's value scaled by (1 - balance); sample i sees start + i/size of the way.
    Kernels k;
    const size_t n = 360;
    std::vector<float> in_1 (n, 0.3f), in_2 (n, 0.3f);
    ((*k.modulator).*kPairs[MULT_XOR]) (0.0f, 1.0f, 1.0f, 1.0f, in_1.data(), in_2.data(), in_2.data(), n);
    const float y = 9.0f * 4.0f * 0.09f;
    const float mult = y / (1.0f + y);
    for (size_t i = 0; i < n; i += 45)
        EXPECT_NEAR (in_2[i], mult * (1.0f - static_cast<float> (i) / n), 1e-5f) << i;

    // The timbre ramp: the crossfade of a modulator of 1 and a silent carrier
    // reads the fade-in curve at start + i / size of the way.
    std::vector<float> one (n, 1.0f), silent (n, 0.0f);
    ((*k.modulator).*kPairs[XFADE_FOLD]) (0.0f, 0.0f, 0.0f, 1.0f, one.data(), silent.data(), silent.data(),
                                          n);
    for (size_t i = 0; i < n; i += 37)
    {
        const float x = 256.0f * static_cast<float> (i) / n;
        const auto j = static_cast<size_t> (x);
        const float expected =
            lumen::lut_xfade_in[j] + (x - j) * (lumen::lut_xfade_in[j + 1] - lumen::lut_xfade_in[j]);
        EXPECT_NEAR (silent[i], expected, 1e-5f) << i;
    }
}

namespace
{
// The modulator block as the meta branch sees it: the track through an input
// amplifier with the same drive.
std::vector<float> amplified (const std::vector<lumen::ShortFrame>& frames, float drive, float amount)
{
    lumen::SaturatingAmplifier amp;
    amp.Init();
    std::vector<float> out;
    float block[lumen::kBlockSize];
    for (size_t b = 0; b + lumen::kBlockSize <= frames.size(); b += lumen::kBlockSize)
    {
        amp.Process (drive, amount, &frames[b], 1, block);
        out.insert (out.end(), block, block + lumen::kBlockSize);
    }
    return out;
}

std::vector<lumen::ShortFrame> frames (size_t count, const Source& carrier, const Source& modulator)
{
    std::vector<lumen::ShortFrame> f (count);
    for (size_t i = 0; i < count; ++i)
        f[i] = lumen::ShortFrame{ toShort (carrier (i)), toShort (modulator (i)) };
    return f;
}
} // namespace

// Oscillator as carrier, track as modulator, algorithm 0: timbre picks one of
// the two at 0.7071 of its level.
TEST (CrossModulation, XfadeThroughTheEngineGivesCarrierOrModulatorAt0_7071)
{
    const size_t count = 24000, from = 4800;
    const auto track = sine (1000.0, 0.25);
    {
        MetaRig rig;
        const auto out =
            rig.run (metaSettings (0.0f, 0.0f, 0.7f, 0.7f, true, 0, 69.0f), count, silence(), track);
        // The auxiliary slot is the oscillator, the carrier block half of it.
        EXPECT_NEAR (rms (out.l, from) / (0.5 * rms (out.r, from)), 0.70710678, 0.003);
        EXPECT_NEAR (zeroCrossingFrequency (out.l, from), 440.0, 0.1);
    }
    {
        MetaRig rig;
        const auto out =
            rig.run (metaSettings (0.0f, 1.0f, 0.7f, 0.7f, true, 0, 69.0f), count, silence(), track);
        const auto reference = amplified (frames (count, silence(), track), 0.49f, 1.0f);
        EXPECT_NEAR (rms (out.l, from) / rms (reference, from), 0.70710678, 0.003);
        EXPECT_NEAR (zeroCrossingFrequency (out.l, from), 1000.0, 0.2);
    }
}

namespace
{
double maxDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double d = 0.0;
    for (size_t i = from; i < to; ++i)
        d = std::max (d, std::fabs (static_cast<double> (a[i] - b[i])));
    return d;
}
} // namespace

// A change of pair between blocks starts the new block at the new pair's own
// balance; only the down-converter's memory of the old block differs.
TEST (CrossModulation, NewPairStartsAtItsOwnBalance)
{
    const auto carrier = sine (300.0, 0.5);
    const auto track = sine (1100.0, 0.5);
    const float targets[] = { 0.13f, 0.26f, 0.38f, 0.51f, 0.64f };
    for (float target : targets)
    {
        MetaRig steady, jump;
        steady.run (metaSettings (target, 1.0f), 600, carrier, track);
        jump.run (metaSettings (target - 0.03f, 1.0f), 600, carrier, track);
        const auto a = steady.run (metaSettings (target, 1.0f), 60, carrier, track);
        const auto b = jump.run (metaSettings (target, 1.0f), 60, carrier, track);
        EXPECT_LT (maxDifference (a.l, b.l, 12, 60), 2.0 / 32768.0) << target;
    }
}

// The knob has no jumps: on either side of every pair boundary and of the
// vocoder hand-over the output is nearly the same.
TEST (CrossModulation, KnobIsContinuousAcrossBoundariesAndTheHandOver)
{
    const auto carrier = sine (300.0, 0.4);
    const auto track = sine (1100.0, 0.4);
    for (float boundary : { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.7f })
        for (float timbre : { 0.2f, 0.8f })
        {
            MetaRig below, above;
            const auto a = below.run (metaSettings (boundary - 0.0001f, timbre), 4800, carrier, track);
            const auto b = above.run (metaSettings (boundary + 0.0001f, timbre), 4800, carrier, track);
            const double level = rms (a.l, 2400);
            EXPECT_GT (level, 0.01) << boundary;
            EXPECT_LT (maxDifference (a.l, b.l, 2400, 4800), 0.02 * level + 2.0 / 32768.0)
                << boundary << " timbre " << timbre;
        }
}

// The folding curve is not quite zero at its centre, so fold alone leaves a
// small offset on silence (checked with the kernels); every other position is silent.
TEST (CrossModulation, SilenceInGivesSilenceOut)
{
    for (float algorithm : { 0.0f, 0.3f, 0.45f, 0.6f, 0.69f, 0.8f, 1.0f })
    {
        MetaRig rig;
        const auto out = rig.run (metaSettings (algorithm, 0.6f), 2400, silence(), silence());
        EXPECT_EQ (peak (out.l), 0.0) << algorithm;
        EXPECT_EQ (peak (out.r), 0.0) << algorithm;
    }
}
