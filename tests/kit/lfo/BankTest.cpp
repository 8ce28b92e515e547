/*
 * Checks the four-LFO bank against values worked out by hand: phase, waveform, the text that links
 * LFOs to parameters, and the modulated values read per parameter. A fixture sets parameters in a
 * real tree, steps the bank in chunks of 64 samples at 48 kHz and reads back the atomics it
 * publishes for display. Links travel in two stages: assignmentsFromString parses and publishes
 * them, and takeOverLinks puts them in force for the audio side, so a test must call both before
 * value() shows modulation. The last two tests cover the audio-thread calls, first for
 * allocations, then against a second thread that keeps rebuilding the links.
 */
#include "lfo/Bank.h"
#include "support/AllocationCounter.h"
#include "support/ParameterTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using tolvar::lfo::Bank;

namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 64;

// The plug-in's parameter tree with a bank on it, built the way the processor does.
struct BankFixture : testing_support::ParameterTree
{
    // The base class is constructed before this member, so the tree already exists when the bank
    // binds to it.
    Bank bank { apvts };

    // q is the host position in quarter notes. The defaults describe a stopped host at 120 bpm.
    // Only the bank is advanced here: tests that need links or gliding call takeOverLinks and the
    // glide's advance themselves.
    void step (int chunks = 1, double q = 0.0, double bpm = 120.0, bool playing = false)
    {
        for (int i = 0; i < chunks; ++i)
            bank.advance (chunk, rate, q, bpm, playing);
    }

    // Indices count from 0 here, while parameter names and link text count from 1: phase (0)
    // belongs to lfo1Rate.
    float phase (int lfo) const { return bank.displayPhase[static_cast<size_t> (lfo)].load(); }
    float output (int lfo) const { return bank.displayValue[static_cast<size_t> (lfo)].load(); }

    juce::StringArray allIds() const
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            ids.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID());
        return ids;
    }
};
} // namespace

TEST (LfoBank, IdentifiersAndPages)
{
    EXPECT_EQ (Bank::pid (3, "Depth"), juce::String ("lfo3Depth"));
    EXPECT_EQ (Bank::pid (2, "Rate"), juce::String ("lfo2Rate"));
    const char* const pages[] = { "1a", "2a", "1b", "2b" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (Bank::pageName (i), juce::String (pages[i]));
    EXPECT_EQ (Bank::pageName (4), juce::String());
}

TEST (LfoBank, FreeRunningRates)
{
    BankFixture f;
    f.set ("lfo1Rate", 0.0f);
    f.set ("lfo2Rate", 1.0f);
    f.step();
    // The rate is 0.02 Hz times 10000 to the power of the knob, so the knob spans 0.02 to 200 Hz.
    // The third LFO is left at its default, which must be 0.45: about 1.26 Hz.
    EXPECT_NEAR (f.phase (0), 64.0 / rate * 0.02, 1.0e-7);
    EXPECT_NEAR (f.phase (1), 64.0 / 240.0, 1.0e-5); // 200 Hz: one cycle per 240 samples
    EXPECT_NEAR (f.phase (2), 64.0 / rate * 0.02 * std::pow (10000.0, 0.45), 1.0e-6);

    f.set ("lfo1Rate", 0.34f);
    const float before = f.phase (0);
    f.step (100);
    // 0.02 * 10000^0.34 is about 0.458 Hz. A hundred chunks last 0.133 s, or 0.061 of a cycle, so
    // the phase can't wrap and a plain difference is enough.
    EXPECT_NEAR (f.phase (0) - before, 100 * 64.0 / rate * 0.458, 1.0e-3);

    // The phase wraps into 0..1 and the output follows the sine at that phase.
    f.step (7);
    // By now 108 chunks have run: 6912 samples at 240 per cycle make 28.8 cycles, which must read
    // as a phase near 0.8.
    EXPECT_GE (f.phase (1), 0.0f);
    EXPECT_LT (f.phase (1), 1.0f);
    EXPECT_NEAR (f.output (1), std::sin (2.0 * 3.14159265358979 * f.phase (1)), 1.0e-4);
    EXPECT_FLOAT_EQ (f.bank.displayDepth[1].load(), 0.5f);
}

TEST (LfoBank, SyncedPhaseFollowsTheHostPosition)
{
    BankFixture f;
    f.set ("lfo1Sync", 1.0f);
    f.set ("lfo1Rate", 0.4f); // division 6, a quarter note
    f.step (37); // running time must not matter
    // While playing, the phase is the fractional part of position over cycle length: 10.25
    // quarters over 1 gives 0.25, whatever the 37 stopped chunks left behind.
    f.step (1, 10.25, 120.0, true);
    EXPECT_NEAR (f.phase (0), 0.25, 1.0e-6);
    f.step (1, -0.25, 120.0, true); // before the song start, wrapped upward
    EXPECT_NEAR (f.phase (0), 0.75, 1.0e-6);

    f.set ("lfo1Rate", 0.0f); // 8 bars
    // Eight bars are 32 quarter notes, and 40 / 32 = 1.25 leaves 0.25.
    f.step (1, 40.0, 120.0, true);
    EXPECT_NEAR (f.phase (0), 0.25, 1.0e-6);

    // Stopped: advances at the tempo from where it is.
    f.set ("lfo1Rate", 0.4f);
    f.step (1, 10.25, 120.0, true);
    f.step (1, 10.25, 120.0, false);
    // 120 bpm is 2 quarters a second, so one chunk adds 64 / 48000 * 2, about 0.0027 of a cycle,
    // to the phase left by the playing chunk.
    EXPECT_NEAR (f.phase (0), 0.25 + 64.0 / rate * 2.0, 1.0e-6);

    // A broken host position or tempo never poisons the phase.
    f.step (1, std::nan (""), std::nan (""), true);
    f.step (1, 0.0, -120.0, false);
    EXPECT_TRUE (std::isfinite (f.phase (0)));
    // A valid position right after the bad ones must give the exact phase again, so nothing of
    // them may linger in the state.
    f.step (1, 3.5, 120.0, true);
    EXPECT_NEAR (f.phase (0), 0.5, 1.0e-6);
}

TEST (LfoBank, ShapeMorphsBetweenNeighbouringFramesAndUnipolarLifts)
{
    BankFixture f;
    f.set ("lfo1Shape", 0.5f); // halfway between "8 steps" and "rise"
    f.set ("lfo2Shape", 1.0f); // noise
    f.set ("lfo3Uni", 1.0f);
    f.set ("lfo3Shape", 0.0f);
    f.set ("lfo1Rate", 0.8f);
    f.step (5);

    const double u = f.phase (0);
    const float expected = 0.5f * (tolvar::lfo::frameValue (8, u, nullptr) + tolvar::lfo::frameValue (9, u, nullptr));
    EXPECT_NEAR (f.output (0), expected, 1.0e-3f);

    // Unipolar adds 1 to the wave, giving 0 to 2 instead of -1 to 1. The display value is taken
    // before depth, which is why the default depth of 0.5 does not appear here.
    EXPECT_NEAR (f.output (2), 1.0f + std::sin (2.0 * 3.14159265358979 * f.phase (2)), 1.0e-4);

    // The noise frame is the LFO's fresh random value of each chunk: with a rate
    // too slow to start a cycle, that is the second number drawn per chunk.
    tolvar::lfo::LfoNoise replica;
    // The replica has to start from the same state as the second LFO's generator, or the sequences
    // never meet.
    replica.state = 0x01234567u - 0x61C88647u;
    float last = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        replica.next();
        last = replica.next();
    }
    f.set ("lfo2Rate", 0.0f);
    // A fresh bank is needed because the first one has already drawn numbers at another rate. Five
    // chunks at two draws each make the expected value the tenth number.
    BankFixture g;
    g.set ("lfo2Shape", 1.0f);
    g.set ("lfo2Rate", 0.0f);
    g.step (5);
    EXPECT_FLOAT_EQ (g.output (1), last);
}

TEST (LfoBank, LinkTextParsing)
{
    // The rules shown: LFO numbers outside 1 to 4 and unknown identifiers are dropped, the last
    // duplicate wins, text after the digits is ignored, and the result is sorted by identifier.
    // 4294967297 and -4294967295 would both become 1 if cut to 32 bits, so they must be refused
    // rather than wrapped.
    const struct { const char* text; const char* links; } cases[] = {
        { "dfCutoff1:1 dfCutoff2:2", "dfCutoff1:1 dfCutoff2:2" },
        { "dfCutoff1:5", "" },
        { "nosuch:1", "" },
        { ":1", "" },
        { "dfCutoff1:1 dfCutoff1:2", "dfCutoff1:2" },
        { "  dlSpeed:1   fsShift:1 ", "dlSpeed:1 fsShift:1" },
        { "fsShift:1 dlHead:3 fsBalance:3 dlSpeed:1", "dlHead:3 dlSpeed:1 fsBalance:3 fsShift:1" },
        { "dlHead:3xyz dlSpeed:+2", "dlHead:3 dlSpeed:2" },
        { "dlHead:0 dlSpeed:-1 fsShift: mode:", "" },
        { "dlHead:99999999999999999999 dlSpeed:4294967297 fsShift:-4294967295", "" },
        { "dlHead dlSpeed:: ::: : a:b:1 dlHead:1:1", "" },
        { "rvTime:\xc3\xa9 \xff\xfe:1 rvTime\t:1", "" },
        { "volume:4 lfo2Rate:1", "lfo2Rate:1 volume:4" },
        { "", "" },
    };
    BankFixture f;
    for (const auto& c : cases)
    {
        // One bank serves all the cases, so each call must replace the earlier links completely; a
        // leftover would show up in the next case.
        f.bank.assignmentsFromString (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (f.bank.assignmentsToString(), juce::String (c.links)) << '"' << c.text << '"';
        for (const auto& [id, lfo] : f.bank.assignments)
        {
            EXPECT_NE (f.apvts.getParameter (id), nullptr) << id;
            EXPECT_TRUE (lfo >= 1 && lfo <= 4) << id;
        }
    }
}

TEST (LfoBank, ManyTokensAndTheRouteCap)
{
    BankFixture f;
    const auto ids = f.allIds();
    // The count must exceed maxRoutes for the cap to matter. It also shares no factor with 5, so
    // the valid tokens, at every fifth i, still reach every identifier.
    ASSERT_EQ (ids.size(), 66);

    juce::StringArray tokens;
    for (int i = 0; i < 10000; ++i)
    {
        switch (i % 5)
        {
            case 0: tokens.add (ids[i % ids.size()] + ":" + juce::String (i % 4 + 1)); break;
            case 1: tokens.add ("junk" + juce::String (i) + ":1"); break;
            // The number here is i itself, so only i = 2 forms a valid link; the rest test
            // rejection of large numbers.
            case 2: tokens.add (ids[i % ids.size()] + ":" + juce::String (i)); break;
            case 3: tokens.add (""); break;
            default: tokens.add (":" + juce::String (i)); break;
        }
    }
    const auto before = f.bank.linkVersion.load();
    f.bank.assignmentsFromString (tokens.joinIntoString (" "));
    // A whole parse counts as one change, however many tokens it holds.
    EXPECT_EQ (f.bank.linkVersion.load(), before + 1);
    EXPECT_EQ (static_cast<int> (f.bank.assignments.size()), 66);

    ASSERT_TRUE (f.bank.takeOverLinks());
    EXPECT_FALSE (f.bank.takeOverLinks()); // nothing new
    ASSERT_EQ (f.bank.activeRouteCount(), Bank::maxRoutes);

    // Only the first 64 identifiers in identifier order are routed.
    auto sorted = ids;
    std::sort (sorted.begin(), sorted.end(), [] (const juce::String& a, const juce::String& b) { return a < b; });
    for (int r = 0; r < Bank::maxRoutes; ++r)
    {
        const auto& route = f.bank.activeRoute (r);
        EXPECT_EQ (route.source, f.raw (sorted[r])) << sorted[r];
        // Routes count LFOs from 0, assignments from 1.
        EXPECT_EQ (route.lfo, f.bank.assignments.at (sorted[r]) - 1);
    }
    // The identifiers past the cap keep their assignment but must not appear in any route.
    for (int r = Bank::maxRoutes; r < sorted.size(); ++r)
        for (int a = 0; a < Bank::maxRoutes; ++a)
            EXPECT_NE (f.bank.activeRoute (a).source, f.raw (sorted[r])) << sorted[r];
}

TEST (LfoBank, ModulationMovesInTheNormalisedDomain)
{
    BankFixture f;
    f.set ("volume", -18.0f);
    f.set ("dfCutoff1", 40.0f);
    f.set ("lfo1Depth", 1.0f);
    f.set ("lfo2Depth", 0.6f);
    f.set ("lfo2Uni", 1.0f);
    f.set ("lfo1Rate", 0.7f);
    f.set ("lfo2Rate", 0.65f);
    f.bank.assignmentsFromString ("volume:1 dfCutoff1:2");
    f.bank.takeOverLinks();

    auto& volume = f.parameter ("volume");
    const float volumeNorm = volume.convertTo0to1 (-18.0f);
    const float cutoffNorm = 0.4f;
    float highest = -100.0f, lowest = 100.0f;
    // Sixty chunks last 0.08 s, and at knob 0.7 (about 12.6 Hz) LFO 1 completes just over one
    // cycle, so both extremes of the volume sweep are seen.
    for (int i = 0; i < 60; ++i)
    {
        f.step();
        const float lfo1 = f.output (0);
        const float lfo2 = f.output (1);
        ASSERT_GE (lfo2, 0.0f);

        const float v = f.bank.value (f.raw ("volume"));
        // The offset is half the LFO value times depth, added to the normalised knob position and
        // clamped to 0..1 before conversion to the parameter's own units.
        EXPECT_NEAR (volume.convertTo0to1 (v), std::clamp (volumeNorm + 0.5f * lfo1, 0.0f, 1.0f), 1.0e-4f) << i;
        EXPECT_NEAR (f.bank.modulatedNorm ("volume"), std::clamp (volumeNorm + 0.5f * lfo1, 0.0f, 1.0f), 1.0e-4f);
        highest = std::max (highest, v);
        lowest = std::min (lowest, v);

        const float c = f.bank.value (f.raw ("dfCutoff1"));
        // The unipolar LFO peaks at 2, so the cutoff tops out at 0.4 + 0.5 * 2 * 0.6 = 1.0, or
        // 100, and never drops below its knob value of 40.
        EXPECT_NEAR (c, 100.0f * std::clamp (cutoffNorm + 0.5f * lfo2 * 0.6f, 0.0f, 1.0f), 1.0e-3f);
    }
    // Even in travel is uneven in dB: the sweep reaches further down than up.
    EXPECT_GT (-18.0f - lowest, highest + 18.0f);
    EXPECT_GE (lowest, -36.0f);
    EXPECT_LE (highest, 6.0f);

    // Unlinked parameters, unknown names and null pointers read plainly.
    EXPECT_FLOAT_EQ (f.bank.value (f.raw ("dryWet")), 100.0f);
    EXPECT_FLOAT_EQ (f.bank.value (nullptr), 0.0f);
    EXPECT_FLOAT_EQ (f.bank.modulatedNorm ("nosuch"), 0.0f);
    EXPECT_FLOAT_EQ (f.bank.modulatedNorm ("dryWet"), 1.0f);

    // Clearing the links only reaches the audio side at the next take-over.
    f.bank.assignmentsFromString ("");
    EXPECT_NE (f.bank.value (f.raw ("dfCutoff1")), 40.0f);
    f.bank.takeOverLinks();
    EXPECT_FLOAT_EQ (f.bank.value (f.raw ("dfCutoff1")), 40.0f);
}

TEST (LfoBank, ModulatedValueStartsFromTheGlidedValue)
{
    BankFixture f;
    f.bank.glide().addContinuous (f.raw ("dlHead"));
    // This first advance takes the knob as it stands. Without it, the change below would be
    // adopted at once instead of gliding.
    f.bank.glide().advance (chunk, rate);
    f.set ("lfo1Depth", 0.0f);
    f.bank.assignmentsFromString ("dlHead:1");
    f.bank.takeOverLinks();

    f.set ("dlHead", 100.0f);
    f.bank.glide().advance (chunk, rate);
    f.step();
    const float glided = f.bank.glide().valueOf (f.raw ("dlHead"));
    // One chunk covers only about 6% of the way, since the glide needs 15 chunks for 63%. With
    // depth at 0 the link adds nothing, so value() must return the glided figure, not the raw 100.
    EXPECT_LT (glided, 50.0f);
    EXPECT_NEAR (f.bank.value (f.raw ("dlHead")), glided, 1.0e-4f);
}

TEST (LfoBank, AudioThreadCallsAllocateNothing)
{
    BankFixture f;
    for (const auto& id : f.allIds())
        f.bank.glide().addContinuous (f.raw (id));
    f.bank.assignmentsFromString ("volume:1 dfCutoff1:2 lfo3Rate:4 dlSpeed:3");
    f.set ("lfo1Sync", 1.0f);
    f.step();

    std::vector<const std::atomic<float>*> sources;
    for (const auto& id : f.allIds())
        sources.push_back (f.raw (id));

    // Counting starts only after the source list is built and the links are parsed, since both may
    // allocate.
    testing_support::AllocationCounter counter;
    bool taken = false;
    float sum = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        // The call stands first so that it runs on every pass; the other way round, || would skip
        // it once taken is true.
        taken = f.bank.takeOverLinks() || taken;
        f.bank.glide().advance (chunk, rate);
        f.bank.advance (chunk, rate, i * 0.1, 120.0, i % 2 == 0);
        for (auto* s : sources)
            sum += f.bank.value (s);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (taken);
    EXPECT_TRUE (std::isfinite (sum));
}

TEST (LfoBank, RebuildingWhileTheAudioThreadRuns)
{
    BankFixture f;
    const auto ids = f.allIds();
    std::vector<const std::atomic<float>*> sources;
    std::vector<juce::NormalisableRange<float>> ranges;
    for (const auto& id : ids)
    {
        sources.push_back (f.raw (id));
        ranges.push_back (f.parameter (id).getNormalisableRange());
        f.bank.glide().addContinuous (f.raw (id));
    }
    f.set ("lfo1Depth", 1.0f);
    f.set ("lfo2Rate", 1.0f);

    std::atomic<bool> done { false };
    std::atomic<int> takeOvers { 0 };
    std::atomic<int> badValues { 0 };

    std::thread audio ([&] {
        // Runs at least 1000 chunks and at least one chunk that starts after the
        // last rebuild, however the two threads happen to be scheduled.
        int chunks = 0;
        for (bool finished = false; ! (finished && chunks >= 1000);)
        {
            // The flag is read before the take-over, so the chunk that sees it set is sure to pick
            // up the last published table.
            finished = done.load();
            if (f.bank.takeOverLinks())
                takeOvers.fetch_add (1);
            f.bank.glide().advance (chunk, rate);
            f.bank.advance (chunk, rate, chunks * 0.05, 120.0, chunks % 3 == 0);
            for (size_t i = 0; i < sources.size(); ++i)
            {
                const float v = f.bank.value (sources[i]);
                // Every value must stay within its parameter's range even while tables are
                // swapped; the small margin allows for rounding in the conversions.
                if (! std::isfinite (v) || v < ranges[i].start - 1.0e-3f || v > ranges[i].end + 1.0e-3f)
                    badValues.fetch_add (1);
            }
            for (int r = 0; r < f.bank.activeRouteCount(); ++r)
                if (f.bank.activeRoute (r).source == nullptr)
                    badValues.fetch_add (1);
            ++chunks;
        }
    });

    // The loop's last index is 1999, and 1999 % 4 = 3, so "volume:1" is the final table that the
    // closing checks expect.
    const char* const texts[] = { "dfCutoff1:1 volume:2", "", "lfo1Rate:2 lfo2Depth:1 dryWet:3 pitch:4 mode:1", "volume:1" };
    float drawn = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        f.bank.assignmentsFromString (texts[i % 4]);
        for (int lfo = 0; lfo < 4; ++lfo)
            drawn += f.bank.displayValue[static_cast<size_t> (lfo)].load() + f.bank.displayPhase[static_cast<size_t> (lfo)].load();
        drawn += f.bank.modulatedNorm ("volume");
    }
    done = true;
    audio.join();

    EXPECT_EQ (badValues.load(), 0);
    // Several rebuilds may fall between two chunks, so the number of take-overs depends on
    // scheduling and only a lower bound holds.
    EXPECT_GT (takeOvers.load(), 0);
    EXPECT_TRUE (std::isfinite (drawn));

    // The last table published is the one in force after the next take-over.
    f.bank.takeOverLinks();
    EXPECT_EQ (f.bank.activeRouteCount(), 1);
    EXPECT_EQ (f.bank.activeRoute (0).source, f.raw ("volume"));
}
