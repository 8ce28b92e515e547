#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The system's reduced-motion setting, which every animation asks first, and
// the menu fade-in. Message thread only. The answer is cached for about three
// seconds, so asking at every animation frame reads nothing from the system.
class Motion
{
public:
    // True when the desktop asks for reduced motion (on Linux: animations turned
    // off in the GTK settings files, GNOME's interface settings or KDE's global
    // animation speed).
    static bool reduced();

    // Fades a popup menu's window in over 90 ms, unless motion is reduced.
    static void fadeInMenu (juce::Component& window);

    // Where the answer comes from when the cache has run out; an empty function
    // restores the system's setting. Also forgets the cached answer.
    using Source = std::function<bool()>;
    static void setSource (Source source);

    // The clock of the cache, in milliseconds; an empty function restores JUCE's
    // millisecond counter. Also forgets the cached answer.
    using Clock = std::function<juce::uint32()>;
    static void setClock (Clock clock);

    // The desktop's own answer, read from the files the desktop keeps, without
    // spawning a process. `configHome` is $XDG_CONFIG_HOME (or ~/.config).
    static bool systemReduced (const juce::File& configHome);

private:
    static constexpr juce::uint32 cacheMs = 3001;
};
} // namespace tolvar::ui
