/*
 * Smooths parameter values for the audio thread, one step per chunk. Continuous sources approach
 * their targets exponentially, while switch sources keep their old value until a shared gain has
 * faded to zero, then jump and fade back in. Sources are registered first, into two vectors sorted
 * by address; advance then moves the values, and valueOf or slotOf reads them, falling back to the
 * raw source for anything unregistered. All switches share one fade state, so several changed
 * together go through a single dip.
 */
#include "Glide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace tolvar::dsp
{
namespace
{
// Raw pointers to unrelated objects are only totally ordered through std::less.
bool before (const Glide::Item& item, const std::atomic<float>* source) noexcept
{
    return std::less<const std::atomic<float>*>() (item.source, source);
}

constexpr double glideSeconds = 0.02;
constexpr double fadeSeconds = 0.003;
constexpr double fallbackRate = 48000.0;
} // namespace

Glide::Glide()
{
    // Room for every parameter of the plug-in, so registering never moves items
    // the audio thread could be looking at.
    continuous.reserve (128);
    switches.reserve (32);
}

const Glide::Item* Glide::find (const std::vector<Item>& items, const std::atomic<float>* source) noexcept
{
    const auto it = std::lower_bound (items.begin(), items.end(), source, before);
    return (it != items.end() && it->source == source) ? &*it : nullptr;
}

// The item starts at the source's present value, so a new registration doesn't glide up from zero.
void Glide::insertSorted (std::vector<Item>& items, const std::atomic<float>* source)
{
    const auto it = std::lower_bound (items.begin(), items.end(), source, before);
    items.insert (it, Item { source, source->load() });
}

void Glide::addContinuous (const std::atomic<float>* source)
{
    // A source sits in one list at most, and the switch list wins: here a known switch is left
    // alone, while addSwitch takes the source out of the continuous list.
    if (source == nullptr || find (switches, source) != nullptr || find (continuous, source) != nullptr)
        return;
    insertSorted (continuous, source);
    // The cache holds pointers into the vectors, and an insertion shifts items, so stale entries
    // would read another parameter's value.
    lookups.clear();
    resting = false;
    ++registered;
}

void Glide::addSwitch (const std::atomic<float>* source)
{
    if (source == nullptr || find (switches, source) != nullptr)
        return;
    continuous.erase (std::remove_if (continuous.begin(), continuous.end(),
                                      [source] (const Item& item) { return item.source == source; }),
                      continuous.end());
    insertSorted (switches, source);
    lookups.clear();
    resting = false;
    ++registered;
}

// Although const, this fills the lookup cache, so calls must not overlap with one another or with
// registration.
float Glide::valueOf (const std::atomic<float>* source) const noexcept
{
    if (source == nullptr)
        return 0.0f;
    // Fibonacci hashing spreads the parameters' similar addresses; a pointer
    // lives in its slot or the next one.
    const auto address = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (source));
    // The shift leaves the top 7 bits, 0 to 127; the mask works only while lookupSlots is a power
    // of two.
    const auto slot = static_cast<size_t> ((address * 0x9E3779B97F4A7C15ull) >> 57) & (lookupSlots - 1);
    Lookup* lookup = &lookups.slots[slot];
    if (lookup->source != source)
    {
        Lookup* next = &lookups.slots[(slot + 1) & (lookupSlots - 1)];
        if (next->source == source)
            lookup = next;
        else
        {
            // An occupied home slot is kept and its neighbour is overwritten, so a collision costs
            // a new search but never a wrong value.
            if (lookup->source != nullptr)
                lookup = next;
            const Item* item = find (continuous, source);
            if (item == nullptr)
                item = find (switches, source);
            lookup->source = source;
            // Null is cached too: it marks an unregistered source, which is then read directly
            // without searching again.
            lookup->value = item != nullptr ? &item->value : nullptr;
        }
    }
    return lookup->value != nullptr ? *lookup->value : source->load();
}

// The returned pointer leads into the item vectors, so it must be fetched again after any
// registration.
Glide::Slot Glide::slotOf (const std::atomic<float>* source) const noexcept
{
    if (source == nullptr)
        return {};
    const Item* item = find (continuous, source);
    if (item == nullptr)
        item = find (switches, source);
    return item != nullptr ? Slot { &item->value, nullptr } : Slot { nullptr, source };
}

void Glide::resetToCurrent() noexcept
{
    for (auto& item : continuous)
        item.value = item.source->load();
    for (auto& item : switches)
        item.value = item.source->load();
    state = idle;
    gain = previousGain = 1.0f;
    takeNew = false;
    holdCountdown = 0;
}

void Glide::advance (int n, double hostRate) noexcept
{
    // At rest nothing moves until a parameter does: the count is read before
    // the values, so a change during this advance shows at the next.
    const unsigned changeCount = changes != nullptr ? changes->load (std::memory_order_acquire) : 0u;
    if (resting && changes != nullptr && changeCount == changesSeen && hostRate == lastHostRate)
        return;
    changesSeen = changeCount;

    if (hostRate != lastHostRate)
    {
        lastHostRate = hostRate;
        // A rate of 1 or less would make the divisions below useless, hence the fallback.
        sampleRate = hostRate > 1.0 ? hostRate : fallbackRate;
        resetToCurrent();
    }

    // Chunks are nearly always 64 samples: one exponential per length and rate.
    if (n != lastChunk || sampleRate != lastChunkRate)
    {
        lastChunk = n;
        lastChunkRate = sampleRate;
        // 64 samples at 48 kHz give 1 - exp(-64 / 960), about 0.0645 of the remaining distance.
        // The exponential makes two chunks of 32 land where one of 64 does.
        chunkFactor = 1.0 - std::exp (-n / (glideSeconds * sampleRate));
    }
    const double factor = chunkFactor;
    bool moved = false;
    for (auto& item : continuous)
    {
        // Most knobs rest exactly on their targets; for those the step below
        // would store the same value again.
        const float x = item.source->load();
        if (x == item.value)
            continue;
        moved = true;
        const float d = x - item.value;
        // Ends the exponential tail, which might otherwise never meet the target exactly and so
        // never let the glide rest. The constant term covers a target of zero.
        if (std::abs (d) < 0.000001f * std::abs (x) + 0.0000001f)
            item.value = x;
        else
            item.value = static_cast<float> (item.value + factor * d);
    }

    // Runs one advance after the gain reached zero, so the chunk that fades out still uses the old
    // switch values.
    if (takeNew)
    {
        for (auto& item : switches)
            item.value = item.source->load();
        takeNew = false;
        holdCountdown = hold;
        state = hold > 0 ? holding : fadingIn;
    }

    // At 48 kHz a 64-sample chunk steps by 64 / 144, about 0.444: the gain goes 1, 0.556, 0.111,
    // 0, and the fourth advance takes the new values.
    const auto step = static_cast<float> (n / (fadeSeconds * sampleRate));
    previousGain = gain;

    // Switches are compared only when idle; one changed during the hold or fade-in differs from
    // its taken value afterwards and starts another fade.
    if (state == idle)
    {
        const bool changed = std::any_of (switches.begin(), switches.end(),
                                          [] (const Item& item) { return item.value != item.source->load(); });
        if (changed)
            state = fadingOut;
    }

    switch (state)
    {
        case fadingOut:
            gain = std::max (gain - step, 0.0f);
            if (gain <= 0.0f)
                takeNew = true;
            break;
        case holding:
            gain = 0.0f;
            // The hold ends on chunk boundaries: a hold of 100 with chunks of 64 counts 36, then
            // -28, which is two silent chunks.
            holdCountdown -= n;
            if (holdCountdown <= 0)
                state = fadingIn;
            break;
        case fadingIn:
            gain = std::min (gain + step, 1.0f);
            if (gain >= 1.0f)
                state = idle;
            break;
        case idle:
        default:
            break;
    }
    // The gain test forces one more advance after a fade, so previousGain catches up and a switch
    // changed during the fade-in is still noticed.
    resting = ! moved && state == idle && gain == previousGain;
}
} // namespace tolvar::dsp
