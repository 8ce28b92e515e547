#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvar::ui
{
// The titled box behind a group of controls. It takes no clicks: the controls
// over it are its siblings, added after it. Its shadow is printed on the paper
// by paintPanelShadows, before any panel is painted. Message thread only;
// refers to the theme.
class Panel : public juce::Component
{
public:
    Panel (Theme& theme, juce::String title);

    // -1 for an ordinary panel, else the LFO box (0 or 1) whose LFO colours its shadow.
    int lfoBox = -1;

    const juce::String& getTitleText() const noexcept { return title; }
    // Teal for an ordinary panel, the box's LFO colour for an LFO box.
    juce::Colour shadowColour() const;

    void paint (juce::Graphics&) override;

private:
    Theme& theme;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE (Panel)
};

// Draws the dotted shadow of every visible Panel below parent (invisible
// subtrees skipped), in root's coordinates. Called by the root's paint after
// the paper, so the shadows lie on the paper under the panels.
void paintPanelShadows (juce::Graphics& g, juce::Component& root, juce::Component& parent);
} // namespace tolvar::ui
