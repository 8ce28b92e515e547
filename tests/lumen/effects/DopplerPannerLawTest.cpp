#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/DopplerPanner.h"
#include "lumenkit/Units.h"

// The doppler panner's block kernel against a plain sample-by-sample form of
// its law: the source on its orbit, the followers of pan and distance, each
// ear's delayed and attenuated read and the crossfade by the angle. The
// kernel takes the knob ramps from the sample index and runs the followers
// four samples a step, which rounds differently from the running sums here;
// after the truncations of the reads the outputs agree within a stated
// number of 16-bit steps.
namespace
{
constexpr int32_t kTape = static_cast<int32_t> (lumen::kTapeFrames);

struct DopplerLaw
{
    std::vector<lumen::ShortFrame> tape =
        std::vector<lumen::ShortFrame> (lumen::kTapeFrames, lumen::ShortFrame{ 0, 0 });
    int32_t write = 0;
    float phase = 0.0f, distance = 1.0f, pan = 1.0f;

    static float trunc (float v) { return static_cast<float> (static_cast<int32_t> (v)); }

    void block (const lumen::ShortFrame* input, const lumen::Parameters& p, const lumen::Parameters& previous,
                lumen::ShortFrame* out)
    {
        const int space = std::clamp (p.shape, 0, 3);
        const float max_delay = lumen::DopplerPanner::kMaxDelay[space];
        const float k = lumen::DopplerPanner::kAttenuation[space];
        const float steps = static_cast<float> (lumen::kBlockSize);
        float x = 2.0f * previous.knob1 - 1.0f, y = 2.0f * previous.timbre;
        const float x_step = (2.0f * p.knob1 - 1.0f - x) / steps, y_step = (2.0f * p.timbre - y) / steps;
        const float orbit = 50.0f * p.drive[0] * p.drive[0] / 96000.0f;
        const float r = p.drive[1];
        for (size_t n = 0; n < lumen::kBlockSize; ++n)
        {
            tape[static_cast<size_t> (write)] = input[n];
            x += x_step;
            y += y_step;
            // The orbit's phase kept once per block (the sample's from the block's
            // start and its index), as the engine keeps it: a running sum over
            // the samples would round its way off the orbit over minutes.
            float at = phase + static_cast<float> (n) * orbit;
            at = at >= 1.0f ? at - 1.0f : at;
            const float sine = lumenkit::Interpolate (lumen::lut_sin, at * 1024.0f);
            const float cosine = lumenkit::Interpolate (lumen::lut_sin, at * 1024.0f + 256.0f);
            const float sx = std::clamp (r * sine + x + 0.05f, -1.0f, 1.0f);
            const float sy = std::clamp (r * cosine + y, -1.0f, 2.0f);
            const float d = std::sqrt (sx * sx + sy * sy);
            const float q = d > 1e-6f ? 0.5f * (1.0f + sx / d) : 0.5f;
            pan += 0.001f * (lumen::InterpolateUnit (lumen::lut_arcsin, q) - pan);
            distance += 0.001f * (d / lumen::DopplerPanner::kDistanceScale - distance);

            const float base = max_delay * distance;
            const float delays[2] = { base + (pan > 0.0f ? 144.0f * pan : 0.0f),
                                      base + (pan < 0.0f ? -144.0f * pan : 0.0f) };
            float slots[2][2];
            for (int e = 0; e < 2; ++e)
            {
                const auto whole = static_cast<int32_t> (delays[e]);
                const float f = delays[e] - static_cast<float> (whole);
                const int32_t at = (write - whole + kTape) % kTape;
                const lumen::ShortFrame a = tape[static_cast<size_t> (at)];
                const lumen::ShortFrame b = tape[static_cast<size_t> ((at - 1 + kTape) % kTape)];
                const float attenuation = 1.0f + k * distance * distance;
                const float l = trunc (static_cast<float> (a.l) + f * static_cast<float> (b.l - a.l));
                const float rr = trunc (static_cast<float> (a.r) + f * static_cast<float> (b.r - a.r));
                slots[e][0] = trunc (l / attenuation);
                slots[e][1] = trunc (rr / attenuation);
            }
            const float u = 0.5f * (1.0f + pan);
            const float xi = lumen::InterpolateUnit (lumen::lut_xfade_in, u);
            const float xo = lumen::InterpolateUnit (lumen::lut_xfade_out, u);
            out[n].l =
                static_cast<int16_t> (std::clamp (xi * slots[0][1] + xo * slots[0][0], -32768.0f, 32767.0f));
            out[n].r =
                static_cast<int16_t> (std::clamp (xi * slots[1][1] + xo * slots[1][0], -32768.0f, 32767.0f));

            write = write + 1 == kTape ? 0 : write + 1;
        }
        phase += steps * orbit;
        phase = phase >= 1.0f ? phase - 1.0f : phase;
    }
};

struct Case
{
    int space;
    float rate, size; // orbit knobs
};

class DopplerLawCase : public ::testing::TestWithParam<Case>
{
};
} // namespace

// The source orbits and the x and y knobs sweep, so pans, distances and the
// delays move all the time; two seconds cover the tape several times over.
TEST_P (DopplerLawCase, BlockKernelFollowsTheSampleBySampleLaw)
{
    const Case c = GetParam();
    lumen::DopplerPanner panner;
    panner.Init();
    std::vector<lumen::ShortFrame> tape (lumen::kTapeFrames, lumen::ShortFrame{ 0, 0 });
    DopplerLaw law;
    lumen::Parameters previous{};
    previous.shape = c.space;
    previous.knob1 = 0.5f;
    previous.timbre = 0.3f;
    previous.drive[0] = c.rate;
    previous.drive[1] = c.size;
    uint32_t noise = 17u;
    int worst = 0;
    for (int block = 0; block < 3200; ++block)
    {
        lumen::Parameters p = previous;
        p.knob1 = 0.5f + 0.5f * static_cast<float> (std::sin (0.004 * block));
        p.timbre = 0.5f + 0.5f * static_cast<float> (std::sin (0.0027 * block));
        lumen::ShortFrame in[lumen::kBlockSize], fast[lumen::kBlockSize], plain[lumen::kBlockSize];
        for (size_t n = 0; n < lumen::kBlockSize; ++n)
        {
            noise = noise * 1664525u + 1013904223u;
            const double tone = std::sin (0.02 * static_cast<double> (block * 60 + static_cast<int> (n)));
            in[n].l = static_cast<int16_t> (12000.0 * tone +
                                            static_cast<double> (static_cast<int32_t> (noise) >> 22));
            in[n].r = static_cast<int16_t> (-9000.0 * tone);
        }
        panner.Process (in, p, previous, tape.data(), fast);
        law.block (in, p, previous, plain);
        for (size_t n = 0; n < lumen::kBlockSize; ++n)
            worst =
                std::max ({ worst, std::abs (fast[n].l - plain[n].l), std::abs (fast[n].r - plain[n].r) });
        previous = p;
    }
    std::printf ("[doppler law] space %d rate %.2f size %.2f: worst difference %d (16-bit steps)\n", c.space,
                 static_cast<double> (c.rate), static_cast<double> (c.size), worst);
    EXPECT_LE (worst, 8);
    EXPECT_NEAR (panner.pan(), law.pan, 1e-4f);
    EXPECT_NEAR (panner.distance(), law.distance, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Spaces, DopplerLawCase,
                          ::testing::Values (Case{ 0, 0.9f, 1.0f }, Case{ 1, 0.3f, 0.5f },
                                             Case{ 2, 0.5f, 0.3f }, Case{ 3, 0.4f, 0.8f },
                                             Case{ 3, 0.0f, 0.0f }));
