#include "lumen/TapeDelay.h"

#include <algorithm>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"
#include "lumen/SoftLimit.h"
#include "lumen/TableRead.h"
#include "lumen/TapeSplice.h"
#include "lumenkit/Random.h"

namespace lumen
{
namespace
{
constexpr int32_t kTapeLength = static_cast<int32_t> (kTapeFrames);

// 4-point cubic Hermite between x1 and x2 at fraction t.
inline float Hermite (float x0, float x1, float x2, float x3, float t)
{
    const float c = (x2 - x0) * 0.5f;
    const float v = x1 - x2;
    const float w = c + v;
    const float a = w + v + (x3 - x1) * 0.5f;
    const float b = w + a;
    return ((a * t - b) * t + c) * t + x1;
}

inline int32_t Wrap (int32_t i)
{
    return i < 0 ? i + kTapeLength : i >= kTapeLength ? i - kTapeLength : i;
}

inline float Speed (float knob)
{
    const float centred = 2.0f * knob - 1.0f;
    return centred * centred * centred;
}

inline float Distance (float knob)
{
    return static_cast<float> (TapeDelay::kMinDistance) + static_cast<float> (TapeDelay::kDistanceRange) * knob;
}

// The analog loop: a little noise, a 77 Hz high-pass, a low-pass that closes
// with the feedback (about 8000 * f Hz) and a biased soft saturation whose
// resting offset is taken out again, so that no DC enters the tape.
inline float AnalogFeedback (float read, float f, float& high_pass_state, float& low_pass_state)
{
    constexpr float kHighPassG = 0.0025132792f;
    constexpr float kPi = 3.14159265358979f;
    constexpr float kBiasOffset = 0.09970469f; // SoftLimit (0.1)
    const float e = read + 0.002f * lumenkit::Random::GetFloat();
    const float lp1 = (kHighPassG * e + high_pass_state) * 0.997493f;
    const float hp = e - lp1;
    high_pass_state = lp1 + kHighPassG * hp;

    const float t = f / 12.0f;
    const float t2 = t * t;
    const float g2 = t * (kPi + t2 * (10.108047f + t2 * 55.787388f));
    const float y = (g2 * hp + low_pass_state) / (1.0f + g2);
    low_pass_state = y + g2 * (hp - y);

    const float k = 1.1f * f * (2.0f - f);
    const float v = 1.4f * k * y + 0.1f;
    return (SoftLimitUnclamped (v) - kBiasOffset) / 1.4f;
}
} // namespace

const TapeDelay::ProcessFn TapeDelay::process_table_[3] = {
    &TapeDelay::ProcessType<TAPE_DELAY_DUAL>,
    &TapeDelay::ProcessType<TAPE_DELAY_ANALOG>,
    &TapeDelay::ProcessType<TAPE_DELAY_PING_PONG>,
};

void TapeDelay::Init()
{
    write_position_ = 0;
    write_phase_ = 0.0f;
    distance_ = 0.0;
    speed_ = 0.0f;
    for (auto& frame : history_)
        frame[0] = frame[1] = 0.0f;
    read_[0] = read_[1] = 0.0f;
    high_pass_state_[0] = high_pass_state_[1] = 0.0f;
    low_pass_state_[0] = low_pass_state_[1] = 0.0f;
    interpolation_ = 2; // 4-point Hermite, the only interpolation used
    write_gain_ = 1.0f;
}

void TapeDelay::Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                         ShortFrame* tape, ShortFrame* output)
{
    const int32_t type = std::clamp (parameters.shape, static_cast<int32_t> (TAPE_DELAY_DUAL),
                                     static_cast<int32_t> (TAPE_DELAY_PING_PONG));
    (this->*process_table_[type - 1]) (input, parameters, previous, tape, output);
}

template <int type>
void TapeDelay::ProcessType (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                             ShortFrame* tape, ShortFrame* output)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    float distance_target = Distance (previous.timbre);
    float speed_target = Speed (previous.knob1);
    float feedback = previous.level[0];
    float level = previous.level[1];
    const float distance_step = (Distance (parameters.timbre) - distance_target) / kSteps;
    const float speed_step = (Speed (parameters.knob1) - speed_target) / kSteps;
    const float feedback_step = (parameters.level[0] - feedback) / kSteps;
    const float level_step = (parameters.level[1] - level) / kSteps;

    int32_t z = write_position_;
    float h = write_phase_;
    double distance = distance_;
    float speed = speed_;
    float d_l = read_[0];
    float d_r = read_[1];
    float write_gain = write_gain_;
    // The wet level sits at 1 in this mode; its curves are read per sample only
    // while it moves.
    const bool level_ramps = level_step != 0.0f;
    float xfade_in = InterpolateUnit (lut_xfade_in, parameters.level[1]);
    float xfade_out = InterpolateUnit (lut_xfade_out, parameters.level[1]);

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        distance_target += distance_step;
        speed_target += speed_step;
        feedback += feedback_step;
        level += level_step;

        distance += 0.00002 * (static_cast<double> (distance_target) - distance);
        speed += 0.007f * (speed_target - speed);
        const float a = std::clamp (std::fabs (speed), 0.001f, 1.0f);
        const int32_t direction = speed > 0.0f ? 1 : -1;

        float f_l, f_r;
        if (type == TAPE_DELAY_DUAL)
        {
            f_l = 1.1f * feedback * d_l;
            f_r = 1.1f * feedback * d_r;
        }
        else if (type == TAPE_DELAY_PING_PONG)
        {
            f_l = 1.1f * feedback * d_r;
            f_r = 1.1f * feedback * d_l;
        }
        else
        {
            f_l = AnalogFeedback (d_l, feedback, high_pass_state_[0], low_pass_state_[0]);
            f_r = AnalogFeedback (d_r, feedback, high_pass_state_[1], low_pass_state_[1]);
        }

        const float in_l = ShortToFloat (input[n].l);
        const float in_r = ShortToFloat (input[n].r);
        for (size_t i = 0; i < 3; ++i)
        {
            history_[i][0] = history_[i + 1][0];
            history_[i][1] = history_[i + 1][1];
        }
        history_[3][0] = in_l + f_l;
        history_[3][1] = in_r + f_r;

        // A slow tape gets a frame only every 1/a samples, so it holds more time.
        const float increment = 1.0f / a;
        while (h < 1.0f)
        {
            // The entry ramp counts frames, not samples: the seam must be
            // smooth on the tape whatever speed it is later read at.
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[z].l = FloatToShort (write_gain * Hermite (history_[0][0], history_[1][0], history_[2][0], history_[3][0], h));
            tape[z].r = FloatToShort (write_gain * Hermite (history_[0][1], history_[1][1], history_[2][1], history_[3][1], h));
            h += increment;
            z = Wrap (z + direction);
        }
        h -= 1.0f;

        float p = static_cast<float> (z) - static_cast<float> (direction) * h * a - static_cast<float> (distance);
        while (p < 0.0f)
            p += static_cast<float> (kTapeLength);
        while (p >= static_cast<float> (kTapeLength))
            p -= static_cast<float> (kTapeLength);
        const int32_t i1 = static_cast<int32_t> (p);
        const float t = p - static_cast<float> (i1);
        const ShortFrame& x0 = tape[Wrap (i1 - 1)];
        const ShortFrame& x1 = tape[i1];
        const ShortFrame& x2 = tape[Wrap (i1 + 1)];
        const ShortFrame& x3 = tape[Wrap (i1 + 2)];
        const float fade = std::min (1.0f, a * 100.0f);
        const float q = fade * fade / 32768.0f;
        d_l = q * Hermite (x0.l, x1.l, x2.l, x3.l, t);
        d_r = q * Hermite (x0.r, x1.r, x2.r, x3.r, t);

        if (level_ramps)
        {
            xfade_in = InterpolateUnit (lut_xfade_in, level);
            xfade_out = InterpolateUnit (lut_xfade_out, level);
        }
        float out_l = in_l * xfade_out + d_l * xfade_in;
        float out_r = in_r * xfade_out + d_r * xfade_in;
        if (type == TAPE_DELAY_ANALOG)
        {
            out_l = SoftLimitUnclamped (out_l);
            out_r = SoftLimitUnclamped (out_r);
        }
        output[n].l = FloatToShort (out_l);
        output[n].r = FloatToShort (out_r);
    }

    write_position_ = z;
    write_phase_ = h;
    distance_ = distance;
    speed_ = speed;
    read_[0] = d_l;
    read_[1] = d_r;
    write_gain_ = write_gain;
}

void Modulator::ProcessDelay (const ShortFrame* input, ShortFrame* output)
{
    if (previous_mode_ != mode_)
    {
        TaperTapeAround (tape_, delay_.write_position());
        TaperTapeAround (tape_, doppler_.write_index());
        delay_.StartWriteFade();
    }
    delay_.Process (input, parameters_, previous_parameters_, tape_, output);
}
} // namespace lumen
