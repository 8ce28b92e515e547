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

void moveTo (juce::Point<int> screen);
void click (juce::Point<int> screen);
// Press, move in steps, release: a drag as a hand makes it.
void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8);

// Shows a component as a window of its own at the given screen position and
// waits until the X server has mapped it.
void showOnDesktop (juce::Component& component, juce::Point<int> topLeft);

// The visible desktop windows other than the given one, e.g. an open popup menu.
juce::Array<juce::Component*> otherWindows (const juce::Component& except);
} // namespace desktop
