// The shared input stage alone: both amplifiers of a 60-frame block of noise,
// with the drive sum (meta, wavefolder) or without it (every other mode).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SaturatingAmplifier.h"

namespace
{
void AmplifierPair (benchmark::State& state)
{
    // Long enough that the branch predictor cannot learn the material.
    constexpr size_t kBlocks = 4096;
    std::vector<lumen::ShortFrame> frames (kBlocks * lumen::kBlockSize);
    uint32_t seed = 1u;
    for (lumen::ShortFrame& f : frames)
    {
        seed = seed * 1664525u + 1013904223u;
        f.l = static_cast<int16_t> (seed >> 16);
        seed = seed * 1664525u + 1013904223u;
        f.r = static_cast<int16_t> (static_cast<int32_t> (seed) >> 19);
    }
    lumen::SaturatingAmplifier a, b;
    a.Init();
    b.Init();
    float out_a[lumen::kBlockSize], out_b[lumen::kBlockSize], sum[lumen::kBlockSize] = {};
    const float amount = static_cast<float> (state.range (0));
    float* const sumOrNone = state.range (1) != 0 ? sum : nullptr;
    size_t block = 0;
    for (auto _ : state)
    {
        lumen::SaturatingAmplifier::ProcessPair (a, b, 0.6f, amount, 0.4f, amount,
                                                 frames.data() + block * lumen::kBlockSize, out_a, out_b,
                                                 sumOrNone);
        benchmark::DoNotOptimize (out_a);
        benchmark::DoNotOptimize (out_b);
        benchmark::ClobberMemory();
        block = (block + 1) % kBlocks;
    }
}
} // namespace

BENCHMARK (AmplifierPair)->ArgNames ({ "amount", "sum" })->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 1, 0 });
