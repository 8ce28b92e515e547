#include "lumen/effects/Ensemble.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lumen/blocks/Resources.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/VectorSelect.h"
#include "lumen/vector/Words.h"

namespace lumen
{
namespace
{
// Phase increments per sample of the two LFOs: 67289 / 2^32 · 96 kHz ≈ 1.5 Hz,
// 589980 / 2^32 · 96 kHz ≈ 13.2 Hz.
constexpr uint32_t kSlowIncrement = 67289;
constexpr uint32_t kFastIncrement = 589980;
// Offsets of the second and third slow taps (about +119° and -122°).
constexpr uint32_t kSlowOffset2 = 1417406496u;
constexpr uint32_t kSlowOffset3 = 1460221592u;
constexpr uint32_t kRingMask = static_cast<uint32_t> (Ensemble::kRingWords - 1);
// Fixed, heavily damped resonance of the tone filter.
constexpr float kToneDamping = 3.9280188f;

// One line's block, sample i at (index - 1 - i) modulo the ring, as 16-bit
// words (x 32768, saturated): a descending run. Where it does not wrap,
// eight samples at a time, turned round into the ring's order; otherwise
// word by word.
inline void WriteLine (uint16_t* memory, uint32_t index, const float* block)
{
    const uint32_t top = (index - 1u) & kRingMask;
    if (top >= kBlockSize - 1)
    {
        uint16_t* const bottom = memory + top - (kBlockSize - 1); // sample 59's word
        const auto quantise = [] (const float* p) { return simd::Quantise4 (simd::Load4 (p) * 32768.0f); };
        size_t i = 0;
        for (; i + 8 <= kBlockSize; i += 8)
            simd::StoreWords8Reversed (bottom + (kBlockSize - 8 - i), quantise (block + i),
                                       quantise (block + i + 4));
        for (; i < kBlockSize; ++i)
            bottom[kBlockSize - 1 - i] = static_cast<uint16_t> (Quantise (block[i] * 32768.0f));
        return;
    }
    for (size_t i = 0; i < kBlockSize; ++i)
        memory[(top - i) & kRingMask] = static_cast<uint16_t> (Quantise (block[i] * 32768.0f));
}

// The sine table's index is a phase word's top 10 bits: one table step is
// 2^22 of phase.
constexpr uint32_t kStepBits = 22;
constexpr uint32_t kStepMask = (1u << kStepBits) - 1u;
// Both sines move less than one table step per sample, so every tap's delay
// holds still over runs of samples: at most ceil(2^22 / 589980) = 8 samples
// per fast step, and ten fast steps cover a block (the eleventh starts no
// earlier than sample ceil(9 · 2^22 / 589980) = 64). The slow sine steps
// about every 62 samples, so at most once per block.
constexpr size_t kRunLanes = 8;
constexpr uint32_t kFastSteps = 10;
// Each run's eight samples, whether it needs them all or not, so the taps
// are kept back to front: sample i at kLastLane - i, the runs that start
// near the block's end spilling below its first lane into lanes nobody
// reads. Back to front, a run's words are in the ring's own order.
constexpr size_t kTapLanes = 72;
constexpr uint32_t kLastLane = kTapLanes - 1;

using simd::Float4;

// ceil(distance / increment): samples until a phase crosses the next table
// step that far ahead.
template <uint32_t increment> inline uint32_t SamplesTo (uint32_t distance)
{
    return (distance + increment - 1u) / increment;
}

// One tap's sample, in 16-bit units, for a word position of the ring.
inline float TapWord (const uint16_t* memory, uint32_t position, float fraction)
{
    const auto first = static_cast<int32_t> (static_cast<int16_t> (memory[position & kRingMask]));
    const auto next = static_cast<int32_t> (static_cast<int16_t> (memory[(position + 1u) & kRingMask]));
    return static_cast<float> (first) + fraction * static_cast<float> (next - first);
}

// Eight samples of one tap while its delay holds still, back to front: lane
// q holds the sample that reads the words at top - 7 + q and the one after
// it, so the run is two straight loads. Where the run would cross the ring's
// ends, word by word.
inline void TapRun (const uint16_t* memory, uint32_t position, float delay, float* out)
{
    // Delays are positive, so the signed conversions are the unsigned ones.
    const auto whole = static_cast<int32_t> (delay);
    const float fraction = delay - static_cast<float> (whole);
    const uint32_t top = (position + static_cast<uint32_t> (whole)) & kRingMask;
    const uint32_t bottom = top - (kRunLanes - 1u);
    if (bottom <= kRingMask - kRunLanes) // words top - 7 .. top + 1 inside the ring
    {
        simd::Int4 first_lo, first_hi, next_lo, next_hi;
        simd::LoadWords8 (memory + bottom, first_lo, first_hi);
        simd::LoadWords8 (memory + bottom + 1u, next_lo, next_hi);
        const Float4 f = simd::Splat4 (fraction);
        simd::Store4 (out, simd::ToFloat4 (first_lo) + f * simd::ToFloat4 (next_lo - first_lo));
        simd::Store4 (out + 4, simd::ToFloat4 (first_hi) + f * simd::ToFloat4 (next_hi - first_hi));
    }
    else
    {
        for (uint32_t q = 0; q < kRunLanes; ++q)
            out[q] = TapWord (memory, bottom + q, fraction);
    }
}

// One of the three modulations: its slow and fast sines, and the two taps it
// moves in mirror image (plus on one line, minus on the other).
struct Sweep
{
    uint32_t slow;         // slow phase word at sample 0
    uint32_t fast;         // fast phase word at sample 0
    uint32_t index_offset; // added to the fast table index
    uint32_t plus_line;    // line offset of the tap at 192 + modulation
    uint32_t minus_line;   // and of the one at 192 - modulation
};

// Both taps of a sweep over the block, run by run, in the order of their
// first samples, each run overwriting the spill of the one before: a run at
// each fast step, and one at the slow step, after the fast run it falls in.
// Each run's delays are those of its first sample, read straight from the
// phases.
inline void RunSweep (const Sweep& s, const uint16_t* memory, uint32_t line, float slow_depth,
                      float fast_depth, float* plus, float* minus)
{
    const uint32_t r = s.fast & kStepMask;
    const uint32_t turn = SamplesTo<kSlowIncrement> ((1u << kStepBits) - (s.slow & kStepMask));
    const uint32_t turn_step = (r + turn * kFastIncrement) >> kStepBits;
    // The block's samples see the slow sine at one entry before its turn and
    // the next after it, and the fast one entry further at each fast step.
    const uint32_t slow_index = s.slow >> kStepBits;
    const float slow_before = slow_depth * lut_sin[slow_index];
    const float slow_after = slow_depth * lut_sin[(slow_index + 1u) & 1023u];
    const uint32_t fast_index = (s.fast >> kStepBits) + s.index_offset;
    for (uint32_t j = 0; j <= kFastSteps; ++j)
    {
        const bool at_turn = j == turn_step + 1u;
        const uint32_t k = j > turn_step + 1u ? j - 1u : j;
        const uint32_t step_start = k == 0 ? 0u : SamplesTo<kFastIncrement> ((k << kStepBits) - r);
        const uint32_t start = at_turn ? turn : step_start;
        const uint32_t step = at_turn ? turn_step : k;
        const float m =
            (start >= turn ? slow_after : slow_before) + fast_depth * lut_sin[(fast_index + step) & 1023u];
        const uint32_t lane = kLastLane - (kRunLanes - 1u) - start;
        TapRun (memory, line - start + s.plus_line, 192.0f + m, plus + lane);
        TapRun (memory, line - start + s.minus_line, 192.0f - m, minus + lane);
    }
}
} // namespace

void Ensemble::Init()
{
    tone_.Init();
    tone_.set_mode (DualFilter::MODE_LP);
    tone_knob_ = std::numeric_limits<float>::quiet_NaN();
    write_index_ = 0;
    slow_phase_ = 0;
    fast_phase_ = 0;
    for (auto& block : filtered_)
        std::fill (block, block + kBlockSize, 0.0f);
}

template <typename Sink>
void Ensemble::Run (float tone, float amount, const float* left, const float* right, uint16_t* memory,
                    const Sink& sink)
{
    // The knob rests most of the time: the law only when it moves (a NaN
    // knob, never equal to itself, takes the law every block).
    if (!(tone == tone_knob_))
    {
        const float g = DualFilter::Gain (DualFilter::Frequency (tone));
        tone_.SetCoefficients (0, g, kToneDamping);
        tone_.SetCoefficients (1, g, kToneDamping);
        tone_knob_ = tone;
    }
    tone_.Process (left, right, filtered_[0], filtered_[1], kBlockSize);

    const float depth = 0.35f + 0.65f * amount;
    const float dry = 1.0f - 0.5f * amount;
    const float slow_depth = 160.0f * depth;
    const float fast_depth = 16.0f * depth;

    // The writes first: the shortest tap, 16 samples, is never shorter than
    // the distance to a sample written later in the block, and every tap
    // stays in its own line's 512 words, so no read meets a word the block
    // writes after it.
    const uint32_t w0 = write_index_;
    WriteLine (memory, w0, filtered_[0]);
    WriteLine (memory, w0 + kRightLineOffset, filtered_[1]);

    // Sample i's words sit at (w0 - 1 - i + delay) on each line. f2 and f3
    // come from the fast phase before the sample's advance, f1 after it.
    const uint32_t line = w0 - 1u;
    const uint32_t slow = slow_phase_ + kSlowIncrement;
    const Sweep sweeps[3] = {
        { slow, fast_phase_ + kFastIncrement, 0u, 0u, kRightLineOffset },
        { slow + kSlowOffset2, fast_phase_ + 254435u, 338u, 0u, kRightLineOffset },
        { slow - kSlowOffset3, fast_phase_ + 4113195u, 1024u - 349u, kRightLineOffset, 0u },
    };
    // Taps 0, 1 and 5 read the left line, 2, 3 and 4 the right one; the
    // right side sweeps in mirror image of the left, so with equal delays on
    // both sides a mono source stays mono however deep the modulation.
    // 192 ± 176 samples at most: always inside the 512-word half of each line.
    // The taps are in 16-bit units: a word over 32768 and the difference of
    // two are exact, and scaling by a power of two commutes with every
    // rounding of the interpolation and the sum, so the one scale at the end
    // gives the same values as reading each word as a fraction of full scale.
    alignas (16) float taps[6][kTapLanes];
    for (size_t t = 0; t < 3; ++t)
        RunSweep (sweeps[t], memory, line, slow_depth, fast_depth, taps[t], taps[t + 3]);

    slow_phase_ += static_cast<uint32_t> (kBlockSize) * kSlowIncrement;
    fast_phase_ += static_cast<uint32_t> (kBlockSize) * kFastIncrement;
    write_index_ = (w0 - static_cast<uint32_t> (kBlockSize)) & kRingMask;

    static_assert (kBlockSize % 4 == 0, "whole vectors");
    const Float4 unit = simd::Splat4 (1.0f / 32768.0f);
    const Float4 wet_gain = simd::Splat4 (0.33f);
    for (size_t i = 0; i < kBlockSize; i += 4)
    {
        const size_t lane = kLastLane - 3 - i; // samples i + 3 .. i, back to front
        const Float4 back_l =
            wet_gain *
            (simd::Load4 (taps[0] + lane) + simd::Load4 (taps[1] + lane) + simd::Load4 (taps[2] + lane)) *
            unit;
        const Float4 back_r =
            wet_gain *
            (simd::Load4 (taps[3] + lane) + simd::Load4 (taps[4] + lane) + simd::Load4 (taps[5] + lane)) *
            unit;
        const Float4 wet_l = __builtin_shufflevector (back_l, back_l, 3, 2, 1, 0);
        const Float4 wet_r = __builtin_shufflevector (back_r, back_r, 3, 2, 1, 0);
        sink (i, simd::Splat4 (amount) * wet_l + simd::Splat4 (dry) * simd::Load4 (filtered_[0] + i),
              simd::Splat4 (amount) * wet_r + simd::Splat4 (dry) * simd::Load4 (filtered_[1] + i));
    }
}

void Ensemble::Process (float tone, float amount, const float* left, const float* right, float* out_left,
                        float* out_right, uint16_t* memory)
{
    Run (tone, amount, left, right, memory,
         [out_left, out_right] (size_t i, Float4 l, Float4 r)
         {
             simd::Store4 (out_left + i, l);
             simd::Store4 (out_right + i, r);
         });
}

void Ensemble::Process (float tone, float amount, const float* left, const float* right, ShortFrame* output,
                        uint16_t* memory)
{
    static_assert (sizeof (ShortFrame) == 2 * sizeof (int16_t), "frames are pairs of words");
    Run (tone, amount, left, right, memory,
         [output] (size_t i, Float4 l, Float4 r) {
             simd::StoreFrames4 (output + i, simd::Quantise4 (l * 32768.0f), simd::Quantise4 (r * 32768.0f));
         });
}
} // namespace lumen
