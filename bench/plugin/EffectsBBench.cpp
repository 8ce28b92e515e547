// processBlock at 48 kHz with 512-sample blocks in the wavefolder, bit crusher,
// stereo filter, dual filter and ensemble modes, stereo noise in. A block is
// 512 / 48000 s of audio: real-time factor = 10666667 ns / ns per block.
#include <benchmark/benchmark.h>

#include <memory>

#include "JuceRuntime.h"
#include "PluginProcessor.h"

namespace
{
struct ModeCase
{
    const char* name;
    float mode; // plug-in mode index
    float type; // the mode's type choice, where it has one
};

const ModeCase kModes[] = {
    { "wavefolder", 4.0f, 0.0f },          { "bit crusher", 5.0f, 0.0f },      { "stereo filter lp", 6.0f, 0.0f },
    { "stereo filter notch", 6.0f, 3.0f }, { "dual filter lp/hp", 7.0f, 0.0f }, { "ensemble", 8.0f, 0.0f },
};

void setParameter (OrvellaProcessor& processor, const char* id, float value)
{
    if (auto* p = processor.apvts.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void ProcessBlockInMode (benchmark::State& state)
{
    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    const ModeCase& c = kModes[state.range (0)];

    ensureJuceRuntime();
    auto processor = std::make_unique<OrvellaProcessor>();
    setParameter (*processor, "mode", c.mode);
    setParameter (*processor, "sfType", c.type);
    setParameter (*processor, "dfType", c.type);
    processor->prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> source (2, kBlock), buffer (2, kBlock);
    juce::MidiBuffer midi;
    uint32_t seed = 12345u;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            source.setSample (ch, i, 0.25f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f));
        }
    // Past the glide and the mode switch's fade before timing.
    for (int i = 0; i < 200; ++i)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (c.name);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (kBlock) / kRate
                                                           * static_cast<double> (state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (ProcessBlockInMode)->DenseRange (0, static_cast<int> (sizeof (kModes) / sizeof (kModes[0])) - 1);
