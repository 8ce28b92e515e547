#include "lumen/Reverb.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lumen/Modulator.h"
#include "lumen/SampleConversion.h"

namespace lumen
{
namespace
{
constexpr int32_t kMask = static_cast<int32_t> (kMemoryWords) - 1;
constexpr float kInputFadeStep = 1.0f / 480.0f; // 5 ms at 96 kHz

// The ring seen from the current write index: offset k holds what was written k
// samples ago at offset 0.
class Ring
{
public:
    Ring (int16_t* words, int32_t base) : words_ (words), base_ (base) {}

    float Read (int32_t offset) const { return static_cast<float> (words_[(base_ + offset) & kMask]) / 32768.0f; }

    float ReadLinear (int32_t offset, float position) const
    {
        const int32_t whole = static_cast<int32_t> (position);
        const float fraction = position - static_cast<float> (whole);
        const float a = Read (offset + whole);
        return a + fraction * (Read (offset + whole + 1) - a);
    }

    void Write (int32_t offset, float value) { words_[(base_ + offset) & kMask] = FloatToShort (value); }

private:
    int16_t* words_;
    int32_t base_;
};

// Recursive sine oscillators swinging +/-0.5, advanced every 32 samples.
constexpr float kLfoStart[2][3] = { { 0.4999991f, 0.5f, 1.9999964f }, { 0.49999967f, 0.5f, 1.9999987f } };
} // namespace

const Reverb::ProcessFn Reverb::process_table_[kNumTypes] = {
    &Reverb::ProcessType<0>,
    &Reverb::ProcessType<1>,
    &Reverb::ProcessType<2>,
    &Reverb::ProcessType<3>,
};

void Reverb::Init()
{
    write_index_ = 0;
    for (size_t i = 0; i < 2; ++i)
        lfo_[i] = { kLfoStart[i][0], kLfoStart[i][1], kLfoStart[i][2] };
    low_pass_[0] = low_pass_[1] = 0.0f;
    freeze_ = false;
    input_fade_ = 1.0f;
    mix_ = 0.0f;
    input_gain_ = 0.0f;
    decay_ = 0.0f;
    diffusion_ = 0.0f;
    low_pass_coefficient_ = 0.0f;
}

void Reverb::ResetWritePosition()
{
    write_index_ = 0;
    low_pass_[0] = low_pass_[1] = 0.0f;
}

void Reverb::Process (const float* left, const float* right, const Parameters& previous, int32_t type,
                      uint16_t* memory, ShortFrame* output)
{
    type = std::clamp (type, 0, static_cast<int32_t> (kNumTypes) - 1);
    const float k1 = previous.knob1;
    const float k2 = previous.timbre;
    const float k3 = previous.knob3;
    const float k4 = previous.knob4;
    const bool frozen = freeze_;

    switch (type)
    {
        case 0:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = k4;
            mix_ = 0.75f * k3;
            decay_ = 0.5f + 0.49f * k2;
            break;
        case 1:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = 0.3f + 0.6f * k4;
            mix_ = 0.1f + 0.5f * k3;
            decay_ = 0.35f + 0.63f * k2;
            break;
        case 2:
            input_gain_ = 0.2f;
            low_pass_coefficient_ = 0.6f + 0.37f * k4;
            mix_ = 0.54f * std::clamp (k4 * (2.0f - k4) + 0.95f * k3, 0.0f, 1.0f);
            decay_ = 0.35f + 0.63f * k2;
            break;
        default:
            // Frozen: no new input, no damping, no loss.
            input_gain_ = frozen ? 0.0f : std::max (k3, 0.2f);
            low_pass_coefficient_ = frozen ? 1.0f : k4;
            mix_ = std::min (k2, 0.4f);
            decay_ = k2 >= kFreezeTime ? 1.0f : 0.35f + 1.2f * std::min (k2, 0.4f);
            break;
    }
    diffusion_ = frozen ? 0.625f : k1;
    freeze_ = type == 3 && k2 >= kFreezeTime;

    // int16_t and uint16_t may alias: the ring holds signed samples.
    (this->*process_table_[type]) (left, right, reinterpret_cast<int16_t*> (memory), output);
}

template <int type>
void Reverb::ProcessType (const float* left, const float* right, int16_t* ring, ShortFrame* output)
{
    const float a = diffusion_;
    const float g = decay_;
    const float h = low_pass_coefficient_;
    const float gain = input_gain_;
    const float mix = mix_;
    int32_t m = write_index_;
    float s_a = low_pass_[0];
    float s_b = low_pass_[1];
    float fade = input_fade_;

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        m = (m - 1) & kMask;
        if ((m & 31) == 0)
        {
            for (auto& lfo : lfo_)
            {
                const float next = lfo.c * lfo.x - lfo.x_previous;
                lfo.x_previous = lfo.x;
                lfo.x = next;
            }
        }
        Ring r (ring, m);
        const float lfo_1 = lfo_[0].x + 0.5f;
        const float lfo_2 = lfo_[1].x + 0.5f;

        if (type >= 2)
        {
            // A wandering tap inside the first diffuser.
            const float q = type == 2 ? 60.0f : 80.0f;
            r.Write (100, r.ReadLinear (0, q * lfo_1 + 10.0f));
        }

        // Input diffusion: four all-passes in series.
        float x = gain * (left[n] + right[n]);
        if (fade < 1.0f)
        {
            fade = std::min (1.0f, fade + kInputFadeStep);
            x *= fade;
        }
        {
            constexpr int32_t kRead[4] = { 149, 364, 684, 1212 };
            constexpr int32_t kWrite[4] = { 0, 151, 366, 686 };
            for (size_t i = 0; i < 4; ++i)
            {
                const float delayed = r.Read (kRead[i]);
                const float v = x + a * delayed;
                r.Write (kWrite[i], v);
                x = delayed - a * v;
            }
        }
        const float t = x;

        // Tank half A, fed by half B's output.
        const float tap_a = type == 2 ? 100.0f * lfo_2 + 4680.0f
                          : type == 3 ? 100.0f * lfo_2 + 6211.0f
                                      : 50.0f * lfo_2 + 6261.0f;
        s_a += h * (g * r.ReadLinear (15314, tap_a) + t - s_a);
        float delayed = r.Read (3395);
        float v = s_a - a * delayed;
        r.Write (1214, v);
        x = delayed + a * v;
        delayed = r.Read (6086);
        v = x + a * delayed;
        r.Write (3397, v);
        const float y_a = delayed - a * v;
        r.Write (6088, y_a);

        const float in_l = left[n];
        output[n].l = FloatToShort (in_l + mix * (2.0f * y_a - in_l));

        // Tank half B, fed by half A's output.
        const float u = type <= 1 ? r.ReadLinear (6088, 40.0f * lfo_1 + 4460.0f) : r.Read (10588);
        s_b += h * (g * u + t - s_b);
        delayed = r.Read (13114);
        v = s_b + a * delayed;
        r.Write (10590, v);
        x = delayed - a * v;
        delayed = r.Read (15312);
        v = x - a * delayed;
        r.Write (13116, v);
        const float y_b = delayed + a * v;
        r.Write (15314, y_b);

        const float in_r = right[n];
        output[n].r = FloatToShort (in_r + mix * (2.0f * y_b - in_r));
    }

    write_index_ = m;
    low_pass_[0] = s_a;
    low_pass_[1] = s_b;
    input_fade_ = fade;
}

void Modulator::ProcessReverb (const ShortFrame* input, ShortFrame* output)
{
    if (previous_mode_ != mode_)
    {
        // The ensemble borrows the start of the same memory while the reverbs
        // are away; its leftovers would otherwise ring out of the tank.
        std::memset (memory_, 0, kMemoryWords * sizeof (uint16_t));
        reverb_.ResetWritePosition();
        reverb_.StartInputFade();
    }
    std::fill (std::begin (aux_), std::end (aux_), 0.0f);
    ApplyAmplifiers (parameters_.input_gain[0], 1.0f, parameters_.input_gain[1], 1.0f, input);
    reverb_.Process (channel_[0], channel_[1], previous_parameters_, parameters_.shape, memory_, output);
}
} // namespace lumen
