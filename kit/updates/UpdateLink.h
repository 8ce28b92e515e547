#pragma once

#include "ui/Theme.h"
#include "updates/Updates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The editor's "update available" link: hidden until the shared Updates knows a
// newer version (asked once a second), underlined under the pointer, and a click
// opens the maker's downloads page in the default browser. Message thread only;
// refers to the theme and holds one share of the process's Updates.
class UpdateLink : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit UpdateLink (Theme& theme);
    ~UpdateLink() override;

    // Sets the bounds so that the text ends 82 units left of `right`, with the
    // box 8 units wider than the text, at `top` and `height`.
    void placeBeside (int right, int top, int height);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    bool isHovered() const noexcept { return hovered; }
    const juce::String& getText() const noexcept { return text; }

    // What opens a page; an empty function restores the default browser. Tests
    // set it so that nothing is launched.
    using Opener = std::function<void (const juce::URL&)>;
    static void setOpener (Opener opener);

private:
    Theme& theme;
    juce::SharedResourcePointer<Updates> updates;
    const juce::String text{ "update available" };
    int right = 0, top = 0, height = 16;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE (UpdateLink)
};
} // namespace tolvar::ui
