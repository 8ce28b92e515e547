#pragma once

#include "dsp/Glide.h"
#include "lfo/Frames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>

namespace tolvar::lfo
{
// One LFO-to-parameter link as the audio thread uses it: a copy of everything it
// needs, so it never follows message-thread structures.
struct Route
{
    const std::atomic<float>* source = nullptr;
    float start = 0.0f;
    float end = 1.0f;
    float skew = 1.0f;
    int lfo = 0;
};

// Four LFOs and the links that let them move any parameter, in the parameter's
// normalised domain, on top of the glided value. Owns the glide and two route
// tables. Message thread: assignments, rebuild, link text, modulatedNorm, the
// display atomics. Audio thread: takeOverLinks, advance, value, the glide.
class Bank
{
public:
    static constexpr int maxLfos = 4;
    static constexpr int maxRoutes = 64;

    explicit Bank (juce::AudioProcessorValueTreeState& tree, int lfoCount = maxLfos);

    // "lfo" + n + suffix, e.g. pid (2, "Rate") is "lfo2Rate".
    static juce::String pid (int lfoNumber, const juce::String& suffix);
    // Editor slot of LFO index 0..3: "1a", "2a", "1b", "2b".
    static juce::String pageName (int lfoIndex);

    // Audio thread: the parameter's glided value plus its LFO offset.
    float value (const std::atomic<float>* source) const noexcept;
    // The same for a parameter whose glided value v the caller has already
    // read (through a glide slot): v plus the parameter's LFO offset.
    float modulated (const std::atomic<float>* source, float v) const noexcept
    {
        return activeCount > 0 && source != nullptr ? routed (source, v) : v;
    }

    // Message thread: normalised value including the displayed LFO offset; 0 for
    // an identifier that names no parameter.
    float modulatedNorm (const juce::String& parameterId) const;

    // Message thread: publishes the links in assignments to the audio thread.
    void rebuild();

    juce::String assignmentsToString() const;
    // Replaces every link by those of the text, dropping whatever is not a valid
    // link to an existing parameter, then rebuilds.
    void assignmentsFromString (const juce::String& text);

    // Audio thread, once per block: adopts a newly published route table if the
    // lock is free right now; otherwise keeps the current one until next time.
    // Returns true when a new table was taken.
    bool takeOverLinks() noexcept;

    // Audio thread, once per chunk, after the glide has advanced.
    void advance (int numSamples, double sampleRate, double quarterNotePosition, double bpm, bool playing) noexcept;

    dsp::Glide& glide() noexcept { return glider; }
    const dsp::Glide& glide() const noexcept { return glider; }

    int numLfos() const noexcept { return lfoCount; }
    // The raw value of LFO index 0..3's Uni parameter; null when the tree has none.
    const std::atomic<float>* uniSource (int lfoIndex) const noexcept
    {
        return lfoIndex >= 0 && lfoIndex < maxLfos ? unipolars[static_cast<size_t> (lfoIndex)] : nullptr;
    }
    int activeRouteCount() const noexcept { return activeCount; }
    const Route& activeRoute (int index) const noexcept { return active[static_cast<size_t> (index)]; }

    // Parameter identifier to LFO number 1..4, in identifier order. Edited by the
    // editor, which calls rebuild after each change.
    std::map<juce::String, int> assignments;

    // Counts publications; the editor watches it to notice changed links.
    std::atomic<int> linkVersion { 0 };

    // Latest output, phase and depth per LFO, for drawing.
    std::array<std::atomic<float>, maxLfos> displayValue;
    std::array<std::atomic<float>, maxLfos> displayPhase;
    std::array<std::atomic<float>, maxLfos> displayDepth;

private:
    using RouteTable = std::array<Route, maxRoutes>;

    // modulated for a parameter that may have a link.
    float routed (const std::atomic<float>* source, float v) const noexcept;

    juce::AudioProcessorValueTreeState* apvts;
    int lfoCount;
    std::array<const std::atomic<float>*, maxLfos> shapes {}, rates {}, syncs {}, depths {}, unipolars {};
    std::array<float, maxLfos> raw {};

    juce::SpinLock lock;
    RouteTable staging {};
    int stagingCount = 0;

    RouteTable active {};
    int activeCount = 0;
    int activeVersion = 0;

    std::array<double, maxLfos> phases {};
    std::array<LfoNoise, maxLfos> noises {};
    std::array<float, maxLfos> outputs {};
    std::array<float, maxLfos> depthValues {};
    // The free-running frequency of the last rate seen, per LFO: the rate knob
    // mostly rests, and the power is the dearest step of a chunk.
    std::array<float, maxLfos> frequencyRate {};
    std::array<double, maxLfos> frequency {};

    // The LFOs' own parameters where the glide holds them, found again
    // whenever the glide's registrations change: five reads per LFO and chunk
    // without a lookup each.
    struct LfoSlots
    {
        dsp::Glide::Slot depth, shape, rate, sync, unipolar;
    };
    std::array<LfoSlots, maxLfos> lfoSlots {};
    unsigned lfoSlotsFor = ~0u;

    dsp::Glide glider;

    JUCE_DECLARE_NON_COPYABLE (Bank)
};
} // namespace tolvar::lfo
