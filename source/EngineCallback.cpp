#include "EngineCallback.h"

#include <algorithm>
#include <cmath>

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
} // namespace

int16_t toEngineSample (float x) noexcept
{
    const float v = std::clamp (x * 32767.0f, -32767.0f, 32767.0f);
    return static_cast<int16_t> (v == v ? v : 0.0f); // a NaN would otherwise be undefined
}

void engineCallback (Engine& engine, const EngineSettings& settings, float previousGain, float gain,
                     const float* in0, const float* in1, float* out0, float* out1, int m)
{
    auto& carrierIn = engine.in_fifo[0];
    auto& modulatorIn = engine.in_fifo[1];
    carrierIn.insert (carrierIn.end(), in0, in0 + m);
    modulatorIn.insert (modulatorIn.end(), in1, in1 + m);

    lumen::ShortFrame input[lumen::kBlockSize];
    lumen::ShortFrame output[lumen::kBlockSize];

    while (static_cast<int> (carrierIn.size()) >= kBlock)
    {
        const int d = std::clamp (settings.mode, 0, 9);
        engine.load (settings);

        const bool carrierMode = d == 0 || d == 4 || d == 5;
        const bool noiseOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape >= 3;
        const bool tonalOn = carrierMode && settings.oscillatorOn && settings.oscillatorShape < 3;
        const float k3 = std::clamp (settings.knobs[2], 0.0f, 1.0f);
        // With the internal oscillator the sidechain only bends its phase, by the carrier level.
        const float carrierGain = tonalOn ? k3 * k3 : 1.0f;

        float carrierPeak = 0.0f, modulatorPeak = 0.0f;
        for (int i = 0; i < kBlock; ++i)
        {
            const float c = noiseOn ? nextNoise (engine, settings.oscillatorShape)
                                    : carrierIn[static_cast<size_t> (i)] * carrierGain;
            const float mo = modulatorIn[static_cast<size_t> (i)];
            carrierPeak = std::max (carrierPeak, std::abs (c));
            modulatorPeak = std::max (modulatorPeak, std::abs (mo));
            input[i].l = toEngineSample (c);
            input[i].r = toEngineSample (mo);
        }
        carrierIn.erase (carrierIn.begin(), carrierIn.begin() + kBlock);
        modulatorIn.erase (modulatorIn.begin(), modulatorIn.begin() + kBlock);

        engine.modulator->Process (input, output, lumen::kBlockSize);

        // These modes produce one signal; their right slot is auxiliary.
        const bool mono = d == 0 || d == 4 || settings.mode == 5;
        float leftPeak = 0.0f, rightPeak = 0.0f;
        for (int i = 0; i < kBlock; ++i)
        {
            const float l = output[i].l / 32768.0f;
            const float r = mono ? l : output[i].r / 32768.0f;
            engine.out_fifo[0].push_back (l);
            engine.out_fifo[1].push_back (r);
            leftPeak = std::max (leftPeak, std::abs (l));
            rightPeak = std::max (rightPeak, std::abs (r));
        }

        updateMeter (engine.meters[Engine::kMeterCarrier], tonalOn ? 0.7f : carrierPeak);
        updateMeter (engine.meters[Engine::kMeterModulator], modulatorPeak);
        updateMeter (engine.meters[Engine::kMeterLeft], leftPeak);
        updateMeter (engine.meters[Engine::kMeterRight], rightPeak);
    }

    auto& left = engine.out_fifo[0];
    auto& right = engine.out_fifo[1];
    const int k = std::min (m, static_cast<int> (left.size()));
    std::copy (left.begin(), left.begin() + k, out0);
    std::copy (right.begin(), right.begin() + k, out1);
    std::fill (out0 + k, out0 + m, 0.0f);
    std::fill (out1 + k, out1 + m, 0.0f);
    left.erase (left.begin(), left.begin() + k);
    right.erase (right.begin(), right.begin() + k);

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
