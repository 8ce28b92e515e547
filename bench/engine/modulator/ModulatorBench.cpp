// One 60-frame block of Process per engine mode, fed with noise in both slots.
#include "../EngineBlockRig.h"

namespace
{
using engine_bench::EngineCase;

// Every engine mode once (stereo and dual filter share MODE_FILTER), plus the
// heavier variants of a few modes.
const EngineCase kVariants[] = {
    { "meta cross-modulation", 0, { 0.35f, 0.5f, 0.7f, 0.7f }, 0, false, 0 },
    { "frequency shifter", 1, { 0.7f, 0.5f, 0.6f, 0.5f }, 0, false, 0 },
    { "delay dual", 2, { 0.8f, 0.5f, 0.6f, 0.5f }, 0, false, 0 },
    { "doppler panner", 3, { 0.6f, 0.5f, 0.7f, 0.4f }, 1, false, 0 },
    { "wavefolder", 4, { 0.6f, 0.5f, 0.7f, 0.7f }, 0, false, 0 },
    { "bit crusher", 5, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false, 0 },
    { "stereo filter", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 1, false, 0 },
    { "dual filter", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 2, false, 0 },
    { "ensemble", 8, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false, 0 },
    { "reverbs", 9, { 0.6f, 0.5f, 0.7f, 0.5f }, 1, false, 0 },
    { "meta vocoder", 0, { 0.85f, 0.5f, 0.7f, 0.7f }, 0, false, 0 },
    { "meta vocoder, saw carrier", 0, { 0.85f, 0.5f, 0.7f, 0.7f }, 0, true, 2 },
    { "delay analog", 2, { 0.8f, 0.5f, 0.6f, 0.5f }, 1, false, 0 },
};

void ProcessBlock (benchmark::State& state)
{
    engine_bench::runEngineBlocks (state, kVariants[state.range (0)], engine_bench::kInputBlocks);
}
} // namespace

BENCHMARK (ProcessBlock)->DenseRange (0, static_cast<int> (sizeof (kVariants) / sizeof (kVariants[0])) - 1);
