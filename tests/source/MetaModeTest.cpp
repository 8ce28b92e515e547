#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessorHarness.h"

using testing_support::ProcessorHarness;

namespace
{
constexpr double kRate = 48000.0;

double powerAt (const std::vector<float>& x, double hz, size_t from)
{
    double re = 0.0, im = 0.0;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (i) / static_cast<double> (n));
        const double phase = 2.0 * M_PI * hz * static_cast<double> (i) / kRate;
        re += w * x[from + i] * std::cos (phase);
        im += w * x[from + i] * std::sin (phase);
    }
    return re * re + im * im;
}

float peak (const std::vector<float>& x, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

void useSidechain (ProcessorHarness& h)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    ASSERT_TRUE (h.processor.setBusesLayout (layout));
}

void wetMeta (ProcessorHarness& h, float algorithm, float timbre)
{
    h.set ("mode", 0.0f);
    h.set ("metaAlgorithm", algorithm);
    h.set ("metaTimbre", timbre);
    h.set ("dryWet", 100.0f);
    h.set ("limit", 0.0f);
}
} // namespace

// The crossfade at its ends picks one input: which one is heard follows the
// carrier source and the swap switch. Track 300 Hz, sidechain 500 Hz, the
// oscillator at 440 Hz (its carrier level at 0, so the sidechain does not bend it).
TEST (MetaMode, SourceAndSwapRouteTheInputs)
{
    const struct
    {
        float source; // 0 oscillator, 1 sidechain
        bool swap;
        float timbre;
        double heard;
    } cases[] = {
        { 1, false, 0, 500 }, { 1, true, 0, 300 },   // the carrier alone
        { 1, false, 100, 300 }, { 1, true, 100, 500 }, // the modulator alone
        { 0, false, 0, 440 }, { 0, false, 100, 300 },
    };
    const double candidates[] = { 300, 440, 500 };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        useSidechain (h);
        wetMeta (h, 0.0f, c.timbre);
        h.set ("source", c.source);
        h.set ("swap", c.swap ? 1.0f : 0.0f);
        h.set ("oscShape", 0.0f);
        h.set ("pitch", 69.0f);
        h.set ("carrierLevel", c.source == 0 ? 0.0f : 70.0f);
        h.set ("modLevel", 70.0f);
        h.prepare (kRate, 512);
        auto l = testing_support::sine (24000, 300.0, kRate, 0.3f);
        auto r = l;
        std::vector<std::vector<float>> sc { testing_support::sine (24000, 500.0, kRate, 0.3f) };
        h.run (l, r, { 512 }, &sc);
        const double heard = powerAt (l, c.heard, 9600);
        EXPECT_GT (heard, 1.0) << c.source << c.swap << c.timbre;
        for (double other : candidates)
            if (other != c.heard)
            {
                EXPECT_LT (powerAt (l, other, 9600), 0.01 * heard)
                    << "source " << c.source << " swap " << c.swap << " timbre " << c.timbre << ": " << other << " Hz";
            }
    }
}

// Without a sidechain and without the oscillator the carrier is silent, so the
// algorithms that need it (ring modulation, the vocoder) give silence however
// loud the track is.
TEST (MetaMode, NoSidechainAndNoOscillatorIsSilent)
{
    for (float algorithm : { 37.5f, 90.0f })
    {
        ProcessorHarness h;
        wetMeta (h, algorithm, 60.0f);
        h.set ("source", 1.0f);
        h.prepare (kRate, 512);
        auto l = testing_support::sine (24000, 300.0, kRate, 0.5f);
        auto r = l;
        h.run (l, r, { 512 });
        EXPECT_LT (peak (l, 4800), 1e-4f) << algorithm;
        EXPECT_LT (peak (r, 4800), 1e-4f) << algorithm;
    }
}
