#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleRateConverter.h"

namespace
{
using Up6 = lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48>;
using Down6 = lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48>;
using Down4 = lumen::SampleRateConverter<lumen::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48>;

const double kPi = 3.14159265358979323846;
constexpr size_t kBlock = 60;

// The meta branch's path: 60 samples up to 360 and back down to 60, block by block.
std::vector<float> roundTrip (const std::vector<float>& in)
{
    Up6 up;
    Down6 down;
    up.Init();
    down.Init();
    std::vector<float> out (in.size());
    float oversampled[kBlock * 6];
    for (size_t n = 0; n + kBlock <= in.size(); n += kBlock)
    {
        up.Process (&in[n], oversampled, kBlock);
        down.Process (oversampled, &out[n], kBlock * 6);
    }
    return out;
}

std::vector<float> sine (double frequency, double rate, size_t size, double amplitude = 0.5)
{
    std::vector<float> v (size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<float> (amplitude *
                                   std::sin (2.0 * kPi * frequency * static_cast<double> (i) / rate));
    return v;
}

// Peak amplitude from the RMS over the given range (a whole number of periods).
double amplitude (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return std::sqrt (2.0 * sum / static_cast<double> (to - from));
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Gain in dB of a decimator for a tone at the oversampled rate, aliases included.
template <typename Down> double decimatedGain (double frequency, double rate, size_t ratio)
{
    const size_t outputs = 9600;
    const std::vector<float> in = sine (frequency, rate, outputs * ratio);
    std::vector<float> out (outputs);
    Down down;
    down.Init();
    for (size_t n = 0; n < outputs; n += kBlock)
        down.Process (&in[n * ratio], &out[n], kBlock * ratio);
    return decibels (amplitude (out, 2400, outputs) / 0.5);
}
} // namespace

TEST (SampleRateConverter, UpsamplerInterleavesSixPhasesOfTheTaps)
{
    // An impulse comes out as the taps themselves, scaled by the ratio.
    Up6 up;
    up.Init();
    float in[kBlock] = {};
    in[0] = 1.0f;
    float out[kBlock * 6];
    up.Process (in, out, kBlock);
    for (size_t k = 0; k < 48; ++k)
        EXPECT_FLOAT_EQ (out[k], 6.0f * lumen::src_filter_6x[k]) << k;
    for (size_t k = 48; k < kBlock * 6; ++k)
        EXPECT_EQ (out[k], 0.0f) << k;

    // The history carries over: an impulse at the end of one block finishes in the next.
    in[0] = 0.0f;
    in[kBlock - 1] = 1.0f;
    up.Process (in, out, kBlock);
    float next[kBlock * 6];
    in[kBlock - 1] = 0.0f;
    up.Process (in, next, kBlock);
    for (size_t k = 0; k < 48; ++k)
    {
        const size_t at = (kBlock - 1) * 6 + k;
        const float y = at < kBlock * 6 ? out[at] : next[at - kBlock * 6];
        EXPECT_FLOAT_EQ (y, 6.0f * lumen::src_filter_6x[k]) << k;
    }
}

TEST (SampleRateConverter, DownsamplerEmitsEverySixthFilteredSample)
{
    // A ramp makes every tap's position visible: y = sum h[k] x[t - k].
    Down6 down;
    down.Init();
    std::vector<float> in (kBlock * 6 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (i % 97) - 40.0f;
    float out[2 * kBlock];
    down.Process (in.data(), out, kBlock * 6);
    down.Process (in.data() + kBlock * 6, out + kBlock, kBlock * 6);
    for (size_t m = 0; m < 2 * kBlock; ++m)
    {
        const size_t t = 6 * m + 5;
        double expected = 0.0;
        for (size_t k = 0; k < 48 && k <= t; ++k)
            expected += static_cast<double> (lumen::src_filter_6x[k]) * in[t - k];
        EXPECT_NEAR (out[m], expected, 1e-4) << m;
    }
}

TEST (SampleRateConverter, ConstantSettlesToOne)
{
    const std::vector<float> out = roundTrip (std::vector<float> (20 * kBlock, 1.0f));
    for (size_t i = 2 * kBlock; i < out.size(); ++i)
        EXPECT_NEAR (out[i], 1.0f, 2e-6f) << i;
}

// The pair is flat within 0.1 dB up to 8 kHz; each pass is 0.155 dB down at 10 kHz.
TEST (SampleRateConverter, RoundTripKeepsTheAudioBand)
{
    struct Case
    {
        double frequency, tolerance_db;
    };
    const Case cases[] = { { 100, 0.1 }, { 1000, 0.1 }, { 4000, 0.1 }, { 8000, 0.1 }, { 10000, 0.35 } };
    for (const Case& c : cases)
    {
        const std::vector<float> out = roundTrip (sine (c.frequency, 96000.0, 9600 + 2 * kBlock * 10));
        const double gain = decibels (amplitude (out, 1200, 1200 + 9600) / 0.5);
        EXPECT_LT (std::fabs (gain), c.tolerance_db) << c.frequency << " Hz: " << gain << " dB";
    }
}

// Tones above the engine's Nyquist frequency alias back into the audio band;
// the 6x decimator holds them about 68 dB down (its worst lobe is near 56.5 kHz),
// the 4x one about 80 dB (worst near 49 kHz). Multiples of 48 kHz are left out:
// their aliases land on DC or Nyquist, where the phase alone can hide them.
TEST (SampleRateConverter, DecimatorsRejectOutOfBandTones)
{
    for (double f : { 48500.0, 52000.0, 56500.0, 60000.0, 90000.0, 100000.0, 150000.0, 250000.0 })
        EXPECT_LT (decimatedGain<Down6> (f, 576000.0, 6), -67.0) << f;
    for (double f : { 48500.0, 49250.0, 55000.0, 70000.0, 100000.0, 150000.0 })
        EXPECT_LT (decimatedGain<Down4> (f, 384000.0, 4), -79.5) << f;
    EXPECT_GT (decimatedGain<Down6> (1000.0, 576000.0, 6), -0.01);
    EXPECT_GT (decimatedGain<Down4> (1000.0, 384000.0, 4), -0.01);
}

TEST (SampleRateConverter, DecimatorIgnoresSizesThatAreNotAMultipleOfTheRatio)
{
    Down4 touched, fresh;
    touched.Init();
    fresh.Init();
    const std::vector<float> in = sine (3000.0, 384000.0, 240);
    float out[60];
    for (float& y : out)
        y = 7.0f;
    touched.Process (in.data(), out, 6);
    touched.Process (in.data(), out, 241);
    for (float y : out)
        EXPECT_EQ (y, 7.0f);

    // The history is untouched too: the next block matches a fresh converter.
    float a[60], b[60];
    touched.Process (in.data(), a, 240);
    fresh.Process (in.data(), b, 240);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ (a[i], b[i]) << i;
}
