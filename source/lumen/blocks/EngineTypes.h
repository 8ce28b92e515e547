#pragma once

#include <cstddef>
#include <cstdint>

// Types shared by every part of the modulation engine.
namespace lumen
{
constexpr int kEngineRate = 96000;
constexpr size_t kBlockSize = 60;
constexpr size_t kOversampling = 6;
constexpr size_t kOversampledBlockSize = kBlockSize * kOversampling;
constexpr size_t kTapeFrames = 13821;
constexpr size_t kMemoryWords = 32768;

// Two signed 16-bit samples; full scale is 32768. Input frames carry the
// carrier in l and the modulator in r.
struct ShortFrame
{
    int16_t l;
    int16_t r;
};

enum ModulatorMode
{
    MODE_FILTER,
    MODE_ENSEMBLE,
    MODE_REVERB,
    MODE_FREQUENCY_SHIFTER,
    MODE_BITCRUSHER,
    MODE_WAVEFOLDER,
    MODE_DOPPLER,
    MODE_DELAY,
    MODE_META,
    MODE_LAST
};

// The values one block runs with. Knob values are 0..1; which field an effect
// reads depends on the mode.
struct Parameters
{
    float drive[2];
    float algorithm;
    float timbre;
    float knob3;
    float knob4;
    float input_gain[2];
    float level[2];
    float shift;
    float knob1;
    float cutoff2;
    float note;
    int32_t shape;
};
} // namespace lumen
