#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lumen/MetaRig.h"
#include "lumen/meta/FilterBank.h"
#include "lumen/meta/Vocoder.h"

using namespace meta_test;

namespace
{
const auto& kCentre = kBandCentre;

// Band levels (rms) of a recorded signal from sample `from` on, measured with
// a bank of the vocoder's own kind.
std::vector<double> bandLevels (const std::vector<float>& x, size_t from)
{
    BandLevelMeter meter;
    for (size_t b = 0; b + lumen::kBlockSize <= x.size(); b += lumen::kBlockSize)
        meter.feed (&x[b], b >= from);
    return meter.levels();
}

// What the vocoder did to each band: output band level over carrier band level.
std::vector<double> bandGains (const Output& out, const std::vector<float>& carrier, size_t from)
{
    const auto o = bandLevels (out.l, from);
    const auto c = bandLevels (carrier, from);
    std::vector<double> g (lumen::kNumBands);
    for (size_t i = 0; i < lumen::kNumBands; ++i)
        g[i] = c[i] > 0.0 ? o[i] / c[i] : 0.0;
    return g;
}

size_t loudest (const std::vector<double>& x)
{
    size_t k = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] > x[k])
            k = i;
    return k;
}

// One steady partial at every band centre: unlike noise, each band of it has
// a constant level, so level comparisons over time are not swamped by the
// slow fluctuation of narrow-band noise.
Source partials (double amplitude)
{
    return [=] (size_t n)
    {
        double x = 0.0;
        for (double hz : kCentre)
            x += std::sin (2.0 * kPi * hz * static_cast<double> (n) / kRate);
        return static_cast<float> (amplitude * x);
    };
}

std::vector<float> record (const Source& s, size_t count)
{
    std::vector<float> x (count);
    for (size_t i = 0; i < count; ++i)
        x[i] = static_cast<float> (toShort (s (i))) / 32768.0f;
    return x;
}

// Fully on the vocoder side of the knob, with the fastest envelopes.
constexpr float kVocoder = 0.73f;

// Input drives with a linear gain of about 2.6 (the amplifiers are linear on
// the vocoder side), so that a single band comes through well above the LSB.
fenn::EngineSettings vocoderSettings (float algorithm, float timbre)
{
    return metaSettings (algorithm, timbre, 0.85f, 0.85f);
}
} // namespace

// A broadband carrier takes on the band envelope of the modulator: the band
// holding the modulator's tone is the one the carrier comes through in.
TEST (Vocoder, CarrierTakesOnTheModulatorsBandEnvelope)
{
    const size_t count = 48000, from = 24000;
    for (size_t band : { 4u, 7u, 11u, 15u, 18u })
    {
        MetaRig rig;
        const auto carrier = noise (0.5);
        const auto out =
            rig.run (vocoderSettings (kVocoder, 0.5f), count, carrier, sine (kCentre[band], 0.5));
        const auto gains = bandGains (out, record (noise (0.5), count), from);
        EXPECT_EQ (loudest (gains), band) << kCentre[band] << " Hz";
        for (size_t k = 0; k < lumen::kNumBands; ++k)
        {
            if (k + 3 <= band || k >= band + 3)
            {
                EXPECT_LT (gains[k], 0.2 * gains[band]) << "tone in band " << band << ", band " << k;
            }
        }
    }
}

TEST (Vocoder, BandEnergyFollowsTheModulatorsEnergy)
{
    const size_t count = 48000, from = 24000;
    double level[2];
    const double amplitude[2] = { 0.15, 0.3 };
    for (int i = 0; i < 2; ++i)
    {
        MetaRig rig;
        const auto out =
            rig.run (vocoderSettings (kVocoder, 0.5f), count, noise (0.3), sine (kCentre[9], amplitude[i]));
        level[i] = bandLevels (out.l, from)[9];
    }
    EXPECT_GT (level[0], 1e-3);
    EXPECT_NEAR (level[1] / level[0], 2.0, 0.1);
}

// Timbre away from the centre shifts the mapping: at 0 a carrier band follows
// the band two octaves up (q = 4i), at 1 the band two octaves down (q = i / 4).
TEST (Vocoder, TimbreShiftsTheFormants)
{
    const struct
    {
        float timbre;
        size_t modulator_band;
        size_t carrier_band;
    } cases[] = { { 0.0f, 8, 2 }, { 0.0f, 16, 4 }, { 1.0f, 2, 8 }, { 1.0f, 4, 16 } };
    const size_t count = 48000, from = 24000;
    for (auto c : cases)
    {
        MetaRig rig;
        const auto out = rig.run (vocoderSettings (kVocoder, c.timbre), count, noise (0.5),
                                  sine (kCentre[c.modulator_band], 0.5));
        const auto gains = bandGains (out, record (noise (0.5), count), from);
        EXPECT_EQ (loudest (gains), c.carrier_band)
            << "timbre " << c.timbre << " tone in " << c.modulator_band;
    }
}

namespace
{
struct FreezeRun
{
    double before;
    double after;
    size_t band_after;
};

// A tone in band 7 for half a second, then a silent modulator for a second at
// the given algorithm.
FreezeRun toneThenSilence (float algorithm_after, float timbre)
{
    MetaRig rig;
    const auto carrier = partials (0.04);
    const auto tone = rig.run (vocoderSettings (0.8f, timbre), 48000, carrier, sine (kCentre[7], 0.5));
    const auto quiet = rig.run (vocoderSettings (algorithm_after, timbre), 96000, carrier, silence());
    return FreezeRun{ rms (tone.l, 24000), rms (quiet.l, 48000), loudest (bandLevels (quiet.l, 48000)) };
}
} // namespace

TEST (Vocoder, FreezesAbove0_982)
{
    for (float timbre : { 0.5f, 0.0f })
    {
        const auto frozen = toneThenSilence (0.99f, timbre);
        EXPECT_GT (frozen.before, 0.01) << timbre;
        EXPECT_NEAR (frozen.after / frozen.before, 1.0, 0.3) << timbre;
        if (timbre == 0.5f)
        {
            EXPECT_EQ (frozen.band_after, 7u);
        }
    }
    // Just below the threshold the envelopes still move, however slowly.
    const auto slow = toneThenSilence (0.975f, 0.5f);
    EXPECT_LT (slow.after, 0.9 * slow.before);
}

TEST (Vocoder, DecaysToSilenceOnASilentModulator)
{
    for (float timbre : { 0.5f, 0.0f, 1.0f })
    {
        const auto run = toneThenSilence (kVocoder, timbre);
        EXPECT_GT (run.before, 1e-3) << timbre;
        EXPECT_LT (run.after, 1.0 / 32768.0) << timbre;
    }
}

// Loud material drives the limiter's envelope above 1, and the final soft clip
// keeps the output below full scale.
TEST (Vocoder, LimiterHoldsLoudMaterialBelowFullScale)
{
    auto vocoder = std::make_unique<lumen::Vocoder>();
    vocoder->Init();
    EXPECT_EQ (vocoder->limiter_envelope(), 0.5f);
    const auto carrier = noise (1.0, 7u);
    const auto modulator = noise (1.0, 99u);
    float c[lumen::kBlockSize], m[lumen::kBlockSize], out[lumen::kBlockSize];
    size_t n = 0;
    double worst = 0.0;
    for (int b = 0; b < 1600; ++b)
    {
        for (size_t i = 0; i < lumen::kBlockSize; ++i, ++n)
        {
            c[i] = 4.0f * carrier (n);
            m[i] = 4.0f * modulator (n);
        }
        vocoder->Process (0.75f, 0.5f, m, c, out);
        for (float x : out)
            worst = std::max (worst, std::fabs (static_cast<double> (x)));
    }
    EXPECT_GT (vocoder->limiter_envelope(), 1.0f);
    EXPECT_LT (worst, 1.0);
}
