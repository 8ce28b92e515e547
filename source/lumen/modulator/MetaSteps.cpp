// The modulator's meta step: the cross-modulation morph, the vocoder and their
// hand-over, and the internal carrier that meta, the wavefolder and the bit
// crusher share.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "lumen/modulator/Modulator.h"
#include "lumen/vector/FramePack.h"
#include "lumen/vector/VectorSelect.h"

namespace lumen
{
Modulator::XmodFn Modulator::xmod_table_[] = {
    &Modulator::ProcessXmod<ALGORITHM_XFADE, ALGORITHM_FOLD>,
    &Modulator::ProcessXmod<ALGORITHM_FOLD, ALGORITHM_ANALOG_RING_MODULATION>,
    &Modulator::ProcessXmod<ALGORITHM_ANALOG_RING_MODULATION, ALGORITHM_DIGITAL_RING_MODULATION>,
    &Modulator::ProcessXmod<ALGORITHM_DIGITAL_RING_MODULATION, ALGORITHM_XOR>,
    &Modulator::ProcessXmod<ALGORITHM_XOR, ALGORITHM_COMPARATOR>,
    &Modulator::ProcessXmod<ALGORITHM_COMPARATOR, ALGORITHM_NOP>,
};

namespace
{
inline float Clamp (float x, float lo, float hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// 8 * algorithm selects the pair of kernels and its fraction the balance; the
// cap keeps the top of the range on the last pair.
inline float MorphPosition (float algorithm)
{
    const float x = 8.0f * algorithm;
    return x < 5.999f ? x : 5.999f;
}

// The timbre curve bends from linear toward t^2 as the algorithm rises.
inline float MorphParameter (float algorithm, float timbre)
{
    return timbre * (1.0f + algorithm * (timbre - 1.0f));
}
} // namespace

void Modulator::ProcessMeta (const ShortFrame* input, ShortFrame* output)
{
    // 0 up to 0.675, 1 from 0.725: the hand-over between cross-modulation and vocoder.
    const float v = Clamp ((parameters_.algorithm - 0.7f) * 20.0f + 0.5f, 0.0f, 1.0f);
    const bool internal_carrier = parameters_.shape != 0;

    if (!internal_carrier)
    {
        ApplyAmplifiers (parameters_.drive[0], 1.0f - v, parameters_.drive[1], 1.0f - v, input, true);
    }
    else
    {
        ApplyAmplifier (1, parameters_.drive[1], 1.0f - v, input);
    }
    if (internal_carrier)
        RenderCarrier (v, input);

    // The carrier block becomes the main block once it has been consumed.
    float* main = internal_carrier ? carrier_ : channel_[0];
    const float* modulator = channel_[1];

    if (v < 0.5f)
    {
        src_up_[0].Process (main, oversampled_[1], kBlockSize);
        src_up_[1].Process (modulator, oversampled_[0], kBlockSize);

        const float x = MorphPosition (parameters_.algorithm);
        const float k = std::trunc (x);
        const float balance_end = x - k;
        const float x_previous = MorphPosition (previous_parameters_.algorithm);
        const float k_previous = std::trunc (x_previous);
        // A new pair starts at its own fraction: a ramp from the old pair's
        // balance would sweep through the wrong kernels.
        const float balance_start = k_previous == k ? x_previous - k_previous : balance_end;
        const float parameter_start =
            MorphParameter (previous_parameters_.algorithm, previous_parameters_.timbre);
        const float parameter_end = MorphParameter (parameters_.algorithm, parameters_.timbre);

        int32_t pair = static_cast<int32_t> (k);
        pair = pair < 0 ? 0 : pair > 5 ? 5 : pair;
        (this->*xmod_table_[pair]) (balance_start, balance_end, parameter_start, parameter_end,
                                    oversampled_[0], oversampled_[1], oversampled_[1], kOversampledBlockSize);

        src_down_.Process (oversampled_[1], main, kOversampledBlockSize);

        if (v > 0.0f)
        {
            const float blend = 2.0f * v;
            for (size_t i = 0; i < kBlockSize; ++i)
                main[i] += blend * (modulator[i] - main[i]);
        }
    }
    else
    {
        vocoder_.Process (parameters_.algorithm, parameters_.timbre, modulator, main, main);
        const float blend = 2.0f * (1.0f - v);
        for (size_t i = 0; i < kBlockSize; ++i)
            main[i] += blend * (modulator[i] - main[i]);
    }

    WriteFrames (main, 32768.0f, aux_, 16384.0f, output);
}

// Oscillator 1 serves the cross-modulation side (render index shape - 1),
// oscillator 2 the vocoder side (shape + 1); between the two the blend follows
// the vocoder hand-over so the carrier changes character smoothly.
void Modulator::RenderCarrier (float vocoder_blend, const ShortFrame* input)
{
    assert (parameters_.shape >= 1 && parameters_.shape <= 3);
    float modulation[kBlockSize];
    ReadSlot (input, 0, modulation);

    const float note = parameters_.note;
    // The loading rule only writes 1..3; held there so no other value can
    // index past the render table.
    const int32_t shape = parameters_.shape < 1 ? 1 : parameters_.shape > 3 ? 3 : parameters_.shape;
    const auto shape_1 = static_cast<OscillatorShape> (shape - 1);
    const auto shape_2 = static_cast<OscillatorShape> (shape + 1);
    const float v = vocoder_blend;

    if (v <= 0.0f)
    {
        oscillator_[0].Render (shape_1, note, modulation, aux_, kBlockSize, random_);
        for (size_t i = 0; i < kBlockSize; ++i)
            carrier_[i] = 0.5f * aux_[i];
    }
    else if (v < 0.5f)
    {
        oscillator_[0].Render (shape_1, note, modulation, carrier_, kBlockSize, random_);
        const float gain_2 = oscillator_[1].Render (shape_2, note, modulation, aux_, kBlockSize, random_);
        const float blend = 2.0f * v;
        for (size_t i = 0; i < kBlockSize; ++i)
        {
            const float o1 = carrier_[i];
            const float o2 = aux_[i];
            carrier_[i] = 0.5f * o1 + blend * (gain_2 * o2 - 0.5f * o1);
            aux_[i] = o1 + blend * (o2 - o1);
        }
    }
    else
    {
        const float gain_2 = oscillator_[1].Render (shape_2, note, modulation, aux_, kBlockSize, random_);
        for (size_t i = 0; i < kBlockSize; ++i)
            carrier_[i] = gain_2 * aux_[i];
    }
}
} // namespace lumen
