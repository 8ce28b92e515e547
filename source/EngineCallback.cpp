#include "EngineCallback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fenn
{
namespace
{
constexpr int kBlock = static_cast<int> (lumen::kBlockSize);

float nextNoise (Engine& engine, int shape) noexcept
{
    uint32_t x = engine.noise_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    engine.noise_state = x;
    const float u = static_cast<float> (x & 0xFFFFFFu) / 8388607.5f - 1.0f;

    if (shape == 3)
        return 0.5f * u;

    // Pink noise: three one-pole filters of white noise summed (a well-known
    // economy approximation of a 1/f slope).
    float* b = engine.pink_state;
    b[0] = 0.99765f * b[0] + 0.0990460f * u;
    b[1] = 0.963f * b[1] + 0.2965164f * u;
    b[2] = 0.57f * b[2] + 1.0526913f * u;
    return 0.16f * (b[0] + b[1] + b[2] + 0.1848f * u);
}

void updateMeter (std::atomic<float>& meter, float peak) noexcept
{
    const float old = meter.load (std::memory_order_relaxed);
    meter.store (peak > old ? peak : old * 0.92f + peak * 0.08f, std::memory_order_relaxed);
}

// Largest |x| of a block, NaNs passed over as a serial std::max would. For
// non-negative floats the bit patterns order as integers do, and an integer
// maximum vectorises where a float one with NaN rules does not.
float peakOf (const float* x) noexcept
{
    constexpr int32_t infinity = 0x7F800000;
    int32_t best = 0;
    for (int i = 0; i < kBlock; ++i)
    {
        int32_t bits;
        std::memcpy (&bits, x + i, sizeof (bits));
        bits &= 0x7FFFFFFF;
        bits = bits > infinity ? 0 : bits;
        best = best > bits ? best : bits;
    }
    float peak;
    std::memcpy (&peak, &best, sizeof (peak));
    return peak;
}

// One engine block from 60 carrier and 60 modulator samples into 60 left and
// right samples.
void runBlock (Engine& engine, const EngineSettings& settings, const float* carrier, const float* modulator,
               float* left, float* right) noexcept
{
    const int d = std::clamp (settings.mode, 0, 9);
    engine.load (settings);

    const bool carrierMode = d == 0 || d == 4 || d == 5;
    const bool noiseOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape >= 3;
    const bool tonalOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape < 3;
    const float k3 = std::clamp (settings.knobs[2], 0.0f, 1.0f);
    // With the internal oscillator the sidechain only bends its phase, by the carrier level.
    const float carrierGain = tonalOn ? k3 * k3 : 1.0f;

    float c[kBlock];
    if (noiseOn)
        for (int i = 0; i < kBlock; ++i)
            c[i] = nextNoise (engine, settings.oscillatorShape);
    else
        for (int i = 0; i < kBlock; ++i)
            c[i] = carrier[i] * carrierGain;

    lumen::ShortFrame input[lumen::kBlockSize];
    lumen::ShortFrame output[lumen::kBlockSize];
    for (int i = 0; i < kBlock; ++i)
    {
        input[i].l = toEngineSample (c[i]);
        input[i].r = toEngineSample (modulator[i]);
    }

    engine.modulator->Process (input, output, lumen::kBlockSize);

    // These modes produce one signal; their right slot is auxiliary.
    const bool mono = d == 0 || d == 4 || settings.mode == 5;
    constexpr float scale = 1.0f / 32768.0f;
    if (mono)
        for (int i = 0; i < kBlock; ++i)
            left[i] = right[i] = static_cast<float> (output[i].l) * scale;
    else
        for (int i = 0; i < kBlock; ++i)
        {
            left[i] = static_cast<float> (output[i].l) * scale;
            right[i] = static_cast<float> (output[i].r) * scale;
        }

    updateMeter (engine.meters[Engine::kMeterCarrier], tonalOn ? 0.7f : peakOf (c));
    updateMeter (engine.meters[Engine::kMeterModulator], peakOf (modulator));
    updateMeter (engine.meters[Engine::kMeterLeft], peakOf (left));
    updateMeter (engine.meters[Engine::kMeterRight], mono ? peakOf (left) : peakOf (right));
}
} // namespace

void engineCallback (Engine& engine, const EngineSettings& settings, float previousGain, float gain,
                     const float* in0, const float* in1, float* out0, float* out1, int m)
{
    auto& carrierIn = engine.in_fifo[0];
    auto& modulatorIn = engine.in_fifo[1];
    auto& leftOut = engine.out_fifo[0];
    auto& rightOut = engine.out_fifo[1];

    // The output is what earlier blocks left over, then this call's blocks.
    // The input FIFO holds less than a block and the two FIFOs together always
    // hold one block, so a block runs only once the leftovers are used up.
    const int held = static_cast<int> (leftOut.size());
    int written = std::min (m, held);
    std::copy (leftOut.begin(), leftOut.begin() + written, out0);
    std::copy (rightOut.begin(), rightOut.begin() + written, out1);
    if (written < held)
    {
        leftOut.erase (leftOut.begin(), leftOut.begin() + written);
        rightOut.erase (rightOut.begin(), rightOut.begin() + written);
    }
    else
    {
        leftOut.clear();
        rightOut.clear();
    }

    int p = 0;
    for (;;)
    {
        const float* carrier = in0 + p;
        const float* modulator = in1 + p;
        const int pending = static_cast<int> (carrierIn.size());
        if (pending > 0)
        {
            // Complete the block the FIFO has begun.
            const int missing = kBlock - pending;
            if (m - p < missing)
                break;
            carrierIn.insert (carrierIn.end(), in0 + p, in0 + p + missing);
            modulatorIn.insert (modulatorIn.end(), in1 + p, in1 + p + missing);
            carrier = carrierIn.data();
            modulator = modulatorIn.data();
            p += missing;
        }
        else
        {
            // Whole blocks are read in place.
            if (m - p < kBlock)
                break;
            p += kBlock;
        }

        float left[kBlock], right[kBlock];
        runBlock (engine, settings, carrier, modulator, left, right);
        carrierIn.clear();
        modulatorIn.clear();

        const int direct = std::min (kBlock, m - written);
        std::copy (left, left + direct, out0 + written);
        std::copy (right, right + direct, out1 + written);
        written += direct;
        leftOut.insert (leftOut.end(), left + direct, left + kBlock);
        rightOut.insert (rightOut.end(), right + direct, right + kBlock);
    }
    carrierIn.insert (carrierIn.end(), in0 + p, in0 + m);
    modulatorIn.insert (modulatorIn.end(), in1 + p, in1 + m);

    std::fill (out0 + written, out0 + m, 0.0f);
    std::fill (out1 + written, out1 + m, 0.0f);

    if (! (previousGain >= 1.0f && gain >= 1.0f))
    {
        const float step = (gain - previousGain) / static_cast<float> (std::max (m, 1));
        for (int i = 0; i < m; ++i)
        {
            const float g = previousGain + step * static_cast<float> (i + 1);
            const float w = g * g * (3.0f - 2.0f * g); // smoothstep
            out0[i] *= w;
            out1[i] *= w;
        }
    }
}
} // namespace fenn
