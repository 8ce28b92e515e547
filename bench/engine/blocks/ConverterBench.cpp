// The sample-rate converters on one engine block: 60 samples up to 360 and back
// (meta's oversampled path runs two up and one down per block), 240 down to 60
// (wavefolder) and the vocoder's 60 down to 20.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lumen/blocks/SampleRateConverter.h"

namespace
{
// Peaks at 0.5 and advances 0.01 rad per sample, so 60 samples cover only 0.6 rad, about a tenth
// of a cycle.
std::vector<float> sine (size_t size)
{
    std::vector<float> v (size);
    for (size_t i = 0; i < size; ++i)
        v[i] = 0.5f * std::sin (0.01f * static_cast<float> (i));
    return v;
}

// Times one converter on one block, the direction deciding which side is longer. The low-rate side
// is 60 samples either way: up by 6 takes 60 and gives 360, down by 4 takes 240 and gives 60.
template <lumen::SampleRateConversionDirection direction, size_t ratio, size_t taps>
void Convert (benchmark::State& state)
{
    constexpr size_t kOut = direction == lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP ? 60 * ratio : 60;
    constexpr size_t kIn = direction == lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP ? 60 : 60 * ratio;
    lumen::SampleRateConverter<direction, ratio, taps> converter;
    converter.Init();
    const std::vector<float> in = sine (kIn);
    std::vector<float> out (kOut);
    for (auto _ : state)
    {
        // The last argument counts input samples in both directions, so the output buffer has to
        // be sized from the ratio beforehand. The converter is set up once and meets the same
        // block in every iteration.
        converter.Process (in.data(), out.data(), kIn);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    // Items are input samples, so the rates of the two 6x directions are not directly comparable:
    // an iteration counts 60 going up but 360 coming down.
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (kIn));
}

// Kept apart from Convert because here the high-rate side is the 60-sample block. Convert with a
// ratio of 3 would take 180 samples and give 60, not take 60 and give 20.
void VocoderDecimator (benchmark::State& state)
{
    lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36> converter;
    converter.Init();
    const std::vector<float> in = sine (60);
    std::vector<float> out (20);
    for (auto _ : state)
    {
        converter.Process (in.data(), out.data(), 60);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations() * 60));
}
} // namespace

BENCHMARK_TEMPLATE (Convert, lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48)->Name ("Up6x_60to360");
BENCHMARK_TEMPLATE (Convert, lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48)->Name ("Down6x_360to60");
BENCHMARK_TEMPLATE (Convert, lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48)->Name ("Down4x_240to60");
BENCHMARK (VocoderDecimator)->Name ("Down3x_60to20");
