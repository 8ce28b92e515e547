#include "patches/PresetStore.h"

#include "FactoryPatches.h"
#include "lfo/Bank.h"
#include "patches/PresetMorph.h"
#include "util/BoundedXml.h"
#include "util/MakerFolder.h"
#include "util/TextNumbers.h"
#include "util/Utf8Text.h"

#include <cmath>
#include <cstdio>

namespace tolvar::ui
{
namespace
{
const juce::Identifier presetNameId{ "presetName" };
const juce::Identifier lfoLinksId{ "lfoLinks" };

// Characters no part of a patch name keeps: path and shell syntax, and what some
// file systems refuse.
constexpr const char* unsafeCharacters = "\"#@,;:<>*^|?\\/";
constexpr int maxPartCharacters = 128;
// Linux file names are limited to 255 bytes, and a part may become a file name
// with ".patch" appended.
constexpr int maxPartBytes = 255 - 6;
// Linux's PATH_MAX, with its terminating zero.
constexpr size_t maxPathBytes = 4096;

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            out += c;
    }
    return out;
}

// A part longer than the limit keeps a short extension-like tail (a "." within
// its last 11 characters and what follows) and as much of its start as fits.
juce::String shortened (const juce::String& part)
{
    const int length = part.length();
    const int dot = part.lastIndexOfChar ('.');
    const auto tail = (dot >= 0 && dot >= length - 11) ? part.substring (dot) : juce::String();
    auto head = part.substring (0, part.length() - tail.length());

    if (part.length() > maxPartCharacters)
        head = head.substring (0, maxPartCharacters - tail.length());
    while (head.isNotEmpty() && head.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8() > maxPartBytes)
        head = head.dropLastCharacters (1);
    return head + tail;
}

// The parser reads a document cut short as far as it goes; a patch must instead
// be whole, its text ending where its root element closes.
bool endsItsRoot (const juce::String& text, const juce::XmlElement& root)
{
    const auto end = text.trimEnd();
    const auto tag = root.getTagName();
    if (root.getNumChildElements() == 0 && end.endsWith ("/>") &&
        end.lastIndexOfChar ('<') == end.lastIndexOf ("<" + tag))
        return true;
    return end.getLastCharacters (tag.length() + 64).removeCharacters (" \t\r\n").endsWith ("</" + tag + ">");
}

bool isFinite (double v) noexcept
{
    return std::isfinite (v);
}

// A stored value to the parameter's normalised position: limited to the range,
// and the default for a number that is not finite.
float normalisedFrom (const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    // Text that is not a number reads as 0, which the range then limits. Read
    // without the framework's parser, which overflows on long exponents.
    const auto number = stored.isString() ? leadingNumber (stored.toString()) : std::optional<double> (stored);
    const double v = number.value_or (0.0);
    if (!isFinite (v))
        return parameter.getDefaultValue();
    const auto& range = parameter.getNormalisableRange();
    const auto limited = static_cast<float> (
        juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), v));
    const float normalised = parameter.convertTo0to1 (limited);
    return std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : parameter.getDefaultValue();
}

// Writes the document beside the target and renames it over the target, so a
// failed write leaves the old file whole.
bool writeReplacing (const juce::XmlElement& xml, const juce::File& target)
{
    const auto dir = target.getParentDirectory();
    juce::File temporary;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = dir.getChildFile (
            ".saving-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
        if (!temporary.exists())
            break;
    }
    if (temporary.exists())
        return false;

    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            xml.writeTo (out, juce::XmlElement::TextFormat());
            out.flush(); // also syncs the file to disk before the rename
            written = out.getStatus().wasOk();
        }
    }

#if JUCE_WINDOWS
    const bool renamed = written && temporary.replaceFileIn (target);
#else
    // rename(2) replaces the target in one step, or fails leaving it as it was.
    const bool renamed = written && std::rename (temporary.getFullPathName().toRawUTF8(),
                                                 target.getFullPathName().toRawUTF8()) == 0;
#endif
    if (!renamed)
        temporary.deleteFile();
    return renamed;
}
} // namespace

PresetStore::PresetStore (juce::String pluginDisplayName, juce::AudioProcessorValueTreeState& parameters)
    : apvts (parameters), pluginName (std::move (pluginDisplayName)), morpher (std::make_unique<Morpher>())
{
}

PresetStore::~PresetStore() = default;

juce::File PresetStore::pluginFolder() const
{
    return makerFolder().getChildFile (pluginName);
}

juce::StringArray PresetStore::factoryNames() const
{
    juce::StringArray names ("init");
    for (const auto& s : shipped)
        names.add (s.name);
    return names;
}

void PresetStore::loadFactory (int index)
{
    if (index >= 1 && index <= static_cast<int> (shipped.size()))
    {
        const auto& s = shipped[static_cast<size_t> (index - 1)];
        if (s.text != nullptr && loadText (s.name, juce::String::fromUTF8 (s.text)))
            return;
    }
    loadInit();
}

juce::String PresetStore::current() const
{
    return apvts.state.getProperty (presetNameId, "init").toString();
}

void PresetStore::setCurrent (const juce::String& name)
{
    apvts.state.setProperty (presetNameId, name, nullptr);
}

void PresetStore::setParameter (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

void PresetStore::loadInit()
{
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            setParameter (*ranged, ranged->getDefaultValue());
    setCurrent ("init");
    if (onLoad)
        onLoad (juce::ValueTree ("init"));
}

bool PresetStore::loadText (const juce::String& name, const juce::String& text)
{
    // The parser recurses per level and can loop on malformed text: the text is
    // checked before it runs.
    if (!xmlSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;
    juce::XmlDocument parser (text);
    const auto xml = parser.getDocumentElement();
    if (xml == nullptr || parser.getLastParseError().isNotEmpty() || !endsItsRoot (text, *xml))
        return false;
    const auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return false;

    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const auto child = tree.getChildWithProperty ("id", id);
        if (child.isValid())
            setParameter (*ranged, normalisedFrom (*ranged, child.getProperty ("value")));
        else if (id.endsWith ("Uni"))
            setParameter (*ranged,
                          ranged->getDefaultValue()); // patches from before the polarity switch are bipolar
    }

    setCurrent (name);
    if (onLoad)
        onLoad (tree);
    return true;
}

bool PresetStore::load (const juce::String& name)
{
    const auto file = fileFor (name);
    if (!file.existsAsFile() || file.getSize() > static_cast<juce::int64> (XmlLimits().maxBytes))
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return false;
    return loadText (name, stringFromUtf8Bytes (static_cast<const char*> (bytes.getData()), bytes.getSize()));
}

bool PresetStore::save (const juce::String& typedName)
{
    const auto name = cleanName (typedName);
    if (name.isEmpty())
        return false;
    const auto file = fileFor (name);
    // A path the system cannot open would fail only after creating its folders.
    if (file.getFullPathName().getNumBytesAsUTF8() >= maxPathBytes ||
        !file.getParentDirectory().createDirectory())
        return false;

    const auto previous = apvts.state.getProperty (presetNameId);
    setCurrent (name);

    auto copy = apvts.copyState();
    for (const char* transient : { "editorSize", "editorWidth", "uiScale" })
        copy.removeProperty (transient, nullptr);
    if (onSave)
        onSave (copy);

    const auto xml = copy.isValid() ? copy.createXml() : nullptr;
    if (xml != nullptr && writeReplacing (*xml, file))
        return true;

    // Nothing was written: the name of a patch that does not exist must not stick.
    if (previous.isVoid())
        apvts.state.removeProperty (presetNameId, nullptr);
    else
        apvts.state.setProperty (presetNameId, previous, nullptr);
    return false;
}

juce::File PresetStore::folder() const
{
    const auto target = pluginFolder().getChildFile ("patches");
    if (migrated)
        return target;
    migrated = true;

    const auto former = pluginFolder().getChildFile ("presets");
    if (former.isDirectory() && !target.exists())
        former.moveFileTo (target);

    if (target.isDirectory())
    {
        // Links are not followed: migration renames only what lies inside.
        for (const auto& old : target.findChildFiles (juce::File::findFiles, true, "*.preset;*.vyrpreset",
                                                      juce::File::FollowSymlinks::no))
        {
            const auto renamed = old.withFileExtension ("patch");
            if (!renamed.exists()) // never replace a patch of the same name
                old.moveFileTo (renamed);
        }
    }
    return target;
}

juce::File PresetStore::fileFor (const juce::String& name) const
{
    // Built as text: getChildFile would treat a leading "~" as the home folder.
    return juce::File (folder().getFullPathName() + juce::File::getSeparatorString() + name + ".patch");
}

juce::String PresetStore::cleanName (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text.replaceCharacter ('\\', '/'), "/", "");

    juce::StringArray kept;
    for (auto part : parts)
    {
        // Trimmed after every step that can expose blanks at an end, so that a
        // clean name cleans to itself.
        part = withoutControlCharacters (part).removeCharacters (unsafeCharacters).trim();
        if (part.length() > maxPartCharacters ||
            part.getNumBytesAsUTF8() > static_cast<size_t> (maxPartBytes))
            part = shortened (part).trim();
        if (part.isEmpty() || part == "." || part == "..")
            continue;
        kept.add (part);
    }
    return kept.joinIntoString ("/");
}

void PresetStore::attachLinks (lfo::Bank& bank)
{
    onSave = [&bank] (juce::ValueTree& tree)
    { tree.setProperty (lfoLinksId, bank.assignmentsToString(), nullptr); };
    onLoad = [&bank] (const juce::ValueTree& tree)
    { bank.assignmentsFromString (tree.getProperty (lfoLinksId, "").toString()); };
}

std::vector<PresetStore::Shipped> PresetStore::shippedPatches()
{
    return { { "ghent", FactoryPatches::ghent_patch }, { "trieste", FactoryPatches::trieste_patch } };
}
} // namespace tolvar::ui
