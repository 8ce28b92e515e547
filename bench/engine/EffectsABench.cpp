// Frequency shifter, delay, doppler panner and reverbs: one 60-frame block
// through the loading rule and Process, as the rate bridge runs it. A block is
// 625 us of audio at 96 kHz: real-time factor = 625000 ns / ns per block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lumen/Engine.h"

namespace
{
constexpr size_t kFrames = lumen::kBlockSize;
constexpr size_t kInputBlocks = 64;

struct EffectCase
{
    const char* name;
    int mode; // plug-in mode
    float knobs[4];
    int type;
};

const EffectCase kCases[] = {
    { "frequency shifter", 1, { 0.8f, 0.3f, 0.0f, 0.0f }, 0 },
    { "frequency shifter, feedback 0.5", 1, { 0.8f, 0.3f, 0.5f, 0.0f }, 0 },
    { "frequency shifter, full feedback", 1, { 0.8f, 0.3f, 1.0f, 0.0f }, 0 },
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
};

std::vector<lumen::ShortFrame> stereoNoise()
{
    std::vector<lumen::ShortFrame> v (kInputBlocks * kFrames);
    // A fixed seed gives every case and every run the same noise, so timings compare like with
    // like. The unsigned state wraps modulo 2^32, which the generator relies on.
    uint32_t state = 0x2545f491u;
    for (auto& f : v)
    {
        state = state * 1664525u + 1013904223u;
        // The inner cast must come before the halving to keep the sign: high bits 0xC000 read as
        // -16384 and give -8192, where unsigned they would give 24576. Results stay within -16384
        // to 16383.
        f.l = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
        state = state * 1664525u + 1013904223u;
        f.r = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
    }
    return v;
}

void EffectsABlock (benchmark::State& state)
{
    const EffectCase& c = kCases[state.range (0)];
    auto engine = std::make_unique<fenn::Engine>();
    fenn::EngineSettings settings;
    settings.mode = c.mode;
    for (size_t k = 0; k < 4; ++k)
        settings.knobs[k] = c.knobs[k];
    settings.type = c.type;
    settings.oscillatorOn = false;

    const std::vector<lumen::ShortFrame> in = stereoNoise();
    std::vector<lumen::ShortFrame> out (kFrames);
    // 1024 blocks, or 640 ms of audio, run untimed. That is a whole number of passes over the
    // input, so the timed loop's start at block 0 continues the sequence without a jump.
    for (size_t b = 0; b < 16 * kInputBlocks; ++b) // past the first glides and into a full tank
    {
        engine->load (settings);
        engine->modulator->Process (&in[(b % kInputBlocks) * kFrames], out.data(), kFrames);
    }

    size_t b = 0;
    for (auto _ : state)
    {
        // Loading stays inside the timed loop although the settings never change, so its cost per
        // block is part of the result.
        engine->load (settings);
        engine->modulator->Process (&in[b * kFrames], out.data(), kFrames);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
    state.SetLabel (c.name);
    // kIsRate divides the seconds of audio produced by the measured time: at 62.5 us per block the
    // counter shows 10.
    state.counters["realtime_x"] = benchmark::Counter (625000.0e-9 * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (EffectsABlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
