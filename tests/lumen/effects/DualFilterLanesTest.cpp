#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/effects/DualFilter.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/WideLanes.h"

using lumen::DualFilter;
using lumen::kBlockSize;
using lumen::ShortFrame;

// The filter's kernel has an eight-lane copy (two steps of four samples per
// vector, frames written straight from the outputs) and a four-lane form;
// both must give the same bits for every mode and block length, and the
// frames must be what WriteFrames makes of the float outputs.
namespace
{
uint32_t bits (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

struct AllowWide
{
    explicit AllowWide (bool wide) { lumen::simd::SetWideLanesAllowed (wide); }
    ~AllowWide() { lumen::simd::SetWideLanesAllowed (true); }
};

// Calls of every length class the kernel splits a block into: whole eights,
// a four, a short step of one to three, and nothing at all.
const size_t kCalls[] = { 60, 1, 7, 4, 8, 3, 13, 0, 5, 64, 2, 60, 12, 60 };

// Noise with loud bursts: high resonance then drives the outputs past full
// scale, so the frames' clamps are reached on both sides.
std::vector<float> signal (size_t count, uint32_t seed)
{
    std::vector<float> v (count);
    for (size_t i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float> (static_cast<int32_t> (seed)) / 2147483648.0f;
        v[i] = ((i / 97) % 3 == 0 ? 1.5f : 0.3f) * noise;
    }
    return v;
}

struct Recording
{
    std::vector<float> out[2];
    std::vector<float> states, last;
};

// Runs the calls of kCalls through one filter in one mode, the knobs
// moving every third call.
Recording runFloats (int mode, bool wide, const std::vector<float>& left, const std::vector<float>& right)
{
    AllowWide allow (wide);
    DualFilter filter;
    filter.Init();
    filter.set_mode (mode);
    Recording run;
    size_t done = 0, call = 0;
    for (size_t n : kCalls)
    {
        if (call++ % 3 == 0)
        {
            const float v = 0.1f * static_cast<float> (call);
            filter.SetKnobs (0, v, 1.0f - 0.5f * v);
            filter.SetKnobs (1, 1.0f - v, 0.9f);
        }
        for (auto& side : run.out)
            side.resize (done + n);
        filter.Process (&left[done], &right[done], run.out[0].data() + done, run.out[1].data() + done, n);
        done += n;
        for (int f = 0; f < 2; ++f)
        {
            run.states.push_back (filter.state (f).s1);
            run.states.push_back (filter.state (f).s2);
            run.last.push_back (filter.last_output (f));
        }
    }
    return run;
}

void expectSameBits (const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (bits (a[i]), bits (b[i])) << what << " at " << i << ": " << a[i] << " vs " << b[i];
}
} // namespace

TEST (DualFilterLanes, WideCopyGivesTheFourLaneBitsForEveryModeAndLength)
{
    if (!lumen::simd::WideLanes())
        GTEST_SKIP() << "no eight-lane copy on this processor or build";
    size_t total = 0;
    for (size_t n : kCalls)
        total += n;
    const auto left = signal (total, 11), right = signal (total, 23);
    for (int mode = 0; mode < DualFilter::MODE_COUNT; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        const Recording wide = runFloats (mode, true, left, right);
        const Recording narrow = runFloats (mode, false, left, right);
        expectSameBits (wide.out[0], narrow.out[0], "left");
        expectSameBits (wide.out[1], narrow.out[1], "right");
        expectSameBits (wide.states, narrow.states, "states");
        expectSameBits (wide.last, narrow.last, "last outputs");
    }
}

// Blocks straight into frames against Process followed by WriteFrames, on
// both paths; the last block carries a NaN and infinities (NaN to 0, the
// infinities to the ends of the range).
TEST (DualFilterLanes, FramesAreWhatWriteFramesMakesOfTheOutputs)
{
    constexpr size_t kBlocks = 40;
    auto left = signal (kBlocks * kBlockSize, 5), right = signal (kBlocks * kBlockSize, 9);
    const size_t last = (kBlocks - 1) * kBlockSize;
    left[last + 3] = std::numeric_limits<float>::quiet_NaN();
    right[last + 10] = std::numeric_limits<float>::infinity();
    left[last + 17] = -std::numeric_limits<float>::infinity();
    size_t clamped = 0;
    for (bool wide : { true, false })
    {
        if (wide && !lumen::simd::WideLanes())
            continue;
        AllowWide allow (wide);
        for (int mode = 0; mode < DualFilter::MODE_COUNT; ++mode)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (wide ? " wide" : " four lanes"));
            DualFilter direct, plain;
            for (DualFilter* f : { &direct, &plain })
            {
                f->Init();
                f->set_mode (mode);
                f->SetKnobs (0, 0.45f, 0.97f);
                f->SetKnobs (1, 0.8f, 1.0f);
            }
            for (size_t b = 0; b < kBlocks; ++b)
            {
                const float* l = &left[b * kBlockSize];
                const float* r = &right[b * kBlockSize];
                ShortFrame got[kBlockSize], want[kBlockSize];
                float out[2][kBlockSize];
                direct.ProcessToFrames (l, r, got);
                plain.Process (l, r, out[0], out[1], kBlockSize);
                lumen::WriteFrames (out[0], 32768.0f, out[1], 32768.0f, want);
                for (size_t i = 0; i < kBlockSize; ++i)
                {
                    ASSERT_EQ (got[i].l, want[i].l) << "block " << b << " frame " << i;
                    ASSERT_EQ (got[i].r, want[i].r) << "block " << b << " frame " << i;
                    for (const int16_t v : { want[i].l, want[i].r })
                        clamped += v == 32767 || v == -32768 ? 1u : 0u;
                }
                ASSERT_EQ (bits (direct.state (1).s2), bits (plain.state (1).s2)) << "block " << b;
                ASSERT_EQ (bits (direct.last_output (0)), bits (plain.last_output (0))) << "block " << b;
            }
        }
    }
    EXPECT_GT (clamped, 0u) << "the signal never reached the clamps";
}
