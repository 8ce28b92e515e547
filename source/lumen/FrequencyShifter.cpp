/*
 * Moves every frequency in a signal up or down by the same number of hertz, by multiplying two
 * 90-degree-apart copies of the input with an oscillator pair. Per block, the target frequency and
 * waveform are worked out first, then the oscillator buffers are filled, and only then does one of
 * four ProcessBlock variants read them. Oscillator phase, all-pass history and the feedback sample
 * carry over between blocks, while parameters ramp linearly from the previous block's values to
 * the new ones.
 */
#include "lumen/FrequencyShifter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "lumen/Modulator.h"
#include "lumen/Resources.h"
#include "lumen/SampleConversion.h"
#include "lumen/SoftLimit.h"
#include "lumen/TableRead.h"
#include "lumenkit/Units.h"

namespace lumen
{
namespace
{
// Two chains of first-order all-passes whose outputs stay 90 degrees apart over
// the audio band: even stages form path A, odd stages path B.
constexpr float kStageCoefficient[FrequencyShifter::kNumStages] = {
    -0.99991745f, -0.99971604f, -0.99938977f, -0.99879527f, -0.99767184f, -0.99552798f,
    -0.99143153f, -0.98361999f, -0.96880168f, -0.94097668f, -0.88971472f, -0.79847848f,
    -0.64546841f, -0.41181087f, -0.097256668f, 0.27753863f,  0.71763569f
};

constexpr float kOneOverEngineRate = 1.0f / static_cast<float> (kEngineRate);
} // namespace

// Has to run before the first Process, since both the oscillator and the all-pass chains continue
// from stored state. With frequency_ at 0, the first block glides from no shift to its target.
void FrequencyShifter::Init()
{
    phase_ = 0.0f;
    frequency_ = 0.0f;
    wave_position_ = 0.0f;
    feedback_ = 0.0f;
    std::fill (std::begin (previous_input_), std::end (previous_input_), 0.0f);
    std::fill (std::begin (previous_output_), std::end (previous_output_), 0.0f);
    std::fill (std::begin (in_phase_), std::end (in_phase_), 0.0f);
    std::fill (std::begin (quadrature_), std::end (quadrature_), 0.0f);
}

// Returns a signed frequency in cycles per sample, with no shift at 0.5. The two curves meet at u
// = 0.4, where 62.5 * 0.064 = 4 Hz. A shift of 0.25 gives u = 0.5, hence 18 semitones above 4 Hz,
// about -11.3 Hz after the sign.
float FrequencyShifter::TargetFrequency (float shift)
{
    // A cubic crawl up to 4 Hz around the centre, then exponential up to
    // 4 Hz * 2^9 = 2048 Hz at either end.
    const float u = std::fabs (shift - 0.5f) * 2.0f;
    const float sign = shift >= 0.5f ? 1.0f : -1.0f;
    const float hz = u <= 0.4f ? 62.5f * u * u * u : 4.0f * lumenkit::SemitonesToRatio ((u - 0.4f) * 180.0f);
    return std::clamp (sign * hz * kOneOverEngineRate, -0.25f, 0.25f);
}

// Fills in_phase_ and quadrature_ for the block. A negative frequency runs the phase backwards,
// which swaps the direction of the shift, so the ramp can pass through zero without a jump.
void FrequencyShifter::RenderOscillator (float target_frequency, float target_position)
{
    const float frequency_step = (target_frequency - frequency_) / static_cast<float> (kBlockSize);
    if (wave_position_ == 0.0f && target_position == 0.0f)
    {
        // The sine pair alone, as the blend below would give with a fraction of 0.
        float phase = phase_;
        for (size_t n = 0; n < kBlockSize; ++n)
        {
            frequency_ += frequency_step;
            phase += frequency_;
            if (phase <= 0.0f)
                phase += 1.0f;
            // Also catches a tiny negative phase that rounds to exactly 1 when 1 is added, which
            // would put x at 1024.
            if (phase >= 1.0f)
                phase -= 1.0f;
            const float x = phase * 1024.0f;
            in_phase_[n] = lumenkit::Interpolate (wav_table[0], x);
            quadrature_[n] = lumenkit::Interpolate (wav_table[1], x);
        }
        phase_ = phase;
        return;
    }

    const float position_step = (target_position - wave_position_) / static_cast<float> (kBlockSize);
    for (size_t n = 0; n < kBlockSize; ++n)
    {
        frequency_ += frequency_step;
        wave_position_ += position_step;
        phase_ += frequency_;
        // Both tests in turn: a phase of exactly 0 would otherwise become 1 and
        // index past the end of the wave tables.
        if (phase_ <= 0.0f)
            phase_ += 1.0f;
        if (phase_ >= 1.0f)
            phase_ -= 1.0f;

        const float x = phase_ * 1024.0f;
        // Staying just under 2 keeps pair at 0 or 1, so waves[3] reaches no further than
        // wav_table[5]. Position 0.5 gives 0.99995: pair 0, blended almost wholly into the second
        // pair. The clamp absorbs rounding overshoot of the ramp.
        const float position = 1.9999f * std::clamp (wave_position_, 0.0f, 1.0f);
        const int32_t pair = static_cast<int32_t> (position);
        const float blend = position - static_cast<float> (pair);
        const float* const* waves = &wav_table[2 * pair];
        const float i_1 = lumenkit::Interpolate (waves[0], x);
        const float q_1 = lumenkit::Interpolate (waves[1], x);
        const float i_2 = lumenkit::Interpolate (waves[2], x);
        const float q_2 = lumenkit::Interpolate (waves[3], x);
        in_phase_[n] = i_1 + blend * (i_2 - i_1);
        quadrature_[n] = q_1 + blend * (q_2 - q_1);
    }
}

void FrequencyShifter::Process (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                                ShortFrame* output)
{
    // Shapes 1, 2 and 3 map to positions 0, 0.5 and 1.
    const float target_position = static_cast<float> (parameters.shape - 1) * 0.5f;
    RenderOscillator (TargetFrequency (parameters.shift), target_position);

    // Without feedback in this block the loop through fb is cut, so successive
    // samples no longer wait for each other; with a still balance knob the
    // crossfade curves are read once.
    const bool feedback = previous.level[0] != 0.0f || parameters.level[0] != 0.0f;
    const bool ramp_balance = previous.timbre != parameters.timbre;
    (this->*process_table_[feedback ? 1 : 0][ramp_balance ? 1 : 0]) (input, parameters, previous, output);
}

// Indexed [feedback][ramp_balance], so the order of the entries must match the template arguments.
const FrequencyShifter::ProcessFn FrequencyShifter::process_table_[2][2] = {
    { &FrequencyShifter::ProcessBlock<false, false>, &FrequencyShifter::ProcessBlock<false, true> },
    { &FrequencyShifter::ProcessBlock<true, false>, &FrequencyShifter::ProcessBlock<true, true> },
};

// Reads input[n] before writing output[n], so the two may be the same buffer.
template <bool feedback, bool ramp_balance>
void FrequencyShifter::ProcessBlock (const ShortFrame* input, const Parameters& parameters, const Parameters& previous,
                                     ShortFrame* output)
{
    constexpr float kSteps = static_cast<float> (kBlockSize);
    const float balance_step = (parameters.timbre - previous.timbre) / kSteps;
    const float feedback_step = (parameters.level[0] - previous.level[0]) / kSteps;
    const float level_step = (parameters.level[1] - previous.level[1]) / kSteps;
    float balance = previous.timbre;
    float feedback_amount = previous.level[0];
    float level = previous.level[1];
    float fb = feedback_;

    // These values stand for the whole block when the balance is still; otherwise each sample
    // replaces them.
    float xfade_in = InterpolateUnit (lut_xfade_in, parameters.timbre);
    float xfade_out = InterpolateUnit (lut_xfade_out, parameters.timbre);

    float x1[kNumStages], y1[kNumStages];
    std::copy (std::begin (previous_input_), std::end (previous_input_), x1);
    std::copy (std::begin (previous_output_), std::end (previous_output_), y1);

    for (size_t n = 0; n < kBlockSize; ++n)
    {
        balance += balance_step;
        feedback_amount += feedback_step;
        level += level_step;

        // The channels are summed, not averaged, so two at -32768 give -2.
        const float x = static_cast<float> (input[n].l + input[n].r) / 32768.0f;
        float y = x;
        if (feedback)
        {
            // Applying the curve twice makes the low end of the knob steep: 0.5 becomes 0.75, then
            // 0.9375. Both 0 and 1 stay where they are.
            const float c = feedback_amount * (2.0f - feedback_amount);
            const float g = c * (2.0f - c);
            const float centred = balance - 0.5f;
            // The feedback grows by up to half towards either end of the balance, where centred
            // squared is 0.25.
            const float s = x + g * fb * (1.0f + 2.0f * centred * centred);
            y = x + g * (SoftLimit (s) - x);
        }

        // c (in - y1) + x1, with the part that depends only on the last sample
        // taken first: along the chain each stage then costs one multiply-add.
        float a = y;
        float b = y;
        for (size_t stage = 0; stage < kNumStages; stage += 2)
        {
            const float out = kStageCoefficient[stage] * a + (x1[stage] - kStageCoefficient[stage] * y1[stage]);
            // The stage's input has to be stored before a is overwritten with its output.
            x1[stage] = a;
            y1[stage] = out;
            a = out;
        }
        for (size_t stage = 1; stage < kNumStages; stage += 2)
        {
            const float out = kStageCoefficient[stage] * b + (x1[stage] - kStageCoefficient[stage] * y1[stage]);
            x1[stage] = b;
            y1[stage] = out;
            b = out;
        }

        const float u = a * in_phase_[n];
        const float v = b * quadrature_[n];
        // By the angle-sum identities, one combination carries the upward shift and the other the
        // downward: 1000 Hz shifted by 100 Hz gives 1100 and 900 Hz.
        const float difference = u - v;
        const float sum = u + v;
        if (ramp_balance)
        {
            xfade_in = InterpolateUnit (lut_xfade_in, balance);
            xfade_out = InterpolateUnit (lut_xfade_out, balance);
        }
        const float wet_left = difference * xfade_in + sum * xfade_out;
        const float wet_right = sum * xfade_in + difference * xfade_out;
        // A one-pole low-pass of the left output, used by the next sample. It runs even with
        // feedback off, so turning feedback on picks up a current value.
        fb += 0.2f * (wet_left - fb);

        const float dry = 1.0f - level;
        // At level 0 both channels carry the same mono sum x; at level 1 only the shifted signal
        // remains.
        output[n].l = FloatToShort (wet_left + dry * (x - wet_left));
        output[n].r = FloatToShort (wet_right + dry * (x - wet_right));
    }
    // The next block resumes from these, so leaving one out would break the signal at the block
    // boundary.
    feedback_ = fb;
    std::copy (x1, x1 + kNumStages, previous_input_);
    std::copy (y1, y1 + kNumStages, previous_output_);
}

void Modulator::ProcessFrequencyShifter (const ShortFrame* input, ShortFrame* output)
{
    frequency_shifter_.Process (input, parameters_, previous_parameters_, output);
}
} // namespace lumen
