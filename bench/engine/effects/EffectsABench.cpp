// Frequency shifter, delay, doppler panner and reverbs, one engine block each.
#include "../EngineBlockRig.h"

namespace
{
using engine_bench::EngineCase;

const EngineCase kCases[] = {
    { "frequency shifter", 1, { 0.8f, 0.3f, 0.0f, 0.0f } },
    { "frequency shifter, feedback 0.5", 1, { 0.8f, 0.3f, 0.5f, 0.0f } },
    { "frequency shifter, full feedback", 1, { 0.8f, 0.3f, 1.0f, 0.0f } },
    { "delay dual", 2, { 1.0f, 0.4f, 0.6f, 0.0f }, 0 },
    { "delay analog", 2, { 1.0f, 0.4f, 0.6f, 0.0f }, 1 },
    { "delay ping-pong", 2, { 1.0f, 0.4f, 0.6f, 0.0f }, 2 },
    { "delay dual, quarter speed", 2, { 0.815f, 0.4f, 0.6f, 0.0f }, 0 },
    { "doppler tiny, orbiting", 3, { 0.5f, 0.5f, 0.4f, 0.5f }, 0 },
    { "doppler huge, orbiting", 3, { 0.5f, 0.5f, 0.4f, 0.5f }, 3 },
    { "reverb type 0", 9, { 0.7f, 0.6f, 0.7f, 0.8f }, 0 },
    { "reverb type 1", 9, { 0.7f, 0.6f, 0.7f, 0.8f }, 1 },
    { "reverb type 2", 9, { 0.7f, 0.6f, 0.7f, 0.8f }, 2 },
    { "reverb type 3", 9, { 0.7f, 0.3f, 0.7f, 0.8f }, 3 },
    { "reverb type 3, frozen", 9, { 0.7f, 0.97f, 0.7f, 0.8f }, 3 },
    // The plug-in's knob defaults: a tape at half speed writes at some samples only.
    { "delay dual, speed 0.9", 2, { 0.9f, 0.4f, 0.4f, 0.0f }, 0 },
    { "delay analog, speed 0.9", 2, { 0.9f, 0.4f, 0.4f, 0.0f }, 1 },
    // Heads a few frames apart meet within a block: the sample-by-sample path.
    { "delay dual, shortest head distance", 2, { 1.0f, 0.0f, 0.6f, 0.0f }, 0 },
    { "doppler large, defaults", 3, { 0.5f, 0.3f, 0.3f, 0.5f }, 2 },
    { "delay analog, shortest head distance", 2, { 1.0f, 0.0f, 0.6f, 0.0f }, 1 },
    { "delay ping-pong, shortest head distance", 2, { 1.0f, 0.0f, 0.6f, 0.0f }, 2 },
    // About 33 frames apart: each read meets the frames of half a block ago.
    { "delay dual, head distance 0.002", 2, { 1.0f, 0.002f, 0.6f, 0.0f }, 0 },
};

void EffectsABlock (benchmark::State& state)
{
    // Past the first glides and into a full reverb tank.
    engine_bench::runEngineBlocks (state, kCases[state.range (0)], 16 * engine_bench::kInputBlocks);
}
} // namespace

BENCHMARK (EffectsABlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
