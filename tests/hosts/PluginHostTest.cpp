// Loads the built bundles the way a JUCE-based host does and checks what the
// host sees: name, buses, latency, parameters, audio and state.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"

#include <cmath>
#include <memory>

namespace
{
using host_support::findParameter;
using host_support::load;
using host_support::ownParameters;

// Runs audio through the plug-in in place, block by block. audio needs two channels; further
// plug-in channels get silence and their output is dropped.
void process (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& audio, int block)
{
    juce::MidiBuffer midi;
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, block);
    for (int pos = 0; pos < audio.getNumSamples(); pos += block)
    {
        // The last block may be shorter: 9600 samples in blocks of 256 give 37 full ones and one
        // of 128.
        const int n = std::min (block, audio.getNumSamples() - pos);
        buffer.setSize (channels, n, false, false, true);
        // The buffer still holds the last output, which would otherwise be fed back in through the
        // channels beyond the first two.
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, audio, c, pos, n);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, pos, buffer, c, 0, n);
    }
}

// The parameter picks the format: true loads the VST3 bundle, false the LV2 one.
class PluginHost : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P (PluginHost, DescribesItself)
{
    auto l = load (GetParam());
    // A failed ASSERT leaves the test here, before the null instance is used, and prints the
    // loader's error.
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;
    EXPECT_EQ (p.getName(), juce::String ("orvella lumen"));
    EXPECT_FALSE (p.acceptsMidi());

    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    ASSERT_GE (p.getBusCount (false), 1);

    // Any bypass parameter is left out, so both formats must give the same count.
    const auto params = ownParameters (p);
    ASSERT_EQ (params.size(), 66);
    juce::StringArray names;
    for (auto* param : params)
        names.add (param->getName (256));
    if (GetParam())
    {
        // VST3 keeps the plug-in's order; JUCE's LV2 host lists by URI instead.
        EXPECT_EQ (names[0], juce::String ("mode"));
        EXPECT_EQ (names[43], juce::String ("dry/wet"));
        EXPECT_EQ (names[65], juce::String ("LFO 2b Unipolar"));
    }
    // Looks names up by presence, not position, so it holds for LV2's order too.
    for (const char* name : { "mode", "dry/wet", "volume", "limit", "reverbs filter", "LFO 1a Shape", "LFO 2b Unipolar" })
        EXPECT_TRUE (names.contains (name)) << name;
    // Compares case-sensitively. If 66 names remain, none is repeated, which matters because
    // findParameter returns the first match.
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 66);
    // JUCE's LV2 host names choices only for a port property that a valid LV2
    // description cannot put on a parameter; it shows the plain value instead.
    EXPECT_EQ (findParameter (p, "mode")->getCurrentValueAsText(), juce::String (GetParam() ? "meta" : "0"));
}

TEST_P (PluginHost, ReportsLatencyPerRate)
{
    // Latency in samples does not simply scale with the rate: 48 and 96 kHz both expect 60, 44.1
    // kHz expects 56.
    for (auto [rate, latency] : { std::pair { 48000.0, 60 }, std::pair { 44100.0, 56 }, std::pair { 96000.0, 60 } })
    {
        // A fresh instance for each rate, so no latency reported for an earlier rate can satisfy
        // the check.
        auto l = load (GetParam(), rate);
        ASSERT_NE (l.instance, nullptr) << l.error;
        l.instance->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> audio (2, 2048);
        audio.clear();
        process (*l.instance, audio, 512);
        // Latency changes reach a JUCE host through the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (l.instance->getLatencySamples(), latency) << rate;
        l.instance->releaseResources();
    }
}

TEST_P (PluginHost, DryPathArrivesOneLatencyLate)
{
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;
    auto* dryWet = findParameter (p, "dry/wet");
    auto* limit = findParameter (p, "limit");
    ASSERT_NE (dryWet, nullptr);
    ASSERT_NE (limit, nullptr);
    // Both go to the bottom of their range before prepareToPlay, so the impulses below should come
    // out changed only by the delay.
    dryWet->setValueNotifyingHost (0.0f);
    limit->setValueNotifyingHost (0.0f);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> audio (2, 9600);
    audio.clear();
    // The two impulses differ in position, size and sign, so swapped or mixed channels would fail
    // the checks.
    audio.setSample (0, 4000, 0.5f);
    audio.setSample (1, 5000, -0.25f);
    process (p, audio, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    const int latency = p.getLatencySamples();
    EXPECT_EQ (latency, 60);
    EXPECT_NEAR (audio.getSample (0, 4000 + latency), 0.5f, 1e-6f);
    EXPECT_NEAR (audio.getSample (1, 5000 + latency), -0.25f, 1e-6f);
    // The left impulse belongs at 4000 + 60 = 4060. Sample 4059 must be exactly zero, so nothing
    // of it may arrive early.
    EXPECT_EQ (audio.getSample (0, 3999 + latency), 0.0f);
}

TEST_P (PluginHost, WetAudioIsFinite)
{
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;
    auto* mode = findParameter (p, "mode");
    ASSERT_NE (mode, nullptr);
    // Indexed by the mode number; the empty entries are modes the loop does not visit.
    const char* names[] = { "meta", "", "delay", "", "", "", "", "", "", "reverbs" };
    for (int m : { 0, 2, 9 })
    {
        mode->setValueNotifyingHost (mode->getValueForText (names[m]));
        // The same instance is prepared again for each mode, after the mode is set.
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 24000);
        // At 48 kHz the left sine is about 382 Hz and the right one twice that, so the channels
        // carry different signals.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.4f * std::sin (0.05f * static_cast<float> (i) * static_cast<float> (c + 1)));
        process (p, audio, 512);
        for (int c = 0; c < 2; ++c)
        {
            const auto range = audio.findMinMax (c, 0, audio.getNumSamples());
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << "mode " << m;
            // Takes the larger distance from zero: a range of -0.7 to 0.5 gives 0.7. The limit
            // parameter is not touched in this test, so the ceiling is checked with the setting
            // the plug-in loads with.
            EXPECT_LE (std::max (-range.getStart(), range.getEnd()), 0.89f + 1e-5f) << "mode " << m;
        }
    }
}

TEST_P (PluginHost, StateRoundTrips)
{
    // LV2 carries parameter changes both ways as events inside run(), so the
    // instance processes a little audio between every step, as in a live host.
    auto settle = [] (juce::AudioPluginInstance& p) {
        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        process (p, audio, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };
    auto l = load (GetParam());
    ASSERT_NE (l.instance, nullptr) << l.error;
    auto& p = *l.instance;
    p.prepareToPlay (48000.0, 512);
    auto* volume = findParameter (p, "volume");
    auto* mode = findParameter (p, "mode");
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (mode, nullptr);
    volume->setValueNotifyingHost (0.25f);
    // LV2 takes the position directly: choices 0 to 9 spread over 0 to 1 put number 5 at 5/9, and
    // the host shows it as "5".
    mode->setValueNotifyingHost (GetParam() ? mode->getValueForText ("bit crusher") : 5.0f / 9.0f);
    settle (p);
    ASSERT_EQ (mode->getCurrentValueAsText(), juce::String (GetParam() ? "bit crusher" : "5"));
    // Read only after settle, once the change has gone through. Comparing texts lets a difference
    // too small to be displayed pass.
    const auto volumeText = volume->getCurrentValueAsText();

    juce::MemoryBlock state;
    p.getStateInformation (state);
    ASSERT_GT (state.getSize(), 100u);

    // Moves both parameters away from the saved values, so that the later checks can pass only if
    // the state really brings them back.
    volume->setValueNotifyingHost (0.9f);
    mode->setValueNotifyingHost (0.0f);
    settle (p);
    EXPECT_EQ (mode->getCurrentValueAsText(), juce::String (GetParam() ? "meta" : "0"));
    p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Needed before reading: restored LV2 values reach the host's parameters through processing.
    settle (p);
    EXPECT_EQ (volume->getCurrentValueAsText(), volumeText);
    // JUCE 7's LV2 wrapper reports choice values back on a different scale than
    // it takes them, so LV2 checks the continuous parameter only.
    if (GetParam())
        EXPECT_EQ (mode->getCurrentValueAsText(), juce::String ("bit crusher"));

    // A second instance takes the same state, as a reopened project would.
    auto other = load (GetParam());
    ASSERT_NE (other.instance, nullptr) << other.error;
    // Prepared before the state arrives, because settle processes audio straight afterwards.
    other.instance->prepareToPlay (48000.0, 512);
    other.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    settle (*other.instance);
    auto* otherVolume = findParameter (*other.instance, "volume");
    auto* otherMode = findParameter (*other.instance, "mode");
    ASSERT_NE (otherVolume, nullptr);
    ASSERT_NE (otherMode, nullptr);
    EXPECT_EQ (otherVolume->getCurrentValueAsText(), volumeText);
    if (GetParam())
        EXPECT_EQ (otherMode->getCurrentValueAsText(), juce::String ("bit crusher"));
}

// Runs each test once per format; the lambda ends the test names in VST3 or LV2 instead of a
// number.
INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "VST3" : "LV2"; });
