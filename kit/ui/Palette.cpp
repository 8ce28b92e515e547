/*
 * Holds the built-in light and dark colours, the rule that copies one colour into others, and the
 * lookup from token index to name and colour. Changes written through tokenColour must come before
 * applyFollows, because the followers are plain copies and don't update by themselves.
 */
#include "ui/Palette.h"

namespace tolvar::ui
{
Palette Palette::defaults (bool light)
{
    // Members that follow another are left for applyFollows.
    auto c = [light] (juce::uint32 lightArgb, juce::uint32 darkArgb)
    { return juce::Colour (light ? lightArgb : darkArgb); };

    Palette p;
    p.paper = c (0xffece5d6, 0xff121012);
    p.panel = c (0xfff7f3ea, 0xff1b181b);
    p.label = c (0xff45475a, 0xffbdb7ab);
    p.value = c (0xff575968, 0xffa9a397);
    p.faint = c (0xff686770, 0xff938d81);
    p.onInk = c (0xffffffff, 0xff121012);
    p.highlight = c (0xffe2dccb, 0xff332e33);
    p.off = c (0xff575968, 0xffa9a397);
    p.disabledText = c (0xffb9b4a8, 0xff5a5550);
    p.grid = c (0x3d24263a, 0x33ece6d8);
    p.lfo[0] = c (0xffff4fa3, 0xffff6db4);
    p.lfo[1] = c (0xff6b52a8, 0xffb29cf2);
    p.lfo[2] = c (0xffd9a400, 0xffebcb3c);
    p.lfoInk[0] = c (0xffc02c6d, 0xffff8fc6);
    p.lfoInk[1] = c (0xff5e4699, 0xffbfaef5);
    p.lfoInk[2] = c (0xff8a6800, 0xffebcb3c);
    p.lfoInk[3] = c (0xff00838a, 0xff3ec4b6);
    p.keyInk = c (0xff24263a, 0xffece6d8);
    p.teal = c (0xff00838a, 0xff3ec4b6);
    p.yellow = c (0xffffe04a, 0xffebcb3c);
    p.dots = c (0x4224263a, 0x21ece6d8);
    p.light = light;
    return p;
}

void Palette::applyFollows()
{
    outline = title = text = fieldEdge = fieldText = buttonText = arrow = highlightText = keyInk;
    field = panel;
    focus = lfo[3] = teal;
    // tokenColour writes lfo[0] and lfo[1], so pink and violet are copied from them here; a value
    // set directly in pink would be lost.
    pink = lfo[0];
    violet = lfo[1];
    onInk = juce::Colour (light ? 0xffffffff : 0xff121012);
}

const std::vector<Token>& tokens()
{
    static const std::vector<Token> table{
        { "paper", &Palette::paper },   { "panel", &Palette::panel }, { "key ink", &Palette::keyInk },
        { "label", &Palette::label },   { "value", &Palette::value }, { "teal", &Palette::teal },
        { "yellow", &Palette::yellow },
    };
    return table;
}

int tokenCount()
{
    return static_cast<int> (tokens().size()) + 2;
}

const char* tokenName (int index)
{
    // With seven table entries, 0 to 6 come from the table, 7 gives pink and higher ones violet; a
    // negative index falls back to the first name, since jassert stops only debug builds.
    jassert (index >= 0 && index < tokenCount());
    const auto& table = tokens();
    if (index >= 0 && index < static_cast<int> (table.size()))
        return table[static_cast<size_t> (index)].name;
    if (index == static_cast<int> (table.size()))
        return "pink";
    return index < 0 ? table.front().name : "violet";
}

// The reference points into the caller's palette and lasts no longer than it. The index cases must
// match tokenName, or a name would recolour the wrong member.
juce::Colour& tokenColour (Palette& palette, int index)
{
    jassert (index >= 0 && index < tokenCount());
    const auto& table = tokens();
    if (index >= 0 && index < static_cast<int> (table.size()))
        return palette.*(table[static_cast<size_t> (index)].member);
    if (index == static_cast<int> (table.size()))
        return palette.lfo[0];
    return index < 0 ? palette.*(table.front().member) : palette.lfo[1];
}
} // namespace tolvar::ui
