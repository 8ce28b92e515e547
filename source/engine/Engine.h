#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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
    void load (const EngineSettings& settings);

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
    uint32_t noise_state = 0x2545F491u;
    float pink_state[3] = { 0.0f, 0.0f, 0.0f };
};
} // namespace fenn
