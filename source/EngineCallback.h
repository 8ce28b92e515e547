#pragma once

#include "engine/Engine.h"
#include "engine/EngineSettings.h"

namespace fenn
{
// Feeds the engine at 96 kHz: collects whole 60-frame blocks, converts them to
// 16-bit frames (with the noise carrier where the settings ask for it), runs
// the modulator, converts back, updates the meters and applies the switch fade
// from previousGain to gain across the m frames. Audio thread only; works on
// the engine's own FIFOs, which stay within the capacity they were given.
void engineCallback (Engine& engine, const EngineSettings& settings, float previousGain, float gain,
                     const float* in0, const float* in1, float* out0, float* out1, int m);

// The 16-bit value the engine receives for x: scaled by 32767, saturated to
// +-32767 and truncated toward zero; NaN becomes 0. Written as selects so
// block loops over it vectorise.
inline int16_t toEngineSample (float x) noexcept
{
    float v = x * 32767.0f;
    v = v > 32767.0f ? 32767.0f : v;
    v = v < -32767.0f ? -32767.0f : v;
    v = v == v ? v : 0.0f; // a NaN would otherwise be undefined
    return static_cast<int16_t> (static_cast<int> (v));
}
} // namespace fenn
