#pragma once

#include <cstdint>

// The engine's linear-congruential generator. Each engine owns one (the
// carrier noise and the analog delay's noise draw from it), so instances on
// different threads never share a state. Audio thread of its owner only.
namespace lumenkit
{
class Random
{
public:
    static constexpr uint32_t kSeed = 33;

    uint32_t state() const { return rng_state_; }
    void Seed (uint32_t seed) { rng_state_ = seed; }

    uint32_t GetWord()
    {
        rng_state_ = rng_state_ * kMultiplier + kIncrement;
        return rng_state_;
    }

    // Uniform in [0, 1). The top 128 states would round up to 1.0f as floats, so
    // they are held at the largest float below 1.
    float GetFloat()
    {
        const float u = static_cast<float> (GetWord()) / 4294967296.0f;
        return u < kBelowOne ? u : kBelowOne;
    }

    static constexpr uint32_t kMultiplier = 1664525u;
    static constexpr uint32_t kIncrement = 1013904223u;
    static constexpr float kBelowOne = 0.99999994f; // 1 - 2^-24

private:
    uint32_t rng_state_ = kSeed;
};
} // namespace lumenkit
