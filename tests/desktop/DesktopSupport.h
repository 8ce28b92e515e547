#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Real input for windows on the private X server the tests run on: pointer
// events sent with xdotool, which go through the X server and JUCE's own event
// path exactly as a user's do. Message thread only.
namespace desktop
{
// Runs xdotool with the given arguments; true when it succeeded.
bool xdo (const juce::String& arguments);

// Lets the message loop run for a while, so queued X events are handled.
void pump (int milliseconds);

// Pumps the message loop until the condition holds or the time is up.
bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds = 3000);

// Screen position of a point given in a component's own coordinates (its
// transforms included).
juce::Point<int> onScreen (const juce::Component& component, juce::Point<float> local);

// Screen position of a component's centre.
juce::Point<int> centreOf (const juce::Component& component);

void moveTo (juce::Point<int> screen);
void click (juce::Point<int> screen);
// Press, move in steps, release: a drag as a hand makes it.
void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8);

// Shows a component as a window of its own at the given screen position and
// waits until the X server has mapped it.
void showOnDesktop (juce::Component& component, juce::Point<int> topLeft);

// The visible desktop windows other than the given one, e.g. an open popup menu.
juce::Array<juce::Component*> otherWindows (const juce::Component& except);

// The first component in the other windows whose accessible title is this text,
// e.g. an item of an open popup menu; null when there is none.
juce::Component* titledInOtherWindows (const juce::Component& except, const juce::String& title);

// Types through the X server's keyboard, into whatever has the focus.
void type (const juce::String& text);

// Writes the X server's screen (or the crop of it, when not empty) to a PNG file
// with ImageMagick's import; false when import could not be started.
bool screenshot (const juce::File& file, juce::Rectangle<int> crop = {});

// With ORVELLA_SHOTS set to a folder, writes a screenshot there as <name>.png,
// after the window has had time to paint. False only when one was asked for and
// could not be taken.
bool shot (const juce::String& name, juce::Rectangle<int> crop);
} // namespace desktop
