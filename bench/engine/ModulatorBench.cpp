// One 60-frame block of Process per engine mode, fed with noise in both slots.
// A block is 625 us of audio at 96 kHz, so the real-time factor is
// 625000 ns / (ns per block).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lumen/Engine.h"

namespace
{
constexpr size_t kBlock = lumen::kBlockSize;
constexpr size_t kNoiseBlocks = 64;

struct Variant
{
    const char* name;
    int mode; // plug-in mode 0..9
    float knobs[4];
    int type;
    bool oscillator_on;
    int shape;
};

// Every engine mode once (stereo and dual filter share MODE_FILTER), plus the
// heavier variants of a few modes.
const Variant kVariants[] = {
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

std::vector<lumen::ShortFrame> noise()
{
    std::vector<lumen::ShortFrame> v (kNoiseBlocks * kBlock);
    uint32_t state = 0x1234567u;
    for (auto& f : v)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        f.l = static_cast<int16_t> (static_cast<int16_t> (state & 0xffff) / 2);
        f.r = static_cast<int16_t> (static_cast<int16_t> (state >> 16) / 2);
    }
    return v;
}

void ProcessBlock (benchmark::State& state)
{
    const Variant& v = kVariants[state.range (0)];
    auto engine = std::make_unique<fenn::Engine>();
    fenn::EngineSettings settings;
    settings.mode = v.mode;
    for (int k = 0; k < 4; ++k)
        settings.knobs[k] = v.knobs[k];
    settings.type = v.type;
    settings.oscillatorOn = v.oscillator_on;
    settings.oscillatorShape = v.shape;
    settings.note = 48.0f;

    const std::vector<lumen::ShortFrame> in = noise();
    std::vector<lumen::ShortFrame> out (kBlock);
    // Let ramps, envelopes and delay lines settle before timing.
    for (size_t b = 0; b < kNoiseBlocks; ++b)
    {
        engine->load (settings);
        engine->modulator->Process (&in[b * kBlock], out.data(), kBlock);
    }

    size_t b = 0;
    for (auto _ : state)
    {
        engine->modulator->Process (&in[b * kBlock], out.data(), kBlock);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        b = (b + 1) % kNoiseBlocks;
    }
    state.SetLabel (v.name);
    state.counters["realtime_x"] = benchmark::Counter (625000.0e-9 * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (ProcessBlock)->DenseRange (0, static_cast<int> (sizeof (kVariants) / sizeof (kVariants[0])) - 1);
