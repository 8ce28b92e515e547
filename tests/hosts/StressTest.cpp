// The built bundles under load, through JUCE's hosting: every rate from 8 kHz to
// 384 kHz with a rate change between runs, blocks of 1 to 8192 samples varying
// within a run, every parameter automated every block, state saved and restored
// from the message thread while the audio thread runs, and inputs no signal
// should be (denormals, +-10 full scale, NaN, infinity). The output must stay
// finite, within the limiter's ceiling whenever the limiter is on, and the audio
// thread must allocate nothing once prepared.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HeapCounter.h"
#include "HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <thread>

namespace
{
using host_support::findParameter;
using host_support::load;
using host_support::ownParameters;

constexpr int kMaxBlock = 8192;
constexpr float kCeiling = 0.89f;

enum class Input
{
    silence,
    denormals,
    loud, // +-10 full scale
    nan,
    infinity,
    noise,
    count
};

const char* inputName (Input kind)
{
    switch (kind)
    {
    case Input::silence:
        return "silence";
    case Input::denormals:
        return "denormals";
    case Input::loud:
        return "+-10 full scale";
    case Input::nan:
        return "NaN";
    case Input::infinity:
        return "infinity";
    case Input::noise:
        return "noise";
    case Input::count:
        break;
    }
    return "?";
}

void fill (juce::AudioBuffer<float>& buffer, int channels, int n, Input kind, juce::Random& random)
{
    for (int c = 0; c < channels; ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float sign = random.nextBool() ? 1.0f : -1.0f;
            switch (kind)
            {
            case Input::silence:
                x[i] = 0.0f;
                break;
            case Input::denormals:
                x[i] = sign * std::numeric_limits<float>::denorm_min() *
                       static_cast<float> (1 + random.nextInt (1000));
                break;
            case Input::loud:
                x[i] = sign * 10.0f;
                break;
            case Input::nan:
                x[i] = (i % 7 == 0) ? std::numeric_limits<float>::quiet_NaN() : 0.5f * sign;
                break;
            case Input::infinity:
                x[i] = (i % 5 == 0) ? sign * std::numeric_limits<float>::infinity() : 0.5f * sign;
                break;
            case Input::noise:
            case Input::count:
                x[i] = random.nextFloat() * 2.0f - 1.0f;
                break;
            }
        }
    }
}

// Block sizes: the ends, the engine's chunk and block edges, and anything between.
int blockSize (juce::Random& random)
{
    static const int picks[] = {
        1, 2, 3, 59, 60, 61, 63, 64, 65, 127, 480, 512, 1000, 4096, 8191, kMaxBlock
    };
    return random.nextInt (3) == 0 ? 1 + random.nextInt (kMaxBlock)
                                   : picks[random.nextInt (static_cast<int> (std::size (picks)))];
}

struct AudioReport
{
    int blocks = 0;
    long long samples = 0;
    int nonFinite = 0;
    float peakWithLimiter = 0.0f;
    juce::String firstFault;
    std::size_t ourAllocations = 0, wrapperAllocations = 0;
};

// What the framework's wrappers (JUCE 7.0.5) allocate on the audio thread: the
// VST3 one copies each bus's channel map per block, the LV2 one regrows its
// buffer whenever a block is longer than the one before. Not our code, and
// nothing else may allocate.
bool knownWrapperAllocation (const std::string& function)
{
    return function.rfind ("void juce::JuceVST3Component::processAudio<", 0) == 0 ||
           function.rfind ("juce::lv2_client::LV2PluginInstance::run(", 0) == 0;
}

// The audio thread of one run: random automation of every parameter (range ends
// included) and a random input before every block. With the limiter held, the
// limit switch is set on every block; otherwise it is random like the rest. The
// ceiling is checked only in held runs: VST3 hosting also hands every automated
// value to the plug-in's controller later, from the message thread, so a
// switch turned off one block may arrive after it was turned on the next.
AudioReport runAudio (juce::AudioPluginInstance& p, double rate, bool limiterHeld, juce::int64 seed,
                      const std::atomic<bool>& stop)
{
    AudioReport report;
    juce::Random random (seed);
    const auto parameters = ownParameters (p);
    auto* limit = findParameter (p, "limit");
    const int inputs = p.getTotalNumInputChannels();
    const int channels = std::max (inputs, p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kMaxBlock);
    juce::MidiBuffer midi;
    const long long minimumSamples = static_cast<long long> (0.25 * rate);

    while (!stop.load() || report.blocks < 40 || report.samples < minimumSamples)
    {
        const int n = blockSize (random);
        for (auto* param : parameters)
        {
            const int pick = random.nextInt (8);
            param->setValue (pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());
        }
        const bool limiterOn = limiterHeld || random.nextBool();
        if (limit != nullptr)
            limit->setValue (limiterOn ? 1.0f : 0.0f);

        const auto kind = static_cast<Input> (random.nextInt (static_cast<int> (Input::count)));
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        fill (buffer, inputs, n, kind, random);
        {
            const host_support::HeapCounter counter;
            p.processBlock (buffer, midi);
            report.ourAllocations += counter.ours();
            report.wrapperAllocations += counter.wrapper();
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (c, i);
                if (!std::isfinite (y))
                {
                    if (report.nonFinite++ == 0)
                        report.firstFault = juce::String ("non-finite output after ") + inputName (kind);
                }
                else if (limiterHeld && std::abs (y) > report.peakWithLimiter)
                {
                    report.peakWithLimiter = std::abs (y);
                    if (report.peakWithLimiter > kCeiling + 1.0e-5f && report.firstFault.isEmpty())
                        report.firstFault =
                            "limited output " + juce::String (y) + " after " + inputName (kind);
                }
            }
        ++report.blocks;
        report.samples += n;
    }
    return report;
}

// The loaded library's path lies inside its bundle.
const char* bundleOf (bool vst3)
{
    return vst3 ? ORVELLA_VST3_BUNDLE : ORVELLA_LV2_BUNDLE;
}

class HostStress : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P (HostStress, RatesBlocksAutomationStateAndInputs)
{
    auto l = load (GetParam(), 48000.0, kMaxBlock);
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;

    // Allocations are counted where the bundle's code makes them, not where the
    // hosting side does.
    ASSERT_TRUE (host_support::HeapCounter::watch (
        bundleOf (GetParam()), { "OrvellaProcessor::", "fenn::", "tolvar::", "lumen::", "lumenkit::" }));

    // Two states to restore, both with the limiter on, so that a restore landing
    // between the automation and the block never turns the limiter off unseen.
    juce::Random random (1234);
    juce::MemoryBlock states[2];
    for (auto& state : states)
    {
        for (auto* param : ownParameters (p))
            param->setValueNotifyingHost (random.nextFloat());
        findParameter (p, "limit")->setValueNotifyingHost (1.0f);
        juce::AudioBuffer<float> audio (
            std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
        audio.clear();
        juce::MidiBuffer midi;
        p.processBlock (audio, midi);
        p.getStateInformation (state);
    }

    std::size_t wrapperAllocations = 0;
    int blocks = 0;

    // One instance through every rate: each run is a rate change from the last.
    bool limiterHeld = false;
    for (const double rate : { 44100.0, 8000.0, 384000.0, 11025.0, 192000.0, 22050.0, 96000.0, 88200.0,
                               48000.0, 176400.0, 384000.0, 8000.0 })
    {
        limiterHeld = !limiterHeld;
        p.prepareToPlay (rate, kMaxBlock);
        std::atomic<bool> stop{ false };
        AudioReport report;
        std::thread audio ([&] { report = runAudio (p, rate, limiterHeld, random.nextInt64(), stop); });

        // The message thread saves and restores state at random moments meanwhile.
        for (int i = 0; i < 12; ++i)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (4000)));
            juce::MemoryBlock now;
            p.getStateInformation (now);
            EXPECT_GT (now.getSize(), 100u);
            const auto& state = states[random.nextInt (2)];
            p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        stop = true;
        audio.join();
        p.releaseResources();

        EXPECT_EQ (report.nonFinite, 0) << rate << " Hz: " << report.firstFault;
        EXPECT_LE (report.peakWithLimiter, kCeiling + 1.0e-5f) << rate << " Hz: " << report.firstFault;
        EXPECT_EQ (report.ourAllocations, 0u)
            << rate << " Hz: our code allocated on the audio thread in " << report.blocks << " blocks";
        EXPECT_GE (report.blocks, 40);
        wrapperAllocations += report.wrapperAllocations;
        blocks += report.blocks;
    }
    // And it still works: at the defaults (meta mode, fully wet) noise gives sound.
    for (auto* param : ownParameters (p))
        param->setValue (param->getDefaultValue());
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()),
                                     512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        fill (buffer, p.getTotalNumInputChannels(), 512, Input::noise, random);
        p.processBlock (buffer, midi);
        if (block >= 50)
            for (int c = 0; c < 2; ++c)
                energy += buffer.getRMSLevel (c, 0, 512);
    }
    EXPECT_GT (energy / 100.0, 0.01);

    std::set<std::string> sites;
    for (const auto& site : host_support::HeapCounter::wrapperSites())
        sites.insert (site);
    for (const auto& site : sites)
        EXPECT_TRUE (knownWrapperAllocation (site)) << "the wrapper allocated in " << site;
    std::cout << "framework wrapper allocations on the audio thread: " << wrapperAllocations << " in "
              << blocks << " blocks\n";
}

TEST_P (HostStress, StateRoundTripsExactly)
{
    auto settle = [] (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> audio (
            std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
        audio.clear();
        juce::MidiBuffer midi;
        p.processBlock (audio, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };
    juce::MemoryBlock defaults;
    {
        auto fresh = load (GetParam());
        ASSERT_NE (fresh.instance, nullptr) << fresh.error;
        fresh.instance->prepareToPlay (48000.0, 256);
        settle (*fresh.instance);
        fresh.instance->getStateInformation (defaults);
    }

    juce::Random random (99);
    for (int round = 0; round < 3; ++round)
    {
        auto a = load (GetParam());
        ASSERT_NE (a.instance, nullptr) << a.error;
        a.instance->prepareToPlay (48000.0, 256);
        for (auto* param : ownParameters (*a.instance))
        {
            const int pick = random.nextInt (4);
            param->setValueNotifyingHost (pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());
        }
        settle (*a.instance);
        juce::MemoryBlock saved;
        a.instance->getStateInformation (saved);

        auto b = load (GetParam());
        ASSERT_NE (b.instance, nullptr) << b.error;
        b.instance->prepareToPlay (48000.0, 256);
        b.instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        settle (*b.instance);
        juce::MemoryBlock again;
        b.instance->getStateInformation (again);

        // The plug-in's own values, not what the hosting side last sent: those are
        // unsnapped (pitch steps in semitones) and, for LV2 choices, rescaled.
        EXPECT_TRUE (again == saved) << "round " << round << ": the restored instance saves other bytes";
        EXPECT_FALSE (saved == defaults) << "round " << round << ": the automation did not reach the plug-in";
    }
}

TEST_P (HostStress, EveryAcceptedBusLayoutRunsAndOthersAreRefused)
{
    using Set = juce::AudioChannelSet;
    auto l = load (GetParam(), 48000.0, 512);
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;
    const auto declared = p.getBusesLayout();

    std::vector<juce::AudioProcessor::BusesLayout> candidates;
    for (const auto& in : { Set::mono(), Set::stereo(), Set::quadraphonic() })
        for (const auto& sidechain : { Set::disabled(), Set::mono(), Set::stereo(), Set::create5point1() })
            for (const auto& out : { Set::mono(), Set::stereo(), Set::create5point1() })
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in);
                if (p.getBusCount (true) > 1)
                    layout.inputBuses.add (sidechain);
                layout.outputBuses.add (out);
                candidates.push_back (layout);
            }

    int accepted = 0;
    juce::Random random (5);
    for (const auto& layout : candidates)
    {
        const auto in = layout.getMainInputChannelSet();
        const auto sidechain =
            layout.inputBuses.size() > 1 ? layout.getChannelSet (true, 1) : Set::disabled();
        const auto out = layout.getMainOutputChannelSet();
        const bool ours = out == Set::stereo() && (in == Set::mono() || in == Set::stereo()) &&
                          (sidechain.isDisabled() || sidechain == Set::mono() || sidechain == Set::stereo());
        // LV2 ports are fixed: the one declared layout is all an LV2 host can ask for.
        const bool expected = GetParam() ? ours : layout == declared;
        const auto what = in.getDescription() + " in, " + sidechain.getDescription() + " sidechain, " +
                          out.getDescription() + " out";

        EXPECT_EQ (p.checkBusesLayoutSupported (layout), expected) << what;
        if (!expected)
            continue;
        ASSERT_TRUE (p.setBusesLayout (layout)) << what;
        ++accepted;
        p.prepareToPlay (48000.0, 512);
        const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            buffer.clear();
            fill (buffer, p.getTotalNumInputChannels(), 512, Input::noise, random);
            p.processBlock (buffer, midi);
            for (int c = 0; c < p.getTotalNumOutputChannels(); ++c)
            {
                const auto range = buffer.findMinMax (c, 0, 512);
                ASSERT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << what;
            }
        }
        p.releaseResources();
    }
    EXPECT_EQ (accepted, GetParam() ? 6 : 1);
}

TEST_P (HostStress, AllocationCounterSeesOurCode)
{
    // Saving state builds a document in our code: the counter must call that ours.
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    ASSERT_TRUE (host_support::HeapCounter::watch (bundleOf (GetParam()), { "OrvellaProcessor::" }));
    juce::MemoryBlock state;
    state.ensureSize (1 << 20);
    const host_support::HeapCounter counter;
    l.instance->getStateInformation (state);
    EXPECT_GT (counter.ours(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostStress, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "VST3" : "LV2"; });
