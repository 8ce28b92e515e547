/*
 * Runs a stereo echo on a looped tape whose write and read points move at a variable speed,
 * forwards or backwards, one block of kBlockSize samples per call. Modulator::ProcessDelay hands
 * the input to TapeDelay::Process, which picks the ProcessType instance for straight, analog or
 * crossed feedback. Each instance first tries ProcessPlanned, which treats the block in separate
 * passes, and works sample by sample when a read would meet a frame written in the same block.
 * Both paths carry the same members from block to block, so a change to the sound in one has to be
 * mirrored in the other.
 */
#include "lumen/TapeDelay.h"

#include <algorithm>
#include <cmath>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"
#include "lumen/VectorSelect.h"
#include "lumen/SoftLimit.h"
#include "lumen/TableRead.h"
#include "lumen/TapeSplice.h"
#include "lumenkit/Random.h"

namespace lumen
{
namespace
{
// Signed, because positions and offsets on the tape go below zero before they are wrapped.
constexpr int32_t kTapeLength = static_cast<int32_t> (kTapeFrames);

// 4-point cubic Hermite between x1 and x2 at fraction t.
inline float Hermite (float x0, float x1, float x2, float x3, float t)
{
    // c is the slope at x1, half the distance between its neighbours. The polynomial gives exactly
    // x1 at t = 0 and x2 at t = 1, so successive segments join without a step.
    const float c = (x2 - x0) * 0.5f;
    const float v = x1 - x2;
    const float w = c + v;
    const float a = w + v + (x3 - x1) * 0.5f;
    const float b = w + a;
    return ((a * t - b) * t + c) * t + x1;
}

// Brings a frame index back onto the loop with one addition or subtraction, so i must lie from
// -kTapeLength up to, but not including, 2 * kTapeLength. The callers step at most two frames off
// a valid index.
inline int32_t Wrap (int32_t i)
{
    return i < 0 ? i + kTapeLength : i >= kTapeLength ? i - kTapeLength : i;
}

// Maps the knob to a signed speed from -1 to 1. The cube leaves fine control near standstill at
// the centre: 0.5 gives 0, 0.75 gives 0.5 cubed, or 0.125, and 0 gives full speed backwards.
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
    // The high-pass is the input minus a one-pole low-pass with coefficient kHighPassG. The factor
    // 0.997493 below is 1 / (1 + kHighPassG), so the two numbers have to change together.
    constexpr float kHighPassG = 0.0025132792f;
    constexpr float kPi = 3.14159265358979f;
    constexpr float kBiasOffset = 0.09970469f; // SoftLimit (0.1)
    const float e = read + 0.002f * lumenkit::Random::GetFloat();
    const float lp1 = (kHighPassG * e + high_pass_state) * 0.997493f;
    const float hp = e - lp1;
    high_pass_state = lp1 + kHighPassG * hp;

    // g2 approximates tan (pi * t) by a short polynomial, the usual prewarping of this filter
    // form. At f = 1, t is 1/12 and g2 about 0.2679, which is 8000 Hz at 96 kHz. At f = 0 it is 0
    // and y simply stays at the stored state.
    const float t = f / 12.0f;
    const float t2 = t * t;
    const float g2 = t * (kPi + t2 * (10.108047f + t2 * 55.787388f));
    const float y = (g2 * hp + low_pass_state) / (1.0f + g2);
    low_pass_state = y + g2 * (hp - y);

    // Loop gain rises early and flattens out: f = 0.5 already gives 0.825, f = 1 gives 1.1. At f =
    // 0 the gain is 0, v rests at the bias of 0.1, and the subtraction below brings the feedback
    // back to practically nothing.
    const float k = 1.1f * f * (2.0f - f);
    const float v = 1.4f * k * y + 0.1f;
    return (SoftLimitUnclamped (v) - kBiasOffset) / 1.4f;
}
} // namespace

// Indexed with type - 1 in Process, so the entries have to stay in the order of the enum values.
const TapeDelay::ProcessFn TapeDelay::process_table_[3] = {
    &TapeDelay::ProcessType<TAPE_DELAY_DUAL>,
    &TapeDelay::ProcessType<TAPE_DELAY_ANALOG>,
    &TapeDelay::ProcessType<TAPE_DELAY_PING_PONG>,
};

void TapeDelay::Init()
{
    write_position_ = 0;
    write_phase_ = 0.0f;
    // The distance starts at 0 and not at the knob's value, so after Init the read point glides
    // out from the write head.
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
    // The clamp keeps an out-of-range shape from indexing outside the three-entry table.
    const int32_t type = std::clamp (parameters.shape, static_cast<int32_t> (TAPE_DELAY_DUAL),
                                     static_cast<int32_t> (TAPE_DELAY_PING_PONG));
    (this->*process_table_[type - 1]) (input, parameters, previous, tape, output);
}

// Start values come from the previous block's parameters and the steps lead to the current ones.
// Both loops add the step before using a value, so the last sample of a block lands on the new
// setting and the next block continues from there.
TapeDelay::Ramps TapeDelay::BlockRamps (const Parameters& parameters, const Parameters& previous)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    Ramps r;
    r.distance = Distance (previous.timbre);
    r.speed = Speed (previous.knob1);
    r.feedback = previous.level[0];
    r.level = previous.level[1];
    r.distance_step = (Distance (parameters.timbre) - r.distance) / kSteps;
    r.speed_step = (Speed (parameters.knob1) - r.speed) / kSteps;
    r.feedback_step = (parameters.level[0] - r.feedback) / kSteps;
    r.level_step = (parameters.level[1] - r.level) / kSteps;
    return r;
}

// For each sample the order is fixed: feedback from the previous sample's read, then the write,
// then the new read. A read may therefore pick up a frame written in the same sample.
template <int type>
void TapeDelay::ProcessType (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                             ShortFrame* tape, ShortFrame* output)
{
    Ramps ramps = BlockRamps (parameters, previous);
    // The names bind to the members of Ramps by position, so reordering that struct would silently
    // swap them here and in ProcessPlanned.
    auto& [distance_target, speed_target, feedback, level, distance_step, speed_step, feedback_step, level_step] = ramps;

    // A false return comes before ProcessPlanned has changed a member, the tape or the random
    // sequence, so the loop below can start the block again from the same state.
    if (ProcessPlanned<type> (input, parameters, previous, tape, output))
        return;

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

        // The distance glides with a time constant of 50000 samples, about half a second at 96
        // kHz. It is kept in double because the steps get tiny: near 30000 frames a float has a
        // spacing of about 0.002 and would stop moving some 49 frames short of the target.
        distance += 0.00002 * (static_cast<double> (distance_target) - distance);
        speed += 0.007f * (speed_target - speed);
        // The lower limit keeps 1 / a finite, at most 1000 samples per frame, when the speed
        // passes through zero. The upper limit holds the tape to one frame per sample. A speed of
        // exactly 0 counts as backwards.
        const float a = std::clamp (std::fabs (speed), 0.001f, 1.0f);
        const int32_t direction = speed > 0.0f ? 1 : -1;

        float f_l, f_r;
        if (type == TAPE_DELAY_DUAL)
        {
            // Full feedback gives a loop gain of 1.1, so echoes can build up until the 16-bit
            // conversion at the tape clips them.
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
            // Each call draws one random number. Left goes before right, the draw order
            // ProcessPlanned keeps too.
            f_l = AnalogFeedback (d_l, feedback, high_pass_state_[0], low_pass_state_[0]);
            f_r = AnalogFeedback (d_r, feedback, high_pass_state_[1], low_pass_state_[1]);
        }

        const float in_l = ShortToFloat (input[n].l);
        const float in_r = ShortToFloat (input[n].r);
        // The newest sample goes in at index 3, and a frame is interpolated between indices 1 and
        // 2, so that it has a neighbour on each side.
        for (size_t i = 0; i < 3; ++i)
        {
            history_[i][0] = history_[i + 1][0];
            history_[i][1] = history_[i + 1][1];
        }
        history_[3][0] = in_l + f_l;
        history_[3][1] = in_r + f_r;

        // A slow tape gets a frame only every 1/a samples, so it holds more time.
        const float increment = 1.0f / a;
        // h is the time in samples until the next frame is due. At a = 0.25 the increment is 4: a
        // write at h = 0 leaves 3 after the subtraction below, then 2, 1 and 0, so every fourth
        // sample writes a frame.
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

        // z is the next frame to be written, due in h samples, so the head now stands h * a frames
        // before it. At a = 0.25 this gives z - 0.75, z - 0.5, z - 0.25 and z in turn, a smooth
        // motion between writes. The distance is subtracted whichever way the tape runs.
        float p = static_cast<float> (z) - static_cast<float> (direction) * h * a - static_cast<float> (distance);
        while (p < 0.0f)
            p += static_cast<float> (kTapeLength);
        // This has to follow the loop above: adding the length to a tiny negative p can round to
        // exactly kTapeLength, which would index one past the end.
        while (p >= static_cast<float> (kTapeLength))
            p -= static_cast<float> (kTapeLength);
        const int32_t i1 = static_cast<int32_t> (p);
        const float t = p - static_cast<float> (i1);
        const ShortFrame& x0 = tape[Wrap (i1 - 1)];
        const ShortFrame& x1 = tape[i1];
        const ShortFrame& x2 = tape[Wrap (i1 + 1)];
        const ShortFrame& x3 = tape[Wrap (i1 + 2)];
        // Below a speed of 0.01 the read fades out with the square of the speed, so a nearly
        // stopped tape does not hold a loud constant level. At 0.005 the gain is 0.25, at the
        // minimum of 0.001 it is 0.01. Dividing by 32768 brings the raw 16-bit frames to unit
        // scale.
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

// Returns true when it has rendered the whole block and stored the new state, and false when the
// caller has to do it. Until the last false return it works on local copies alone.
template <int type>
bool TapeDelay::ProcessPlanned (const ShortFrame* __restrict input, const Parameters& parameters,
                                const Parameters& previous, ShortFrame* __restrict tape, ShortFrame* __restrict output)
{
    Ramps ramps = BlockRamps (parameters, previous);
    auto& [distance_target, speed_target, feedback, level, distance_step, speed_step, feedback_step, level_step] = ramps;

    // The heads move independently of the sound: plan the block's writes and
    // reads first. When no read reaches a frame written earlier in the same
    // block, all reads can go first, then the loop and the writes; otherwise
    // (a head distance of a few dozen frames) the block runs sample by sample.
    // The two glides are the long recursions; they run on their own.
    double distance = distance_;
    float speed = speed_;
    float feedbacks[kBlockSize], levels[kBlockSize], speeds[kBlockSize], distances[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        distance_target += distance_step;
        speed_target += speed_step;
        feedback += feedback_step;
        level += level_step;
        feedbacks[n] = feedback;
        levels[n] = level;
        distance += 0.00002 * (static_cast<double> (distance_target) - distance);
        speed += 0.007f * (speed_target - speed);
        speeds[n] = speed;
        // Narrowed only after the glide has advanced in double, as in ProcessType.
        distances[n] = static_cast<float> (distance);
    }
    float rates[kBlockSize], increments[kBlockSize], fades[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float sp = speeds[n];
        // The same limits as in ProcessType, written as plain selects to suit vector code.
        float a = sp < 0.0f ? -sp : sp;
        a = a > 0.001f ? a : 0.001f;
        a = a < 1.0f ? a : 1.0f;
        rates[n] = a;
        increments[n] = 1.0f / a;
        const float fade = a * 100.0f < 1.0f ? a * 100.0f : 1.0f;
        fades[n] = fade * fade / 32768.0f;
    }

    // The write head: at most one frame per sample (the tape never runs faster
    // than the engine rate).
    int32_t z = write_position_;
    float h = write_phase_;
    float write_gain = write_gain_;
    float write_h[kBlockSize], write_gains[kBlockSize], phases[kBlockSize];
    int32_t write_at[kBlockSize]; // -1 where the slow tape writes nothing
    int32_t heads[kBlockSize], lowest[kBlockSize], highest[kBlockSize];
    // Starts as an empty range. The first write, at offset 0, pulls both ends to 0, and from then
    // on the range grows in whichever direction the tape moves.
    int32_t low = 1, high = -1; // offsets from the first write position written so far
    int32_t offset = 0;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const int32_t direction = speeds[n] > 0.0f ? 1 : -1;
        write_at[n] = -1;
        if (h < 1.0f)
        {
            write_gain = std::min (1.0f, write_gain + kTapeSpliceStep);
            write_at[n] = z;
            write_h[n] = h;
            write_gains[n] = write_gain;
            low = std::min (low, offset);
            high = std::max (high, offset);
            h += increments[n];
            z = Wrap (z + direction);
            offset += direction;
            if (h < 1.0f)
                return false; // more than one frame in a sample: not planned for
        }
        h -= 1.0f;
        heads[n] = z;
        phases[n] = h;
        // The range includes the write of sample n itself, because ProcessType writes before it
        // reads within a sample.
        lowest[n] = low;
        highest[n] = high;
    }

    // Read positions; none may meet a frame written earlier in this block.
    float read_at[kBlockSize];
    // Gathered with bitwise operators and tested once after the loop, so the loop has no branch.
    int32_t meets = 0;
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        const float direction = speeds[n] > 0.0f ? 1.0f : -1.0f;
        // Within one tape length of the range: a single wrap each way at most.
        float p = static_cast<float> (heads[n]) - direction * phases[n] * rates[n] - distances[n];
        // The positions wrap in the same order as in ProcessType: first up from below zero, then
        // down, which also catches a sum rounded to the full length.
        p = p < 0.0f ? p + static_cast<float> (kTapeLength) : p;
        p = p >= static_cast<float> (kTapeLength) ? p - static_cast<float> (kTapeLength) : p;
        read_at[n] = p;
        // The four frames around the read, as offsets from the first write
        // position in (-L/2, L/2].
        int32_t first = static_cast<int32_t> (p) - 1 - write_position_;
        first = first > kTapeLength / 2 ? first - kTapeLength : first;
        first = first <= -kTapeLength / 2 ? first + kTapeLength : first;
        // Two ranges overlap when each begins no later than the other ends. At full speed
        // forwards, sample 20 has written offsets 0 to 20. A distance of 10 reads offsets 10 to 13
        // and meets them, while a distance of 200 reads -180 to -177 and does not.
        meets |= (first <= highest[n]) & (first + 3 >= lowest[n]);
    }
    if (meets != 0)
        return false;

    // Reads: the tape as it stood before this block's writes.
    float d_l[kBlockSize + 1], d_r[kBlockSize + 1];
    // The reads are stored one place late: entry n is the read that feeds sample n back, entry n +
    // 1 the one that sample n outputs. Entry 0 is the last read of the previous block.
    d_l[0] = read_[0];
    d_r[0] = read_[1];
    {
        int32_t index[4][kBlockSize];
        float t[kBlockSize];
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float p = read_at[n];
            const int32_t i1 = static_cast<int32_t> (p);
            t[n] = p - static_cast<float> (i1);
            index[0][n] = Wrap (i1 - 1);
            index[1][n] = i1;
            index[2][n] = Wrap (i1 + 1);
            index[3][n] = Wrap (i1 + 2);
        }
        // Fetching the scattered frames is kept apart from the interpolation, which then runs over
        // plain consecutive arrays.
        float x[4][2][kBlockSize];
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            for (size_t k = 0; k < 4; ++k)
            {
                const ShortFrame frame = tape[index[k][n]];
                x[k][0][n] = frame.l;
                x[k][1][n] = frame.r;
            }
        }
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float q = fades[n];
            const float tn = t[n];
            d_l[n + 1] = q * Hermite (x[0][0][n], x[1][0][n], x[2][0][n], x[3][0][n], tn);
            d_r[n + 1] = q * Hermite (x[0][1][n], x[1][1][n], x[2][1][n], x[3][1][n], tn);
        }
    }

    // What goes onto the tape: input plus the loop, fed by the previous read.
    float in_l[kBlockSize], in_r[kBlockSize];
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        in_l[n] = ShortToFloat (input[n].l);
        in_r[n] = ShortToFloat (input[n].r);
    }
    // The block's history in one line: sample n adds entry n + 3 and interpolates over entries n
    // to n + 3, in place of shifting history_ each time. The oldest saved entry is left out
    // because the first shift would drop it.
    float history_l[kBlockSize + 3], history_r[kBlockSize + 3];
    for (size_t i = 0; i < 3; ++i)
    {
        history_l[i] = history_[i + 1][0];
        history_r[i] = history_[i + 1][1];
    }
    if (type == TAPE_DELAY_ANALOG)
    {
        // The analog loop of AnalogFeedback, pulled apart: the noise in its draw
        // order (left, right, sample by sample) and the knob-dependent terms
        // first, then the two filter recursions, then the saturation.
        constexpr float kHighPassG = 0.0025132792f;
        constexpr float kPi = 3.14159265358979f;
        constexpr float kBiasOffset = 0.09970469f; // SoftLimit (0.1)
        float noise[2][kBlockSize], g2[kBlockSize], gain[kBlockSize];
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            noise[0][n] = lumenkit::Random::GetFloat();
            noise[1][n] = lumenkit::Random::GetFloat();
        }
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float f = feedbacks[n];
            const float t = f / 12.0f;
            const float t2 = t * t;
            g2[n] = t * (kPi + t2 * (10.108047f + t2 * 55.787388f));
            // This is the factor 1.4 * k of AnalogFeedback, worked out per sample ahead of the
            // recursions.
            gain[n] = 1.4f * (1.1f * f * (2.0f - f));
        }
        float y[2][kBlockSize];
        const float* reads[2] = { d_l, d_r };
        float s1[2] = { high_pass_state_[0], high_pass_state_[1] };
        float s2[2] = { low_pass_state_[0], low_pass_state_[1] };
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float g = g2[n];
            for (size_t c = 0; c < 2; ++c) // both channels' recursions side by side
            {
                const float e = reads[c][n] + 0.002f * noise[c][n];
                const float lp1 = (kHighPassG * e + s1[c]) * 0.997493f;
                const float hp = e - lp1;
                s1[c] = lp1 + kHighPassG * hp;
                const float out = (g * hp + s2[c]) / (1.0f + g);
                s2[c] = out + g * (hp - out);
                y[c][n] = out;
            }
        }
        for (size_t c = 0; c < 2; ++c)
        {
            high_pass_state_[c] = s1[c];
            low_pass_state_[c] = s2[c];
        }
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float v_l = gain[n] * y[0][n] + 0.1f;
            const float v_r = gain[n] * y[1][n] + 0.1f;
            history_l[n + 3] = in_l[n] + (SoftLimitUnclamped (v_l) - kBiasOffset) / 1.4f;
            history_r[n + 3] = in_r[n] + (SoftLimitUnclamped (v_r) - kBiasOffset) / 1.4f;
        }
    }
    else
    {
        // Only the source of the feedback differs between the two remaining types: ping-pong feeds
        // each side from the other side's read.
        const float* cross_l = type == TAPE_DELAY_PING_PONG ? d_r : d_l;
        const float* cross_r = type == TAPE_DELAY_PING_PONG ? d_l : d_r;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float k = 1.1f * feedbacks[n];
            history_l[n + 3] = in_l[n] + k * cross_l[n];
            history_r[n + 3] = in_r[n] + k * cross_r[n];
        }
    }

    {
        int16_t value[2][kBlockSize];
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            const float g = write_gains[n];
            const float hn = write_h[n];
            const float l = Hermite (history_l[n], history_l[n + 1], history_l[n + 2], history_l[n + 3], hn);
            const float r = Hermite (history_r[n], history_r[n + 1], history_r[n + 2], history_r[n + 3], hn);
            value[0][n] = ScaledToShort ((g * l) * 32768.0f);
            value[1][n] = ScaledToShort ((g * r) * 32768.0f);
        }
        // The stores must stay in sample order. If the tape turns round within the block, the head
        // passes over frames it has just written, and the later sample has to win. Samples marked
        // -1 store nothing.
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            if (write_at[n] >= 0)
            {
                tape[write_at[n]].l = value[0][n];
                tape[write_at[n]].r = value[1][n];
            }
        }
    }

    float xfade_in[kBlockSize], xfade_out[kBlockSize];
    // With a steady level one table lookup serves the whole block.
    if (level_step != 0.0f)
    {
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            xfade_in[n] = InterpolateUnit (lut_xfade_in, levels[n]);
            xfade_out[n] = InterpolateUnit (lut_xfade_out, levels[n]);
        }
    }
    else
    {
        std::fill (xfade_in, xfade_in + kBlockSize, InterpolateUnit (lut_xfade_in, parameters.level[1]));
        std::fill (xfade_out, xfade_out + kBlockSize, InterpolateUnit (lut_xfade_out, parameters.level[1]));
    }
    // The dry input and the read of the same sample are mixed here, and the analog type saturates
    // the mix a second time, after the saturation in its loop.
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        float out_l = in_l[n] * xfade_out[n] + d_l[n + 1] * xfade_in[n];
        float out_r = in_r[n] * xfade_out[n] + d_r[n + 1] * xfade_in[n];
        if (type == TAPE_DELAY_ANALOG)
        {
            out_l = SoftLimitUnclamped (out_l);
            out_r = SoftLimitUnclamped (out_r);
        }
        output[n].l = ScaledToShort (out_l * 32768.0f);
        output[n].r = ScaledToShort (out_r * 32768.0f);
    }

    // Keeps the last four entries, up to kBlockSize + 2, so that either path can carry on with the
    // next block.
    for (size_t i = 0; i < 4; ++i)
    {
        history_[i][0] = history_l[kBlockSize - 1 + i];
        history_[i][1] = history_r[kBlockSize - 1 + i];
    }
    write_position_ = z;
    write_phase_ = h;
    distance_ = distance;
    speed_ = speed;
    read_[0] = d_l[kBlockSize];
    read_[1] = d_r[kBlockSize];
    write_gain_ = write_gain;
    return true;
}

void Modulator::ProcessDelay (const ShortFrame* input, ShortFrame* output)
{
    // On entering this mode the tape is tapered around both write positions, since doppler_ has an
    // index into the same memory. This has to happen before Process moves the delay's head away
    // from the seam.
    if (previous_mode_ != mode_)
    {
        TaperTapeAround (tape_, delay_.write_position());
        TaperTapeAround (tape_, doppler_.write_index());
        delay_.StartWriteFade();
    }
    delay_.Process (input, parameters_, previous_parameters_, tape_, output);
}
} // namespace lumen
