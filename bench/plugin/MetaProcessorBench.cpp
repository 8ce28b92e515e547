#include "JuceRuntime.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The meta mode through the whole processor at 48 kHz in 512-sample host
// blocks, at one position inside each pair of kernels and on the vocoder,
// with the oscillator (the default) or a sidechain-less carrier. "rtf" is the
// real-time factor: seconds of audio per second of CPU.
void metaBlock (benchmark::State& state, float algorithm, bool oscillator)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    ensureJuceRuntime();
    OrvellaProcessor processor;
    const auto set = [&] (const char* id, float value) {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("mode", 0.0f);
    set ("metaAlgorithm", algorithm);
    set ("metaTimbre", 60.0f);
    set ("source", oscillator ? 0.0f : 1.0f);
    processor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> source (2, kBlock), buffer (2, kBlock);
    juce::MidiBuffer midi;
    uint32_t seed = 777;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            source.setSample (c, i, 0.3f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f));
        }
    for (int i = 0; i < 50; ++i)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * kBlock / kRate,
                                                benchmark::Counter::kIsRate);
}

const bool registered = [] {
    const struct
    {
        const char* name;
        float algorithm;
    } positions[] = { { "xfade_fold", 6.0f },  { "fold_diode", 19.0f }, { "diode_mult", 31.0f },
                      { "mult_xor", 44.0f },   { "xor_comp", 56.0f },   { "comp_modulator", 65.0f },
                      { "hand_over", 70.0f },  { "vocoder", 85.0f },    { "vocoder_frozen", 99.0f } };
    for (const auto& p : positions)
        for (bool oscillator : { true, false })
        {
            const auto name = juce::String ("MetaProcessor/") + p.name + (oscillator ? "/osc" : "/sidechain");
            benchmark::RegisterBenchmark (name.toRawUTF8(), metaBlock, p.algorithm, oscillator);
        }
    return true;
}();
} // namespace
