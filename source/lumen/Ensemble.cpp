#include "lumen/Ensemble.h"

#include <algorithm>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"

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

inline float Sine (uint32_t index)
{
    return lut_sin[index & 1023u];
}

inline float ReadWord (const uint16_t* memory, uint32_t index)
{
    return static_cast<float> (static_cast<int16_t> (memory[index & kRingMask])) / 32768.0f;
}

// Linear interpolation d samples behind the write position of one line.
inline float ReadTap (const uint16_t* memory, uint32_t line_start, float delay)
{
    const uint32_t whole = static_cast<uint32_t> (delay);
    const float fraction = delay - static_cast<float> (whole);
    const float a = ReadWord (memory, line_start + whole);
    const float b = ReadWord (memory, line_start + whole + 1);
    return a + fraction * (b - a);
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

    uint32_t w = write_index_;
    uint32_t slow = slow_phase_;
    uint32_t fast = fast_phase_;
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        const float l = filtered_[0][i];
        const float r = filtered_[1][i];
        w = (w - 1) & kRingMask;
        const uint32_t previous_fast = fast;
        slow += kSlowIncrement;
        fast += kFastIncrement;
        memory[w] = static_cast<uint16_t> (FloatToShort (l));
        memory[(w + kRightLineOffset) & kRingMask] = static_cast<uint16_t> (FloatToShort (r));

        const float s1 = Sine (slow >> 22);
        const float s2 = Sine ((slow + kSlowOffset2) >> 22);
        const float s3 = Sine ((slow - kSlowOffset3) >> 22);
        const float f1 = Sine (fast >> 22);
        const float f2 = Sine (((previous_fast + 254435u) >> 22) + 338u);
        const float f3 = Sine (((previous_fast + 4113195u) >> 22) - 349u);

        // 192 ± 176 samples at most: always inside the 512-word half of each line.
        // The right side sweeps its taps in mirror image of the left; with equal
        // delays on both sides a mono source would stay mono however deep the
        // modulation.
        const float m1 = slow_depth * s1 + fast_depth * f1;
        const float m2 = slow_depth * s2 + fast_depth * f2;
        const float m3 = slow_depth * s3 + fast_depth * f3;

        const uint32_t left_line = w;
        const uint32_t right_line = w + kRightLineOffset;
        const float wet_l = 0.33f
                            * (ReadTap (memory, left_line, 192.0f + m1) + ReadTap (memory, left_line, 192.0f + m2)
                               + ReadTap (memory, right_line, 192.0f + m3));
        const float wet_r = 0.33f
                            * (ReadTap (memory, right_line, 192.0f - m1) + ReadTap (memory, right_line, 192.0f - m2)
                               + ReadTap (memory, left_line, 192.0f - m3));
        out_left[i] = amount * wet_l + dry * l;
        out_right[i] = amount * wet_r + dry * r;
    }
    write_index_ = w;
    slow_phase_ = slow;
    fast_phase_ = fast;
}

void Modulator::ProcessEnsemble (const ShortFrame* input, ShortFrame* output)
{
    std::fill (aux_, aux_ + kBlockSize, 0.0f);
    ApplyAmplifier (0, parameters_.drive[0], 1.0f, input);
    ApplyAmplifier (1, parameters_.drive[1], 1.0f, input);
    ensemble_.Process (previous_parameters_.knob1, previous_parameters_.timbre, channel_[0], channel_[1],
                       carrier_, aux_, memory_);
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        output[i].l = FloatToShort (carrier_[i]);
        output[i].r = FloatToShort (aux_[i]);
    }
}
} // namespace lumen
