#include <gtest/gtest.h>

#include "lumenkit/Random.h"

// The generator is one process-wide state, so every case seeds it first.
TEST (Random, StepsTheLinearCongruentialSequence)
{
    lumenkit::Random::Seed (33);
    EXPECT_EQ (lumenkit::Random::GetWord(), 1068833548u); // 33 * 1664525 + 1013904223
    EXPECT_EQ (lumenkit::Random::state(), 1068833548u);
    EXPECT_EQ (lumenkit::Random::GetWord(), 1068833548u * 1664525u + 1013904223u);

    lumenkit::Random::Seed (33);
    EXPECT_FLOAT_EQ (lumenkit::Random::GetFloat(), 1068833548.0f / 4294967296.0f);
}

TEST (Random, UniformValueStaysBelowOne)
{
    // The state after this seed is 2^32 - 1, which a plain float division rounds to 1.
    lumenkit::Random::Seed ((0xFFFFFFFFu - 1013904223u) * 4276115653u); // 4276115653 = 1664525^-1 mod 2^32
    EXPECT_EQ (lumenkit::Random::GetWord(), 0xFFFFFFFFu);
    lumenkit::Random::Seed ((0xFFFFFFFFu - 1013904223u) * 4276115653u);
    const float u = lumenkit::Random::GetFloat();
    EXPECT_LT (u, 1.0f);
    EXPECT_GT (u, 0.9999999f);

    lumenkit::Random::Seed ((0u - 1013904223u) * 4276115653u);
    EXPECT_EQ (lumenkit::Random::GetFloat(), 0.0f);
}
