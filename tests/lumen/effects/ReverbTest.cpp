#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "lumen/EffectRig.h"
#include "lumen/effects/Reverb.h"

using namespace effect_test;

namespace
{
constexpr int kModeReverb = static_cast<int> (fenn::Mode::reverbs);

// Decay time from the backward-integrated energy of an impulse response: the
// time from -5 dB to -25 dB, scaled to 60 dB.
double decaySeconds (const Stereo& out)
{
    std::vector<double> tail (out.l.size() + 1, 0.0);
    for (size_t i = out.l.size(); i-- > 0;)
        tail[i] = tail[i + 1] + static_cast<double> (out.l[i]) * out.l[i] +
                  static_cast<double> (out.r[i]) * out.r[i];
    double t5 = -1.0, t25 = -1.0;
    for (size_t i = 0; i < out.l.size(); ++i)
    {
        const double level = 10.0 * std::log10 (tail[i] / tail[0]);
        if (t5 < 0.0 && level <= -5.0)
            t5 = static_cast<double> (i);
        if (t25 < 0.0 && level <= -25.0)
            t25 = static_cast<double> (i);
    }
    return t25 > 0.0 ? 3.0 * (t25 - t5) / kRate : 1e9;
}

Stereo impulseResponse (int type, float diffusion, float time, float amount, float filter, size_t frames)
{
    EffectRig rig;
    const auto s = engine_test::makeSettings (kModeReverb, diffusion, time, amount, filter, type);
    rig.silence (s, 600); // the input gain ramps in and the knobs arrive one block late
    return rig.run (s, frames, impulse (0, 16384, 16384));
}
} // namespace

// Each type's tail lasts longer as the time knob rises (type 3's time reaches
// its longest decay at 0.4; above 0.95 it freezes).
TEST (Reverb, DecayGrowsWithTime)
{
    struct Case
    {
        int type;
        float times[3];
    };
    for (const Case c : { Case{ 0, { 0.2f, 0.5f, 0.8f } }, Case{ 1, { 0.2f, 0.5f, 0.8f } },
                          Case{ 2, { 0.2f, 0.5f, 0.8f } }, Case{ 3, { 0.1f, 0.25f, 0.4f } } })
    {
        double previous = 0.0;
        for (const float time : c.times)
        {
            const double t60 = decaySeconds (impulseResponse (c.type, 0.7f, time, 1.0f, 0.8f, 20 * 96000));
            std::printf ("[reverb] type %d time %.2f: decay %.2f s\n", c.type, static_cast<double> (time),
                         t60);
            EXPECT_GT (t60, 1.3 * previous) << "type " << c.type << " time " << time;
            EXPECT_LT (t60, 30.0);
            previous = t60;
        }
    }
}

namespace
{
std::function<ShortFrame (size_t)> noise (uint32_t seed, float gain)
{
    auto state = std::make_shared<uint32_t> (seed);
    return [=] (size_t)
    {
        *state = *state * 1664525u + 1013904223u;
        const auto l = static_cast<int16_t> (gain * static_cast<float> (static_cast<int16_t> (*state >> 16)));
        *state = *state * 1664525u + 1013904223u;
        const auto r = static_cast<int16_t> (gain * static_cast<float> (static_cast<int16_t> (*state >> 16)));
        return ShortFrame{ l, r };
    };
}

double energyDb (const Stereo& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += static_cast<double> (x.l[i]) * x.l[i] + static_cast<double> (x.r[i]) * x.r[i];
    return 10.0 * std::log10 (e / static_cast<double> (to - from) + 1e-30);
}
} // namespace

// Type 3 at time >= 0.95 holds its tail and takes no new input; below 0.95 the
// tail decays again.
TEST (Reverb, Type3FreezesAndReleases)
{
    const auto live = engine_test::makeSettings (kModeReverb, 0.7f, 0.4f, 0.5f, 0.8f, 3);
    const auto frozen = engine_test::makeSettings (kModeReverb, 0.7f, 0.97f, 0.5f, 0.8f, 3);
    EffectRig quiet, noisy;
    for (auto* rig : { &quiet, &noisy })
    {
        rig->run (live, 19200, noise (7u, 0.5f));
        rig->silence (live, 9600);
        rig->silence (frozen, 600); // the knob arrives a block late, the freeze one block later
        EXPECT_TRUE (rig->fixture.modulator().reverb().frozen());
    }

    // While frozen, new input reaches only the dry path: once it stops, both
    // tanks sound the same.
    noisy.run (frozen, 48000, noise (11u, 0.8f));
    quiet.silence (frozen, 48000);
    const Stereo a = quiet.silence (frozen, 6 * 96000);
    const Stereo b = noisy.silence (frozen, 6 * 96000);
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);

    // Unfrozen at time 0.4 this tank falls about 80 dB in four seconds; frozen,
    // only the 16-bit rounding of the ring wears it down.
    const double early = energyDb (a, 96000, 2 * 96000);
    const double late = energyDb (a, 5 * 96000, 6 * 96000);
    std::printf ("[reverb] frozen tail: %.1f dB in the second second, %.1f dB four seconds later\n", early,
                 late);
    EXPECT_GT (early, -40.0);
    EXPECT_GT (late, early - 5.0);
    EXPECT_LT (late, early + 1.0);

    const Stereo released =
        quiet.silence (engine_test::makeSettings (kModeReverb, 0.7f, 0.3f, 0.5f, 0.8f, 3), 4 * 96000);
    EXPECT_FALSE (quiet.fixture.modulator().reverb().frozen());
    const double after = energyDb (released, 3 * 96000, 4 * 96000);
    std::printf ("[reverb] released: %.1f dB three seconds later\n", after);
    EXPECT_LT (after, early - 40.0);
}

// With diffusion 0 every all-pass is a plain delay, so an impulse reaches the
// outputs only through the delay lines: nothing before the left path's 6076
// samples (right 5926), then a single spike. Any diffusion smears it from the start.
TEST (Reverb, DiffusionZeroLeavesPlainDelays)
{
    const Stereo plain = impulseResponse (0, 0.0f, 0.5f, 1.0f, 1.0f, 7000);
    for (size_t i = 1; i < 6076; ++i)
        ASSERT_EQ (plain.l[i], 0.0f) << "left " << i;
    for (size_t i = 1; i < 5926; ++i)
        ASSERT_EQ (plain.r[i], 0.0f) << "right " << i;
    EXPECT_NE (plain.l[6076], 0.0f);
    EXPECT_NE (plain.r[5926], 0.0f);
    EXPECT_EQ (plain.l[6077], 0.0f);
    EXPECT_EQ (plain.r[5927], 0.0f);

    const Stereo diffused = impulseResponse (0, 0.5f, 0.5f, 1.0f, 1.0f, 7000);
    EXPECT_GT (rms (diffused.l, 1, 6076), 1e-4);
    EXPECT_GT (rms (diffused.r, 1, 5926), 1e-4);
}

// Leaving the reverbs clears the memory and restarts the tank, so coming back
// is silent; staying keeps the tail.
TEST (Reverb, LeavingAndComingBackStartsSilent)
{
    const auto s = engine_test::makeSettings (kModeReverb, 0.7f, 0.8f, 1.0f, 0.1f, 0);
    for (const bool leave : { false, true })
    {
        EffectRig rig;
        rig.run (s, 19200, noise (3u, 0.5f));
        rig.silence (s, 600);
        if (leave)
            rig.silence (engine_test::makeSettings (2, 0.7f, 0.8f, 1.0f, 0.1f), 60); // one block of the delay
        const Stereo back = rig.silence (s, 96000);
        if (leave)
        {
            EXPECT_EQ (rig.fixture.modulator().reverb().write_index(), 32768 - 96000 % 32768);
            EXPECT_EQ (rms (back.l, 0, 96000), 0.0);
            EXPECT_EQ (rms (back.r, 0, 96000), 0.0);
        }
        else
            EXPECT_GT (rms (back.l, 0, 96000), 1e-3);
    }
}

// The ensemble borrows the start of the same memory; what it leaves there must
// not ring out of the tank when the reverbs come next.
TEST (Reverb, EnteringAfterTheEnsembleStartsSilent)
{
    EffectRig rig;
    rig.run (engine_test::makeSettings (8, 0.5f, 0.8f, 0.7f, 0.7f), 19200, noise (5u, 0.5f));
    const Stereo out =
        rig.silence (engine_test::makeSettings (kModeReverb, 0.7f, 0.8f, 1.0f, 0.8f, 0), 96000);
    EXPECT_EQ (rms (out.l, 0, 96000), 0.0);
    EXPECT_EQ (rms (out.r, 0, 96000), 0.0);
}

// Until the tank's modulated taps bring it back, about 4460 samples on, an
// impulse travels only fixed delays: its response up to then must not depend
// on where in the ring it enters, least of all where the runs of the ring
// cross its end (the impulse entering at frame 32767 writes cell 0). Entries
// around that point move the crossing through every sample of a group of four
// and of a block.
TEST (Reverb, ResponseDoesNotDependOnThePlaceInTheRing)
{
    constexpr size_t kWindow = 4400;
    for (const int type : { 0, 1 })
    {
        const auto s = engine_test::makeSettings (kModeReverb, 0.7f, 0.6f, 1.0f, 0.8f, type);
        auto responseAt = [&] (size_t at)
        {
            EffectRig rig;
            const Stereo out = rig.run (s, at + kWindow, impulse (at, 16384, 8192));
            Stereo window;
            window.l.assign (out.l.begin() + static_cast<std::ptrdiff_t> (at),
                             out.l.begin() + static_cast<std::ptrdiff_t> (at + kWindow));
            window.r.assign (out.r.begin() + static_cast<std::ptrdiff_t> (at),
                             out.r.begin() + static_cast<std::ptrdiff_t> (at + kWindow));
            return window;
        };
        const Stereo reference = responseAt (20000);
        EXPECT_GT (rms (reference.l, 4000, kWindow), 1e-4) << "type " << type;
        EXPECT_GT (rms (reference.r, 4000, kWindow), 1e-4) << "type " << type;
        for (size_t at = 32767 - 9; at <= 32767 + 9; ++at)
        {
            const Stereo response = responseAt (at);
            EXPECT_EQ (response.l, reference.l) << "type " << type << ", impulse at " << at;
            EXPECT_EQ (response.r, reference.r) << "type " << type << ", impulse at " << at;
        }
    }
}
