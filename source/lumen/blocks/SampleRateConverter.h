#pragma once

#include <cstddef>

#include "lumen/blocks/Resources.h"

namespace lumen
{
enum SampleRateConversionDirection
{
    SAMPLE_RATE_CONVERSION_DIRECTION_UP,
    SAMPLE_RATE_CONVERSION_DIRECTION_DOWN
};

template <size_t ratio, size_t filter_size> struct SampleRateConverterTaps;

template <> struct SampleRateConverterTaps<6, 48>
{
    static const float* taps() { return src_filter_6x; }
};

template <> struct SampleRateConverterTaps<4, 48>
{
    static const float* taps() { return src_filter_4x; }
};

template <> struct SampleRateConverterTaps<3, 36>
{
    static const float* taps() { return src_filter_3x; }
};

// Polyphase FIR interpolator / decimator by an integer ratio. The history is a
// doubled ring: every sample is stored twice, filter-length apart, so the
// newest samples are always contiguous and the dot product needs no wrap test.
// Audio thread only; owns its history.
template <SampleRateConversionDirection direction, size_t ratio, size_t filter_size> class SampleRateConverter
{
public:
    static_assert (filter_size % ratio == 0, "filter length must be a multiple of the ratio");
    static_assert (filter_size % 4 == 0, "the decimator's dot product runs four lanes");
    static constexpr size_t kHistory =
        direction == SAMPLE_RATE_CONVERSION_DIRECTION_UP ? filter_size / ratio : filter_size;

    void Init()
    {
        for (float& h : history_)
            h = 0.0f;
        position_ = kHistory - 1;
    }

    // Up: size inputs give size * ratio outputs. Down: size inputs (a multiple
    // of ratio, else nothing happens) give size / ratio outputs.
    void Process (const float* in, float* out, size_t size)
    {
        const float* h = SampleRateConverterTaps<ratio, filter_size>::taps();
        if (direction == SAMPLE_RATE_CONVERSION_DIRECTION_UP)
        {
            for (size_t n = 0; n < size; ++n)
            {
                Push (in[n]);
                // All phases at once: their taps are adjacent, so the phase loop
                // is one vector operation. Even and odd taps sum apart, so the
                // additions wait on each other half as long.
                static_assert (kHistory % 2 == 0, "taps per phase must be even");
                const float* x = &history_[position_ + 1];
                float even[ratio] = {}, odd[ratio] = {};
                for (size_t j = 0; j < kHistory; j += 2)
                    for (size_t p = 0; p < ratio; ++p)
                    {
                        even[p] += h[ratio * j + p] * x[j];
                        odd[p] += h[ratio * (j + 1) + p] * x[j + 1];
                    }
                for (size_t p = 0; p < ratio; ++p)
                    *out++ = static_cast<float> (ratio) * (even[p] + odd[p]);
            }
        }
        else
        {
            if (size % ratio != 0)
                return;
            for (size_t n = 0; n < size; n += ratio)
            {
                for (size_t i = 0; i < ratio; ++i)
                    Push (in[n + i]);
                // Four interleaved partial sums: one running sum would make the
                // 48 additions wait on each other.
                const float* x = &history_[position_ + 1];
                float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
                for (size_t k = 0; k < filter_size; k += 4)
                    for (size_t lane = 0; lane < 4; ++lane)
                        sum[lane] += h[k + lane] * x[k + lane];
                *out++ = (sum[0] + sum[1]) + (sum[2] + sum[3]);
            }
        }
    }

private:
    void Push (float x)
    {
        history_[position_] = x;
        history_[position_ + kHistory] = x;
        position_ = position_ == 0 ? kHistory - 1 : position_ - 1;
    }

    float history_[2 * kHistory];
    size_t position_ = kHistory - 1;
};
} // namespace lumen
