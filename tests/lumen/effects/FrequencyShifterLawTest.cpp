#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/blocks/TableRead.h"
#include "lumen/effects/FrequencyShifter.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/WideLanes.h"
#include "lumenkit/Units.h"

// The shifter's block kernels against a plain sample-by-sample form of its
// law: the quadrature oscillator, the two all-pass paths stage after stage,
// the feedback through the soft limit, the crossfades and the wet level. The
// kernels regroup the all-pass arithmetic (a path as its coefficients' product
// times the input plus the stages' carried terms), which rounds differently,
// so the outputs agree within a stated number of 16-bit steps rather than to
// the bit.
namespace
{
constexpr float kCoefficient[17] = { -0.99991745f, -0.99971604f, -0.99938977f, -0.99879527f, -0.99767184f,
                                     -0.99552798f, -0.99143153f, -0.98361999f, -0.96880168f, -0.94097668f,
                                     -0.88971472f, -0.79847848f, -0.64546841f, -0.41181087f, -0.097256668f,
                                     0.27753863f,  0.71763569f };

struct ShifterLaw
{
    float phase = 0.0f, frequency = 0.0f, fb = 0.0f;
    float previous_in[17] = {}, previous_out[17] = {};

    float path (int first, float y)
    {
        for (int stage = first; stage < 17; stage += 2)
        {
            const float out = kCoefficient[stage] * (y - previous_out[stage]) + previous_in[stage];
            previous_in[stage] = y;
            previous_out[stage] = out;
            y = out;
        }
        return y;
    }

    void block (const lumen::ShortFrame* input, const lumen::Parameters& p, const lumen::Parameters& previous,
                lumen::ShortFrame* out)
    {
        const float target = lumen::FrequencyShifter::TargetFrequency (p.shift);
        const float steps = static_cast<float> (lumen::kBlockSize);
        const float frequency_step = (target - frequency) / steps;
        for (size_t n = 0; n < lumen::kBlockSize; ++n)
        {
            const float k = static_cast<float> (n + 1);
            frequency += frequency_step;
            phase += frequency;
            phase = phase <= 0.0f ? phase + 1.0f : phase;
            phase = phase >= 1.0f ? phase - 1.0f : phase;
            const float i = lumenkit::Interpolate (lumen::wav_sine_i, phase * 1024.0f);
            const float q = lumenkit::Interpolate (lumen::wav_sine_q, phase * 1024.0f);

            const float x = static_cast<float> (input[n].l + input[n].r) / 32768.0f;
            const float b = previous.timbre + k * (p.timbre - previous.timbre) / steps;
            const float f = previous.level[0] + k * (p.level[0] - previous.level[0]) / steps;
            const float w = previous.level[1] + k * (p.level[1] - previous.level[1]) / steps;
            const float c = f * (2.0f - f), g = c * (2.0f - c);
            const float s = x + g * fb * (1.0f + 2.0f * (b - 0.5f) * (b - 0.5f));
            const float y = x + g * (lumen::SoftLimit (s) - x);

            const float u = path (0, y) * i, v = path (1, y) * q;
            const float difference = u - v, sum = u + v;
            const float xi = lumen::InterpolateUnit (lumen::lut_xfade_in, b);
            const float xo = lumen::InterpolateUnit (lumen::lut_xfade_out, b);
            const float left = difference * xi + sum * xo;
            const float right = sum * xi + difference * xo;
            fb += 0.2f * (left - fb);
            out[n].l = lumen::FloatToShort (left + (1.0f - w) * (x - left));
            out[n].r = lumen::FloatToShort (right + (1.0f - w) * (x - right));
        }
    }
};
} // namespace

// Open loop and feedback, balance held and moving, shifts up and down; the
// feedback knob rises from 0 so that every kernel runs. The oscillator's table
// reads run in eight lanes where the processor has them: both copies give the
// same frames to the bit.
TEST (FrequencyShifterLaw, BlockKernelsFollowTheSampleBySampleLaw)
{
    std::vector<lumen::ShortFrame> frames[2];
    for (bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        lumen::FrequencyShifter shifter;
        shifter.Init();
        ShifterLaw law;
        lumen::Parameters previous{};
        previous.shape = 1;
        previous.level[1] = 1.0f;
        previous.shift = 0.8f;
        previous.timbre = 0.3f;
        uint32_t noise = 5u;
        int worst_open = 0, worst_feedback = 0;
        for (int block = 0; block < 1600; ++block)
        {
            lumen::Parameters p = previous;
            p.shift = block < 800 ? 0.8f : 0.1f + 0.0005f * static_cast<float> (block % 200);
            p.timbre = (block / 100) % 2 == 0 ? 0.3f : 0.3f + 0.004f * static_cast<float> (block % 100);
            p.level[0] = block < 400 ? 0.0f : std::min (1.0f, 0.002f * static_cast<float> (block - 400));
            lumen::ShortFrame in[lumen::kBlockSize], fast[lumen::kBlockSize], plain[lumen::kBlockSize];
            for (auto& frame : in)
            {
                noise = noise * 1664525u + 1013904223u;
                frame.l = static_cast<int16_t> (static_cast<int32_t> (noise) >> 19);
                noise = noise * 1664525u + 1013904223u;
                frame.r = static_cast<int16_t> (static_cast<int32_t> (noise) >> 19);
            }
            shifter.Process (in, p, previous, fast);
            law.block (in, p, previous, plain);
            frames[wide ? 0 : 1].insert (frames[wide ? 0 : 1].end(), fast, fast + lumen::kBlockSize);
            int& worst = (previous.level[0] == 0.0f && p.level[0] == 0.0f) ? worst_open : worst_feedback;
            for (size_t n = 0; n < lumen::kBlockSize; ++n)
                worst = std::max (
                    { worst, std::abs (fast[n].l - plain[n].l), std::abs (fast[n].r - plain[n].r) });
            previous = p;
        }
        std::printf ("[shifter law] worst difference: open loop %d, with feedback %d (16-bit steps)\n",
                     worst_open, worst_feedback);
        EXPECT_LE (worst_open, 1) << "open loop";
        EXPECT_LE (worst_feedback, 1) << "with feedback";
        EXPECT_NEAR (shifter.feedback(), law.fb, 1e-4f);
    }
    lumen::simd::SetWideLanesAllowed (true);
    ASSERT_EQ (frames[0].size(), frames[1].size());
    for (size_t n = 0; n < frames[0].size(); ++n)
    {
        ASSERT_EQ (frames[0][n].l, frames[1][n].l) << "frame " << n;
        ASSERT_EQ (frames[0][n].r, frames[1][n].r) << "frame " << n;
    }
}
