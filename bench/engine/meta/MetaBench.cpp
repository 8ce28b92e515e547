// The meta mode on one engine block through the holder's loading rule, at a
// position inside each pair of kernels, across the vocoder hand-over and on
// the vocoder, with the sidechain or the internal oscillator as carrier. The
// real-time factor is 625000 ns (one 60-frame block at 96 kHz) over the time
// per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "lumen/meta/FilterBank.h"

namespace
{
constexpr double kBlockNanoseconds = 625000.0;

void Meta (benchmark::State& state, float algorithm, bool oscillator)
{
    auto engine = std::make_unique<fenn::Engine>();
    fenn::EngineSettings settings;
    settings.mode = 0;
    settings.knobs[0] = algorithm;
    settings.knobs[1] = 0.6f;
    settings.knobs[2] = 0.7f;
    settings.knobs[3] = 0.7f;
    settings.oscillatorOn = oscillator;
    settings.oscillatorShape = 1;
    settings.note = 57.0f;

    // A few seconds of two unrelated signals, cycled, so the kernels see
    // changing data rather than one repeated block.
    constexpr size_t kBlocks = 256;
    std::vector<lumen::ShortFrame> input (kBlocks * lumen::kBlockSize);
    uint32_t noise = 1u;
    for (size_t i = 0; i < input.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double> (i) / 96000.0;
        input[i].l = static_cast<int16_t> (9000.0 * std::sin (2.0 * 3.14159265 * 220.0 * t) +
                                           static_cast<double> (static_cast<int16_t> (noise >> 16)) / 8.0);
        input[i].r = static_cast<int16_t> (12000.0 * std::sin (2.0 * 3.14159265 * 1330.0 * t));
    }
    lumen::ShortFrame output[lumen::kBlockSize];

    size_t block = 0;
    for (auto _ : state)
    {
        engine->load (settings);
        engine->modulator->Process (&input[block * lumen::kBlockSize], output, lumen::kBlockSize);
        benchmark::DoNotOptimize (output);
        benchmark::ClobberMemory();
        block = (block + 1) % kBlocks;
    }
    // The time column is the time per block.
    state.counters["realtime_x"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * kBlockNanoseconds * 1e-9, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (Meta, xfade_fold, 0.06f, false);
BENCHMARK_CAPTURE (Meta, fold_diode, 0.19f, false);
BENCHMARK_CAPTURE (Meta, diode_mult, 0.31f, false);
BENCHMARK_CAPTURE (Meta, mult_xor, 0.44f, false);
BENCHMARK_CAPTURE (Meta, xor_comp, 0.56f, false);
BENCHMARK_CAPTURE (Meta, comp_modulator, 0.65f, false);
BENCHMARK_CAPTURE (Meta, hand_over_xmod_side, 0.69f, false);
BENCHMARK_CAPTURE (Meta, hand_over_vocoder_side, 0.71f, false);
BENCHMARK_CAPTURE (Meta, vocoder, 0.85f, false);
BENCHMARK_CAPTURE (Meta, vocoder_frozen, 0.99f, false);
BENCHMARK_CAPTURE (Meta, xfade_fold_oscillator, 0.06f, true);
BENCHMARK_CAPTURE (Meta, blend_oscillator, 0.6875f, true);
BENCHMARK_CAPTURE (Meta, vocoder_oscillator, 0.85f, true);

namespace
{
// 64 blocks of uniform noise in -1..1.
std::vector<float> noiseBlocks()
{
    std::vector<float> in (lumen::kBlockSize * 64);
    uint32_t noise = 5u;
    for (float& x : in)
    {
        noise = noise * 1664525u + 1013904223u;
        x = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
    }
    return in;
}

// One analysis bank on one block: the part of the vocoder that scales with
// the number of bands.
void VocoderFilterBankAnalyze (benchmark::State& state)
{
    auto bank = std::make_unique<lumen::FilterBank>();
    bank->Init (96000.0f);
    const std::vector<float> in = noiseBlocks();
    size_t block = 0;
    for (auto _ : state)
    {
        bank->Analyze (&in[block * lumen::kBlockSize], lumen::kBlockSize);
        benchmark::DoNotOptimize (bank->band (19).samples);
        benchmark::ClobberMemory();
        block = (block + 1) % 64;
    }
}
} // namespace

BENCHMARK (VocoderFilterBankAnalyze);

namespace
{
// Both banks of the vocoder on one block each, as the vocoder runs them.
void VocoderFilterBankAnalyzePair (benchmark::State& state)
{
    auto first = std::make_unique<lumen::FilterBank>();
    auto second = std::make_unique<lumen::FilterBank>();
    first->Init (96000.0f);
    second->Init (96000.0f);
    const std::vector<float> in = noiseBlocks();
    size_t block = 0;
    for (auto _ : state)
    {
        lumen::FilterBank::AnalyzePair (*first, &in[block * lumen::kBlockSize], *second,
                                        &in[((block + 7) % 64) * lumen::kBlockSize]);
        benchmark::DoNotOptimize (first->band (19).samples);
        benchmark::DoNotOptimize (second->band (19).samples);
        benchmark::ClobberMemory();
        block = (block + 1) % 64;
    }
}
} // namespace

BENCHMARK (VocoderFilterBankAnalyzePair);
