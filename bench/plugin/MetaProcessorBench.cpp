#include "ProcessorRig.h"

namespace
{
// The meta mode through the whole processor at 48 kHz in 512-sample host
// blocks, at one position inside each pair of kernels and on the vocoder,
// with the oscillator (the default) or a sidechain-less carrier; the vocoder
// also at 44.1 and 96 kHz.
void metaBlock (benchmark::State& state, float algorithm, bool oscillator, double rate)
{
    plugin_bench::runProcessBlocks (state,
                                    { { "mode", 0.0f },
                                      { "metaAlgorithm", algorithm },
                                      { "metaTimbre", 60.0f },
                                      { "source", oscillator ? 0.0f : 1.0f } },
                                    rate, 512);
}

const bool registered = []
{
    const struct
    {
        const char* name;
        float algorithm;
    } positions[] = { { "xfade_fold", 6.0f }, { "fold_diode", 19.0f }, { "diode_mult", 31.0f },
                      { "mult_xor", 44.0f },  { "xor_comp", 56.0f },   { "comp_modulator", 65.0f },
                      { "hand_over", 70.0f }, { "vocoder", 85.0f },    { "vocoder_frozen", 99.0f } };
    for (const auto& p : positions)
        for (bool oscillator : { true, false })
        {
            const auto name = juce::String ("MetaProcessor/") + p.name + (oscillator ? "/osc" : "/sidechain");
            benchmark::RegisterBenchmark (name.toRawUTF8(), metaBlock, p.algorithm, oscillator, 48000.0);
        }
    // The vocoder at the other common rates too.
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto name = "MetaProcessor/vocoder/osc/" + juce::String (static_cast<int> (rate));
        benchmark::RegisterBenchmark (name.toRawUTF8(), metaBlock, 85.0f, true, rate);
    }
    return true;
}();
} // namespace
