#include "Pictures.h"

#include "PluginProcessor.h"
#include "patches/PresetBar.h"
#include "ui/Panel.h"
#include "ui/Riso.h"
#include "ui/SmallButton.h"

// The patch bar and its save card, on the editor's paper at four times the
// design size, in the light and the dark palette: the bar as the editor shows it
// (with reset) and without reset, the card asking for a name and the card asking
// whether to replace a patch.
namespace
{
using namespace tolvar::ui;

void paintSheet (OrvellaProcessor& processor, bool light, const juce::File& out, const juce::String& name)
{
    juce::TemporaryFile settings (".settings");
    Theme theme (settings.getFile());
    theme.light = light;
    theme.palette = theme.paletteFor (light);

    // Something of the editor under the veil.
    const auto editorUnder = [] (juce::Graphics& g, pictures::Board& b)
    {
        g.setColour (b.theme.palette.panel);
        g.fillRoundedRectangle ({ 12.0f, 40.0f, 250.0f, 150.0f }, 3.0f);
        g.fillRoundedRectangle ({ 298.0f, 40.0f, 250.0f, 150.0f }, 3.0f);
        g.setColour (b.theme.palette.title);
        g.setFont (b.theme.titleFont (22.0f));
        g.drawText ("orvella lumen", 20, 8, 200, 28, juce::Justification::centredLeft);
    };

    PresetStore store ("orvella lumen", processor.apvts);
    store.shipped = PresetStore::shippedPatches();
    store.setCurrent ("live/warm pad");

    // The bars.
    {
        pictures::Board board (theme, editorUnder);
        board.setSize (560, 80);
        PresetBar bar (theme, store);
        bar.showReset = true;
        bar.resetButton.setVisible (true);
        board.addAndMakeVisible (bar);
        bar.setBounds (348, 15, 200, 16);

        PresetStore factory ("orvella lumen", processor.apvts);
        PresetBar plain (theme, factory);
        board.addAndMakeVisible (plain);
        plain.setBounds (348, 50, 200, 16);
        store.setCurrent ("ghent");
        plain.timerCallback();
        store.setCurrent ("live/warm pad");
        bar.timerCallback();
        pictures::save (pictures::snapshot (board, 4.0f), out, name + "-bar");
    }

    // The card: asking, then asking to replace.
    for (const bool replace : { false, true })
    {
        pictures::Board board (theme, editorUnder);
        board.setSize (560, 230);
        PresetBar bar (theme, store);
        board.addAndMakeVisible (bar);
        bar.setBounds (348, 15, 200, 16);
        bar.askName();
        auto& card = *bar.saveWindow;
        card.exists = [] (const juce::String&) { return true; };
        if (replace)
        {
            card.field().setText ("live/night drive", juce::dontSendNotification);
            card.confirm();
        }
        pictures::save (pictures::snapshot (board, 4.0f), out, name + (replace ? "-replace" : "-save"));
        card.dismiss();
    }
}
} // namespace

ORVELLA_PICTURES (patches)
{
    OrvellaProcessor processor;
    paintSheet (processor, true, out, "patches-light");
    paintSheet (processor, false, out, "patches-dark");
}
