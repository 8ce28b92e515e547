#pragma once

#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "EngineCallback.h"
#include "OutputStage.h"
#include "Parameters.h"
#include "RateBridge.h"
#include "lfo/Bank.h"
#include "engine/Engine.h"
#include "engine/EngineSettings.h"

// The plug-in instance the host creates. Owns the parameter tree, the LFO bank
// (with the glide), the engine, the rate bridge and the output stage. Audio
// thread: processBlock only. Any other thread the host picks: construction,
// prepareToPlay, the state calls; the editor reads the public members below.
class OrvellaProcessor : public juce::AudioProcessor, private juce::AudioProcessorValueTreeState::Listener
{
public:
    OrvellaProcessor();
    ~OrvellaProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "orvella lumen"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 10.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "init"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Latency in host samples of the wet path at this host rate.
    static int latencyFor (double sampleRate);

    // The XML inside a state envelope, or null when the bytes are not one.
    static std::unique_ptr<juce::XmlElement> xmlFromState (const void* data, int sizeInBytes);

    // The snapshot the engine gets for the current chunk (public for tests).
    fenn::EngineSettings buildSettings() const noexcept;

    juce::AudioProcessorValueTreeState apvts;
    tolvar::lfo::Bank lfoBank;
    fenn::Engine engine;
    fenn::RateBridge bridge;

    // Published for the editor and the state document.
    std::atomic<bool> sidechainConnected { false };
    std::atomic<int> editorWidth { 784 };
    std::atomic<int> lfoPage[2] { { 0 }, { 0 } };

private:
    using Handle = const std::atomic<float>*;

    Handle handle (const char* id) const;
    using Slot = tolvar::dsp::Glide::Slot;

    // A parameter's handle with where the glide holds its value, so the
    // chunk's thirty-odd reads skip the glide's lookup.
    struct Read
    {
        Handle handle = nullptr;
        Slot slot;
    };
    float valueOf (const Read& r) const noexcept { return r.handle != nullptr ? lfoBank.modulated (r.handle, r.slot.read()) : 0.0f; }
    float heldValueOf (const Read& r) const noexcept { return r.slot.read(); }
    void findSlots() noexcept;
    static float volumeGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

    // The engine's two inputs for a chunk, where the routing mixes them: into
    // c0 and c1 (the bridge's input).
    void routeInputs (const float* inL, const float* inR, const float* const* sidechain, int sidechainChannels,
                      fenn::Routing routing, int offset, int n, float* c0, float* c1) noexcept;

    Handle modeHandle = nullptr, sourceHandle = nullptr, oscShapeHandle = nullptr, pitchHandle = nullptr,
           fineHandle = nullptr, swapHandle = nullptr, dryWetHandle = nullptr, volumeHandle = nullptr,
           limitHandle = nullptr;
    Handle knobHandles[fenn::params::numModes][4] {};
    Handle typeHandles[fenn::params::numModes] {};

    // The same parameters with their glide slots, found again whenever the
    // glide's registrations change.
    struct Reads
    {
        Read mode, source, oscShape, pitch, fine, swap, dryWet, volume, limit;
        Read knobs[fenn::params::numModes][4];
        Read types[fenn::params::numModes];
    } reads;
    unsigned readsFor = ~0u;

    // Raised after any parameter's value changes (on the thread that set
    // it), so a resting glide knows when to read the parameters again.
    void parameterChanged (const juce::String&, float) override
    {
        parameterChanges.fetch_add (1, std::memory_order_release);
    }
    std::atomic<unsigned> parameterChanges { 0 };

    juce::AudioBuffer<float> scratch; // the wet chunk back from the bridge
    int runLength = 64;               // the longest run the bridge and scratch were prepared for

    fenn::OutputStage outputStage;

    double hostRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvellaProcessor)
};
