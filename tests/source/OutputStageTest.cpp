#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "OutputStage.h"
#include "ProcessorHarness.h"
#include "lumen/vector/WideLanes.h"

namespace
{
struct Stretches
{
    const char* name;
    std::vector<int> lengths; // repeated until the input is used up
    bool inPlace = false;     // the output written over the input
};

// Runs both channels through the lanes or the sample-by-sample form in the
// given stretch lengths.
void runDcLimiter (bool lanes, bool limiterOn, const Stretches& stretches, std::vector<float>& l,
                   std::vector<float>& r)
{
    fenn::DcLimiter dc;
    dc.reset (static_cast<float> (std::exp (-1.0 / (0.08 * 44100.0))));
    std::vector<float> outL (l.size()), outR (r.size());
    const auto& lengths = stretches.lengths;
    for (size_t done = 0, k = 0; done < l.size(); ++k)
    {
        const auto n = std::min (static_cast<size_t> (lengths[k % lengths.size()]), l.size() - done);
        float* a = l.data() + done;
        float* b = r.data() + done;
        float* oa = stretches.inPlace ? a : outL.data() + done;
        float* ob = stretches.inPlace ? b : outR.data() + done;
        if (lanes)
            dc.process (a, b, oa, ob, static_cast<int> (n), limiterOn);
        else
            dc.processPlain (a, b, oa, ob, static_cast<int> (n), limiterOn);
        done += n;
    }
    if (! stretches.inPlace)
        l = outL, r = outR;
}
} // namespace

// The lanes against the law sample by sample, over stretch lengths that cut
// the groups of four anywhere: the same samples dropped to zero, the rest
// within about the law's own rounding error (a tenth of a 16-bit step), and
// the lanes' output the same whatever the lengths, in four lanes or eight. Loud noise with a quiet
// stretch (the envelope releases), non-finite samples, and a burst near the
// float limit that overflows the pole and must not silence what follows.
TEST (DcLimiter, LanesFollowTheSampleBySampleLaw)
{
    const Stretches patterns[] = { { "64", { 64 } },
                                   { "1", { 1 } },
                                   { "odd", { 3, 37, 1, 64, 2, 5 } },
                                   { "odd in place", { 3, 37, 1, 64, 2, 5 }, true },
                                   { "longest", { fenn::DcLimiter::maxStretch, 201, 6 } } };
    auto loudL = testing_support::noise (12000, 1.6f, 3), loudR = testing_support::noise (12000, 1.6f, 4);
    for (size_t i = 3000; i < 4000; ++i)
        loudL[i] *= 0.01f, loudR[i] *= 0.02f;
    loudL[5000] = std::numeric_limits<float>::quiet_NaN();
    loudR[5001] = std::numeric_limits<float>::infinity();
    for (size_t i = 7001; i < 7040; ++i)
        loudL[i] = (i % 2 == 0 ? 1.0f : -1.0f) * 3.0e38f;
    // Mostly below the ceiling (where the limiter's gain is exactly 1 and
    // the stretches skip it), with single peaks above it in either channel
    // and a loud stretch the envelope releases from.
    auto quietL = testing_support::noise (12000, 0.85f, 5), quietR = testing_support::noise (12000, 0.85f, 6);
    for (size_t i : { 500u, 2001u, 2002u, 6003u })
        (i % 2 == 0 ? quietL : quietR)[i] = i % 3 == 0 ? 0.95f : -1.2f;
    for (size_t i = 8000; i < 8300; ++i)
        quietL[i] *= 1.5f;

    struct Input
    {
        const std::vector<float>& l;
        const std::vector<float>& r;
    };
    for (const Input input : { Input { loudL, loudR }, Input { quietL, quietR } })
    for (bool limiterOn : { true, false })
    {
        const auto& l0 = input.l;
        const auto& r0 = input.r;
        auto pl = l0, pr = r0;
        runDcLimiter (false, limiterOn, patterns[0], pl, pr);
        std::vector<float> first;
        for (bool wide : { true, false })
            for (const auto& pattern : patterns)
            {
                auto l = l0, r = r0;
                lumen::simd::SetWideLanesAllowed (wide);
                runDcLimiter (true, limiterOn, pattern, l, r);
                lumen::simd::SetWideLanesAllowed (true);
                float largest = 0.0f;
                for (size_t i = 0; i < l.size(); ++i)
                {
                    ASSERT_EQ (l[i] == 0.0f, pl[i] == 0.0f)
                        << pattern.name << " limiter " << limiterOn << " at " << i;
                    ASSERT_EQ (r[i] == 0.0f, pr[i] == 0.0f)
                        << pattern.name << " limiter " << limiterOn << " at " << i;
                    // Relative where the burst itself comes through (limiter off).
                    largest =
                        std::max ({ largest, std::abs (l[i] - pl[i]) / std::max (1.0f, std::abs (pl[i])),
                                    std::abs (r[i] - pr[i]) / std::max (1.0f, std::abs (pr[i])) });
                }
                EXPECT_LT (largest, 8.0e-6f) << pattern.name << " limiter " << limiterOn;
                if (!limiterOn) // the limiter takes seconds to release from the burst's peak
                    EXPECT_GT (*std::max_element (l.end() - 1000, l.end()), 0.3f)
                        << "silenced after the burst";
                if (first.empty())
                    first = l;
                EXPECT_EQ (l, first) << pattern.name << " limiter " << limiterOn << " wide " << wide;
            }
    }
}
