#include "ui/Theme.h"

#include "util/BoundedXml.h"
#include "util/MakerFolder.h"
#include "util/Utf8Text.h"

#include <BinaryData.h>

#include <cstring>

namespace tolvar::ui
{
namespace
{
const char* const lightKey = "light";

// The shared file comes from every one of the maker's plug-ins and from people.
// The framework's loader would read it unchecked: its XML parser recurses per
// level and can loop on malformed text, its strings read past ill-formed UTF-8,
// and its binary format trusts a stored count of values. So the file must be
// safe XML in well-formed UTF-8 before the loader sees it (an empty file is no
// file). Message thread.
bool safeToLoad (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return true;
    if (file.getSize() > static_cast<juce::int64> (XmlLimits().maxBytes))
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return true; // unreadable now: the loader finds nothing either
    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    return isWellFormedUtf8 (text, size) && xmlSafeToParse (text, size);
}

// A file that is not safe to load is kept beside, as "<name>.unreadable", and
// the settings start from none; the next save writes a fresh file.
const juce::File& setAsideIfUnsafe (const juce::File& file)
{
    if (!safeToLoad (file))
        file.moveFileTo (file.getSiblingFile (file.getFileName() + ".unreadable"));
    return file;
}

juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

juce::PropertiesFile::Options Theme::settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "family";
    o.filenameSuffix = ".settings";
    o.folderName = "tolvar.music";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // Negative: nothing reaches the disk but through an explicit save.
    o.millisecondsBeforeSaving = -1;
    return o;
}

juce::File Theme::defaultSettingsFile()
{
    // JUCE's own default on Linux is ~/<folder>; the maker's folder lives with
    // the other per-user configuration instead.
    auto o = settingsOptions();
    return makerFolder().getChildFile (o.applicationName + o.filenameSuffix);
}

Theme::Theme (const juce::File& settingsFile)
    : settings (std::make_unique<juce::PropertiesFile> (setAsideIfUnsafe (settingsFile), settingsOptions()))
{
    light = true;
    sans = makeTypeface (BinaryData::TolvarSans_ttf, BinaryData::TolvarSans_ttfSize);
    serif = makeTypeface (BinaryData::TolvarSerifItalic_ttf, BinaryData::TolvarSerifItalic_ttfSize);

    reload();
    light = settings->getBoolValue (lightKey, true);
    palette = paletteFor (light);
}

Theme::~Theme()
{
    // PropertiesFile saves pending changes when destroyed; edits that were never
    // saved explicitly are dropped instead.
    settings->setNeedsToBeSaved (false);
}

Palette Theme::paletteFor (bool forLight) const
{
    auto p = Palette::defaults (forLight);
    const juce::String prefix = forLight ? "riso.light." : "riso.dark.";
    for (int i = 0; i < tokenCount(); ++i)
    {
        const auto key = prefix + tokenName (i);
        // Keys compare case-sensitively ("Paper" is not "paper"), each lookup
        // under the file's lock. The text is not validated: "ff" + text read as
        // hex keeps only its last eight digits.
        if (settings->containsKey (key))
            tokenColour (p, i) =
                juce::Colour (static_cast<juce::uint32> (("ff" + settings->getValue (key)).getHexValue32()));
    }
    p.applyFollows();
    return p;
}

juce::Font Theme::font (float height) const
{
    if (sans == nullptr)
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
    return juce::Font (sans).withHeight (height);
}

juce::Font Theme::titleFont (float height) const
{
    if (serif == nullptr)
        return juce::Font ("Times New Roman", "Italic", height);
    return juce::Font (serif).withHeight (height);
}

void Theme::reload()
{
    // PropertiesFile::reload alone merges the file into what is in memory, so
    // unsaved edits (and keys another plug-in removed) would survive it and be
    // written back by the next save.
    const juce::ScopedLock lock (settings->getLock());
    settings->clear();
    setAsideIfUnsafe (settings->getFile());
    settings->reload();
    settings->setNeedsToBeSaved (false);
}

bool Theme::toggleLight()
{
    reload();
    const bool next = !light;
    settings->setValue (lightKey, next);
    settings->save();
    light = next;
    palette = paletteFor (light);
    return light;
}
} // namespace tolvar::ui
