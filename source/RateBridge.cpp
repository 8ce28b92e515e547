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
}

namespace
{
// Lagrange basis for the nodes -2, -1, 0, 1, 2 evaluated at t in [0, 1).
void lagrangeWeights (double position, float* w) noexcept
{
    const auto t = static_cast<float> (position);
    const float a = t + 2.0f, b = t + 1.0f, c = t - 1.0f, d = t - 2.0f;
    const float ab = a * b, cd = c * d;
    w[0] = t * b * cd * (1.0f / 24.0f);
    w[1] = -a * t * cd * (1.0f / 6.0f);
    w[2] = ab * cd * 0.25f;
    w[3] = -ab * t * d * (1.0f / 6.0f);
    w[4] = ab * t * c * (1.0f / 24.0f);
}
} // namespace

float LagrangeRing::read (const float* source, int available, int& consumed, double step) noexcept
{
    while (position >= 1.0)
    {
        // The callers size their requests so the source never runs dry.
        assert (consumed < available);
        push (consumed < available ? source[consumed] : 0.0f);
        ++consumed;
        position -= 1.0;
    }
    float w[5];
    lagrangeWeights (position, w);
    position += step;
    return apply (w);
}

void LagrangeRing::readPair (LagrangeRing& a, LagrangeRing& b, const float* sourceA, const float* sourceB,
                             int& consumed, double step, float& outA, float& outB) noexcept
{
    while (a.position >= 1.0)
    {
        a.push (sourceA[consumed]);
        b.push (sourceB[consumed]);
        ++consumed;
        a.position -= 1.0;
    }
    float w[5];
    lagrangeWeights (a.position, w);
    a.position += step;
    b.position = a.position;
    outA = a.apply (w);
    outB = b.apply (w);
}

int RateBridge::latencyFor (double hostSampleRate)
{
    const double ratio = hostSampleRate / engineRate;
    int latency = static_cast<int> (std::ceil (60.0 * ratio));
    if (std::abs (hostSampleRate - engineRate) >= 0.5)
        latency += static_cast<int> (std::round (52.0 * ratio)) + 4;
    return latency;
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
    // Without priming the wet path lags by 62 engine frames (the 60-frame block
    // and the down ring's centre, two taps behind its newest) plus the up ring's
    // centre, 2 host samples behind. The primed zeros, and a start of the down
    // ring's read point the fraction of a frame that whole zeros cannot give,
    // bring it to the reported latency, so dry and wet line up exactly.
    const double wantedFrames = (latencyFor (hostRate) - 2.0) * downStep - 62.0;
    primed = std::max (0, static_cast<int> (std::ceil (wantedFrames - 1.0e-9)));
    const double lead = std::max (0.0, primed - wantedFrames);

    for (auto& f : outFifo)
    {
        f.clear();
        f.reserve (static_cast<size_t> (4 * capacity + 256 + primed));
        f.assign (static_cast<size_t> (primed), 0.0f);
    }
    for (auto& r : upRing)
        r.reset();
    for (auto& r : downRing)
    {
        r.reset();
        r.position += lead;
    }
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
        int consumed = 0;
        float* e0 = engineIn[0].data();
        float* e1 = engineIn[1].data();
        for (int i = 0; i < frames; ++i)
            LagrangeRing::readPair (upRing[0], upRing[1], inFifo[0].data(), inFifo[1].data(), consumed, upStep,
                                    e0[i], e1[i]);
        assert (consumed <= static_cast<int> (inFifo[0].size()));
        for (auto& f : inFifo)
            f.erase (f.begin(), f.begin() + consumed);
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

    int consumed = 0;
    for (int i = 0; i < n; ++i)
        LagrangeRing::readPair (downRing[0], downRing[1], outFifo[0].data(), outFifo[1].data(), consumed, downStep,
                                out0[i], out1[i]);
    assert (consumed <= static_cast<int> (outFifo[0].size()));
    for (auto& f : outFifo)
        f.erase (f.begin(), f.begin() + consumed);
}
} // namespace fenn
