/*
 * Asks for a name in a card laid over another component and hands the cleaned result to onSave.
 * open() fills and shows the card; return or the confirm button leads to confirm(), escape or
 * cancel to dismiss(), which only hides it for the next use. The confirming flag ties the rest
 * together: confirm() sets it when the name is taken, layout() and paint() then make room for the
 * question, and an edit clears it.
 */
#include "patches/SaveWindow.h"

#include "ui/Riso.h"
#include "ui/WindowHelpers.h"

namespace tolvar::ui
{
namespace
{
constexpr int cardWidth = 264;
constexpr float textHeight = 8.47f;

juce::Path roundedRectangle (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}
} // namespace

SaveWindow::SaveWindow (Theme& t, juce::Component& cover, juce::String headingText, juce::String kindText)
    : heading (std::move (headingText)), kind (std::move (kindText)), theme (t), covered (&cover),
      cancelButton (t, "cancel"), confirmButton (t, "save")
{
    clean = [] (const juce::String& text) { return text.trim(); };

    editor.setMultiLine (false);
    editor.setInputRestrictions (120);
    editor.setIndents (4, 3);
    editor.setTitle ("name");
    editor.onReturnKey = [this] { confirm(); };
    editor.onEscapeKey = [this] { dismiss(); };
    // The question was about the name as it stood, so an edit withdraws it and the next press
    // checks the new name afresh.
    editor.onTextChange = [this]
    {
        if (confirming)
        {
            confirming = false;
            layout();
        }
    };
    addAndMakeVisible (editor);

    cancelButton.textSize = textHeight;
    confirmButton.textSize = textHeight;
    confirmButton.on = true;
    cancelButton.onClick = [this] { dismiss(); };
    confirmButton.onClick = [this] { confirm(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);

    restyle();

    setWantsKeyboardFocus (true);
    // Becoming a child puts the card in the cover's coordinates, and the listener registered below
    // keeps the two sizes equal.
    cover.addAndMakeVisible (this);
    setBounds (cover.getLocalBounds());
    cover.addComponentListener (this);
    toFront (false);
}

SaveWindow::~SaveWindow()
{
    // Null once the cover has been deleted, as componentBeingDeleted() has then already
    // unregistered.
    if (covered != nullptr)
        covered->removeComponentListener (this);
}

void SaveWindow::open (const juce::String& prefill)
{
    confirming = false;
    // Sent without notification, so onTextChange stays quiet; the flag it would clear is already
    // reset above.
    editor.setText (prefill, juce::dontSendNotification);
    editor.selectAll();
    layout();
    setVisible (true);
    toFront (false);
    editor.grabKeyboardFocus();
}

void SaveWindow::dismiss()
{
    setVisible (false);
    confirming = false;
}

void SaveWindow::confirm()
{
    const auto name = clean ? clean (editor.getText()) : editor.getText().trim();
    // A name that cleans to nothing keeps the card open and returns to the field, so onSave is not
    // called with an empty name.
    if (name.isEmpty())
    {
        editor.grabKeyboardFocus();
        return;
    }
    // The first press on a taken name stops here and raises the question. The second finds
    // confirming set and falls through to onSave.
    if (exists && exists (name) && !confirming)
    {
        confirming = true;
        layout();
        editor.grabKeyboardFocus();
        return;
    }
    if (onSave)
        onSave (name);
    dismiss();
}

void SaveWindow::layout()
{
    const int x0 = (getWidth() - cardWidth) / 2;
    // Must agree with paint(), which centres a card of 106 with the question or 88 without. In a
    // height of 300 both get y0 = 106 without it, from (300 + 18 - 106) / 2 here and (300 - 88) /
    // 2 there; with it both get 97. The card's top edge is 20 above y0, and the buttons end 8
    // above its bottom edge in either state.
    const int y0 = (getHeight() + (confirming ? 0 : 18) - 106) / 2;
    editor.setBounds (x0 + 8, y0 + 22, 248, 16);
    const int y = y0 + 64 - (confirming ? 0 : 18);
    cancelButton.setBounds (x0 + 8, y, 52, 14);
    confirmButton.setBounds (x0 + 204, y, 52, 14);

    const juce::String label = confirming ? "replace" : "save";
    if (confirmButton.getText() != label)
    {
        confirmButton.setText (label);
        confirmButton.repaint();
    }
    repaint();
}

void SaveWindow::restyle()
{
    // The shared style goes on first and is then partly overridden: paint() draws the field's box
    // itself, so the editor's own background and outlines are made transparent.
    const auto& p = theme.palette;
    styleTextEditor (editor, theme, textHeight);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, p.fieldText);
    // Setting the colour id affects only text entered later; text already in the field has to be
    // recoloured separately.
    editor.applyColourToAllText (p.fieldText, true);
    editor.setTextToShowWhenEmpty (kind + " name", p.faint.withAlpha (static_cast<juce::uint8> (0xb2)));
    styledWith = p.fieldText;
}

void SaveWindow::paint (juce::Graphics& g)
{
    // The field's text colour serves as the mark of a changed theme: when it differs from the one
    // last applied, the editor is restyled before anything is drawn.
    if (theme.palette.fieldText != styledWith)
        restyle();
    const auto& p = theme.palette;

    const int w = getWidth(), h = getHeight();
    const int ch = confirming ? 106 : 88;
    const float x0 = static_cast<float> ((w - cardWidth) / 2);
    const float y0 = static_cast<float> ((h - ch) / 2);

    g.fillAll (p.paper.withAlpha (static_cast<juce::uint8> (0xb8)));

    const juce::Rectangle<float> card (x0, y0 - 20.0f, static_cast<float> (cardWidth),
                                       static_cast<float> (ch));
    riso::panelShadow (g, card, p.teal, 3.0f);
    g.setColour (p.panel);
    g.fillRoundedRectangle (card, 3.0f);
    g.setColour (p.keyInk);
    riso::roughStroke (
        g, roundedRectangle ({ x0 + 0.5f, y0 - 19.5f, 263.0f, static_cast<float> (ch) - 1.0f }, 3.0f));

    g.setColour (p.text);
    g.setFont (theme.font (10.89f));
    g.drawText (heading, juce::Rectangle<float> (x0 + 8.0f, y0 - 12.0f, 248.0f, 14.0f),
                juce::Justification::centredLeft, false);

    g.setColour (p.label);
    g.setFont (theme.font (9.68f));
    g.drawText ("name", juce::Rectangle<float> (x0 + 8.0f, y0 + 8.0f, 248.0f, 10.0f),
                juce::Justification::centredLeft, false);

    // Taken from the editor's bounds, so the drawn box follows whatever layout() decided.
    const auto fieldArea = editor.getBounds().toFloat();
    g.setColour (p.field);
    g.fillRoundedRectangle (fieldArea, 1.5f);
    g.setColour (p.keyInk);
    riso::roughStroke (
        g, roundedRectangle (fieldArea.withSize (fieldArea.getWidth() - 1.0f, fieldArea.getHeight() - 1.0f)
                                 .translated (0.5f, 0.5f),
                             1.5f));

    if (confirming)
    {
        // Cleaned the same way as in confirm(), so the sentence shows the name that would be
        // replaced and not the raw text.
        const auto name = clean ? clean (editor.getText()) : editor.getText().trim();
        g.setColour (p.title);
        g.setFont (theme.font (9.68f));
        g.drawText ("a " + kind + " called " + name + " already exists",
                    juce::Rectangle<float> (x0 + 8.0f, y0 + 46.0f, 248.0f, 10.0f),
                    juce::Justification::centredLeft, true);
    }
}

void SaveWindow::mouseDown (const juce::MouseEvent&)
{
    // The veil never closes the card: a stray click only returns to the field.
    editor.grabKeyboardFocus();
}

bool SaveWindow::keyPressed (const juce::KeyPress& key)
{
    // Covers the case where the card itself has the focus; the editor has its own escape handler.
    // Other keys return false and pass on to the parent.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        dismiss();
        return true;
    }
    return false;
}

void SaveWindow::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // The position is relative to the cover, so it stays 0, 0 wherever the cover moves. A changed
    // size reaches layout() through resized().
    setBounds (0, 0, c.getWidth(), c.getHeight());
}

void SaveWindow::componentBeingDeleted (juce::Component& c)
{
    // Forgetting the cover here keeps the destructor from touching a component that is gone.
    c.removeComponentListener (this);
    covered = nullptr;
}
} // namespace tolvar::ui
