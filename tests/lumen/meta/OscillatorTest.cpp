#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumen/MetaRig.h"
#include "lumen/blocks/Pitch.h"
#include "lumen/blocks/Resources.h"
#include "lumen/meta/Oscillator.h"
#include "lumen/vector/WideLanes.h"

using namespace meta_test;
using lumen::Oscillator;
using lumen::OscillatorShape;

namespace
{
std::vector<float> render (Oscillator& osc, OscillatorShape shape, float note, float modulation,
                           size_t blocks, std::vector<float>* gains = nullptr)
{
    std::vector<float> out;
    const std::vector<float> m (lumen::kBlockSize, modulation);
    float block[lumen::kBlockSize];
    lumenkit::Random random;
    for (size_t b = 0; b < blocks; ++b)
    {
        const float gain = osc.Render (shape, note, m.data(), block, lumen::kBlockSize, random);
        if (gains != nullptr)
            gains->push_back (gain);
        out.insert (out.end(), block, block + lumen::kBlockSize);
    }
    return out;
}
} // namespace

TEST (Oscillator, EveryTonalShapeSoundsAtItsNote)
{
    const OscillatorShape shapes[] = { lumen::OSCILLATOR_SHAPE_SINE, lumen::OSCILLATOR_SHAPE_TRIANGLE,
                                       lumen::OSCILLATOR_SHAPE_SAW, lumen::OSCILLATOR_SHAPE_SQUARE };
    const struct
    {
        float note;
        double hz;
    } notes[] = { { 69.0f, 440.0 }, { 57.0f, 220.0 }, { 93.0f, 1760.0 } };

    for (auto shape : shapes)
        for (auto n : notes)
        {
            Oscillator osc;
            osc.Init();
            // The triangle's integrator settles over some tens of periods.
            const auto out = render (osc, shape, n.note, 0.0f, 2400);
            EXPECT_NEAR (zeroCrossingFrequency (out, 48000), n.hz, 0.01 * n.hz / 440.0)
                << "shape " << shape << " note " << n.note;
            EXPECT_GT (peak (out, 48000), 0.8) << "shape " << shape;
            EXPECT_LT (peak (out, 48000), 1.3) << "shape " << shape;
        }
}

TEST (Oscillator, SquareGainFollowsThePitchAtTheStartOfTheBlock)
{
    for (float note : { 45.0f, 69.0f, 81.0f, 110.0f })
    {
        Oscillator osc;
        osc.Init();
        std::vector<float> gains;
        render (osc, lumen::OSCILLATOR_SHAPE_SQUARE, note, 0.0f, 3, &gains);
        // The first block starts from the 100 Hz the oscillator is reset to.
        EXPECT_NEAR (gains[0], 0.025f / (100.0f / 96000.0f + 0.0002f), 1e-3f);
        const float f = lumen::NoteToFrequency (note);
        EXPECT_NEAR (gains[1], 0.025f / (f + 0.0002f), 1e-3f * gains[1]) << note;
        EXPECT_FLOAT_EQ (gains[1], gains[2]);
    }
    // The other shapes are not rescaled.
    for (auto shape : { lumen::OSCILLATOR_SHAPE_SINE, lumen::OSCILLATOR_SHAPE_TRIANGLE,
                        lumen::OSCILLATOR_SHAPE_SAW, lumen::OSCILLATOR_SHAPE_NOISE })
    {
        Oscillator osc;
        osc.Init();
        std::vector<float> gains;
        render (osc, shape, 69.0f, 0.0f, 2, &gains);
        EXPECT_EQ (gains[0], 1.0f);
        EXPECT_EQ (gains[1], 1.0f);
    }
}

TEST (Oscillator, SineModulationShiftsThePhaseWordFourfold)
{
    const struct
    {
        float modulation;
        float sign; // relation to the unmodulated sine
    } cases[] = { { 0.25f, 1.0f }, { 0.125f, -1.0f }, { -0.125f, -1.0f }, { 0.5f, 1.0f }, { -0.5f, 1.0f } };

    Oscillator plain;
    plain.Init();
    const auto reference = render (plain, lumen::OSCILLATOR_SHAPE_SINE, 69.0f, 0.0f, 20);
    for (auto c : cases)
    {
        Oscillator osc;
        osc.Init();
        const auto out = render (osc, lumen::OSCILLATOR_SHAPE_SINE, 69.0f, c.modulation, 20);
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::fabs (static_cast<double> (out[i] - c.sign * reference[i])));
        EXPECT_LT (worst, 1e-3) << c.modulation;
    }
}

TEST (Oscillator, NegativeFrequencyModulationStallsInsteadOfReversing)
{
    for (auto shape :
         { lumen::OSCILLATOR_SHAPE_TRIANGLE, lumen::OSCILLATOR_SHAPE_SAW, lumen::OSCILLATOR_SHAPE_SQUARE })
        for (float m : { -1.0f, -3.0f })
        {
            Oscillator osc;
            osc.Init();
            render (osc, shape, 69.0f, 0.0f, 3);
            const float before = osc.phase();
            const auto out = render (osc, shape, 69.0f, m, 10);
            const float advance = osc.phase() - before;
            EXPECT_GE (advance, 0.0f) << shape;
            EXPECT_LT (advance, 1e-4f) << shape; // 600 samples at 1e-7 each
            for (float x : out)
                ASSERT_TRUE (std::isfinite (x));
        }
}

namespace
{
// The sine's plain per-sample law, with its own phase and pitch.
struct SineLaw
{
    float phase = 0.0f, frequency = 100.0f / 96000.0f;

    void block (float note, const float* modulation, float* out, size_t size)
    {
        const float target = lumen::NoteToFrequency (note);
        const float step = (target - frequency) / static_cast<float> (size);
        for (size_t i = 0; i < size; ++i)
        {
            frequency += step;
            phase += frequency;
            if (phase >= 1.0f)
                phase -= 1.0f;
            float m = modulation[i] * 4294967296.0f;
            m = m < -2147483648.0f ? -2147483648.0f : m > 2147483520.0f ? 2147483520.0f : m;
            // A NaN's conversion is undefined in C++; the processor's reads
            // as the lowest integer, which the scaling by four clears.
            const uint32_t offset = m == m ? static_cast<uint32_t> (static_cast<int32_t> (m)) * 4u : 0u;
            const uint32_t word =
                static_cast<uint32_t> (static_cast<int64_t> (phase * 4294967296.0f)) + offset;
            const uint32_t index = word >> 22;
            const float fraction = static_cast<float> (word & 0x3fffffu) / 4194304.0f;
            out[i] = lumen::lut_sin[index] + fraction * (lumen::lut_sin[index + 1] - lumen::lut_sin[index]);
        }
        frequency = target;
    }
};

// Renders blocks of the note schedule through the oscillator and the law
// and asserts the same bits for every sample and the same phase after.
void expectSineLaw (float note_from, float note_to, float depth, size_t size, int blocks)
{
    Oscillator osc;
    osc.Init();
    lumenkit::Random random;
    SineLaw law;
    uint32_t seed = 7;
    for (int block = 0; block < blocks; ++block)
    {
        const float note =
            note_from + (note_to - note_from) * static_cast<float> (block) / static_cast<float> (blocks - 1);
        float modulation[lumen::kBlockSize], out[lumen::kBlockSize], expected[lumen::kBlockSize];
        for (size_t i = 0; i < size; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            modulation[i] = depth * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
        }
        modulation[0] = block == 3 ? std::nanf ("") : modulation[0];
        osc.Render (lumen::OSCILLATOR_SHAPE_SINE, note, modulation, out, size, random);
        law.block (note, modulation, expected, size);
        ASSERT_EQ (std::memcmp (out, expected, size * sizeof (float)), 0)
            << "notes " << note_from << ".." << note_to << ", block " << block;
        ASSERT_EQ (osc.phase(), law.phase) << "notes " << note_from << ".." << note_to << ", block " << block;
    }
}
} // namespace

// The sine runs its phase apart from the phase words and table reads, which
// go in vectors (eight lanes where the processor has them); at a held pitch
// the phase advances by whole runs inside a binade. It must give the bits of
// the plain per-sample law across pitch glides, phase wraps, modulation that
// saturates the phase word either way, a NaN, short blocks with a scalar
// tail, and held pitches across the whole range (among them frequencies
// that fall half way between grid points of some binade).
TEST (Oscillator, SineMatchesItsPerSampleLawToTheBit)
{
    const struct
    {
        float note_from, note_to; // the note glides between blocks
        float depth;              // of the modulation noise; past 0.5 it saturates
        size_t size;
    } cases[] = { { 69.0f, 69.0f, 0.0f, 60 },   { 30.0f, 130.0f, 0.3f, 60 }, { 127.0f, 127.0f, 0.9f, 60 },
                  { 100.0f, 20.0f, 0.05f, 60 }, { 69.0f, 90.0f, 0.7f, 37 },  { 60.0f, 61.0f, 0.2f, 3 } };
    for (bool wide : { true, false })
    {
        lumen::simd::SetWideLanesAllowed (wide);
        for (const auto& c : cases)
            expectSineLaw (c.note_from, c.note_to, c.depth, c.size, 40);
        for (float note = -48.0f; note < 160.0f; note += 0.61f)
            expectSineLaw (note, note, 0.1f, 60, 12);
    }
    lumen::simd::SetWideLanesAllowed (true);
}

// Through the holder: the auxiliary slot carries the raw oscillator, the
// cross-modulation side's one below the vocoder hand-over, the vocoder side's
// one above it.
TEST (Oscillator, ThroughTheEngineEachCarrierShapeSoundsAt440Hz)
{
    const struct
    {
        int shape;
        float algorithm;
        const char* what;
    } cases[] = { { 0, 0.0f, "sine" },
                  { 1, 0.0f, "triangle" },
                  { 2, 0.0f, "saw" },
                  { 0, 0.9f, "saw" },
                  { 1, 0.9f, "square" } };
    for (auto c : cases)
    {
        MetaRig rig;
        const auto out = rig.run (metaSettings (c.algorithm, 0.5f, 0.7f, 0.7f, true, c.shape, 69.0f), 96000,
                                  silence(), silence());
        EXPECT_NEAR (zeroCrossingFrequency (out.r, 48000), 440.0, 0.05) << c.what;
        EXPECT_GT (rms (out.r, 4800), 0.3) << c.what;
    }
}

TEST (Oscillator, ThroughTheEngineNoiseIsLowPassedAtFourTimesThePitch)
{
    // Two poles at r = 1: flat below the corner, 0 dB at it, about -24 dB two
    // octaves above.
    for (float note : { 57.0f, 69.0f })
    {
        MetaRig rig;
        const double corner = 4.0 * 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
        const size_t segment = 4096, segments = 40;
        const auto out = rig.run (metaSettings (0.9f, 0.5f, 0.7f, 0.7f, true, 2, note),
                                  4800 + segment * segments, silence(), silence());
        double low = 0.0, at = 0.0, high = 0.0;
        for (size_t s = 0; s < segments; ++s)
        {
            const size_t from = 4800 + s * segment;
            low += powerAt (out.r, corner / 4.0, from, segment);
            at += powerAt (out.r, corner, from, segment);
            high += powerAt (out.r, corner * 4.0, from, segment);
        }
        const double at_db = 10.0 * std::log10 (at / low);
        const double high_db = 10.0 * std::log10 (high / low);
        EXPECT_NEAR (at_db, -0.3, 1.5) << note;
        EXPECT_NEAR (high_db, -24.0, 2.5) << note;
    }
}

TEST (Oscillator, LoudModulationInputReplacesTheNoise)
{
    Oscillator osc;
    osc.Init();
    const auto out = render (osc, lumen::OSCILLATOR_SHAPE_NOISE, 69.0f, 0.5f, 100);
    for (size_t i = out.size() - 60; i < out.size(); ++i)
        EXPECT_NEAR (out[i], 0.5f, 1e-3f);
}

// The carrier assembly below, across and above the vocoder hand-over, against
// two free-running oscillators fed the same notes.
TEST (Oscillator, CarrierAssemblyBlendsTheTwoSidesWithTheVocoderBlend)
{
    const struct
    {
        float algorithm;
        float blend; // vocoder blend v
    } cases[] = { { 0.3f, 0.0f }, { 0.6875f, 0.25f }, { 0.9f, 1.0f } };
    for (auto c : cases)
    {
        MetaRig rig;
        const auto out =
            rig.run (metaSettings (c.algorithm, 0.5f, 0.7f, 0.7f, true, 0, 69.0f), 600, silence(), silence());
        Oscillator o1, o2;
        o1.Init();
        o2.Init();
        const auto sine = render (o1, lumen::OSCILLATOR_SHAPE_SINE, 69.0f, 0.0f, 10);
        const auto saw = render (o2, lumen::OSCILLATOR_SHAPE_SAW, 69.0f, 0.0f, 10);
        for (size_t i = 0; i < out.r.size(); ++i)
        {
            const float v = c.blend;
            const float expected = v >= 0.5f ? saw[i] : sine[i] + 2.0f * v * (saw[i] - sine[i]);
            ASSERT_NEAR (out.r[i], expected, 1.0f / 8192.0f) << c.algorithm << " at " << i;
        }
    }
}
