#include <gtest/gtest.h>

#include "lumenkit/Random.h"

TEST (Random, StepsTheLinearCongruentialSequence)
{
    lumenkit::Random random;
    EXPECT_EQ (random.state(), 33u); // a new generator starts from the documented seed
    random.Seed (33);
    EXPECT_EQ (random.GetWord(), 1068833548u); // 33 * 1664525 + 1013904223
    EXPECT_EQ (random.state(), 1068833548u);
    EXPECT_EQ (random.GetWord(), 1068833548u * 1664525u + 1013904223u);

    random.Seed (33);
    EXPECT_FLOAT_EQ (random.GetFloat(), 1068833548.0f / 4294967296.0f);
}

TEST (Random, UniformValueStaysBelowOne)
{
    lumenkit::Random random;
    // The state after this seed is 2^32 - 1, which a plain float division rounds to 1.
    random.Seed ((0xFFFFFFFFu - 1013904223u) * 4276115653u); // 4276115653 = 1664525^-1 mod 2^32
    EXPECT_EQ (random.GetWord(), 0xFFFFFFFFu);
    random.Seed ((0xFFFFFFFFu - 1013904223u) * 4276115653u);
    const float u = random.GetFloat();
    EXPECT_LT (u, 1.0f);
    EXPECT_GT (u, 0.9999999f);

    random.Seed ((0u - 1013904223u) * 4276115653u);
    EXPECT_EQ (random.GetFloat(), 0.0f);
}
