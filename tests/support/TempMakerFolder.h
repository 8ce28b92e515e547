#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testing_support
{
// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of the
// object, so nothing a test saves can reach the real maker's folder, and removes
// the folder afterwards.
class TempMakerFolder
{
public:
    TempMakerFolder()
        // A name of its own: test processes run side by side, and two picking the
        // same free name at once would share (and delete) one folder.
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("orvella-maker-test-" + juce::Uuid().toDashedString())),
          oldHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          oldConfig (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
    {
        home().createDirectory();
        config().createDirectory();
        ::setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
    }

    ~TempMakerFolder()
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        if (oldConfig.isEmpty())
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File config() const { return root.getChildFile ("config"); }
    juce::File maker() const { return config().getChildFile ("tolvar.music"); }

    // Every file and folder below the temporary root, as paths relative to it.
    juce::StringArray everything() const
    {
        juce::StringArray paths;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                  juce::File::FollowSymlinks::no))
            paths.add (f.getRelativePathFrom (root));
        paths.sort (false);
        return paths;
    }

    const juce::File root;

private:
    const juce::String oldHome, oldConfig;

    JUCE_DECLARE_NON_COPYABLE (TempMakerFolder)
};
} // namespace testing_support
