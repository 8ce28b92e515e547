#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/WideLanes.h"

namespace lumen
{
// The polyphase FIR converter of SampleRateConverter, the same taps and the
// same result up to rounding, for a fixed number of inputs per call, laid out
// so that the multiply-adds run as straight vector operations. Audio thread
// only; owns its history.
//
// Up: y[ratio n + p] = ratio * sum_j h[ratio j + p] x[n - j].
// Down: y[t] = sum_k h[k] x[ratio t + ratio - 1 - k].
//
// Down, and up by 6: the outputs that reach back into the last block read a
// short line of history followed by the first inputs; the others read the
// input itself. They come first, so that the line's stores have retired
// before it is read (a vector load of data stored a moment before waits for
// the stores). Up by other ratios: each phase over the whole block. Up and
// down by 6 also have eight-lane copies (WideLanes.h) of the same sums.
template <SampleRateConversionDirection direction, size_t ratio, size_t filter_size, size_t input_size>
class BlockSampleRateConverter
{
public:
    static_assert (filter_size % ratio == 0, "filter length must be a multiple of the ratio");
    static constexpr bool kUp = direction == SAMPLE_RATE_CONVERSION_DIRECTION_UP;
    static_assert (kUp || input_size % ratio == 0, "a decimated block must be a multiple of the ratio");
    static_assert (kUp || filter_size % 4 == 0, "the down-converter's taps run four to a vector");
    static constexpr size_t kTapsPerPhase = filter_size / ratio;
    static constexpr size_t kOutputSize = kUp ? input_size * ratio : input_size / ratio;
    // Up by 6: two inputs give twelve outputs, three vectors.
    static constexpr bool kPhaseVectors =
        kUp && ratio == 6 && input_size % 2 == 0 && input_size > kTapsPerPhase;
    // The same in eight lanes: four inputs give 24 outputs.
    static constexpr bool kWideUp = LUMEN_WIDE && kPhaseVectors && input_size % 4 == 0;
    // Inputs before the block that an output reaches back to.
    static constexpr size_t kHistory = kUp ? kTapsPerPhase - 1 : filter_size - 1;
    // Outputs (down) or input pairs (up by 6) that read the line.
    static constexpr size_t kEdge =
        kUp ? (kHistory + 1) / 2
            : ((filter_size - 1) / ratio < kOutputSize ? (filter_size - 1) / ratio : kOutputSize);
    // Inputs the line holds after the history.
    static constexpr size_t kLineInputs = kUp ? (kPhaseVectors ? 2 * kEdge : input_size) : ratio * kEdge;
    static_assert (kLineInputs <= input_size, "the edge reads within the block");

    void Init()
    {
        for (float& x : line_)
            x = 0.0f;
        const float* h = SampleRateConverterTaps<ratio, filter_size>::taps();
        if constexpr (kPhaseVectors)
        {
            // Lane l of vector v holds output 4 v + l of a group of twelve:
            // phase (4 v + l) % 6 of input (4 v + l) / 6.
            for (size_t j = 0; j < kTapsPerPhase; ++j)
                for (size_t v = 0; v < 3; ++v)
                    for (size_t l = 0; l < 4; ++l)
                        phase_taps_[j][v][l] = static_cast<float> (ratio) * h[ratio * j + (4 * v + l) % 6];
        }
        if constexpr (kWideUp)
        {
            // Lane l of vector v holds output 8 v + l of a group of 24: phase
            // (8 v + l) % 6 of input (8 v + l) / 6.
            for (size_t j = 0; j < kTapsPerPhase; ++j)
                for (size_t v = 0; v < 3; ++v)
                    for (size_t l = 0; l < 8; ++l)
                        wide_taps_[j][v][l] = static_cast<float> (ratio) * h[ratio * j + (8 * v + l) % 6];
        }
        if constexpr (!kUp)
        {
            for (size_t k = 0; k < filter_size; ++k)
                reversed_taps_[k / 4][k % 4] = h[filter_size - 1 - k];
        }
    }

    // Reads input_size samples and writes kOutputSize; size must be input_size.
    void Process (const float* in, float* out, size_t size)
    {
        assert (size == input_size);
        (void)size;
        if constexpr (!kUp)
        {
#if LUMEN_WIDE
            if (simd::WideLanes())
            {
                ProcessDownWide (in, out);
                return;
            }
#endif
            ProcessDown (in, out);
        }
        else if constexpr (kPhaseVectors)
        {
#if LUMEN_WIDE
            if (simd::WideLanes())
            {
                ProcessUpWide (in, out);
                return;
            }
#endif
            ProcessUpByPhaseVectors (in, out);
        }
        else
        {
#if LUMEN_WIDE
            // The same loops compiled for eight lanes: each output's sum is
            // still taken in tap order, so the bits do not change.
            if (simd::WideLanes())
            {
                ProcessUpByPhasesWide (in, out);
                return;
            }
#endif
            ProcessUpByPhases (in, out);
        }
    }

private:
    void ProcessDown (const float* in, float* out)
    {
        // With the taps reversed, y[t] is one dot product along the input
        // from ratio t + ratio - filter_size on.
        float* line = line_ + kHistory;
        for (size_t i = 0; i < kLineInputs; ++i)
            line[i] = in[i];
        for (size_t t = kEdge; t < kOutputSize; ++t)
            out[t] = Dot (in + ratio * t + ratio - filter_size);
        for (size_t t = 0; t < kEdge; ++t)
            out[t] = Dot (line + ratio * t + ratio - filter_size);
        KeepHistory (in);
    }

    // The newest kHistory inputs to the front of the line: from the line when
    // it holds the whole block, else from the input.
    void KeepHistory (const float* in)
    {
        if constexpr (kLineInputs == input_size)
        {
            for (size_t i = 0; i < kHistory; ++i)
                line_[i] = line_[input_size + i];
        }
        else
        {
            static_assert (kLineInputs == input_size || kHistory <= input_size, "history within the block");
            for (size_t i = 0; i < kHistory; ++i)
                line_[i] = in[input_size - kHistory + i];
        }
    }

    float Dot (const float* x) const
    {
        constexpr size_t kVectors = filter_size / 4;
        simd::Float4 even = {}, odd = {};
        for (size_t k = 0; k + 1 < kVectors; k += 2)
        {
            even += reversed_taps_[k] * simd::Load4 (x + 4 * k);
            odd += reversed_taps_[k + 1] * simd::Load4 (x + 4 * k + 4);
        }
        if (kVectors % 2 != 0)
            even += reversed_taps_[kVectors - 1] * simd::Load4 (x + 4 * (kVectors - 1));
        return simd::Sum4 (even + odd);
    }

    // Outputs 12 m .. 12 m + 11 from inputs n = 2 m and n + 1, x[i] read at
    // x + i (x may reach kHistory back).
    void UpPair (const float* x, size_t n, float* out) const
    {
        simd::Float4 y0 = {}, y1 = {}, y2 = {};
        for (size_t j = 0; j < kTapsPerPhase; ++j)
        {
            simd::Float2 pair;
            std::memcpy (&pair, x + n - j, sizeof (pair));
            const simd::Float4 a = __builtin_shufflevector (pair, pair, 0, 0, 0, 0);
            const simd::Float4 ab = __builtin_shufflevector (pair, pair, 0, 0, 1, 1);
            const simd::Float4 b = __builtin_shufflevector (pair, pair, 1, 1, 1, 1);
            y0 += phase_taps_[j][0] * a;
            y1 += phase_taps_[j][1] * ab;
            y2 += phase_taps_[j][2] * b;
        }
        simd::Store4 (out + ratio * n, y0);
        simd::Store4 (out + ratio * n + 4, y1);
        simd::Store4 (out + ratio * n + 8, y2);
    }

    void ProcessUpByPhaseVectors (const float* in, float* out)
    {
        float* line = line_ + kHistory;
        for (size_t i = 0; i < kLineInputs; ++i)
            line[i] = in[i];
        for (size_t n = 2 * kEdge; n < input_size; n += 2)
            UpPair (in, n, out);
        for (size_t n = 0; n < 2 * kEdge; n += 2)
            UpPair (line, n, out);
        KeepHistory (in);
    }

#if LUMEN_WIDE
    // The down-converter's dot product with taps k and k + 1 side by side:
    // the low half accumulates the four-lane form's even sum, the high half
    // its odd sum, in the same order, so the result is the same to the bit.
    LUMEN_WIDE_TARGET float DotWide (const float* x) const
    {
        constexpr size_t kVectors = filter_size / 4;
        simd::Float8 sum = {};
        for (size_t k = 0; k + 1 < kVectors; k += 2)
            sum += simd::LoadV<simd::Float8> (reinterpret_cast<const float*> (&reversed_taps_[k])) *
                   simd::LoadV<simd::Float8> (x + 4 * k);
        simd::Float4 even = __builtin_shufflevector (sum, sum, 0, 1, 2, 3);
        const simd::Float4 odd = __builtin_shufflevector (sum, sum, 4, 5, 6, 7);
        if (kVectors % 2 != 0)
            even += reversed_taps_[kVectors - 1] * simd::Load4 (x + 4 * (kVectors - 1));
        return simd::Sum4 (even + odd);
    }

    LUMEN_WIDE_TARGET void ProcessDownWide (const float* in, float* out)
    {
        float* line = line_ + kHistory;
        for (size_t i = 0; i < kLineInputs; ++i)
            line[i] = in[i];
        for (size_t t = kEdge; t < kOutputSize; ++t)
            out[t] = DotWide (in + ratio * t + ratio - filter_size);
        for (size_t t = 0; t < kEdge; ++t)
            out[t] = DotWide (line + ratio * t + ratio - filter_size);
        KeepHistory (in);
    }

    // Up by 6 in eight lanes: outputs 24 m .. 24 m + 23 from inputs n = 4 m
    // to n + 3; per tap j, inputs n - j .. n - j + 3 spread as {0 x6, 1 x2},
    // {1 x4, 2 x4}, {2 x2, 3 x6}. The first two groups reach back into the
    // last block and read the line, after the others.
    LUMEN_WIDE_TARGET void UpQuad (const float* x, size_t n, float* out) const
    {
        using simd::Float4;
        using simd::Float8;
        Float8 y0 = {}, y1 = {}, y2 = {};
        for (size_t j = 0; j < kTapsPerPhase; ++j)
        {
            const Float4 q = simd::Load4 (x + n - j);
            y0 += simd::LoadV<Float8> (wide_taps_[j][0]) *
                  __builtin_shufflevector (q, q, 0, 0, 0, 0, 0, 0, 1, 1);
            y1 += simd::LoadV<Float8> (wide_taps_[j][1]) *
                  __builtin_shufflevector (q, q, 1, 1, 1, 1, 2, 2, 2, 2);
            y2 += simd::LoadV<Float8> (wide_taps_[j][2]) *
                  __builtin_shufflevector (q, q, 2, 2, 3, 3, 3, 3, 3, 3);
        }
        simd::StoreV (out + ratio * n, y0);
        simd::StoreV (out + ratio * n + 8, y1);
        simd::StoreV (out + ratio * n + 16, y2);
    }

    LUMEN_WIDE_TARGET void ProcessUpWide (const float* in, float* out)
    {
        static_assert (2 * kEdge % 4 == 0, "the line ends on a group");
        float* line = line_ + kHistory;
        for (size_t i = 0; i < kLineInputs; ++i)
            line[i] = in[i];
        for (size_t n = 2 * kEdge; n < input_size; n += 4)
            UpQuad (in, n, out);
        for (size_t n = 0; n < 2 * kEdge; n += 4)
            UpQuad (line, n, out);
        KeepHistory (in);
    }
#endif

#if LUMEN_WIDE
    LUMEN_WIDE_TARGET void ProcessUpByPhasesWide (const float* in, float* out)
    {
        UpByPhases (in, out);
    }
#endif
    void ProcessUpByPhases (const float* in, float* out)
    {
        UpByPhases (in, out);
    }

    LUMEN_STEP void UpByPhases (const float* in, float* out)
    {
        const float* h = SampleRateConverterTaps<ratio, filter_size>::taps();
        float* x = line_;
        for (size_t n = 0; n < input_size; ++n)
            x[kHistory + n] = in[n];
        for (size_t p = 0; p < ratio; ++p)
        {
            float acc[input_size] = {};
            for (size_t j = 0; j < kTapsPerPhase; ++j)
            {
                const float tap = h[ratio * j + p];
                const float* xj = x + kHistory - j;
                for (size_t n = 0; n < input_size; ++n)
                    acc[n] += tap * xj[n];
            }
            for (size_t n = 0; n < input_size; ++n)
                out[ratio * n + p] = static_cast<float> (ratio) * acc[n];
        }
        KeepHistory (in);
    }

    // The kHistory newest inputs of the last block, then this block's first
    // kLineInputs.
    float line_[kHistory + kLineInputs];
    simd::Float4 phase_taps_[kPhaseVectors ? kTapsPerPhase : 1][3];
    simd::Float4 reversed_taps_[kUp ? 1 : filter_size / 4];
    float wide_taps_[kWideUp ? kTapsPerPhase : 1][3][8]; // as floats: the class stays 16-byte aligned
};
} // namespace lumen
