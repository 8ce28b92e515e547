/*
 * Draws a 560 by 560 sheet into an image for each palette and scale and saves each as a picture.
 * Most of it calls the look's drawing methods directly in design units under one scaling
 * transform, while the fields, the alert box and one menu are real JUCE components whose snapshots
 * are pasted in. Layer order matters: paper and dots first, then the samples, and the grain over
 * everything last. The theme is shared by reference, so its palette must be set before painting
 * starts, and the X error handler must be in place before the first window is made.
 */
#include "Pictures.h"

#include "ui/KitLookAndFeel.h"
#include "ui/Motion.h"
#include "ui/Riso.h"
#include "ui/Theme.h"
#include "ui/WindowHelpers.h"

#include <dlfcn.h>

#include <stdexcept>

// The look's vocabulary on one sheet per palette and scale: boxes, rough
// outlines, dot screens, grain, panel shadows, a popup menu with every kind of
// item, a tooltip, text buttons, text fields with and without focus, and the
// corner resizer.
namespace
{
using namespace tolvar::ui;

// Size in design units, multiplied by the scale for pixels: 560 at scale 3 gives 1680. The tooltip
// area in paintSheet repeats 560 as a literal and has to change along with these.
constexpr int sheetW = 560, sheetH = 560;

// A bare X server without a window manager lacks atoms that JUCE names when it
// makes a window; Xlib's default handler would end the program over them. JUCE
// loads Xlib itself, so the handler is set through the same library.
void tolerateXErrors()
{
    using Handler = int (*) (void*, void*);
    // If the library or the symbol is missing, nothing is changed. The handler applies to the
    // whole process and stays set after the sheet is done; Xlib ignores the value it returns.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
        if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

// The rough outline takes a path, so a rectangle that is filled directly needs this for its edge.
juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

// The y given is the top of a 12 unit high box, not a baseline; callers place their sample 16
// below it. The label colour and font stay set on g afterwards, so a caller sets its own before
// drawing more.
void caption (juce::Graphics& g, const Theme& theme, const juce::String& text, float x, float y)
{
    g.setColour (theme.palette.label);
    g.setFont (theme.font (9.68f));
    g.drawText (text, juce::Rectangle<float> (x, y, 200.0f, 12.0f), juce::Justification::centredLeft);
}

void paintPrimitives (juce::Graphics& g, const Theme& theme)
{
    const auto& p = theme.palette;

    caption (g, theme, "boxes: off, on, narrow on", 16, 14);
    riso::box (g, { 16, 30, 60, 22 }, p, false, 2.0f);
    riso::box (g, { 84, 30, 60, 22 }, p, true, 2.0f);
    riso::box (g, { 152, 30, 1.0f, 22 }, p, true, 2.0f);
    riso::box (g, { 160, 30, 22, 22 }, p, false, 11.0f);
    riso::box (g, { 188, 30, 22, 22 }, p, true, 11.0f);

    caption (g, theme, "rough outlines", 16, 62);
    g.setColour (p.keyInk);
    riso::roughStroke (g, roundedRect ({ 16, 78, 70, 40 }, 3.0f));
    juce::Path circle;
    circle.addEllipse (96, 78, 40, 40);
    riso::roughStroke (g, circle);
    juce::Path line;
    line.startNewSubPath (146, 118);
    line.lineTo (210, 78);
    riso::roughStroke (g, line);
    g.setColour (p.teal);
    juce::Path wave;
    wave.startNewSubPath (16, 140);
    // 48 steps of 4 run from x 16 to 208. At 0.4 radians a step that is 19.2 radians, about three
    // waves, swinging 10 either side of y 140.
    for (int i = 1; i <= 48; ++i)
        wave.lineTo (16.0f + 4.0f * static_cast<float> (i),
                     140.0f + 10.0f * std::sin (static_cast<float> (i) * 0.4f));
    riso::roughStroke (g, wave);

    caption (g, theme, "panel with shadow, dots, grain", 16, 160);
    const juce::Rectangle<float> panel (16, 176, 194, 80);
    // The shadow goes down before the fill, which covers the part under the panel. The grain lies
    // on the fill but below the outline, the text and the dots.
    riso::panelShadow (g, panel, p.teal, 3.0f);
    g.setColour (p.panel);
    g.fillRoundedRectangle (panel, 3.0f);
    riso::fillGrain (g, panel, p.light);
    g.setColour (p.keyInk);
    riso::roughStroke (g, roundedRect (panel.reduced (0.5f), 3.0f));
    g.setColour (p.title);
    g.setFont (theme.titleFont (20.8f));
    g.drawText ("orvella lumen", panel.reduced (8, 4).removeFromTop (26), juce::Justification::centredLeft);
    g.setColour (p.text);
    g.setFont (theme.font (10.89f));
    g.drawText ("dots of the paper, grain over all",
                panel.reduced (8, 4).withTrimmedTop (28).removeFromTop (14),
                juce::Justification::centredLeft);
    riso::fillDots (g, { 24, 226, 80, 22 }, p.keyInk, 2.4f, 0.5f);
    riso::fillDots (g, { 112, 226, 90, 22 }, p.lfo[0], 2.4f, 0.5f);

    caption (g, theme, "inks", 16, 264);
    const juce::Colour inks[] = { p.keyInk, p.teal,  p.pink,  p.violet, p.yellow,
                                  p.lfo[2], p.label, p.value, p.faint };
    // The count matches the inks array by hand, so a new ink needs both changed. A step of 21.5
    // leaves 5.5 between swatches, and the ninth ends at x 204.
    for (int i = 0; i < 9; ++i)
    {
        const juce::Rectangle<float> swatch (16.0f + 21.5f * static_cast<float> (i), 280, 16, 16);
        g.setColour (inks[i]);
        g.fillRoundedRectangle (swatch, 1.5f);
        g.setColour (p.keyInk);
        riso::roughStroke (g, roundedRect (swatch.reduced (0.5f), 1.5f));
    }
}

// A popup menu painted the way JUCE's menu window paints it, item by item.
void paintMenu (juce::Graphics& g, KitLookAndFeel& lnf, juce::Rectangle<int> area)
{
    // Restores the origin on return, so the shift to the menu's corner does not move what the
    // caller draws next.
    juce::Graphics::ScopedSaveState save (g);
    g.setOrigin (area.getPosition());
    lnf.drawPopupMenuBackground (g, area.getWidth(), area.getHeight());
    struct Item
    {
        const char* text;
        const char* shortcut;
        bool separator, active, highlighted, ticked, subMenu, header;
    };
    // The flags are positional, in the order of the struct's fields. The rows include mixed
    // states, such as an inactive item that is highlighted and an active one both ticked and
    // highlighted.
    const Item items[] = {
        { "factory", "", false, true, false, false, false, true },
        { "ghent", "", false, true, false, true, false, false },
        { "trieste", "", false, true, true, false, false, false },
        { "init", "ctrl+r", false, true, false, false, false, false },
        { "", "", true, true, false, false, false, false },
        { "user patches", "", false, true, false, false, true, false },
        { "a very long patch name that does not fit at all", "", false, true, false, false, false, false },
        { "inactive ticked", "", false, false, false, true, false, false },
        { "inactive", "", false, false, true, false, false, false },
        { "ticked and lit", "", false, true, true, true, false, false },
    };
    int y = 4;
    const int w = area.getWidth();
    for (const auto& item : items)
    {
        // Rows stack by their own height: the separator starts at 84 and takes 7, so the next item
        // starts at 91.
        const int h = item.separator ? 7 : 20;
        // A header has a drawing method of its own, so its other flags are not used.
        if (item.header)
            lnf.drawPopupMenuSectionHeader (g, { 0, y, w, h }, item.text);
        else
            lnf.drawPopupMenuItem (g, { 0, y, w, h }, item.separator, item.active, item.highlighted,
                                   item.ticked, item.subMenu, item.text, item.shortcut, nullptr, nullptr);
        y += h;
    }
}

struct Fields : juce::Component
{
    Fields (Theme& theme, KitLookAndFeel& lnf)
    {
        setLookAndFeel (&lnf);
        for (auto* e : { &plain, &focused, &readOnly, &disabled })
        {
            addAndMakeVisible (*e);
            styleTextEditor (*e, theme, 8.47f);
            e->setIndents (3, 1);
        }
        // The texts go in after the styling, because a juce::TextEditor applies a changed font or
        // text colour only to text inserted later.
        plain.setText ("ece5d6");
        focused.setText ("ff4fa3");
        readOnly.setText ("read only");
        readOnly.setReadOnly (true);
        disabled.setText ("disabled");
        disabled.setEnabled (false);
        addAndMakeVisible (resizer);
        // Setting the size calls resized(), which places the children. With the component not
        // opaque, the gaps between the fields stay clear in the snapshot and the sheet's paper
        // shows through.
        setSize (250, 40);
        setOpaque (false);
    }
    // The look belongs to the caller, so the pointer to it is dropped before this component goes.
    ~Fields() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        plain.setBounds (0, 0, 56, 16);
        focused.setBounds (64, 0, 56, 16);
        readOnly.setBounds (128, 0, 56, 16);
        disabled.setBounds (192, 0, 56, 16);
        resizer.setBounds (getWidth() - 16, getHeight() - 16, 16, 16);
    }

    juce::TextEditor plain, focused, readOnly, disabled;
    // Declared before the resizer, which keeps a pointer to it, so it is built first and destroyed
    // last.
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer{ this, &constrainer };
};

// Opens a menu on the X server through JUCE's own menu code and takes a picture
// of its window.
juce::Image realMenu (KitLookAndFeel& lnf, float scale)
{
    juce::PopupMenu sub;
    sub.addItem (10, "bright");
    juce::PopupMenu menu;
    menu.addSectionHeader ("factory");
    menu.addItem (1, "ghent", true, true);
    menu.addItem (2, "trieste");
    menu.addItem (3, "init", true, false);
    menu.addSeparator();
    menu.addSubMenu ("user patches", sub);
    menu.addItem (4, "not here", false, false);
    menu.setLookAndFeel (&lnf);
    // This returns at once; the window comes up while the message loop below runs.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 300, 300, 10, 10 }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    juce::Image snap;
    // Every visible desktop window gets the keys and the last one found is kept. The windows of
    // the fields and the alert box must therefore be gone by now, which their scopes in paintSheet
    // ensure.
    auto& desk = juce::Desktop::getInstance();
    for (int i = 0; i < desk.getNumComponents(); ++i)
        if (auto* c = desk.getComponent (i); c->isVisible() && c->getWidth() > 0)
        {
            // The down key highlights the first item, as a user's keyboard would.
            c->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            c->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            snap = c->createComponentSnapshot (c->getLocalBounds(), true, scale);
        }
    // The loop runs once more so the menu's windows can close while lnf is still alive. One left
    // open would also be found by the next sheet's search.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The image stays invalid if no window was found. Throwing here, after the menus are
    // dismissed, stops the run instead of leaving a blank patch on the sheet.
    if (!snap.isValid())
        throw std::runtime_error ("the popup menu did not open");
    return snap;
}

juce::Image paintSheet (Theme& theme, float scale)
{
    KitLookAndFeel lnf (theme);
    const auto& p = theme.palette;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (sheetW * scale),
                       juce::roundToInt (sheetH * scale), true);
    juce::Graphics g (image);
    // From here on coordinates are design units, whatever the scale.
    g.addTransform (juce::AffineTransform::scale (scale));

    g.fillAll (p.paper);
    riso::fillDots (g, { 0, 0, sheetW, sheetH }, p.dots, 2.4f, 0.5f);

    paintPrimitives (g, theme);

    caption (g, theme, "popup menu", 236, 14);
    paintMenu (g, lnf, { 236, 30, 170, 190 });

    caption (g, theme, "tooltips", 420, 14);
    for (auto [text, y] : { std::pair<const char*, int>{ "cutoff 1.2 khz", 30 }, { "drag to assign", 58 } })
    {
        // Only the size is used; the position comes from setOrigin below.
        const auto b = lnf.getTooltipBounds (text, { 0, 0 }, { 0, 0, 560, 560 });
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin ({ 420, y });
        lnf.drawTooltip (g, text, b.getWidth(), b.getHeight());
    }

    caption (g, theme, "fields: plain, focused, read-only, disabled; buttons", 236, 236);
    {
        // The fields live in a real window so the focused one can hold focus.
        Fields fields (theme, lnf);
        // The order counts: a component can take the keyboard focus only once it is on the desktop
        // and visible.
        fields.addToDesktop (juce::ComponentPeer::windowHasTitleBar |
                             juce::ComponentPeer::windowAppearsOnTaskbar);
        fields.setVisible (true);
        fields.focused.grabKeyboardFocus();
        const auto snap = fields.createComponentSnapshot (fields.getLocalBounds(), true, scale);
        juce::Graphics::ScopedSaveState save (g);
        // The snapshot is already in scaled pixels, so the sheet's scale is undone to avoid
        // enlarging it twice. At scale 3, snapshot pixel 30 becomes 10 + 236 = 246 units, which is
        // sheet pixel 738: 30 past the corner at 708. The alert box and the real menu are pasted
        // the same way.
        g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated (236.0f, 252.0f));
        g.drawImageAt (snap, 0, 0);
    }

    caption (g, theme, "text buttons: off, hovered, pressed, on, on hovered", 236, 300);
    {
        struct State
        {
            const char* text;
            bool on, over, down;
        };
        const State states[] = { { "save", false, false, false },
                                 { "save", false, true, false },
                                 { "save", false, false, true },
                                 { "replace", true, false, false },
                                 { "replace", true, true, false } };
        float x = 236.0f;
        // The buttons are never shown. Hovered and pressed are passed as arguments, so no mouse is
        // needed, while on is read from the button's toggle state.
        for (const auto& st : states)
        {
            juce::TextButton button (st.text);
            button.setSize (58, 24);
            button.setToggleState (st.on, juce::dontSendNotification);
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (juce::Point<float> (x, 316.0f).toInt());
            lnf.drawButtonBackground (g, button, juce::Colours::red, st.over, st.down);
            lnf.drawButtonText (g, button, st.over, st.down);
            x += 64.0f;
        }
    }

    caption (g, theme, "alert box", 16, 388);
    {
        juce::AlertWindow alert ("replace?", "a patch called ghent exists already.",
                                 juce::MessageBoxIconType::NoIcon);
        // Set before the buttons are added, since each added button lays the box out again and the
        // snapshot uses the resulting bounds.
        alert.setLookAndFeel (&lnf);
        alert.addButton ("replace", 1);
        alert.addButton ("cancel", 0);
        const auto snap = alert.createComponentSnapshot (alert.getLocalBounds(), true, scale);
        alert.setLookAndFeel (nullptr);
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated (16.0f, 404.0f));
        g.drawImageAt (snap, 0, 0);
    }

    caption (g, theme, "a real popup menu", 400, 356);
    {
        const auto snap = realMenu (lnf, scale);
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated (400.0f, 372.0f));
        g.drawImageAt (snap, 0, 0);
    }

    // Comes last so that the pasted snapshots get the grain too.
    riso::fillGrain (g, { 0, 0, sheetW, sheetH }, p.light);
    return image;
}
} // namespace

ORVELLA_PICTURES (look)
{
    // Pictures never depend on the desktop's animation setting.
    Motion::setSource ([] { return true; });
    tolerateXErrors();
    Theme theme;
    for (bool light : { true, false })
    {
        // Both are set together: the colours come from the palette, and paintSheet reads the
        // palette's own light flag for the grain.
        theme.light = light;
        theme.palette = theme.paletteFor (light);
        // Two scales for each palette give four files, from look-light-1x to look-dark-3x.
        for (float scale : { 1.0f, 3.0f })
            pictures::save (paintSheet (theme, scale), out,
                            juce::String ("look-") + (light ? "light" : "dark") + "-" +
                                juce::String (int (scale)) + "x");
    }
    // The source is shared by the whole program, so it is cleared for the pictures that run after
    // this one.
    Motion::setSource ({});
}
