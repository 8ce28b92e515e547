/*
 * Fills whole blocks by cycling through short tables of edge values, runs each block conversion
 * once, then checks every frame against the scalar conversion of the same value. One test goes
 * from floats to 16-bit frames with a gain per side, the other from frames back to floats, both
 * split by slot and interleaved. The tests share no state, and the scalar functions are the
 * reference, so a change to their rounding or clipping must be made in the block forms too.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/vector/FramePack.h"

// The block conversions against their per-sample forms, on values that sit
// on every edge of the 16-bit range.
namespace
{
using Frames = std::array<lumen::ShortFrame, lumen::kBlockSize>;
using Floats = std::array<float, lumen::kBlockSize>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (FramePack, WriteFramesQuantisesAsFloatToShort)
{
    // In full-scale units: the clip points and either side of them, the
    // truncation of fractions toward zero, signed zeros, infinities and NaN.
    const float edges[] = { 0.0f,      -0.0f,     0.99f,    -0.99f,   1.5f,     -1.5f,
                            32766.99f, 32767.0f,  32767.5f, 32768.0f, 40000.0f, -32767.5f,
                            -32768.0f, -32769.0f, -1e9f,    kInf,     -kInf,    kNaN,
                            -kNaN,     1e-30f,    -1e-30f,  12345.6f, -12345.6f };
    // The unequal pair shows up exchanged gains; at 0.5 the right side's 40000 becomes 20000 and
    // no longer clips.
    const float scales[][2] = { { 1.0f, 1.0f }, { 1.0f, 0.5f } };
    for (const auto& scale : scales)
    {
        Floats left, right;
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            // Dividing by a power of two is exact here, so a gain of 32768 restores the listed
            // value.
            left[i] = edges[i % std::size (edges)] / 32768.0f;
            // A stride of 7 shares no factor with the 23 entries, so the right side also reaches
            // each one, in another order.
            right[i] = edges[(i * 7 + 3) % std::size (edges)] / 32768.0f;
        }
        Frames out;
        lumen::WriteFrames (left.data(), 32768.0f * scale[0], right.data(), 32768.0f * scale[1], out.data());
        for (size_t i = 0; i < lumen::kBlockSize; ++i)
        {
            EXPECT_EQ (out[i].l, lumen::FloatToShort (left[i], 32768.0f * scale[0])) << i << " " << left[i];
            EXPECT_EQ (out[i].r, lumen::FloatToShort (right[i], 32768.0f * scale[1])) << i << " " << right[i];
        }
    }
}

TEST (FramePack, ReadsGiveShortToFloatOfEachSlot)
{
    Frames in;
    const int16_t edges[] = { 0, 1, -1, 32767, -32768, -32767, 12345, -12345, 256, -256 };
    // Indices i and 3i + 1 never agree modulo 10, so the two slots of a frame always differ and a
    // swapped slot fails.
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
        in[i] = lumen::ShortFrame{ edges[i % std::size (edges)], edges[(i * 3 + 1) % std::size (edges)] };

    Floats l, r;
    lumen::ReadSlot (in.data(), 0, l.data());
    lumen::ReadSlot (in.data(), 1, r.data());
    std::array<float, 2 * lumen::kBlockSize> both;
    lumen::ReadInterleaved (in.data(), both.data());
    for (size_t i = 0; i < lumen::kBlockSize; ++i)
    {
        EXPECT_EQ (l[i], lumen::ShortToFloat (in[i].l)) << i;
        EXPECT_EQ (r[i], lumen::ShortToFloat (in[i].r)) << i;
        EXPECT_EQ (both[2 * i], l[i]) << i;
        EXPECT_EQ (both[2 * i + 1], r[i]) << i;
    }
}
