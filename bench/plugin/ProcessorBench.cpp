#include "JuceRuntime.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One host block through the whole processor (chunks, glide, LFOs, rate bridge,
// engine, output stage) in one mode. The "rtf" counter is the real-time factor:
// seconds of audio processed per second of CPU. With bypass the modulator
// passes its frames through, leaving the plug-in's own share of the cost.
void processBlock (benchmark::State& state, int mode, double rate, int block, bool bypass)
{
    ensureJuceRuntime();
    OrvellaProcessor processor;
    auto* p = processor.apvts.getParameter ("mode");
    p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (mode)));
    processor.prepareToPlay (rate, block);
    processor.engine.modulator->set_bypass (bypass);

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    juce::MidiBuffer midi;
    uint32_t seed = 12345;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            source.setSample (c, i, 0.3f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f));
        }
    // A fresh copy per block; the copy is negligible next to the processing.
    auto refill = [&] { buffer.makeCopyOf (source, true); };
    // Settle the glide and the engine's FIFOs before timing.
    for (int i = 0; i < 50; ++i)
    {
        refill();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        refill();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / rate,
                                                benchmark::Counter::kIsRate);
}

const bool registered = [] {
    for (int mode = 0; mode < 10; ++mode)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 64, 512 })
            {
                const auto name = "Processor/" + fenn::modeName (mode).replace (" ", "_") + "/"
                                  + juce::String (static_cast<int> (rate)) + "/" + juce::String (block);
                benchmark::RegisterBenchmark (name.toRawUTF8(), processBlock, mode, rate, block, false);
            }
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 64, 512 })
        {
            const auto name = "Processor/pipeline/" + juce::String (static_cast<int> (rate)) + "/" + juce::String (block);
            benchmark::RegisterBenchmark (name.toRawUTF8(), processBlock, 6, rate, block, true);
        }
    return true;
}();
} // namespace
