#include "JuceRuntime.h"
#include "lfo/Bank.h"
#include "../../tests/support/ParameterTreeFixture.h"

#include <benchmark/benchmark.h>

namespace
{
// One chunk of the audio thread's parameter work: glide, four LFOs and twenty
// modulated reads, with the route table full so every read scans all 64 routes.
void chunkWithFullRouteTable (benchmark::State& state)
{
    ensureJuceRuntime();
    testing_support::ParameterTree tree;
    tolvar::lfo::Bank bank { tree.apvts };

    std::vector<const std::atomic<float>*> sources;
    juce::StringArray links;
    for (auto* p : tree.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        sources.push_back (tree.raw (id));
        bank.glide().addContinuous (tree.raw (id));
        links.add (id + ":" + juce::String (links.size() % 4 + 1));
    }
    bank.assignmentsFromString (links.joinIntoString (" "));
    bank.takeOverLinks();

    // The reads the processor makes: unlinked ones pay the full scan.
    std::vector<const std::atomic<float>*> reads (sources.end() - 20, sources.end());

    double q = 0.0;
    for (auto _ : state)
    {
        bank.glide().advance (64, 48000.0);
        bank.advance (64, 48000.0, q, 120.0, true);
        float sum = 0.0f;
        for (auto* s : reads)
            sum += bank.value (s);
        benchmark::DoNotOptimize (sum);
        q += 64.0 / 48000.0 * 2.0;
    }
}
} // namespace

BENCHMARK (chunkWithFullRouteTable);
