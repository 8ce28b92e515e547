#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ProcessorHarness.h"

using testing_support::ProcessorHarness;

namespace
{
constexpr double kHostRate = 48000.0;

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// One processor goes through the modes in order, a second in each.
using Sequence = std::vector<int>;
} // namespace

// A 200 Hz tone, fully wet, through switches between modes: the wet signal
// fades out and back in around each change, and the tape and reverb modes
// start their recordings from silence. Bound: no sample-to-sample step in the
// 200 ms after a change exceeds 1.25 x the larger of the two modes' own
// steady-state steps plus 0.005 (an unfaded change, or a read head crossing a
// hard splice on the tape, jumps by a good part of the 0.5 amplitude; the tone
// itself moves at most 0.013 per sample).
TEST (ModeSwitch, EverySwitchFades)
{
    for (const Sequence& sequence : { Sequence { 0, 1, 2, 3, 9, 0 }, Sequence { 9, 1, 3, 2, 3, 2, 9, 3 },
                                      Sequence { 6, 2, 0, 3, 4, 9, 2 } })
    {
        ProcessorHarness h;
        h.set ("mode", static_cast<float> (sequence[0]));
        h.set ("dryWet", 100.0f);
        h.set ("limit", 0.0f);
        h.set ("source", 1.0f); // the sidechain carrier: silent, so meta adds no tone of its own
        h.prepare (kHostRate, 512);

        const size_t second = static_cast<size_t> (kHostRate);
        const auto tone = testing_support::sine (second * (sequence.size() + 1), 200.0, kHostRate, 0.5f);
        size_t clock = 0;
        const auto nextSecond = [&] (std::vector<float>& l, std::vector<float>& r) {
            l.assign (tone.begin() + static_cast<long> (clock), tone.begin() + static_cast<long> (clock + second));
            r = l;
            h.run (l, r, { 512 });
            clock += second;
        };

        std::vector<float> l1, r1, l2, r2;
        nextSecond (l1, r1);
        for (size_t k = 1; k < sequence.size(); ++k)
        {
            const int from = sequence[k - 1], to = sequence[k];
            h.set ("mode", static_cast<float> (to));
            nextSecond (l2, r2);
            ASSERT_EQ (h.processor.buildSettings().mode, to);

            const float before = std::max (largestStep (l1, second - 9600, second), largestStep (r1, second - 9600, second));
            const float after = std::max (largestStep (l2, second - 9600, second), largestStep (r2, second - 9600, second));
            const float at = std::max (largestStep (l2, 0, 9600), largestStep (r2, 0, 9600));
            const float bound = 1.25f * std::max (before, after) + 0.005f;
            std::printf ("[switch] %d -> %d: largest step %.4f at the switch, %.4f before, %.4f after (bound %.4f)\n",
                         from, to, static_cast<double> (at), static_cast<double> (before), static_cast<double> (after),
                         static_cast<double> (bound));
            EXPECT_LT (at, bound) << from << " -> " << to;
            EXPECT_GT (std::max (before, after), 1e-3f) << from << " -> " << to;
            std::swap (l1, l2);
            std::swap (r1, r2);
        }
    }
}
