#include <benchmark/benchmark.h>

// The one entry point of the plug-in benchmarks. Benchmarks that need the
// framework's singletons start them through JuceRuntime.h.
BENCHMARK_MAIN();
