/*
 * Edits the colour overrides kept in the theme's settings. fill loads the fields from paletteFor;
 * a complete value typed into one passes through edited, which stores it, rebuilds theme.palette
 * and then calls onChange. Reset removes the overrides, saves, rebuilds and refills. The painted
 * swatches come from paletteFor too, so they follow the stored values rather than half-typed text.
 * theme.settings must point to a live settings object before a field is edited or save or reset is
 * pressed.
 */
#include "ui/PalettePanel.h"

#include "ui/Riso.h"
#include "ui/WindowHelpers.h"

namespace tolvar::ui
{
namespace
{
constexpr float fieldText = 8.47f;

// Settings keys join this prefix and the token name, as in "riso.dark.key ink", so renaming a
// token orphans its stored override.
juce::String prefixFor (bool light)
{
    return light ? "riso.light." : "riso.dark.";
}

// Alpha is masked off and zeros are padded back: 0xff00838a gives "838a" and then "00838a". edited
// needs the full six digits.
juce::String hexOf (juce::Colour c)
{
    return juce::String::toHexString (static_cast<int> (c.getARGB() & 0xffffffu)).paddedLeft ('0', 6);
}

void roughRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    riso::roughStroke (g, p);
}
} // namespace

PalettePanel::PalettePanel (Theme& t) : theme (t), save (t, "save"), reset (t, "reset"), close (t, "close")
{
    // tokenRows sizes the field arrays, so it must change together with the token table.
    jassert (tokenCount() == tokenRows);
    for (auto* b : { &save, &reset, &close })
    {
        b->textSize = 8.47f;
        addAndMakeVisible (*b);
    }
    save.onClick = [this] { theme.settings->saveIfNeeded(); };
    reset.onClick = [this] { resetAll(); };
    close.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (const bool light : { false, true })
        for (int i = 0; i < tokenRows; ++i)
        {
            auto& slot = (light ? lightFields : darkFields)[static_cast<size_t> (i)];
            slot = std::make_unique<juce::TextEditor> (juce::String (light ? "light " : "dark ") +
                                                       tokenName (i));
            auto* ed = slot.get();
            // Hex digits only, six at most: whatever reaches the settings file is rrggbb.
            ed->setInputRestrictions (6, "0123456789abcdefABCDEF");
            ed->setIndents (3, 1);
            ed->onTextChange = [this, light, i] { edited (light, i); };
            ed->onReturnKey = [ed] { ed->giveAwayKeyboardFocus(); };
            addAndMakeVisible (*ed);
        }
    // Comes last because fill dereferences all eighteen editors.
    fill();
}

PalettePanel::~PalettePanel() = default;

void PalettePanel::fill()
{
    // While this is set, edited ignores changes, so loading a field can't write an override for a
    // colour that still has its default.
    filling = true;
    auto dark = theme.paletteFor (false), light = theme.paletteFor (true);
    for (int i = 0; i < tokenRows; ++i)
        for (const bool isLight : { false, true })
        {
            auto& ed = field (isLight, i);
            styleTextEditor (ed, theme, fieldText);
            ed.setText (hexOf (tokenColour (isLight ? light : dark, i)), juce::dontSendNotification);
        }
    filling = false;
    repaint();
}

void PalettePanel::edited (bool light, int index)
{
    if (filling)
        return;
    const auto text = field (light, index).getText();
    // A partial value is left in the field and changes nothing; the last complete one stays in
    // force.
    if (text.length() != 6)
        return;
    // A key typed into a full field is refused but still reported as a change:
    // the same value again changes nothing.
    const auto key = prefixFor (light) + tokenName (index);
    // Lower case matches hexOf, and makes "FF4FA3" equal to a stored "ff4fa3".
    const auto value = text.toLowerCase();
    if (theme.settings->containsKey (key) && theme.settings->getValue (key) == value)
        return;
    // In memory only: the file changes on "save".
    theme.settings->setValue (key, value);
    theme.palette = theme.paletteFor (theme.light);
    if (onChange)
        onChange();
    // Needed for the other mode too: its swatches are painted here although theme.palette holds
    // only the active mode.
    repaint();
}

void PalettePanel::resetAll()
{
    // Both modes lose their overrides, not just the one on show, and unlike an edit this is saved
    // at once.
    for (const bool light : { false, true })
        for (int i = 0; i < tokenRows; ++i)
            theme.settings->removeValue (prefixFor (light) + tokenName (i));
    theme.settings->saveIfNeeded();
    theme.palette = theme.paletteFor (theme.light);
    fill();
    if (onChange)
        onChange();
}

juce::Rectangle<int> PalettePanel::rowBounds (int index) const
{
    // Rounds up: nine tokens make five rows, so token 7 lands in column 1, row 2, at y = 36 + 20 *
    // 2 = 76.
    const int rows = (tokenCount() + 1) / 2;
    const int column = (getWidth() - 16) / 2;
    return { 8 + column * (index / rows), 36 + 20 * (index % rows), column - 8, 20 };
}

void PalettePanel::resized()
{
    const int w = getWidth();
    close.setBounds (w - 44, 7, 36, 14);
    reset.setBounds (w - 84, 7, 36, 14);
    save.setBounds (w - 124, 7, 36, 14);
    for (int i = 0; i < tokenRows; ++i)
    {
        const auto r = rowBounds (i);
        // paint uses the same offsets 76 and 152 for the headings; swatches sit 4 pixels past each
        // 50-wide field, at 130 and 206.
        field (false, i).setBounds (r.getX() + 76, r.getY() + 2, 50, r.getHeight() - 4);
        field (true, i).setBounds (r.getX() + 152, r.getY() + 2, 50, r.getHeight() - 4);
    }
}

void PalettePanel::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (p.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (p.keyInk);
    roughRounded (g, { 0.5f, 0.5f, w - 1.0f, h - 1.0f }, 3.0f);

    g.setColour (p.text);
    g.setFont (theme.font (10.89f));
    g.drawText ("palette", 8, 8, 40, 12, juce::Justification::centredLeft, false);
    g.setColour (p.faint);
    g.setFont (theme.font (8.47f));
    g.drawText ("hex, dark and light. save keeps them for every tolvar.music plugin.", 46, 8,
                getWidth() - 190, 12, juce::Justification::centredLeft, true);

    const int rows = (tokenCount() + 1) / 2;
    for (const int first : { 0, rows })
    {
        const auto r = rowBounds (first);
        g.drawText ("dark", r.getX() + 76, 24, 50, 10, juce::Justification::centredLeft, false);
        g.drawText ("light", r.getX() + 152, 24, 50, 10, juce::Justification::centredLeft, false);
    }

    auto dark = theme.paletteFor (false), light = theme.paletteFor (true);
    g.setFont (theme.font (9.68f));
    for (int i = 0; i < tokenRows; ++i)
    {
        const auto r = rowBounds (i).toFloat();
        g.setColour (p.label);
        g.drawText (tokenName (i), juce::Rectangle<float> (r.getX(), r.getY(), 76.0f, r.getHeight()),
                    juce::Justification::centredLeft, false);
        for (const bool isLight : { false, true })
        {
            const float x = r.getX() + (isLight ? 206.0f : 130.0f);
            g.setColour (tokenColour (isLight ? light : dark, i));
            g.fillRoundedRectangle (x, r.getY() + 3.0f, 12.0f, r.getHeight() - 6.0f, 1.5f);
            g.setColour (p.keyInk);
            roughRounded (g, { x + 0.5f, r.getY() + 3.5f, 11.0f, r.getHeight() - 7.0f }, 1.5f);
        }
    }
}
} // namespace tolvar::ui
