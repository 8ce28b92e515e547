#include "ui/Motion.h"

#include "util/MakerFolder.h"

#include <cstring>
#include <functional>

namespace tolvar::ui
{
namespace
{
struct Cache
{
    bool checked = false;
    juce::uint32 checkedAt = 0;
    bool value = false;
    Motion::Source source;
    Motion::Clock clock;
};

Cache& cache()
{
    static Cache c;
    return c;
}

juce::File configHome()
{
    return makerFolder().getParentDirectory();
}

// Calls `use` with each value of the key in the section of an ini-style file
// ("[section]", "key = value"), in file order; nothing for a missing or
// oversized file.
void forEachIniValue (const juce::File& file, const juce::String& section, const juce::String& key,
                      const std::function<void (const juce::String&)>& use)
{
    if (!file.existsAsFile() || file.getSize() > 1024 * 1024)
        return;
    juce::StringArray lines;
    file.readLines (lines);
    bool inSection = false;
    for (auto line : lines)
    {
        line = line.trim();
        if (line.startsWithChar ('['))
        {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (!inSection || line.startsWithChar ('#') || line.startsWithChar (';'))
            continue;
        if (line.upToFirstOccurrenceOf ("=", false, false).trim() != key)
            continue;
        use (line.fromFirstOccurrenceOf ("=", false, false).trim());
    }
}

// A boolean of an ini-style file; -1 when absent.
int iniBool (const juce::File& file, const juce::String& section, const juce::String& key)
{
    int found = -1;
    forEachIniValue (file, section, key,
                     [&] (const juce::String& value)
                     {
                         const auto v = value.unquoted().toLowerCase();
                         if (v == "1" || v == "true" || v == "yes")
                             found = 1;
                         else if (v == "0" || v == "false" || v == "no")
                             found = 0;
                     });
    return found;
}

// KDE's global animation speed: a factor of 0 turns animations off. -1 when
// absent, else 1 (animations on) or 0.
int kdeAnimations (const juce::File& file)
{
    int found = -1;
    forEachIniValue (file, "KDE", "AnimationDurationFactor",
                     [&] (const juce::String& v)
                     {
                         if (v.containsOnly ("0123456789.") && v.isNotEmpty())
                             found = v.getDoubleValue() > 0.0 ? 1 : 0;
                     });
    return found;
}

juce::uint32 le32 (const juce::MemoryBlock& b, size_t at)
{
    if (at + 4 > b.getSize())
        return 0;
    auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
    return juce::uint32 (p[0]) | (juce::uint32 (p[1]) << 8) | (juce::uint32 (p[2]) << 16) |
           (juce::uint32 (p[3]) << 24);
}

// A boolean of dconf's user database (a GVDB file: a header, then one hash
// table whose items name their parent, so a full key is the chain of parent
// names). Read-only and bounds-checked throughout; -1 when absent or unreadable.
int dconfBool (const juce::File& file, const char* wantedKey)
{
    if (!file.existsAsFile() || file.getSize() > 16 * 1024 * 1024)
        return -1;
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() < 24)
        return -1;
    const auto* bytes = static_cast<const char*> (data.getData());
    if (std::memcmp (bytes, "GVariant", 8) != 0) // little-endian files only
        return -1;

    const size_t size = data.getSize();
    const size_t start = le32 (data, 16), end = le32 (data, 20);
    if (start >= end || end > size || end - start < 8)
        return -1;
    const size_t bloomWords = le32 (data, start) & ((1u << 27) - 1);
    const size_t buckets = le32 (data, start + 4);
    const size_t itemsAt = start + 8 + 4 * (bloomWords + buckets);
    if (bloomWords > size || buckets > size || itemsAt > end)
        return -1;
    constexpr size_t itemSize = 24;
    const size_t items = (end - itemsAt) / itemSize;

    auto keyOf = [&] (size_t index)
    {
        // Walks the parent chain from the item to the root; bounded so a
        // corrupt file with a cycle cannot hang us.
        juce::String key;
        for (int depth = 0; depth < 64 && index < items; ++depth)
        {
            const size_t at = itemsAt + index * itemSize;
            const size_t keyStart = le32 (data, at + 8);
            const size_t keySize = static_cast<size_t> (static_cast<juce::uint8> (bytes[at + 12])) |
                                   (static_cast<size_t> (static_cast<juce::uint8> (bytes[at + 13])) << 8);
            if (keyStart + keySize > size)
                return juce::String();
            key = juce::String (juce::CharPointer_UTF8 (bytes + keyStart), keySize) + key;
            const auto parent = le32 (data, at + 4);
            if (parent == 0xffffffffu)
                return key;
            index = parent;
        }
        return juce::String();
    };

    for (size_t i = 0; i < items; ++i)
    {
        const size_t at = itemsAt + i * itemSize;
        if (bytes[at + 14] != 'v' || keyOf (i) != wantedKey)
            continue;
        // The value is a serialised variant: the boolean's byte, a zero, "b".
        const size_t vStart = le32 (data, at + 16), vEnd = le32 (data, at + 20);
        if (vStart + 3 != vEnd || vEnd > size || bytes[vStart + 1] != 0 || bytes[vStart + 2] != 'b')
            return -1;
        return bytes[vStart] != 0 ? 1 : 0;
    }
    return -1;
}
} // namespace

bool Motion::systemReduced (const juce::File& home)
{
    // Animations are off when any of the desktop's settings turns them off.
    const int gnome =
        dconfBool (home.getChildFile ("dconf/user"), "/org/gnome/desktop/interface/enable-animations");
    const int keyfile = iniBool (home.getChildFile ("glib-2.0/settings/keyfile"),
                                 "org/gnome/desktop/interface", "enable-animations");
    const int gtk4 =
        iniBool (home.getChildFile ("gtk-4.0/settings.ini"), "Settings", "gtk-enable-animations");
    const int gtk3 =
        iniBool (home.getChildFile ("gtk-3.0/settings.ini"), "Settings", "gtk-enable-animations");
    const int kde = kdeAnimations (home.getChildFile ("kdeglobals"));
    return gnome == 0 || keyfile == 0 || gtk4 == 0 || gtk3 == 0 || kde == 0;
}

bool Motion::reduced()
{
    auto& c = cache();
    const juce::uint32 now = c.clock ? c.clock() : juce::Time::getMillisecondCounter();
    // Unsigned difference: right across the counter's wrap after 49 days.
    if (c.checked && now - c.checkedAt < cacheMs)
        return c.value;
    c.checked = true;
    c.checkedAt = now;
    c.value = c.source ? c.source() : systemReduced (configHome());
    return c.value;
}

void Motion::setSource (Source source)
{
    cache().source = std::move (source);
    cache().checked = false;
}

void Motion::setClock (Clock clock)
{
    cache().clock = std::move (clock);
    cache().checked = false;
}

void Motion::fadeInMenu (juce::Component& window)
{
    if (reduced())
        return;
    window.setAlpha (0.0f);
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Component> (&window)]
        {
            if (auto* w = safe.getComponent())
                juce::Desktop::getInstance().getAnimator().animateComponent (w, w->getBounds(), 1.0f, 90,
                                                                             false, 1.0, 1.0);
        });
}
} // namespace tolvar::ui
