#include "lumen/DopplerPanner.h"

#include <algorithm>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"
#include "lumen/TableRead.h"
#include "lumen/TapeSplice.h"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
constexpr int32_t kTapeLength = static_cast<int32_t> (kTapeFrames);
constexpr float kSmoothing = 0.001f; // about 10 ms at 96 kHz

inline int32_t WrapBack (int32_t i)
{
    return i < 0 ? i + kTapeLength : i;
}

// One ear: the frame `delay` frames behind the write index, blended towards the
// frame before it, each slot truncated and then attenuated by distance.
inline ShortFrame ReadEar (const ShortFrame* tape, int32_t write_index, float delay, float attenuation)
{
    const int32_t whole = static_cast<int32_t> (delay);
    const float fraction = delay - static_cast<float> (whole);
    const ShortFrame& a = tape[WrapBack (write_index - whole)];
    const ShortFrame& b = tape[WrapBack (write_index - whole - 1)];
    const int32_t l = static_cast<int32_t> (static_cast<float> (a.l) + fraction * static_cast<float> (b.l - a.l));
    const int32_t r = static_cast<int32_t> (static_cast<float> (a.r) + fraction * static_cast<float> (b.r - a.r));
    ShortFrame result;
    result.l = static_cast<int16_t> (static_cast<float> (l) / attenuation);
    result.r = static_cast<int16_t> (static_cast<float> (r) / attenuation);
    return result;
}
} // namespace

const float DopplerPanner::kMaxDelay[kNumSpaces] = { 100.0f, 1382.0f, 2764.0f, 6910.0f };
const float DopplerPanner::kAttenuation[kNumSpaces] = { 0.5f, 4.0f, 8.0f, 15.0f };

void DopplerPanner::Init()
{
    write_index_ = 0;
    phase_ = 0.0f;
    distance_ = 1.0f;
    pan_ = 1.0f;
    write_gain_ = 1.0f;
}

void DopplerPanner::Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                             ShortFrame* tape, ShortFrame* output)
{
    const size_t space = static_cast<size_t> (std::clamp (parameters.shape, 0, static_cast<int32_t> (kNumSpaces) - 1));
    const float max_delay = kMaxDelay[space];
    const float k = kAttenuation[space];

    constexpr float kSteps = static_cast<float> (kBlockSize);
    float x = 2.0f * previous.knob1 - 1.0f;
    float y = 2.0f * previous.timbre;
    const float x_step = (2.0f * parameters.knob1 - 1.0f - x) / kSteps;
    const float y_step = (2.0f * parameters.timbre - y) / kSteps;
    const float orbit_frequency = 50.0f * parameters.drive[0] * parameters.drive[0] / static_cast<float> (kEngineRate);
    const float radius = parameters.drive[1];

    int32_t w = write_index_;
    float phase = phase_;
    float distance = distance_;
    float pan = pan_;
    float write_gain = write_gain_;

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        x += x_step;
        y += y_step;
        if (write_gain < 1.0f)
        {
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[w].l = static_cast<int16_t> (static_cast<float> (input[n].l) * write_gain);
            tape[w].r = static_cast<int16_t> (static_cast<float> (input[n].r) * write_gain);
        }
        else
            tape[w] = input[n];

        const float sine = lumenkit::Interpolate (lut_sin, phase * 1024.0f);
        const float cosine = lumenkit::Interpolate (lut_sin, phase * 1024.0f + 256.0f);
        const float source_x = std::clamp (radius * sine + x + 0.05f, -1.0f, 1.0f);
        const float source_y = std::clamp (radius * cosine + y, -1.0f, 2.0f);
        const float d = std::sqrt (source_x * source_x + source_y * source_y);

        // A source right at the listener has no direction; it is heard centred
        // rather than dividing by zero.
        const float q = d > 1e-6f ? 0.5f * (1.0f + source_x / d) : 0.5f;
        pan += kSmoothing * (InterpolateUnit (lut_arcsin, q) - pan);
        distance += kSmoothing * (d / kDistanceScale - distance);

        const float base = max_delay * distance;
        const float delay_l = base + (pan > 0.0f ? kEarDelay * pan : 0.0f);
        const float delay_r = base + (pan < 0.0f ? -kEarDelay * pan : 0.0f);
        const float attenuation = 1.0f + k * distance * distance;
        const ShortFrame left = ReadEar (tape, w, delay_l, attenuation);
        const ShortFrame right = ReadEar (tape, w, delay_r, attenuation);

        const float u = 0.5f * (1.0f + pan);
        const float xfade_in = InterpolateUnit (lut_xfade_in, u);
        const float xfade_out = InterpolateUnit (lut_xfade_out, u);
        output[n].l = FloatToShort (xfade_in * static_cast<float> (left.r) + xfade_out * static_cast<float> (left.l), 1.0f);
        output[n].r = FloatToShort (xfade_in * static_cast<float> (right.r) + xfade_out * static_cast<float> (right.l), 1.0f);

        phase += orbit_frequency;
        if (phase >= 1.0f)
            phase -= 1.0f;
        w = w + 1 == kTapeLength ? 0 : w + 1;
    }

    write_index_ = w;
    phase_ = phase;
    distance_ = distance;
    pan_ = pan;
    write_gain_ = write_gain;
}

void Modulator::ProcessDoppler (const ShortFrame* input, ShortFrame* output)
{
    if (previous_mode_ != mode_)
    {
        TaperTapeAround (tape_, delay_.write_position());
        TaperTapeAround (tape_, doppler_.write_index());
        doppler_.StartWriteFade();
    }
    doppler_.Process (input, parameters_, previous_parameters_, tape_, output);
}
} // namespace lumen
