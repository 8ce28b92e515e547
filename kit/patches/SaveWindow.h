#pragma once

#include "ui/SmallButton.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvar::ui
{
// The card that asks for a name before something is saved: a veil over the
// component it covers, a name field, "cancel" and "save". A name that exists
// already turns "save" into "replace" with a sentence saying so; a second press
// saves, any edit asks again. Reused for every save. Message thread only. Owns
// its field and buttons; follows the size of the component it covers and forgets
// it when that goes.
class SaveWindow : public juce::Component, private juce::ComponentListener
{
public:
    SaveWindow (Theme& theme, juce::Component& cover, juce::String heading, juce::String kind);
    ~SaveWindow() override;

    // Typed text to the name saved under; trims white space unless replaced.
    std::function<juce::String (const juce::String&)> clean;
    // Whether saving under a name needs the replace question first.
    std::function<bool (const juce::String&)> exists;
    std::function<void (const juce::String&)> onSave;

    // Shows the card with the field holding the text, all of it selected.
    void open (const juce::String& prefill);
    void confirm();
    void dismiss();
    void layout();
    void restyle();

    bool isConfirming() const noexcept { return confirming; }
    juce::TextEditor& field() noexcept { return editor; }
    SmallButton& cancel() noexcept { return cancelButton; }
    SmallButton& confirmer() noexcept { return confirmButton; }

    void paint (juce::Graphics&) override;
    void resized() override { layout(); }
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    const juce::String heading, kind;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;

    Theme& theme;
    juce::Component* covered = nullptr;
    juce::TextEditor editor;
    SmallButton cancelButton, confirmButton;
    bool confirming = false;
    juce::Colour styledWith;

    JUCE_DECLARE_NON_COPYABLE (SaveWindow)
};
} // namespace tolvar::ui
