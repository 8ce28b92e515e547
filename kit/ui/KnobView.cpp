/*
 * Turns mouse presses, drags, wheel moves and typed text into changes of one parameter, and draws
 * the dial from the parameter's current value. Changes go through setNormalised to the attachment,
 * whose callback asks for a repaint. A drag and a reset glide each hold a host gesture open across
 * several events, and the flags dragging and resetting record who must close it. One timer drives
 * both the hover fade and the glide, and stops itself once neither has work left.
 */
#include "ui/KnobView.h"
#include "util/TextNumbers.h"

#include "ui/Motion.h"
#include "ui/Riso.h"
#include "ui/WindowHelpers.h"

#include <algorithm>
#include <cmath>

namespace tolvar::ui
{
namespace
{
// These belong together: the centre is dialTop plus half of dialSize, 14 + 15 = 29. hitTest and
// dialLeft repeat the same geometry as plain numbers, so a new dial size must be carried there
// too.
constexpr float dialSize = 30.0f;
constexpr float dialTop = 14.0f;
constexpr float dialCentreY = 29.0f;
constexpr float stripTop = 46.0f;

// Clockwise from straight up: 0 at lower left, 0.5 up, 1 at lower right.
float angleOf (float v) noexcept
{
    // The sweep is 270 degrees: 0 gives -135, 0.5 gives 0 and 1 gives +135.
    return juce::degreesToRadians (270.0f * v - 135.0f);
}

// Optional sign, then a digit or a point and a digit: text the parameter reads as a number.
bool startsWithNumber (const juce::String& t)
{
    // The terminating null fails the digit test, so an empty text, a lone "-" or a lone "." gives
    // false without reading past the end.
    auto p = t.getCharPointer();
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    return *p >= '0' && *p <= '9';
}

// Lower-case letters and digits only: blanks, signs and arrows dropped.
juce::String lettersAndDigits (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    juce::String out;
    for (auto p = lower.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            out += c;
    }
    return out;
}

juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

KnobView::KnobView (Theme& t, juce::RangedAudioParameter& p, juce::String text)
    : theme (t), parameter (p), label (std::move (text)), attachment (
                                                              p, [this] (float) { repaint(); }, nullptr)
{
    // Runs the callback once for the present value; later changes, host automation included,
    // arrive the same way.
    attachment.sendInitialUpdate();
}

KnobView::~KnobView()
{
    // Stopped first so that no tick can write to the parameter while the gesture is being closed.
    stopTimer();
    // A host must never be left inside a gesture, also when the editor closes mid-drag.
    if (resetting || dragging)
        attachment.endGesture();
    resetting = dragging = false;
    typing.reset();
}

bool KnobView::onValueStrip (juce::Point<float> p) const noexcept
{
    return p.x >= 0.0f && p.x < static_cast<float> (getWidth()) && p.y >= stripTop &&
           p.y < static_cast<float> (getHeight());
}

bool KnobView::hitTest (int x, int y)
{
    // The dial's square with a margin, and the value strip; the corners beside
    // the dial let clicks through to what lies below.
    const float gx = dialLeft();
    const float fx = static_cast<float> (x);
    // The dial spans y 14 to 44, and four units are added on each side. Rows 46 and 47 fall in
    // both areas; onValueStrip counts them as strip.
    const bool onDial = y >= 10 && y <= 47 && fx >= gx - 4.0f && fx < gx + 34.0f;
    return onDial || (x >= 0 && x < getWidth() && y >= 46 && y < getHeight());
}

void KnobView::setNormalised (float v, bool asCompleteGesture)
{
    // The attachment takes values in the parameter's own units, hence the conversion. Clamping
    // here lets callers pass overshooting sums. With asCompleteGesture false, the caller must
    // already have begun a gesture.
    const float denormalised = parameter.convertFrom0to1 (std::clamp (v, 0.0f, 1.0f));
    if (asCompleteGesture)
        attachment.setValueAsCompleteGesture (denormalised);
    else
        attachment.setValueAsPartOfGesture (denormalised);
}

void KnobView::startTicking()
{
    // Starting a running timer again would reset its countdown, so a stream of mouse events could
    // hold back the ticks.
    if (!isTimerRunning())
        startTimer (16);
}

void KnobView::updateHover()
{
    // A drag that leaves the knob and an open text field both keep it hovered. Passing true counts
    // the pointer over the child editor as over the knob. onHover is called on changes only.
    const bool now = dragging || typing != nullptr || isMouseOver (true);
    if (now != hovered)
    {
        hovered = now;
        if (onHover)
            onHover (now);
    }
}

void KnobView::mouseEnter (const juce::MouseEvent&)
{
    updateHover();
    startTicking();
}

void KnobView::mouseExit (const juce::MouseEvent&)
{
    updateHover();
    startTicking();
}

void KnobView::mouseDown (const juce::MouseEvent& e)
{
    // Remembered for mouseDoubleClick, which has to know where the press landed. Strip presses
    // skip onAssignClick, so typing stays reachable while an assignment is pending.
    pressOnValueStrip = onValueStrip (e.position);
    if (!pressOnValueStrip && onAssignClick)
    {
        pressConsumed = onAssignClick();
        if (pressConsumed)
        {
            repaint();
            return;
        }
    }
    else
    {
        pressConsumed = false;
    }

    // A press during the glide takes over: the glide's gesture is closed before the drag opens its
    // own, and the drag starts from wherever the glide had got to.
    if (resetting)
    {
        attachment.endGesture();
        resetting = false;
    }

    dragStart = normalisedValue();
    attachment.beginGesture();
    dragging = true;
    if (!hovered)
    {
        hovered = true;
        if (onHover)
            onHover (true);
    }
    startTicking();
}

void KnobView::mouseDrag (const juce::MouseEvent& e)
{
    if (pressConsumed || !dragging)
        return;
    // Relative to the press, so Shift pressed or let go mid-drag jumps to the
    // value the other rate gives for the same distance.
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const float rate = e.mods.isShiftDown() ? fineDragRate : dragRate;
    // Screen y grows downwards, so moving up raises the value: 50 units up adds 0.3, or 0.06 with
    // Shift. The sum counts from dragStart, so overshoot must be dragged back first: from 0.9, the
    // value stays at 1 until the pointer is within about 16 units of the press.
    setNormalised (dragStart - static_cast<float> (dy) * rate, false);
}

void KnobView::mouseUp (const juce::MouseEvent&)
{
    if (pressConsumed)
        return;
    if (dragging)
        attachment.endGesture();
    // Cleared before updateHover, which would otherwise still see a drag and keep the knob
    // hovered.
    dragging = false;
    updateHover();
    startTicking();
}

void KnobView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each wheel event is a gesture of its own; a deltaY of 0.5 moves the value by 0.04.
    setNormalised (normalisedValue() + wheelRate * wheel.deltaY, true);
}

// JUCE calls this after the second mouseUp, so the drag gesture is already closed and startReset
// gets past its dragging check.
void KnobView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (pressConsumed)
        return;
    if (pressOnValueStrip)
        beginTyping();
    else
        startReset();
}

void KnobView::startReset()
{
    const float target = std::clamp (parameter.getDefaultValue(), 0.0f, 1.0f);
    if (dragging)
        return;

    // A glide is started only when motion is allowed and the distance is worth showing. A second
    // reset during a glide keeps the open gesture and restarts from the present value.
    if (!Motion::reduced() && std::abs (target - normalisedValue()) >= 0.0005f)
    {
        if (!resetting)
            attachment.beginGesture();
        resetting = true;
        resetFrom = normalisedValue();
        resetTo = target;
        resetProgress = 0.0f;
        updateHover();
        startTicking();
        return;
    }

    // The direct write below is a complete gesture, so one left open by a glide has to end first.
    if (resetting)
    {
        attachment.endGesture();
        resetting = false;
    }
    setNormalised (target, true);
}

void KnobView::timerCallback()
{
    // Asked again at each tick, so the hover state is corrected even if no enter or exit event
    // came.
    updateHover();

    const float target = hovered ? 1.0f : 0.0f;
    bool moved = false;
    if (hoverAmount != target)
    {
        // The last step snaps to the target: five steps reach 0.889, and the remaining 0.111 is
        // less than hoverStep. The exact landing is what lets the comparison above turn false and
        // the timer stop.
        if (std::abs (target - hoverAmount) <= hoverStep || Motion::reduced())
            hoverAmount = target;
        else
            hoverAmount += target > hoverAmount ? hoverStep : -hoverStep;
        moved = true;
    }

    if (!resetting)
    {
        repaint();
        if (!moved)
            stopTimer();
        return;
    }

    resetProgress += resetStep;
    // A cubic ease-out: fast at first, slow at the end. After 8 ticks progress is 0.492, u is
    // 0.508, and the value has covered about 87% of the way. The seventeenth tick passes 1 and
    // writes resetTo itself, free of rounding error.
    const float u = 1.0f - std::clamp (resetProgress, 0.0f, 1.0f);
    const float v = resetProgress >= 1.0f ? resetTo : resetFrom + (resetTo - resetFrom) * (1.0f - u * u * u);
    setNormalised (v, false);
    if (resetProgress >= 1.0f)
    {
        resetting = false;
        attachment.endGesture();
    }
    repaint();
}

std::optional<float> KnobView::readTyped (const juce::String& text) const
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    if (readsOwnText())
    {
        const auto plain = valueFromText (t);
        if (!plain || !std::isfinite (*plain))
            return std::nullopt;
        const auto& range = parameter.getNormalisableRange();
        // Out-of-range entries go to the nearest end: with a range of 20 to 20000, 30000 becomes
        // 20000 and returns 1.
        return std::clamp (parameter.convertTo0to1 (std::clamp (*plain, range.start, range.end)), 0.0f, 1.0f);
    }

    const float v = parameter.getValueForText (t);
    // Checked before the clamp, which would turn an infinity into a valid end value.
    if (!std::isfinite (v))
        return std::nullopt;
    const float clamped = std::clamp (v, 0.0f, 1.0f);

    // A number, in the parameter's own units; "1e999" reads as infinity and is refused.
    if (startsWithNumber (t))
    {
        // Read without the framework's parser, which overflows on long exponents.
        const auto number = leadingNumber (t);
        if (!number.has_value() || !std::isfinite (*number))
            return std::nullopt;
        return clamped;
    }
    // Otherwise only a text the parameter writes itself (a note name such as
    // "a#3"), compared by its letters and digits: "xfade->fold" stands for the
    // written arrow, which no keyboard types.
    if (lettersAndDigits (parameter.getText (clamped, 1024)) == lettersAndDigits (t))
        return clamped;
    // Text the parameter reads but would write differently is refused. If "abc" were read as 0 and
    // written as "0.00", the comparison would be "000" against "abc".
    return std::nullopt;
}

void KnobView::beginTyping()
{
    if (typing != nullptr)
    {
        typing->grabKeyboardFocus();
        return;
    }

    typing = std::make_unique<juce::TextEditor> (juce::String());
    auto& ed = *typing;
    styleTextEditor (ed, theme, 8.47f);
    ed.setJustification (juce::Justification::centred);
    ed.setIndents (1, 1);
    ed.setBorder (juce::BorderSize<int> (0));
    // valueText is offered for editing only when valueFromText can read it back; otherwise the
    // field opens with the parameter's own text. endTyping compares against this copy to tell
    // whether anything was edited.
    typingOpenedWith = readsOwnText() ? valueText() : parameter.getCurrentValueAsText();
    ed.setText (typingOpenedWith, false);
    // Return and loss of focus commit, Escape discards. All three end in endTyping, which leaves
    // the value alone if the text cannot be read.
    ed.onReturnKey = [this] { endTyping (true); };
    ed.onFocusLost = [this] { endTyping (true); };
    ed.onEscapeKey = [this] { endTyping (false); };
    addAndMakeVisible (ed);
    ed.setBounds (0, getHeight() - 13, getWidth(), 13);
    ed.selectAll();
    ed.grabKeyboardFocus();

    updateHover();
    startTicking();
    repaint();
}

void KnobView::endTyping (bool commit)
{
    // Closing can bring a focus loss after Return or Escape. The flag stays set until the editor
    // is gone, so that second call neither commits twice nor commits a discarded text.
    if (typing == nullptr || endingTyping)
        return;
    endingTyping = true;

    // A field left as it opened is no edit: reading the shown text back could
    // move the value within what the text resolves (a synced rate's division).
    if (commit && typing->getText() != typingOpenedWith)
    {
        if (auto v = readTyped (typing->getText()))
            setNormalised (*v, true);
    }

    // Runs inside the text editor's own callbacks, so it may not delete it here.
    juce::Component::SafePointer<KnobView> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            // The knob may have been deleted before this message runs; the safe pointer is then
            // null and nothing is touched.
            if (auto* knob = self.getComponent())
            {
                knob->typing.reset();
                knob->endingTyping = false;
                // The entry no longer counts as hovering: let the value text fade out.
                knob->updateHover();
                knob->startTicking();
                knob->repaint();
            }
        });
}

void KnobView::paint (juce::Graphics& g)
{
    const auto& pal = theme.palette;
    const float w = static_cast<float> (getWidth());
    const float gx = dialLeft();
    const float cx = gx + 15.0f;

    const int n = linkedLfo ? linkedLfo() : 0;
    // Numbers outside 1 to 4 count as unlinked, which keeps the n - 1 palette indices below in
    // range.
    const bool linked = n >= 1 && n <= 4;
    const juce::Colour linkColour = linked ? pal.lfo[static_cast<size_t> (n - 1)] : juce::Colour();
    const juce::Colour linkText = linked ? pal.lfoInk[static_cast<size_t> (n - 1)] : juce::Colour();
    const float v = normalisedValue();

    g.setFont (theme.font (9.68f));
    g.setColour (linked ? linkText : pal.label.interpolatedWith (pal.title, hoverAmount));
    g.drawText (label, juce::Rectangle<float> (-6.0f, 0.0f, w + 12.0f, 10.0f), juce::Justification::centred,
                false);

    if (linked && modulatedValue)
    {
        const float m = std::clamp (modulatedValue(), 0.0f, 1.0f);
        juce::Path arc;
        // Runs from the parameter's value to the modulated one, at radius 17.5, just outside the
        // dial's 15.
        arc.addCentredArc (cx, dialCentreY, 17.5f, 17.5f, 0.0f, angleOf (v), angleOf (m), true);
        g.setColour (linkColour);
        g.strokePath (arc, roundStroke (1.5f));
    }

    g.setColour (pal.panel);
    g.fillEllipse (gx, dialTop, dialSize, dialSize);

    const float s = linked ? 2.0f : 1.0f + 0.5f * hoverAmount;
    juce::Path outline;
    // Inset by half the stroke width, so a thicker outline grows inwards and the dial keeps its
    // size.
    outline.addEllipse (gx + s * 0.5f, dialTop + s * 0.5f, dialSize - s, dialSize - s);
    g.setColour (linked ? linkColour : pal.keyInk);
    g.strokePath (riso::rough (outline), roundStroke (s));

    if (v > 0.005f)
    {
        // Printed slightly out of register with the dial.
        juce::Path arc;
        arc.addCentredArc (gx + 15.7f, 29.5f, 12.2f, 12.2f, 0.0f, angleOf (0.0f), angleOf (v), true);
        // LFO 3 takes pal.yellow here instead of its entry in pal.lfo, which the outline and outer
        // arc use.
        g.setColour (n == 3 ? pal.yellow : linked ? linkColour : pal.teal);
        g.strokePath (arc, { 2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt });
    }

    const float a = angleOf (v);
    g.setColour (pal.keyInk);
    // Angles run clockwise from straight up, so x uses the sine and y subtracts the cosine. At 0.5
    // the dot's centre is 8.75 above the dial's, at y 20.25; the 2.25 is half its width.
    g.fillEllipse (cx + 8.75f * std::sin (a) - 2.25f, dialCentreY - 8.75f * std::cos (a) - 2.25f, 4.5f, 4.5f);

    // Left out while typing, since the editor covers the same strip.
    if (typing == nullptr && hoverAmount > 0.01f)
    {
        auto colour = linked ? linkText : pal.value.interpolatedWith (pal.title, hoverAmount);
        const int alpha =
            std::min (255, juce::roundToInt (static_cast<float> (colour.getAlpha()) * hoverAmount));
        g.setFont (theme.font (8.47f));
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (alpha)));
        g.drawText (valueText ? valueText() : parameter.getCurrentValueAsText(),
                    juce::Rectangle<float> (-8.0f, 48.0f, w + 16.0f, 9.0f), juce::Justification::centred,
                    false);
    }
}
} // namespace tolvar::ui
