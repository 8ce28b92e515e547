/*
 * Pins the order, names and targets of the colour tokens, on which code that addresses a colour by
 * number depends.
 */
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace tolvar::ui;

TEST (Palette, NineTokensInTheirFixedOrder)
{
    EXPECT_EQ (tokens().size(), 7u);
    ASSERT_EQ (tokenCount(), 9);
    const char* names[] = {
        "paper", "panel", "key ink", "label", "value", "teal", "yellow", "pink", "violet"
    };
    auto p = Palette::defaults (true);
    juce::Colour* members[] = { &p.paper, &p.panel,  &p.keyInk, &p.label, &p.value,
                                &p.teal,  &p.yellow, &p.lfo[0], &p.lfo[1] };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_STREQ (tokenName (i), names[i]);
        // Compares addresses, not colours: tokenColour must return the palette's own member, so
        // that writing through it changes the palette.
        EXPECT_EQ (&tokenColour (p, i), members[i]) << i;
    }
}
