#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "lumen/blocks/EngineTypes.h"
#include "lumen/meta/FilterBank.h"

// Runs the meta mode through the holder's loading rule, block by block, with
// the carrier and modulator slots generated per sample, and measures what
// comes out.
namespace meta_test
{
constexpr double kRate = 96000.0;
constexpr double kPi = 3.14159265358979323846;

inline fenn::EngineSettings metaSettings (float algorithm, float timbre, float drive_carrier = 0.7f,
                                          float drive_modulator = 0.7f, bool oscillator = false,
                                          int shape = 0, float note = 69.0f)
{
    fenn::EngineSettings s;
    s.mode = 0;
    s.knobs[0] = algorithm;
    s.knobs[1] = timbre;
    s.knobs[2] = drive_carrier;
    s.knobs[3] = drive_modulator;
    s.oscillatorOn = oscillator;
    s.oscillatorShape = shape;
    s.note = note;
    return s;
}

// A signal as a function of the running sample index, in full-scale units.
using Source = std::function<float (size_t)>;

inline Source silence()
{
    return [] (size_t) { return 0.0f; };
}

inline Source sine (double hz, double amplitude)
{
    return [=] (size_t n)
    { return static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (n) / kRate)); };
}

// Uniform white noise from a generator of its own, so the engine's shared
// generator is left alone.
inline Source noise (double amplitude, uint32_t seed = 12345u)
{
    auto state = std::make_shared<uint32_t> (seed);
    return [=] (size_t)
    {
        *state = *state * 1103515245u + 12345u;
        return static_cast<float> (amplitude * (static_cast<double> (*state >> 8) / 8388608.0 - 1.0));
    };
}

inline int16_t toShort (float x)
{
    const float v = std::round (x * 32768.0f);
    return static_cast<int16_t> (v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
}

struct Output
{
    std::vector<float> l; // full scale
    std::vector<float> r; // half scale, as written
};

struct MetaRig
{
    std::unique_ptr<fenn::Engine> engine = std::make_unique<fenn::Engine>();
    size_t position = 0;
    std::vector<lumen::ShortFrame> last_input;

    // Runs whole blocks covering at least frames samples; returns the output
    // decoded to floats (l at full scale, r at half scale).
    Output run (const fenn::EngineSettings& settings, size_t frames, const Source& carrier,
                const Source& modulator)
    {
        Output out;
        const size_t blocks = (frames + lumen::kBlockSize - 1) / lumen::kBlockSize;
        lumen::ShortFrame in[lumen::kBlockSize];
        lumen::ShortFrame result[lumen::kBlockSize];
        for (size_t b = 0; b < blocks; ++b)
        {
            for (size_t i = 0; i < lumen::kBlockSize; ++i, ++position)
                in[i] = lumen::ShortFrame{ toShort (carrier (position)), toShort (modulator (position)) };
            engine->load (settings);
            engine->modulator->Process (in, result, lumen::kBlockSize);
            for (size_t i = 0; i < lumen::kBlockSize; ++i)
            {
                out.l.push_back (static_cast<float> (result[i].l) / 32768.0f);
                out.r.push_back (static_cast<float> (result[i].r) / 16384.0f);
            }
        }
        last_input.assign (in, in + lumen::kBlockSize);
        return out;
    }
};

inline double rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return x.size() > from ? std::sqrt (sum / static_cast<double> (x.size() - from)) : 0.0;
}

inline double peak (const std::vector<float>& x, size_t from = 0)
{
    double p = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::fabs (static_cast<double> (x[i])));
    return p;
}

// Fundamental from the mean period between rising zero crossings (linearly
// interpolated) of the mean-removed signal, from sample `from` on.
inline double zeroCrossingFrequency (const std::vector<float>& x, size_t from = 0)
{
    double mean = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        mean += x[i];
    mean /= static_cast<double> (x.size() - from);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
    {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            const double t = static_cast<double> (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? kRate * (crossings - 1) / (last - first) : 0.0;
}

// Power of x at one frequency (Hann-windowed DFT bin), in squared amplitude.
inline double powerAt (const std::vector<float>& x, double hz, size_t from = 0, size_t count = 0)
{
    if (count == 0)
        count = x.size() - from;
    double re = 0.0, im = 0.0, norm = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double w =
            0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (count));
        const double phase = 2.0 * kPi * hz * static_cast<double> (i) / kRate;
        re += w * x[from + i] * std::cos (phase);
        im += w * x[from + i] * std::sin (phase);
        norm += w;
    }
    return 4.0 * (re * re + im * im) / (norm * norm);
}
// Centre frequencies of the vocoder's twenty bands.
constexpr double kBandCentre[lumen::kNumBands] = {
    87, 110, 139, 175, 220, 277, 349, 440, 554, 698, 880, 1109, 1397, 1760, 2217, 2794, 3520, 4435, 5588, 7040
};

// Rms level of each band of a filter bank of the vocoder's kind over the
// blocks fed while measuring.
class BandLevelMeter
{
public:
    BandLevelMeter()
        : bank (std::make_unique<lumen::FilterBank>()), sum (lumen::kNumBands), count (lumen::kNumBands)
    {
        bank->Init (96000.0f);
    }

    void feed (const float* block, bool measure)
    {
        bank->Analyze (block, lumen::kBlockSize);
        if (!measure)
            return;
        for (size_t i = 0; i < lumen::kNumBands; ++i)
        {
            const auto& band = bank->band (i);
            for (size_t k = 0; k < band.size; ++k)
                sum[i] += static_cast<double> (band.samples[k]) * band.samples[k];
            count[i] += band.size;
        }
    }

    std::vector<double> levels() const
    {
        std::vector<double> level (lumen::kNumBands);
        for (size_t i = 0; i < lumen::kNumBands; ++i)
            level[i] = std::sqrt (sum[i] / static_cast<double> (std::max<size_t> (count[i], 1)));
        return level;
    }

private:
    std::unique_ptr<lumen::FilterBank> bank;
    std::vector<double> sum;
    std::vector<size_t> count;
};

} // namespace meta_test
