#pragma once

#include <cstddef>

#include "lumen/blocks/BlockSampleRateConverter.h"
#include "lumen/blocks/EngineTypes.h"
#include "lumen/meta/FilterBank.h"
#include "lumen/vector/Float4.h"

namespace lumen
{
// Twenty-band vocoder: each carrier band follows the envelope of a modulator
// band (shifted by timbre for formant effects), the bands are summed back up
// through the decimation groups and limited. Audio thread only; owns both
// filter banks, the envelope followers, the synthesis interpolators and the
// limiter.
class Vocoder
{
public:
    struct Follower
    {
        float attack;
        float release;
        float envelope;
        float level;
        float freeze;
    };

    void Init();

    // algorithm (0.75..1 slows the envelopes, above 0.982 freezes them) and
    // timbre (formant shift) as in the meta mode; out may be the carrier block.
    void Process (float algorithm, float timbre, const float* modulator, const float* carrier, float* out);

    // The envelope follower of a modulator band as the last block left it.
    Follower follower (size_t band) const;
    float limiter_envelope() const { return limiter_envelope_; }
    const FilterBank& modulator_bank() const { return modulator_bank_; }
    const FilterBank& carrier_bank() const { return carrier_bank_; }

private:
    static constexpr size_t kMaxLanes = 16;

    // The followers and gain pairs of one group, lanes as in the banks'
    // group views; lanes past the group's bands stay at 0.
    struct GroupState
    {
        float rate[kMaxLanes]; // 80 Hz * 1.2599^band over the band rate
        float envelope[kMaxLanes];
        float level[kMaxLanes];
        float gain_b[kMaxLanes]; // gain pair of the last block
        float gain_a[kMaxLanes];
    };

    void FollowEnvelopes (float scale);
    template <size_t lanes> void FollowGroup (size_t group, float rate_scale, float* envelopes);
    void ApplyGains (float timbre);
    template <size_t lanes>
    void ApplyGroupGains (size_t group, const float* b_new, float a_new, const float* envelope);
    void Synthesize (float* out);
    void Limit (float* out);

    FilterBank modulator_bank_;
    FilterBank carrier_bank_;
    GroupState groups_[FilterBank::kNumGroups];
    float rate_scale_; // the followers' speed in the last block
    bool freeze_;
    // Per-sample envelopes of this block, laid out as the groups of the banks.
    float envelope_8k_[kBlockSize / 12][16];
    float envelope_32k_[kBlockSize / 3][8];
    float envelope_96k_[kBlockSize];
    float limiter_envelope_;
    // 8 -> 32 kHz by 4 with 4 h4: the newest 11 inputs of the last block,
    // then this block's; taps by phase, four to a vector.
    float line_4_[11 + kBlockSize / 12];
    simd::Float4 taps_4_[12];
    BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 3, 36, kBlockSize / 3>
        up_3_; // 32 -> 96 kHz
    float sum_32k_[kBlockSize / 3];
};
} // namespace lumen
