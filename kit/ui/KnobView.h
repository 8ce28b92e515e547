#pragma once

#include "ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tolvar::ui
{
// The rotary knob: one parameter, a label above, a 30-unit dial and a value text
// that fades in on hover. Dragged vertically (Shift for fine steps), scrolled,
// reset by double-clicking the dial and typed into by double-clicking the value
// text. Knows nothing of LFOs: the owner plugs in the hooks below.
// Message thread only. Owns its parameter attachment and, while typing, a text
// editor; refers to the theme and the parameter, which outlive it.
class KnobView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    KnobView (Theme& theme, juce::RangedAudioParameter& parameter, juce::String label);
    ~KnobView() override;

    // Hooks, set by the owner; any of them may stay empty.
    std::function<void (bool)> onHover;      // hovered state changed
    std::function<juce::String()> valueText; // replaces the parameter's own text
    std::function<int()> linkedLfo;          // LFO number 1..4, 0 for none
    std::function<float()> modulatedValue;   // current modulated value, 0..1
    std::function<bool()> onAssignClick;     // true: the press was an LFO assignment
    // Reads a typed text in the forms valueText writes, to a value in the
    // parameter's own units (not 0..1), or nothing when it cannot. Goes with
    // valueText: when both are set the typing field opens with valueText's text
    // and typed text goes through this instead of the parameter's own reading.
    std::function<std::optional<float> (const juce::String&)> valueFromText;

    // Opens the typed entry over the value strip, or closes it (committing the
    // text or not). Closing happens inside the text editor's own callbacks, so
    // the editor itself goes away later, from the message loop.
    void beginTyping();
    void endTyping (bool commit);

    bool isTyping() const noexcept { return typing != nullptr; }
    juce::TextEditor* typingEditor() const noexcept { return typing.get(); }
    float getHoverAmount() const noexcept { return hoverAmount; }
    bool isResetting() const noexcept { return resetting; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Drag rates per design unit: a full sweep is about 167 units, or 833 with Shift.
    static constexpr float dragRate = 0.006f;
    static constexpr float fineDragRate = 0.0012f;
    static constexpr float wheelRate = 0.08f;
    // Hover fades in about six ticks; the reset glide takes about sixteen (1/16.25).
    static constexpr float hoverStep = 0.17777778f;
    static constexpr float resetStep = 0.06153846f;

private:
    float dialLeft() const noexcept { return (static_cast<float> (getWidth()) - 30.0f) * 0.5f; }
    bool onValueStrip (juce::Point<float> p) const noexcept;
    float normalisedValue() const noexcept { return parameter.getValue(); }
    void setNormalised (float v, bool asCompleteGesture);
    void updateHover();
    void startTicking();
    void startReset();
    // A typed text read by the parameter, or nothing when the parameter cannot
    // make sense of it.
    std::optional<float> readTyped (const juce::String& text) const;
    bool readsOwnText() const { return valueText && valueFromText; }

    Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::ParameterAttachment attachment;
    std::unique_ptr<juce::TextEditor> typing;
    juce::String typingOpenedWith;

    float dragStart = 0.0f;
    bool pressConsumed = false;
    bool pressOnValueStrip = false;
    bool endingTyping = false;
    bool dragging = false;
    bool resetting = false;
    bool hovered = false;
    float hoverAmount = 0.0f;
    float resetFrom = 0.0f, resetTo = 0.0f, resetProgress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (KnobView)
};
} // namespace tolvar::ui
