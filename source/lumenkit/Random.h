#pragma once

#include <cstdint>

// The engine's shared linear-congruential generator. One state for the whole
// process: instances on different threads interleave its sequence, which is harmless.
namespace lumenkit
{
class Random
{
public:
    static uint32_t state() { return rng_state_; }
    static void Seed (uint32_t seed) { rng_state_ = seed; }

    static uint32_t GetWord()
    {
        rng_state_ = rng_state_ * 1664525u + 1013904223u;
        return rng_state_;
    }

    // Uniform in [0, 1). The top 128 states would round up to 1.0f as floats, so
    // they are held at the largest float below 1.
    static float GetFloat()
    {
        const float u = static_cast<float> (GetWord()) / 4294967296.0f;
        return u < kBelowOne ? u : kBelowOne;
    }

    static constexpr float kBelowOne = 0.99999994f; // 1 - 2^-24

private:
    static uint32_t rng_state_;
};
} // namespace lumenkit
