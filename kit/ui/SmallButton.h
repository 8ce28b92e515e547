#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The small text button of the editor, the patch bar and the palette editor.
// It never toggles itself: the owner sets `on` (drawn inked) and repaints. A
// release inside it is a click; press and release are reported either way.
// Message thread only; refers to the theme.
class SmallButton : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    SmallButton (Theme& theme, const char* text);
    ~SmallButton() override;

    std::function<void()> onClick;
    std::function<void()> onPress;
    std::function<void()> onRelease;

    float textSize = 8.47f;
    juce::Justification justification{ juce::Justification::centred };
    bool on = false;

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    float getPressAmount() const noexcept { return pressAmount; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The press sinks in or springs back in about four ticks.
    static constexpr float pressStep = 0.26666668f;

private:
    Theme& theme;
    juce::String text;
    bool hovered = false;
    bool pressed = false;
    float pressAmount = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SmallButton)
};
} // namespace tolvar::ui
