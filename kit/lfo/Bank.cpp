/*
 * Runs up to four LFOs and adds their output to linked parameters in normalised travel. Links
 * begin in the message thread's assignments map, are flattened by rebuild into a staging table,
 * and reach the audio thread when takeOverLinks copies that table. On each chunk advance moves the
 * phases, blends two neighbouring wave frames and stores outputs and depths, which value and
 * modulated then apply to glided values. The glide must have advanced first, since the LFOs' own
 * knobs are read from it. Drawing code gets its numbers through atomics, so it never touches the
 * audio thread's arrays.
 */
#include "Bank.h"
#include "util/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvar::lfo
{
namespace
{

// Fractional part in 0..1, upward for negative numbers.
double wrap (double x) noexcept { return x - std::floor (x); }

// Stands in when the reported rate is 1 or less, or NaN, so that seconds never divides by zero.
constexpr double fallbackRate = 48000.0;
} // namespace

Bank::Bank (juce::AudioProcessorValueTreeState& tree, int count)
    : apvts (&tree), lfoCount (std::clamp (count, 0, maxLfos))
{
    // Looks up all four LFOs even when lfoCount is smaller, because uniSource and the slot refresh
    // in advance index the full arrays.
    for (int i = 0; i < maxLfos; ++i)
    {
        const auto index = static_cast<size_t> (i);
        shapes[index] = tree.getRawParameterValue (pid (i + 1, "Shape"));
        rates[index] = tree.getRawParameterValue (pid (i + 1, "Rate"));
        syncs[index] = tree.getRawParameterValue (pid (i + 1, "Sync"));
        depths[index] = tree.getRawParameterValue (pid (i + 1, "Depth"));
        unipolars[index] = tree.getRawParameterValue (pid (i + 1, "Uni"));

        // Distinct, never-zero seeds (xorshift would stay at zero).
        noises[index].state = 0x01234567u - static_cast<uint32_t> (i) * 0x61C88647u;

        displayValue[index].store (0.0f);
        displayPhase[index].store (0.0f);
        displayDepth[index].store (0.0f);
    }
}

juce::String Bank::pid (int lfoNumber, const juce::String& suffix)
{
    return "lfo" + juce::String (lfoNumber) + suffix;
}

juce::String Bank::pageName (int lfoIndex)
{
    static const char* const names[maxLfos] = { "1a", "2a", "1b", "2b" };
    return (lfoIndex >= 0 && lfoIndex < maxLfos) ? juce::String (names[lfoIndex]) : juce::String();
}

float Bank::value (const std::atomic<float>* source) const noexcept
{
    return modulated (source, glider.valueOf (source));
}

// Works in knob travel, not in units. With range 0..100, skew 0.5 and v = 25, t is 0.25^0.5 = 0.5;
// an output of 1 at depth 0.4 lifts it to 0.7, and 0.7^2 gives 49.
float Bank::routed (const std::atomic<float>* source, float v) const noexcept
{

    for (int r = 0; r < activeCount; ++r)
    {
        const auto& route = active[static_cast<size_t> (r)];
        if (route.source != source)
            continue;

        // An empty, reversed or NaN range has no travel to move in, so the value passes through
        // and the division below is never by zero.
        const double span = static_cast<double> (route.end) - route.start;
        if (! (span > 0.0))
            return v;
        const double k = route.skew;
        const auto lfo = static_cast<size_t> (route.lfo);

        // The framework's normalisation, so a skewed knob moves evenly in its travel.
        double t = std::clamp ((v - route.start) / span, 0.0, 1.0);
        if (k != 1.0)
            t = std::pow (t, k);
        // The half makes a -1..1 output at full depth swing half the travel either way. A unipolar
        // output runs 0..2, so it reaches the full travel upward.
        double m = std::clamp (t + 0.5 * outputs[lfo] * depthValues[lfo], 0.0, 1.0);
        if (k != 1.0 && m > 0.0)
            m = std::pow (m, 1.0 / k);
        return static_cast<float> (route.start + m * span);
    }
    return v;
}

// Needs no skew because getValue is already normalised. It reads assignments directly, so a new
// link shows before the audio thread has adopted it.
float Bank::modulatedNorm (const juce::String& parameterId) const
{
    auto* parameter = apvts->getParameter (parameterId);
    if (parameter == nullptr)
        return 0.0f;

    float norm = parameter->getValue();
    const auto link = assignments.find (parameterId);
    if (link != assignments.end() && link->second >= 1 && link->second <= maxLfos)
    {
        const auto lfo = static_cast<size_t> (link->second - 1);
        norm = std::clamp (norm + 0.5f * displayValue[lfo].load() * displayDepth[lfo].load(), 0.0f, 1.0f);
    }
    return norm;
}

void Bank::rebuild()
{
    // Filled before the lock is taken, so parameter lookups never lengthen the time the lock is
    // held.
    RouteTable table {};
    int count = 0;

    for (const auto& [id, lfoNumber] : assignments)
    {
        // Links beyond the table's 64 places are left out, the last ones in identifier order.
        if (count >= maxRoutes)
            break;
        if (lfoNumber < 1 || lfoNumber > maxLfos)
            continue;
        auto* parameter = apvts->getParameter (id);
        auto* source = apvts->getRawParameterValue (id);
        if (parameter == nullptr || source == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        table[static_cast<size_t> (count++)] = Route { source, range.start, range.end, range.skew, lfoNumber - 1 };
    }

    // The version rises while the lock is held, so whoever reads it under the same lock gets the
    // number belonging to the table it copies.
    const juce::SpinLock::ScopedLockType held (lock);
    staging = table;
    stagingCount = count;
    linkVersion.fetch_add (1);
}

juce::String Bank::assignmentsToString() const
{
    juce::StringArray entries;
    for (const auto& [id, lfoNumber] : assignments)
        entries.add (id + ":" + juce::String (lfoNumber));
    return entries.joinIntoString (" ");
}

void Bank::assignmentsFromString (const juce::String& text)
{
    // Clearing first means an empty text removes every link, and the rebuild at the end publishes
    // that too.
    assignments.clear();

    for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
    {
        // Splitting at the last colon lets an identifier contain colons itself: "a:b:3" links
        // "a:b" to LFO 3.
        const int colon = token.lastIndexOfChar (':');
        if (colon <= 0)
            continue; // no separator, or no identifier before it
        const auto id = token.substring (0, colon);
        const int lfoNumber = tolvar::leadingInteger (token.substring (colon + 1).getCharPointer());
        if (lfoNumber < 1 || lfoNumber > maxLfos || apvts->getParameter (id) == nullptr)
            continue;
        // If an identifier occurs twice, the later entry wins.
        assignments[id] = lfoNumber;
    }
    rebuild();
}

bool Bank::takeOverLinks() noexcept
{
    // The usual case costs one atomic load and no lock.
    if (linkVersion.load() == activeVersion)
        return false;

    // Only tries the lock, so the audio thread never waits for rebuild. After a miss activeVersion
    // is unchanged, and the next call tries again.
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (! held.isLocked())
        return false;

    active = staging;
    activeCount = stagingCount;
    // Read again under the lock: a rebuild may have come in since the check above, and its table
    // is the one just copied.
    activeVersion = linkVersion.load();
    return true;
}

void Bank::advance (int numSamples, double sampleRate, double quarterNotePosition, double bpm, bool playing) noexcept
{
    const double sr = sampleRate > 1.0 ? sampleRate : fallbackRate;
    const double seconds = std::max (numSamples, 0) / sr;
    const bool hostPositionUsable = playing && std::isfinite (quarterNotePosition);
    // An unusable or negative tempo becomes 0, which stops a free-running synced LFO where it is.
    const double tempo = std::isfinite (bpm) ? std::max (bpm, 0.0) : 0.0;

    // lfoSlotsFor starts at the largest unsigned value, so the first call fills the slots. Later
    // registrations move the glide's items and would leave these pointers dangling.
    if (lfoSlotsFor != glider.registrations())
    {
        lfoSlotsFor = glider.registrations();
        for (size_t i = 0; i < maxLfos; ++i)
            lfoSlots[i] = { glider.slotOf (depths[i]), glider.slotOf (shapes[i]), glider.slotOf (rates[i]),
                            glider.slotOf (syncs[i]), glider.slotOf (unipolars[i]) };
    }

    // Results collect in copies until the loop ends, so an LFO that modulates another acts one
    // chunk late whatever their order. LFOs past lfoCount keep their zeros.
    std::array<float, maxLfos> newOutputs = outputs;
    std::array<float, maxLfos> newDepths = depthValues;

    for (int i = 0; i < lfoCount; ++i)
    {
        const auto index = static_cast<size_t> (i);
        auto& noise = noises[index];

        // Reads use the previous chunk's outputs: LFO knobs can be modulated too.
        const auto& slots = lfoSlots[index];
        const float depth = modulated (depths[index], slots.depth.read());
        const float shape = modulated (shapes[index], slots.shape.read());
        const float rate = modulated (rates[index], slots.rate.read());
        const double old = phases[index];

        double p = 0.0;
        double inc = 0.0;
        if (modulated (syncs[index], slots.sync.read()) > 0.5f)
        {
            // Rate 0.5 gives floor (7.5) = 7, a length of 0.75 quarter notes; rate 1 gives 15 and
            // is clamped to the last entry, 14.
            const int division = std::clamp (static_cast<int> (std::floor (15.0 * rate)), 0, kNumDivisions - 1);
            const double beats = kDivisionBeats[division];
            if (hostPositionUsable)
            {
                // Locked to the song position, however long the plug-in has run.
                p = wrap (quarterNotePosition / beats);
                // Both phases are wrapped, so passing the cycle's end looks like a large step
                // back: 0.95 to 0.05 is -0.9, corrected to 0.1.
                inc = p - old;
                if (inc < -0.5)
                    inc += 1.0;
            }
            else
            {
                // At 120 bpm, 480 samples at 48 kHz are 0.02 quarter notes, or 0.04 of a cycle
                // half a quarter note long.
                inc = seconds * (tempo / 60.0) / beats;
                p = old + inc;
            }
        }
        else
        {
            // 0.02 Hz at rate 0 to 200 Hz at rate 1, exponentially.
            if (rate != frequencyRate[index] || frequency[index] == 0.0)
            {
                // The computed frequency is above zero, so a stored 0 means not yet computed;
                // without that test a first rate of 0 would match the initial cache and stand
                // still.
                frequencyRate[index] = rate;
                frequency[index] = 0.02 * std::pow (10000.0, static_cast<double> (rate));
            }
            inc = seconds * frequency[index];
            p = old + inc;
        }
        // A NaN or infinity stored as the phase would feed into every later free-running chunk, so
        // the cycle restarts instead.
        if (! std::isfinite (p))
            p = inc = 0.0;

        // A free-running phase passes 1, while a song-locked one is already wrapped and shows a
        // new cycle by falling. Jumping back in the song also draws a new step.
        if (p >= 1.0 || p < old)
        {
            noise.previousStep = noise.currentStep;
            noise.currentStep = noise.next();
        }

        const double phase = wrap (p);
        phases[index] = phase;

        // A random walk whose step grows with the square root of the phase advance, so its spread
        // per cycle hardly depends on chunk length. The factor just below 1 pulls it slowly
        // towards 0.
        noise.drift = std::clamp ((noise.drift + 0.9f * static_cast<float> (std::sqrt (std::max (inc, 0.0))) * noise.next()) * 0.9995f,
                                  -1.0f, 1.0f);
        noise.noise = noise.next();

        // Shape 0.5 gives 8.5, an even blend of frames 8 and 9. Shape 1 gives exactly 17, which
        // has no next frame and takes the noise branch below.
        const double s = shape > 0.0f ? 17.0 * std::min (static_cast<double> (shape), 1.0) : 0.0;
        const int j = static_cast<int> (s);
        const double f = s - j;
        float out = 0.0f;
        if (j <= 16)
        {
            out = frameValue (j, phase, &noise);
            if (f > 0.0)
                out = static_cast<float> (out + (frameValue (j + 1, phase, &noise) - out) * f);
        }
        else
        {
            out = noise.noise;
        }
        raw[index] = out;

        if (modulated (unipolars[index], slots.unipolar.read()) > 0.5f)
            out += 1.0f;

        // Each value stands alone for the editor, so release order is enough
        // (and, unlike a sequentially consistent store, costs no fence).
        displayValue[index].store (out, std::memory_order_release);
        displayPhase[index].store (static_cast<float> (phase), std::memory_order_release);
        displayDepth[index].store (depth, std::memory_order_release);
        newOutputs[index] = out;
        newDepths[index] = depth;
    }

    outputs = newOutputs;
    depthValues = newDepths;
}
} // namespace tolvar::lfo
