#pragma once

#include <vector>

namespace fenn
{
// One channel of fourth-order Lagrange interpolation over a running stream: five
// taps at positions -2..2 around the read point, oldest first. Audio thread only.
struct LagrangeRing
{
    float taps[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    double position = 1.0;

    void reset() noexcept;

    // One output sample. Pulls as many samples from source (starting at
    // source[consumed], at most available in total) as the read point passes,
    // then steps the read point by step source samples.
    float read (const float* source, int available, int& consumed, double step) noexcept;

    // Both channels of a direction share their read point, so the weights are
    // computed once for the pair; a and b must be at the same position.
    static void readPair (LagrangeRing& a, LagrangeRing& b, const float* sourceA, const float* sourceB,
                          int& consumed, double step, float& outA, float& outB) noexcept;

    void push (float x) noexcept
    {
        taps[0] = taps[1];
        taps[1] = taps[2];
        taps[2] = taps[3];
        taps[3] = taps[4];
        taps[4] = x;
    }

    float apply (const float* w) const noexcept
    {
        return w[0] * taps[0] + w[1] * taps[1] + w[2] * taps[2] + w[3] * taps[3] + w[4] * taps[4];
    }
};

// Carries chunks of host-rate audio (at most 64 samples) to the engine's fixed
// 96 kHz and back, through a FIFO and a Lagrange resampler in each direction.
// At 96 kHz it hands the chunk straight to the callback. Audio thread only,
// except prepare, which the processor calls from prepareToPlay. Owns the FIFOs
// and the engine-rate buffers; sizes them all in prepare.
class RateBridge
{
public:
    static constexpr double engineRate = 96000.0;

    // A non-owning reference to whatever feeds the engine, so the processor can
    // pass a lambda per chunk without a heap-allocating std::function.
    class Callback
    {
    public:
        template <typename Fn>
        Callback (Fn& fn) noexcept : context (&fn), call (&invoke<Fn>) {}

        void operator() (const float* in0, const float* in1, float* out0, float* out1, int frames) const
        {
            call (context, in0, in1, out0, out1, frames);
        }

    private:
        template <typename Fn>
        static void invoke (void* c, const float* in0, const float* in1, float* out0, float* out1, int frames)
        {
            (*static_cast<Fn*> (c)) (in0, in1, out0, out1, frames);
        }

        void* context;
        void (*call) (void*, const float*, const float*, float*, float*, int);
    };

    RateBridge();

    void prepare (double hostSampleRate, int maximumBlockSize);

    // Host samples by which the wet path (this bridge plus an engine block of
    // 60 frames that is primed with 60 frames) lags its input: the engine block
    // rounded up to host samples, plus, when resampling, the interpolators and
    // the output FIFO's priming rounded to host samples, plus 4 samples of reserve.
    static int latencyFor (double hostSampleRate);

    // n host samples (1..64) in, n out; the four pointers are distinct.
    void process (const float* in0, const float* in1, float* out0, float* out1, int n, Callback callback);

    bool isSameRate() const noexcept { return sameRate; }
    double getHostRate() const noexcept { return hostRate; }
    int getEngineCapacity() const noexcept { return capacity; }
    int getInFifoSize() const noexcept { return static_cast<int> (inFifo[0].size()); }
    int getOutFifoSize() const noexcept { return static_cast<int> (outFifo[0].size()); }
    int getPrimedFrames() const noexcept { return primed; }

private:
    double hostRate = 48000.0;
    double upStep = 0.5;   // host samples per engine frame
    double downStep = 2.0; // engine frames per host sample
    bool sameRate = false;
    int capacity = 0;
    int primed = 48; // zeros the output FIFOs start with

    std::vector<float> inFifo[2];
    std::vector<float> outFifo[2];
    std::vector<float> engineIn[2];
    std::vector<float> engineOut[2];
    LagrangeRing upRing[2];
    LagrangeRing downRing[2];
};
} // namespace fenn
