#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/EngineSettings.h"
#include "lumen/modulator/Modulator.h"

namespace fenn
{
// Holds the modulator, the memory it borrows and the engine-rate FIFOs. The
// audio thread writes everything; only the meters are read elsewhere (the
// visualizer), so only they are atomic. Allocates in the constructor only.
//
// The FIFOs between host calls and whole engine blocks: the input side holds
// the start of the next block, the output side the unread end of the last
// one (after reset, one block of silence). Together they always hold exactly
// one block, so each is one block of room and nothing is ever moved in them.
class Engine
{
public:
    Engine();

    // Zero the memory, re-initialise the modulator and prime the FIFOs.
    void reset();

    // Writes a snapshot into the modulator's parameters, including the mode
    // change handling (leaving the reverbs asks the modulator to clear its memory).
    // A snapshot equal to the last one loaded since reset writes nothing
    // while the modulator's parameters still hold what that load wrote (a
    // step may rescale them in place, and then they are written again).
    void load (const EngineSettings& settings)
    {
        if (! holds (settings))
            write (settings);
    }

    static constexpr int kMeterCarrier = 0, kMeterModulator = 1, kMeterLeft = 2, kMeterRight = 3;
    std::atomic<float> meters[4];
    std::unique_ptr<lumen::Modulator> modulator;
    uint16_t memory[lumen::kMemoryWords];
    float in_fifo[2][lumen::kBlockSize];  // carrier, modulator: in_count samples from the start
    float out_fifo[2][lumen::kBlockSize]; // left, right: unread from out_read to the end
    int in_count = 0;
    int out_read = 0;
    int pendingInput() const { return in_count; }
    int heldOutput() const { return static_cast<int> (lumen::kBlockSize) - out_read; }
    int32_t last_mode = -1;
    EngineSettings loaded;       // the last snapshot load wrote
    lumen::Parameters written{}; // and the parameters it wrote for it
    bool has_loaded = false;     // false after reset: the next load writes
    uint32_t noise_state = 0x2545F491u;
    float pink_state[3] = { 0.0f, 0.0f, 0.0f };

private:
    void write (const EngineSettings& settings);

    // Whether the modulator still holds what loading s would write. Bit for
    // bit (a -0 knob is a change), sixteen bytes at a time: a library memcmp
    // call would cost more than the load it saves.
    bool holds (const EngineSettings& s) const noexcept
    {
        static_assert (sizeof (lumen::Parameters) == 60, "the parameters are compared as bytes: no padding");
        const auto* now = reinterpret_cast<const unsigned char*> (modulator->mutable_parameters());
        const auto* then = reinterpret_cast<const unsigned char*> (&written);
        return has_loaded && s.mode == loaded.mode && s.type == loaded.type &&
               s.oscillatorOn == loaded.oscillatorOn && s.oscillatorShape == loaded.oscillatorShape &&
               same16 (s.knobs, loaded.knobs) && sameWord (&s.note, &loaded.note) &&
               same16 (now, then) && same16 (now + 16, then + 16) && same16 (now + 32, then + 32) &&
               same16 (now + 44, then + 44) && modulator->dual_filter() == (modeAt (s.mode) == Mode::dualFilter);
    }
    static bool sameWord (const void* a, const void* b) noexcept
    {
        uint32_t x, y;
        std::memcpy (&x, a, 4);
        std::memcpy (&y, b, 4);
        return x == y;
    }
    static bool same16 (const void* a, const void* b) noexcept
    {
#if defined(__SSE2__)
        const __m128i x = _mm_loadu_si128 (static_cast<const __m128i*> (a));
        const __m128i y = _mm_loadu_si128 (static_cast<const __m128i*> (b));
        return _mm_movemask_epi8 (_mm_cmpeq_epi8 (x, y)) == 0xFFFF;
#else
        return std::memcmp (a, b, 16) == 0;
#endif
    }
};
} // namespace fenn
