#include "Pictures.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "support/TempMakerFolder.h"
#include "ui/PalettePanel.h"
#include "ui/Panel.h"
#include "ui/Riso.h"
#include "ui/SignatureView.h"
#include "ui/TitleView.h"
#include "updates/UpdateLink.h"
#include "updates/VersionList.h"

#include <cstdlib>

// The palette editor open where the editor shows it (over the visualizer), with
// the editor's lower panels and the signature row with the update link, at three
// times the design size, in the light and the dark palette; then the same with
// retyped colours, and the link plain and under the pointer.
namespace
{
using namespace tolvar::ui;

void paintSheet (bool light, bool retyped, const juce::File& out, const juce::String& name)
{
    juce::TemporaryFile settings (".settings");
    Theme theme (settings.getFile());
    if (retyped)
    {
        // Colours a user might pick: a warmer paper, a deep blue key ink, an orange teal.
        theme.settings->setValue ("riso.light.paper", "f3e3c8");
        theme.settings->setValue ("riso.light.key ink", "1d2a6b");
        theme.settings->setValue ("riso.light.teal", "e0602a");
        theme.settings->setValue ("riso.dark.paper", "1a1426");
        theme.settings->setValue ("riso.dark.key ink", "f0e2b6");
        theme.settings->setValue ("riso.dark.teal", "ff8a3d");
    }
    theme.light = light;
    theme.palette = theme.paletteFor (light);

    pictures::Board board (theme,
                           [] (juce::Graphics& g, pictures::Board& b)
                           {
                               paintPanelShadows (g, b, b);
                               g.setColour (b.theme.palette.title);
                               g.setFont (b.theme.titleFont (20.8f));
                               g.drawText ("orvella lumen", 12, 10, 320, 24,
                                           juce::Justification::centredLeft);
                           });
    board.setSize (560, 560);
    std::vector<std::unique_ptr<Panel>> panels;
    const auto panel = [&] (const char* title, int x, int y, int w, int box)
    {
        panels.push_back (std::make_unique<Panel> (theme, title));
        panels.back()->lfoBox = box;
        board.addAndMakeVisible (*panels.back());
        panels.back()->setBounds (x, y, w, 93);
    };
    panel ("", 12, 42, 536, -1); // where the visualizer is
    panel ("carrier", 12, 336, 192, -1);
    panel ("", 212, 336, 216, -1);
    panel ("output", 436, 336, 112, -1);
    panel ("lfo 1", 12, 437, 264, 0);
    panel ("lfo 2", 284, 437, 264, 1);
    panels.front()->setSize (536, 286);

    SignatureView signature (theme);
    board.addAndMakeVisible (signature);
    signature.setBounds (440, 535, 100, 16);
    UpdateLink link (theme);
    board.addChildComponent (link);
    link.placeBeside (560, 535, 16);
    if (light == retyped)
        link.mouseEnter (pictures::mouseEventAt (link, { 10, 8 }));

    PalettePanel palette (theme);
    board.addAndMakeVisible (palette);
    palette.setBounds (12, 42, 536, 185);
    pictures::save (pictures::snapshot (board, 3.0f), out, name);
}

// The real editor at its default size with the palette opened by the
// signature's click, in the palette the shared file holds and then the other.
void paintEditor (const juce::File& out)
{
    OrvellaProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    pictures::find<SignatureView> (*editor)->onClick();
    for (const char* name : { "palette-editor-light", "palette-editor-dark" })
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        pictures::save (pictures::snapshot (*editor), out, name);
        pictures::find<TitleView> (*editor)->onClick();
    }
}
} // namespace

ORVELLA_PICTURES (palette)
{
    // The link shows only while a newer version is known: a cache of today that
    // names one, in a maker's folder of the sheet's own, and no fetch.
    testing_support::TempMakerFolder maker;
    ::setenv ("TOLVAR_UPDATES_URL", "none", 1);
    tolvar::Updates::cacheFile().getParentDirectory().createDirectory();
    tolvar::Updates::cacheFile().replaceWithText (tolvar::updates::cacheText (
        tolvar::updates::today(), tolvar::updates::parseObject ("{\"orvella\": \"1.1.0\"}")));

    paintSheet (true, false, out, "palette-light");
    paintSheet (false, false, out, "palette-dark");
    paintSheet (true, true, out, "palette-light-retyped");
    paintSheet (false, true, out, "palette-dark-retyped");
    paintEditor (out);
    ::unsetenv ("TOLVAR_UPDATES_URL");
}
