#include "Frames.h"

#include <algorithm>
#include <cmath>

namespace tolvar::lfo
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

const char* const frameNames[kNumFrames] = {
    "sine",    "triangle", "saw",  "ramp",  "square",   "pulse",    "thin pulse", "4 steps", "8 steps",
    "rise",    "fall",     "bump", "harmonic", "chirp", "random 1", "random 2",   "drift",   "noise",
};

// Integer hash to -1..1 for the previews of the random frames. Consecutive k with
// seed s + 0x9E3779B1 give the same values as k + 1 with seed s.
float hash (uint32_t k, uint32_t seed) noexcept
{
    uint32_t v = k * 0x9E3779B1u + seed;
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    v ^= v >> 15;
    return static_cast<float> ((v & 0xFFFFu) / 32767.5 - 1.0);
}

// Index of the cell the phase falls in, kept where the conversion is defined.
uint32_t cell (double phase, double cells) noexcept
{
    return static_cast<uint32_t> (std::clamp (phase * cells, 0.0, 4.0e9));
}

// e^4 - 1, so the rise spans exactly -1..1.
constexpr double riseSpan = 53.59815;

double rise (double u) noexcept { return 2.0 * (std::exp (4.0 * u) - 1.0) / riseSpan - 1.0; }

// sin (2 pi u) for a phase in [0, 1): folded to a quarter turn, where a Taylor
// series to the 15th power is good to about 1e-11, far below the float the
// frame is read as. Any other phase takes the library's sine.
double sineTurn (double u) noexcept
{
    if (! (u >= 0.0 && u < 1.0))
        return std::sin (twoPi * u);
    double x = u >= 0.5 ? u - 1.0 : u; // [-0.5, 0.5)
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;
    const double t = twoPi * x, t2 = t * t;
    double poly = 1.0 / 1307674368000.0;
    poly = poly * -t2 + 1.0 / 6227020800.0;
    poly = poly * -t2 + 1.0 / 39916800.0;
    poly = poly * -t2 + 1.0 / 362880.0;
    poly = poly * -t2 + 1.0 / 5040.0;
    poly = poly * -t2 + 1.0 / 120.0;
    poly = poly * -t2 + 1.0 / 6.0;
    return t - t * t2 * poly;
}
} // namespace

float LfoNoise::next() noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float> ((x & 0xFFFFFFu) / 8388607.5 - 1.0);
}

const char* frameName (int frame) noexcept
{
    return (frame >= 0 && frame < kNumFrames) ? frameNames[frame] : "";
}

float frameValue (int frame, double u, const LfoNoise* noise) noexcept
{
    double v = 0.0;
    switch (std::clamp (frame, 0, kNumFrames - 1))
    {
        case 0:  v = sineTurn (u); break;
        case 1:  v = 1.0 - 4.0 * std::abs (u - 0.5); break;
        case 2:  v = 2.0 * u - 1.0; break;
        case 3:  v = 1.0 - 2.0 * u; break;
        case 4:  v = u < 0.5 ? 1.0 : -1.0; break;
        case 5:  v = u < 0.25 ? 1.0 : -1.0; break;
        case 6:  v = u < 0.1 ? 1.0 : -1.0; break;
        case 7:  v = std::floor (4.0 * u) / 1.5 - 1.0; break;
        case 8:  v = std::floor (8.0 * u) / 3.5 - 1.0; break;
        case 9:  v = rise (u); break;
        case 10: v = rise (1.0 - u); break;
        case 11: v = 2.0 * std::sin (pi * u) - 1.0; break;
        case 12: v = (std::sin (twoPi * u) + 0.5 * std::sin (3.0 * twoPi * u) + 0.25 * std::sin (5.0 * twoPi * u)) / 1.25; break;
        case 13: v = std::sin (8.0 * pi * u * u); break;
        case 14:
            if (noise != nullptr)
            {
                v = noise->previousStep + (noise->currentStep - noise->previousStep) * (0.5 - 0.5 * std::cos (pi * u));
            }
            else
            {
                const auto j = cell (u, 4.0);
                const double w = 0.5 - 0.5 * std::cos (pi * (4.0 * u - j));
                const double from = hash (j, 0xDAA66D13u);
                v = from + (hash (j, 0x78DDE6C4u) - from) * w;
            }
            break;
        case 15: v = noise != nullptr ? noise->currentStep : 0.9 * hash (cell (u, 6.0), 0xCC623A9Bu); break;
        case 16:
            // 8.16816 = 1.3 x 6.2832 and 4.39824 = 0.7 x 6.2832: two slow incommensurate waves.
            v = noise != nullptr ? noise->drift
                                 : 0.6 * std::sin (8.16816 * u + 0.5) * std::cos (4.39824 * u) + 0.075 * hash (cell (u, 40.0), 0u);
            break;
        case 17: v = noise != nullptr ? noise->noise : 0.9 * hash (cell (u, 120.0), 0x538453D7u); break;
        default: break;
    }
    return static_cast<float> (v);
}
} // namespace tolvar::lfo
