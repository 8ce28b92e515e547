#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/effects/DualFilter.h"

using lumen::DualFilter;

namespace
{
// One trapezoidal state-variable step straight from its law, in double.
struct ReferenceSvf
{
    double s1 = 0.0, s2 = 0.0;

    double Step (int mode, double g, double k, double h, double x)
    {
        const double hp = (x - k * s1 - g * s1 - s2) * h;
        const double bp = g * hp + s1;
        s1 = g * hp + bp;
        const double lp = g * bp + s2;
        s2 = g * bp + lp;
        switch (mode)
        {
        case DualFilter::MODE_LP:
            return lp;
        case DualFilter::MODE_HP:
            return hp;
        case DualFilter::MODE_BP:
            return bp;
        default:
            return x - k * bp;
        }
    }
};
} // namespace

// The kernel keeps what it derives from the coefficients while they hold: a
// change of cutoff, resonance or type between blocks, back and forth, must
// take effect in the very next block, states carried over.
TEST (DualFilterPlan, CoefficientAndModeChangesTakeEffectAtOnce)
{
    const float cutoffs[] = { 0.2f, 0.7f, 0.2f, 0.2f, 0.95f };
    const float resonances[] = { 0.3f, 0.3f, 0.9f, 0.3f, 0.0f };
    DualFilter filter;
    filter.Init();
    ReferenceSvf reference[2];
    uint32_t state = 3;
    double worst = 0.0;
    for (int block = 0; block < 120; ++block)
    {
        const int pick = (block / 2 + block / 7) % 5; // some settings last one block, some several
        const int mode = DualFilter::MODE_LP + (block / 5) % 4;
        const float g = DualFilter::Gain (DualFilter::Frequency (cutoffs[pick]));
        const float k = DualFilter::Damping (resonances[pick]);
        filter.SetCoefficients (0, g, k);
        filter.SetCoefficients (1, g, k);
        filter.set_mode (mode);
        const double h = filter.state (0).h;

        float in[2][lumen::kBlockSize], out[2][lumen::kBlockSize];
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
            for (auto& side : in)
            {
                state = state * 1664525u + 1013904223u;
                side[i] = 0.5f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
            }
        filter.Process (in[0], in[1], out[0], out[1], lumen::kBlockSize);
        for (int side = 0; side < 2; ++side)
            for (size_t i = 0; i < lumen::kBlockSize; ++i)
            {
                const double expected = reference[side].Step (mode, g, k, h, in[side][i]);
                worst = std::fmax (worst, std::fabs (out[side][i] - expected));
            }
    }
    EXPECT_LT (worst, 1e-4);
}

// The knob form skips the laws while its inputs hold: whatever came between
// (a last-bit change, the other filter's knobs, coefficients set directly,
// Init), it must leave exactly the coefficients the laws give.
TEST (DualFilterPlan, KnobsGiveTheLawsCoefficientsWhateverCameBefore)
{
    enum Between
    {
        NOTHING,
        DIRECT,
        INIT
    };
    struct Case
    {
        int filter;
        float cutoff, resonance;
        Between before;
    };
    const float nudged = std::nextafter (0.4f, 1.0f);
    const Case cases[] = {
        { 0, 0.4f, 0.5f, NOTHING },     { 0, 0.4f, 0.5f, NOTHING }, { 0, nudged, 0.5f, NOTHING },
        { 0, nudged, nudged, NOTHING }, { 1, 0.4f, 0.5f, NOTHING }, { 0, 0.4f, 0.5f, NOTHING },
        { 0, 0.4f, 0.5f, DIRECT },      { 1, 0.4f, 0.5f, INIT },    { 0, -0.0f, 0.0f, NOTHING },
        { 0, 0.0f, -0.0f, NOTHING },    { 1, 2.0f, 1.0f, NOTHING }, { 1, 1.0f, 2.0f, NOTHING },
        { 1, 0.3f, 0.5f, NOTHING },
    };
    DualFilter filter;
    filter.Init();
    for (const Case& c : cases)
    {
        if (c.before == DIRECT)
            filter.SetCoefficients (c.filter, 0.5f, 0.5f);
        else if (c.before == INIT)
            filter.Init();
        filter.SetKnobs (c.filter, c.cutoff, c.resonance);
        DualFilter plain;
        plain.Init();
        plain.SetCoefficients (c.filter, DualFilter::Gain (DualFilter::Frequency (c.cutoff)),
                               DualFilter::Damping (c.resonance));
        const auto bits = [] (float v)
        {
            uint32_t b;
            std::memcpy (&b, &v, sizeof (b));
            return b;
        };
        const DualFilter::State& got = filter.state (c.filter);
        const DualFilter::State& want = plain.state (c.filter);
        EXPECT_EQ (bits (got.g), bits (want.g)) << c.filter << " " << c.cutoff << " " << c.resonance;
        EXPECT_EQ (bits (got.k), bits (want.k)) << c.filter << " " << c.cutoff << " " << c.resonance;
        EXPECT_EQ (bits (got.h), bits (want.h)) << c.filter << " " << c.cutoff << " " << c.resonance;
    }
}
