#pragma once

#include <cassert>
#include <cstddef>

#include "lumen/SampleRateConverter.h"

namespace lumen
{
// The polyphase FIR converter of SampleRateConverter, the same taps and the
// same result up to rounding, for a fixed number of inputs per call. Each
// phase is computed for the whole block at once, so every multiply-add runs
// straight along consecutive samples and vectorises, instead of one short
// dot product per output. Audio thread only; owns its history.
//
// Up: y[ratio n + p] = ratio * sum_j h[ratio j + p] x[n - j].
// Down: y[t] = sum_k h[k] x[ratio t + ratio - 1 - k], computed as
// sum_q sum_j h[ratio j + q] z_q[t - j] over the input split into its ratio
// phases z_q[u] = x[ratio u + ratio - 1 - q].
template <SampleRateConversionDirection direction, size_t ratio, size_t filter_size, size_t input_size>
class BlockSampleRateConverter
{
public:
    static_assert (filter_size % ratio == 0, "filter length must be a multiple of the ratio");
    static constexpr bool kUp = direction == SAMPLE_RATE_CONVERSION_DIRECTION_UP;
    static_assert (kUp || input_size % ratio == 0, "a decimated block must be a multiple of the ratio");
    static constexpr size_t kTapsPerPhase = filter_size / ratio;
    static constexpr size_t kHistory = kTapsPerPhase - 1;
    static constexpr size_t kOutputSize = kUp ? input_size * ratio : input_size / ratio;
    // Samples per stream and block: the inputs (up) or one phase of them (down).
    static constexpr size_t kStream = kUp ? input_size : input_size / ratio;

    void Init()
    {
        for (auto& stream : stream_)
            for (float& x : stream)
                x = 0.0f;
    }

    // Reads input_size samples and writes kOutputSize; size must be input_size.
    void Process (const float* in, float* out, size_t size)
    {
        assert (size == input_size);
        (void) size;
        const float* h = SampleRateConverterTaps<ratio, filter_size>::taps();
        if (kUp)
        {
            float* x = stream_[0];
            for (size_t n = 0; n < kStream; ++n)
                x[kHistory + n] = in[n];
            for (size_t p = 0; p < ratio; ++p)
            {
                float acc[kStream] = {};
                for (size_t j = 0; j < kTapsPerPhase; ++j)
                {
                    const float tap = h[ratio * j + p];
                    const float* xj = x + kHistory - j;
                    for (size_t n = 0; n < kStream; ++n)
                        acc[n] += tap * xj[n];
                }
                for (size_t n = 0; n < kStream; ++n)
                    out[ratio * n + p] = static_cast<float> (ratio) * acc[n];
            }
            KeepHistory (x);
        }
        else
        {
            float acc[kStream] = {};
            for (size_t q = 0; q < ratio; ++q)
            {
                float* z = stream_[q];
                for (size_t u = 0; u < kStream; ++u)
                    z[kHistory + u] = in[ratio * u + ratio - 1 - q];
                for (size_t j = 0; j < kTapsPerPhase; ++j)
                {
                    const float tap = h[ratio * j + q];
                    const float* zj = z + kHistory - j;
                    for (size_t t = 0; t < kStream; ++t)
                        acc[t] += tap * zj[t];
                }
                KeepHistory (z);
            }
            for (size_t t = 0; t < kStream; ++t)
                out[t] = acc[t];
        }
    }

private:
    static void KeepHistory (float* x)
    {
        for (size_t i = 0; i < kHistory; ++i)
            x[i] = x[kStream + i];
    }

    // Up: one stream, the inputs. Down: one stream per phase. Each holds the
    // kHistory newest samples of the previous block, then this block's.
    float stream_[kUp ? 1 : ratio][kHistory + kStream];
};
} // namespace lumen
