/*
 * Checks how panels cast their shadows and take the mouse. The shadows are painted by one call for
 * a whole component tree, in the colour the panel gives, and pixels are counted in the image; the
 * click is made in a real window.
 */
#include "ui/Panel.h"
#include "ControlFixture.h"

using testing_support::ControlFixture;
using testing_support::DesktopWindow;
using tolvar::ui::Panel;

TEST_F (ControlFixture, PanelShadowsFollowVisibilityThroughTheWholeTree)
{
    const auto& pal = theme.palette;
    juce::Component root, shown, hidden, inner;
    root.setBounds (0, 0, 300, 200);
    for (auto* c : { &shown, &hidden })
        root.addAndMakeVisible (c);
    shown.setBounds (10, 10, 280, 80);
    hidden.setBounds (10, 100, 280, 80);
    hidden.setVisible (false);
    shown.addAndMakeVisible (inner);
    inner.setBounds (10, 10, 200, 60);

    Panel nested (theme, "nested"), inHidden (theme, "hidden"), onRoot (theme, "lfo 2");
    inner.addAndMakeVisible (nested); // two levels below root
    nested.setBounds (10, 10, 100, 40);
    // This panel is itself marked visible and only its parent is hidden, so looking at the panel's
    // own flag would not be enough to leave out its shadow.
    hidden.addAndMakeVisible (inHidden);
    inHidden.setBounds (10, 10, 100, 40);
    root.addAndMakeVisible (onRoot);
    onRoot.setBounds (180, 120, 100, 40);
    onRoot.lfoBox = 1;

    juce::Image image (juce::Image::ARGB, 300 * 4, 200 * 4, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        tolvar::ui::paintPanelShadows (g, root, root);
    }
    // The shadow shows in the band right of each panel (root coordinates).
    const float scale = 4.0f;
    // The offsets add up to (30, 30) in the root, so the 100 x 40 panel ends at x = 130 and the
    // band starts there. The one placed directly on the root ends at 180 + 100 = 280.
    EXPECT_GT (testing_support::pixelsNear (image, { 130, 32, 3, 40 }, scale, pal.teal), 0)
        << "nested two levels down";
    EXPECT_EQ (testing_support::pixelsNear (image, { 20, 110, 280, 60 }, scale, pal.teal), 0)
        << "hidden container";
    EXPECT_GT (testing_support::pixelsNear (image, { 280, 122, 3, 40 }, scale, pal.lfo[1]), 0) << "LFO box 1";
    EXPECT_EQ (testing_support::pixelsNear (image, { 280, 122, 3, 40 }, scale, pal.teal), 0);
}

TEST_F (ControlFixture, PanelShadowColourIsTealOrTheBoxesLfo)
{
    const auto& pal = theme.palette;
    Panel panel (theme, "carrier");
    // No box, -1, means teal. Box 7 is beyond the four LFO colours and still has to give lfo[3]
    // instead of reading past them.
    const std::pair<int, juce::Colour> cases[] = {
        { -1, pal.teal }, { 0, pal.lfo[0] }, { 1, pal.lfo[1] }, { 7, pal.lfo[3] }
    };
    for (const auto& [box, colour] : cases)
    {
        panel.lfoBox = box;
        EXPECT_EQ (panel.shadowColour(), colour) << box;
    }
}

TEST_F (ControlFixture, APanelLetsClicksThroughToWhatLiesBehind)
{
    DesktopWindow window (300, 120, 1.0f);
    struct Catcher : juce::Component
    {
        int presses = 0;
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
    } behind;
    Panel panel (theme, "output");
    window.add (behind, { 0, 0, 300, 120 });
    window.add (panel, { 20, 20, 112, 93 });
    // The point is (70, 70) on the surface, inside both components. The panel was added last and
    // lies in front, so it has to decline the press.
    window.click (panel, { 50, 50 });
    EXPECT_EQ (behind.presses, 1);
}
