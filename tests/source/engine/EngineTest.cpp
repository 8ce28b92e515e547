/*
 * Checks how loading a settings snapshot sets the modulator's mode, parameter record, dual filter
 * flag and memory clear request. The tests build a snapshot, load it through the engine of an
 * EngineFixture and read the result back from the modulator. The engine remembers the last plug-in
 * mode between loads, so a test of a mode change needs its loads in the given order, and
 * independent cases need a fixture each. The last two tests cover the state after a reset and that
 * of a new holder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Engine.h"
#include "lumen/EngineFixture.h"

namespace
{
using enginetest::EngineFixture;

// The defaults give type 0 with the oscillator off, so a row names only what its rule depends on.
// The knobs go in unclamped, which lets the table pass values outside [0, 1].
fenn::EngineSettings snapshot (int mode, float k1, float k2, float k3, float k4, int type = 0,
                               bool oscillatorOn = false, int shape = 0)
{
    fenn::EngineSettings s = enginetest::Settings (mode, k1, k2, k3, k4, type);
    s.oscillatorOn = oscillatorOn;
    s.oscillatorShape = shape;
    // 57.25 has an exact binary form and a fraction, so the note can be compared without a
    // tolerance and a rounding to whole semitones would show.
    s.note = 57.25f;
    return s;
}

// Compares bits, not values: 0.0 and -0.0 count as different, so a record passes only if the same
// floats were written again.
bool sameParameters (const lumen::Parameters& a, const lumen::Parameters& b)
{
    // Padding bytes have no defined value and could make equal records differ. The fields read in
    // the table test, pairs counted as two, add up to the same fifteen; a new field stops the
    // build here until the count is raised.
    static_assert (sizeof (lumen::Parameters) == 15 * 4, "no padding inside the record");
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

// One row per plug-in mode and per rule that changes a field; knobs 0.1 .. 0.4
// make the squared drives (0.01 .. 0.16) distinguishable from the plain knobs.
TEST (Engine, LoadingRuleTranslatesTheSnapshot)
{
    // One input and the record it must give. The expected values are written out rather than
    // computed by a second copy of the rule, so each exception can be read from its row.
    struct Case
    {
        const char* what;
        fenn::EngineSettings in;
        // The engine mode, not the plug-in index: plug-in modes 6 and 7 both expect MODE_FILTER
        // and differ in the dual flag.
        int32_t mode;
        // Its source depends on the mode. Meta, frequency shifter, wavefolder and bit crusher take
        // the oscillator shape plus one, or 0 when it is off or set to noise (shapes 3 and 4). The
        // delay takes the type plus one, at most 3, so types 2 and 3 both give 3. Doppler, filters
        // and reverb take the type itself, and the ensemble gives 0.
        int32_t shape;
        // Levels are knobs 3 and 4 and drives their squares, so 0.3 gives a drive of 0.09.
        // Exceptions: the frequency shifter and the delay hold the second level at 1, and doppler
        // leaves the drives unsquared. The dual filter swaps two fields: cutoff2 takes knob 3
        // (0.3) and knob3 takes knob 2 (0.2).
        float level[2], drive[2], cutoff2, knob3, knob4;
        bool dual;
    };
    const float a = 0.1f, b = 0.2f, c = 0.3f, d = 0.4f;
    const Case cases[] = {
        { "meta, oscillator off",
          snapshot (0, a, b, c, d, 2),
          lumen::MODE_META,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "meta, sine",
          snapshot (0, a, b, c, d, 0, true, 0),
          lumen::MODE_META,
          1,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "meta, saw",
          snapshot (0, a, b, c, d, 0, true, 2),
          lumen::MODE_META,
          3,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "meta, white noise",
          snapshot (0, a, b, c, d, 0, true, 3),
          lumen::MODE_META,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "meta, pink noise",
          snapshot (0, a, b, c, d, 0, true, 4),
          lumen::MODE_META,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "frequency shifter",
          snapshot (1, a, b, c, d, 3, true, 0),
          lumen::MODE_FREQUENCY_SHIFTER,
          1,
          { c, 1.0f },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "delay, dual",
          snapshot (2, a, b, c, d, 0),
          lumen::MODE_DELAY,
          1,
          { c, 1.0f },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "delay, analog",
          snapshot (2, a, b, c, d, 1),
          lumen::MODE_DELAY,
          2,
          { c, 1.0f },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "delay, ping-pong",
          snapshot (2, a, b, c, d, 2),
          lumen::MODE_DELAY,
          3,
          { c, 1.0f },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "delay, type 3",
          snapshot (2, a, b, c, d, 3),
          lumen::MODE_DELAY,
          3,
          { c, 1.0f },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "doppler, unsquared",
          snapshot (3, a, b, c, d, 2),
          lumen::MODE_DOPPLER,
          2,
          { c, d },
          { c, d },
          b,
          c,
          d,
          false },
        { "wavefolder, triangle",
          snapshot (4, a, b, c, d, 0, true, 1),
          lumen::MODE_WAVEFOLDER,
          2,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "wavefolder, off",
          snapshot (4, a, b, c, d, 0, false, 1),
          lumen::MODE_WAVEFOLDER,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "bit crusher, saw",
          snapshot (5, a, b, c, d, 0, true, 2),
          lumen::MODE_BITCRUSHER,
          3,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "bit crusher, pink",
          snapshot (5, a, b, c, d, 0, true, 4),
          lumen::MODE_BITCRUSHER,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "stereo filter",
          snapshot (6, a, b, c, d, 3, true, 1),
          lumen::MODE_FILTER,
          3,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "dual filter",
          snapshot (7, a, b, c, d, 1),
          lumen::MODE_FILTER,
          1,
          { c, d },
          { c * c, d * d },
          c,
          b,
          d,
          true },
        { "ensemble",
          snapshot (8, a, b, c, d, 2, true, 0),
          lumen::MODE_ENSEMBLE,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "reverbs",
          snapshot (9, a, b, c, d, 2),
          lumen::MODE_REVERB,
          2,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        // Everything arrives clamped: mode to 0..9, knobs to [0, 1], type to 0..3.
        { "mode above range",
          snapshot (12, a, b, c, d, 7),
          lumen::MODE_REVERB,
          3,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "mode below range",
          snapshot (-1, a, b, c, d, -2),
          lumen::MODE_META,
          0,
          { c, d },
          { c * c, d * d },
          b,
          c,
          d,
          false },
        { "knobs out of range",
          snapshot (6, -0.5f, 1.5f, 2.0f, -1.0f, -2),
          lumen::MODE_FILTER,
          0,
          { 1.0f, 0.0f },
          { 1.0f, 0.0f },
          1.0f,
          1.0f,
          0.0f,
          false },
    };
    for (const Case& t : cases)
    {
        // A new engine has no previous mode. With a shared one, the row that clamps to mode 0
        // would follow one that clamps to 9, and leaving the reverbs would raise the clear request
        // that must be absent below.
        EngineFixture f;
        f.modulator().set_dual_filter (!t.dual); // the rule writes the flag every block
        f.engine().load (t.in);
        const lumen::Parameters& p = f.modulator().parameters();
        // Only the bounds the table crosses are clamped here: knob 1 goes down to -0.5 and knob 2
        // up to 1.5, giving 0 and 1. A row with knob 1 above 1 or knob 2 below 0 needs the other
        // bound as well.
        const float k1 = t.in.knobs[0] < 0.0f ? 0.0f : t.in.knobs[0];
        const float k2 = t.in.knobs[1] > 1.0f ? 1.0f : t.in.knobs[1];
        SCOPED_TRACE (t.what);
        EXPECT_EQ (f.modulator().mode(), t.mode);
        EXPECT_EQ (p.shape, t.shape);
        EXPECT_EQ (f.modulator().dual_filter(), t.dual);
        // Levels and drives may differ by a few units in the last place, since a square can round
        // differently. The fields further down are plain copies or constants and must match
        // exactly.
        EXPECT_FLOAT_EQ (p.level[0], t.level[0]);
        EXPECT_FLOAT_EQ (p.level[1], t.level[1]);
        EXPECT_FLOAT_EQ (p.drive[0], t.drive[0]);
        EXPECT_FLOAT_EQ (p.drive[1], t.drive[1]);
        EXPECT_FLOAT_EQ (p.cutoff2, t.cutoff2);
        EXPECT_FLOAT_EQ (p.knob3, t.knob3);
        EXPECT_FLOAT_EQ (p.knob4, t.knob4);
        // The fields no mode changes.
        EXPECT_EQ (p.shift, k1);
        EXPECT_EQ (p.knob1, k1);
        EXPECT_EQ (p.algorithm, k1);
        // Timbre stays on knob 2 in the dual filter too, although cutoff2 moves to knob 3 there.
        EXPECT_EQ (p.timbre, k2);
        EXPECT_EQ (p.input_gain[0], 0.6f);
        EXPECT_EQ (p.input_gain[1], 0.6f);
        EXPECT_EQ (p.note, 57.25f);
        // The remembered mode is the clamped plug-in index: 12 is kept as 9 and -1 as 0. Keeping 7
        // apart from 6 matters because both run the same engine mode.
        EXPECT_EQ (f.engine().last_mode, t.in.mode < 0 ? 0 : t.in.mode > 9 ? 9 : t.in.mode);
        EXPECT_FALSE (f.modulator().clear_memory());
    }
}

// Only a step from 9 to another mode asks for the clear. Entering the reverbs, staying in them or
// moving between other modes does not.
TEST (Engine, LeavingTheReverbsRequestsAMemoryClear)
{
    struct Case
    {
        int from, to;
        bool clear;
    };
    const Case cases[] = { { 9, 0, true }, { 9, 8, true }, { 9, 7, true }, { 9, 1, true } };
    const Case kept[] = {
        { 9, 9, false }, { 0, 9, false }, { 6, 7, false }, { 8, 0, false }, { 2, 3, false }
    };
    for (const Case& t : cases)
    {
        // The first load sets the mode to be left and the second makes the change. A fixture per
        // pair keeps a request raised by one pair out of the next.
        EngineFixture f;
        f.engine().load (snapshot (t.from, 0.5f, 0.5f, 0.5f, 0.5f));
        f.engine().load (snapshot (t.to, 0.5f, 0.5f, 0.5f, 0.5f));
        EXPECT_TRUE (f.modulator().clear_memory()) << t.from << " -> " << t.to;
    }
    for (const Case& t : kept)
    {
        EngineFixture f;
        f.engine().load (snapshot (t.from, 0.5f, 0.5f, 0.5f, 0.5f));
        f.engine().load (snapshot (t.to, 0.5f, 0.5f, 0.5f, 0.5f));
        EXPECT_FALSE (f.modulator().clear_memory()) << t.from << " -> " << t.to;
    }
}

TEST (Engine, ModeIsWrittenOnlyOnAChange)
{
    EngineFixture f;
    f.engine().load (snapshot (6, 0.5f, 0.5f, 0.5f, 0.5f));
    // Plants a mode the engine did not write, as a marker: if it survives the next load, that load
    // did not write the mode.
    f.modulator().set_mode (lumen::MODE_DELAY);
    // Knob 1 moves from 0.5 to 0.7, so this snapshot is not an unchanged one; the mode write is
    // left out because the plug-in mode is still 6.
    f.engine().load (snapshot (6, 0.7f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_DELAY);
    f.engine().load (snapshot (8, 0.7f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_ENSEMBLE);
}

// An unchanged snapshot may skip the writes, but only while the modulator
// still holds what the last load wrote: the wavefolder's step rescales its
// knobs in place every block, and nothing may flip the filter flag unseen.
TEST (Engine, UnchangedSnapshotStillRestoresWhatTheModulatorChanged)
{
    struct Case
    {
        const char* what;
        int mode;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*disturb) (lumen::Modulator&);
    };
    // Each disturbance must really change its value under the snapshot below: algorithm falls from
    // 0.3 to 0.15, the delay's shape from 2 (type 1 plus one) to 0, and the flag from true to
    // false.
    const Case cases[] = {
        { "knob rescaled in place", 4, [] (lumen::Modulator& m) { m.mutable_parameters()->algorithm *= 0.5f; } },
        { "shape overwritten", 2, [] (lumen::Modulator& m) { m.mutable_parameters()->shape = 0; } },
        { "filter flag flipped", 7, [] (lumen::Modulator& m) { m.set_dual_filter (false); } },
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE (t.what);
        EngineFixture f;
        const fenn::EngineSettings s = snapshot (t.mode, 0.3f, 0.45f, 0.6f, 0.8f, 1);
        f.engine().load (s);
        // Held by value, so it keeps what the first load wrote while the modulator's record is
        // altered.
        const lumen::Parameters wanted = f.modulator().parameters();
        const bool dual = f.modulator().dual_filter();
        t.disturb (f.modulator());
        f.engine().load (s);
        EXPECT_TRUE (sameParameters (wanted, f.modulator().parameters()));
        EXPECT_EQ (f.modulator().dual_filter(), dual);
    }
}

// Between the two filter modes the engine mode, the memory and the filter state
// stay; with knob 2 equal to knob 3 the parameter record is identical as well.
TEST (Engine, StereoAndDualFilterDifferOnlyInTheFlag)
{
    EngineFixture f;
    // Knobs 2 and 3 are both 0.45, so the dual filter's swap of cutoff2 and knob3 leaves the same
    // bits in the record.
    const fenn::EngineSettings stereo = snapshot (6, 0.3f, 0.45f, 0.45f, 0.8f, 2);
    fenn::EngineSettings dual = stereo;
    dual.mode = 7;

    f.engine().load (stereo);
    const lumen::Parameters before = f.modulator().parameters();
    EXPECT_FALSE (f.modulator().dual_filter());

    f.engine().load (dual);
    EXPECT_TRUE (f.modulator().dual_filter());
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_FILTER);
    EXPECT_FALSE (f.modulator().clear_memory());
    EXPECT_TRUE (sameParameters (before, f.modulator().parameters()));

    // The way back is checked as well: the flag must be cleared again, not just set on entering
    // mode 7.
    f.engine().load (stereo);
    EXPECT_FALSE (f.modulator().dual_filter());
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_FILTER);
    EXPECT_FALSE (f.modulator().clear_memory());
    EXPECT_TRUE (sameParameters (before, f.modulator().parameters()));
}

// Init puts the modulator back in meta, so the holder must forget the previous
// mode or the next snapshot would leave the engine in the wrong branch.
TEST (Engine, ResetStartsFromMetaAndRereadsTheMode)
{
    EngineFixture f;
    f.engine().load (snapshot (9, 0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_REVERB);
    // A nonzero word, so that reading 0 after the reset shows the memory was wiped.
    f.engine().memory[100] = 0x1234;

    f.engine().reset();
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_META);
    // No clamped mode equals -1, so the next load counts as a change whatever mode it brings.
    EXPECT_EQ (f.engine().last_mode, -1);
    EXPECT_EQ (f.engine().memory[100], 0);
    EXPECT_EQ (f.engine().pendingInput(), 0);
    EXPECT_EQ (f.engine().heldOutput(), 60);

    // Loads the same mode as before the reset. Had the engine still remembered 9, it would skip
    // the write and stay in meta. With no previous mode there is also no clear request.
    f.engine().load (snapshot (9, 0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ (f.modulator().mode(), lumen::MODE_REVERB);
    EXPECT_FALSE (f.modulator().clear_memory());
}

TEST (Engine, HolderStartsClean)
{
    EngineFixture f;
    fenn::Engine& e = f.engine();
    EXPECT_EQ (e.last_mode, -1);
    EXPECT_EQ (e.noise_state, 0x2545F491u);
    // One block of silence waits to be read; no input is pending.
    EXPECT_EQ (e.pendingInput(), 0);
    // Stops the test if the count is wrong; the loop after it then checks the whole output buffer
    // for silence, not just the 60 held.
    ASSERT_EQ (e.heldOutput(), 60);
    for (const auto& fifo : e.out_fifo)
        for (float x : fifo)
            EXPECT_EQ (x, 0.0f);
    // ASSERT ends the test at the first nonzero word, where EXPECT would report every one in the
    // memory.
    for (uint16_t w : e.memory)
        ASSERT_EQ (w, 0);
}
