#include <gtest/gtest.h>

#include <cmath>

#include "lfo/Frames.h"

// The sine frame keeps to the library sine over the whole turn, at the fold
// points and for phases outside the turn.
TEST (SineFrame, FollowsTheLibrarySine)
{
    constexpr double twoPi = 6.283185307179586476925;
    auto check = [&] (double u) {
        const double expected = static_cast<double> (static_cast<float> (std::sin (twoPi * u)));
        ASSERT_NEAR (tolvar::lfo::frameValue (0, u, nullptr), expected, 1.0e-6) << "phase " << u;
    };
    for (int i = 0; i <= 100000; ++i)
        check (i / 100000.0 * 0.9999999);
    for (double u : { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, std::nextafter (1.0, 0.0),
                      std::nextafter (0.25, 1.0), std::nextafter (0.75, 0.0), -0.1, 1.3, 17.77 })
        check (u);
}
