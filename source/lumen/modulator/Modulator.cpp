/*
 * Runs one block at a time: a bypass copy or a pending memory clear comes first, then the step for
 * the current mode, then the parameters and mode are saved as history for the next block. Steps
 * ramp from the saved parameters to the current ones and compare the saved mode with the current
 * one to notice that they have just been entered. Init must run before the first block, and the
 * borrowed memory must outlive its use here. The input stages below fill the shared work buffers
 * that the steps read.
 */
#include "lumen/modulator/Modulator.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lumen/blocks/SampleConversion.h"

namespace lumen
{
void Modulator::Init (float sample_rate, uint16_t* memory)
{
    (void)sample_rate; // every constant of the engine assumes 96 kHz
    bypass_ = false;
    clear_memory_ = false;
    dual_filter_ = false;
    mode_ = MODE_META;
    // Matches no runnable mode, so the first block counts as an entry and a reverb, doppler or
    // delay step does its hand-over work.
    previous_mode_ = MODE_LAST;
    // Leaves shape at 0, which selects the input frames as carrier until parameters are loaded.
    std::memset (&parameters_, 0, sizeof (parameters_));
    std::memset (&previous_parameters_, 0, sizeof (previous_parameters_));
    previous_parameters_.note = 48.0f;

    memory_ = memory;
    std::memset (memory_, 0, kMemoryWords * sizeof (uint16_t));

    for (auto& amplifier : amplifier_)
        amplifier.Init();
    std::fill (std::begin (carrier_), std::end (carrier_), 0.0f);
    std::fill (std::begin (aux_), std::end (aux_), 0.0f);
    for (auto& block : channel_)
        std::fill (std::begin (block), std::end (block), 0.0f);
    for (auto& block : oversampled_)
        std::fill (std::begin (block), std::end (block), 0.0f);

    for (auto& oscillator : oscillator_)
        oscillator.Init();
    for (auto& src : src_up_)
        src.Init();
    src_down_.Init();
    vocoder_.Init();

    frequency_shifter_.Init();
    delay_.Init();
    doppler_.Init();
    wavefolder_.Init();
    filter_.Init();
    ensemble_.Init();
    reverb_.Init();
    std::memset (tape_, 0, sizeof (tape_));
    random_.Seed (lumenkit::Random::kSeed);
}

void Modulator::Process (const ShortFrame* input, ShortFrame* output, size_t size)
{
    (void)size; // a block is always 60 frames
    // Returns before the history is saved: a mode change made during bypass is still seen as an
    // entry afterwards, and a pending clear waits.
    if (bypass_)
    {
        std::copy (input, input + kBlockSize, output);
        return;
    }

    // One-shot request, served before the dispatch so that this block's step already reads zeros.
    if (clear_memory_)
    {
        std::memset (memory_, 0, kMemoryWords * sizeof (uint16_t));
        reverb_.ResetWritePosition();
        clear_memory_ = false;
    }

    switch (mode_)
    {
    case MODE_FILTER:
        ProcessFilter (input, output);
        break;
    case MODE_ENSEMBLE:
        ProcessEnsemble (input, output);
        break;
    case MODE_REVERB:
        ProcessReverb (input, output);
        break;
    case MODE_FREQUENCY_SHIFTER:
        ProcessFrequencyShifter (input, output);
        break;
    case MODE_BITCRUSHER:
        ProcessBitcrusher (input, output);
        break;
    case MODE_WAVEFOLDER:
        ProcessWavefolder (input, output);
        break;
    case MODE_DOPPLER:
        ProcessDoppler (input, output);
        break;
    case MODE_DELAY:
        ProcessDelay (input, output);
        break;
    case MODE_META:
        ProcessMeta (input, output);
        break;
    case MODE_LAST:
    default:
        WriteSilence (output);
        break;
    }

    // Must follow the step: copied earlier, start and end values would be equal and every ramp
    // would flatten into a jump.
    previous_parameters_ = parameters_;
    previous_mode_ = mode_;
}

void Modulator::ApplyAmplifier (int channel, float drive, float amount, const ShortFrame* input)
{
    amplifier_[channel].Process (drive, amount, input, channel, channel_[channel]);
}

void Modulator::ApplyAmplifiers (float drive_0, float amount_0, float drive_1, float amount_1,
                                 const ShortFrame* input, bool sum)
{
    SaturatingAmplifier::ProcessPair (amplifier_[0], amplifier_[1], drive_0, amount_0, drive_1, amount_1,
                                      input, channel_[0], channel_[1], sum ? aux_ : nullptr);
}

// Either way the modulator ends up in channel_[1]; the returned block is a work buffer that later
// blocks overwrite.
const float* Modulator::ApplyCarrierInputStage (const ShortFrame* input, bool sum)
{
    if (parameters_.shape == 0)
    {
        ApplyAmplifiers (parameters_.drive[0], 1.0f, parameters_.drive[1], 1.0f, input, sum);
        return channel_[0];
    }
    ApplyAmplifier (1, parameters_.drive[1], 1.0f, input);
    // A blend of 0 runs oscillator 1 alone, so shape 2 renders index 1.
    RenderCarrier (0.0f, input); // carrier = half the oscillator, auxiliary = the oscillator
    return carrier_;
}

void Modulator::WriteSilence (ShortFrame* output)
{
    std::fill (output, output + kBlockSize, ShortFrame{ 0, 0 });
}
} // namespace lumen
