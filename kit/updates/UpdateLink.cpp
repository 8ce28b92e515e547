/*
 * Shows or hides a clickable line of text according to what the shared Updates reports. A
 * one-second timer asks for a newer version on the message thread, so the fetch thread never
 * touches the component. Enter and exit set a hover flag that paint reads for colour and
 * underline, and a release hands the fixed page to the opener.
 */
#include "updates/UpdateLink.h"

namespace tolvar::ui
{
namespace
{
constexpr float textHeight = 8.47f;

UpdateLink::Opener& opener()
{
    // One opener serves every link in the process; it starts empty, which mouseUp takes as the
    // default browser.
    static UpdateLink::Opener o;
    return o;
}
} // namespace

UpdateLink::UpdateLink (Theme& t) : theme (t)
{
    setTitle (text);
    setTooltip (juce::String ("a new version is in your downloads at ") + Updates::makerSite);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setVisible (false);
    startTimer (1000);
    // A cache that already names a newer version shows the link at once.
    timerCallback();
}

UpdateLink::~UpdateLink()
{
    stopTimer();
}

void UpdateLink::setOpener (Opener o)
{
    opener() = std::move (o);
}

void UpdateLink::placeBeside (int newRight, int newTop, int newHeight)
{
    right = newRight;
    top = newTop;
    height = newHeight;
    const int w = juce::roundToInt (theme.font (textHeight).getStringWidthFloat (text));
    // With right 500 and a text width of 60, x is 350 and the box 68 wide, ending at 418.
    setBounds (right - w - 90, top, w + 8, height);
}

void UpdateLink::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void UpdateLink::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void UpdateLink::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the link and released outside opens nothing.
    if (!getLocalBounds().toFloat().contains (e.position))
        return;
    // Always the fixed page: nothing from the version list decides where the browser goes.
    const juce::URL page (Updates::downloadsPage);
    if (opener())
        opener() (page);
    else
        page.launchInDefaultBrowser();
}

void UpdateLink::visibilityChanged()
{
    // Undoes a show from elsewhere while no newer version is known. The nested call ends at once,
    // since isVisible is then false.
    if (isVisible() && updates->newerVersion().isEmpty())
        setVisible (false);
}

void UpdateLink::timerCallback()
{
    const bool show = updates->newerVersion().isNotEmpty();
    if (show != isVisible())
        setVisible (show);
}

void UpdateLink::paint (juce::Graphics& g)
{
    auto colour = theme.palette.focus;
    if (hovered)
        colour = colour.withMultipliedBrightness (theme.palette.light ? 0.8f : 1.2f);
    const auto font = theme.font (textHeight);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), juce::Justification::centredRight, false);
    if (hovered)
    {
        const float t = font.getStringWidthFloat (text);
        const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
        g.fillRect (w - t, h / 2.0f + font.getHeight() / 2.0f, t, 1.0f);
    }
}
} // namespace tolvar::ui
