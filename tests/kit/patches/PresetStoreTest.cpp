/*
 * Tests saving, loading, naming and migration of patches against real files in a temporary folder.
 * Most tests build a StoreFixture, change parameters and LFO links through it, call the store,
 * then read back parameters, links, the current name and the files on disk. The store and the bank
 * share one parameter tree, so a load shows up in the parameters and in the bank's links. Loads
 * are usually preceded by a change of state, so that one that does nothing cannot pass. Failure
 * tests check that the earlier state and files survive.
 */
#include "patches/PresetStore.h"
#include "lfo/Bank.h"
#include "support/ParameterTreeFixture.h"
#include "support/TempMakerFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <map>

using tolvar::ui::PresetStore;

namespace
{
// A store on the plug-in's parameter set and a bank, in a temporary maker's folder,
// built the way the editor builds it.
struct StoreFixture : testing_support::ParameterTree
{
    // Members are built in this order and destroyed in reverse, so the temporary folder exists
    // before the store and outlives it.
    testing_support::TempMakerFolder maker;
    tolvar::lfo::Bank bank{ apvts };
    PresetStore store{ "orvella lumen", apvts };

    StoreFixture()
    {
        // Fills the list that loadFactory() indexes; the factory tests rely on it and one of them
        // appends to it.
        store.shipped = PresetStore::shippedPatches();
        store.attachLinks (bank);
    }

    juce::File patches() const
    {
        return maker.maker().getChildFile ("orvella lumen").getChildFile ("patches");
    }

    // Callers dereference the entries without a check, so this holds only while every parameter is
    // a RangedAudioParameter; another kind would enter as null.
    std::vector<juce::RangedAudioParameter*> ranged()
    {
        std::vector<juce::RangedAudioParameter*> all;
        for (auto* p : processor.getParameters())
            all.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
        return all;
    }

    // Moves every parameter away from its default; returns the normalised values.
    std::map<juce::String, float> scramble()
    {
        std::map<juce::String, float> values;
        int i = 0;
        for (auto* p : ranged())
        {
            const float d = p->getDefaultValue();
            // The offset grows with the index so neighbours get different values, and fmod wraps
            // it into 0 to 1: as first parameter, a default of 0.5 gives 0.87 and a default of 0.8
            // gives 0.17.
            p->setValueNotifyingHost (std::fmod (d + 0.37f + 0.011f * static_cast<float> (i++), 1.0f));
            // A switch or a coarse range may snap straight back to its default. Those go to the
            // far end instead: a switch that defaults to 1 becomes 0.
            if (p->isBoolean() || p->getValue() == d)
                p->setValueNotifyingHost (d < 0.5f ? 1.0f : 0.0f);
            // Read back after the range has snapped it, so the map holds what the parameter really
            // has and not what was asked for.
            values[p->getParameterID()] = p->getValue();
        }
        return values;
    }

    std::map<juce::String, float> values()
    {
        std::map<juce::String, float> v;
        for (auto* p : ranged())
            v[p->getParameterID()] = p->getValue();
        return v;
    }

    // Converts the normalised value through the parameter's range, so tests can compare in its own
    // units.
    float plain (const juce::String& id)
    {
        return parameter (id).convertFrom0to1 (parameter (id).getValue());
    }

    // Replaces the whole map, so links from an earlier call do not remain, and rebuilds the bank
    // only once the new map is in place.
    void link (std::map<juce::String, int> links)
    {
        bank.assignments = std::move (links);
        bank.rebuild();
    }

    // One text for all links, as "id:number" pairs in identifier order with blanks between, so a
    // single comparison covers them all and an empty text means none.
    juce::String links() const { return bank.assignmentsToString(); }

    // The fixed presetName differs from the names the tests pass in, which shows whose name a load
    // keeps. The arguments are inserted without escaping, so markup in them becomes part of the
    // document.
    static juce::String document (const juce::String& params, const juce::String& root = "orvella")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " presetName=\"ignored\">" + params +
               "</" + root + ">";
    }
};

// Creates missing parent folders first; if that fails, the file is not attempted and the result is
// false.
bool write (const juce::File& file, const juce::String& text)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
}

juce::String param (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}
} // namespace

TEST (PresetStore, FoldersFollowTheConfigHomeAndAreCreatedOnlyBySaving)
{
    StoreFixture f;
    EXPECT_EQ (f.store.pluginFolder(), f.maker.maker().getChildFile ("orvella lumen"));
    EXPECT_EQ (f.store.folder(), f.patches());
    // A slash in a name becomes a sub-folder, and the extension goes on the last part only.
    EXPECT_EQ (f.store.fileFor ("live/pad"), f.patches().getChildFile ("live").getChildFile ("pad.patch"));
    // Checked once after the path queries and again after the failed load, since either could have
    // created the folder.
    EXPECT_FALSE (f.maker.maker().exists());
    EXPECT_FALSE (f.store.load ("nothing"));
    EXPECT_FALSE (f.maker.maker().exists());
}

TEST (PresetStore, SaveThenLoadRestoresEveryParameterAndTheLinks)
{
    StoreFixture f;
    // With every value off its default, a parameter that was not stored would come back different.
    const auto saved = f.scramble();
    f.link ({ { "dfCutoff1", 1 }, { "volume", 4 }, { "lfo2Rate", 3 } });
    // Transient root properties a host state may leave in the live tree.
    f.apvts.state.setProperty ("editorSize", 900, nullptr);
    f.apvts.state.setProperty ("uiScale", 2, nullptr);

    ASSERT_TRUE (f.store.save ("x"));
    EXPECT_EQ (f.store.current(), juce::String ("x"));
    EXPECT_EQ (f.apvts.state.getProperty ("editorSize"), juce::var (900)); // the live tree keeps it

    const auto file = f.patches().getChildFile ("x.patch");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // Saved files use CR LF line ends and a blank line after the declaration; the shipped
    // documents use LF alone.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<orvella "));
    EXPECT_TRUE (text.contains ("presetName=\"x\""));
    EXPECT_TRUE (text.contains ("lfoLinks=\"dfCutoff1:1 lfo2Rate:3 volume:4\""));
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"bcCross\""));
    EXPECT_FALSE (text.contains ("editorSize"));
    EXPECT_FALSE (text.contains ("uiScale"));
    EXPECT_EQ (juce::parseXML (text)->getNumChildElements(), 66);
    // Nothing but the patch is left in the folder.
    EXPECT_EQ (f.patches().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               f.patches().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"));

    // Clears values, links and name between saving and loading; otherwise a load that did nothing
    // would pass the checks below.
    f.store.loadInit();
    EXPECT_EQ (f.links(), juce::String());
    EXPECT_EQ (f.store.current(), juce::String ("init"));
    EXPECT_NE (f.values(), saved);

    ASSERT_TRUE (f.store.load ("x"));
    const auto loaded = f.values();
    // Compared exactly and not within a tolerance: the stored text must bring back the very same
    // normalised float.
    for (const auto& [id, v] : saved)
        EXPECT_EQ (loaded.at (id), v) << id;
    EXPECT_EQ (f.links(), juce::String ("dfCutoff1:1 lfo2Rate:3 volume:4"));
    EXPECT_EQ (f.store.current(), juce::String ("x"));
}

TEST (PresetStore, SubFoldersAreCreatedOnSaveAndLoadByRelativeName)
{
    StoreFixture f;
    f.set ("dryWet", 33.0f);
    ASSERT_TRUE (f.store.save ("live/drums/x"));
    EXPECT_TRUE (f.patches().getChildFile ("live/drums/x.patch").existsAsFile());
    EXPECT_EQ (f.store.current(), juce::String ("live/drums/x"));

    // Moved away from 33 so that the value below can only come from the file.
    f.set ("dryWet", 90.0f);
    ASSERT_TRUE (f.store.load ("live/drums/x"));
    EXPECT_FLOAT_EQ (f.plain ("dryWet"), 33.0f);
    EXPECT_FALSE (f.store.load ("live/drums")); // a folder is not a patch
    EXPECT_FALSE (f.store.load ("live/drums/y"));
}

TEST (PresetStore, SavingOverAPatchReplacesItAndLeavesNoTemporaryFiles)
{
    StoreFixture f;
    f.set ("dryWet", 10.0f);
    ASSERT_TRUE (f.store.save ("x"));
    // Three values tell the outcomes apart: 10 would mean the second save was lost, 30 that the
    // load did nothing, and 20 is the second save.
    f.set ("dryWet", 20.0f);
    ASSERT_TRUE (f.store.save ("x"));
    f.set ("dryWet", 30.0f);
    ASSERT_TRUE (f.store.load ("x"));
    EXPECT_FLOAT_EQ (f.plain ("dryWet"), 20.0f);
    // The search is recursive and counts folders and hidden files too, so 1 leaves room for the
    // patch alone.
    EXPECT_EQ (f.patches().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

TEST (PresetStore, OldFolderAndOldFileNamesMigrateOnce)
{
    StoreFixture f;
    const auto plugin = f.store.pluginFolder();
    const auto presets = plugin.getChildFile ("presets");
    // Each file contains its own old name, so after the migration the content still tells which
    // file it came from.
    for (const char* name : { "a.preset", "b.vyrpreset", "deep/er/c.preset", ".hidden.preset", "notes.txt" })
        ASSERT_TRUE (write (presets.getChildFile (name), name));

    // Asking for the folder is what triggers the migration; pluginFolder() above did not. The
    // whole tree moves, sub-folders and hidden files included, and only the two old extensions are
    // renamed.
    const auto folder = f.store.folder();
    EXPECT_FALSE (presets.exists());
    for (const char* name : { "a.patch", "b.patch", "deep/er/c.patch", ".hidden.patch", "notes.txt" })
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (folder.getChildFile ("b.patch").loadFileAsString(), juce::String ("b.vyrpreset"));
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, true, "*.preset;*.vyrpreset").isEmpty());

    // Once per store: a file that turns up later stays as it is ...
    ASSERT_TRUE (folder.getChildFile ("late.preset").replaceWithText ("late"));
    // The second call on the same store must not look for old names again.
    f.store.folder();
    EXPECT_TRUE (folder.getChildFile ("late.preset").existsAsFile());

    // ... until a new store migrates; a patch of the same name is never replaced.
    ASSERT_TRUE (folder.getChildFile ("a.preset").replaceWithText ("older"));
    PresetStore second ("orvella lumen", f.apvts);
    second.folder();
    EXPECT_TRUE (folder.getChildFile ("late.patch").existsAsFile());
    EXPECT_EQ (folder.getChildFile ("a.patch").loadFileAsString(), juce::String ("a.preset"));
    EXPECT_TRUE (folder.getChildFile ("a.preset").existsAsFile());
}

TEST (PresetStore, OldFolderStaysWhenThePatchesFolderExists)
{
    StoreFixture f;
    const auto plugin = f.store.pluginFolder();
    ASSERT_TRUE (write (plugin.getChildFile ("presets/a.preset"), "a"));
    ASSERT_TRUE (write (plugin.getChildFile ("patches/b.patch"), "b"));
    // With a patches folder present the old one is neither moved nor merged: a.preset keeps both
    // its place and its extension.
    f.store.folder();
    EXPECT_TRUE (plugin.getChildFile ("presets/a.preset").existsAsFile());
    EXPECT_TRUE (plugin.getChildFile ("patches/b.patch").existsAsFile());
    EXPECT_FALSE (plugin.getChildFile ("patches/a.patch").exists());
}

// Hand-edited documents: each value enters through the parameter's range.
TEST (PresetStore, HandEditedValuesAreCheckedWhereTheyEnter)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected; // in the parameter's own units
    };
    // The expected values reveal the ranges: pitch has its lower limit at 24 and its default at
    // 48, so "loud", read as 0, ends at 24 while "inf" ends at 48. An index of 42 for mode stops
    // at 9.
    const Case cases[] = {
        { "dryWet", "500", 100.0f },      // above the range
        { "dryWet", "-3", 0.0f },         // below it
        { "volume", "-1e30", -36.0f },    // far below, as a float would overflow
        { "volume", "1e999", 0.0f },      // not finite: the default
        { "volume", "nan", 0.0f },        // the default (also "not a number" reads as 0 here)
        { "pitch", "inf", 48.0f },        // not finite: the default
        { "pitch", "-inf", 48.0f },       // not finite: the default
        { "pitch", "loud", 24.0f },       // not a number: 0, limited to the range
        { "pitch", "", 24.0f },           // empty: 0, limited
        { "pitch", "60.4", 60.0f },       // snapped to the interval
        { "mode", "7.0", 7.0f },          // a choice by index
        { "mode", "42", 9.0f },           // past the last choice
        { "limit", "0.0", 0.0f },         // a switch
        { "lfo1Depth", "-0.25", -0.25f }, // a bipolar range
    };
    for (const auto& c : cases)
    {
        // A fresh tree for each case, so no value carries over from the case before.
        StoreFixture f;
        ASSERT_TRUE (f.store.loadText ("hand", StoreFixture::document (param (c.id, c.text))));
        EXPECT_FLOAT_EQ (f.plain (c.id), c.expected) << c.id << " = \"" << c.text << "\"";
        EXPECT_TRUE (std::isfinite (f.parameter (c.id).getValue()));
    }
}

TEST (PresetStore, MissingExtraAndDuplicateChildren)
{
    StoreFixture f;
    f.set ("dryWet", 40.0f);
    // Both polarity switches start on, but the document names only lfo2Uni. That separates the two
    // rules: lfo3Uni must fall to 0 while dryWet, also absent, keeps its 40.
    f.set ("lfo3Uni", 1.0f);
    f.set ("lfo2Uni", 1.0f);
    f.link ({ { "dpX", 2 } });
    // Besides the duplicate rvTime, this holds an unknown id, a child without an id, one with
    // another tag and one with plain text. None of them may make the load fail.
    const auto text = StoreFixture::document (
        param ("lfo2Uni", "1.0") + param ("nosuch", "3") + param ("rvTime", "20") + param ("rvTime", "70") +
        "<PARAM value=\"9\"/><OTHER id=\"sfRes\" value=\"5\"/>" + "<junk>text</junk>");
    ASSERT_TRUE (f.store.loadText ("hand", text));
    EXPECT_FLOAT_EQ (f.plain ("dryWet"), 40.0f); // no child: keeps its value
    EXPECT_FLOAT_EQ (f.plain ("lfo3Uni"), 0.0f); // no child for a polarity switch: bipolar
    EXPECT_FLOAT_EQ (f.plain ("lfo2Uni"), 1.0f);
    EXPECT_FLOAT_EQ (f.plain ("rvTime"), 20.0f);          // the first of two children wins
    EXPECT_FLOAT_EQ (f.plain ("sfRes"), 5.0f);            // the child's tag is not checked, its id is
    EXPECT_EQ (f.links(), juce::String());                // no lfoLinks: no links
    EXPECT_EQ (f.store.current(), juce::String ("hand")); // the caller's name, not the document's
}

TEST (PresetStore, TextThatIsNotAPatchDocumentChangesNothing)
{
    const auto whole = juce::String::fromUTF8 (PresetStore::shippedPatches()[0].text);
    // The texts range from empty and cut short to hostile to a parser. The one padded with 2 << 20
    // blanks, which is 2,097,152 characters, is still well formed, so its length alone must get it
    // refused.
    const juce::String texts[] = {
        "", "not xml at all", "<orvella", "<orvella><PARAM id=\"dryWet\" value=\"3\"></orvella>",
        "{\"dryWet\": 3}", juce::String::fromUTF8 ("\x01\x02\xff\xfe binary"),
        whole.substring (0, whole.length() / 2), whole.dropLastCharacters (4),
        // Deep enough to overflow the stack of a parser that recursed into it.
        "<orvella>" + juce::String::repeatedString ("<a>", 200000) +
            juce::String::repeatedString ("</a>", 200000) + "</orvella>",
        "<!DOCTYPE orvella [<!ENTITY a \"aaaaaaaaaa\">]><orvella>&a;</orvella>",
        whole.replace ("</orvella>", juce::String::repeatedString (" ", 2 << 20) + "</orvella>"),
        // An unquoted value before markup looped the framework's parser for ever.
        "<orvella><PARAM id=<d\x01<?x?>e=1",
        // and so did a processing instruction inside an element followed by text
        "<orvella><?x?>text</orvella>"
    };
    for (const auto& text : texts)
    {
        StoreFixture f;
        f.set ("dryWet", 40.0f);
        f.link ({ { "dpX", 2 } });
        // Values, links and name are all set to something recognisable, so that even a partly
        // applied document would show.
        f.store.setCurrent ("mine");
        bool called = false;
        f.store.onLoad = [&called] (const juce::ValueTree&) { called = true; };

        EXPECT_FALSE (f.store.loadText ("other", text)) << text;
        // Written directly, because save() produces only valid documents. The same text thus goes
        // through both ways in, loadText() and load(), and the checks below cover both.
        ASSERT_TRUE (write (f.patches().getChildFile ("bad.patch"), text));
        EXPECT_FALSE (f.store.load ("bad")) << text;

        EXPECT_FLOAT_EQ (f.plain ("dryWet"), 40.0f);
        EXPECT_EQ (f.links(), juce::String ("dpX:2"));
        EXPECT_EQ (f.store.current(), juce::String ("mine"));
        EXPECT_FALSE (called);
    }
}

TEST (PresetStore, AnyRootTagLoads)
{
    StoreFixture f;
    ASSERT_TRUE (f.store.loadText ("o", StoreFixture::document (param ("dryWet", "20"), "other")));
    EXPECT_FLOAT_EQ (f.plain ("dryWet"), 20.0f);
    f.set ("lfo4Uni", 1.0f);
    // A root without children is still a patch: the polarity switch falls to 0 and dryWet keeps
    // the 20 from the load before.
    ASSERT_TRUE (f.store.loadText ("empty", "<orvella presetName=\"x\"/>"));
    EXPECT_FLOAT_EQ (f.plain ("lfo4Uni"), 0.0f);
    EXPECT_FLOAT_EQ (f.plain ("dryWet"), 20.0f);
}

TEST (PresetStore, FactoryPatchesAndInit)
{
    StoreFixture f;
    EXPECT_EQ (f.store.factoryNames(), juce::StringArray ("init", "ghent", "trieste"));

    // Switched on first, so that the 0 below shows that a shipped patch without the polarity
    // switches resets them.
    f.set ("lfo1Uni", 1.0f);
    // Index 0 is init, so the shipped patches start at 1: index 1 is shipped[0].
    f.store.loadFactory (1);
    EXPECT_EQ (f.store.current(), juce::String ("ghent"));
    EXPECT_FLOAT_EQ (f.plain ("mode"), 7.0f);
    EXPECT_FLOAT_EQ (f.plain ("dfCutoff1"), 26.8f);
    EXPECT_FLOAT_EQ (f.plain ("lfo1Uni"), 0.0f);
    EXPECT_EQ (f.links(), juce::String ("dfCutoff1:1 dfCutoff2:2"));

    f.store.loadFactory (2);
    EXPECT_EQ (f.store.current(), juce::String ("trieste"));
    EXPECT_FLOAT_EQ (f.plain ("mode"), 2.0f);
    EXPECT_FLOAT_EQ (f.plain ("source"), 1.0f);
    EXPECT_NEAR (f.plain ("volume"), -15.4185209274292f, 1.0e-5f);
    EXPECT_EQ (f.links(), juce::String ("dlHead:3 dlSpeed:1 fsBalance:3 fsShift:1"));

    // With two shipped patches the valid indices are 0 to 2. Both 3, just past the end, and -1
    // must act like 0 and give init.
    for (int index : { 0, 3, -1 })
    {
        f.set ("dryWet", 12.0f);
        f.store.loadFactory (index);
        EXPECT_EQ (f.store.current(), juce::String ("init"));
        EXPECT_EQ (f.links(), juce::String());
        for (auto* p : f.ranged())
            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->getParameterID();
    }

    // A shipped text that does not load falls back to init.
    f.store.shipped.push_back ({ "broken", "not a document" });
    // Loads ghent first so that the name must change back to init. Index 3, out of range before,
    // now reaches the broken entry.
    f.store.loadFactory (1);
    f.store.loadFactory (3);
    EXPECT_EQ (f.store.current(), juce::String ("init"));
}

// The shipped documents name every parameter but the polarity switches, each once,
// in identifier order, with LF line ends.
TEST (PresetStore, ShippedDocumentsHaveTheStoredShape)
{
    testing_support::ParameterTree tree;
    juce::StringArray expectedIds;
    for (auto* p : tree.processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID();
        if (!id.endsWith ("Uni"))
            expectedIds.add (id);
    }
    // Compares character by character and with regard to case, the order the shipped documents
    // must follow.
    std::sort (expectedIds.begin(), expectedIds.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    for (const auto& s : PresetStore::shippedPatches())
    {
        const auto text = juce::String::fromUTF8 (s.text);
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<orvella presetName=\"" +
                                      s.name + "\" lfoLinks=\""));
        EXPECT_FALSE (text.containsChar ('\r'));
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        juce::StringArray ids;
        for (auto* child : xml->getChildIterator())
            ids.add (child->getStringAttribute ("id"));
        // Compared as ordered lists, so a missing, repeated, unknown or misplaced id fails here.
        EXPECT_EQ (ids, expectedIds) << s.name;
    }
}

TEST (PresetStore, CleanName)
{
    struct Case
    {
        juce::String typed, clean;
    };
    // 196 letters and ".abc" make 200 characters. Shortening to 128 takes them from before the
    // ending, which leaves 124 letters and ".abc".
    const juce::String dots (juce::String::repeatedString ("x", 196) + ".abc");
    // In the first case the backslash becomes a slash, the colon goes and leaves two blanks, and
    // the ".." and blank parts are dropped. Three dots are an ordinary name. In the last case the
    // cut at 128 falls just after the blank, which is then trimmed, leaving 127.
    const Case cases[] = {
        { "  live\\pads : warm / .. / ", "live/pads  warm" },
        { "a/./b", "a/b" },
        { "...", "..." },
        { "?", "" },
        { "", "" },
        { "../../../etc/passwd", "etc/passwd" },
        { "/etc/passwd", "etc/passwd" },
        { "//server/share/x", "server/share/x" },
        { "\\\\server\\share\\x", "server/share/x" },
        { "C:\\Users\\x", "C/Users/x" },
        { "~/x", "~/x" }, // relative: a folder called "~"
        { "..\\..\\x", "x" },
        { ". /x/ ..", "x" },
        { "a\x01"
          "b\tc\nd\x7f",
          "abcd" }, // control characters go
        { juce::String ("a") + juce::String::charToString (0x2028) + "b",
          juce::String ("a") + juce::String::charToString (0x2028) + "b" },
        { "\"#@,;:<>*^|?name", "name" },
        { dots, juce::String::repeatedString ("x", 124) + ".abc" },
        { juce::String::repeatedString ("y", 10000), juce::String::repeatedString ("y", 128) },
        { juce::String::repeatedString ("../", 3000), "" },
        // blanks that only removing characters or shortening bring to an end
        { "a/>  <b c=\"d\"/", "a/b c=d" },
        { juce::String::repeatedString ("x", 127) + " " + juce::String::repeatedString ("y", 20),
          juce::String::repeatedString ("x", 127) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetStore::cleanName (c.typed), c.clean) << c.typed.substring (0, 60);
        // A clean name must pass through unchanged, so that a name already cleaned still means the
        // same file when it is given again.
        EXPECT_EQ (PresetStore::cleanName (c.clean), c.clean) << "cleaning twice: " << c.typed.substring (0, 60);
    }

    // Parts stay within a file name's 255 bytes even in wide characters.
    const auto wide =
        PresetStore::cleanName (juce::String::repeatedString (juce::String::charToString (0x4e00), 300));
    // The character takes 3 bytes in UTF-8, so 128 of them would need 384. The 6 bytes are for
    // ".patch", which leaves 249, or 83 such characters. The lower bound below catches a cut that
    // goes too far.
    EXPECT_LE (wide.getNumBytesAsUTF8() + 6, 255u);
    EXPECT_GT (wide.length(), 60);
}

// Whatever is typed, a save writes inside the patches folder or not at all.
TEST (PresetStore, SavesNeverWriteOutsideThePatchesFolder)
{
    StoreFixture f;
    // Only picks an unused name and creates nothing, so anything found there later was written by
    // a save.
    const auto escape = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvella-escape", "", false);
    const juce::String attempts[] = {
        "..",
        "../x",
        "../../x",
        "../../../../../../../../x",
        "/" + escape.getFullPathName() + "/x",
        escape.getFullPathName(),
        "~",
        "~/x",
        "~root/x",
        "\\..\\..\\x",
        "a/../../b",
        juce::String ("a") + juce::String::charToString (0) + "/../x",
        "..\x01/x",
        juce::String::repeatedString ("z", 10000),
        juce::String::repeatedString ("d/", 5000) + "x",
        "sub",
        "sub/",
        "patches",
        ".",
        "./.",
        ".../x",
        "$HOME/x",
        "`x`",
        "x\ny",
    };
    // Made before the listing, so neither it nor the patches folder counts as new. It also lets
    // the attempt "sub" show that a patch may stand beside a folder of the same name.
    f.patches().getChildFile ("sub").createDirectory();

    const auto before = f.maker.everything();
    // The results are ignored on purpose: some of these names are valid once cleaned and others
    // are refused. What counts is where files appear.
    for (const auto& typed : attempts)
        f.store.save (typed);
    for (const auto& path : f.maker.everything())
        if (!before.contains (path))
            EXPECT_TRUE (f.maker.root.getChildFile (path).isAChildOf (f.patches())) << path;
    EXPECT_FALSE (escape.exists());
    EXPECT_FALSE (f.patches().getChildFile ("d").exists()); // a path too long is refused before any folder
    EXPECT_TRUE (f.patches().getChildFile ("sub").isDirectory());
    EXPECT_TRUE (f.patches().getChildFile ("sub.patch").existsAsFile());
    // Built from a full path because getChildFile() takes a leading "~" for the home folder and
    // would look in the wrong place.
    EXPECT_TRUE (juce::File (f.patches().getFullPathName() + "/~/x.patch").existsAsFile());
    EXPECT_FALSE (f.maker.home().getChildFile ("x.patch").exists());
}

TEST (PresetStore, NamesThatCleanToNothingAreNotSaved)
{
    StoreFixture f;
    f.store.setCurrent ("mine");
    // Each of these loses everything to cleaning: forbidden characters go, separators leave empty
    // parts, and ".." and blank parts are dropped.
    for (const char* typed : { "", "?", " / .. / ", "\\", "::" })
        EXPECT_FALSE (f.store.save (typed)) << typed;
    EXPECT_EQ (f.store.current(), juce::String ("mine"));
    // The refusal comes before any folder is created.
    EXPECT_FALSE (f.store.pluginFolder().exists());
}

namespace
{
// Makes a folder immutable through the file-system flag, which binds root too;
// clears it again when it goes. Not every file system offers it.
struct ImmutableFolder
{
    explicit ImmutableFolder (const juce::File& f) : folder (f) { ok = setFlag (true); }
    ~ImmutableFolder()
    {
        // Cleared only if it was set here. While the flag stands, nothing in the folder can be
        // removed, which would also stop the temporary folder's clean-up.
        if (ok)
            setFlag (false);
    }
    bool setFlag (bool on)
    {
        // The flags are reached through an open descriptor; O_DIRECTORY makes the call fail for
        // anything but a folder.
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        // Reads the present flags so that the folder's others are kept. If this fails, nothing is
        // written back, as flags would then hold no real state.
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }
    juce::File folder;
    bool ok = false;
};

// Limits the size of files this process may write to 0 bytes (root too), so every
// write fails; SIGXFSZ is ignored meanwhile so the write returns an error instead.
struct NoFileWrites
{
    NoFileWrites()
    {
        ::getrlimit (RLIMIT_FSIZE, &old);
        // Ignored before the limit drops, since the signal's default action would end the process
        // on the first write.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit none = old;
        // Lowers only the soft limit. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        none.rlim_cur = 0;
        ::setrlimit (RLIMIT_FSIZE, &none);
    }
    ~NoFileWrites()
    {
        ::setrlimit (RLIMIT_FSIZE, &old);
        // Restored after the limit, so there is no moment when a write could still raise the
        // signal with the old handler in place.
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit old{};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

// A failed save leaves the old patch as it was, leaves no temporary file behind and
// keeps the current name.
TEST (PresetStore, AFailedSaveKeepsTheOldPatch)
{
    StoreFixture f;
    f.set ("dryWet", 25.0f);
    ASSERT_TRUE (f.store.save ("keep"));
    const auto file = f.patches().getChildFile ("keep.patch");
    const auto original = file.loadFileAsString();
    // A name other than "keep", so a failed save that still took over the name would be noticed.
    // The new dryWet does the same for the file's content.
    f.store.setCurrent ("other");
    f.set ("dryWet", 75.0f);

    {
        // The limit holds for the whole process, so it gets a block of its own; the write()
        // further down would fail under it.
        NoFileWrites limit;
        EXPECT_FALSE (f.store.save ("keep"));
    }
    EXPECT_EQ (file.loadFileAsString(), original);
    EXPECT_EQ (f.store.current(), juce::String ("other"));
    EXPECT_EQ (f.patches().findChildFiles (juce::File::findFiles, true, "*").size(), 1);

    // A target name taken by a folder with files in it is not replaced either.
    ASSERT_TRUE (write (f.patches().getChildFile ("taken.patch/inside.txt"), "mine"));
    // The save needs a file at taken.patch, where a folder stands; the file inside shows that the
    // folder was not cleared away.
    EXPECT_FALSE (f.store.save ("taken"));
    EXPECT_EQ (f.patches().getChildFile ("taken.patch/inside.txt").loadFileAsString(), juce::String ("mine"));

    // A sub-folder name taken by a file.
    EXPECT_FALSE (f.store.save ("keep.patch/x"));
    EXPECT_EQ (file.loadFileAsString(), original);
    EXPECT_EQ (f.store.current(), juce::String ("other"));
}

TEST (PresetStore, ASaveIntoAFolderThatRefusesWritesReturnsFalse)
{
    StoreFixture f;
    f.set ("dryWet", 25.0f);
    ASSERT_TRUE (f.store.save ("sub/keep"));
    const auto folder = f.patches().getChildFile ("sub");
    const auto original = folder.getChildFile ("keep.patch").loadFileAsString();
    f.set ("dryWet", 75.0f);

    // Declared after the fixture and so destroyed before it: the flag is gone by the time the
    // temporary folder is removed.
    ImmutableFolder locked (folder);
    if (!locked.ok)
        GTEST_SKIP() << "this file system offers no immutable flag";
    // An immutable folder takes no new entries and no renames, so replacing a patch and adding one
    // must both fail, although keep.patch itself carries no flag.
    EXPECT_FALSE (f.store.save ("sub/keep"));
    EXPECT_FALSE (f.store.save ("sub/new"));
    EXPECT_EQ (folder.getChildFile ("keep.patch").loadFileAsString(), original);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ (f.store.current(), juce::String ("sub/keep"));
}

TEST (PresetStore, CurrentNameLivesInTheParameterTree)
{
    StoreFixture f;
    EXPECT_EQ (f.store.current(), juce::String ("init"));
    f.store.setCurrent ("live/pad");
    EXPECT_EQ (f.apvts.state.getProperty ("presetName"), juce::var ("live/pad"));
    // A second store on the same tree sees the name at once, so the name must be read from the
    // tree and not kept in the store.
    PresetStore other ("orvella lumen", f.apvts);
    EXPECT_EQ (other.current(), juce::String ("live/pad"));
}
