#include "lumen/blocks/SaturatingAmplifier.h"

#include "lumen/vector/Float4.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/WideLanes.h"

namespace lumen
{
namespace
{
using simd::Float4;

// The drive law: the gain into the saturator, and the make-up gain after it.
inline float PreGain (float d)
{
    const float d3 = d * d * d;
    return 24.0f * d3 * d3 * d - 0.5f * d3 + 0.5f * d;
}

inline float PostGain (float d, float pre)
{
    const float y = (2.0f - d) * d * (pre - 0.33f) + 0.33f;
    return 1.0f / SoftLimit (y);
}

// The first kChannels lanes from memory, as one load: built through the
// stack, the vector would stall on store forwarding.
template <size_t kChannels> inline Float4 LoadLanes (const float* p)
{
    if constexpr (kChannels == 1)
        return Float4{ p[0], 0.0f, 0.0f, 0.0f };
    return simd::LoadLow2 (p);
}

// Block ramps and gains per lane of the vector pass. Ramps are
// start + step * (i + 1): the same 60 equal steps, without a loop-carried sum.
struct Stage
{
    Float4 drive_start, drive_step, pre_start, pre_step, post_start, post_step, amount;
};

// Gate, drive term and saturation of four values; k holds each lane's ramp
// step. At rest every step is exactly zero and the ramps are their starts.
template <bool kSteady, bool kSum>
inline void Finish (const Stage& s, Float4 k, Float4 x, Float4 envelope, Float4& driven, Float4& y)
{
    const Float4 gated = x * simd::Select4 (envelope <= 0.0001f, envelope * 10000.0f, simd::Splat4 (1.0f));
    if constexpr (kSum)
        driven = gated * (kSteady ? s.drive_start : s.drive_start + s.drive_step * k);
    const Float4 v = (kSteady ? s.pre_start : s.pre_start + s.pre_step * k) * gated;
    const Float4 limited = simd::SoftLimit4 (v);
    y = v + s.amount * ((kSteady ? s.post_start : s.post_start + s.post_step * k) * limited - v);
}

// What one block hands the next, per channel: the gate envelope and the drive
// and gains the ramps start from.
struct Carry
{
    float envelope, drive, pre_gain, post_gain;
};

// The block is kept as the frames lie, channels interleaved, so the gate
// envelopes (the one serial part, a few cycles of latency per sample) run as
// lanes of one register, and the vector pass, four values at a time, runs a
// few samples behind them on envelopes long computed: it fills the chain's
// latency instead of waiting on it. Both candidate updates of an envelope are
// computed and one is picked by mask, so nothing branches on the signal. The
// wide copy picks with one blend instruction, which shortens the chain.
template <size_t kChannels, bool kSteady, bool kSum, bool kWide>
LUMEN_STEP void RunLanes (Carry* carry, const float* drive, const float* pre, const float* post,
                          const float* amount, const ShortFrame* in, int channel, float* const* out,
                          float* sum)
{
    static_assert (kChannels == 1 || kChannels == 2, "one or two amplifiers");
    static_assert (kChannels == 2 || !kSum, "only the pair forms a sum");
    constexpr size_t kValues = kChannels * kBlockSize;
    constexpr size_t kSamplesPerVector = 4 / kChannels;
    constexpr float kSteps = static_cast<float> (kBlockSize);

    // Written and later read four values at a time, so every load finds its
    // data within one earlier store (a load spanning two stores stalls).
    alignas (16) float x[kValues];
    alignas (16) float gate[kValues];
    if constexpr (kChannels == 1)
        ReadSlot (in, channel, x);
    else
        ReadInterleaved (in, x);
    // The envelope's inputs, whole vectors at a time: each value's power and
    // its attack and release terms, ahead of the serial chain.
    alignas (32) float power_of[kValues], attack_term[kValues], release_term[kValues];
    for (size_t j = 0; j < kValues; j += 4)
    {
        const Float4 v = simd::Load4 (x + j);
        const Float4 p = v * v;
        simd::Store4 (power_of + j, p);
        simd::Store4 (attack_term + j, p * 0.1f);
        simd::Store4 (release_term + j, p * 0.0001f);
    }

    Float4 lanes[7] = {};
    Float4 envelope{};
    for (size_t c = 0; c < kChannels; ++c)
    {
        const Carry& a = carry[c];
        const float values[7] = { a.drive,     (drive[c] - a.drive) / kSteps,
                                  a.pre_gain,  (pre[c] - a.pre_gain) / kSteps,
                                  a.post_gain, (post[c] - a.post_gain) / kSteps,
                                  amount[c] };
        for (size_t v = 0; v < 7; ++v)
            for (size_t lane = c; lane < 4; lane += kChannels)
                lanes[v][lane] = values[v];
        envelope[c] = a.envelope;
    }
    const Stage stage{ lanes[0], lanes[1], lanes[2], lanes[3], lanes[4], lanes[5], lanes[6] };

    // Four samples of every channel per step: the envelope for those, and the
    // vector pass for the four before them.
    constexpr size_t kStep = 4;
    constexpr size_t kVectorsPerStep = kStep / kSamplesPerVector;
    for (size_t s = 0; s <= kBlockSize; s += kStep)
    {
        if (s < kBlockSize)
        {
            Float4 step[kStep];
            for (size_t i = 0; i < kStep; ++i)
            {
                const size_t at = (s + i) * kChannels;
                const Float4 power = LoadLanes<kChannels> (power_of + at);
                const Float4 attack = envelope * (1.0f - 0.1f) + LoadLanes<kChannels> (attack_term + at);
                const Float4 release = envelope * (1.0f - 0.0001f) + LoadLanes<kChannels> (release_term + at);
                if constexpr (kWide)
                    envelope = power > envelope ? attack : release;
                else
                    envelope = simd::Select4 (power > envelope, attack, release);
                step[i] = envelope;
            }
            // The step's envelopes gathered into whole vectors for the pass.
            if constexpr (kChannels == 1)
            {
                const Float4 low = __builtin_shufflevector (step[0], step[1], 0, 4, 0, 4);
                const Float4 high = __builtin_shufflevector (step[2], step[3], 0, 4, 0, 4);
                simd::Store4 (gate + s, __builtin_shufflevector (low, high, 0, 1, 4, 5));
            }
            else
            {
                simd::Store4 (gate + s * 2, __builtin_shufflevector (step[0], step[1], 0, 1, 4, 5));
                simd::Store4 (gate + s * 2 + 4, __builtin_shufflevector (step[2], step[3], 0, 1, 4, 5));
            }
        }
        if (s == 0)
            continue;

        const size_t first = s - kStep;
        Float4 driven[kVectorsPerStep], y[kVectorsPerStep];
        for (size_t v = 0; v < kVectorsPerStep; ++v)
        {
            const size_t sample = first + v * kSamplesPerVector;
            Float4 k;
            for (size_t lane = 0; lane < 4; ++lane)
                k[lane] = static_cast<float> (sample + lane / kChannels + 1);
            const size_t at = sample * kChannels;
            Finish<kSteady, kSum> (stage, k, simd::Load4 (x + at), simd::Load4 (gate + at), driven[v], y[v]);
        }
        if constexpr (kChannels == 1)
        {
            simd::Store4 (out[0] + first, y[0]);
        }
        else
        {
            if constexpr (kSum)
                simd::Store4 (sum + first, __builtin_shufflevector (driven[0], driven[1], 0, 2, 4, 6) +
                                               __builtin_shufflevector (driven[0], driven[1], 1, 3, 5, 7));
            simd::Store4 (out[0] + first, __builtin_shufflevector (y[0], y[1], 0, 2, 4, 6));
            simd::Store4 (out[1] + first, __builtin_shufflevector (y[0], y[1], 1, 3, 5, 7));
        }
    }

    for (size_t c = 0; c < kChannels; ++c)
        carry[c] = Carry{ envelope[c], drive[c], pre[c], post[c] };
}

template <size_t kChannels, bool kSteady, bool kSum>
void RunInFours (Carry* carry, const float* drive, const float* pre, const float* post, const float* amount,
                 const ShortFrame* in, int channel, float* const* out, float* sum)
{
    RunLanes<kChannels, kSteady, kSum, false> (carry, drive, pre, post, amount, in, channel, out, sum);
}

#if LUMEN_WIDE
template <size_t kChannels, bool kSteady, bool kSum>
LUMEN_WIDE_TARGET void RunWide (Carry* carry, const float* drive, const float* pre, const float* post,
                                const float* amount, const ShortFrame* in, int channel, float* const* out,
                                float* sum)
{
    RunLanes<kChannels, kSteady, kSum, true> (carry, drive, pre, post, amount, in, channel, out, sum);
}
#endif

template <size_t kChannels, bool kSteady, bool kSum>
void Run (Carry* carry, const float* drive, const float* pre, const float* post, const float* amount,
          const ShortFrame* in, int channel, float* const* out, float* sum)
{
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        RunWide<kChannels, kSteady, kSum> (carry, drive, pre, post, amount, in, channel, out, sum);
        return;
    }
#endif
    RunInFours<kChannels, kSteady, kSum> (carry, drive, pre, post, amount, in, channel, out, sum);
}
} // namespace

void SaturatingAmplifier::Init()
{
    envelope_ = 0.0f;
    drive_ = 0.0f;
    post_gain_ = 0.0f;
    pre_gain_ = 0.0f;
}

template <size_t kChannels>
void SaturatingAmplifier::RunBlock (SaturatingAmplifier* const* amps, const float* drive, const float* amount,
                                    const ShortFrame* in, int channel, float* const* out, float* sum)
{
    bool steady = true;
    Carry carry[kChannels];
    float pre[kChannels], post[kChannels];
    for (size_t c = 0; c < kChannels; ++c)
    {
        const SaturatingAmplifier& a = *amps[c];
        pre[c] = PreGain (drive[c]);
        post[c] = PostGain (drive[c], pre[c]);
        steady = steady && a.drive_ == drive[c] && a.pre_gain_ == pre[c] && a.post_gain_ == post[c];
        carry[c] = Carry{ a.envelope_, a.drive_, a.pre_gain_, a.post_gain_ };
    }
    // Where nothing reads the sum, the drive term is left out altogether.
    if constexpr (kChannels == 1)
    {
        if (steady)
            Run<1, true, false> (carry, drive, pre, post, amount, in, channel, out, sum);
        else
            Run<1, false, false> (carry, drive, pre, post, amount, in, channel, out, sum);
    }
    else if (steady && sum != nullptr)
        Run<kChannels, true, true> (carry, drive, pre, post, amount, in, channel, out, sum);
    else if (steady)
        Run<kChannels, true, false> (carry, drive, pre, post, amount, in, channel, out, sum);
    else if (sum != nullptr)
        Run<kChannels, false, true> (carry, drive, pre, post, amount, in, channel, out, sum);
    else
        Run<kChannels, false, false> (carry, drive, pre, post, amount, in, channel, out, sum);
    for (size_t c = 0; c < kChannels; ++c)
    {
        SaturatingAmplifier& a = *amps[c];
        a.envelope_ = carry[c].envelope;
        a.drive_ = carry[c].drive;
        a.pre_gain_ = carry[c].pre_gain;
        a.post_gain_ = carry[c].post_gain;
    }
}
void SaturatingAmplifier::Process (float drive, float amount, const ShortFrame* in, int channel, float* out)
{
    SaturatingAmplifier* const amps[1] = { this };
    float* const outs[1] = { out };
    RunBlock<1> (amps, &drive, &amount, in, channel, outs, nullptr);
}

void SaturatingAmplifier::ProcessPair (SaturatingAmplifier& a, SaturatingAmplifier& b, float drive_a,
                                       float amount_a, float drive_b, float amount_b, const ShortFrame* in,
                                       float* out_a, float* out_b, float* sum)
{
    SaturatingAmplifier* const amps[2] = { &a, &b };
    const float drives[2] = { drive_a, drive_b }, amounts[2] = { amount_a, amount_b };
    float* const outs[2] = { out_a, out_b };
    RunBlock<2> (amps, drives, amounts, in, 0, outs, sum);
}
} // namespace lumen
