#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace testing_support
{
// A real top-level window on the (virtual) desktop holding a surface in design
// units, scaled like the editor's root. Input goes in through the window's
// ComponentPeer, the way the windowing system delivers it, so it passes JUCE's
// own hit testing, enter/exit tracking, drag and double-click detection and
// keyboard focus. Event times come from a clock of its own that only moves
// forward, so double-clicks are a matter of the test, not of the machine's speed.
class DesktopWindow
{
public:
    explicit DesktopWindow (int designWidth = 200, int designHeight = 120, float designScale = 1.4f)
        : scale (designScale)
    {
        // The real pointer starts away from the window.
        juce::Desktop::setMousePosition ({ 1590, 1190 });
        window.setSize (juce::roundToInt (static_cast<float> (designWidth) * scale),
                        juce::roundToInt (static_cast<float> (designHeight) * scale));
        surface.setBounds (0, 0, designWidth, designHeight);
        surface.setTransform (juce::AffineTransform::scale (scale));
        window.addAndMakeVisible (surface);
        window.setTopLeftPosition (40, 40);
        window.setOpaque (true);
        window.addToDesktop (0);
        window.setVisible (true);
        // Wait for the window to be mapped, so it can take the keyboard focus.
        for (int i = 0; i < 100 && !peer().isFocused(); ++i)
        {
            window.toFront (true);
            pump (10);
        }
    }

    ~DesktopWindow()
    {
        // A button still held would reach the next test's first window as a release.
        if (buttonDown)
            send (lastPosition, {}, false);
        juce::ModifierKeys::currentModifiers = {};
        window.removeFromDesktop();
    }

    static bool available()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    juce::ComponentPeer& peer()
    {
        auto* p = window.getPeer();
        jassert (p != nullptr);
        return *p;
    }

    // Adds a control to the design surface at design-unit bounds.
    void add (juce::Component& c, juce::Rectangle<int> bounds)
    {
        surface.addAndMakeVisible (c);
        c.setBounds (bounds);
    }

    // Window pixels of a point in a control's own coordinates.
    juce::Point<float> toWindow (juce::Component& c, juce::Point<float> local) const
    {
        return window.getLocalPoint (&c, local);
    }

    void move (juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {})
    {
        send (toWindow (c, p), keys, false);
    }
    void press (juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {})
    {
        if (!buttonDown)
            send (toWindow (c, p), keys, false);
        send (toWindow (c, p), keys, true);
    }
    void drag (juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {})
    {
        send (toWindow (c, p), keys, true);
    }
    void release (juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {})
    {
        send (toWindow (c, p), keys, false);
    }
    void click (juce::Component& c, juce::Point<float> p)
    {
        press (c, p);
        release (c, p);
    }
    void doubleClick (juce::Component& c, juce::Point<float> p)
    {
        click (c, p);
        click (c, p);
    }
    void wheel (juce::Component& c, juce::Point<float> p, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toWindow (c, p), tick(),
                                 details);
    }

    // Keys go to whatever holds the keyboard focus, as the window system's would.
    bool key (const juce::KeyPress& k) { return peer().handleKeyPress (k); }
    void type (const juce::String& text)
    {
        for (auto ch : text)
            peer().handleKeyPress (juce::KeyPress (static_cast<int> (ch), {}, ch));
    }

    // Lets the message loop run: repaints, async calls, timers.
    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Time passes between gestures, so separate clicks never join into one double-click.
    void pause (int milliseconds = 1000) { clock += milliseconds; }

    juce::Component window;
    juce::Component surface;
    const float scale;

private:
    juce::int64 tick() { return clock += 8; }

    void send (juce::Point<float> windowPos, juce::ModifierKeys keys, bool down)
    {
        // JUCE asks the system where the pointer is (hover, isMouseOver), so the
        // real pointer goes along. Not while the button is held: the motion the
        // server reports for a warp carries no button and would end the drag.
        if (!down)
            juce::Desktop::setMousePosition (window.localPointToGlobal (windowPos).roundToInt());
        buttonDown = down;
        lastPosition = windowPos;
        const auto mods = keys.withFlags (down ? juce::ModifierKeys::leftButtonModifier : 0);
        // What the window system's peer does before it hands a mouse event on.
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPos, mods,
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, tick());
    }

    juce::int64 clock = juce::Time::currentTimeMillis();
    bool buttonDown = false;
    juce::Point<float> lastPosition;
};

// Listens to a processor the way a host's wrapper does and checks that every
// value change of a parameter arrives inside a begin/end gesture of it.
class HostWatch : public juce::AudioProcessorListener
{
public:
    explicit HostWatch (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostWatch() override { processor.removeListener (this); }

    struct Record
    {
        int begins = 0, ends = 0, changes = 0, changesOutside = 0, nestedBegins = 0, strayEnds = 0;
        bool open = false;
        std::vector<float> values;
    };

    const Record& of (const juce::RangedAudioParameter& p) { return records[p.getParameterIndex()]; }
    void reset() { records.clear(); }

    // Every change inside a gesture, no gesture left open, none begun twice or ended unopened.
    ::testing::AssertionResult clean (const juce::RangedAudioParameter& p)
    {
        const auto& r = of (p);
        if (r.changesOutside == 0 && !r.open && r.nestedBegins == 0 && r.strayEnds == 0 && r.begins == r.ends)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << p.getParameterID() << ": " << r.changesOutside << " changes outside a gesture, " << r.begins
               << " begins, " << r.ends << " ends, nested " << r.nestedBegins << ", stray ends "
               << r.strayEnds << (r.open ? ", left open" : "");
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        auto& r = records[index];
        ++r.changes;
        r.values.push_back (value);
        if (!r.open)
            ++r.changesOutside;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        auto& r = records[index];
        ++r.begins;
        if (r.open)
            ++r.nestedBegins;
        r.open = true;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        auto& r = records[index];
        ++r.ends;
        if (!r.open)
            ++r.strayEnds;
        r.open = false;
    }

private:
    juce::AudioProcessor& processor;
    std::map<int, Record> records;
};
} // namespace testing_support

// Desktop tests need a display (tests/support/with-xvfb.sh gives them one).
#define ORVELLA_NEEDS_DESKTOP()                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (!testing_support::DesktopWindow::available())                                                    \
            GTEST_SKIP() << "no display: run under tests/support/with-xvfb.sh";                              \
    } while (false)
