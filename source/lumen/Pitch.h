#pragma once

#include <cstdint>

#include "lumen/Resources.h"

namespace lumen
{
// Frequency in cycles per engine sample of a fractional MIDI note, in 1/256
// semitone steps, capped at 12 kHz.
inline float NoteToFrequency (float note)
{
    int32_t n = static_cast<int32_t> (note * 256.0f);
    n = n < -12288 ? -12288 : n > 53247 ? 53247 : n;
    return lut_midi_to_f_high[(n + 12288) >> 8] * lut_midi_to_f_low[n & 0xff];
}
} // namespace lumen
