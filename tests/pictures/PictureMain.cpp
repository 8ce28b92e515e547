/*
 * Runs the registered sheets from main and turns their exceptions into an exit code. Registration
 * objects fill the table of painters during static initialisation, before main has started JUCE,
 * so a painter may rely on a running GUI library but a registration may not. Painters reach the
 * disk through snapshot and then save.
 */
#include "Pictures.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace
{
std::map<juce::String, pictures::Painter>& sheets()
{
    // Built on first use, so registrations in other files find a live map whatever order static
    // initialisation takes.
    static std::map<juce::String, pictures::Painter> all;
    return all;
}
} // namespace

namespace pictures
{
Registration::Registration (const char* name, Painter painter)
{
    sheets()[name] = std::move (painter);
}

void save (const juce::Image& image, const juce::File& outDir, const juce::String& name)
{
    auto file = outDir.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the previous picture has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}

juce::Image snapshot (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}
} // namespace pictures

// Usage: orvella_pictures OUT_DIR [SHEET ...]
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Pictures never ask the maker's site about updates: an address that may not
    // be fetched turns the check off.
    ::setenv ("TOLVAR_UPDATES_URL", "off", 1);
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT_DIR [SHEET ...]\nsheets:", argv[0]);
        for (auto& [name, painter] : sheets())
            std::fprintf (stderr, " %s", name.toRawUTF8());
        std::fprintf (stderr, "\n");
        return 1;
    }
    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.createDirectory();

    // An empty list selects every sheet.
    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    int failures = 0;
    for (auto& [name, painter] : sheets())
    {
        if (! wanted.isEmpty() && ! wanted.contains (name))
            continue;
        try
        {
            painter (out);
            std::printf ("painted %s\n", name.toRawUTF8());
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "sheet %s failed: %s\n", name.toRawUTF8(), e.what());
            // A sheet that throws is counted, and the ones after it still run.
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
