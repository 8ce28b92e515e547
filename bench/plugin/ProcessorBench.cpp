// Every mode through processBlock at 44.1, 48 and 96 kHz with 64- and
// 512-sample host blocks, and the pipeline alone with the engine bypassed.
#include "ProcessorRig.h"

namespace
{
void processBlock (benchmark::State& state, int mode, double rate, int block, bool bypass)
{
    plugin_bench::runProcessBlocks (state, { { "mode", static_cast<float> (mode) } }, rate, block, bypass);
}

// Registration runs during static initialisation, before BENCHMARK_MAIN gets to parse its
// arguments. It adds 10 modes x 3 rates x 2 block sizes = 60 mode cases and 3 x 2 = 6 pipeline
// cases.
const bool registered = [] {
    for (int mode = 0; mode < 10; ++mode)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 64, 512 })
            {
                // Spaces in the mode name become underscores, so a case can be named in a
                // command-line filter without quoting.
                const auto name = "Processor/" + fenn::modeName (mode).replace (" ", "_") + "/"
                                  + juce::String (static_cast<int> (rate)) + "/" + juce::String (block);
                benchmark::RegisterBenchmark (name.toRawUTF8(), processBlock, mode, rate, block, false);
            }
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 64, 512 })
        {
            const auto name = "Processor/pipeline/" + juce::String (static_cast<int> (rate)) + "/" + juce::String (block);
            // Mode 6 is only a fixed choice: the last argument bypasses the modulator, so this
            // group has no loop over modes.
            benchmark::RegisterBenchmark (name.toRawUTF8(), processBlock, 6, rate, block, true);
        }
    return true;
}();
} // namespace
