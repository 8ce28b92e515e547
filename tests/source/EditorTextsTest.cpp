/*
 * Checks the functions that turn knob positions into texts, and typed texts back into positions.
 * Tables pin the exact results and the edge cases of each direction, then a sweep sends the shown
 * texts through the readers, so a change of format on one side has to be matched on the other. The
 * last two tests cover the status lines, which are composed from a plain StatusInputs, so no
 * processor or component is needed.
 */
#include <gtest/gtest.h>

#include "EditorTexts.h"

#include <optional>

namespace
{
// Shared by the shape and rate tests; the shape test ignores synced.
struct TextCase
{
    float value;
    bool synced;
    const char* expected;
};

TEST (EditorTexts, LfoShapeNamesTheNearestFrame)
{
    // 17 steps across the knob; halves round up, the ends clamp.
    const TextCase cases[] = { { 0.0f, false, "sine" },   { -0.5f, false, "sine" },
                               { 0.5f, false, "rise" },   { 1.0f / 17, false, "triangle" },
                               { 0.98f, false, "noise" }, { 1.5f, false, "noise" } };
    // 0.5 * 17 = 8.5 goes up to frame 9, "rise", while 0.98 * 17 = 16.66 goes to 17, the last one.
    for (const auto& c : cases)
        EXPECT_EQ (fenn::ui::lfoShapeText (c.value), c.expected) << c.value;
}

TEST (EditorTexts, LfoRateInHertzOrAsANoteDivision)
{
    // Free rates follow 0.02 * 10^(4 * value): 0.75 gives 0.02 * 1000 = 20 hz. Synced, the knob is
    // cut into 15 equal stretches: 0.4 * 15 = 6 is "1/4", counting from zero, and values at or
    // past the ends stay on the first or last division.
    const TextCase cases[] = {
        { 0.34f, false, "0.46 hz" }, // the default rate of LFO 1
        { 0.0f, false, "0.02 hz" },  { 0.75f, false, "20.0 hz" }, { 0.9f, false, "79.6 hz" },
        { 1.0f, false, "200 hz" },   { 0.4f, true, "1/4" },       { 0.0f, true, "8 bars" },
        { 1.0f, true, "1/32" },      { -0.2f, true, "8 bars" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fenn::ui::lfoRateText (c.value, c.synced), c.expected)
            << c.value << " synced " << c.synced;
}

TEST (EditorTexts, LfoDepthIsAPlainPercentage)
{
    EXPECT_EQ (fenn::ui::lfoDepthText (-1.0f), "-100");
    EXPECT_EQ (fenn::ui::lfoDepthText (0.504f), "50");
    // -0.4 percent rounds to zero and must not keep its minus sign.
    EXPECT_EQ (fenn::ui::lfoDepthText (-0.004f), "0");
}

// synced decides which forms are accepted: hertz are refused when it is set, divisions when it is
// not.
struct TypedCase
{
    const char* typed;
    bool synced;
    std::optional<float> expected; // nothing: the knob stays where it is
};

TEST (EditorTexts, TypedLfoTextsReadTheFormsTheKnobsShow)
{
    using fenn::ui::lfoDepthFromText, fenn::ui::lfoRateFromText, fenn::ui::lfoShapeFromText;
    const auto none = std::nullopt;
    // Typed numbers are percentages with or without the sign, so "0.25" means 0.0025 and not a
    // quarter. Finite values beyond the range clamp, as "250" does to 1; trailing letters and
    // values that are not finite are refused.
    const std::pair<const char*, std::optional<float>> depth[] = {
        { "25", 0.25f },  { "-40", -0.4f },  { " 100 ", 1.0f }, { "0", 0.0f },       { "12.5", 0.125f },
        { "25%", 0.25f }, { "250", 1.0f },   { "-1e3", -1.0f }, { "0.25", 0.0025f }, { "", none },
        { "abc", none },  { "25abc", none }, { "nan", none },   { "inf", none },     { "1e999", none },
        { "-", none },    { "%", none },
    };
    for (const auto& [typed, expected] : depth)
    {
        const auto got = lfoDepthFromText (typed);
        // ASSERT leaves the test on a mismatch, so the optional is never dereferenced while empty.
        ASSERT_EQ (got.has_value(), expected.has_value()) << "depth \"" << typed << "\"";
        if (expected)
            EXPECT_NEAR (*got, *expected, 1e-6f) << "depth \"" << typed << "\"";
    }

    // Hertz go back through log10 (hz / 0.02) / 4; divisions land in the middle of their stretch.
    const TypedCase rate[] = {
        { "0.46 hz", false, 0.340432f },
        { "0.46", false, 0.340432f },
        { "20HZ", false, 0.75f },
        { "200 hz", false, 1.0f },
        { "0.02", false, 0.0f },
        { "1000 hz", false, 1.0f },
        { "0", false, 0.0f },
        { "-5 hz", false, 0.0f },
        { "hz", false, none },
        { "1/4", false, none },
        { "fast", false, none },
        { "inf hz", false, none },
        { "1/4", true, 6.5f / 15 },
        { "1/4 D", true, 5.5f / 15 },
        { "1/16t", true, 13.5f / 15 },
        { "8 bars", true, 0.5f / 15 },
        { "1/32", true, 14.5f / 15 },
        { "0.46 hz", true, none },
        { "1/5", true, none },
        { "", true, none },
    };
    for (const auto& c : rate)
    {
        // log10 (0.46 / 0.02) / 4 = 1.361728 / 4 = 0.340432. "1/4" is division 6, so it lands on
        // 6.5 / 15. Zero and negative hertz clamp to the bottom of the knob, where a logarithm
        // would have no finite value.
        const auto got = lfoRateFromText (c.typed, c.synced);
        ASSERT_EQ (got.has_value(), c.expected.has_value())
            << "rate \"" << c.typed << "\" synced " << c.synced;
        if (c.expected)
            EXPECT_NEAR (*got, *c.expected, 2e-5f) << "rate \"" << c.typed << "\" synced " << c.synced;
    }

    // Case and spacing do not matter, but the name must be complete: "sin" is refused. Frame n
    // reads back as n / 17.
    const std::pair<const char*, std::optional<float>> shape[] = {
        { "sine", 0.0f },
        { "Triangle", 1.0f / 17 },
        { "thin  pulse", 6.0f / 17 },
        { "4steps", 7.0f / 17 },
        { "RANDOM 2", 15.0f / 17 },
        { "noise", 1.0f },
        { "sin", none },
        { "0.5", none },
        { "", none },
    };
    for (const auto& [typed, expected] : shape)
    {
        const auto got = lfoShapeFromText (typed);
        ASSERT_EQ (got.has_value(), expected.has_value()) << "shape \"" << typed << "\"";
        if (expected)
            EXPECT_NEAR (*got, *expected, 1e-6f) << "shape \"" << typed << "\"";
    }
}

TEST (EditorTexts, EveryShownLfoTextReadsBackToTheValueItShows)
{
    using namespace fenn::ui;
    // 201 positions, 0.005 apart, with both ends included.
    for (int i = 0; i <= 200; ++i)
    {
        const float u = static_cast<float> (i) / 200.0f;
        SCOPED_TRACE (u);

        const auto shape = lfoShapeFromText (lfoShapeText (u));
        ASSERT_TRUE (shape.has_value());
        EXPECT_EQ (lfoShapeText (*shape), lfoShapeText (u));
        // A name stands for a whole step of the knob, so the position may move by half a step,
        // about 0.029.
        EXPECT_NEAR (*shape, u, 0.5f / 17 + 1e-6f);

        for (const bool synced : { false, true })
        {
            const auto rate = lfoRateFromText (lfoRateText (u, synced), synced);
            ASSERT_TRUE (rate.has_value()) << lfoRateText (u, synced);
            // The text must survive, not the position: synced 0.4 shows "1/4", reads back as
            // 0.4333 and shows "1/4" again.
            EXPECT_EQ (lfoRateText (*rate, synced), lfoRateText (u, synced));
        }
        // Hertz to two decimals hold the knob within a few hundredths even at 0.02 hz,
        // where half a step of 0.01 is a quarter of the frequency.
        EXPECT_NEAR (*lfoRateFromText (lfoRateText (u, false), false), u, 0.025f);

        // Stretches 0 to 1 over the depth range of -1 to 1. Whole percentages lose at most half a
        // percent, hence 0.005 below.
        const float d = 2.0f * u - 1.0f;
        const auto depth = lfoDepthFromText (lfoDepthText (d));
        ASSERT_TRUE (depth.has_value());
        EXPECT_NEAR (*depth, d, 0.005f + 1e-6f);
        EXPECT_EQ (lfoDepthText (*depth), lfoDepthText (d));
    }
}

struct HintCase
{
    int mode, source;
    bool swap, connected;
    // Zero when no LFO is armed; otherwise the assignment prompt replaces the routing, with 2
    // shown as "2a" and 3 as "1b".
    int armed;
    const char* expected;
};

TEST (EditorTexts, HintLineNamesTheRouting)
{
    // swap exchanges the two roles. The missing sidechain is mentioned only where the line names
    // the sidechain, so mode 2 stays silent about it even with source 1.
    const HintCase cases[] = {
        { 0, 0, false, false, 0, "carrier: osc sine \xc2\xb7 modulator: track" },
        { 5, 1, false, false, 0,
          "carrier: sidechain \xc2\xb7 modulator: track \xc2\xb7 no sidechain connected" },
        { 5, 1, false, true, 0, "carrier: sidechain \xc2\xb7 modulator: track" },
        { 0, 0, true, false, 0,
          "carrier: osc sine \xc2\xb7 modulator: sidechain \xc2\xb7 no sidechain connected" },
        { 4, 1, true, true, 0, "carrier: track \xc2\xb7 modulator: sidechain" },
        { 2, 1, false, false, 0, "track, left and right" },
        { 0, 0, false, false, 2, "click knobs to assign them to lfo 2a" },
        { 7, 0, false, false, 3, "click knobs to assign them to lfo 1b" },
    };
    for (const auto& c : cases)
    {
        fenn::ui::StatusInputs in;
        in.mode = c.mode;
        in.source = c.source;
        in.swap = c.swap;
        in.sidechainConnected = c.connected;
        in.armedLfo = c.armed;
        in.oscShapeText = "sine";
        // The separator is two bytes of UTF-8, so the expected text has to be decoded as such.
        EXPECT_EQ (fenn::ui::hintLine (in), juce::String::fromUTF8 (c.expected)) << "mode " << c.mode;
    }
}

TEST (EditorTexts, ModeLineIsTheNameAndItsDetail)
{
    // One object serves all three checks, so detailText is emptied before the last; with no detail
    // the separator goes too.
    fenn::ui::StatusInputs in;
    in.mode = 8;
    EXPECT_EQ (fenn::ui::modeLine (in), "ensemble");
    in.mode = 2;
    in.detailText = "ping-pong";
    EXPECT_EQ (fenn::ui::modeLine (in), juce::String::fromUTF8 ("delay \xc2\xb7 ping-pong"));
    in.mode = 14; // out of range reads as the last mode
    in.detailText = {};
    EXPECT_EQ (fenn::ui::modeLine (in), "reverbs");
}
} // namespace
