#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace tolvar::dsp
{
// Zipper-free parameter values for the audio thread: knobs follow their targets
// with a 20 ms one-pole glide, switches are taken only while the wet signal is
// faded out and held silent. Items are registered on the message thread before
// audio starts; advance, valueOf and the gains are audio-thread only. Holds only
// pointers to parameter values that outlive it.
class Glide
{
public:
    struct Item
    {
        const std::atomic<float>* source;
        float value;
    };

    enum SwitchState
    {
        idle = 0,
        fadingOut = 1,
        holding = 3,
        fadingIn = 4
    };

    Glide();

    void addContinuous (const std::atomic<float>* source);
    void addSwitch (const std::atomic<float>* source);

    // Once per chunk of n samples, before anything reads values.
    void advance (int n, double hostRate) noexcept;

    // A count the owner raises after any registered parameter's value has
    // changed (from the parameters' listeners, after the value is stored).
    // With it, a resting glide skips its reads until the count moves;
    // without, every advance reads every parameter. Set before audio starts.
    void watch (const std::atomic<unsigned>* changeCount) noexcept
    {
        changes = changeCount;
        resting = false;
    }

    // Glided value of a continuous item, held value of a switch, otherwise the
    // parameter's current value (0 for a null pointer). Audio thread only: it
    // remembers where it found each pointer.
    float valueOf (const std::atomic<float>* source) const noexcept;

    // Where valueOf reads a parameter: the item's value, or the parameter
    // itself when it is not registered. A reader that keeps one skips the
    // lookup; it stays valid until the next registration, which changes
    // registrations().
    struct Slot
    {
        const float* held = nullptr;
        const std::atomic<float>* raw = nullptr;
        float read() const noexcept { return held != nullptr ? *held : raw != nullptr ? raw->load() : 0.0f; }
    };
    Slot slotOf (const std::atomic<float>* source) const noexcept;
    unsigned registrations() const noexcept { return registered; }

    float switchGain() const noexcept { return gain; }
    float previousSwitchGain() const noexcept { return previousGain; }
    int switchState() const noexcept { return state; }

    // True when the last advance found every knob on its target and the
    // switches idle at full gain: until a parameter changes, advancing again
    // would change nothing.
    bool isResting() const noexcept { return resting; }

    // Samples of silence after a switch change, so the engine can flush.
    void setHoldSamples (int samples) noexcept { hold = samples; }
    int holdSamples() const noexcept { return hold; }

private:
    static const Item* find (const std::vector<Item>& items, const std::atomic<float>* source) noexcept;
    static void insertSorted (std::vector<Item>& items, const std::atomic<float>* source);
    void resetToCurrent() noexcept;

    // Where valueOf last found a pointer (null value: not registered), so the
    // twenty-odd reads per chunk skip the binary searches. Hashed by address;
    // registering moves items and clears it.
    struct Lookup
    {
        const std::atomic<float>* source = nullptr;
        const float* value = nullptr;
    };
    static constexpr std::size_t lookupSlots = 128;
    struct Lookups
    {
        Lookup slots[lookupSlots];

        // A copy points into its own items, so it starts with nothing remembered.
        Lookups() = default;
        Lookups (const Lookups&) noexcept {}
        Lookups& operator= (const Lookups&) noexcept
        {
            clear();
            return *this;
        }
        void clear() noexcept
        {
            for (auto& l : slots)
                l = Lookup {};
        }
    };
    mutable Lookups lookups;

    unsigned registered = 0;
    std::vector<Item> continuous;
    std::vector<Item> switches;
    double sampleRate = 48000.0;
    int state = idle;
    float gain = 1.0f;
    float previousGain = 1.0f;
    bool takeNew = false;
    bool resting = false;
    int hold = 0;
    int holdCountdown = 0;
    double lastHostRate = 0.0;
    int lastChunk = -1;           // the chunk length and rate the glide factor was computed for
    double lastChunkRate = 0.0;
    double chunkFactor = 1.0;     // 1 - exp(-n / (glide time x rate))
    const std::atomic<unsigned>* changes = nullptr;
    unsigned changesSeen = 0;     // the count when the last full advance began
};
} // namespace tolvar::dsp
