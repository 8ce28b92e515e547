#pragma once

// Shared rig of the processor benchmarks: host blocks of stereo noise through
// the whole processor (chunks, glide, LFOs, rate bridge, engine, output stage).
// The "rtf" counter is the real-time factor: seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "JuceRuntime.h"
#include "PluginProcessor.h"

namespace plugin_bench
{
struct Setting
{
    const char* id;
    float value; // in the parameter's own units
};

// With bypassEngine the modulator passes its frames through, leaving the
// plug-in's own share of the cost.
template <typename Settings>
void runProcessBlocks (benchmark::State& state, const Settings& settings, double rate, int block,
                       bool bypassEngine = false)
{
    ensureJuceRuntime();
    auto processor = std::make_unique<OrvellaProcessor>();
    for (const Setting& s : settings)
        if (auto* p = processor->apvts.getParameter (s.id))
            p->setValueNotifyingHost (p->convertTo0to1 (s.value));
    processor->prepareToPlay (rate, block);
    processor->engine.modulator->set_bypass (bypassEngine);

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    juce::MidiBuffer midi;
    uint32_t seed = 12345u;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            source.setSample (c, i, 0.3f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f));
        }
    // Past the switch fade, the first glides and into full delay lines.
    for (int i = 0; i < 200; ++i)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true); // negligible next to the processing
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate,
                                                benchmark::Counter::kIsRate);
}

inline void runProcessBlocks (benchmark::State& state, std::initializer_list<Setting> settings, double rate,
                              int block, bool bypassEngine = false)
{
    runProcessBlocks<std::initializer_list<Setting>> (state, settings, rate, block, bypassEngine);
}
} // namespace plugin_bench
