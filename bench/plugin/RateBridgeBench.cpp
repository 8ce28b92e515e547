// The rate bridge alone, both ways, with the engine replaced by a copy: 64-sample
// chunks of a 512-sample host block at the common host rates. "rtf" is seconds
// of audio per second of CPU.
#include "RateBridge.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
void bridgeRoundTrip (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    fenn::RateBridge bridge;
    bridge.prepare (rate, 512);
    std::vector<float> in[2], out[2];
    uint32_t seed = 7u;
    for (int ch = 0; ch < 2; ++ch)
    {
        in[ch].resize (512);
        out[ch].resize (512);
        for (auto& v : in[ch])
        {
            seed = seed * 1664525u + 1013904223u;
            v = 0.3f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
        }
    }
    auto copy = [] (const float* a, const float* b, float* x, float* y, int m)
    {
        std::copy (a, a + m, x);
        std::copy (b, b + m, y);
    };
    for (auto _ : state)
    {
        for (int offset = 0; offset < 512; offset += 64)
            bridge.process (in[0].data() + offset, in[1].data() + offset, out[0].data() + offset,
                            out[1].data() + offset, 64, copy);
        benchmark::DoNotOptimize (out[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * 512.0 / rate,
                                                benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (bridgeRoundTrip)->Arg (44100)->Arg (48000)->Arg (88200)->Arg (96000);
