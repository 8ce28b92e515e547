// Wavefolder, bit crusher, stereo and dual filters and ensemble, one engine block each.
#include "../EngineBlockRig.h"

namespace
{
using engine_bench::EngineCase;

// The wavefolder's cost grows with the order knob (the Chebyshev recurrence),
// so it is timed at both ends and in the middle.
const EngineCase kCases[] = {
    { "wavefolder order 0", 4, { 0.0f, 0.5f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
    { "wavefolder order 0.5", 4, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
    { "wavefolder order 1", 4, { 1.0f, 0.5f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
    { "wavefolder order 1, sine carrier", 4, { 1.0f, 0.5f, 0.7f, 0.7f }, 0, true, 0, 57.0f },
    { "bit crusher", 5, { 0.5f, 0.6f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
    { "bit crusher, sine carrier", 5, { 0.5f, 0.6f, 0.7f, 0.7f }, 0, true, 0, 57.0f },
    { "stereo low-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
    { "stereo high-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 1, false, 0, 57.0f },
    { "stereo band-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 2, false, 0, 57.0f },
    { "stereo notch", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 3, false, 0, 57.0f },
    { "dual lp/hp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 0, false, 0, 57.0f },
    { "dual lp/bp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 1, false, 0, 57.0f },
    { "dual bp/hp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 2, false, 0, 57.0f },
    { "dual bp/bp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 3, false, 0, 57.0f },
    { "ensemble", 8, { 0.5f, 0.8f, 0.7f, 0.7f }, 0, false, 0, 57.0f },
};

void EffectBlock (benchmark::State& state)
{
    engine_bench::runEngineBlocks (state, kCases[state.range (0)], engine_bench::kInputBlocks);
}
} // namespace

BENCHMARK (EffectBlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
