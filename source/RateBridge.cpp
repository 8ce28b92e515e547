#include "RateBridge.h"

#include <algorithm>
#include <cmath>

#include <cassert>

namespace fenn
{
void LagrangeRing::reset() noexcept
{
    std::fill (std::begin (taps), std::end (taps), 0.0f);
    position = 1.0;
    write = 0;
}

float LagrangeRing::read (const float* source, int available, int& consumed, double step) noexcept
{
    while (position >= 1.0)
    {
        // The callers size their requests so the source never runs dry.
        assert (consumed < available);
        taps[write] = consumed < available ? source[consumed] : 0.0f;
        ++consumed;
        write = (write + 1) % 5;
        position -= 1.0;
    }

    const double t = position;
    const double tm2 = t + 2.0, tm1 = t + 1.0, tp1 = t - 1.0, tp2 = t - 2.0;
    // Lagrange basis for nodes -2, -1, 0, 1, 2 evaluated at t.
    const double w0 = t * tm1 * tp1 * tp2 / 24.0;
    const double w1 = -tm2 * t * tp1 * tp2 / 6.0;
    const double w2 = tm2 * tm1 * tp1 * tp2 / 4.0;
    const double w3 = -tm2 * tm1 * t * tp2 / 6.0;
    const double w4 = tm2 * tm1 * t * tp1 / 24.0;

    const float y = static_cast<float> (w0 * taps[write] + w1 * taps[(write + 1) % 5] + w2 * taps[(write + 2) % 5]
                                        + w3 * taps[(write + 3) % 5] + w4 * taps[(write + 4) % 5]);
    position += step;
    return y;
}

RateBridge::RateBridge()
{
    prepare (hostRate, 64);
}

void RateBridge::prepare (double hostSampleRate, int maximumBlockSize)
{
    hostRate = hostSampleRate > 1.0 ? hostSampleRate : 48000.0;
    upStep = hostRate / engineRate;
    downStep = engineRate / hostRate;
    sameRate = std::abs (hostRate - engineRate) < 0.5;

    const int blockSize = std::max (maximumBlockSize, 64);
    capacity = static_cast<int> (std::ceil (blockSize / upStep)) + 64;

    // Reserved room covers the largest fill for this block size, so the audio
    // thread never grows them.
    for (auto& f : inFifo)
    {
        f.clear();
        f.reserve (static_cast<size_t> (4 * blockSize + 64));
    }
    for (auto& f : outFifo)
    {
        f.clear();
        f.reserve (static_cast<size_t> (4 * capacity + 256));
        f.assign (48, 0.0f);
    }
    for (auto& r : upRing)
        r.reset();
    for (auto& r : downRing)
        r.reset();
    for (auto& b : engineIn)
        b.assign (static_cast<size_t> (capacity), 0.0f);
    for (auto& b : engineOut)
        b.assign (static_cast<size_t> (capacity), 0.0f);
}

void RateBridge::process (const float* in0, const float* in1, float* out0, float* out1, int n, Callback callback)
{
    if (n <= 0)
        return;

    if (sameRate)
    {
        callback (in0, in1, out0, out1, n);
        return;
    }

    inFifo[0].insert (inFifo[0].end(), in0, in0 + n);
    inFifo[1].insert (inFifo[1].end(), in1, in1 + n);

    // Four host samples stay in reserve so the interpolator's taps ahead of the
    // read point are always real input.
    const double usable = static_cast<double> (inFifo[0].size()) - 4.0;
    const int frames = usable > 0.0 ? std::min (static_cast<int> (std::floor (usable / upStep)), capacity) : 0;

    if (frames >= 1)
    {
        int consumed[2] = { 0, 0 };
        for (int ch = 0; ch < 2; ++ch)
        {
            const int available = static_cast<int> (inFifo[ch].size());
            for (int i = 0; i < frames; ++i)
                engineIn[ch][static_cast<size_t> (i)] = upRing[ch].read (inFifo[ch].data(), available, consumed[ch], upStep);
        }
        assert (consumed[0] == consumed[1]);
        for (int ch = 0; ch < 2; ++ch)
            inFifo[ch].erase (inFifo[ch].begin(), inFifo[ch].begin() + consumed[ch]);

        callback (engineIn[0].data(), engineIn[1].data(), engineOut[0].data(), engineOut[1].data(), frames);

        for (int ch = 0; ch < 2; ++ch)
            outFifo[ch].insert (outFifo[ch].end(), engineOut[ch].begin(), engineOut[ch].begin() + frames);
    }

    // Running short would mean reading past the end; a gap of zeros is the
    // audible but safe alternative.
    const auto need = static_cast<size_t> (std::ceil (downStep * n)) + 4;
    for (auto& f : outFifo)
        if (f.size() < need)
            f.insert (f.begin(), need - f.size(), 0.0f);

    float* outs[2] = { out0, out1 };
    for (int ch = 0; ch < 2; ++ch)
    {
        int consumed = 0;
        const int available = static_cast<int> (outFifo[ch].size());
        for (int i = 0; i < n; ++i)
            outs[ch][i] = downRing[ch].read (outFifo[ch].data(), available, consumed, downStep);
        outFifo[ch].erase (outFifo[ch].begin(), outFifo[ch].begin() + consumed);
    }
}
} // namespace fenn
