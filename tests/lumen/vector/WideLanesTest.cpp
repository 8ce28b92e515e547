#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lumen/blocks/BlockSampleRateConverter.h"
#include "lumen/meta/CrossModulation.h"
#include "lumen/meta/FilterBank.h"
#include "lumen/meta/Vocoder.h"
#include "lumen/vector/WideLanes.h"

// The eight-lane copies against the four-lane forms they stand in for: the
// same bits for every output, including the ends of a block that read the
// history and the padded last vector of an odd count.
namespace
{
class WideLanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!lumen::simd::WideLanes())
            GTEST_SKIP() << "no eight-lane copies on this processor or build";
    }
    void TearDown() override { lumen::simd::SetWideLanesAllowed (true); }

    // Runs f once with the wide copies and once without.
    template <typename F> void both (F f)
    {
        lumen::simd::SetWideLanesAllowed (true);
        f (wide_);
        lumen::simd::SetWideLanesAllowed (false);
        f (narrow_);
        lumen::simd::SetWideLanesAllowed (true);
    }

    void expectSameBits (const char* what)
    {
        ASSERT_EQ (wide_.size(), narrow_.size()) << what;
        for (size_t i = 0; i < wide_.size(); ++i)
        {
            uint32_t a, b;
            std::memcpy (&a, &wide_[i], 4);
            std::memcpy (&b, &narrow_[i], 4);
            ASSERT_EQ (a, b) << what << " at " << i << ": " << wide_[i] << " vs " << narrow_[i];
        }
        wide_.clear();
        narrow_.clear();
    }

    std::vector<float> wide_, narrow_;
};

std::vector<float> noise (size_t count, uint32_t seed, float scale)
{
    std::vector<float> v (count);
    for (float& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = scale * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}
} // namespace

TEST_F (WideLanes, ConvertersGiveTheFourLaneBits)
{
    // Up and down by 6 (meta's oversampling) and up by 3 (the vocoder's
    // synthesis), over blocks that carry their histories on.
    using namespace lumen;
    const std::vector<float> in = noise (60 * 20, 11u, 1.2f);
    both (
        [&] (std::vector<float>& out)
        {
            BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48, 60> up;
            BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48, 360> down;
            BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 3, 36, 20> up_3;
            up.Init();
            down.Init();
            up_3.Init();
            float high[360], low[60];
            for (size_t b = 0; b < 20; ++b)
            {
                up.Process (&in[b * 60], high, 60);
                out.insert (out.end(), high, high + 360);
                down.Process (high, low, 360);
                out.insert (out.end(), low, low + 60);
                up_3.Process (&in[b * 60], low, 20);
                out.insert (out.end(), low, low + 60);
            }
        });
    expectSameBits ("the converters");
}

TEST_F (WideLanes, FilterBanksGiveTheFourLaneBits)
{
    // One bank alone, and two side by side as the vocoder runs them (their
    // 8 kHz bands share one pass of eight lanes).
    using namespace lumen;
    const std::vector<float> in = noise (60 * 20, 7u, 1.0f), other = noise (60 * 20, 9u, 0.6f);
    const auto bands = [] (FilterBank& bank, std::vector<float>& out)
    {
        for (size_t i = 0; i < kNumBands; ++i)
        {
            const FilterBank::GroupView view = bank.group (static_cast<size_t> (bank.band (i).group));
            for (size_t n = 0; n < view.size; ++n)
                out.push_back (view.samples[n * view.stride + i - view.first_band]);
        }
    };
    both (
        [&] (std::vector<float>& out)
        {
            auto alone = std::make_unique<FilterBank>();
            auto first = std::make_unique<FilterBank>();
            auto second = std::make_unique<FilterBank>();
            alone->Init (96000.0f);
            first->Init (96000.0f);
            second->Init (96000.0f);
            for (size_t b = 0; b < 20; ++b)
            {
                alone->Analyze (&in[b * 60], 60);
                FilterBank::AnalyzePair (*first, &in[b * 60], *second, &other[b * 60]);
                bands (*alone, out);
                bands (*first, out);
                bands (*second, out);
            }
        });
    expectSameBits ("every band of the banks");
}

TEST_F (WideLanes, VocoderGivesTheFourLaneBits)
{
    // Through the followers (the top band's runs inside its filter loop), the
    // gains with a formant shift past the top band, and the limiter.
    using namespace lumen;
    const std::vector<float> modulator = noise (60 * 20, 13u, 0.9f), carrier = noise (60 * 20, 17u, 0.7f);
    both (
        [&] (std::vector<float>& out)
        {
            auto vocoder = std::make_unique<Vocoder>();
            vocoder->Init();
            float block[60];
            for (size_t b = 0; b < 20; ++b)
            {
                vocoder->Process (0.8f, 0.3f, &modulator[b * 60], &carrier[b * 60], block);
                out.insert (out.end(), block, block + 60);
                for (size_t i = 0; i < kNumBands; ++i)
                    out.push_back (vocoder->follower (i).envelope);
            }
        });
    expectSameBits ("the vocoder's output and followers");
}

TEST_F (WideLanes, CrossModulationGivesTheFourLaneBits)
{
    using namespace lumen;
    typedef void (*Fn) (float, float, float, float, const float*, const float*, float*, size_t);
    const struct
    {
        const char* name;
        Fn fn;
    } pairs[] = {
        { "xfade/fold", &CrossModulate<ALGORITHM_XFADE, ALGORITHM_FOLD> },
        { "fold/diode", &CrossModulate<ALGORITHM_FOLD, ALGORITHM_ANALOG_RING_MODULATION> },
        { "diode/mult", &CrossModulate<ALGORITHM_ANALOG_RING_MODULATION, ALGORITHM_DIGITAL_RING_MODULATION> },
        { "mult/xor", &CrossModulate<ALGORITHM_DIGITAL_RING_MODULATION, ALGORITHM_XOR> },
        { "xor/comp", &CrossModulate<ALGORITHM_XOR, ALGORITHM_COMPARATOR> },
        { "comp/modulator", &CrossModulate<ALGORITHM_COMPARATOR, ALGORITHM_NOP> },
    };
    // Ramps of both, the timbre held (the crossfade's own path), the balance
    // held at 0 with and without a timbre ramp; a count with a padded last
    // vector, and one of two passes.
    const struct
    {
        const char* what;
        float balance_start, balance_end, p_start, p_end;
        size_t size;
    } cases[] = {
        { "both ramps", 0.1f, 0.9f, 0.2f, 1.0f, 360 },
        { "timbre held", 0.3f, 0.6f, 0.45f, 0.45f, 360 },
        { "balance at 0, timbre ramp", 0.0f, 0.0f, 0.0f, 0.7f, 360 },
        { "balance at 0, timbre held", 0.0f, 0.0f, 0.8f, 0.8f, 360 },
        { "odd count", 0.2f, 0.4f, 0.6f, 0.3f, 45 },
        { "two passes", 0.9f, 0.1f, 1.0f, 0.0f, 720 },
    };
    // Hot inputs too: the fold's clamp and the xor's saturation.
    const std::vector<float> m = noise (720, 3u, 4.0f), c = noise (720, 5u, 1.5f);
    for (const auto& pair : pairs)
        for (const auto& k : cases)
        {
            both (
                [&] (std::vector<float>& out)
                {
                    std::vector<float> carrier (c.begin(), c.begin() + static_cast<std::ptrdiff_t> (k.size));
                    pair.fn (k.balance_start, k.balance_end, k.p_start, k.p_end, m.data(), carrier.data(),
                             carrier.data(), k.size);
                    out = carrier;
                });
            expectSameBits ((std::string (pair.name) + ", " + k.what).c_str());
        }
}
