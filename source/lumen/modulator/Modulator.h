#pragma once

#include <cstddef>
#include <cstdint>

#include "lumen/blocks/BlockSampleRateConverter.h"
#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SampleRateConverter.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/effects/DopplerPanner.h"
#include "lumen/effects/DualFilter.h"
#include "lumen/effects/Ensemble.h"
#include "lumen/effects/FrequencyShifter.h"
#include "lumen/effects/Reverb.h"
#include "lumen/effects/TapeDelay.h"
#include "lumen/effects/Wavefolder.h"
#include "lumen/meta/CrossModulation.h"
#include "lumen/meta/Oscillator.h"
#include "lumen/meta/Vocoder.h"
#include "lumenkit/Random.h"

namespace lumen
{
// The fixed-rate signal-processing core: 96 kHz, 60-frame blocks, one branch
// per engine mode. Audio thread only. Owns every effect's state and the tape;
// borrows the 65536-byte memory from its holder. Nothing is allocated after
// construction.
class Modulator
{
public:
    void Init (float sample_rate, uint16_t* memory);
    void Process (const ShortFrame* input, ShortFrame* output, size_t size);

    Parameters* mutable_parameters() { return &parameters_; }
    const Parameters& parameters() const { return parameters_; }
    const Parameters& previous_parameters() const { return previous_parameters_; }

    bool bypass() const { return bypass_; }
    void set_bypass (bool bypass) { bypass_ = bypass; }
    bool dual_filter() const { return dual_filter_; }
    void set_dual_filter (bool dual_filter) { dual_filter_ = dual_filter; }
    int32_t mode() const { return mode_; }
    void set_mode (int32_t mode) { mode_ = mode; }
    bool clear_memory() const { return clear_memory_; }
    void set_clear_memory (bool clear_memory) { clear_memory_ = clear_memory; }

    const SaturatingAmplifier& amplifier (int channel) const { return amplifier_[channel]; }
    const FrequencyShifter& frequency_shifter() const { return frequency_shifter_; }
    const TapeDelay& delay() const { return delay_; }
    const DopplerPanner& doppler() const { return doppler_; }
    const Reverb& reverb() const { return reverb_; }
    // The generator of the carrier noise and the analog delay; seeded by Init.
    lumenkit::Random& random() { return random_; }

    typedef void (Modulator::*XmodFn) (float balance_start, float balance_end, float parameter_start,
                                       float parameter_end, const float* in_1, const float* in_2, float* out,
                                       size_t size);

    // The cross-modulation kernel of one pair (meta/CrossModulation.h).
    template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
    void ProcessXmod (float balance_start, float balance_end, float parameter_start, float parameter_end,
                      const float* in_1, const float* in_2, float* out, size_t size)
    {
        CrossModulate<algorithm_1, algorithm_2> (balance_start, balance_end, parameter_start, parameter_end,
                                                 in_1, in_2, out, size);
    }

private:
    // One step per engine mode: meta in MetaSteps.cpp, the effects in
    // EffectSteps.cpp. Each converts its inputs, runs its effect and writes the frames.
    void ProcessMeta (const ShortFrame* input, ShortFrame* output);
    void ProcessFrequencyShifter (const ShortFrame* input, ShortFrame* output);
    void ProcessDelay (const ShortFrame* input, ShortFrame* output);
    void ProcessDoppler (const ShortFrame* input, ShortFrame* output);
    void ProcessWavefolder (const ShortFrame* input, ShortFrame* output);
    void ProcessBitcrusher (const ShortFrame* input, ShortFrame* output);
    void ProcessFilter (const ShortFrame* input, ShortFrame* output);
    void ProcessEnsemble (const ShortFrame* input, ShortFrame* output);
    void ProcessReverb (const ShortFrame* input, ShortFrame* output);

    // The input amplifier of one channel: reads its frame slot (l for 0, r for 1)
    // into channel_[channel]. Only the internal carrier's paths run one alone,
    // and the carrier overwrites aux_, so no sum is formed.
    void ApplyAmplifier (int channel, float drive, float amount, const ShortFrame* input);
    // Both amplifiers, channel 0 then channel 1, in one pass; with sum, aux_
    // becomes the sum of their drive-scaled inputs. Steps whose effect writes
    // aux_ itself, or never reads it, leave the sum out.
    void ApplyAmplifiers (float drive_0, float amount_0, float drive_1, float amount_1,
                          const ShortFrame* input, bool sum);

    // Input stage of the wavefolder and the bit crusher: both amplifiers with
    // the carrier from the input frames (aux_ their sum, with sum), or the
    // modulator's amplifier and the internal carrier (shape >= 1), which fills
    // aux_. Returns the carrier block.
    const float* ApplyCarrierInputStage (const ShortFrame* input, bool sum);

    // The internal carrier of meta, wavefolder and bit crusher (parameters_.shape
    // >= 1): fills the carrier and auxiliary blocks, vocoder_blend 0 outside meta.
    void RenderCarrier (float vocoder_blend, const ShortFrame* input);

    static void WriteSilence (ShortFrame* output);

    static XmodFn xmod_table_[];

    bool bypass_;
    bool clear_memory_;
    bool dual_filter_;
    int32_t mode_;
    // Mode of the last block run, so an effect can tell that it has just been entered.
    int32_t previous_mode_;
    Parameters parameters_;
    Parameters previous_parameters_;

    SaturatingAmplifier amplifier_[2];

    // Per-block work buffers.
    float carrier_[kBlockSize];
    float channel_[2][kBlockSize];
    float aux_[kBlockSize];
    float oversampled_[2][kOversampledBlockSize];

    // Meta.
    Oscillator oscillator_[2];
    BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, kOversampling, 48, kBlockSize> src_up_[2];
    BlockSampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, kOversampling, 48, kOversampledBlockSize>
        src_down_;
    Vocoder vocoder_;

    // Effects.
    FrequencyShifter frequency_shifter_;
    TapeDelay delay_;
    DopplerPanner doppler_;
    Wavefolder wavefolder_;
    DualFilter filter_;
    Ensemble ensemble_;
    Reverb reverb_;

    // Shared by the delay and the doppler panner, handed over without clearing.
    ShortFrame tape_[kTapeFrames];

    uint16_t* memory_;

    lumenkit::Random random_;
};
} // namespace lumen
