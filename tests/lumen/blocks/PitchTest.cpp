#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumen/blocks/Pitch.h"

namespace
{
float exactFrequency (double note)
{
    return static_cast<float> (440.0 * std::pow (2.0, (note - 69.0) / 12.0) / 96000.0);
}
} // namespace

TEST (Pitch, NoteToFrequencyFollowsTheEqualTemperedScale)
{
    EXPECT_EQ (lumen::NoteToFrequency (69.0f), 440.0f / 96000.0f);
    const float notes[] = { 0.0f, 24.0f, 48.0f, 60.5f, 96.25f, 113.0f, 126.0f };
    for (float note : notes)
        EXPECT_NEAR (lumen::NoteToFrequency (note), exactFrequency (note), 2e-6 * exactFrequency (note))
            << note;
}

TEST (Pitch, NegativeNotesStepDownFromTheIntegerBelow)
{
    const float notes[] = { -0.5f, -1.0f, -12.75f, -47.99f };
    for (float note : notes)
    {
        // Truncation of note * 256 is toward zero, so the fine step is the one above.
        const double stepped = std::trunc (note * 256.0) / 256.0;
        EXPECT_NEAR (lumen::NoteToFrequency (note), exactFrequency (stepped), 2e-6 * exactFrequency (stepped))
            << note;
    }
    EXPECT_EQ (lumen::NoteToFrequency (-48.0f), lumen::lut_midi_to_f_high[0]);
    EXPECT_EQ (lumen::NoteToFrequency (-100.0f), lumen::lut_midi_to_f_high[0]);
    EXPECT_EQ (lumen::NoteToFrequency (-std::numeric_limits<float>::infinity()),
               lumen::lut_midi_to_f_high[0]);
}

TEST (Pitch, HighNotesReachTheTwelveKilohertzCap)
{
    // 12 kHz is note 69 + 12 log2(12000 / 440) = 126.2346; from note 127 the
    // coarse entry is the cap itself.
    EXPECT_LT (lumen::NoteToFrequency (126.0f), 0.125f);
    EXPECT_NEAR (lumen::NoteToFrequency (126.2346f), 0.125f, 3e-5f); // one fine step
    for (float note : { 127.0f, 150.0f, 200.0f, 207.0f })
        EXPECT_EQ (lumen::NoteToFrequency (note), 0.125f) << note;
    // Beyond the clamp the last fine step applies; huge values and infinity do
    // not reach the integer conversion.
    const float top = 0.125f * lumen::lut_midi_to_f_low[255];
    EXPECT_EQ (lumen::NoteToFrequency (207.999f), top);
    EXPECT_EQ (lumen::NoteToFrequency (1e12f), top);
    EXPECT_EQ (lumen::NoteToFrequency (std::numeric_limits<float>::infinity()), top);
}
