#include "lumen/Ensemble.h"

#include <algorithm>
#include <cstring>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/VectorSelect.h"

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

// One line's block of words, sample i at (index - 1 - i) modulo the ring:
// a descending run, split where it wraps, so each part is a straight copy.
inline void WriteLine (uint16_t* memory, uint32_t index, const int16_t* words)
{
    const uint32_t top = (index - 1u) & kRingMask;
    const size_t head = std::min (kBlockSize, static_cast<size_t> (top) + 1);
    for (size_t i = 0; i < head; ++i)
        memory[top - i] = static_cast<uint16_t> (words[i]);
    for (size_t i = head; i < kBlockSize; ++i)
        memory[top + Ensemble::kRingWords - i] = static_cast<uint16_t> (words[i]);
}
} // namespace

void Ensemble::Init()
{
    tone_.Init();
    tone_.set_mode (DualFilter::MODE_LP);
    write_index_ = 0;
    slow_phase_ = 0;
    fast_phase_ = 0;
    for (auto& block : filtered_)
        std::fill (block, block + kBlockSize, 0.0f);
}

void Ensemble::Process (float tone, float amount, const float* left, const float* right, float* out_left,
                        float* out_right, uint16_t* memory)
{
    const float g = DualFilter::Gain (DualFilter::Frequency (tone));
    tone_.SetCoefficients (0, g, kToneDamping);
    tone_.SetCoefficients (1, g, kToneDamping);
    tone_.set_mode (DualFilter::MODE_LP);
    tone_.Process (left, right, filtered_[0], filtered_[1], kBlockSize);

    const float depth = 0.35f + 0.65f * amount;
    const float dry = 1.0f - 0.5f * amount;
    const float slow_depth = 160.0f * depth;
    const float fast_depth = 16.0f * depth;

    // The block in passes: the writes first (the shortest tap, 16 samples, is
    // never shorter than the distance to a sample written later in the block,
    // and every tap stays in its own line's 512 words, so no read meets a word
    // the block writes after it), then the LFO phases, the sine and word
    // reads, and the mix, each over the whole block.
    const uint32_t w0 = write_index_;
    int16_t quantised[2][kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        quantised[0][i] = static_cast<int16_t> (Quantise (filtered_[0][i] * 32768.0f));
        quantised[1][i] = static_cast<int16_t> (Quantise (filtered_[1][i] * 32768.0f));
    }
    WriteLine (memory, w0, quantised[0]);
    WriteLine (memory, w0 + kRightLineOffset, quantised[1]);
    uint32_t line[kBlockSize]; // the left line's write index of each sample
    for (size_t i = 0; i < kBlockSize; ++i)
        line[i] = (w0 - 1u - static_cast<uint32_t> (i)) & kRingMask;

    // Sine table indices: slow s1..s3, fast f1..f3 (f2 and f3 from the fast
    // phase before this sample's advance).
    uint32_t slow[kBlockSize], fast[kBlockSize];
    uint32_t slow_phase = slow_phase_, fast_phase = fast_phase_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        fast[i] = fast_phase;
        slow_phase += kSlowIncrement;
        fast_phase += kFastIncrement;
        slow[i] = slow_phase;
    }
    slow_phase_ = slow_phase;
    fast_phase_ = fast_phase;
    write_index_ = line[kBlockSize - 1];

    // The slow phase moves less than one table step per block, so each slow
    // sine is one of two neighbouring entries: a select, not a table read.
    const uint32_t first1 = slow[0] >> 22;
    const uint32_t first2 = (slow[0] + kSlowOffset2) >> 22;
    const uint32_t first3 = (slow[0] - kSlowOffset3) >> 22;
    static_assert ((kBlockSize - 1) * kSlowIncrement < (1u << 22), "one slow table step per block at most");
    const float sine1[2] = { lut_sin[first1], lut_sin[(first1 + 1u) & 1023u] };
    const float sine2[2] = { lut_sin[first2], lut_sin[(first2 + 1u) & 1023u] };
    const float sine3[2] = { lut_sin[first3], lut_sin[(first3 + 1u) & 1023u] };
    float modulation[3][kBlockSize];
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const uint32_t previous_fast = fast[i];
        const uint32_t now_fast = previous_fast + kFastIncrement;
        const float s1 = Select ((slow[i] >> 22) == first1, sine1[0], sine1[1]);
        const float s2 = Select (((slow[i] + kSlowOffset2) >> 22) == first2, sine2[0], sine2[1]);
        const float s3 = Select (((slow[i] - kSlowOffset3) >> 22) == first3, sine3[0], sine3[1]);
        const float f1 = lut_sin[now_fast >> 22];
        const float f2 = lut_sin[(((previous_fast + 254435u) >> 22) + 338u) & 1023u];
        const float f3 = lut_sin[(((previous_fast + 4113195u) >> 22) - 349u) & 1023u];
        // 192 ± 176 samples at most: always inside the 512-word half of each
        // line. The right side sweeps its taps in mirror image of the left;
        // with equal delays on both sides a mono source would stay mono
        // however deep the modulation.
        modulation[0][i] = slow_depth * s1 + fast_depth * f1;
        modulation[1][i] = slow_depth * s2 + fast_depth * f2;
        modulation[2][i] = slow_depth * s3 + fast_depth * f3;
    }

    // Linear interpolation d samples behind each line's write position: the
    // read positions and fractions over the block, the word reads (the one
    // scalar pass), then the interpolation.
    uint32_t position[6][kBlockSize];
    float fraction[6][kBlockSize];
    for (size_t tap = 0; tap < 6; ++tap)
    {
        const float sign = tap < 3 ? 1.0f : -1.0f;
        const float* m = modulation[tap % 3];
        // Taps 0, 1 and 5 read the left line, 2, 3 and 4 the right one.
        const uint32_t offset = tap == 2 || tap == 3 || tap == 4 ? kRightLineOffset : 0u;
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            // Delays are positive, so the signed conversions are the unsigned
            // ones, without the unsigned conversion's extra work.
            const float delay = 192.0f + sign * m[i];
            const auto whole = static_cast<int32_t> (delay);
            fraction[tap][i] = delay - static_cast<float> (whole);
            position[tap][i] = line[i] + offset + static_cast<uint32_t> (whole);
        }
    }
    // Each tap's pair of neighbouring words in one 32-bit read. At the ring's
    // last word the second word is the ring's first, not the word after it,
    // which the interpolation substitutes; the engine memory extends past the
    // ring, so the read itself stays inside it.
    uint32_t pair[6][kBlockSize];
    for (size_t tap = 0; tap < 6; ++tap)
        for (size_t i = 0; i < kBlockSize; ++i)
            std::memcpy (&pair[tap][i], memory + (position[tap][i] & kRingMask), sizeof (uint32_t));
    const uint16_t probe = 1;
    uint8_t low_byte;
    std::memcpy (&low_byte, &probe, 1);
    const uint32_t first_shift = low_byte == 1 ? 16u : 0u; // the lower address's word
    const uint32_t second_shift = 16u - first_shift;
    const auto ring_start = static_cast<int32_t> (static_cast<int16_t> (memory[0]));
    // The taps in 16-bit units: a word over 32768 and the difference of two
    // are exact, and scaling by a power of two commutes with every rounding of
    // the interpolation and the sum, so the one scale at the end gives the
    // same values as reading each word as a fraction of full scale.
    float taps[6][kBlockSize];
    for (size_t tap = 0; tap < 6; ++tap)
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            const auto first = static_cast<int32_t> (pair[tap][i] << first_shift) >> 16;
            auto next = static_cast<int32_t> (pair[tap][i] << second_shift) >> 16;
            next = (position[tap][i] & kRingMask) == kRingMask ? ring_start : next;
            taps[tap][i] = static_cast<float> (first) + fraction[tap][i] * static_cast<float> (next - first);
        }
    constexpr float kUnit = 1.0f / 32768.0f;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float wet_l = 0.33f * (taps[0][i] + taps[1][i] + taps[2][i]) * kUnit;
        const float wet_r = 0.33f * (taps[3][i] + taps[4][i] + taps[5][i]) * kUnit;
        out_left[i] = amount * wet_l + dry * filtered_[0][i];
        out_right[i] = amount * wet_r + dry * filtered_[1][i];
    }
}

void Modulator::ProcessEnsemble (const ShortFrame* input, ShortFrame* output)
{
    std::fill (aux_, aux_ + kBlockSize, 0.0f);
    ApplyAmplifiers (parameters_.drive[0], 1.0f, parameters_.drive[1], 1.0f, input);
    ensemble_.Process (previous_parameters_.knob1, previous_parameters_.timbre, channel_[0], channel_[1],
                       carrier_, aux_, memory_);
    WriteFrames (carrier_, 32768.0f, aux_, 32768.0f, output);
}
} // namespace lumen
