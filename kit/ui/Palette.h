#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace tolvar::ui
{
// The named colours of one mode (light or dark) of the risograph look. A plain
// record copied by value; views read it at paint time and never keep a copy.
// Members marked "follows" are overwritten by Theme::paletteFor with the member
// they track, so they follow the user's recolouring of it.
struct Palette
{
    juce::Colour paper;
    juce::Colour panel;
    juce::Colour outline; // follows keyInk
    juce::Colour title;   // follows keyInk
    juce::Colour text;    // follows keyInk
    juce::Colour label;
    juce::Colour value;
    juce::Colour faint;
    juce::Colour field;      // follows panel
    juce::Colour fieldEdge;  // follows keyInk
    juce::Colour fieldText;  // follows keyInk
    juce::Colour buttonText; // follows keyInk
    juce::Colour arrow;      // follows keyInk
    juce::Colour focus;      // follows teal
    juce::Colour onInk;      // fixed per mode
    juce::Colour highlight;
    juce::Colour highlightText; // follows keyInk
    juce::Colour off;
    juce::Colour disabledText;
    juce::Colour grid;
    std::array<juce::Colour, 4> lfo;    // [3] follows teal
    std::array<juce::Colour, 4> lfoInk; // text colours; [3] does not follow teal
    juce::Colour keyInk;
    juce::Colour teal;
    juce::Colour pink;   // follows lfo[0]
    juce::Colour violet; // follows lfo[1]
    juce::Colour yellow;
    juce::Colour dots;
    bool light = true;

    // The built-in colours of a mode, follows rules not yet applied.
    static Palette defaults (bool light);

    // Copies the tracked members into those that follow them.
    void applyFollows();
};

// A colour the user may retype: its display name (also the settings key's tail)
// and the palette member it sets.
struct Token
{
    const char* name;
    juce::Colour Palette::*member;
};

// The first seven tokens in their fixed order. "pink" (7) and "violet" (8) set
// elements of Palette::lfo, which a member pointer cannot name, so they lie past
// the table's end and tokenName/tokenColour serve them directly.
const std::vector<Token>& tokens();

// tokens().size() + 2: the number of tokens everywhere else.
int tokenCount();

// Display name of token 0..8; indices past 7 give "violet".
const char* tokenName (int index);

// The palette member that token `index` sets.
juce::Colour& tokenColour (Palette& palette, int index);
} // namespace tolvar::ui
