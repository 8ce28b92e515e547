#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lumen/blocks/SampleConversion.h"
#include "lumen/effects/Reverb.h"
#include "lumen/vector/WideLanes.h"

// The reverb's block kernel against a plain sample-by-sample form of the
// tank's law, written in signal units straight from its description. The
// block kernel works in the ring's cell units (32768 times the signal, an
// exact scaling) and splits the block by ring wraps and by whether its values
// stay moderate; the two agree to the bit.
namespace
{
constexpr int32_t kRing = 32768;

struct TankLaw
{
    struct Lfo
    {
        float x, x_previous, c;
    };

    std::vector<int16_t> ring = std::vector<int16_t> (kRing, 0);
    int32_t m = 0;
    Lfo lfo[2] = { { 0.4999991f, 0.5f, 1.9999964f }, { 0.49999967f, 0.5f, 1.9999987f } };
    float s_a = 0.0f, s_b = 0.0f;
    bool freeze = false;

    float d (int32_t k) const
    {
        return static_cast<float> (ring[static_cast<size_t> ((m + k) & (kRing - 1))]) / 32768.0f;
    }
    void w (int32_t k, float v)
    {
        ring[static_cast<size_t> ((m + k) & (kRing - 1))] = lumen::FloatToShort (v);
    }
    float between (int32_t base, float position) const
    {
        const auto j = static_cast<int32_t> (position);
        const float f = position - static_cast<float> (j);
        const float a = d (base + j), b = d (base + j + 1);
        return a + f * (b - a);
    }

    void block (const float* left, const float* right, int type, float k1, float k2, float k3, float k4,
                lumen::ShortFrame* out)
    {
        float gain, h, mix, g;
        switch (type)
        {
        case 0:
            gain = 0.2f, h = k4, mix = 0.75f * k3, g = 0.5f + 0.49f * k2;
            break;
        case 1:
            gain = 0.2f, h = 0.3f + 0.6f * k4, mix = 0.1f + 0.5f * k3, g = 0.35f + 0.63f * k2;
            break;
        case 2:
            gain = 0.2f, h = 0.6f + 0.37f * k4;
            mix = 0.54f * std::clamp (k4 * (2.0f - k4) + 0.95f * k3, 0.0f, 1.0f);
            g = 0.35f + 0.63f * k2;
            break;
        default:
            gain = freeze ? 0.0f : std::max (k3, 0.2f);
            h = freeze ? 1.0f : k4;
            mix = std::min (k2, 0.4f);
            g = k2 >= 0.95f ? 1.0f : 0.35f + 1.2f * std::min (k2, 0.4f);
            break;
        }
        const float a = freeze ? 0.625f : k1;
        freeze = type == 3 && k2 >= 0.95f;

        for (size_t n = 0; n < lumen::kBlockSize; ++n)
        {
            m = m == 0 ? kRing - 1 : m - 1;
            if (m % 32 == 0)
                for (auto& l : lfo)
                {
                    const float next = l.c * l.x - l.x_previous;
                    l.x_previous = l.x;
                    l.x = next;
                }
            if (type >= 2)
                w (100, between (0, (type == 2 ? 60.0f : 80.0f) * (lfo[0].x + 0.5f) + 10.0f));

            float x = gain * (left[n] + right[n]);
            for (const auto& [read, write] :
                 { std::pair{ 149, 0 }, { 364, 151 }, { 684, 366 }, { 1212, 686 } })
            {
                const float v = x + a * d (read);
                w (write, v);
                x = d (read) - a * v;
            }
            const float t = x;

            const float tap_a = type == 2   ? 100.0f * (lfo[1].x + 0.5f) + 4680.0f
                                : type == 3 ? 100.0f * (lfo[1].x + 0.5f) + 6211.0f
                                            : 50.0f * (lfo[1].x + 0.5f) + 6261.0f;
            s_a += h * (g * between (15314, tap_a) + t - s_a);
            float v = s_a - a * d (3395);
            w (1214, v);
            x = d (3395) + a * v;
            v = x + a * d (6086);
            w (3397, v);
            const float y_a = d (6086) - a * v;
            w (6088, y_a);
            out[n].l = lumen::FloatToShort (left[n] + mix * (2.0f * y_a - left[n]));

            const float u_b = type <= 1 ? between (6088, 40.0f * (lfo[0].x + 0.5f) + 4460.0f) : d (10588);
            s_b += h * (g * u_b + t - s_b);
            v = s_b + a * d (13114);
            w (10590, v);
            x = d (13114) - a * v;
            v = x - a * d (15312);
            w (13116, v);
            const float y_b = d (15312) + a * v;
            w (15314, y_b);
            out[n].r = lumen::FloatToShort (right[n] + mix * (2.0f * y_b - right[n]));
        }
    }
};

struct Case
{
    int type;
    float diffusion, time, amount, filter;
    float level; // of the input
};

class ReverbLaw : public ::testing::TestWithParam<Case>
{
};
} // namespace

// Long enough for the write index to wrap round the ring several times, so
// blocks that straddle its end run as often as those that do not; the input
// swells and falls, with bursts that saturate the cells and take the blocks
// off the kernel's moderate path.
TEST_P (ReverbLaw, BlockKernelIsTheSampleBySampleLaw)
{
    // The tank also has a copy compiled for AVX2: both copies are the law.
    for (bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        const Case c = GetParam();
        lumen::Reverb reverb;
        reverb.Init();
        std::vector<uint16_t> memory (kRing, 0);
        TankLaw law;

        lumen::Parameters p{};
        p.knob1 = c.diffusion;
        p.timbre = c.time;
        p.knob3 = c.amount;
        p.knob4 = c.filter;
        uint32_t noise = 99u;
        size_t mismatches = 0;
        for (size_t block = 0; block < 2400; ++block)
        {
            float left[lumen::kBlockSize], right[lumen::kBlockSize];
            const float swell = block % 400 < 200 ? 1.0f : 0.05f;
            for (size_t n = 0; n < lumen::kBlockSize; ++n)
            {
                noise = noise * 1664525u + 1013904223u;
                left[n] =
                    c.level * swell * static_cast<float> (static_cast<int32_t> (noise) >> 8) / 8388608.0f;
                // Bursts beyond any amplified input make their blocks leave the moderate range.
                const bool burst = (block == 700 || block == 701 || block == 1500) && n == 7;
                right[n] = 0.5f * left[n] + (burst ? 4000.0f : 0.0f);
            }
            lumen::ShortFrame fast[lumen::kBlockSize], plain[lumen::kBlockSize];
            reverb.Process (left, right, p, c.type, memory.data(), fast);
            law.block (left, right, c.type, c.diffusion, c.time, c.amount, c.filter, plain);
            for (size_t n = 0; n < lumen::kBlockSize; ++n)
                if ((fast[n].l != plain[n].l || fast[n].r != plain[n].r) && mismatches++ < 5)
                    ADD_FAILURE() << "block " << block << " sample " << n << ": " << fast[n].l << "/"
                                  << fast[n].r << " against " << plain[n].l << "/" << plain[n].r;
        }
        EXPECT_EQ (mismatches, 0u);
        EXPECT_EQ (std::memcmp (memory.data(), law.ring.data(), memory.size() * sizeof (uint16_t)), 0);
    }
    lumen::simd::SetWideLanesAllowed (true);
}

INSTANTIATE_TEST_SUITE_P (
    Types, ReverbLaw,
    ::testing::Values (Case{ 0, 0.6f, 0.6f, 0.5f, 0.7f, 0.5f }, Case{ 1, 0.0f, 0.9f, 1.0f, 0.3f, 0.5f },
                       Case{ 2, 0.7f, 0.5f, 0.5f, 0.7f, 0.5f }, Case{ 3, 0.6f, 0.3f, 0.7f, 0.8f, 0.5f },
                       Case{ 3, 0.6f, 0.97f, 0.7f, 0.8f, 0.5f }, // frozen
                       Case{ 2, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f }, Case{ 0, 0.9f, 1.0f, 1.0f, 1.0f, 3.0f }));
