#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RateBridge.h"
#include "lumen/vector/WideLanes.h"
#include "support/AllocationCounter.h"

namespace
{
// Stands in for the engine: 60-frame blocks with a 60-frame primed output,
// like the real callback, but passing audio through unchanged.
struct BlockEcho
{
    std::vector<float> in[2], out[2];
    std::vector<int> frameCounts;

    BlockEcho()
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].reserve (8192);
            out[ch].reserve (8192);
            out[ch].assign (60, 0.0f);
        }
        frameCounts.reserve (100000);
    }

    void operator() (const float* in0, const float* in1, float* out0, float* out1, int m)
    {
        frameCounts.push_back (m);
        const float* ins[2] = { in0, in1 };
        float* outs[2] = { out0, out1 };
        for (int ch = 0; ch < 2; ++ch)
            in[ch].insert (in[ch].end(), ins[ch], ins[ch] + m);
        while (in[0].size() >= 60)
            for (int ch = 0; ch < 2; ++ch)
            {
                out[ch].insert (out[ch].end(), in[ch].begin(), in[ch].begin() + 60);
                in[ch].erase (in[ch].begin(), in[ch].begin() + 60);
            }
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (out[ch].begin(), out[ch].begin() + m, outs[ch]);
            out[ch].erase (out[ch].begin(), out[ch].begin() + m);
        }
    }
};

// Runs input through a bridge with the given repeating chunk pattern and
// returns both output channels.
std::vector<float> runThrough (double rate, const std::vector<float>& input, const std::vector<int>& pattern)
{
    fenn::RateBridge bridge;
    bridge.prepare (rate, 512);
    BlockEcho echo;
    std::vector<float> negated (input.size()), out0 (input.size()), out1 (input.size());
    std::transform (input.begin(), input.end(), negated.begin(), [] (float x) { return -x; });

    size_t p = 0, k = 0;
    while (p < input.size())
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (pattern[k++ % pattern.size()]), input.size() - p));
        bridge.process (input.data() + p, negated.data() + p, out0.data() + p, out1.data() + p, n, echo);
        p += static_cast<size_t> (n);
    }
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_FLOAT_EQ (out1[i], -out0[i]) << "channels diverge at " << i;
    return out0;
}

std::vector<float> noise (size_t n, uint32_t seed)
{
    std::vector<float> x (n);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

size_t peakIndex (const std::vector<float>& x)
{
    return static_cast<size_t> (std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                                - x.begin());
}
} // namespace

TEST (LagrangeFifo, ReproducesCubicsExactlyWhateverTheReadSizes)
{
    // A fourth-order interpolator is exact on any polynomial up to degree four.
    // Steps of a half and of two samples (48 and 192 kHz hosts) take their own
    // paths; a lead puts their read points between samples.
    auto cubic = [] (double x) { return x * x * x - 2.0 * x + 1.0; };
    std::vector<float> a (64), b (64);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = static_cast<float> (cubic (static_cast<double> (i) * 0.1));
        b[i] = -a[i];
    }
    struct Case
    {
        double step, lead;
    };
    for (const Case c : { Case { 0.37, 0.0 }, Case { 0.5, 0.0 }, Case { 0.5, 0.3 }, Case { 2.0, 0.0 }, Case { 2.0, 0.7 } })
    {
        // As many outputs as the 64 samples give taps for.
        const int count = static_cast<int> ((62.0 - c.lead) / c.step);
        std::vector<float> reference;
        for (const std::vector<int>& reads : std::vector<std::vector<int>> { { count }, { 1, 7, 64, 3, 9 } })
        {
            fenn::LagrangeFifo fifo;
            fifo.prepare (512, c.step, 0, c.lead);
            fifo.write (a.data(), b.data(), 64);
            std::vector<float> outA (static_cast<size_t> (count)), outB (static_cast<size_t> (count));
            for (int done = 0, k = 0; done < count; ++k)
            {
                const int n = std::min (reads[static_cast<size_t> (k) % reads.size()], count - done);
                fifo.read (outA.data() + done, outB.data() + done, n);
                done += n;
            }
            for (size_t i = 0; i < outA.size(); ++i)
            {
                const double readPoint = static_cast<double> (i) * c.step + c.lead - 2.0; // two taps behind the newest
                ASSERT_EQ (outB[i], -outA[i]);
                if (readPoint >= 2.0 && readPoint <= 61.0) // before: the zero taps; after: past the input
                    EXPECT_NEAR (outA[i], cubic (readPoint * 0.1), 1e-4) << "step " << c.step << " at output " << i;
            }
            if (reference.empty())
                reference = outA;
            EXPECT_EQ (outA, reference) << "step " << c.step;
        }
    }
}

TEST (RateBridge, SameRateHandsTheChunkStraightThrough)
{
    for (double rate : { 96000.0, 96000.4, 95999.6 })
    {
        fenn::RateBridge bridge;
        bridge.prepare (rate, 256);
        ASSERT_TRUE (bridge.isSameRate());
        float a[37] {}, b[37] {}, c[37] {}, d[37] {};
        const float* seen[4] {};
        int frames = 0;
        auto probe = [&] (const float* i0, const float* i1, float* o0, float* o1, int m) {
            seen[0] = i0, seen[1] = i1, seen[2] = o0, seen[3] = o1, frames = m;
        };
        bridge.process (a, b, c, d, 37, probe);
        EXPECT_EQ (seen[0], a);
        EXPECT_EQ (seen[1], b);
        EXPECT_EQ (seen[2], c);
        EXPECT_EQ (seen[3], d);
        EXPECT_EQ (frames, 37);
    }
    fenn::RateBridge bridge;
    bridge.prepare (96000.5, 256);
    EXPECT_FALSE (bridge.isSameRate());
}

TEST (RateBridge, FramesPerChunkAt48k)
{
    fenn::RateBridge bridge;
    bridge.prepare (48000.0, 512);
    BlockEcho echo;
    std::vector<float> in (64, 0.0f), out (64);
    for (int i = 0; i < 5; ++i)
        bridge.process (in.data(), in.data(), out.data(), out.data() + 0, 64, echo);
    ASSERT_EQ (echo.frameCounts.size(), 5u);
    EXPECT_EQ (echo.frameCounts[0], 120); // floor((64 - 4) / 0.5)
    for (size_t i = 1; i < echo.frameCounts.size(); ++i)
        EXPECT_EQ (echo.frameCounts[i], 128);
    EXPECT_EQ (bridge.getInFifoSize(), 4);
}

// Through the bridge and a 60-frame block the signal lags by exactly the
// latency the processor reports, so its dry path lines up with the wet one.
double bridgeLag (double rate)
{
    return fenn::RateBridge::latencyFor (rate);
}

TEST (RateBridge, ImpulseDelayDoesNotDependOnChunking)
{
    const std::vector<std::vector<int>> patterns = { { 64 }, { 1 }, { 7, 64, 1, 33, 2 }, { 63, 5, 64, 64, 17 } };

    for (double rate : { 48000.0, 44100.0, 88200.0, 22050.0 })
    {
        std::vector<float> input (3000, 0.0f);
        input[300] = 1.0f;
        const auto reference = runThrough (rate, input, patterns[0]);
        double moment = 0.0, sum = 0.0;
        for (size_t i = 0; i < reference.size(); ++i)
            moment += static_cast<double> (i) * reference[i], sum += reference[i];
        // Far below the engine rate the short kernel aliases a little, so an
        // impulse's sum depends slightly on where it falls between frames.
        EXPECT_NEAR (sum, 1.0, rate < 40000.0 ? 5e-3 : 1e-3) << "rate " << rate;
        EXPECT_NEAR (moment / sum - 300.0, bridgeLag (rate), 0.05) << "rate " << rate;

        for (size_t k = 1; k < patterns.size(); ++k)
        {
            const auto out = runThrough (rate, input, patterns[k]);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], reference[i]) << "rate " << rate << " pattern " << k << " sample " << i;
        }
    }
}

TEST (RateBridge, SineSurvivesTheRoundTrip)
{
    // A 1 kHz tone at 44.1 kHz comes back with its level intact, one bridge lag late.
    const double rate = 44100.0, w = 2.0 * M_PI * 1000.0 / rate;
    std::vector<float> input (8192);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (0.5 * std::sin (w * static_cast<double> (i)));
    const auto out = runThrough (rate, input, { 64 });
    double err = 0.0;
    for (size_t i = 1000; i < input.size(); ++i)
        err = std::max (err, std::abs (out[i] - 0.5 * std::sin (w * (static_cast<double> (i) - bridgeLag (rate)))));
    EXPECT_LT (err, 1e-3);
}

TEST (RateBridge, SteadyStateAllocatesNothing)
{
    for (double rate : { 44100.0, 48000.0, 22050.0, 192000.0 })
    {
        fenn::RateBridge bridge;
        bridge.prepare (rate, 4096);
        BlockEcho echo;
        std::vector<float> in (64, 0.25f), out0 (64), out1 (64);
        testing_support::AllocationCounter counter;
        for (int i = 0; i < 2000; ++i)
        {
            const int n = 1 + (i * 37) % 64;
            bridge.process (in.data(), in.data(), out0.data(), out1.data(), n, echo);
        }
        EXPECT_EQ (counter.count(), 0u) << "rate " << rate;
    }
}

TEST (LagrangeFifo, FastPathsMatchThePlainFormToTheBit)
{
    // Every path of read (the half and double steps with their centre-tap
    // copies, the eight- and four-lane paths of other steps, their tails)
    // against each output computed alone, every third read of the first
    // channel alone and some of the second alone (the other left as it was).
    // The steps are those of 48,
    // 192, 44.1 and 88.2 kHz hosts, both ways; leads put the read points
    // between samples.
    struct Case
    {
        double step, lead;
    };
    const auto in0 = noise (3000, 1), in1 = noise (3000, 2);
    const int reads[] = { 1, 64, 7, 33, 4, 128 };
    for (bool wide : { true, false })
        for (const Case c : { Case{ 0.5, 0.0 }, Case{ 0.5, 0.3 }, Case{ 2.0, 0.0 }, Case{ 2.0, 0.7 },
                              Case{ 147.0 / 320.0, 0.0 }, Case{ 320.0 / 147.0, 0.4 },
                              Case{ 147.0 / 160.0, 0.0 }, Case{ 160.0 / 147.0, 0.25 } })
        {
            lumen::simd::SetWideLanesAllowed (wide);
            fenn::LagrangeFifo fast, plain;
            for (auto* f : { &fast, &plain })
            {
                f->prepare (4096, c.step, 0, c.lead);
                f->write (in0.data(), in1.data(), 3000);
            }
            const int count = static_cast<int> (2990.0 / c.step);
            constexpr float untouched = 12345.0f;
            std::vector<float> a (static_cast<size_t> (count), untouched), b (a.size(), untouched),
                pa (a.size()), pb (a.size());
            std::vector<int> alone (a.size(), 0); // 1: the first channel alone, 2: the second
            for (int done = 0, k = 0; done < count; ++k)
            {
                const int n = std::min (reads[k % 6], count - done);
                const int which = k % 3 == 2 ? 1 : k % 5 == 3 ? 2 : 0;
                fast.read (which == 2 ? nullptr : a.data() + done, which == 1 ? nullptr : b.data() + done, n);
                plain.readPlain (pa.data() + done, pb.data() + done, n);
                std::fill (alone.begin() + done, alone.begin() + done + n, which);
                done += n;
            }
            for (size_t i = 0; i < a.size(); ++i)
            {
                ASSERT_EQ (a[i], alone[i] == 2 ? untouched : pa[i])
                    << "step " << c.step << " lead " << c.lead << " output " << i;
                ASSERT_EQ (b[i], alone[i] == 1 ? untouched : pb[i])
                    << "step " << c.step << " lead " << c.lead << " output " << i;
            }
        }
    lumen::simd::SetWideLanesAllowed (true);
}

// The checks behind skipping a channel look at exactly the samples the next
// outputs read: one differing (or, for silence, nonzero; -0 counts) sample
// just outside either end of that window leaves the answer yes, one at
// either end makes it no.
// Output i reads the written samples floor (2 + i step) - 6 to floor (2 + i
// step) - 2 (the read point starts two samples before the first written).
TEST (LagrangeFifo, ChannelChecksCoverExactlyTheSamplesTheNextReadsTake)
{
    const auto in = noise (3000, 7);
    for (const double step : { 0.5, 2.0, 147.0 / 320.0, 320.0 / 147.0 })
        for (const int n : { 1, 7, 64 })
        {
            constexpr int skipped = 37;
            const int first = static_cast<int> (std::floor (2.0 + skipped * step)) - 6;
            const int last = static_cast<int> (std::floor (2.0 + (skipped + n - 1) * step)) - 2;
            for (const int k : { first - 1, first, last, last + 1 })
            {
                auto other = in;
                other[static_cast<size_t> (k)] += 0.25f;
                fenn::LagrangeFifo fifo;
                fifo.prepare (4096, step);
                fifo.write (in.data(), other.data(), 3000);
                std::vector<float> a (skipped), b (skipped);
                fifo.read (a.data(), b.data(), skipped);
                EXPECT_EQ (fifo.channelsMatchFor (n), k < first || k > last)
                    << "step " << step << " n " << n << " differing sample " << k;

                std::vector<float> silence (3000, 0.0f);
                silence[static_cast<size_t> (k)] = -0.0f;
                fenn::LagrangeFifo quiet;
                quiet.prepare (4096, step);
                quiet.write (in.data(), silence.data(), 3000);
                quiet.read (a.data(), b.data(), skipped);
                EXPECT_EQ (quiet.channelIsZeroFor (1, n), k < first || k > last)
                    << "step " << step << " n " << n << " -0 at " << k;
                EXPECT_FALSE (quiet.channelIsZeroFor (0, n));
            }
        }
}

TEST (RateBridge, InputWrittenInPlaceRunsAsACopiedOne)
{
    // The same chunks handed over as pointers or written into the bridge's own
    // input give the same output, resampling or not.
    const auto in0 = noise (4000, 5), in1 = noise (4000, 6);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<float> out[2][2];
        for (int written = 0; written < 2; ++written)
        {
            fenn::RateBridge bridge;
            bridge.prepare (rate, 512);
            BlockEcho echo;
            for (auto& o : out[written])
                o.assign (in0.size(), 0.0f);
            for (size_t p = 0, k = 0; p < in0.size(); ++k)
            {
                const int n = static_cast<int> (std::min<size_t> (k % 2 == 0 ? 64 : 23, in0.size() - p));
                float* o0 = out[written][0].data() + p;
                float* o1 = out[written][1].data() + p;
                if (written == 1)
                {
                    float* to0 = nullptr;
                    float* to1 = nullptr;
                    bridge.inputRoom (n, to0, to1);
                    std::copy (in0.begin() + static_cast<long> (p), in0.begin() + static_cast<long> (p) + n,
                               to0);
                    std::copy (in1.begin() + static_cast<long> (p), in1.begin() + static_cast<long> (p) + n,
                               to1);
                    bridge.processWritten (o0, o1, n, echo);
                }
                else
                    bridge.process (in0.data() + p, in1.data() + p, o0, o1, n, echo);
                p += static_cast<size_t> (n);
            }
        }
        EXPECT_EQ (out[0][0], out[1][0]) << rate;
        EXPECT_EQ (out[0][1], out[1][1]) << rate;
        EXPECT_GT (*std::max_element (out[1][0].begin(), out[1][0].end()), 0.5f) << rate;
    }
}
