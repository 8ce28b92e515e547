#pragma once

#include <cstddef>

// Constant lookup tables of the engine. The values are produced at build time by
// tools/gen_tables; nothing here is computed while the plug-in runs.
namespace lumen
{
extern const float lut_sin[1281];
extern const float lut_arcsin[257];
extern const float lut_xfade_in[257];
extern const float lut_xfade_out[257];
extern const float lut_bipolar_fold[4097];
extern const float lut_midi_to_f_high[256];
extern const float lut_midi_to_f_low[256];

extern const float wav_sine_i[1025];
extern const float wav_sine_q[1025];
extern const float wav_harmonics_i[1025];
extern const float wav_harmonics_q[1025];
extern const float wav_buzzy_i[1025];
extern const float wav_buzzy_q[1025];
extern const float* const wav_table[6];

// Vocoder bands: decimation, group delay, gain, M1, N1, M2, N2.
constexpr size_t kNumBands = 20;
extern const float* const filter_bank_table[kNumBands];

// FIR taps of the sample-rate converters (48 each) and the vocoder's 3:1 decimator (36).
extern const float src_filter_6x[48];
extern const float src_filter_4x[48];
extern const float src_filter_3x[36];
} // namespace lumen
