#pragma once

#include <juce_core/juce_core.h>

namespace tolvar
{
// The folder every plug-in of the maker keeps its files in: "tolvar.music" in the
// user's application-data folder. On Linux that is $XDG_CONFIG_HOME when it holds
// an absolute path (the framework itself only looks at ~/.config), else ~/.config.
// Creates nothing. Any thread.
inline juce::File makerFolder()
{
#if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome) && configHome.startsWithChar ('/'))
        return juce::File (configHome).getChildFile ("tolvar.music");
#endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("tolvar.music");
}
} // namespace tolvar
