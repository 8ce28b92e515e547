#pragma once

#include "support/DesktopInput.h"
#include "support/ParameterTreeFixture.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace testing_support
{
// The plug-in's parameter tree with a host listening to it, a theme and a real
// window: what every control test stands on.
struct ControlFixture : public ::testing::Test
{
    void SetUp() override
    {
        ORVELLA_NEEDS_DESKTOP();
        // Whatever this desktop says, the tests decide about motion.
        tolvar::ui::Motion::setSource ([] { return false; });
    }
    void TearDown() override { tolvar::ui::Motion::setSource ({}); }

    ParameterTree tree;
    HostWatch host{ tree.processor };
    // A settings file of the test's own, never the user's.
    juce::TemporaryFile settings{ ".settings" };
    tolvar::ui::Theme theme{ settings.getFile() };

    // Sets a parameter in its own units outside any control, then forgets what
    // the host saw of it.
    void setFromHost (const juce::String& id, float value)
    {
        tree.set (id, value);
        host.reset();
    }
    float valueOf (const juce::String& id) { return tree.raw (id)->load(); }
};

// Paints a control the way its window would, at a scale, and returns the picture.
inline juce::Image paintOf (juce::Component& c, float scale = 4.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Pixels in an area of the picture (in the control's units) whose colour lies
// within a tolerance of the given one on every channel.
inline int pixelsNear (const juce::Image& image, juce::Rectangle<float> area, float scale,
                       juce::Colour colour, int tolerance = 24)
{
    const auto px = (area * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int n = 0;
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance &&
                std::abs (c.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (c.getBlue() - colour.getBlue()) <= tolerance && c.getAlpha() > 200)
                ++n;
        }
    return n;
}

// Turns the system's reduced-motion answer on for one scope.
struct ReducedMotion
{
    explicit ReducedMotion (bool on)
    {
        tolvar::ui::Motion::setSource ([on] { return on; });
    }
    ~ReducedMotion()
    {
        tolvar::ui::Motion::setSource ([] { return false; });
    }
};
} // namespace testing_support
