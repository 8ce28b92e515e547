#include <gtest/gtest.h>

#include "EditorTexts.h"

namespace
{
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
    for (const auto& c : cases)
        EXPECT_EQ (fenn::ui::lfoShapeText (c.value), c.expected) << c.value;
}

TEST (EditorTexts, LfoRateInHertzOrAsANoteDivision)
{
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
    EXPECT_EQ (fenn::ui::lfoDepthText (-0.004f), "0");
}

struct HintCase
{
    int mode, source;
    bool swap, connected;
    int armed;
    const char* expected;
};

TEST (EditorTexts, HintLineNamesTheRouting)
{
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
        EXPECT_EQ (fenn::ui::hintLine (in), juce::String::fromUTF8 (c.expected)) << "mode " << c.mode;
    }
}

TEST (EditorTexts, ModeLineIsTheNameAndItsDetail)
{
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
