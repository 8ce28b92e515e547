// The shared input stage alone: both amplifiers of a 60-frame block of noise,
// with the drive sum (meta, wavefolder) or without it (every other mode).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/SaturatingAmplifier.h"
#include "lumen/vector/Float4.h"
#include "lumen/vector/MaskedLanes.h"
#include "lumen/vector/WideLanes.h"

namespace
{
void RunPairs (benchmark::State& state, float amount, bool withSum)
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
    float* const sumOrNone = withSum ? sum : nullptr;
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

// The floor under the pair: only the two gate envelopes' chain of a block,
// the one serial part (a multiply, an add and a select per sample), from
// inputs formed ahead, and the select the wide copy uses.
enum class Select
{
    kLogic, // and, and-not, or
    kBlend, // the AVX2 blend
    kMask   // the AVX-512 blend by mask register
};

template <Select kSelect>
__attribute__ ((always_inline)) inline void ChainSteps (const float* power, const float* attack,
                                                        const float* release, lumen::simd::Float4& envelope)
{
    using lumen::simd::Float4;
    Float4 e = envelope;
    for (size_t i = 0; i < 2 * lumen::kBlockSize; i += 2)
    {
        const Float4 p = lumen::simd::LoadLow2 (power + i);
        Float4 a = e * (1.0f - 0.1f) + lumen::simd::LoadLow2 (attack + i);
        Float4 r = e * (1.0f - 0.0001f) + lumen::simd::LoadLow2 (release + i);
        if constexpr (kSelect == Select::kLogic)
        {
            e = lumen::simd::Select4 (p > e, a, r);
        }
        else
        {
            if constexpr (kSelect == Select::kMask)
                asm("" : "+v"(a), "+v"(r));
            e = p > e ? a : r;
        }
    }
    envelope = e;
}

template <Select kSelect>
LUMEN_WIDE_TARGET void EnvelopeChain (const float* power, const float* attack, const float* release,
                                      lumen::simd::Float4& envelope)
{
    ChainSteps<kSelect> (power, attack, release, envelope);
}

#if LUMEN_MASKED
template <>
LUMEN_MASKED_TARGET void EnvelopeChain<Select::kMask> (const float* power, const float* attack,
                                                       const float* release, lumen::simd::Float4& envelope)
{
    ChainSteps<Select::kMask> (power, attack, release, envelope);
}
#endif

template <Select kSelect> void GateEnvelopeChain (benchmark::State& state)
{
    constexpr size_t kBlocks = 256, kValues = 2 * lumen::kBlockSize;
    std::vector<float> power (kBlocks * kValues), attack (power.size()), release (power.size());
    uint32_t seed = 1u;
    for (size_t i = 0; i < power.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float> (static_cast<int32_t> (seed) >> 16) / 32768.0f;
        power[i] = x * x;
        attack[i] = power[i] * 0.1f;
        release[i] = power[i] * 0.0001f;
    }
    lumen::simd::Float4 envelope{};
    size_t block = 0;
    for (auto _ : state)
    {
        const size_t at = block * kValues;
        EnvelopeChain<kSelect> (power.data() + at, attack.data() + at, release.data() + at, envelope);
        benchmark::DoNotOptimize (envelope);
        block = (block + 1) % kBlocks;
    }
}
} // namespace

BENCHMARK (GateEnvelopeChain<Select::kLogic>);
BENCHMARK (GateEnvelopeChain<Select::kBlend>);
#if LUMEN_MASKED
BENCHMARK (GateEnvelopeChain<Select::kMask>);
#endif
// One amplifier on the r slot, as the modes that take their carrier from
// the oscillator run it, in each copy (0 the one picked, 1 AVX2, 2 four lanes).
void AmplifierOne (benchmark::State& state)
{
    lumen::simd::SetMaskedLanesAllowed (state.range (0) == 0);
    lumen::simd::SetWideLanesAllowed (state.range (0) <= 1);
    constexpr size_t kBlocks = 4096;
    std::vector<lumen::ShortFrame> frames (kBlocks * lumen::kBlockSize);
    uint32_t seed = 3u;
    for (lumen::ShortFrame& f : frames)
    {
        seed = seed * 1664525u + 1013904223u;
        f.l = 0;
        f.r = static_cast<int16_t> (seed >> 16);
    }
    lumen::SaturatingAmplifier a;
    a.Init();
    float out[lumen::kBlockSize];
    size_t block = 0;
    for (auto _ : state)
    {
        a.Process (0.6f, 1.0f, frames.data() + block * lumen::kBlockSize, 1, out);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
        block = (block + 1) % kBlocks;
    }
    lumen::simd::SetMaskedLanesAllowed (true);
    lumen::simd::SetWideLanesAllowed (true);
}

void AmplifierPair (benchmark::State& state)
{
    RunPairs (state, static_cast<float> (state.range (0)), state.range (1) != 0);
}

// The pair in each copy the processor has: 0 the one picked (masked where
// AVX-512 is), 1 the AVX2 copy, 2 the four-lane form.
void AmplifierPairCopy (benchmark::State& state)
{
    lumen::simd::SetMaskedLanesAllowed (state.range (0) == 0);
    lumen::simd::SetWideLanesAllowed (state.range (0) <= 1);
    RunPairs (state, 1.0f, false);
    lumen::simd::SetMaskedLanesAllowed (true);
    lumen::simd::SetWideLanesAllowed (true);
}

BENCHMARK (AmplifierPair)->ArgNames ({ "amount", "sum" })->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 1, 0 });
BENCHMARK (AmplifierPairCopy)->ArgName ("copy")->DenseRange (0, 2);
BENCHMARK (AmplifierOne)->ArgName ("copy")->DenseRange (0, 2);
