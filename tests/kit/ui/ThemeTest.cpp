/*
 * Checks how the theme reads, follows, switches and saves its colours, each test on a settings
 * file in a temporary folder. The file has to be written before the theme is built, because the
 * theme reads it on construction and again when the mode is switched. Colours are compared as ARGB
 * numbers, and saved values are read back by a separate reader, so edits that exist only in memory
 * cannot pass for saved ones.
 */
#include "ui/Theme.h"
#include "support/TempMakerFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using tolvar::ui::Palette;
using tolvar::ui::Theme;

namespace
{
// A theme on a settings file of the test's own, written beforehand with the
// given keys.
struct ThemeFixture
{
    // Without keys no file is written at all, which gives the tests a first start.
    explicit ThemeFixture (std::initializer_list<std::pair<const char*, const char*>> keys = {})
    {
        if (keys.size() > 0)
        {
            // Builds the XML form of juce::PropertiesFile by hand, a PROPERTIES root with one
            // VALUE per key, so the input does not depend on the saving code under test.
            juce::XmlElement root ("PROPERTIES");
            for (auto [k, v] : keys)
            {
                auto* e = root.createNewChildElement ("VALUE");
                e->setAttribute ("name", k);
                e->setAttribute ("val", v);
            }
            file().getParentDirectory().createDirectory();
            EXPECT_TRUE (root.writeTo (file()));
        }
        // Has to come last: a file written after this would not be seen until the next reload.
        theme = std::make_unique<Theme> (file());
    }

    juce::File file() const { return folder.maker().getChildFile ("family.settings"); }

    // The file as a fresh reader sees it.
    juce::String onDisk (const char* key) const
    {
        // A new reader takes its values from the disk, not from the theme's settings. The marker
        // text tells a missing key from an empty value.
        juce::PropertiesFile reader (file(), Theme::settingsOptions());
        return reader.getValue (key, "<absent>");
    }

    // Declared before the theme, so the folder outlives it.
    testing_support::TempMakerFolder folder;
    std::unique_ptr<Theme> theme;
};

// Plain numbers compare directly with the hex literals and print readably when a test fails.
juce::uint32 argb (juce::Colour c)
{
    return c.getARGB();
}

// Makes a folder refuse new files for the life of the object, root included
// (root writes anywhere, so it acts as nobody meanwhile).
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        // The permission has to change before the user does, since nobody may not alter a folder
        // owned by root.
        folder.setReadOnly (true);
        if (::geteuid() == 0)
            actingAsNobody = ::seteuid (65534) == 0;
    }
    // Undoes the steps in reverse: root first, then the permission. Only the effective user was
    // changed, so the process may still return to root.
    ~ReadOnlyFolder()
    {
        // The result goes into an unused variable because the C library may warn when it is
        // ignored.
        if (actingAsNobody) [[maybe_unused]]
            auto r = ::seteuid (0);
        folder.setReadOnly (false);
    }
    juce::File folder;
    bool actingAsNobody = false;
};
} // namespace

TEST (Theme, WithoutASettingsFileTheLightModeHasTheBuiltInColours)
{
    ThemeFixture f;
    const auto& t = *f.theme;
    EXPECT_TRUE (t.light);
    EXPECT_TRUE (t.palette.light);
    EXPECT_EQ (argb (t.palette.keyInk), 0xff24263au);
    EXPECT_EQ (argb (t.paletteFor (false).paper), 0xff121012u);
    EXPECT_FALSE (f.file().exists()); // reading creates nothing
}

// Every member of both palettes: defaults, and the members that follow others.
TEST (Theme, BothPalettesHoldTheirDefaultsAndFollowRules)
{
    ThemeFixture f;
    // Pointers to members let one table check the same member in both palettes. They have no
    // readable name to print, so failures report the row index.
    struct Row
    {
        juce::Colour Palette::*member;
        juce::uint32 light, dark;
    };
    const Row rows[] = {
        { &Palette::paper, 0xffece5d6, 0xff121012 },         { &Palette::panel, 0xfff7f3ea, 0xff1b181b },
        { &Palette::outline, 0xff24263a, 0xffece6d8 },       { &Palette::title, 0xff24263a, 0xffece6d8 },
        { &Palette::text, 0xff24263a, 0xffece6d8 },          { &Palette::label, 0xff45475a, 0xffbdb7ab },
        { &Palette::value, 0xff575968, 0xffa9a397 },         { &Palette::faint, 0xff686770, 0xff938d81 },
        { &Palette::field, 0xfff7f3ea, 0xff1b181b },         { &Palette::fieldEdge, 0xff24263a, 0xffece6d8 },
        { &Palette::fieldText, 0xff24263a, 0xffece6d8 },     { &Palette::buttonText, 0xff24263a, 0xffece6d8 },
        { &Palette::arrow, 0xff24263a, 0xffece6d8 },         { &Palette::focus, 0xff00838a, 0xff3ec4b6 },
        { &Palette::onInk, 0xffffffff, 0xff121012 },         { &Palette::highlight, 0xffe2dccb, 0xff332e33 },
        { &Palette::highlightText, 0xff24263a, 0xffece6d8 }, { &Palette::off, 0xff575968, 0xffa9a397 },
        { &Palette::disabledText, 0xffb9b4a8, 0xff5a5550 },  { &Palette::grid, 0x3d24263a, 0x33ece6d8 },
        { &Palette::keyInk, 0xff24263a, 0xffece6d8 },        { &Palette::teal, 0xff00838a, 0xff3ec4b6 },
        { &Palette::pink, 0xffff4fa3, 0xffff6db4 },          { &Palette::violet, 0xff6b52a8, 0xffb29cf2 },
        { &Palette::yellow, 0xffffe04a, 0xffebcb3c },        { &Palette::dots, 0x4224263a, 0x21ece6d8 },
    };
    const auto light = f.theme->paletteFor (true), dark = f.theme->paletteFor (false);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        EXPECT_EQ (argb (light.*(rows[i].member)), rows[i].light) << "row " << i;
        EXPECT_EQ (argb (dark.*(rows[i].member)), rows[i].dark) << "row " << i;
    }
    // The first, second and fourth LFO colours equal pink, violet and teal in both modes. The
    // third equals yellow only in the dark mode; the light one has its own darker shade.
    const juce::uint32 lfoLight[] = { 0xffff4fa3, 0xff6b52a8, 0xffd9a400, 0xff00838a };
    const juce::uint32 lfoDark[] = { 0xffff6db4, 0xffb29cf2, 0xffebcb3c, 0xff3ec4b6 };
    const juce::uint32 inkLight[] = { 0xffc02c6d, 0xff5e4699, 0xff8a6800, 0xff00838a };
    const juce::uint32 inkDark[] = { 0xffff8fc6, 0xffbfaef5, 0xffebcb3c, 0xff3ec4b6 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (argb (light.lfo[i]), lfoLight[i]);
        EXPECT_EQ (argb (dark.lfo[i]), lfoDark[i]);
        EXPECT_EQ (argb (light.lfoInk[i]), inkLight[i]);
        EXPECT_EQ (argb (dark.lfoInk[i]), inkDark[i]);
    }
    EXPECT_TRUE (light.light);
    EXPECT_FALSE (dark.light);
}

TEST (Theme, TokenOverridesReachTheMembersThatFollowThem)
{
    // A key names the mode and the token, and the token may contain a space. Six digits get "ff"
    // put in front, so these colours are opaque.
    ThemeFixture f ({ { "riso.dark.teal", "ff0000" },
                      { "riso.light.pink", "000000" },
                      { "riso.light.key ink", "112233" },
                      { "riso.light.panel", "abcdef" } });
    const auto dark = f.theme->paletteFor (false), light = f.theme->paletteFor (true);

    // Teal carries focus and the fourth LFO colour with it.
    EXPECT_EQ (argb (dark.teal), 0xffff0000u);
    EXPECT_EQ (argb (dark.focus), 0xffff0000u);
    EXPECT_EQ (argb (dark.lfo[3]), 0xffff0000u);
    EXPECT_EQ (argb (dark.lfoInk[3]), 0xff3ec4b6u); // text ink of LFO 4 stays
    EXPECT_EQ (argb (light.teal), 0xff00838au);     // the other mode is untouched

    // Pink in the light mode carries the first LFO colour in the same way.
    EXPECT_EQ (argb (light.lfo[0]), 0xff000000u);
    EXPECT_EQ (argb (light.pink), 0xff000000u);
    // Key ink itself and the eight members that follow it.
    for (auto m : { &Palette::keyInk, &Palette::outline, &Palette::title, &Palette::text, &Palette::fieldEdge,
                    &Palette::fieldText, &Palette::buttonText, &Palette::arrow, &Palette::highlightText })
        EXPECT_EQ (argb (light.*m), 0xff112233u);
    // field follows panel, while onInk keeps its own colour although key ink changed.
    EXPECT_EQ (argb (light.field), 0xffabcdefu);
    EXPECT_EQ (argb (light.onInk), 0xffffffffu);
    EXPECT_EQ (argb (dark.keyInk), 0xffece6d8u);
}

// Stored texts are not validated: "ff" + text read as hexadecimal, only its last
// eight digits kept, other characters skipped.
TEST (Theme, MalformedColourTextsReadByTheHexRule)
{
    struct Case
    {
        const char* text;
        juce::uint32 expected;
    };
    // "abc" becomes "ffabc", which fills only five digits, so the alpha byte ends up 00 and the
    // colour is transparent. "12345678" becomes ten digits and loses the first two, so its own 12
    // is the alpha.
    const Case cases[] = {
        { "", 0x000000ff },         // transparent: "ff" alone
        { "abc", 0x000ffabc },      // three digits
        { "ABCDEF", 0xffabcdef },   // upper case reads the same
        { "12345678", 0x12345678 }, // eight digits push "ff" out
        { "zz12zz34", 0x00ff1234 }, // non-hex characters skipped
        { "#00ff00", 0xff00ff00 },
    };
    for (const auto& c : cases)
    {
        // Every text needs a new fixture, as the file is read when the theme is built.
        ThemeFixture f ({ { "riso.light.yellow", c.text } });
        EXPECT_EQ (argb (f.theme->palette.yellow), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST (Theme, KeysCompareCaseSensitively)
{
    // Each key differs from a real one only in case. If case were ignored, paper and panel would
    // turn red and the theme would start dark.
    ThemeFixture f ({ { "riso.light.Paper", "ff0000" }, { "RISO.LIGHT.PANEL", "ff0000" }, { "Light", "0" } });
    EXPECT_EQ (argb (f.theme->palette.paper), 0xffece5d6u);
    EXPECT_EQ (argb (f.theme->palette.panel), 0xfff7f3eau);
    EXPECT_TRUE (f.theme->light);
}

TEST (Theme, StartsInTheStoredModeAndTheSwitchSavesIt)
{
    ThemeFixture f ({ { "light", "0" }, { "riso.dark.paper", "010203" }, { "other.plugin.key", "keep me" } });
    auto& t = *f.theme;
    EXPECT_FALSE (t.light);
    EXPECT_EQ (argb (t.palette.paper), 0xff010203u);

    // The return value is the mode after the switch, not the one before.
    EXPECT_TRUE (t.toggleLight());
    EXPECT_TRUE (t.light);
    EXPECT_TRUE (t.palette.light);
    // The stored override belongs to the dark paper, so the light paper shows its default.
    EXPECT_EQ (argb (t.palette.paper), 0xffece5d6u);
    EXPECT_EQ (f.onDisk ("light"), juce::String ("1"));
    // Keys of other plug-ins survive the save untouched.
    EXPECT_EQ (f.onDisk ("other.plugin.key"), juce::String ("keep me"));
    EXPECT_EQ (f.onDisk ("riso.dark.paper"), juce::String ("010203"));

    EXPECT_FALSE (t.toggleLight());
    EXPECT_EQ (f.onDisk ("light"), juce::String ("0"));
}

// The switch reloads first, so another instance's saved edits are kept and
// this theme's unsaved ones are dropped.
TEST (Theme, TheSwitchPicksUpWhatOthersSaved)
{
    ThemeFixture f;
    auto& t = *f.theme;
    // Changes only the copy in memory; no file exists yet.
    t.settings->setValue ("riso.dark.teal", "00ff00"); // never saved
    {
        // Plays the part of a second instance that saves the same file behind the theme's back.
        juce::PropertiesFile other (f.file(), Theme::settingsOptions());
        other.setValue ("riso.dark.yellow", "0000ff");
        ASSERT_TRUE (other.save());
    }
    // Had the switch saved without reloading, it would have written the green teal and lost the
    // other instance's yellow. After the reload, yellow is 0000ff and teal is back at its default.
    EXPECT_FALSE (t.toggleLight());
    EXPECT_EQ (argb (t.palette.yellow), 0xff0000ffu);
    EXPECT_EQ (argb (t.palette.teal), 0xff3ec4b6u);
    EXPECT_EQ (f.onDisk ("riso.dark.teal"), juce::String ("<absent>"));
}

TEST (Theme, EditsReachTheDiskOnlyThroughAnExplicitSave)
{
    ThemeFixture f ({ { "riso.light.teal", "123456" } });
    f.theme->settings->setValue ("riso.light.teal", "654321");
    // JUCE's own PropertiesFile writes pending changes when it is destroyed, so this checks that
    // closing the theme does not save by that route.
    f.theme.reset();
    EXPECT_EQ (f.onDisk ("riso.light.teal"), juce::String ("123456"));
}

// A save writes a new file beside the old one and renames it over; when the
// folder refuses the new file the old one stays as it was.
TEST (Theme, AFailedSaveLeavesTheOldFile)
{
    ThemeFixture f ({ { "light", "1" }, { "riso.light.teal", "123456" } });
    const auto before = f.file().loadFileAsString();
    f.theme->settings->setValue ("riso.light.teal", "654321");
    {
        // The inner block limits the lock to the failing save; the folder is writable again for
        // the retry below.
        ReadOnlyFolder locked (f.file().getParentDirectory());
        EXPECT_FALSE (f.theme->settings->save());
        // The edit stays marked as unsaved after the failure, which is what lets the later save
        // write it.
        EXPECT_TRUE (f.theme->settings->needsToBeSaved());
    }
    EXPECT_EQ (f.file().loadFileAsString(), before);
    // Counts the files in the folder: a temporary file left over from the failed attempt would
    // make it 2.
    EXPECT_EQ (f.file().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_TRUE (f.theme->settings->save());
    EXPECT_EQ (f.onDisk ("riso.light.teal"), juce::String ("654321"));
}

TEST (Theme, TheSharedFileLivesInTheMakersFolderUnderXdgConfigHome)
{
    // Has to exist before the default path is asked for, because that path is expected below this
    // folder's config().
    testing_support::TempMakerFolder folder;
    EXPECT_EQ (Theme::defaultSettingsFile(), folder.config().getChildFile ("tolvar.music/family.settings"));
    // Built without a file, so it uses the default path just checked.
    Theme theme;
    // The first start is light, so one switch goes to dark, stored as "0". The save also has to
    // create the maker's folder if it is missing.
    EXPECT_FALSE (theme.toggleLight());
    EXPECT_TRUE (folder.config().getChildFile ("tolvar.music/family.settings").existsAsFile());
    const auto xml = juce::parseXML (folder.config().getChildFile ("tolvar.music/family.settings"));
    // ASSERT, since the lines below dereference the parsed document.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("PROPERTIES"));
    EXPECT_EQ (xml->getChildByAttribute ("name", "light")->getStringAttribute ("val"), juce::String ("0"));
}

TEST (Theme, FontsComeFromTheEmbeddedFaces)
{
    ThemeFixture f;
    ASSERT_NE (f.theme->sans, nullptr);
    ASSERT_NE (f.theme->serif, nullptr);
    // The same typeface pointer shows that the font really uses the embedded face and not a system
    // font picked by name.
    EXPECT_EQ (f.theme->font (8.47f).getTypefacePtr(), f.theme->sans);
    EXPECT_FLOAT_EQ (f.theme->font (8.47f).getHeight(), 8.47f);
    EXPECT_EQ (f.theme->titleFont (20.8f).getTypefacePtr(), f.theme->serif);
    EXPECT_TRUE (f.theme->serif->getStyle().containsIgnoreCase ("italic"));
    // The faces draw real glyphs.
    EXPECT_GT (f.theme->font (12.0f).getStringWidthFloat ("orvella"), 20.0f);
}

// Files the framework's loader must never see: it crashed on deep nesting, spun on
// an unquoted value or a huge stored count, and read past ill-formed UTF-8. They
// are kept beside as "family.settings.unreadable" and the settings start empty.
TEST (Theme, UnsafeSettingsFilesAreSetAsideUnread)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES>";
    std::string deep;
    // 100000 open tags with no closing ones, nested one inside the other.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Asks for the dark mode. Where it is part of a file, a theme that still starts light shows
    // that nothing in that file was taken over.
    const std::string value = "<VALUE name=\"light\" val=\"0\"/>";
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "deep, never closed", head + value + deep },
        { "unquoted value before markup", head + "<VALUE name=<d\x01<?x?>e=1" },
        { "document type", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]>" + head + value + "</PROPERTIES>" },
        { "ill-formed UTF-8", head + "<VALUE name=\"light\" val=\"0\xC3\"/></PROPERTIES>" },
        { "binary with a huge count", std::string ("PROP\xFF\xFF\xFF\x7F", 8) },
        { "over a megabyte", head + value + "<VALUE name=\"x\" val=\"" + std::string (1200000, 'x') + "\"/></PROPERTIES>" },
    };
    for (const auto& c : cases)
    {
        testing_support::TempMakerFolder folder;
        const auto file = folder.maker().getChildFile ("family.settings");
        file.getParentDirectory().createDirectory();
        // Written as raw bytes with an explicit length, as some of the contents are not valid
        // text.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        Theme theme (file);
        EXPECT_TRUE (theme.light) << c.what;
        EXPECT_EQ (argb (theme.palette.paper), argb (Palette::defaults (true).paper)) << c.what;
        juce::MemoryBlock kept;
        ASSERT_TRUE (file.getSiblingFile ("family.settings.unreadable").loadFileAsData (kept)) << c.what;
        // The file set aside has to match the original byte for byte, so nothing the user had in
        // it is lost.
        EXPECT_TRUE (kept.matches (c.bytes.data(), c.bytes.size())) << c.what;

        // The switch then writes a fresh file, which loads.
        EXPECT_FALSE (theme.toggleLight()) << c.what;
        // Built on the same path, now holding the file from the switch. Starting dark shows that
        // the "0" was saved and read, since an empty start would be light.
        Theme again (file);
        EXPECT_FALSE (again.light) << c.what;
    }
}
