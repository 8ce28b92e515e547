#pragma once

#include <cstdint>

#include "lumen/blocks/Resources.h"

namespace lumen
{
// Frequency in cycles per engine sample of a fractional MIDI note, in 1/256
// semitone steps, capped at 12 kHz.
inline float NoteToFrequency (float note)
{
    // Clamped before the integer conversion, which would be undefined for huge
    // values or NaN; truncation toward zero gives the same steps either way.
    float v = note * 256.0f;
    v = v > -12288.0f ? (v < 53247.0f ? v : 53247.0f) : -12288.0f;
    const int32_t n = static_cast<int32_t> (v);
    return lut_midi_to_f_high[(n + 12288) >> 8] * lut_midi_to_f_low[n & 0xff];
}
} // namespace lumen
