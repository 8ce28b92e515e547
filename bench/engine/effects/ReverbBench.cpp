// The reverb alone, one 60-frame block of amplified input per iteration,
// without the input amplifiers that EffectsABlock includes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lumen/effects/Reverb.h"

namespace
{
struct ReverbCase
{
    const char* name;
    int type;
    float knobs[4]; // diffusion, time, amount, filter
};

const ReverbCase kReverbCases[] = {
    { "type 0", 0, { 0.7f, 0.6f, 0.7f, 0.8f } },          { "type 1", 1, { 0.7f, 0.6f, 0.7f, 0.8f } },
    { "type 2", 2, { 0.7f, 0.6f, 0.7f, 0.8f } },          { "type 3", 3, { 0.7f, 0.3f, 0.7f, 0.8f } },
    { "type 3, frozen", 3, { 0.7f, 0.97f, 0.7f, 0.8f } },
};

constexpr size_t kBlocks = 64;

// Runs one reverb on looping noise with fixed parameters. The delay memory belongs to this
// function and is handed to each Process call, so the tail built up before timing carries on
// through the timed blocks.
void ReverbBlock (benchmark::State& state)
{
    const ReverbCase& c = kReverbCases[state.range (0)];
    // make_unique zeroes the array, so the reverb starts from silence and not from leftover heap
    // contents.
    auto memory = std::make_unique<uint16_t[]> (lumen::kMemoryWords);
    lumen::Reverb reverb;
    reverb.Init();
    // Value-initialised, so the fields not set below are zero. The second knob of a case goes to
    // timbre, not to a numbered knob.
    lumen::Parameters previous{};
    previous.knob1 = c.knobs[0];
    previous.timbre = c.knobs[1];
    previous.knob3 = c.knobs[2];
    previous.knob4 = c.knobs[3];

    // Noise at about the level the input amplifiers leave.
    std::vector<float> left (kBlocks * lumen::kBlockSize), right (left.size());
    uint32_t seed = 0x2545f491u;
    for (size_t i = 0; i < left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // Dividing a 16-bit value by 65536 gives half scale, from -0.5 to just under 0.5: 16384
        // becomes 0.25.
        left[i] = static_cast<float> (static_cast<int16_t> (seed >> 16)) / 65536.0f;
        seed = seed * 1664525u + 1013904223u;
        right[i] = static_cast<float> (static_cast<int16_t> (seed >> 16)) / 65536.0f;
    }
    std::vector<lumen::ShortFrame> out (lumen::kBlockSize);

    // A whole turn of the ring first, so the tank is full.
    size_t b = 0;
    // Feeds about twice kMemoryWords frames, the integer division dropping any part block. b is
    // declared outside the loop so that the timed loop picks up the noise where this one stops.
    for (size_t n = 0; n < 2 * lumen::kMemoryWords / lumen::kBlockSize; ++n, b = (b + 1) % kBlocks)
        reverb.Process (&left[b * lumen::kBlockSize], &right[b * lumen::kBlockSize], previous, c.type,
                        memory.get(), out.data());
    for (auto _ : state)
    {
        reverb.Process (&left[b * lumen::kBlockSize], &right[b * lumen::kBlockSize], previous, c.type,
                        memory.get(), out.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
        b = (b + 1) % kBlocks;
    }
    state.SetLabel (c.name);
    state.counters["realtime_x"] = benchmark::Counter (625000.0e-9 * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace

// DenseRange includes its upper end, hence the minus one: five cases give arguments 0 to 4, and a
// new table row is picked up without a change here.
BENCHMARK (ReverbBlock)
    ->DenseRange (0, static_cast<int> (sizeof (kReverbCases) / sizeof (kReverbCases[0])) - 1);
