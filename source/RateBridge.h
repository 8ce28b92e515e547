#pragma once

#include <cstdint>
#include <vector>

#include "lumen/blocks/EngineTypes.h"

namespace fenn
{
// A two-channel FIFO read through fourth-order Lagrange interpolation at a
// fixed step: five taps at -2..2 around the read point, both channels at the
// same point. The taps are read straight from the FIFO, which keeps the
// samples behind the read point that the next output still needs. The read
// point is fixed point (32 fractional bits), so where the n-th output falls
// does not depend on how the outputs were requested. Audio thread only,
// except prepare; owns its buffers, sized in prepare.
class LagrangeFifo
{
public:
    // Room for capacity unread samples per channel. The read point starts two
    // samples before the first sample written (the taps before it read zero),
    // plus lead (0 <= lead < 1); primedZeros zeros wait there to be read first.
    void prepare (int capacity, double step, int primedZeros = 0, double lead = 0.0);

    // Samples written but not yet taken in by the interpolator.
    int pending() const noexcept { return end - taken; }

    // Room for n more samples per channel at the back, where the caller may
    // write them through back and then commit; valid until the next call.
    void ensureRoom (int n) noexcept;
    float* back (int channel) noexcept { return data[channel].data() + end; }
    void commit (int n) noexcept { end += n; }

    void write (const float* a, const float* b, int n) noexcept;

    // count zeros ahead of the pending samples.
    void padFront (int count) noexcept;

    // n outputs per channel; the FIFO must hold the samples they read. A
    // channel whose output is null is not read (it still moves along).
    void read (float* a, float* b, int n) noexcept;

    // Whether every sample the next n outputs read is the same, bit for bit,
    // in both channels: then their outputs are too.
    bool channelsMatchFor (int n) const noexcept;
    // Whether every sample the next n outputs read is +0 in the channel.
    bool channelIsZeroFor (int channel, int n) const noexcept;
    // The same outputs, each from its own weights and taps: the reference the
    // fast paths are held to.
    void readPlain (float* a, float* b, int n) noexcept;

private:
    // The samples the next n (at least 1) outputs read: count from oldest.
    void window (int n, int& oldest, int& count) const noexcept;
    void readHalfSteps (float* a, float* b, int n) noexcept;
    void readDoubleSteps (float* a, float* b, int n) noexcept;

    std::vector<float> data[2];
    int end = 0;   // one past the newest sample written
    int taken = 0; // one past the newest sample the interpolator has used
    uint64_t point = 0, step = 0;
};

// Carries chunks of host-rate audio (at most 64 samples) to the engine's fixed
// 96 kHz and back, through a FIFO and a Lagrange resampler in each direction.
// At 96 kHz it hands the chunk straight to the callback. Audio thread only,
// except prepare, which the processor calls from prepareToPlay. Owns the FIFOs
// and the engine-rate buffers; sizes them all in prepare.
class RateBridge
{
public:
    static constexpr double engineRate = lumen::kEngineRate;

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

    // n host samples (1 up to the block size prepared) in, n out; the four
    // pointers are distinct. Returns true when the second output is the
    // first, bit for bit, and was left unwritten (what the engine gave back
    // for those samples was the same in both channels).
    bool process (const float* in0, const float* in1, float* out0, float* out1, int n, Callback callback);

    // Where the next chunk's n inputs (as for process) may be written in place: the
    // input FIFO's back, or at the engine's rate a buffer of the bridge. Valid
    // until processWritten, which then runs that chunk as process would.
    // With sameInputs (the two inputs written are the same signal) only the
    // first is resampled, and the callback gets it for both.
    void inputRoom (int n, float*& in0, float*& in1) noexcept;
    bool processWritten (float* out0, float* out1, int n, Callback callback, bool sameInputs = false);

    bool isSameRate() const noexcept { return sameRate; }
    double getHostRate() const noexcept { return hostRate; }
    int getEngineCapacity() const noexcept { return capacity; }
    int getInFifoSize() const noexcept { return up.pending(); }
    int getOutFifoSize() const noexcept { return down.pending(); }
    int getPrimedFrames() const noexcept { return primed; }

private:
    // The rest of process once the chunk is in the input FIFO.
    bool pump (float* out0, float* out1, int n, Callback callback, bool sameInputs);

    double hostRate = 48000.0;
    double upStep = 0.5;   // host samples per engine frame
    double downStep = 2.0; // engine frames per host sample
    bool sameRate = false;
    int capacity = 0;
    int primed = 48; // zeros the output FIFOs start with

    LagrangeFifo up, down;
    std::vector<float> engineIn[2];
    std::vector<float> silence; // never written: the input of a silent channel
};
} // namespace fenn
