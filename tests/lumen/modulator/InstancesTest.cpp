#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lumen/EngineFixture.h"
#include "lumen/modulator/Modulator.h"

// Every engine owns its generator: two engines on two threads neither race on
// a shared state nor draw from each other's sequence. Rendering under the thread
// sanitizer by the portable build of the test command.
namespace
{
using engine_test::Block;

struct Rendering
{
    uint32_t first_word = 0;
    std::vector<lumen::ShortFrame> out;
};

// The two generators of the engine at work: the analog delay's noise, then the
// noise carrier of meta's vocoder side (oscillator on, saw shape).
Rendering render (uint32_t input_seed)
{
    engine_test::EngineFixture fixture;
    lumenkit::Random fresh = fixture.modulator().random();
    Rendering run;
    run.first_word = fresh.GetWord();
    uint32_t state = input_seed;
    Block in;
    const auto delay = engine_test::makeSettings (2, 1.0f, 0.01f, 0.9f, 0.0f, 1);
    const auto vocoder = engine_test::makeSettings (0, 0.9f, 0.5f, 0.8f, 0.8f, 0, true, 2, 69.0f);
    for (int block = 0; block < 400; ++block)
    {
        engine_test::fillNoise (in, state, 0.3f);
        const Block o = fixture.run (block < 200 ? delay : vocoder, in);
        run.out.insert (run.out.end(), o.begin(), o.end());
    }
    return run;
}

bool same (const Rendering& a, const Rendering& b)
{
    if (a.first_word != b.first_word || a.out.size() != b.out.size())
        return false;
    for (size_t i = 0; i < a.out.size(); ++i)
        if (a.out[i].l != b.out[i].l || a.out[i].r != b.out[i].r)
            return false;
    return true;
}
} // namespace

TEST (EngineInstances, TwoThreadsDrawTheirOwnSequences)
{
    const Rendering alone_1 = render (1u);
    const Rendering alone_2 = render (2u);
    ASSERT_EQ (alone_1.first_word, 1068833548u); // 33 * 1664525 + 1013904223

    Rendering together_1, together_2;
    std::thread a ([&] { together_1 = render (1u); });
    std::thread b ([&] { together_2 = render (2u); });
    a.join();
    b.join();
    EXPECT_TRUE (same (together_1, alone_1));
    EXPECT_TRUE (same (together_2, alone_2));
}

TEST (EngineInstances, InitReseedsTheGenerator)
{
    engine_test::EngineFixture fixture;
    Block in;
    uint32_t state = 5u;
    engine_test::fillNoise (in, state);
    fixture.run (engine_test::makeSettings (2, 1.0f, 0.01f, 0.9f, 0.0f, 1), in);
    EXPECT_NE (fixture.modulator().random().state(), lumenkit::Random::kSeed);
    fixture.engine->reset();
    EXPECT_EQ (fixture.modulator().random().GetWord(), 1068833548u);
}
