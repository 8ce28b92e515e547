// The modulator's step for each single effect: which input stage feeds it,
// which parameters it reads (this block's or the previous block's) and how it
// hands the shared tape and memory over between modes.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "lumen/effects/BitCrusher.h"
#include "lumen/effects/TapeSplice.h"
#include "lumen/modulator/Modulator.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/VectorSelect.h"

namespace lumen
{
void Modulator::ProcessFilter (const ShortFrame* input, ShortFrame* output)
{
    // The filter reads only the two channels: no input sum.
    const Parameters& p = previous_parameters_;
    if (dual_filter_)
    {
        ApplyAmplifiers (parameters_.input_gain[0], 1.0f, parameters_.input_gain[1], 1.0f, input, false);
        filter_.SetKnobs (0, p.knob1, p.knob3);
        filter_.SetKnobs (1, p.cutoff2, p.knob4);
    }
    else
    {
        ApplyAmplifiers (parameters_.drive[0], 1.0f, parameters_.drive[1], 1.0f, input, false);
        const float resonance = p.cutoff2 / 1.5f;
        filter_.SetKnobs (0, p.knob1, resonance);
        filter_.SetKnobs (1, p.knob1, resonance);
    }

    const int32_t shape = parameters_.shape < 0 ? 0 : parameters_.shape;
    filter_.set_mode (shape + (dual_filter_ ? 0 : 4));
    filter_.ProcessToFrames (channel_[0], channel_[1], output);
}

void Modulator::ProcessEnsemble (const ShortFrame* input, ShortFrame* output)
{
    ApplyAmplifiers (parameters_.drive[0], 1.0f, parameters_.drive[1], 1.0f, input, false);
    ensemble_.Process (previous_parameters_.knob1, previous_parameters_.timbre, channel_[0], channel_[1],
                       output, memory_);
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
    ApplyAmplifiers (parameters_.input_gain[0], 1.0f, parameters_.input_gain[1], 1.0f, input, false);
    reverb_.Process (channel_[0], channel_[1], previous_parameters_, parameters_.shape, memory_, output);
}

void Modulator::ProcessFrequencyShifter (const ShortFrame* input, ShortFrame* output)
{
    frequency_shifter_.Process (input, parameters_, previous_parameters_, output);
}

void Modulator::ProcessBitcrusher (const ShortFrame* input, ShortFrame* output)
{
    const float* carrier = ApplyCarrierInputStage (input, false); // writes the frames itself
    BitCrusher::Process (previous_parameters_.algorithm, parameters_.algorithm,
                         BitCrusher::CrossAmount (previous_parameters_.timbre),
                         BitCrusher::CrossAmount (parameters_.timbre), carrier, channel_[1], output);
}

void Modulator::ProcessWavefolder (const ShortFrame* input, ShortFrame* output)
{
    // Rescaled in place, so next block's ramps start from the rescaled values.
    parameters_.algorithm = 0.005f + 0.695f * parameters_.algorithm;
    parameters_.timbre = 0.7f + 0.3f * parameters_.timbre;

    const float* carrier = ApplyCarrierInputStage (input, true);

    // On entry from another mode (or after Init) the previous values are raw
    // knobs: held to the rescaled ranges, so the ramp never divides by a gain near
    // zero, which would burst to full scale.
    const float previous_order = std::min (std::max (previous_parameters_.algorithm, 0.005f), 0.7f);
    const float previous_timbre = std::min (std::max (previous_parameters_.timbre, 0.7f), 1.0f);
    float main[kBlockSize];
    wavefolder_.Process (
        previous_order, parameters_.algorithm, Wavefolder::GainCurve (previous_order, previous_timbre),
        Wavefolder::GainCurve (parameters_.algorithm, parameters_.timbre), carrier, channel_[1], main);

    WriteFrames (main, 32768.0f, aux_, 16384.0f, output);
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

void Modulator::ProcessDelay (const ShortFrame* input, ShortFrame* output)
{
    if (previous_mode_ != mode_)
    {
        TaperTapeAround (tape_, delay_.write_position());
        TaperTapeAround (tape_, doppler_.write_index());
        delay_.StartWriteFade();
    }
    delay_.Process (input, parameters_, previous_parameters_, tape_, output, random_);
}
} // namespace lumen
