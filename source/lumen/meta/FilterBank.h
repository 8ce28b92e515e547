#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/Resources.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/WideLanes.h"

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
    static constexpr size_t kNumSections = 4;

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
        size_t delay_length;       // compensation delay + 1
    };

    void Init (float sample_rate);

    // Splits one 60-sample block at 96 kHz into the band buffers and the
    // group views.
    void Analyze (const float* in, size_t size);

    // Both banks of the vocoder on one block each: the group views hold what
    // an Analyze call on each would give, lane for lane; the band buffers are
    // left as they were. The two banks' filters run side by side, so their
    // recursions overlap instead of waiting on each other.
    //
    // follower, if given, runs an envelope follower on the first bank's top
    // band inside that band's own loop, so that its chain of dependent steps
    // overlaps the filters' instead of following them: per sample
    // e = |scale y|, envelope = max (envelope keep_attack + e attack,
    // envelope keep_release + e release) into envelopes[n], and peak keeps
    // the largest envelope (start it at 0).
    struct TopFollower
    {
        float scale;
        float attack, keep_attack;
        float release, keep_release;
        float envelope;
        float peak;
        float* envelopes;
    };
    static void AnalyzePair (FilterBank& first, const float* in_first, FilterBank& second,
                             const float* in_second, TopFollower* follower = nullptr);

    // Adds band i's samples, late by its compensation delay, to sum.
    void AddDelayed (size_t i, float* sum);

    // Adds every band of group g, each late by its compensation delay, to
    // sum.
    void AddGroupDelayed (size_t g, float* sum);

    // The last block of one group, sample-major: samples[n * stride + band -
    // first_band], for work that runs across the bands of a group (changes
    // made here before AddDelayed are what comes out delayed). Lanes past
    // num_bands hold zeros.
    struct GroupView
    {
        size_t first_band;
        size_t num_bands;
        size_t size;
        size_t stride;
        float* samples;
    };
    GroupView group (size_t g)
    {
        switch (g)
        {
        case 0:
            return GroupView{ 0, 13, kSamples8k, kLanes8k, &out_8k_[0][0] };
        case 1:
            return GroupView{ 13, 6, kSamples32k, kLanes32k,
                              &history_32k_[kHistory32k + block_ * kSamples32k][0] };
        default:
            return GroupView{ kNumBands - 1, 1, kBlockSize, 1,
                              &history_96k_[kHistory96k + block_ * kBlockSize] };
        }
    }

    Band& band (size_t i) { return band_[i]; }
    const Band& band (size_t i) const { return band_[i]; }

private:
    // Bands 1 to 18 are band-passes; as lanes (lane = band - 1) their
    // sections run four bands to a vector.
    static constexpr size_t kBandPassLanes = kNumBands - 2;
    static constexpr size_t kLanes8k = 16;
    static constexpr size_t kLanes32k = 8;
    static constexpr size_t kSamples8k = kBlockSize / 12;
    static constexpr size_t kSamples32k = kBlockSize / 3;
    // Rows of compensation history kept ahead of the block (at least the
    // longest delay of the group; the 8 kHz bands have none).
    static constexpr size_t kHistory32k = 56;
    static constexpr size_t kHistory96k = 252;
    // Blocks are written one after another behind the history, and only when
    // the last place is used are the rows the delays still reach moved to the
    // front: one move every kBlocksKept blocks instead of one per block.
    static constexpr size_t kBlocksKept = 4;
    static constexpr size_t kTaps3 = 36;
    static constexpr size_t kTaps4 = 48;
    static constexpr size_t kVectors = 3; // band-pass vectors per pass

    // The two down-converters, as separate steps so that the filters of the
    // top band can run between them while the 32 kHz samples are stored.
    void Decimate3 (const float* in);
    void Decimate4();
    void MoveHistoryUp();
    float* samples_32k() { return line_4_ + kTaps4 - 1; }
    void PublishBands();

    // The three groups of both banks; first and second may be the same bank,
    // since every state is read before any is written.
    static void RunGroup8k (FilterBank& first, FilterBank& second);
#if LUMEN_WIDE
    LUMEN_WIDE_TARGET static void RunBandPass8kWide (FilterBank& first, FilterBank& second);
    LUMEN_WIDE_TARGET static void RunBandPass32kWide (FilterBank& first, FilterBank& second);
#endif
    static void RunGroup32k (FilterBank& first, FilterBank& second);
    template <bool follow>
    static void RunGroup96k (FilterBank& first, const float* in_first, FilterBank& second,
                             const float* in_second, TopFollower* follower);

    // One pass of three band-pass vectors; each vector is two lanes at lo[j]
    // and two at hi[j] (state lanes of bp_*_, input signals, output places).
    struct BandPassPass
    {
        FilterBank* bank_lo[kVectors];
        FilterBank* bank_hi[kVectors];
        size_t lane_lo[kVectors];
        size_t lane_hi[kVectors];
        const float* in_lo[kVectors];
        const float* in_hi[kVectors];
        float* out_lo[kVectors];
        float* out_hi[kVectors];
    };
    template <size_t samples>
    static void RunBandPass (const BandPassPass& pass, const simd::Float4 (&m2)[kNumSections][kVectors],
                             const simd::Float4 (&decay)[kNumSections][kVectors],
                             const simd::Float4 (&tap)[kVectors], size_t stride);

    Band band_[kNumBands];

    // Section states and constants. A section a <- a + m b;
    // b <- b + input - m a - n b (new a) is run as c = m a:
    //   c <- c + m^2 b;  b <- decay b + (input - c),  decay = 1 - n - m^2,
    // with the old c and b on the right: the same values, and each step waits
    // on one multiply and one add. The constants are laid out as the kernels'
    // vectors.
    //
    // Band-pass cascades (y = n b per section, input x + x_previous) pass b
    // itself on to the next section: a section is linear, so feeding it b
    // instead of n b only scales its states by 1 / n, and the product of the
    // four n and the band gain is applied once at the end (tap).
    float bp_c_[kNumSections][kBandPassLanes];
    float bp_b_[kNumSections][kBandPassLanes];
    float bp_x_[kNumSections][kBandPassLanes]; // previous section input
    simd::Float4 m2_8k_[kNumSections][kVectors], decay_8k_[kNumSections][kVectors], tap_8k_[kVectors];
    simd::Float4 m2_32k_[kNumSections][kVectors], decay_32k_[kNumSections][kVectors], tap_32k_[kVectors];
    // Band 0, the low-pass: y = m a = c, times the gain after the last section.
    float lp_c_[kNumSections], lp_b_[kNumSections];
    simd::Float4 lp_m2_[kNumSections], lp_decay_[kNumSections];
    float lp_gain_;
    // Band 19, the high-pass, its sections as the lanes of one vector:
    // y = x - c - n b (new c and b), times the gain after the last section.
    simd::Float4 hp_c_, hp_b_;
    simd::Float4 hp_m2_, hp_decay_, hp_n_;
    float hp_gain_;

    // The band outputs of the last block, sample-major per group; at 32 and
    // 96 kHz behind the older ones that the compensation delays still read,
    // moved up by a block before each new one.
    float out_8k_[kSamples8k][kLanes8k];
    float history_32k_[kHistory32k + kBlocksKept * kSamples32k][kLanes32k];
    float history_96k_[kHistory96k + kBlocksKept * kBlockSize];
    size_t block_; // the place of the last block among the kBlocksKept

    // The down-converters (3:1 with h3, 4:1 with h4) as straight dot
    // products with reversed taps. 3:1: line_3_ holds the newest 35 inputs of
    // the last block, then the first 33 of this one (the outputs that reach
    // back into the history; the others read the input itself). 4:1: line_4_
    // holds the newest 47 inputs of the last block, then this block's (the
    // 32 kHz samples themselves).
    float line_3_[kTaps3 - 1 + 33];
    float line_4_[kTaps4 - 1 + kSamples32k];
    simd::Float4 taps_3_reversed_[kTaps3 / 4];
    simd::Float4 taps_4_reversed_[kTaps4 / 4];
    float samples_8k_[kSamples8k];
};
} // namespace lumen
