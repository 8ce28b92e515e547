#include "lumen/blocks/SaturatingAmplifier.h"

#include <cstdint>
#include <cstring>

#include "lumen/vector/Float4.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/MaskedLanes.h"
#include "lumen/vector/SoftLimit.h"
#include "lumen/vector/WideLanes.h"

// The eight-lane helpers are always inlined into the wide copies, so the
// calling convention GCC warns about never applies (for the whole file: the
// templates are instantiated at its end).
#pragma GCC diagnostic ignored "-Wpsabi"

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

// The three copies of the kernels: the portable four-lane form, the AVX2 one
// (one blend per envelope step; the pair's pass eight lanes wide) and the
// AVX-512 one (the same, with the blend by mask register). All give the
// same bits.
enum class Copy
{
    kFour,
    kWide,
    kMasked
};

// c ? a : b lane by lane: one blend instruction where the copy has one.
template <Copy kCopy, typename V> LUMEN_STEP V Choose (simd::IntOf<V> c, V a, V b)
{
    if constexpr (kCopy == Copy::kFour)
        return simd::SelectV<V> (c, a, b);
    else
        return c ? a : b;
}

// One gate envelope step's pick between the attack and the release update.
// The select follows the adds on the chain: the masked copy keeps the adds
// out of reach of the compiler (an empty asm), which would otherwise fold the
// select into a masked add that waits for the other add as well.
template <Copy kCopy>
LUMEN_STEP Float4 NextEnvelope (Float4 power, Float4 envelope, Float4 attack, Float4 release)
{
    if constexpr (kCopy == Copy::kMasked)
        asm("" : "+v"(attack), "+v"(release));
    return Choose<kCopy, Float4> (power > envelope, attack, release);
}

// Block ramps and gains per lane of the vector pass. Ramps are
// start + step * k with k = i + 1: the same 60 equal steps, without a
// loop-carried sum.
template <typename V> struct Stage
{
    V drive_start, drive_step, pre_start, pre_step, post_start, post_step, amount;
};

// Gate, drive term and saturation of one vector; k holds each lane's ramp
// step. At rest every step is exactly zero and the ramps are their starts.
// The soft limiter is SoftLimit4's law, written for either width.
template <bool kSteady, bool kSum, Copy kCopy, typename V>
LUMEN_STEP void Finish (const Stage<V>& s, V k, V x, V envelope, V& driven, V& y)
{
    const V gated = x * Choose<kCopy, V> (envelope <= 0.0001f, envelope * 10000.0f, simd::SplatV<V> (1.0f));
    if constexpr (kSum)
        driven = gated * (kSteady ? s.drive_start : s.drive_start + s.drive_step * k);
    const V v = (kSteady ? s.pre_start : s.pre_start + s.pre_step * k) * gated;
    const V c = simd::MinV<V> (simd::MaxV<V> (v, simd::SplatV<V> (-3.0f)), simd::SplatV<V> (3.0f));
    const V limited = c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
    y = v + s.amount * ((kSteady ? s.post_start : s.post_start + s.post_step * k) * limited - v);
}

typedef SaturatingAmplifier::State Carry;

typedef int16_t Short8 __attribute__ ((vector_size (16)));

// The block's values as floats (interleaved for both channels), as
// ShortToFloat gives them, with each value's power and its attack and release
// terms: whole vectors ahead of the serial chain.
template <size_t kChannels>
LUMEN_STEP void ReadBlock (const ShortFrame* in, int channel, float* x, float* power_of, float* attack_term,
                           float* release_term)
{
    constexpr size_t kValues = kChannels * kBlockSize;
    if constexpr (kChannels == 1)
        ReadSlot (in, channel, x);
    else
        ReadInterleaved (in, x);
    for (size_t j = 0; j < kValues; j += 4)
    {
        const Float4 p = simd::Load4 (x + j) * simd::Load4 (x + j);
        simd::Store4 (power_of + j, p);
        simd::Store4 (attack_term + j, p * 0.1f);
        simd::Store4 (release_term + j, p * 0.0001f);
    }
}

// Both values of a channel pair in alternate lanes (one value everywhere for
// a single channel).
template <size_t kChannels> LUMEN_STEP Float4 Alternate (const float* values)
{
    return Float4{ values[0], values[1 % kChannels], values[0], values[1 % kChannels] };
}

// The block is kept as the frames lie, channels interleaved, so the gate
// envelopes (the one serial part, a few cycles of latency per sample) run as
// lanes of one register, and the vector pass runs a step of four samples
// behind them on envelopes long computed: it fills the chain's latency
// instead of waiting on it. Both candidate updates of an envelope are
// computed and one is picked by mask, so nothing branches on the signal.
template <size_t kChannels, bool kSteady, bool kSum, Copy kCopy>
LUMEN_STEP void RunLanes (Carry* carry, const float* drive, const float* pre, const float* post,
                          const float* amount, const ShortFrame* in, int channel, float* const* out,
                          float* sum)
{
    static_assert (kChannels == 1 || kChannels == 2, "one or two amplifiers");
    static_assert (kChannels == 2 || !kSum, "only the pair forms a sum");
    typedef Float4 V;
    constexpr size_t kLanes = 4;
    constexpr size_t kValues = kChannels * kBlockSize;
    constexpr size_t kSamplesPerVector = kLanes / kChannels;
    constexpr float kSteps = static_cast<float> (kBlockSize);

    // Written and later read a whole vector at a time, so every load finds
    // its data within one earlier store (a load spanning two stores stalls).
    alignas (16) float x[kValues];
    alignas (16) float gate[kValues];
    alignas (16) float power_of[kValues], attack_term[kValues], release_term[kValues];
    ReadBlock<kChannels> (in, channel, x, power_of, attack_term, release_term);

    float values[7][kChannels];
    for (size_t c = 0; c < kChannels; ++c)
    {
        const Carry& a = carry[c];
        values[0][c] = a.drive;
        values[1][c] = (drive[c] - a.drive) / kSteps;
        values[2][c] = a.pre_gain;
        values[3][c] = (pre[c] - a.pre_gain) / kSteps;
        values[4][c] = a.post_gain;
        values[5][c] = (post[c] - a.post_gain) / kSteps;
        values[6][c] = amount[c];
    }
    // Built in registers: through the stack, the chain's first step would
    // wait for a load that spans two stores.
    Float4 envelope =
        Float4{ carry[0].envelope, kChannels == 2 ? carry[kChannels - 1].envelope : 0.0f, 0.0f, 0.0f };
    const Stage<V> stage{ Alternate<kChannels> (values[0]), Alternate<kChannels> (values[1]),
                          Alternate<kChannels> (values[2]), Alternate<kChannels> (values[3]),
                          Alternate<kChannels> (values[4]), Alternate<kChannels> (values[5]),
                          Alternate<kChannels> (values[6]) };
    // Each lane's ramp step less the vector's first sample: i + 1 - first.
    V step_of_lane;
    for (size_t lane = 0; lane < kLanes; ++lane)
        step_of_lane[lane] = static_cast<float> (lane / kChannels + 1);

#if LUMEN_WIDE
    if constexpr (kChannels == 1 && kCopy != Copy::kFour)
    {
        // One amplifier in the wide copies: the pass takes eight samples at
        // a time (the block's last four as four), each step's envelopes kept
        // in registers until a pair of steps is done.
        typedef simd::Float8 W;
        const auto widen = [] (Float4 v) { return __builtin_shufflevector (v, v, 0, 1, 2, 3, 0, 1, 2, 3); };
        const Stage<W> wide{ widen (stage.drive_start), widen (stage.drive_step), widen (stage.pre_start),
                             widen (stage.pre_step),    widen (stage.post_start), widen (stage.post_step),
                             widen (stage.amount) };
        const W step_of_lane8 = W{ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };
        Float4 older{}, newer{};
        for (size_t s = 0; s <= kBlockSize; s += 4)
        {
            if (s % 8 == 0 && s >= 8)
            {
                const size_t first = s - 8;
                W driven, y;
                Finish<kSteady, false, kCopy, W> (
                    wide, step_of_lane8 + static_cast<float> (first), simd::LoadV<W> (x + first),
                    __builtin_shufflevector (older, newer, 0, 1, 2, 3, 4, 5, 6, 7), driven, y);
                simd::StoreV<W> (out[0] + first, y);
            }
            else if (s == kBlockSize)
            {
                const size_t first = s - 4;
                V driven, y;
                Finish<kSteady, false, kCopy, V> (stage, step_of_lane + static_cast<float> (first),
                                                  simd::Load4 (x + first), newer, driven, y);
                simd::Store4 (out[0] + first, y);
            }
            if (s == kBlockSize)
                break;
            Float4 step[4];
            for (size_t i = 0; i < 4; ++i)
            {
                const size_t at = s + i;
                const Float4 attack = envelope * (1.0f - 0.1f) + LoadLanes<1> (attack_term + at);
                const Float4 release = envelope * (1.0f - 0.0001f) + LoadLanes<1> (release_term + at);
                envelope = NextEnvelope<kCopy> (LoadLanes<1> (power_of + at), envelope, attack, release);
                step[i] = envelope;
            }
            const Float4 low = __builtin_shufflevector (step[0], step[1], 0, 4, 0, 4);
            const Float4 high = __builtin_shufflevector (step[2], step[3], 0, 4, 0, 4);
            older = newer;
            newer = __builtin_shufflevector (low, high, 0, 1, 4, 5);
        }
        carry[0] = Carry{ envelope[0], drive[0], pre[0], post[0] };
        return;
    }
#endif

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
                envelope = NextEnvelope<kCopy> (power, envelope, attack, release);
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
        V driven[kVectorsPerStep], y[kVectorsPerStep];
        for (size_t v = 0; v < kVectorsPerStep; ++v)
        {
            const size_t sample = first + v * kSamplesPerVector;
            const V k = step_of_lane + static_cast<float> (sample);
            const size_t at = sample * kChannels;
            Finish<kSteady, kSum, kCopy, V> (stage, k, simd::LoadV<V> (x + at), simd::LoadV<V> (gate + at),
                                             driven[v], y[v]);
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

#if LUMEN_WIDE
// Both values of a channel pair in alternate lanes, built in registers.
LUMEN_STEP simd::Float8 Pair8 (float a, float b)
{
    const Float4 pair = Float4{ a, b, a, b };
    return __builtin_shufflevector (pair, pair, 0, 1, 2, 3, 4, 5, 6, 7);
}

// One envelope step of both channels on sample i of a step's vectors.
template <size_t i, Copy kCopy>
LUMEN_STEP void PairStep (simd::Float8 power, simd::Float8 attack_term, simd::Float8 release_term,
                          Float4& envelope, Float4* step)
{
    const Float4 p = __builtin_shufflevector (power, power, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1);
    const Float4 attack = envelope * (1.0f - 0.1f) + __builtin_shufflevector (attack_term, attack_term, 2 * i,
                                                                              2 * i + 1, 2 * i, 2 * i + 1);
    const Float4 release =
        envelope * (1.0f - 0.0001f) +
        __builtin_shufflevector (release_term, release_term, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1);
    envelope = NextEnvelope<kCopy> (p, envelope, attack, release);
    step[i] = envelope;
}

// The new drive, its gains and the amount of one channel for a block.
struct Target
{
    float drive, pre, post, amount;
};

// Both channels in the wide copies: the same law with nothing of the block
// kept in memory. Each step reads four frames as one vector of eight values,
// forms their powers and the envelope terms in registers, runs the two
// envelope chains over its four samples and the pass over the step before,
// whose values and envelopes it still holds: no load waits on a store.
template <bool kSteady, bool kSum, Copy kCopy>
LUMEN_STEP void RunPair (Carry& carry_a, Carry& carry_b, Target a, Target b, const ShortFrame* in,
                         float* out_a, float* out_b, float* sum)
{
    typedef simd::Float8 V;
    constexpr float kSteps = static_cast<float> (kBlockSize);
    // Everything the block starts from is built in registers: through the
    // stack, a vector load spanning several smaller stores would wait for
    // them to retire, and the pass's work would pile up behind it.
    const Stage<V> stage{ Pair8 (carry_a.drive, carry_b.drive),
                          Pair8 ((a.drive - carry_a.drive) / kSteps, (b.drive - carry_b.drive) / kSteps),
                          Pair8 (carry_a.pre_gain, carry_b.pre_gain),
                          Pair8 ((a.pre - carry_a.pre_gain) / kSteps, (b.pre - carry_b.pre_gain) / kSteps),
                          Pair8 (carry_a.post_gain, carry_b.post_gain),
                          Pair8 ((a.post - carry_a.post_gain) / kSteps,
                                 (b.post - carry_b.post_gain) / kSteps),
                          Pair8 (a.amount, b.amount) };
    Float4 envelope = Float4{ carry_a.envelope, carry_b.envelope, 0.0f, 0.0f };
    const V step_of_lane = V{ 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f, 4.0f, 4.0f };

    constexpr size_t kStep = 4;
    V x_before{}, gate_before{};
    for (size_t s = 0; s <= kBlockSize; s += kStep)
    {
        V x{}, gate{};
        if (s < kBlockSize)
        {
            Short8 frames;
            std::memcpy (&frames, in + s, sizeof (frames));
            x = simd::ToFloatV<V> (__builtin_convertvector(frames, simd::Int8)) / 32768.0f;
            const V power = x * x, attack_term = power * 0.1f, release_term = power * 0.0001f;
            Float4 step[kStep];
            PairStep<0, kCopy> (power, attack_term, release_term, envelope, step);
            PairStep<1, kCopy> (power, attack_term, release_term, envelope, step);
            PairStep<2, kCopy> (power, attack_term, release_term, envelope, step);
            PairStep<3, kCopy> (power, attack_term, release_term, envelope, step);
            const Float4 low = __builtin_shufflevector (step[0], step[1], 0, 1, 4, 5);
            const Float4 high = __builtin_shufflevector (step[2], step[3], 0, 1, 4, 5);
            gate = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
        }
        if (s != 0)
        {
            const size_t first = s - kStep;
            V driven, y;
            Finish<kSteady, kSum, kCopy, V> (stage, step_of_lane + static_cast<float> (first), x_before,
                                             gate_before, driven, y);
            if constexpr (kSum)
                simd::Store4 (sum + first, __builtin_shufflevector (driven, driven, 0, 2, 4, 6) +
                                               __builtin_shufflevector (driven, driven, 1, 3, 5, 7));
            simd::Store4 (out_a + first, __builtin_shufflevector (y, y, 0, 2, 4, 6));
            simd::Store4 (out_b + first, __builtin_shufflevector (y, y, 1, 3, 5, 7));
        }
        x_before = x;
        gate_before = gate;
    }
    carry_a = Carry{ envelope[0], a.drive, a.pre, a.post };
    carry_b = Carry{ envelope[1], b.drive, b.pre, b.post };
}

// The pair's block in a wide copy, from the drive law to the carry: nothing
// crosses a call on the way.
template <Copy kCopy>
LUMEN_STEP void PairBlock (Carry& carry_a, Carry& carry_b, float drive_a, float amount_a, float drive_b,
                           float amount_b, const ShortFrame* in, float* out_a, float* out_b, float* sum)
{
    const float pre_a = PreGain (drive_a), pre_b = PreGain (drive_b);
    const Target a{ drive_a, pre_a, PostGain (drive_a, pre_a), amount_a };
    const Target b{ drive_b, pre_b, PostGain (drive_b, pre_b), amount_b };
    const bool steady = carry_a.drive == a.drive && carry_a.pre_gain == a.pre &&
                        carry_a.post_gain == a.post && carry_b.drive == b.drive &&
                        carry_b.pre_gain == b.pre && carry_b.post_gain == b.post;
    // Where nothing reads the sum, the drive term is left out altogether.
    if (steady && sum != nullptr)
        RunPair<true, true, kCopy> (carry_a, carry_b, a, b, in, out_a, out_b, sum);
    else if (steady)
        RunPair<true, false, kCopy> (carry_a, carry_b, a, b, in, out_a, out_b, sum);
    else if (sum != nullptr)
        RunPair<false, true, kCopy> (carry_a, carry_b, a, b, in, out_a, out_b, sum);
    else
        RunPair<false, false, kCopy> (carry_a, carry_b, a, b, in, out_a, out_b, sum);
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET void PairWide (Carry& carry_a, Carry& carry_b, float drive_a, float amount_a, float drive_b,
                                 float amount_b, const ShortFrame* in, float* out_a, float* out_b, float* sum)
{
    PairBlock<Copy::kWide> (carry_a, carry_b, drive_a, amount_a, drive_b, amount_b, in, out_a, out_b, sum);
}
#endif

#if LUMEN_MASKED
LUMEN_MASKED_TARGET void PairMasked (Carry& carry_a, Carry& carry_b, float drive_a, float amount_a,
                                     float drive_b, float amount_b, const ShortFrame* in, float* out_a,
                                     float* out_b, float* sum)
{
    PairBlock<Copy::kMasked> (carry_a, carry_b, drive_a, amount_a, drive_b, amount_b, in, out_a, out_b, sum);
}
#endif

#endif // LUMEN_WIDE

template <size_t kChannels, bool kSteady, bool kSum>
void RunInFours (Carry* carry, const float* drive, const float* pre, const float* post, const float* amount,
                 const ShortFrame* in, int channel, float* const* out, float* sum)
{
    RunLanes<kChannels, kSteady, kSum, Copy::kFour> (carry, drive, pre, post, amount, in, channel, out, sum);
}

#if LUMEN_WIDE
template <size_t kChannels, bool kSteady, bool kSum>
LUMEN_WIDE_TARGET void RunWide (Carry* carry, const float* drive, const float* pre, const float* post,
                                const float* amount, const ShortFrame* in, int channel, float* const* out,
                                float* sum)
{
    RunLanes<kChannels, kSteady, kSum, Copy::kWide> (carry, drive, pre, post, amount, in, channel, out, sum);
}
#endif

#if LUMEN_MASKED
template <size_t kChannels, bool kSteady, bool kSum>
LUMEN_MASKED_TARGET void RunMasked (Carry* carry, const float* drive, const float* pre, const float* post,
                                    const float* amount, const ShortFrame* in, int channel, float* const* out,
                                    float* sum)
{
    RunLanes<kChannels, kSteady, kSum, Copy::kMasked> (carry, drive, pre, post, amount, in, channel, out,
                                                       sum);
}
#endif

// One amplifier in any copy; the pair here only in the four-lane form (the
// wide copies have RunPair).
template <size_t kChannels, bool kSteady, bool kSum>
void Run (Carry* carry, const float* drive, const float* pre, const float* post, const float* amount,
          const ShortFrame* in, int channel, float* const* out, float* sum)
{
    if constexpr (kChannels == 1)
    {
#if LUMEN_MASKED
        if (simd::MaskedLanes())
        {
            RunMasked<kChannels, kSteady, kSum> (carry, drive, pre, post, amount, in, channel, out, sum);
            return;
        }
#endif
#if LUMEN_WIDE
        if (simd::WideLanes())
        {
            RunWide<kChannels, kSteady, kSum> (carry, drive, pre, post, amount, in, channel, out, sum);
            return;
        }
#endif
    }
    RunInFours<kChannels, kSteady, kSum> (carry, drive, pre, post, amount, in, channel, out, sum);
}
} // namespace

void SaturatingAmplifier::Init()
{
    state_ = State{ 0.0f, 0.0f, 0.0f, 0.0f };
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
        steady = steady && a.state_.drive == drive[c] && a.state_.pre_gain == pre[c] &&
                 a.state_.post_gain == post[c];
        carry[c] = a.state_;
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
        amps[c]->state_ = carry[c];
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
#if LUMEN_MASKED
    if (simd::MaskedLanes())
    {
        PairMasked (a.state_, b.state_, drive_a, amount_a, drive_b, amount_b, in, out_a, out_b, sum);
        return;
    }
#endif
#if LUMEN_WIDE
    if (simd::WideLanes())
    {
        PairWide (a.state_, b.state_, drive_a, amount_a, drive_b, amount_b, in, out_a, out_b, sum);
        return;
    }
#endif
    SaturatingAmplifier* const amps[2] = { &a, &b };
    const float drives[2] = { drive_a, drive_b }, amounts[2] = { amount_a, amount_b };
    float* const outs[2] = { out_a, out_b };
    RunBlock<2> (amps, drives, amounts, in, 0, outs, sum);
}
} // namespace lumen
