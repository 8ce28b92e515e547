#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "EngineCallback.h"
#include "lumen/vector/WideLanes.h"

// The block conversions to and from the engine's 16-bit frames against the
// per-sample rule, with values that sit on every edge of it, distinct in the
// two channels so a swapped or shifted lane shows; in their wide copies
// (where the processor has them) and in four lanes.
TEST (EngineFrames, BlockConversionsAndMetersMatchThePerSampleRule)
{
    struct AllowWide
    {
        ~AllowWide() { lumen::simd::SetWideLanesAllowed (true); }
    } restore;
    for (const bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        const float inf = std::numeric_limits<float>::infinity();
        const float edges[] = { 0.0f,      -0.0f, 1.0f,           -1.0f,     1.5f,       -1.5f,
                                inf,       -inf,  std::nanf (""), 0.999985f, -0.999985f, 1.0e-40f,
                                -1.0e-40f, 0.5f,  -0.5f,          3.0e-5f,   -3.0e-5f };
        for (int mode : { 6, 0 })
        {
            fenn::Engine engine;
            fenn::EngineSettings settings;
            settings.mode = mode;
            settings.oscillatorOn = false;
            engine.reset();
            engine.modulator->set_bypass (true);

            constexpr int n = 120;
            std::vector<float> in0 (n), in1 (n), out0 (n), out1 (n);
            uint32_t seed = 7;
            for (int i = 0; i < n; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = 2.4f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
                in0[static_cast<size_t> (i)] = i < 17 ? edges[i] : noise;
                in1[static_cast<size_t> (i)] = i >= 40 && i < 57 ? edges[56 - i] : -0.7f * noise;
            }
            // The first block sets the meters (from rest they take the peak as it
            // is); its frames come out of the second call.
            fenn::engineCallback (engine, settings, 1.0f, 1.0f, in0.data(), in1.data(), out0.data(),
                                  out1.data(), 60);
            const bool mono = mode == 0;
            auto converted = [] (float x)
            { return static_cast<float> (fenn::toEngineSample (x)) / 32768.0f; };
            float peakL = 0.0f, peakR = 0.0f, peakC = 0.0f, peakM = 0.0f;
            for (size_t s = 0; s < 60; ++s)
            {
                peakL = std::max (peakL, std::abs (converted (in0[s])));
                peakR = std::max (peakR, std::abs (converted (mono ? in0[s] : in1[s])));
                if (!std::isnan (in0[s]))
                    peakC = std::max (peakC, std::abs (in0[s]));
                if (!std::isnan (in1[s]))
                    peakM = std::max (peakM, std::abs (in1[s]));
            }
            EXPECT_EQ (engine.meters[fenn::Engine::kMeterLeft].load(), peakL) << "mode " << mode;
            EXPECT_EQ (engine.meters[fenn::Engine::kMeterRight].load(), peakR) << "mode " << mode;
            EXPECT_EQ (engine.meters[fenn::Engine::kMeterCarrier].load(), peakC) << "mode " << mode;
            EXPECT_EQ (engine.meters[fenn::Engine::kMeterModulator].load(), peakM) << "mode " << mode;

            fenn::engineCallback (engine, settings, 1.0f, 1.0f, in0.data() + 60, in1.data() + 60,
                                  out0.data() + 60, out1.data() + 60, 60);
            for (size_t s = 0; s < 60; ++s)
            {
                ASSERT_EQ (out0[s + 60], converted (in0[s])) << "mode " << mode << " sample " << s;
                ASSERT_EQ (out1[s + 60], converted (mono ? in0[s] : in1[s]))
                    << "mode " << mode << " sample " << s;
            }
        }
    }
}
