#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/EngineTypes.h"
#include "lumen/Resources.h"
#include "lumen/BlockSampleRateConverter.h"

namespace lumen
{
// Twenty-band analysis bank of the vocoder. The low bands run on decimated
// copies of the input (13 at 8 kHz, 6 at 32 kHz, one at 96 kHz) to save work;
// per band it keeps four filter sections and a compensation delay that lines
// the groups up again on the way back. Audio thread only; owns all its state.
class FilterBank
{
public:
    enum BandShape
    {
        BAND_SHAPE_LOW_PASS,
        BAND_SHAPE_BAND_PASS,
        BAND_SHAPE_HIGH_PASS
    };

    static constexpr size_t kNumGroups = 3;
    static constexpr size_t kDelayPoolSize = 512;
    static constexpr size_t kNumSections = 4;
    static constexpr size_t kMaxLanes = 16; // bands of one group, padded

    struct Band
    {
        BandShape shape;
        int32_t group; // 0 = 8 kHz, 1 = 32 kHz, 2 = 96 kHz
        int32_t decimation;
        float sample_rate;
        float gain;
        float m1, n1, m2, n2;
        size_t size;               // samples of this band per block
        float samples[kBlockSize]; // the band's output of the last Analyze
        float* delay_line;   // the last delay_length - 1 samples, oldest first
        size_t delay_length; // compensation delay + 1
    };

    void Init (float sample_rate);

    // Splits one 60-sample block at 96 kHz into the band buffers.
    void Analyze (const float* in, size_t size);

    // Adds band i's samples, late by its compensation delay, to sum.
    void AddDelayed (size_t i, float* sum);

    // The last block of one group, sample-major: samples[i][band - first_band],
    // for work that runs across the bands of a group.
    struct GroupView
    {
        size_t first_band;
        size_t num_bands;
        size_t size;
        const float (*samples)[kMaxLanes];
    };
    GroupView group (size_t g) const;

    Band& band (size_t i) { return band_[i]; }
    const Band& band (size_t i) const { return band_[i]; }

private:
    // The bands of one rate side by side: all read the same signal, so each
    // filter step runs across the bands as one straight (vectorisable) loop.
    // Low-, band- and high-pass share one section form whose per-band
    // constants select the feedback input and the output tap.
    struct Group
    {
        size_t first_band;
        size_t num_bands;
        size_t size;
        float a[kNumSections][kMaxLanes];
        float b[kNumSections][kMaxLanes];
        float x_previous[kNumSections][kMaxLanes];
        float m[kNumSections][kMaxLanes];
        float n[kNumSections][kMaxLanes];
        float decay[kNumSections][kMaxLanes]; // 1 - n - m^2
        float tap_a[kNumSections][kMaxLanes];
        float tap_b[kNumSections][kMaxLanes];
        float tap_x[kMaxLanes];
        float feed_previous[kMaxLanes];
        float gain[kMaxLanes];
        float out[kBlockSize][kMaxLanes]; // the band outputs, sample-major
    };

    template <size_t lanes>
    void RunGroupBySection (Group& group, const float* in);
    template <size_t lanes>
    void RunBandPassBySample (Group& group, const float* in);
    template <size_t lanes>
    void RunGroupBySample (Group& group, const float* in);

    Band band_[kNumBands];
    Group group_[kNumGroups];
    BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36, kBlockSize> decimator_3_;
    BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48, kBlockSize / 3> decimator_4_;
    float samples_32k_[kBlockSize / 3];
    float samples_8k_[kBlockSize / 12];
    float delay_pool_[kDelayPoolSize];
};
} // namespace lumen
