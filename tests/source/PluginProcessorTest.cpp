#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "ProcessorHarness.h"
#include "lumen/vector/WideLanes.h"
#include "support/AllocationCounter.h"

using testing_support::ProcessorHarness;

namespace
{
float peak (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

const std::vector<std::vector<int>> kBlockPatterns = {
    { 512 }, { 1 }, { 4096 }, { 64 }, { 3, 700, 1, 4096, 65, 128, 17 }, { 200, 13, 999 }
};
} // namespace

TEST (Processor, ReportsWhatAHostAsksFor)
{
    OrvellaProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("orvella lumen"));
    EXPECT_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String ("init"));
    EXPECT_EQ (p.getParameters().size(), 66);
    EXPECT_EQ (p.editorWidth.load(), 784);
    EXPECT_EQ (p.lfoPage[0].load() + p.lfoPage[1].load(), 0);

    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (p.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p.getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, sidechain, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), Set::stereo(), true },  { Set::stereo(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },    { Set::mono(), Set::disabled(), Set::stereo(), true },
        { Set::stereo(), Set::disabled(), Set::mono(), false },   { Set::createLCR(), Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::createLCR(), Set::stereo(), false }, { Set::disabled(), Set::disabled(), Set::stereo(), false },
    };
    OrvellaProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = { c.in, c.sidechain };
        layout.outputBuses = { c.out };
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " / " << c.sidechain.getDescription() << " / " << c.out.getDescription();
    }
}

TEST (Processor, LatencyFollowsTheHostRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 56 }, { 48000.0, 60 }, { 96000.0, 60 },
                                             { 88200.0, 108 }, { 192000.0, 228 }, { 22050.0, 30 } };
    OrvellaProcessor p;
    for (auto [rate, latency] : cases)
    {
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
        EXPECT_EQ (p.lfoBank.glide().holdSamples(), static_cast<int> (std::ceil (60.0 * rate / 96000.0)) + 32) << rate;
    }
}

TEST (Processor, BlockIsCutIntoChunksOf64)
{
    // The drift frame's random walk takes a step per chunk whose size depends on
    // the chunk's length, so equal LFO states mean equal chunking. (Linked: an
    // LFO that moves no parameter steps once per block.)
    auto lfoAfter = [] (const std::vector<int>& blocks) {
        ProcessorHarness h;
        h.set ("lfo1Shape", 16.0f / 17.0f);
        h.set ("lfo1Rate", 0.9f);
        h.processor.lfoBank.assignmentsFromString ("sfCutoff:1");
        h.prepare (48000.0);
        std::vector<float> l (200, 0.0f), r (200, 0.0f);
        h.run (l, r, blocks);
        return std::make_pair (h.processor.lfoBank.displayValue[0].load(), h.processor.lfoBank.displayPhase[0].load());
    };
    const auto whole = lfoAfter ({ 200 });
    EXPECT_EQ (whole, lfoAfter ({ 64, 64, 64, 8 }));
    EXPECT_NE (whole.first, lfoAfter ({ 50 }).first);
    EXPECT_NE (whole.first, lfoAfter ({ 100, 100 }).first);
}

TEST (Processor, EmptyBlockTouchesNothing)
{
    ProcessorHarness h;
    h.prepare (48000.0);
    const float phase = h.processor.lfoBank.displayPhase[0].load();
    const int fifo = h.processor.bridge.getOutFifoSize();
    juce::AudioBuffer<float> empty (2, 0);
    h.processor.processBlock (empty, h.midi);
    EXPECT_EQ (h.processor.lfoBank.displayPhase[0].load(), phase);
    EXPECT_EQ (h.processor.bridge.getOutFifoSize(), fifo);
}

TEST (Processor, DryPathIsDelayedByTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& pattern : kBlockPatterns)
        {
            ProcessorHarness h;
            h.set ("dryWet", 0.0f);
            h.set ("limit", 0.0f);
            h.prepare (rate);
            const int latency = h.processor.getLatencySamples();
            std::vector<float> l (6000, 0.0f), r (6000, 0.0f);
            l[1000] = 1.0f;
            r[2000] = -0.5f;
            h.run (l, r, pattern);
            // The DC blocker passes a step's first sample unchanged.
            EXPECT_FLOAT_EQ (l[static_cast<size_t> (1000 + latency)], 1.0f) << rate;
            EXPECT_FLOAT_EQ (r[static_cast<size_t> (2000 + latency)], -0.5f) << rate;
            EXPECT_EQ (l[static_cast<size_t> (999 + latency)], 0.0f) << rate;
            EXPECT_EQ (r[static_cast<size_t> (1999 + latency)], 0.0f) << rate;
        }
}

TEST (Processor, WetDelayDoesNotDependOnBlockSizes)
{
    // With the modulator passing its frames through, the wet path is the bridge
    // and the engine's block FIFO alone; stereo filter keeps both channels.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<float> referenceL, referenceR;
        for (const auto& pattern : kBlockPatterns)
        {
            ProcessorHarness h;
            h.set ("mode", 6.0f);
            h.set ("limit", 0.0f);
            h.prepare (rate);
            h.processor.engine.modulator->set_bypass (true);
            auto l = testing_support::noise (20000, 0.5f, 3);
            auto r = testing_support::noise (20000, 0.5f, 4);
            l[5000] = 0.9f;
            h.run (l, r, pattern);
            if (referenceL.empty())
            {
                referenceL = l, referenceR = r;
                continue;
            }
            for (size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_EQ (l[i], referenceL[i]) << "rate " << rate << " sample " << i;
                ASSERT_EQ (r[i], referenceR[i]) << "rate " << rate << " sample " << i;
            }
        }
    }

    // At the engine's own rate the wet path lags by exactly the reported latency.
    ProcessorHarness h;
    h.set ("mode", 6.0f);
    h.set ("limit", 0.0f);
    h.prepare (96000.0, 256);
    h.processor.engine.modulator->set_bypass (true);
    std::vector<float> l (2000, 0.0f), r (2000, 0.0f);
    l[500] = 0.5f;
    h.run (l, r, { 256 });
    EXPECT_NEAR (l[500 + 60], 0.5f, 1e-4f);
    EXPECT_EQ (l[499 + 60], 0.0f);
}

// With nothing moving, a block runs through the bridge, the engine and the
// output stage in one go rather than in chunks of 64; the engine's modes that
// route their inputs differently, the limiter on and the dry path mixed in
// must sound the same however the host cuts the blocks.
TEST (Processor, WholeBlockRunsSoundLikeChunks)
{
    for (double rate : { 44100.0, 48000.0 })
        for (float mode : { 0.0f, 7.0f, 9.0f })
        {
            std::vector<float> referenceL, referenceR;
            for (const std::vector<int>& pattern : { std::vector<int> { 64 }, std::vector<int> { 4096 },
                                                     std::vector<int> { 3, 700, 1, 4096, 65, 128, 17 } })
            {
                ProcessorHarness h;
                h.set ("mode", mode);
                h.set ("dryWet", 70.0f);
                h.prepare (rate);
                auto l = testing_support::noise (12000, 0.9f, 5);
                auto r = testing_support::noise (12000, 0.9f, 6);
                h.run (l, r, pattern);
                if (referenceL.empty())
                {
                    referenceL = l, referenceR = r;
                    continue;
                }
                for (size_t i = 0; i < l.size(); ++i)
                {
                    ASSERT_EQ (l[i], referenceL[i]) << "rate " << rate << " mode " << mode << " sample " << i;
                    ASSERT_EQ (r[i], referenceR[i]) << "rate " << rate << " mode " << mode << " sample " << i;
                }
            }
        }
}

TEST (Processor, WetPathLinesUpWithTheDryPath)
{
    // Mixing dry and wet must not comb-filter: an impulse arrives at the same
    // time on both paths. The centroid around the peak measures where it lands
    // to a fraction of a sample; both outputs pass the same DC blocker.
    auto arrival = [] (double rate, float dryWet) {
        ProcessorHarness h;
        h.set ("mode", 6.0f);
        h.set ("limit", 0.0f);
        h.set ("dryWet", dryWet);
        h.prepare (rate, 512);
        h.processor.engine.modulator->set_bypass (true);
        std::vector<float> l (4000, 0.0f), r (4000, 0.0f);
        l[1500] = 0.5f;
        h.run (l, r, { 512 });
        const auto peakAt = static_cast<size_t> (std::max_element (l.begin(), l.end()) - l.begin());
        double moment = 0.0, sum = 0.0;
        for (size_t i = peakAt - 16; i <= peakAt + 16; ++i)
            moment += static_cast<double> (i) * l[i], sum += l[i];
        return moment / sum - 1500.0;
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const double dry = arrival (rate, 0.0f), wet = arrival (rate, 100.0f);
        // The blocker's small negative tail pulls the centroid a little early.
        EXPECT_NEAR (dry, OrvellaProcessor::latencyFor (rate), 0.1) << rate;
        EXPECT_NEAR (wet, dry, 0.1) << rate;
    }
}

TEST (Processor, LimiterHoldsTheCeilingOnlyWhenOn)
{
    for (bool on : { false, true })
    {
        ProcessorHarness h;
        h.set ("dryWet", 0.0f);
        h.set ("volume", 6.0f);
        h.set ("limit", on ? 1.0f : 0.0f);
        h.prepare (48000.0);
        auto l = testing_support::sine (48000, 220.0, 48000.0, 1.5f);
        auto r = testing_support::noise (48000, 2.0f);
        h.run (l, r, { 512 });
        if (on)
        {
            EXPECT_LE (peak (l), 0.89f + 1e-6f);
            EXPECT_LE (peak (r), 0.89f + 1e-6f);
            EXPECT_GT (peak (l), 0.85f); // limiting, not muting
        }
        else
            EXPECT_GT (peak (r), 1.0f);
    }
}

// The output stage's chunked vector form against its law written sample by
// sample: with the wet signal mixed out and unity volume, the output is the
// delayed input through the DC blocker, the finite guard and the limiter. The
// lanes round the two recursions differently: they stay within about the
// sample-by-sample form's own rounding error (3.4e-6 against exact arithmetic
// for this noise above full scale), a tenth of a 16-bit step, and the samples
// dropped to zero are the same ones. Loud noise makes the louder
// channel change at random; non-finite input must be dropped without poisoning
// either chain.
TEST (Processor, OutputStageFollowsItsSampleBySampleLaw)
{
    for (bool limiterOn : { true, false })
        for (const auto& pattern : kBlockPatterns)
        {
            const double rate = 44100.0;
            ProcessorHarness h;
            h.set ("dryWet", 0.0f);
            h.set ("limit", limiterOn ? 1.0f : 0.0f);
            h.prepare (rate);
            const auto delay = static_cast<size_t> (h.processor.getLatencySamples());
            auto l = testing_support::noise (9000, 1.6f, 3), r = testing_support::noise (9000, 1.6f, 4);
            for (size_t i = 3000; i < 4000; ++i)
                l[i] *= 0.01f, r[i] *= 0.02f; // a quiet stretch: the envelope releases
            l[5000] = std::numeric_limits<float>::quiet_NaN();
            r[5001] = std::numeric_limits<float>::infinity();
            const auto inL = l, inR = r;
            h.run (l, r, pattern);

            auto finite = [] (float v) { return std::abs (v) <= FLT_MAX ? v : 0.0f; };
            const auto release = static_cast<float> (std::exp (-1.0 / (0.08 * rate)));
            float prevIn[2] = { 0.0f, 0.0f }, prevOut[2] = { 0.0f, 0.0f }, envelope = 0.0f;
            size_t mismatches = 0;
            float largest = 0.0f;
            for (size_t i = 0; i < l.size(); ++i)
            {
                float o[2];
                for (int c = 0; c < 2; ++c)
                {
                    const float dry = i >= delay ? (c == 0 ? inL : inR)[i - delay] : 0.0f;
                    const float v = finite (dry);
                    prevOut[c] = v - prevIn[c] + 0.9995f * prevOut[c];
                    prevIn[c] = v;
                    o[c] = finite (prevOut[c]);
                }
                if (limiterOn)
                {
                    envelope = std::max (std::max (std::abs (o[0]), std::abs (o[1])), envelope * release);
                    const float gain = envelope > 0.89f ? 0.89f / envelope : 1.0f;
                    o[0] *= gain;
                    o[1] *= gain;
                }
                mismatches += ((l[i] == 0.0f) != (o[0] == 0.0f)) + ((r[i] == 0.0f) != (o[1] == 0.0f));
                largest = std::max ({ largest, std::abs (l[i] - o[0]), std::abs (r[i] - o[1]) });
            }
            EXPECT_EQ (mismatches, 0u) << "limiter " << limiterOn << ", first block " << pattern[0];
            EXPECT_LT (largest, 8.0e-6f) << "limiter " << limiterOn << ", first block " << pattern[0];
        }
}

TEST (Processor, DriveEngagesAboveUnityVolume)
{
    // At 0 dB the output stage is linear (apart from the DC blocker); at +6 dB the
    // drive bends the curve, so doubling the input no longer doubles the output.
    auto gainOfDoubling = [] (float volume) {
        float out[2];
        for (int k = 0; k < 2; ++k)
        {
            ProcessorHarness h;
            h.set ("dryWet", 0.0f);
            h.set ("limit", 0.0f);
            h.set ("volume", volume);
            h.prepare (48000.0);
            auto l = testing_support::sine (24000, 100.0, 48000.0, 0.4f * static_cast<float> (k + 1));
            auto r = l;
            h.run (l, r, { 512 });
            out[k] = peak (l, 12000);
        }
        return out[1] / out[0];
    };
    EXPECT_NEAR (gainOfDoubling (0.0f), 2.0f, 1e-3f);
    EXPECT_LT (gainOfDoubling (6.0f), 1.9f);
}

TEST (Processor, HostAutomationOfNaNFallsBackToEachDefault)
{
    // A host (or a damaged automation lane) may hand any normalised value to
    // setValue; a NaN reached the engine and crashed it in most modes.
    for (int mode = 0; mode < 10; ++mode)
    {
        ProcessorHarness h;
        h.set ("mode", static_cast<float> (mode));
        h.prepare (48000.0);
        for (auto* p : h.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (ranged, nullptr);
            if (ranged->paramID == "mode")
                continue;
            ranged->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        }
        h.processor.apvts.getParameter ("mode")->setValue (std::numeric_limits<float>::quiet_NaN());
        auto l = testing_support::sine (9600, 440.0, 48000.0, 0.5f);
        auto r = l;
        h.run (l, r, { 512 });
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "mode " << mode << ", sample " << i;
        for (auto* p : h.processor.getParameters())
        {
            // Knobs and switches take their default; a choice's own rounding already
            // lands a NaN on its first entry, which is as safe.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (dynamic_cast<juce::AudioParameterChoice*> (p) == nullptr)
                EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->paramID;
            const float plain = h.get (ranged->paramID.toRawUTF8());
            const auto range = ranged->getNormalisableRange();
            EXPECT_TRUE (plain >= range.start && plain <= range.end) << ranged->paramID << " " << plain;
        }
    }
}

TEST (Processor, HugeFiniteInputDoesNotSilenceTheOutputForGood)
{
    // Samples near the float limit overflow the DC blocker's pole and the
    // limiter's envelope; the sound must come back once the input is sane again
    // (with the limiter on, after its release has let go of the huge peak).
    for (bool limiterOn : { true, false })
    {
        ProcessorHarness h;
        h.set ("dryWet", 0.0f);
        h.set ("limit", limiterOn ? 1.0f : 0.0f);
        h.prepare (48000.0);
        auto l = testing_support::sine (12 * 48000, 440.0, 48000.0, 0.5f);
        for (size_t i = 3000; i < 3040; ++i)
            l[i] = (i % 2 == 0 ? 1.0f : -1.0f) * 3.0e38f;
        auto r = l;
        h.run (l, r, { 512 });
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "sample " << i;
        EXPECT_GT (peak (l, l.size() - 48000), 0.3f) << "limiter " << limiterOn;
        EXPECT_GT (peak (r, r.size() - 48000), 0.3f) << "limiter " << limiterOn;
    }
}

TEST (Processor, NonFiniteInputNeverReachesTheOutput)
{
    for (float dryWet : { 0.0f, 100.0f })
    {
        ProcessorHarness h;
        h.set ("dryWet", dryWet);
        h.set ("mode", 6.0f);
        h.prepare (48000.0);
        auto l = testing_support::sine (24000, 440.0, 48000.0, 0.5f);
        auto r = l;
        for (size_t i = 3000; i < 3100; ++i)
            l[i] = std::numeric_limits<float>::quiet_NaN();
        r[4000] = std::numeric_limits<float>::infinity();
        h.run (l, r, { 256 });
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "sample " << i;
        }
        if (dryWet == 0.0f)
        {
            // The DC blocker and limiter recover: the tone comes back after the burst.
            EXPECT_GT (peak (l, 20000), 0.4f);
            EXPECT_GT (peak (r, 20000), 0.4f);
        }
    }
}

TEST (Processor, MonoMainInputFeedsBothSides)
{
    ProcessorHarness h;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    ASSERT_TRUE (h.processor.setBusesLayout (layout));
    h.set ("mode", 6.0f);
    h.set ("dryWet", 50.0f);
    h.prepare (48000.0);
    h.processor.engine.modulator->set_bypass (true);
    auto l = testing_support::noise (8000, 0.5f);
    std::vector<float> r (l.size(), 0.9f); // must be ignored
    h.run (l, r, { 300 });
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ (l[i], r[i]) << i;
    EXPECT_GT (peak (l, 4000), 0.2f);
}

TEST (Processor, SidechainFeedsTheCarrierOnlyWhenPresent)
{
    // Meta with the sidechain as carrier source: without a sidechain bus the
    // carrier input is silent; with swap the track is the carrier instead.
    struct Case
    {
        bool sidechain, swap;
        bool carrierHeard, modulatorHeard;
    };
    for (const Case c : { Case { false, false, false, true }, Case { false, true, true, false },
                          Case { true, false, true, true }, Case { true, true, true, true } })
    {
        ProcessorHarness h;
        if (c.sidechain)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() };
            layout.outputBuses = { juce::AudioChannelSet::stereo() };
            ASSERT_TRUE (h.processor.setBusesLayout (layout));
        }
        h.set ("mode", 0.0f);
        h.set ("source", 1.0f);
        h.set ("swap", c.swap ? 1.0f : 0.0f);
        h.prepare (48000.0);
        auto l = testing_support::sine (9600, 300.0, 48000.0, 0.5f);
        auto r = l;
        std::vector<std::vector<float>> sc { testing_support::sine (9600, 500.0, 48000.0, 0.3f) };
        h.run (l, r, { 480 }, c.sidechain ? &sc : nullptr);
        EXPECT_EQ (h.processor.sidechainConnected.load(), c.sidechain);
        const float carrier = h.processor.engine.meters[fenn::Engine::kMeterCarrier].load();
        const float modulator = h.processor.engine.meters[fenn::Engine::kMeterModulator].load();
        EXPECT_EQ (carrier > 0.1f, c.carrierHeard) << c.sidechain << c.swap << " carrier " << carrier;
        EXPECT_EQ (modulator > 0.1f, c.modulatorHeard) << c.sidechain << c.swap << " modulator " << modulator;
    }
}

// The carrier routing's lanes (eight where AVX2 is, four, and the loop that
// finishes a chunk) against each other: the same input cut into blocks that
// put each sample in a different one gives the same output, for one and two
// sidechain channels, with swap, and with -0 in the sidechain.
TEST (Processor, CarrierRoutingIsTheSameInEveryLaneAndCut)
{
    struct AllowWide
    {
        ~AllowWide() { lumen::simd::SetWideLanesAllowed (true); }
    } restore;
    for (const int scChannels : { 1, 2 })
        for (const bool swap : { false, true })
        {
            std::vector<float> reference;
            for (const bool wide : { true, false })
                for (const std::vector<int>& pattern : { std::vector<int> { 64 }, std::vector<int> { 3, 1, 37, 6 } })
                {
                    lumen::simd::SetWideLanesAllowed (wide);
                    ProcessorHarness h;
                    juce::AudioProcessor::BusesLayout layout;
                    layout.inputBuses = { juce::AudioChannelSet::stereo(),
                                          scChannels == 2 ? juce::AudioChannelSet::stereo()
                                                          : juce::AudioChannelSet::mono() };
                    layout.outputBuses = { juce::AudioChannelSet::stereo() };
                    ASSERT_TRUE (h.processor.setBusesLayout (layout));
                    h.set ("mode", 5.0f);
                    h.set ("source", 1.0f);
                    h.set ("swap", swap ? 1.0f : 0.0f);
                    h.prepare (44100.0);
                    auto l = testing_support::noise (6000, 0.6f, 8), r = testing_support::noise (6000, 0.6f, 9);
                    std::vector<std::vector<float>> sc;
                    for (int c = 0; c < scChannels; ++c)
                        sc.push_back (testing_support::noise (6000, 0.8f, 10u + static_cast<unsigned> (c)));
                    for (size_t i = 100; i < 200; ++i)
                        sc[0][i] = -0.0f;
                    h.run (l, r, pattern, &sc);
                    l.insert (l.end(), r.begin(), r.end());
                    if (reference.empty())
                        reference = l;
                    else
                        ASSERT_EQ (l, reference) << scChannels << " channels, swap " << swap << ", wide " << wide;
                }
        }
}

// The glide rests between blocks and reads the parameters again only when
// one of them announces a change: a value set by the host after a long rest
// reaches the engine's settings.
TEST (Processor, ParameterSetAfterARestIsTaken)
{
    ProcessorHarness h;
    h.set ("mode", 6.0f);
    h.set ("sfCutoff", 20.0f);
    h.prepare (48000.0, 512);
    std::vector<float> l (512 * 20, 0.1f), r (l.size(), 0.1f);
    h.run (l, r, { 512 });
    ASSERT_TRUE (h.processor.lfoBank.glide().isResting());
    const float before = h.processor.buildSettings().knobs[0];
    h.set ("sfCutoff", 80.0f);
    h.run (l, r, { 512 });
    EXPECT_LT (before, 0.21f);
    EXPECT_GT (h.processor.buildSettings().knobs[0], 0.79f);
}

TEST (Processor, SettingsSnapshotFollowsTheModeTable)
{
    ProcessorHarness h;
    h.set ("mode", 7.0f); // dual filter
    h.set ("dfCutoff1", 10.0f);
    h.set ("dfRes1", 20.0f);
    h.set ("dfCutoff2", 30.0f);
    h.set ("dfRes2", 40.0f);
    h.set ("dfType", 3.0f);
    h.set ("source", 1.0f);
    h.set ("oscShape", 4.0f);
    h.set ("pitch", 60.0f);
    h.set ("fine", -25.0f);
    h.prepare (48000.0);
    std::vector<float> l (64), r (64);
    h.run (l, r, { 64 });
    const auto s = h.processor.buildSettings();
    EXPECT_EQ (s.mode, 7);
    EXPECT_NEAR (s.knobs[0], 0.1f, 1e-6f);
    EXPECT_NEAR (s.knobs[1], 0.2f, 1e-6f);
    EXPECT_NEAR (s.knobs[2], 0.3f, 1e-6f);
    EXPECT_NEAR (s.knobs[3], 0.4f, 1e-6f);
    EXPECT_EQ (s.type, 3);
    EXPECT_FALSE (s.oscillatorOn);
    EXPECT_EQ (s.oscillatorShape, 4);
    EXPECT_FLOAT_EQ (s.note, 59.75f);

    // A three-knob mode without a type choice leaves the rest empty.
    h.set ("mode", 1.0f);
    for (int i = 0; i < 20; ++i)
        h.run (l, r, { 64 });
    const auto fs = h.processor.buildSettings();
    EXPECT_EQ (fs.mode, 1);
    EXPECT_EQ (fs.knobs[3], 0.0f);
    EXPECT_EQ (fs.type, 0);
}

TEST (Processor, SwitchChangeFadesTheWetSignal)
{
    // A mode change goes silent and comes back without a click: the wet tone
    // dips to silence and no sample jumps further than the tone itself moves.
    ProcessorHarness h;
    h.set ("mode", 6.0f);
    h.set ("limit", 0.0f);
    h.prepare (96000.0, 64);
    h.processor.engine.modulator->set_bypass (true);
    auto l = testing_support::sine (9600, 2000.0, 96000.0, 0.5f);
    auto r = l;
    h.run (l, r, { 64 });
    h.set ("mode", 8.0f);
    auto l2 = testing_support::sine (9600, 2000.0, 96000.0, 0.5f);
    auto r2 = l2;
    h.run (l2, r2, { 64 });

    float quietest = 1.0f, maxStep = 0.0f;
    for (size_t i = 0; i + 48 < 2000; ++i)
    {
        float window = 0.0f;
        for (size_t j = i; j < i + 48; ++j)
            window = std::max (window, std::abs (l2[j]));
        quietest = std::min (quietest, window);
    }
    for (size_t i = 1; i < l2.size(); ++i)
        maxStep = std::max (maxStep, std::abs (l2[i] - l2[i - 1]));
    EXPECT_LT (quietest, 1e-3f);
    EXPECT_LT (maxStep, 0.07f); // the tone's own largest step is 0.065
    EXPECT_GT (peak (l2, 8000), 0.45f);
    EXPECT_EQ (h.processor.buildSettings().mode, 8);
}

TEST (Processor, NoAllocationAfterPrepare)
{
    for (double rate : { 44100.0, 96000.0 })
        for (int mode = 0; mode < 10; ++mode)
        {
            ProcessorHarness h;
            h.set ("mode", static_cast<float> (mode));
            h.set ("source", 1.0f);
            h.prepare (rate, 1024);
            auto l = testing_support::noise (20000, 0.5f);
            auto r = l;
            juce::AudioBuffer<float> buffer (4, 1024);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, l.data(), 1024);
            const int sizes[] = { 1024, 1, 7, 64, 1000, 333, 1024, 65 };
            h.processor.processBlock (buffer, h.midi); // first block may take over link tables
            testing_support::AllocationCounter counter;
            for (int rep = 0; rep < 4; ++rep)
                for (int n : sizes)
                {
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
                    h.processor.processBlock (view, h.midi);
                }
            EXPECT_EQ (counter.count(), 0u) << "mode " << mode << " rate " << rate;
        }
}

TEST (Processor, SilenceAfterLoudInputLeavesNoDenormals)
{
    // The blocker's and limiter's exponential decays would end in subnormal
    // numbers without flush-to-zero; the output must never carry one, and the
    // caller's floating-point mode must be left as it was.
    ProcessorHarness h;
    h.set ("dryWet", 50.0f);
    h.set ("mode", 9.0f);
    h.prepare (48000.0, 512);
    auto l = testing_support::noise (4800, 0.9f);
    auto r = l;
    l.resize (400000, 0.0f);
    r.resize (400000, 0.0f);
#if defined(__SSE__)
    const auto before = _mm_getcsr();
#endif
    h.run (l, r, { 512 });
#if defined(__SSE__)
    EXPECT_EQ (_mm_getcsr(), before);
#endif
    size_t subnormals = 0;
    for (size_t i = 0; i < l.size(); ++i)
        subnormals += (std::fpclassify (l[i]) == FP_SUBNORMAL) + (std::fpclassify (r[i]) == FP_SUBNORMAL);
    EXPECT_EQ (subnormals, 0u);
}

TEST (Processor, StandaloneTakesTheSidechainFromItsThirdAndFourthInputs)
{
    // The Standalone's player feeds only the main input: there it has four
    // channels, and channels 3 and 4 carry the sidechain that meta's carrier uses.
    struct WrapperScope
    {
        WrapperScope() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone; }
        ~WrapperScope() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined; }
    };
    for (const bool sidechainSignal : { false, true })
    {
        std::unique_ptr<ProcessorHarness> h;
        {
            WrapperScope standalone;
            h = std::make_unique<ProcessorHarness>();
        }
        ASSERT_EQ (h->processor.getMainBusNumInputChannels(), 4);
        juce::AudioProcessor::BusesLayout stereoLayout;
        stereoLayout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() };
        stereoLayout.outputBuses = { juce::AudioChannelSet::stereo() };
        EXPECT_TRUE (h->processor.checkBusesLayoutSupported (stereoLayout)) << "a two-input sound card still works";
        h->set ("mode", 0.0f);
        h->set ("source", 1.0f);
        h->prepare (48000.0);
        const auto track = testing_support::sine (9600, 300.0, 48000.0, 0.5f);
        const auto side = testing_support::sine (9600, 500.0, 48000.0, sidechainSignal ? 0.3f : 0.0f);
        juce::AudioBuffer<float> buffer (4, 480);
        juce::MidiBuffer midi;
        for (int p = 0; p < 9600; p += 480)
        {
            for (int c = 0; c < 4; ++c)
                buffer.copyFrom (c, 0, (c < 2 ? track : side).data() + p, 480);
            h->processor.processBlock (buffer, midi);
        }
        EXPECT_TRUE (h->processor.sidechainConnected.load());
        const float carrier = h->processor.engine.meters[fenn::Engine::kMeterCarrier].load();
        EXPECT_EQ (carrier > 0.1f, sidechainSignal) << "carrier meter " << carrier;
    }
    // Inside a host the main input stays stereo.
    ProcessorHarness host;
    EXPECT_EQ (host.processor.getMainBusNumInputChannels(), 2);
}
