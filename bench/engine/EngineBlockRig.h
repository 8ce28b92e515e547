#pragma once

// Shared rig of the engine benchmarks: one 60-frame block through the loading
// rule and Process, as the rate bridge runs it, fed with noise in both slots.
// A block is 625 us of audio at 96 kHz: real-time factor = 625000 ns / ns per block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Engine.h"

namespace engine_bench
{
constexpr size_t kFrames = lumen::kBlockSize;
constexpr size_t kInputBlocks = 64;

struct EngineCase
{
    const char* name;
    int mode; // plug-in mode 0..9
    float knobs[4];
    int type = 0;
    bool oscillatorOn = false;
    int oscillatorShape = 0;
    float note = 48.0f;
};

inline std::vector<lumen::ShortFrame> stereoNoise()
{
    std::vector<lumen::ShortFrame> v (kInputBlocks * kFrames);
    uint32_t state = 0x2545f491u;
    for (auto& f : v)
    {
        state = state * 1664525u + 1013904223u;
        f.l = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
        state = state * 1664525u + 1013904223u;
        f.r = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
    }
    return v;
}

// Times one block per iteration after warmupBlocks blocks have let ramps,
// envelopes and delay lines settle.
inline void runEngineBlocks (benchmark::State& state, const EngineCase& c, size_t warmupBlocks)
{
    auto engine = std::make_unique<fenn::Engine>();
    fenn::EngineSettings settings;
    settings.mode = c.mode;
    for (size_t k = 0; k < 4; ++k)
        settings.knobs[k] = c.knobs[k];
    settings.type = c.type;
    settings.oscillatorOn = c.oscillatorOn;
    settings.oscillatorShape = c.oscillatorShape;
    settings.note = c.note;

    const std::vector<lumen::ShortFrame> in = stereoNoise();
    std::vector<lumen::ShortFrame> out (kFrames);
    for (size_t b = 0; b < warmupBlocks; ++b)
    {
        engine->load (settings);
        engine->modulator->Process (&in[(b % kInputBlocks) * kFrames], out.data(), kFrames);
    }

    size_t b = 0;
    for (auto _ : state)
    {
        engine->load (settings);
        engine->modulator->Process (&in[b * kFrames], out.data(), kFrames);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
    state.SetLabel (c.name);
    state.counters["realtime_x"] = benchmark::Counter (625000.0e-9 * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace engine_bench
