#pragma once

#include "ui/Palette.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tolvar::ui
{
// The look of one open editor: the palette in use, the light/dark choice, the
// two embedded typefaces and the settings file that every tolvar.music plug-in
// shares (family.settings in the maker's folder). Message thread only. Owns the
// settings file for its whole life; views keep a reference and read `palette`
// whenever they paint.
class Theme
{
public:
    // Opens the shared settings file (or `settingsFile`, for tests), makes the
    // typefaces and takes the mode and palette from the file.
    explicit Theme (const juce::File& settingsFile = defaultSettingsFile());
    ~Theme();

    Theme (const Theme&) = delete;
    Theme& operator= (const Theme&) = delete;

    // <user application data>/tolvar.music/family.settings; on Linux under
    // $XDG_CONFIG_HOME (~/.config when unset).
    static juce::File defaultSettingsFile();

    // The palette of a mode: built-in defaults, the file's colour overrides for
    // that mode, then the follows rules. Does not change the theme.
    Palette paletteFor (bool light) const;

    // Text font (TolvarSans) and title font (TolvarSerifItalic) at a height.
    juce::Font font (float height) const;
    juce::Font titleFont (float height) const;

    // Re-reads the settings file from disk, dropping unsaved edits, so changes
    // made meanwhile by another instance or plug-in are picked up. Use this, not
    // settings->reload(), which keeps unsaved edits in memory.
    void reload();

    // The light/dark switch: reload, store the flipped mode under "light" and
    // save the file, then take the new mode and its palette. The caller then
    // refreshes its look-and-feel and repaints. Returns the new mode.
    bool toggleLight();

    Palette palette;
    std::unique_ptr<juce::PropertiesFile> settings;
    bool light = true;
    juce::Typeface::Ptr sans;
    juce::Typeface::Ptr serif;

    static juce::PropertiesFile::Options settingsOptions();
};
} // namespace tolvar::ui
