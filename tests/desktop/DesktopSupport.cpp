/*
 * Drives JUCE windows through a real X server. Pointer and key events come from a child xdotool
 * process, and the pointer and typing helpers then run the message loop, so JUCE has time to
 * handle what was queued before the caller looks. Clicks and drags are built from moveTo, xdo and
 * pump, while waitFor polls with the same pump when the time needed is unknown. Items of popup
 * menus are found by searching the other visible windows for an accessible title.
 */
#include "DesktopSupport.h"

namespace desktop
{
bool xdo (const juce::String& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command{ "xdotool" };
    command.addTokens (arguments, " ", "\"");
    // Two spaces in a row would otherwise hand xdotool an empty argument.
    command.removeEmptyStrings();
    if (!process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The condition is tested before the clock, so one that already holds returns true without
// pumping, and even a timeout of 0 gets one test.
bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (20);
    }
    return true;
}

juce::Point<int> onScreen (const juce::Component& component, juce::Point<float> local)
{
    return component.localPointToGlobal (local).roundToInt();
}

juce::Point<int> centreOf (const juce::Component& component)
{
    return onScreen (component, component.getLocalBounds().toFloat().getCentre());
}

void moveTo (juce::Point<int> p)
{
    // --sync waits for the pointer to move, which it never does when already there.
    if (juce::Desktop::getMousePosition() != p)
        xdo ("mousemove --sync " + juce::String (p.x) + " " + juce::String (p.y));
    pump (40);
}

void click (juce::Point<int> p)
{
    moveTo (p);
    xdo ("click 1");
    pump (80);
}

void drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveTo (from);
    xdo ("mousedown 1");
    pump (40);
    // Starts at 1 because the pointer is already at from, and ends with t = 1, exactly on to. From
    // x = 10 to x = 90 in 8 steps it visits 20, 30 and so on up to 90.
    for (int i = 1; i <= steps; ++i)
    {
        const auto t = static_cast<float> (i) / static_cast<float> (steps);
        moveTo ((from.toFloat() + (to - from).toFloat() * t).roundToInt());
    }
    xdo ("mouseup 1");
    pump (80);
}

void showOnDesktop (juce::Component& component, juce::Point<int> topLeft)
{
    component.setTopLeftPosition (topLeft);
    // A title bar flag: without one JUCE strips decorations through window-manager
    // atoms that a bare X server may lack.
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar |
                            juce::ComponentPeer::windowHasTitleBar);
    component.setVisible (true);
    component.toFront (true);
    waitFor ([&] { return component.isShowing() && component.getPeer() != nullptr; });
    pump (200); // the first expose and the window's final position arrive asynchronously
}

juce::Array<juce::Component*> otherWindows (const juce::Component& except)
{
    juce::Array<juce::Component*> found;
    auto& desk = juce::Desktop::getInstance();
    for (int i = 0; i < desk.getNumComponents(); ++i)
        if (auto* c = desk.getComponent (i); c != &except && c->isVisible())
            found.add (c);
    return found;
}

namespace
{
// Depth first: a child is compared before its own descendants, and c itself is not compared. A
// component without an accessibility handler is passed over, but its children are still searched.
juce::Component* titledIn (juce::Component& c, const juce::String& title)
{
    for (auto* child : c.getChildren())
    {
        if (auto* h = child->getAccessibilityHandler(); h != nullptr && h->getTitle() == title)
            return child;
        if (auto* found = titledIn (*child, title))
            return found;
    }
    return nullptr;
}
} // namespace

juce::Component* titledInOtherWindows (const juce::Component& except, const juce::String& title)
{
    for (auto* w : otherWindows (except))
        if (auto* found = titledIn (*w, title))
            return found;
    return nullptr;
}

// Passes the text as a single argument instead of going through xdo, which would split it at its
// spaces.
void type (const juce::String& text)
{
    juce::ChildProcess xdotool;
    if (xdotool.start (juce::StringArray{ "xdotool", "type", "--delay", "15", text }, 0))
        xdotool.waitForProcessToFinish (10000);
    pump (60);
}

bool screenshot (const juce::File& file, juce::Rectangle<int> crop)
{
    juce::StringArray command{ "import", "-window", "root" };
    // The geometry is width, height, then offset: a crop at 40, 40 of 784 by 784 becomes
    // 784x784+40+40.
    if (!crop.isEmpty())
        command.addArray ({ "-crop", juce::String (crop.getWidth()) + "x" + juce::String (crop.getHeight()) +
                                         "+" + juce::String (crop.getX()) + "+" +
                                         juce::String (crop.getY()) });
    command.add (file.getFullPathName());
    juce::ChildProcess import;
    if (!import.start (command))
        return false;
    import.waitForProcessToFinish (10000);
    return true;
}

bool shot (const juce::String& name, juce::Rectangle<int> crop)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("ORVELLA_SHOTS", {});
    if (dir.isEmpty())
        return true;
    pump (150);
    return screenshot (juce::File (dir).getChildFile (name + ".png"), crop);
}
} // namespace desktop
