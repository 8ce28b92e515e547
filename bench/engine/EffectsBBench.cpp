// Wavefolder, bit crusher, stereo and dual filters and ensemble: one 60-frame
// block through the loading rule and Process, as the rate bridge runs it. A
// block is 625 us of audio at 96 kHz: real-time factor = 625000 ns / ns per block.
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
    bool oscillator_on;
};

// The wavefolder's cost grows with the order knob (the Chebyshev recurrence),
// so it is timed at both ends and in the middle.
const EffectCase kCases[] = {
    { "wavefolder order 0", 4, { 0.0f, 0.5f, 0.7f, 0.7f }, 0, false },
    { "wavefolder order 0.5", 4, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false },
    { "wavefolder order 1", 4, { 1.0f, 0.5f, 0.7f, 0.7f }, 0, false },
    { "wavefolder order 1, sine carrier", 4, { 1.0f, 0.5f, 0.7f, 0.7f }, 0, true },
    { "bit crusher", 5, { 0.5f, 0.6f, 0.7f, 0.7f }, 0, false },
    { "bit crusher, sine carrier", 5, { 0.5f, 0.6f, 0.7f, 0.7f }, 0, true },
    { "stereo low-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 0, false },
    { "stereo high-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 1, false },
    { "stereo band-pass", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 2, false },
    { "stereo notch", 6, { 0.5f, 0.5f, 0.7f, 0.7f }, 3, false },
    { "dual lp/hp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 0, false },
    { "dual lp/bp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 1, false },
    { "dual bp/hp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 2, false },
    { "dual bp/bp", 7, { 0.4f, 0.6f, 0.7f, 0.5f }, 3, false },
    { "ensemble", 8, { 0.5f, 0.8f, 0.7f, 0.7f }, 0, false },
};

std::vector<lumen::ShortFrame> stereoNoise()
{
    std::vector<lumen::ShortFrame> v (kInputBlocks * kFrames);
    uint32_t state = 0x9e3779b9u;
    for (auto& f : v)
    {
        state = state * 1664525u + 1013904223u;
        f.l = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
        state = state * 1664525u + 1013904223u;
        f.r = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
    }
    return v;
}

void EffectBlock (benchmark::State& state)
{
    const EffectCase& c = kCases[state.range (0)];
    auto engine = std::make_unique<fenn::Engine>();
    fenn::EngineSettings settings;
    settings.mode = c.mode;
    for (size_t k = 0; k < 4; ++k)
        settings.knobs[k] = c.knobs[k];
    settings.type = c.type;
    settings.oscillatorOn = c.oscillator_on;
    settings.oscillatorShape = 0;
    settings.note = 57.0f;

    const std::vector<lumen::ShortFrame> in = stereoNoise();
    std::vector<lumen::ShortFrame> out (kFrames);
    for (size_t b = 0; b < kInputBlocks; ++b)
    {
        engine->load (settings);
        engine->modulator->Process (&in[b * kFrames], out.data(), kFrames);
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
} // namespace

BENCHMARK (EffectBlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
