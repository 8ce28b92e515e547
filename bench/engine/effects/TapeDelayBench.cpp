// The tape delay at the plug-in's knob defaults (speed 0.9, head 0.4, feedback
// 0.4, fully wet) once the head distance has finished its glide, as it stands
// through most of a plug-in session; the other delay cases are still gliding.
#include "../EngineBlockRig.h"

namespace
{
using engine_bench::EngineCase;

const EngineCase kCases[] = {
    { "delay dual, defaults, settled", 2, { 0.9f, 0.4f, 0.4f, 1.0f }, 0 },
    { "delay analog, defaults, settled", 2, { 0.9f, 0.4f, 0.4f, 1.0f }, 1 },
    { "delay ping-pong, defaults, settled", 2, { 0.9f, 0.4f, 0.4f, 1.0f }, 2 },
    { "delay ping-pong, full speed, settled", 2, { 1.0f, 0.4f, 0.4f, 1.0f }, 2 },
    { "delay ping-pong, quarter speed, settled", 2, { 0.815f, 0.4f, 0.4f, 1.0f }, 2 },
};

void TapeDelaySettled (benchmark::State& state)
{
    // The distance glide takes about 22000 blocks to come to rest in double.
    engine_bench::runEngineBlocks (state, kCases[state.range (0)], 32768);
}
} // namespace

BENCHMARK (TapeDelaySettled)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
