#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ProcessorHarness.h"

using testing_support::ProcessorHarness;

// Through the whole processor at a host rate: the wavefolder, bit crusher, both
// filters and the ensemble turn steady noise into a finite wet signal on both
// outputs, and fall silent again on silence (the carrier taken from the absent
// sidechain, so no internal oscillator runs).
TEST (EffectModes, NoiseInSignalOutSilenceInSilenceOut)
{
    for (int mode : { 4, 5, 6, 7, 8 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        ProcessorHarness h;
        h.set ("mode", static_cast<float> (mode));
        h.set ("dryWet", 100.0f);
        h.set ("limit", 0.0f);
        h.set ("source", 1.0f);
        h.prepare (48000.0, 512);

        auto l = testing_support::noise (48000, 0.3f, 1);
        auto r = testing_support::noise (48000, 0.3f, 2);
        h.run (l, r, { 512 });
        for (const auto* side : { &l, &r })
        {
            float peak = 0.0f;
            bool finite = true;
            for (size_t i = 24000; i < side->size(); ++i)
            {
                finite = finite && std::isfinite ((*side)[i]);
                peak = std::max (peak, std::abs ((*side)[i]));
            }
            EXPECT_TRUE (finite);
            EXPECT_GT (peak, 0.01f);
            EXPECT_LT (peak, 4.0f);
        }

        std::vector<float> sl (96000, 0.0f), sr (96000, 0.0f);
        h.run (sl, sr, { 512 });
        float tail = 0.0f;
        for (size_t i = 90000; i < sl.size(); ++i)
            tail = std::max ({ tail, std::abs (sl[i]), std::abs (sr[i]) });
        // The wavefolder's even Chebyshev terms leave an offset scaled by its
        // peak envelope, which releases over seconds; the output's DC blocker
        // reduces that slow drift to a few thousandths.
        EXPECT_LT (tail, mode == 4 ? 1e-2f : 1e-3f);
    }
}
