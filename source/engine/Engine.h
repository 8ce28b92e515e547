#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineSettings.h"
#include "lumen/modulator/Modulator.h"

namespace fenn
{
// Holds the modulator, the memory it borrows and the engine-rate FIFOs. The
// audio thread writes everything; only the meters are read elsewhere (the
// visualizer), so only they are atomic. Allocates in the constructor only.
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
    std::vector<float> in_fifo[2];  // carrier, modulator
    std::vector<float> out_fifo[2]; // left, right
    int32_t last_mode = -1;
    uint32_t noise_state = 0x2545F491u;
    float pink_state[3] = { 0.0f, 0.0f, 0.0f };

    static constexpr size_t kFifoCapacity = 8192;
    static constexpr int kFifoPrime = static_cast<int> (lumen::kBlockSize); // one block of silence
};
} // namespace fenn
