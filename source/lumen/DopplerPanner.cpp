#include "lumen/DopplerPanner.h"

#include <algorithm>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"
#include "lumen/VectorSelect.h"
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

void DopplerPanner::Process (const ShortFrame* __restrict input, const Parameters& parameters,
                             const Parameters& previous, ShortFrame* __restrict tape, ShortFrame* __restrict output)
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

    // The recording depends on nothing but the input, and no read of this block
    // reaches a frame written later in it (the longest delay is far below a
    // tape length minus a block), so the whole block is put down first.
    const int32_t w0 = write_index_;
    if (write_gain_ < 1.0f)
    {
        float write_gain = write_gain_;
        int32_t w = w0;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            tape[w].l = static_cast<int16_t> (static_cast<float> (input[n].l) * write_gain);
            tape[w].r = static_cast<int16_t> (static_cast<float> (input[n].r) * write_gain);
            w = w + 1 == kTapeLength ? 0 : w + 1;
        }
        write_gain_ = write_gain;
    }
    else
    {
        const size_t first = std::min (kBlockSize, static_cast<size_t> (kTapeLength - w0));
        std::copy (input, input + first, tape + w0);
        std::copy (input + first, input + kBlockSize, tape);
    }

    // The source's path over the block: the accumulations stay serial, the
    // geometry then runs as one loop.
    float phases[kBlockSize], xs[kBlockSize], ys[kBlockSize];
    float phase = phase_;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        x += x_step;
        y += y_step;
        xs[n] = x;
        ys[n] = y;
        phases[n] = phase;
        phase += orbit_frequency;
        phase = phase >= 1.0f ? phase - 1.0f : phase;
    }

    // Square roots on their own: with errno semantics they cannot join a vector loop.
    float source_xs[kBlockSize], squares[kBlockSize], ds[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float sine = lumenkit::Interpolate (lut_sin, phases[n] * 1024.0f);
        const float cosine = lumenkit::Interpolate (lut_sin, phases[n] * 1024.0f + 256.0f);
        float source_x = radius * sine + xs[n] + 0.05f;
        source_x = source_x < -1.0f ? -1.0f : source_x;
        source_x = source_x > 1.0f ? 1.0f : source_x;
        float source_y = radius * cosine + ys[n];
        source_y = source_y < -1.0f ? -1.0f : source_y;
        source_y = source_y > 2.0f ? 2.0f : source_y;
        source_xs[n] = source_x;
        squares[n] = source_x * source_x + source_y * source_y;
    }
    for (size_t n = 0; n < kBlockSize; ++n)
        ds[n] = std::sqrt (squares[n]);

    float qs[kBlockSize], pan_target[kBlockSize], distance_target[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float d = ds[n];
        const float source_x = source_xs[n];
        // A source right at the listener has no direction; it is heard centred
        // rather than dividing by zero.
        const bool directed = d > 1e-6f;
        const float q = 0.5f * (1.0f + source_x / (directed ? d : 1.0f));
        qs[n] = directed ? q : 0.5f;
        distance_target[n] = d / kDistanceScale;
    }
    for (size_t n = 0; n < kBlockSize; ++n)
        pan_target[n] = InterpolateUnit (lut_arcsin, qs[n]);

    // The two followers are the only recursions left.
    float pans[kBlockSize], distances[kBlockSize];
    float distance = distance_;
    float pan = pan_;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        pan += kSmoothing * (pan_target[n] - pan);
        distance += kSmoothing * (distance_target[n] - distance);
        pans[n] = pan;
        distances[n] = distance;
    }

    // Read positions and weights as one loop, the tape and curve reads as plain
    // loads, the blends and attenuation as another loop.
    int32_t index[4][kBlockSize]; // left ear at, before; right ear at, before
    int32_t curve_index[kBlockSize];
    float fraction[2][kBlockSize], curve_fraction[kBlockSize], attenuations[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const int32_t w_raw = w0 + static_cast<int32_t> (n);
        const int32_t w = w_raw >= kTapeLength ? w_raw - kTapeLength : w_raw;
        const float p = pans[n];
        const float dist = distances[n];
        const float base = max_delay * dist;
        const float ear_l = kEarDelay * p;
        const float ear_r = -kEarDelay * p;
        const float delay_l = base + (p > 0.0f ? ear_l : 0.0f);
        const float delay_r = base + (p < 0.0f ? ear_r : 0.0f);
        attenuations[n] = 1.0f + k * dist * dist;
        const int32_t whole_l = static_cast<int32_t> (delay_l);
        const int32_t whole_r = static_cast<int32_t> (delay_r);
        fraction[0][n] = delay_l - static_cast<float> (whole_l);
        fraction[1][n] = delay_r - static_cast<float> (whole_r);
        index[0][n] = WrapBack (w - whole_l);
        index[1][n] = WrapBack (w - whole_l - 1);
        index[2][n] = WrapBack (w - whole_r);
        index[3][n] = WrapBack (w - whole_r - 1);

        // InterpolateUnit's position, kept apart from its reads.
        float x_u = 0.5f * (1.0f + p) * 256.0f;
        x_u = x_u < 0.0f ? 0.0f : x_u > 256.0f ? 256.0f : x_u;
        int32_t j = static_cast<int32_t> (x_u);
        j = j > 255 ? 255 : j;
        curve_index[n] = j;
        curve_fraction[n] = x_u - static_cast<float> (j);
    }

    int32_t slots[8][kBlockSize];
    float curves[4][kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        for (size_t e = 0; e < 4; ++e)
        {
            const ShortFrame frame = tape[index[e][n]];
            slots[2 * e][n] = frame.l;
            slots[2 * e + 1][n] = frame.r;
        }
        const int32_t j = curve_index[n];
        curves[0][n] = lut_xfade_in[j];
        curves[1][n] = lut_xfade_in[j + 1];
        curves[2][n] = lut_xfade_out[j];
        curves[3][n] = lut_xfade_out[j + 1];
    }

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        // One ear: the frame `delay` frames behind the write index blended
        // towards the frame before it, each slot truncated, then attenuated by
        // distance and truncated again.
        const float attenuation = attenuations[n];
        float ear[2][2];
        for (size_t e = 0; e < 2; ++e)
        {
            const float f = fraction[e][n];
            const int32_t a_l = slots[4 * e][n], a_r = slots[4 * e + 1][n];
            const int32_t b_l = slots[4 * e + 2][n], b_r = slots[4 * e + 3][n];
            const int32_t l = static_cast<int32_t> (static_cast<float> (a_l) + f * static_cast<float> (b_l - a_l));
            const int32_t r = static_cast<int32_t> (static_cast<float> (a_r) + f * static_cast<float> (b_r - a_r));
            ear[e][0] = static_cast<float> (static_cast<int16_t> (static_cast<float> (l) / attenuation));
            ear[e][1] = static_cast<float> (static_cast<int16_t> (static_cast<float> (r) / attenuation));
        }
        const float cf = curve_fraction[n];
        const float in_0 = curves[0][n], in_1 = curves[1][n], out_0 = curves[2][n], out_1 = curves[3][n];
        const float xfade_in = in_0 + cf * (in_1 - in_0);
        const float xfade_out = out_0 + cf * (out_1 - out_0);
        output[n].l = ScaledToShort (xfade_in * ear[0][1] + xfade_out * ear[0][0]);
        output[n].r = ScaledToShort (xfade_in * ear[1][1] + xfade_out * ear[1][0]);
    }

    write_index_ = w0 + static_cast<int32_t> (kBlockSize) >= kTapeLength ? w0 + static_cast<int32_t> (kBlockSize) - kTapeLength
                                                                        : w0 + static_cast<int32_t> (kBlockSize);
    phase_ = phase;
    distance_ = distance;
    pan_ = pan;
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
