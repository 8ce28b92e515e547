#pragma once

#include "ui/SmallButton.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tolvar::ui
{
// The palette editor: the nine colour tokens as hexadecimal fields for the dark
// and the light palette side by side, each with a swatch. A complete six-digit
// value recolours the open editor at once but stays in the settings file's
// memory; "save" writes the file every tolvar.music plug-in reads, "reset"
// removes every colour override and saves. Message thread only; refers to the
// theme, owns its fields and buttons.
class PalettePanel : public juce::Component
{
public:
    explicit PalettePanel (Theme& theme);
    ~PalettePanel() override;

    // Called after the theme's palette changed (the owner refreshes its
    // look-and-feel and repaints), and by "close".
    std::function<void()> onChange;
    std::function<void()> onClose;

    // Writes both palettes' current values into the fields and restyles them.
    // The owner reloads the settings file first.
    void fill();

    // Row of token i: two columns of five rows.
    juce::Rectangle<int> rowBounds (int index) const;

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr int tokenRows = 9;

    juce::TextEditor& field (bool light, int index)
    {
        return *(light ? lightFields : darkFields)[static_cast<size_t> (index)];
    }
    SmallButton& saveButton() noexcept { return save; }
    SmallButton& resetButton() noexcept { return reset; }
    SmallButton& closeButton() noexcept { return close; }

private:
    void edited (bool light, int index);
    void resetAll();

    Theme& theme;
    SmallButton save, reset, close;
    std::array<std::unique_ptr<juce::TextEditor>, tokenRows> darkFields, lightFields;
    bool filling = false;

    JUCE_DECLARE_NON_COPYABLE (PalettePanel)
};
} // namespace tolvar::ui
