#pragma once

#include "ui/Riso.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The picture program paints every piece of the editor into PNG files so that
// they can be looked at. Each sheet registers itself from its own file:
//
//     ORVELLA_PICTURES (knobs) { pictures::save (image, out, "knob-light"); }
//
// and the program runs them all (or those named on its command line).
namespace pictures
{
using Painter = std::function<void (const juce::File& outDir)>;

struct Registration
{
    Registration (const char* name, Painter painter);
};

// Writes the image as <outDir>/<name>.png; a failed write is an error of the run.
void save (const juce::Image& image, const juce::File& outDir, const juce::String& name);

// Paints a component (and its children) at the given scale into an image.
juce::Image snapshot (juce::Component& component, float scale = 1.0f);

// The editor's paper for a sheet's pieces to lie on, as the editor's root draws
// it: paper and dots, then what `under` adds (panel shadows, a title), the
// children, and grain over everything. Message thread only.
struct Board : juce::Component
{
    using Under = std::function<void (juce::Graphics&, Board&)>;

    explicit Board (tolvar::ui::Theme& t, Under u = {}) : theme (t), under (std::move (u)) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (theme.palette.paper);
        tolvar::ui::riso::fillDots (g, getLocalBounds().toFloat(), theme.palette.dots);
        if (under)
            under (g, *this);
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        tolvar::ui::riso::fillGrain (g, getLocalBounds().toFloat(), theme.palette.light);
    }

    tolvar::ui::Theme& theme;
    Under under;
};

// A mouse event at a point of the component, as if the main mouse were there,
// for driving hover and press states without a pointer.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

// The first component of type T in a tree, depth first; null when there is none.
template <typename T> T* find (juce::Component& c)
{
    if (auto* hit = dynamic_cast<T*> (&c))
        return hit;
    for (auto* child : c.getChildren())
        if (auto* hit = find<T> (*child))
            return hit;
    return nullptr;
}
} // namespace pictures

#define ORVELLA_PICTURES_CAT2(a, b) a##b
#define ORVELLA_PICTURES_CAT(a, b) ORVELLA_PICTURES_CAT2 (a, b)
#define ORVELLA_PICTURES(name)                                                                  \
    static void ORVELLA_PICTURES_CAT (paintSheet_, name) (const juce::File& out);              \
    static const pictures::Registration ORVELLA_PICTURES_CAT (sheet_, name) (                  \
        #name, &ORVELLA_PICTURES_CAT (paintSheet_, name));                                     \
    static void ORVELLA_PICTURES_CAT (paintSheet_, name) ([[maybe_unused]] const juce::File& out)
