#include "lumen/Vocoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lumen/SoftLimit.h"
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
    for (size_t i = 0; i < kNumBands; ++i)
    {
        follower_[i] = Follower { 0.1f, 0.1f, 0.0f, 0.0f, 0.0f };
        rate_[i] = kFollowerBase * static_cast<float> (std::pow (kFollowerStep, static_cast<float> (i)))
                   / modulator_bank_.band (i).sample_rate;
        gain_b_[i] = 0.0f;
        gain_a_[i] = 0.0f;
    }
    std::memset (envelope_8k_, 0, sizeof (envelope_8k_));
    std::memset (envelope_32k_, 0, sizeof (envelope_32k_));
    std::memset (envelope_96k_, 0, sizeof (envelope_96k_));
    limiter_envelope_ = 0.5f;
    up_4_.Init();
    up_3_.Init();
    std::fill (std::begin (sum_32k_), std::end (sum_32k_), 0.0f);
}

void Vocoder::Process (float algorithm, float timbre, const float* modulator, const float* carrier, float* out)
{
    // The top quarter of the knob slows the followers by up to 80 semitones
    // and finally stops them.
    float x = (algorithm - 0.75f) * 4.0f;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    const float z = x * (2.0f - x);
    const float rate_scale = lumenkit::SemitonesToRatio (-80.0f * z);
    const bool freeze = z > 0.995f;

    FilterBank::AnalyzePair (modulator_bank_, modulator, carrier_bank_, carrier);

    FollowEnvelopes (rate_scale, freeze);
    ApplyGains (timbre);
    Synthesize (out);
    Limit (out);
}

void Vocoder::FollowEnvelopes (float rate_scale, bool freeze)
{
    FollowGroup<16> (0, rate_scale, freeze, &envelope_8k_[0][0]);
    FollowGroup<8> (1, rate_scale, freeze, &envelope_32k_[0][0]);
    FollowGroup<1> (2, rate_scale, freeze, envelope_96k_);
}

namespace
{
inline Float4 Abs4 (Float4 x)
{
    return reinterpret_cast<Float4> (reinterpret_cast<Int4> (x) & Int4 { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}
} // namespace

// The followers of one group side by side: each is a chain of dependent
// operations per sample, so the bands of a rate run as lanes of one loop,
// reading the bank's group view and writing the envelopes in its layout. A
// step moves the envelope toward e by the attack (e above it) or the
// release, written as the blend of old value and e, so that each step waits
// on a multiply and an add while the comparison runs beside them.
template <size_t lanes>
void Vocoder::FollowGroup (size_t group, float rate_scale, bool freeze, float* envelopes)
{
    const FilterBank::GroupView g = modulator_bank_.group (group);
    assert (g.stride == lanes);
    float attack[lanes], release[lanes], envelope[lanes];
    for (size_t l = 0; l < lanes; ++l)
    {
        attack[l] = release[l] = envelope[l] = 0.0f;
        if (l >= g.num_bands)
            continue;
        Follower& follower = follower_[g.first_band + l];
        const float t = rate_[g.first_band + l] * rate_scale;
        follower.attack = 2.0f * t;
        follower.release = 0.5f * t;
        follower.freeze = freeze ? 1.0f : 0.0f;
        attack[l] = freeze ? 0.0f : follower.attack;
        release[l] = freeze ? 0.0f : follower.release;
        envelope[l] = follower.envelope;
    }

    float peak[lanes];
    const float* y = g.samples;
    if constexpr (lanes == 1)
    {
        const float keep_attack = 1.0f - attack[0], keep_release = 1.0f - release[0];
        float env = envelope[0], top = 0.0f;
        for (size_t n = 0; n < g.size; ++n)
        {
            const float e = std::fabs (kBandMakeUp * y[n]);
            const float up = env * keep_attack + e * attack[0];
            const float down = env * keep_release + e * release[0];
            env = e > env ? up : down;
            envelopes[n] = env;
            top = top < env ? env : top;
        }
        envelope[0] = env;
        peak[0] = top;
    }
    else
    {
        constexpr size_t kVectors = lanes / 4;
        Float4 a[kVectors], keep_a[kVectors], r[kVectors], keep_r[kVectors], env[kVectors], top[kVectors];
        for (size_t j = 0; j < kVectors; ++j)
        {
            a[j] = Load4 (attack + 4 * j);
            r[j] = Load4 (release + 4 * j);
            keep_a[j] = 1.0f - a[j];
            keep_r[j] = 1.0f - r[j];
            env[j] = Load4 (envelope + 4 * j);
            top[j] = Float4 {};
        }
        for (size_t n = 0; n < g.size; ++n)
            for (size_t j = 0; j < kVectors; ++j)
            {
                const Float4 e = Abs4 (kBandMakeUp * Load4 (y + n * lanes + 4 * j));
                env[j] = Select4 (e > env[j], env[j] * keep_a[j] + e * a[j], env[j] * keep_r[j] + e * r[j]);
                Store4 (envelopes + n * lanes + 4 * j, env[j]);
                top[j] = Select4 (top[j] < env[j], env[j], top[j]);
            }
        for (size_t j = 0; j < kVectors; ++j)
        {
            Store4 (envelope + 4 * j, env[j]);
            Store4 (peak + 4 * j, top[j]);
        }
    }

    for (size_t l = 0; l < g.num_bands; ++l)
    {
        Follower& follower = follower_[g.first_band + l];
        follower.envelope = envelope[l];
        follower.level += (peak[l] - follower.level) * (peak[l] > follower.level ? 0.5f : 0.1f);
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

    float b_new[kNumBands], a_new[kNumBands];
    for (size_t i = 0; i < kNumBands; ++i)
    {
        const float q = static_cast<float> (i) * shift;
        const float position = q < 0.0f ? 0.0f : q > kTopPosition ? kTopPosition : q;
        const auto j = static_cast<size_t> (position);
        const float f = position - static_cast<float> (j);
        float level = follower_[j].level + f * (follower_[j + 1].level - follower_[j].level);
        // Bands mapped beyond the top fade out the further they land.
        if (q > kTopPosition)
            level /= q - 17.9999f;
        b_new[i] = s * level;
        a_new[i] = 1.0f - s;
    }

    ApplyGroupGains<16> (0, b_new, a_new, &envelope_8k_[0][0]);
    ApplyGroupGains<8> (1, b_new, a_new, &envelope_32k_[0][0]);
    ApplyGroupGains<1> (2, b_new, a_new, envelope_96k_);
}

// Carrier band i, sample n: times b + a envelope_i[n], the pair ramping from
// the last block's. Run across the bands of a group in its layout.
template <size_t lanes>
void Vocoder::ApplyGroupGains (size_t group, const float* b_new, const float* a_new, const float* envelope)
{
    const FilterBank::GroupView g = carrier_bank_.group (group);
    assert (g.stride == lanes);
    float b_old[lanes] = {}, a_old[lanes] = {}, b_step[lanes] = {}, a_step[lanes] = {};
    const float count = static_cast<float> (g.size);
    for (size_t l = 0; l < g.num_bands; ++l)
    {
        const size_t i = g.first_band + l;
        b_old[l] = gain_b_[i];
        a_old[l] = gain_a_[i];
        b_step[l] = (b_new[i] - gain_b_[i]) / count;
        a_step[l] = (a_new[i] - gain_a_[i]) / count;
        gain_b_[i] = b_new[i];
        gain_a_[i] = a_new[i];
    }
    float* samples = g.samples;
    // A signed counter: its conversion to float has a vector instruction.
    const auto size = static_cast<int32_t> (g.size);
    for (int32_t n = 0; n < size; ++n)
    {
        const float k = static_cast<float> (n);
        float* row = samples + static_cast<size_t> (n) * lanes;
        const float* e = envelope + static_cast<size_t> (n) * lanes;
        for (size_t l = 0; l < lanes; ++l)
            row[l] *= (b_old[l] + k * b_step[l]) + (a_old[l] + k * a_step[l]) * e[l];
    }
}

void Vocoder::Synthesize (float* out)
{
    // Each group's sum is brought up to the next group's rate once, then that
    // group's bands are added on top of it. The 8 kHz bands have no
    // compensation delay: their sum is the sum across each row of the view.
    const FilterBank::GroupView low = carrier_bank_.group (0);
    float sum_8k[kBlockSize / 12];
    for (size_t n = 0; n < low.size; ++n)
    {
        const float* row = low.samples + n * low.stride;
        sum_8k[n] = Sum4 ((Load4 (row) + Load4 (row + 4)) + (Load4 (row + 8) + Load4 (row + 12)));
    }
    up_4_.Process (sum_8k, sum_32k_, kBlockSize / 12);
    carrier_bank_.AddGroupDelayed (1, sum_32k_);
    up_3_.Process (sum_32k_, out, kBlockSize / 3);
    carrier_bank_.AddGroupDelayed (2, out);
}

void Vocoder::Limit (float* out)
{
    // The envelope is the one serial chain: it runs alone, written as the
    // blend of the old value and the level, so each step waits on a multiply
    // and an add rather than a subtract, a multiply and an add. The gain and
    // the curve then run over the block as straight loops.
    float envelope = limiter_envelope_;
    float envelopes[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float level = std::fabs (1.6f * out[n]);
        const float attack = envelope * 0.95f + level * 0.05f;
        const float release = envelope * 0.99998f + level * 0.00002f;
        envelope = level > envelope ? attack : release;
        envelopes[n] = envelope;
    }
    limiter_envelope_ = envelope;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        float x = 1.6f * out[n];
        x = envelopes[n] > 1.0f ? x / envelopes[n] : x;
        x *= 0.8f;
        out[n] = SoftLimitUnclamped (x);
    }
}
} // namespace lumen
