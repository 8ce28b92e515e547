#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

#include "lumen/EngineFixture.h"

// Streams long signals through the engine for the effect tests and measures
// what comes out: frequency peaks, arrival times and decay.
namespace effect_test
{
using lumen::ShortFrame;

constexpr double kRate = 96000.0;
constexpr double kPi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> l, r;
};

class EffectRig
{
public:
    // Runs whole blocks covering `frames` (rounded up); gen receives the frame
    // index counted from the start of this call. Output is scaled to +/-1.
    Stereo run (const fenn::EngineSettings& s, size_t frames, const std::function<ShortFrame (size_t)>& gen)
    {
        const size_t blocks = (frames + lumen::kBlockSize - 1) / lumen::kBlockSize;
        Stereo out;
        out.l.reserve (blocks * lumen::kBlockSize);
        out.r.reserve (blocks * lumen::kBlockSize);
        engine_test::Block in;
        for (size_t b = 0; b < blocks; ++b)
        {
            for (size_t i = 0; i < lumen::kBlockSize; ++i)
                in[i] = gen (b * lumen::kBlockSize + i);
            const engine_test::Block o = fixture.run (s, in);
            for (const auto& f : o)
            {
                out.l.push_back (static_cast<float> (f.l) / 32768.0f);
                out.r.push_back (static_cast<float> (f.r) / 32768.0f);
            }
        }
        return out;
    }

    Stereo silence (const fenn::EngineSettings& s, size_t frames)
    {
        return run (s, frames, [] (size_t) { return ShortFrame{ 0, 0 }; });
    }

    engine_test::EngineFixture fixture;
};

inline std::function<ShortFrame (size_t)> sine (double hz, double amplitude, bool left, bool right)
{
    return [=] (size_t i)
    {
        const auto v = static_cast<int16_t> (amplitude * 32767.0 *
                                             std::sin (2.0 * kPi * hz * static_cast<double> (i) / kRate));
        return ShortFrame{ static_cast<int16_t> (left ? v : 0), static_cast<int16_t> (right ? v : 0) };
    };
}

inline std::function<ShortFrame (size_t)> impulse (size_t at, int16_t l, int16_t r)
{
    return [=] (size_t i) { return i == at ? ShortFrame{ l, r } : ShortFrame{ 0, 0 }; };
}

// A raised-cosine click 17 frames wide peaking at frame kClickCentre (l at the
// given amplitude, r at half of it): smooth enough to survive a tape that
// records only every other sample.
constexpr size_t kClickCentre = 8;
inline std::function<ShortFrame (size_t)> click (double amplitude)
{
    return [=] (size_t i)
    {
        if (i > 2 * kClickCentre)
            return ShortFrame{ 0, 0 };
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / (2.0 * kClickCentre));
        const auto v = static_cast<int16_t> (amplitude * 32767.0 * w);
        return ShortFrame{ v, static_cast<int16_t> (v / 2) };
    };
}

// Fourier magnitudes of the first 2^k samples (Hann window), bin width rate / n.
inline std::vector<double> magnitudes (const std::vector<float>& x, size_t n)
{
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (n)));
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar (1.0, -2.0 * kPi / static_cast<double> (len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> m (n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        m[i] = std::abs (a[i]);
    return m;
}

struct Peak
{
    double hz;
    double magnitude;
};

// Strongest bin between lo and hi Hz, refined by a parabola through its neighbours.
inline Peak peakBetween (const std::vector<double>& m, size_t n, double lo, double hi)
{
    const double bin = kRate / static_cast<double> (n);
    size_t best = static_cast<size_t> (lo / bin) + 1;
    for (size_t i = best; i < static_cast<size_t> (hi / bin) && i + 1 < m.size(); ++i)
        if (m[i] > m[best])
            best = i;
    const double a = m[best - 1], b = m[best], c = m[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return { (static_cast<double> (best) + offset) * bin, b };
}

inline double dB (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// Index of the largest |x| in [from, to).
inline size_t argMaxAbs (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to && i < x.size(); ++i)
        if (std::fabs (x[i]) > std::fabs (x[best]))
            best = i;
    return best;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += static_cast<double> (x[i]) * x[i];
    return std::sqrt (s / static_cast<double> (to - from));
}
} // namespace effect_test
