#include "lumen/meta/Oscillator.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "lumen/blocks/EngineTypes.h"
#include "lumen/blocks/Pitch.h"
#include "lumen/blocks/Resources.h"
#include "lumen/blocks/SampleConversion.h"
#include "lumen/vector/WideLanes.h"

// Eight-lane vectors pass between the always-inlined steps below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lumen
{
Oscillator::RenderFn Oscillator::fn_table_[OSCILLATOR_SHAPE_LAST] = {
    &Oscillator::RenderSine,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_TRIANGLE>,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_SAW>,
    &Oscillator::RenderPolyblep<OSCILLATOR_SHAPE_SQUARE>,
    &Oscillator::RenderNoise,
};

void Oscillator::Init()
{
    high_ = false;
    phase_ = 0.0f;
    frequency_ = 100.0f / static_cast<float> (kEngineRate);
    next_sample_ = 0.0f;
    smoothed_ = 0.0f;
    envelope_ = 0.0f;
    g_ = 0.0f;
    r_ = 0.0f;
    h_ = 0.0f;
    s1_ = 0.0f;
    s2_ = 0.0f;
}

namespace
{
using simd::IntOf;

// The sine at a phase (cycles) bent by a modulation sample. The modulation
// acts on the 32-bit phase word: saturated to the signed range first, then
// scaled by four, so an input of 0.25 is one full cycle.
inline float SineAt (float phase, float modulation)
{
    float m = modulation * 4294967296.0f;
    // A NaN takes the low end: what the vector truncation makes of it, and a
    // defined conversion here.
    m = !(m >= -2147483648.0f) ? -2147483648.0f : m > 2147483520.0f ? 2147483520.0f : m;
    const uint32_t offset = static_cast<uint32_t> (static_cast<int32_t> (m)) * 4u;
    const uint32_t word = static_cast<uint32_t> (static_cast<int64_t> (phase * 4294967296.0f)) + offset;

    const uint32_t index = word >> 22;
    const float fraction = static_cast<float> (word & 0x3fffffu) / 4194304.0f;
    return lut_sin[index] + fraction * (lut_sin[index + 1] - lut_sin[index]);
}

// SineAt for a vector of samples. The phase word has no packed conversion
// from float to unsigned: phases of half a cycle and more are first moved
// down by 2^31, which is exact there, and their top bit put back.
template <typename V> LUMEN_STEP void SineLanes (const float* phase, const float* modulation, float* out)
{
    typedef IntOf<V> I;
    typedef uint32_t U __attribute__ ((vector_size (sizeof (V))));
    const V low = simd::SplatV<V> (-2147483648.0f), high = simd::SplatV<V> (2147483520.0f);
    V m = simd::LoadV<V> (modulation) * simd::SplatV<V> (4294967296.0f);
    // In this order a NaN passes both, as in the scalar form.
    m = simd::MaxV<V> (low, simd::MinV<V> (high, m));
    const U offset = reinterpret_cast<U> (simd::TruncateV<V> (m)) << 2;

    const V x = simd::LoadV<V> (phase) * simd::SplatV<V> (4294967296.0f);
    const I top = x >= simd::SplatV<V> (2147483648.0f);
    const V below = simd::SelectV<V> (top, x - simd::SplatV<V> (2147483648.0f), x);
    const U word = reinterpret_cast<U> (simd::TruncateV<V> (below) ^ (top & INT32_MIN)) + offset;

    const I index = reinterpret_cast<I> (word >> 22);
    const V fraction =
        simd::ToFloatV<V> (reinterpret_cast<I> (word & 0x3fffffu)) / simd::SplatV<V> (4194304.0f);
    V lo, hi;
    simd::GatherPairsV<V> (lut_sin, index, lo, hi);
    simd::StoreV<V> (out, lo + fraction * (hi - lo));
}

// Whole vectors of the block from the start; returns how many samples they
// covered.
template <typename V>
LUMEN_STEP size_t SineVectors (const float* phase, const float* modulation, float* out, size_t size)
{
    size_t i = 0;
    for (; i + simd::kLanesOf<V> <= size; i += simd::kLanesOf<V>)
        SineLanes<V> (phase + i, modulation + i, out + i);
    return i;
}

#if LUMEN_WIDE
LUMEN_WIDE_TARGET size_t SineVectorsWide (const float* phase, const float* modulation, float* out,
                                          size_t size)
{
    return SineVectors<simd::Float8> (phase, modulation, out, size);
}
#endif
} // namespace

float Oscillator::RenderSine (float note, const float* modulation, float* out, size_t size, lumenkit::Random&)
{
    const float target = NoteToFrequency (note);
    const float step = (target - frequency_) / static_cast<float> (size);
    float frequency = frequency_;
    float phase = phase_;
    // The phase is the block's one serial chain: it runs alone, and the
    // phase words and table reads after it run across the samples.
    float phases[2 * kBlockSize];
    assert (size <= kBlockSize);
    if (step != 0.0f)
    {
        for (size_t i = 0; i < size; ++i)
        {
            frequency += step;
            phase += frequency;
            if (phase >= 1.0f)
                phase -= 1.0f;
            phases[i] = phase;
        }
    }
    else
    {
        // A held pitch adds the same frequency f every sample (f + 0 is f).
        // While the phase and its sums stay inside one binade [low, 2 low)
        // they lie on its grid of spacing u, so each sum rounds to the phase
        // plus f rounded to that grid, d, the same every sample unless f is
        // half way between two grid points. Then the next phases are
        // phase + k·d, each exact, computed side by side: the chain of adds
        // shrinks to a few steps per binade, with the same values.
        size_t i = 0;
        while (i < size)
        {
            phase += frequency;
            if (phase >= 1.0f)
                phase -= 1.0f;
            phases[i++] = phase;
            const float next = phase + frequency;
            if (next >= 1.0f || i == size)
                continue;
            uint32_t bits;
            std::memcpy (&bits, &next, sizeof (bits));
            bits &= 0x7f800000u;
            float low;
            std::memcpy (&low, &bits, sizeof (low));
            const float top = 2.0f * low;
            const float d = next - phase; // exact: both on the grid of u
            const float half_u = low * 0x1p-24f;
            const float off = frequency - d; // exact
            if (phase < low || off == half_u || off == -half_u || bits == 0u)
                continue;
            // A whole block of them, a fixed count that runs in vectors
            // (phases has room past the end). The values grow with k, so
            // the first run of them are inside.
            int32_t run = 0;
            for (int32_t k = 0; k < static_cast<int32_t> (kBlockSize); ++k)
            {
                const float value = phase + static_cast<float> (k + 1) * d;
                phases[i + static_cast<size_t> (k)] = value;
                run += value < top ? 1 : 0;
            }
            i += std::min (static_cast<size_t> (run), size - i);
            phase = phases[i - 1];
        }
    }
    size_t done = 0;
#if LUMEN_WIDE
    if (simd::WideLanes())
        done = SineVectorsWide (phases, modulation, out, size);
#endif
    done += SineVectors<simd::Float4> (phases + done, modulation + done, out + done, size - done);
    for (size_t i = done; i < size; ++i)
        out[i] = SineAt (phases[i], modulation[i]);
    frequency_ = target;
    phase_ = phase;
    return 1.0f;
}

template <OscillatorShape shape>
float Oscillator::RenderPolyblep (float note, const float* modulation, float* out, size_t size,
                                  lumenkit::Random&)
{
    const float start_frequency = frequency_;
    const float target = NoteToFrequency (note);
    const float step = (target - frequency_) / static_cast<float> (size);
    float frequency = frequency_;
    float phase = phase_;
    float next_sample = next_sample_;
    float smoothed = smoothed_;
    bool high = high_;

    // The increments first, in a loop of their own (the pitch ramp is one
    // chain of adds, the rest runs across samples), so that the phase loop
    // below carries nothing but the phase and the edges.
    float increments[kBlockSize];
    assert (size <= kBlockSize);
    for (size_t i = 0; i < size; ++i)
    {
        frequency += step;
        // Linear FM; the oscillator stalls rather than running backward.
        const float increment = frequency * (1.0f + modulation[i]);
        increments[i] = increment > 0.0f ? increment : 0.0000001f;
    }

    for (size_t i = 0; i < size; ++i)
    {
        const float increment = increments[i];
        phase += increment;

        float this_sample = next_sample;
        float next = 0.0f;
        if (shape == OSCILLATOR_SHAPE_SAW)
        {
            if (phase >= 1.0f)
            {
                phase -= 1.0f;
                const float t = phase / increment;
                this_sample -= 0.5f * t * t;
                next = 0.5f * (1.0f - t) * (1.0f - t);
            }
            next_sample = phase + next;
            smoothed += 0.3f * ((2.0f * this_sample - 1.0f) - smoothed);
            out[i] = smoothed;
        }
        else
        {
            if (!high && phase >= 0.5f)
            {
                const float t = (phase - 0.5f) / increment;
                this_sample += 0.5f * t * t;
                next = -0.5f * (1.0f - t) * (1.0f - t);
                high = true;
            }
            if (phase >= 1.0f)
            {
                phase -= 1.0f;
                const float t = phase / increment;
                this_sample -= 0.5f * t * t;
                next += 0.5f * (1.0f - t) * (1.0f - t);
                high = false;
            }
            next += phase < 0.5f ? 0.0f : 1.0f;
            next_sample = next;

            if (shape == OSCILLATOR_SHAPE_TRIANGLE)
            {
                // A leaky integrator whose rate follows the pitch turns the
                // square into a triangle of about +-1 at every pitch.
                smoothed += (increment * 0.0625f) * ((this_sample - 0.5f) * 128.0f - smoothed);
                out[i] = smoothed;
            }
            else
            {
                out[i] = 2.0f * this_sample - 1.0f;
            }
        }
    }

    high_ = high;
    phase_ = phase;
    next_sample_ = next_sample;
    smoothed_ = smoothed;
    frequency_ = target;
    // Keeps the square's energy roughly even across pitch on the vocoder side.
    return shape == OSCILLATOR_SHAPE_SQUARE ? 0.025f / (start_frequency + 0.0002f) : 1.0f;
}

float Oscillator::RenderNoise (float note, const float* modulation, float* out, size_t size,
                               lumenkit::Random& random)
{
    for (size_t i = 0; i < size; ++i)
        out[i] = 2.0f * random.GetFloat() - 1.0f;

    // A loud modulation input (power above 1/32) takes the noise's place.
    float envelope = envelope_;
    for (size_t i = 0; i < size; ++i)
    {
        const float m = modulation[i];
        const float e = m * m - envelope;
        envelope += e * (e > 0.0f ? 0.01f : 0.0001f);
        float w = 1.0f - 32.0f * envelope;
        w = w < 0.0f ? 0.0f : w;
        out[i] = m + w * (out[i] - m);
    }
    envelope_ = envelope;

    // Low-pass at four times the pitch; g is a polynomial fit of tan(pi f).
    const float f = 4.0f * NoteToFrequency (note);
    const float d = f * f;
    g_ = f * (3.14159265f +
              d * (10.335366f + d * (40.820698f + d * (161.2053f + d * (86.462036f + d * 2799.8835f)))));
    r_ = 1.0f;
    h_ = 1.0f / (1.0f + r_ * g_ + g_ * g_);
    float s1 = s1_;
    float s2 = s2_;
    for (size_t i = 0; i < size; ++i)
    {
        const float hp = h_ * (out[i] - (r_ + g_) * s1 - s2);
        const float bp = g_ * hp + s1;
        s1 = g_ * hp + bp;
        const float lp = g_ * bp + s2;
        s2 = g_ * bp + lp;
        out[i] = lp;
    }
    s1_ = s1;
    s2_ = s2;
    return 1.0f;
}
} // namespace lumen
