// The processor under the threads a host runs it on: several instances, each on
// its own audio thread, and state, links and parameters changed from another
// thread while audio runs. The sanitizer build runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ProcessorHarness.h"
#include "kit/updates/VersionServer.h"
#include "support/TempMakerFolder.h"

using testing_support::ProcessorHarness;

namespace
{
struct Setting
{
    const char* id;
    float value;
};

// One instance set up and run alone over the same input.
std::vector<float> render (const std::vector<Setting>& settings, const std::vector<float>& input)
{
    ProcessorHarness h;
    for (const auto& s : settings)
        h.set (s.id, s.value);
    h.processor.lfoBank.assignmentsFromString ("dlHead:1 rvTime:2 dpX:3 metaTimbre:4");
    h.set ("lfo1Rate", 0.9f);
    h.set ("lfo1Depth", 1.0f);
    h.prepare (48000.0, 256);
    auto left = input, right = input;
    h.run (left, right, { 256, 17, 100 });
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (ProcessorThreads, InstancesOnTheirOwnThreadsShareNothing)
{
    // Anything the instances shared and wrote (a cache, a table filled late, a
    // generator) would make one instance's output depend on the other's.
    const auto input = testing_support::noise (24000, 0.5f, 3);
    const std::vector<std::vector<Setting>> configs = {
        { { "mode", 2.0f }, { "dlFeedback", 70.0f } },
        { { "mode", 9.0f }, { "rvType", 1.0f } },
        { { "mode", 0.0f }, { "oscShape", 3.0f }, { "metaAlgorithm", 80.0f } },
        { { "mode", 3.0f }, { "dpSpace", 3.0f } },
    };
    std::vector<std::vector<float>> alone;
    for (const auto& c : configs)
        alone.push_back (render (c, input));

    std::vector<std::vector<float>> together (configs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < configs.size(); ++i)
        threads.emplace_back ([&, i] { together[i] = render (configs[i], input); });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < configs.size(); ++i)
        EXPECT_TRUE (together[i] == alone[i]) << "configuration " << i;
}

TEST (ProcessorThreads, StateLinksAndParametersChangeWhileAudioRuns)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.set ("mode", 2.0f);
    juce::MemoryBlock delayState, reverbState;
    h.processor.lfoBank.assignmentsFromString ("dlHead:1 volume:2");
    h.processor.getStateInformation (delayState);
    h.set ("mode", 9.0f);
    h.processor.lfoBank.assignmentsFromString ("rvTime:3 dryWet:4");
    h.processor.getStateInformation (reverbState);

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 }, bad{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            const auto input = testing_support::noise (512, 0.8f);
            while (!done.load() || blocks.load() < 200)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data(), 512);
                h.processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (!std::isfinite (buffer.getSample (c, i)))
                            bad.fetch_add (1);
                blocks.fetch_add (1);
            }
        });

    juce::Random random (7);
    for (int i = 0; i < 300; ++i)
    {
        const auto& state = (i % 2 == 0) ? delayState : reverbState;
        h.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        h.processor.lfoBank.assignmentsFromString (i % 3 == 0 ? "fsShift:1 dpX:2" : "");
        auto* p = h.processor.getParameters()[random.nextInt (fenn::params::numParameters)];
        p->setValueNotifyingHost (random.nextFloat());
    }
    done = true;
    audio.join();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GE (blocks.load(), 200);
}

TEST (ProcessorThreads, EditorsOpenAndCloseWhileAudioRunsAndTheUpdateCheckFetches)
{
    // The editor reads the processor's meters, parameters and LFO displays while
    // the audio thread writes them, and its update link starts the shared update
    // thread, here against a version server on this machine.
    testing_support::TempMakerFolder maker;
    testing_support::VersionServer server;
    testing_support::VersionServer::Reply reply;
    reply.body = "{\"orvella\": \"99.0.0\", \"orvella-lumen\": \"99.0.0\"}";
    server.serve ("/versions.json", reply);
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("TOLVAR_UPDATES_URL", server.url ("/versions.json").c_str(), 1);

    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor.lfoBank.assignmentsFromString ("metaTimbre:1 dryWet:2");
    h.set ("lfo1Rate", 0.8f);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto input = testing_support::noise (512, 0.5f);
        while (! done.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), 512);
            h.processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 6; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
        ASSERT_NE (editor, nullptr);
        h.set ("mode", static_cast<float> (i % fenn::params::numModes));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
    }
    {
        // One editor stays until the update thread has asked the server.
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
        for (int i = 0; i < 100 && server.requests() == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    done = true;
    audio.join();
    ::unsetenv ("TOLVAR_UPDATES_URL");
    EXPECT_GE (server.requests(), 1);
    EXPECT_GT (blocks.load(), 0);
}
