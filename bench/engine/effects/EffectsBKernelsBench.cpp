// The bodies of the wavefolder, bit crusher, filter and ensemble branches on
// their own, without the input stage: one 60-sample block each, ns per block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "lumen/effects/BitCrusher.h"
#include "lumen/effects/DualFilter.h"
#include "lumen/effects/Ensemble.h"
#include "lumen/effects/Wavefolder.h"

namespace
{
constexpr size_t kFrames = lumen::kBlockSize;
constexpr size_t kInputBlocks = 64;

// Two channels of noise at about half scale, block after block.
struct Noise
{
    std::vector<float> left, right;

    Noise() : left (kInputBlocks * kFrames), right (kInputBlocks * kFrames)
    {
        uint32_t state = 0x9e3779b9u;
        for (size_t i = 0; i < left.size(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            left[i] = 0.5f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
            state = state * 1664525u + 1013904223u;
            right[i] = 0.5f * static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
        }
    }

    const float* l (size_t block) const { return &left[block * kFrames]; }
    const float* r (size_t block) const { return &right[block * kFrames]; }
};

// The shaper on noise blocks, the order ramping over block b from
// orders (b).first to orders (b).second.
template <typename Orders> void runWavefolder (benchmark::State& state, Orders orders)
{
    const Noise noise;
    auto folder = std::make_unique<lumen::Wavefolder>();
    folder->Init();
    float out[kFrames];
    size_t b = 0;
    for (auto _ : state)
    {
        const auto [from, to] = orders (b);
        folder->Process (from, to, 0.85f, 0.85f, noise.l (b), noise.r (b), out);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
}

void WavefolderKernel (benchmark::State& state)
{
    const float order = 0.005f + 0.695f * static_cast<float> (state.range (0)) / 2.0f;
    runWavefolder (state, [order] (size_t) { return std::make_pair (order, order); });
    state.SetLabel (state.range (0) == 0 ? "order 0" : state.range (0) == 1 ? "order 0.5" : "order 1");
}

// The order knob moving through the whole upper half every block, back and
// forth: per-sample step counts, blends and gains.
void WavefolderKernelRamp (benchmark::State& state)
{
    const float low = 0.005f + 0.695f * 0.5f, high = 0.7f;
    runWavefolder (state, [=] (size_t b)
                   { return b % 2 == 0 ? std::make_pair (low, high) : std::make_pair (high, low); });
}

void BitCrusherKernel (benchmark::State& state)
{
    const Noise noise;
    lumen::ShortFrame out[kFrames];
    size_t b = 0;
    for (auto _ : state)
    {
        lumen::BitCrusher::Process (0.5f, 0.5f, 0.6f, 0.6f, noise.l (b), noise.r (b), out);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
}

void DualFilterKernel (benchmark::State& state)
{
    const Noise noise;
    lumen::DualFilter filter;
    filter.Init();
    filter.SetCoefficients (0, lumen::DualFilter::Gain (lumen::DualFilter::Frequency (0.4f)),
                            lumen::DualFilter::Damping (0.6f));
    filter.SetCoefficients (1, lumen::DualFilter::Gain (lumen::DualFilter::Frequency (0.7f)),
                            lumen::DualFilter::Damping (0.5f));
    filter.set_mode (static_cast<int32_t> (state.range (0)));
    float out[2][kFrames];
    size_t b = 0;
    for (auto _ : state)
    {
        filter.Process (noise.l (b), noise.r (b), out[0], out[1], kFrames);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
    static const char* const kNames[] = { "lp/hp", "lp/bp", "bp/hp", "bp/bp", "lp", "hp", "bp", "notch" };
    state.SetLabel (kNames[state.range (0)]);
}

// Knobs at rest, and the tone knob moving every block (the tone filter's
// coefficients worked out anew each time).
void EnsembleKernel (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    const Noise noise;
    auto ensemble = std::make_unique<lumen::Ensemble>();
    ensemble->Init();
    std::vector<uint16_t> memory (lumen::kMemoryWords, 0);
    float out[2][kFrames];
    size_t b = 0;
    for (auto _ : state)
    {
        const float tone = moving ? 0.3f + 0.005f * static_cast<float> (b) : 0.5f;
        ensemble->Process (tone, 0.8f, noise.l (b), noise.r (b), out[0], out[1], memory.data());
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
        b = (b + 1) % kInputBlocks;
    }
    state.SetLabel (moving ? "tone moving" : "knobs at rest");
}
} // namespace

BENCHMARK (WavefolderKernel)->DenseRange (0, 2);
BENCHMARK (WavefolderKernelRamp);
BENCHMARK (BitCrusherKernel);
BENCHMARK (DualFilterKernel)->DenseRange (0, 7);
BENCHMARK (EnsembleKernel)->DenseRange (0, 1);
