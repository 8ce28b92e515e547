#include "lumen/meta/Vocoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lumen/vector/SoftLimit.h"
#include "lumenkit/Units.h"

namespace lumen
{
using namespace simd;

namespace
{
// Envelope followers sit at 80 Hz for the lowest band and rise by a third of
// an octave per band.
constexpr float kFollowerBase = 80.0f;
constexpr float kFollowerStep = 1.2599f;

// sqrt(20): restores the level lost by splitting the signal into 20 bands.
constexpr float kBandMakeUp = 4.472136f;
} // namespace

void Vocoder::Init()
{
    modulator_bank_.Init (static_cast<float> (kEngineRate));
    carrier_bank_.Init (static_cast<float> (kEngineRate));
    std::memset (groups_, 0, sizeof (groups_));
    for (size_t g = 0; g < FilterBank::kNumGroups; ++g)
    {
        const FilterBank::GroupView view = modulator_bank_.group (g);
        for (size_t l = 0; l < view.num_bands; ++l)
        {
            const size_t i = view.first_band + l;
            groups_[g].rate[l] = kFollowerBase *
                                 static_cast<float> (std::pow (kFollowerStep, static_cast<float> (i))) /
                                 modulator_bank_.band (i).sample_rate;
        }
    }
    rate_scale_ = 1.0f;
    freeze_ = false;
    std::memset (envelope_8k_, 0, sizeof (envelope_8k_));
    std::memset (envelope_32k_, 0, sizeof (envelope_32k_));
    std::memset (envelope_96k_, 0, sizeof (envelope_96k_));
    limiter_envelope_ = 0.5f;
    std::fill (std::begin (line_4_), std::end (line_4_), 0.0f);
    const float* h4 = SampleRateConverterTaps<4, 48>::taps();
    for (size_t j = 0; j < 12; ++j)
        taps_4_[j] = 4.0f * Load4 (h4 + 4 * j);
    up_3_.Init();
    std::fill (std::begin (sum_32k_), std::end (sum_32k_), 0.0f);
}

Vocoder::Follower Vocoder::follower (size_t band) const
{
    const auto g = static_cast<size_t> (modulator_bank_.band (band).group);
    constexpr size_t kFirstBand[FilterBank::kNumGroups] = { 0, 13, kNumBands - 1 };
    const GroupState& state = groups_[g];
    const size_t l = band - kFirstBand[g];
    const float t = state.rate[l] * rate_scale_;
    return Follower{ 2.0f * t, 0.5f * t, state.envelope[l], state.level[l], freeze_ ? 1.0f : 0.0f };
}

void Vocoder::Process (float algorithm, float timbre, const float* modulator, const float* carrier,
                       float* out)
{
    // The top quarter of the knob slows the followers by up to 80 semitones
    // and finally stops them.
    float x = (algorithm - 0.75f) * 4.0f;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    const float z = x * (2.0f - x);
    const float rate_scale = lumenkit::SemitonesToRatio (-80.0f * z);
    const bool freeze = z > 0.995f;

    rate_scale_ = rate_scale;
    freeze_ = freeze;
    // Frozen, attack and release are 0: the envelopes hold.
    const float scale = freeze ? 0.0f : rate_scale;

    // The top band's follower runs inside the bank's loop for that band (a
    // 60-step chain that would otherwise run on its own); same law as the
    // others below.
    GroupState& top = groups_[FilterBank::kNumGroups - 1];
    const float t = top.rate[0] * scale;
    FilterBank::TopFollower follower;
    follower.scale = kBandMakeUp;
    follower.attack = 2.0f * t;
    follower.keep_attack = 1.0f - follower.attack;
    follower.release = 0.5f * t;
    follower.keep_release = 1.0f - follower.release;
    follower.envelope = top.envelope[0];
    follower.peak = 0.0f;
    follower.envelopes = envelope_96k_;
    FilterBank::AnalyzePair (modulator_bank_, modulator, carrier_bank_, carrier, &follower);
    top.envelope[0] = follower.envelope;
    top.level[0] += (follower.peak - top.level[0]) * (follower.peak > top.level[0] ? 0.5f : 0.1f);

    FollowEnvelopes (scale);
    ApplyGains (timbre);
    Synthesize (out);
    Limit (out);
}

void Vocoder::FollowEnvelopes (float scale)
{
    FollowGroup<16> (0, scale, &envelope_8k_[0][0]);
    FollowGroup<8> (1, scale, &envelope_32k_[0][0]);
}

// The followers of one group side by side: each is a chain of dependent
// operations per sample, so the bands of a rate run as lanes of one loop,
// reading the bank's group view and writing the envelopes in its layout. A
// step moves the envelope toward e = |sqrt(20) y| by the attack 2 t when e is
// above it, else by the release t / 2. Written as blends of the old value
// and e, the attack step is the larger of the two exactly when e is above
// the envelope (the attack is the faster), so the step is the maximum of the
// two blends: a multiply, an add and a maximum on the chain, no comparison
// and no branch. The block's peak envelope then moves the band level by 0.5
// (rising) or 0.1.
template <size_t lanes> void Vocoder::FollowGroup (size_t group, float rate_scale, float* envelopes)
{
    const FilterBank::GroupView g = modulator_bank_.group (group);
    assert (g.stride == lanes);
    GroupState& state = groups_[group];
    const float* y = g.samples;
    static_assert (lanes % 4 == 0, "whole vectors");
    constexpr size_t kVectors = lanes / 4;
    Float4 a[kVectors], keep_a[kVectors], r[kVectors], keep_r[kVectors], env[kVectors], peak[kVectors];
    for (size_t j = 0; j < kVectors; ++j)
    {
        const Float4 t = Load4 (state.rate + 4 * j) * rate_scale;
        a[j] = 2.0f * t;
        r[j] = 0.5f * t;
        keep_a[j] = 1.0f - a[j];
        keep_r[j] = 1.0f - r[j];
        env[j] = Load4 (state.envelope + 4 * j);
        peak[j] = Float4{};
    }
    for (size_t n = 0; n < g.size; ++n)
        for (size_t j = 0; j < kVectors; ++j)
        {
            const Float4 e = Abs4 (kBandMakeUp * Load4 (y + n * lanes + 4 * j));
            env[j] = Max4 (env[j] * keep_a[j] + e * a[j], env[j] * keep_r[j] + e * r[j]);
            Store4 (envelopes + n * lanes + 4 * j, env[j]);
            peak[j] = Max4 (peak[j], env[j]);
        }
    for (size_t j = 0; j < kVectors; ++j)
    {
        Store4 (state.envelope + 4 * j, env[j]);
        const Float4 level = Load4 (state.level + 4 * j);
        const Float4 speed = Select4 (peak[j] > level, Splat4 (0.5f), Splat4 (0.1f));
        Store4 (state.level + 4 * j, level + (peak[j] - level) * speed);
    }
}

void Vocoder::ApplyGains (float timbre)
{
    // Away from the centre of timbre the carrier bands follow the slower band
    // levels of modulator bands shifted by up to two octaves either way.
    const float y = std::fabs (2.0f * timbre - 1.0f);
    const float w = y * (2.0f - y);
    const float s = w * (2.0f - w);
    const float shift = 4.0f * lumenkit::SemitonesToRatio (-48.0f * timbre);
    constexpr float kTopPosition = 18.9999f;

    float levels[kNumBands];
    for (size_t g = 0; g < FilterBank::kNumGroups; ++g)
    {
        const FilterBank::GroupView view = carrier_bank_.group (g);
        for (size_t l = 0; l < view.num_bands; ++l)
            levels[view.first_band + l] = groups_[g].level[l];
    }
    // The new b per band, four bands to a vector (a is 1 - s for all); each
    // lane does what one band's own step would, the conditionals as selects.
    float b_band[kNumBands];
    static_assert (kNumBands % 4 == 0, "whole vectors");
    const Float4 top = Splat4 (kTopPosition);
    for (size_t v = 0; v < kNumBands; v += 4)
    {
        // Signed integers: their conversions are single instructions.
        const Float4 q = ToFloat4 (Int4{ 0, 1, 2, 3 } + static_cast<int32_t> (v)) * shift;
        const Float4 position = Select4 (q < 0.0f, Float4{}, Select4 (q > top, top, q));
        const Int4 j = TruncateToInt4 (position);
        const Float4 f = position - ToFloat4 (j);
        Float4 level_j, level_above;
        GatherPairs (levels, j, level_j, level_above);
        Float4 level = level_j + f * (level_above - level_j);
        // Bands mapped beyond the top fade out the further they land.
        level = Select4 (q > top, level / (q - 17.9999f), level);
        Store4 (b_band + v, s * level);
    }
    // In the lanes of the groups; lanes past a group's bands stay at 0.
    float b_new[FilterBank::kNumGroups][kMaxLanes] = {};
    for (size_t g = 0; g < FilterBank::kNumGroups; ++g)
    {
        const FilterBank::GroupView view = carrier_bank_.group (g);
        for (size_t l = 0; l < view.num_bands; ++l)
            b_new[g][l] = b_band[view.first_band + l];
    }
    ApplyGroupGains<16> (0, b_new[0], 1.0f - s, &envelope_8k_[0][0]);
    ApplyGroupGains<8> (1, b_new[1], 1.0f - s, &envelope_32k_[0][0]);
    ApplyGroupGains<1> (2, b_new[2], 1.0f - s, envelope_96k_);
}

// Carrier band i, sample n: times b + a envelope_i[n], the pair ramping from
// the last block's (sample n: old + n (new - old) / count). Run across the
// bands of a group in its layout.
template <size_t lanes>
void Vocoder::ApplyGroupGains (size_t group, const float* b_new, float a_new, const float* envelope)
{
    const FilterBank::GroupView g = carrier_bank_.group (group);
    assert (g.stride == lanes);
    GroupState& state = groups_[group];
    float* samples = g.samples;
    const float count = static_cast<float> (g.size);
    // A signed counter: its conversion to float has a vector instruction.
    const auto size = static_cast<int32_t> (g.size);
    if constexpr (lanes == 1)
    {
        const float b_old = state.gain_b[0], a_old = state.gain_a[0];
        const float b_step = (b_new[0] - b_old) / count;
        const float a_step = (a_new - a_old) / count;
        state.gain_b[0] = b_new[0];
        state.gain_a[0] = a_new;
        for (int32_t n = 0; n < size; ++n)
        {
            const float k = static_cast<float> (n);
            samples[n] *= (b_old + k * b_step) + (a_old + k * a_step) * envelope[n];
        }
    }
    else
    {
        constexpr size_t kVectors = lanes / 4;
        Float4 b_old[kVectors], a_old[kVectors], b_step[kVectors], a_step[kVectors];
        for (size_t j = 0; j < kVectors; ++j)
        {
            b_old[j] = Load4 (state.gain_b + 4 * j);
            a_old[j] = Load4 (state.gain_a + 4 * j);
            const Float4 b = Load4 (b_new + 4 * j);
            b_step[j] = (b - b_old[j]) / count;
            a_step[j] = (a_new - a_old[j]) / count;
            Store4 (state.gain_b + 4 * j, b);
            Store4 (state.gain_a + 4 * j, Splat4 (a_new));
        }
        for (int32_t n = 0; n < size; ++n)
        {
            const float k = static_cast<float> (n);
            float* row = samples + static_cast<size_t> (n) * lanes;
            const float* e = envelope + static_cast<size_t> (n) * lanes;
            for (size_t j = 0; j < kVectors; ++j)
            {
                const Float4 gain =
                    (b_old[j] + k * b_step[j]) + (a_old[j] + k * a_step[j]) * Load4 (e + 4 * j);
                Store4 (row + 4 * j, Load4 (row + 4 * j) * gain);
            }
        }
    }
}

void Vocoder::Synthesize (float* out)
{
    // Each group's sum is brought up to the next group's rate once, then that
    // group's bands are added on top of it. The 8 kHz bands have no
    // compensation delay: their sum is the sum across each row of the view.
    const FilterBank::GroupView low = carrier_bank_.group (0);
    float* x = line_4_ + 11;
    for (size_t n = 0; n < low.size; ++n)
    {
        const float* row = low.samples + n * low.stride;
        x[n] = Sum4 ((Load4 (row) + Load4 (row + 4)) + (Load4 (row + 8) + Load4 (row + 12)));
    }
    // y[4 n + p] = 4 sum_j h[4 j + p] x[n - j]: the four phases of one input
    // position are one vector.
    for (size_t n = 0; n < low.size; ++n)
    {
        Float4 y = {};
        for (size_t j = 0; j < 12; ++j)
            y += taps_4_[j] * line_4_[11 + n - j];
        Store4 (sum_32k_ + 4 * n, y);
    }
    CopyForward<11> (line_4_, line_4_ + kBlockSize / 12);

    carrier_bank_.AddGroupDelayed (1, sum_32k_);
    up_3_.Process (sum_32k_, out, kBlockSize / 3);
    carrier_bank_.AddGroupDelayed (2, out);
}

void Vocoder::Limit (float* out)
{
    // The envelope is the one serial chain. As with the followers, the attack
    // blend is the larger of the two exactly when the level is above the
    // envelope, so a step is e' = max (A e + B l, C e + D l) (A = 0.95,
    // B = 0.05, C = 0.99998, D = 0.00002). The factors are positive, so two
    // steps compose into one maximum of lines in e:
    //   e'' = max (A^2 e + A B l0 + B l1, A C e + max (A D l0 + B l1, C B l0 + D l1),
    //              C^2 e + C D l0 + D l1),
    // whose offsets do not wait on e: the chain advances two samples per
    // multiply, add and two maxima, and the sample in between comes off it.
    // The gain and the curve then run over the block four samples at a time.
    constexpr float kA = 0.95f, kB = 0.05f, kC = 0.99998f, kD = 0.00002f;
    constexpr size_t kPairs = kBlockSize / 2;
    float level[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
        level[n] = std::fabs (1.6f * out[n]);
    float p0[kPairs], p1[kPairs], p3[kPairs];
    for (size_t k = 0; k < kPairs; ++k)
    {
        const float l0 = level[2 * k], l1 = level[2 * k + 1];
        p0[k] = kA * kB * l0 + kB * l1;
        const float q1 = kA * kD * l0 + kB * l1;
        const float q2 = kC * kB * l0 + kD * l1;
        p1[k] = q1 > q2 ? q1 : q2;
        p3[k] = kC * kD * l0 + kD * l1;
    }
    float envelope = limiter_envelope_;
    float envelopes[kBlockSize];
    for (size_t k = 0; k < kPairs; ++k)
    {
        const float l0 = level[2 * k];
        const float attack = envelope * kA + l0 * kB;
        const float release = envelope * kC + l0 * kD;
        envelopes[2 * k] = attack > release ? attack : release;
        const float e0 = envelope * (kA * kA) + p0[k];
        const float e1 = envelope * (kA * kC) + p1[k];
        const float e3 = envelope * (kC * kC) + p3[k];
        const float e01 = e0 > e1 ? e0 : e1;
        envelope = e01 > e3 ? e01 : e3;
        envelopes[2 * k + 1] = envelope;
    }
    limiter_envelope_ = envelope;
    for (size_t n = 0; n < kBlockSize; n += 4)
    {
        Float4 x = 1.6f * Load4 (out + n);
        const Float4 e = Load4 (envelopes + n);
        x = Select4 (e > 1.0f, x / e, x);
        x *= 0.8f;
        Store4 (out + n, simd::SoftLimitUnclampedOfSquare4 (x));
    }
}
} // namespace lumen
