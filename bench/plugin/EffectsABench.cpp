// Frequency shifter, delay, doppler panner and reverbs through processBlock at
// 48 kHz in 512-sample blocks: the whole audio path (glide, LFOs, rate bridge,
// engine, output stage). Real-time factor = block duration / time per block.
#include <benchmark/benchmark.h>

#include <cmath>

#include "JuceRuntime.h"
#include "PluginProcessor.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct ProcessorCase
{
    const char* name;
    int mode;
    const char* typeId; // nullptr without a type choice
    int type;
    bool bypassEngine = false; // the pipeline's own cost, for comparison
};

const ProcessorCase kCases[] = {
    { "frequency shifter", 1, nullptr, 0 },
    { "delay dual", 2, "dlType", 0 },
    { "delay analog", 2, "dlType", 1 },
    { "delay ping-pong", 2, "dlType", 2 },
    { "doppler large space", 3, "dpSpace", 2 },
    { "doppler huge space", 3, "dpSpace", 3 },
    { "reverb caveman", 9, "rvType", 0 },
    { "reverb resonator", 9, "rvType", 1 },
    { "reverb texture", 9, "rvType", 2 },
    { "reverb modal", 9, "rvType", 3 },
    { "engine bypassed: rate bridge, glide, LFOs, output stage", 9, "rvType", 3, true },
};

void setParameter (OrvellaProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void EffectsAProcessBlock (benchmark::State& state)
{
    ensureJuceRuntime();
    const ProcessorCase& c = kCases[state.range (0)];
    OrvellaProcessor processor;
    setParameter (processor, "mode", static_cast<float> (c.mode));
    if (c.typeId != nullptr)
        setParameter (processor, c.typeId, static_cast<float> (c.type));
    processor.prepareToPlay (kRate, kBlock);
    processor.engine.modulator->set_bypass (c.bypassEngine);

    juce::AudioBuffer<float> source (2, kBlock), buffer (2, kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (kRate);
        source.setSample (0, i, 0.4f * std::sin (2.0f * 3.14159265f * 220.0f * t));
        source.setSample (1, i, 0.4f * std::sin (2.0f * 3.14159265f * 330.0f * t));
    }
    juce::MidiBuffer midi;
    for (int i = 0; i < 200; ++i) // past the switch fade and the first glides
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetLabel (c.name);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (kBlock) / kRate * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (EffectsAProcessBlock)->DenseRange (0, static_cast<int> (sizeof (kCases) / sizeof (kCases[0])) - 1);
