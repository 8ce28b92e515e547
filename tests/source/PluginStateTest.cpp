/*
 * Checks how the processor writes its state and how it reads good, odd and broken states back.
 * Bytes come from save, which asks a live processor, or from envelope, which wraps hand-written
 * XML in the same layout. They pass through setStateInformation, and the result is read back as
 * parameter values, LFO links, editor width and LFO pages; xmlFromState shows the parsing step by
 * itself. Two outcomes are kept apart: a refused state leaves the processor as it was, while an
 * accepted one also resets what it leaves out. Processors are built afresh for each test or table
 * row, so no case depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "ProcessorHarness.h"

using testing_support::ProcessorHarness;

namespace
{
// Builds a state block: magic, text length, UTF-8 text and a closing zero byte, 9 bytes more than
// the text. The default magic is written low byte first, so 0x21324356 becomes the bytes 56 43 32
// 21, which read "VC2!". lengthOffset alters only the stored length, never the text written, so a
// test can make the two disagree.
juce::MemoryBlock envelope (const juce::String& xml, int lengthOffset = 0, juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()) + lengthOffset);
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock save (OrvellaProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

// Reads the plain, unnormalised value of each ranged parameter, keyed by its ID. Comparing two of
// these maps therefore checks the set of IDs as well as the values.
std::map<juce::String, float> allValues (OrvellaProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->paramID] = p.apvts.getRawParameterValue (ranged->paramID)->load();
    return values;
}
} // namespace

TEST (PluginState, FreshSaveHoldsEveryParameterInIdentifierOrder)
{
    OrvellaProcessor p;
    const auto bytes = save (p);
    const auto* raw = static_cast<const char*> (bytes.getData());
    // Must stop the test on failure: the size is unsigned, so subtracting 9 from a shorter block
    // would wrap round and the read of the last byte would fall outside it.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (raw + 4), bytes.getSize() - 9);
    EXPECT_EQ (raw[bytes.getSize() - 1], 0);

    const auto xml = OrvellaProcessor::xmlFromState (bytes.getData(), static_cast<int> (bytes.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("orvella"));
    // The fallback "absent" makes a missing attribute fail here, so the attribute has to be
    // written even when there are no links. The -1 for lfoPages below does the same job.
    EXPECT_EQ (xml->getStringAttribute ("lfoLinks", "absent"), juce::String());
    EXPECT_EQ (xml->getIntAttribute ("editorSize"), 784);
    EXPECT_EQ (xml->getIntAttribute ("lfoPages", -1), 0);
    EXPECT_FALSE (xml->hasAttribute ("presetName"));
    // One child per saved parameter, so this count has to change whenever a parameter is added or
    // removed.
    EXPECT_EQ (xml->getNumChildElements(), 66);
    juce::String previous;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        const auto id = child->getStringAttribute ("id");
        // The comparison is strict, so two elements with the same id fail as well as two in the
        // wrong order.
        EXPECT_LT (previous.compare (id), 0) << id;
        previous = id;
    }
}

TEST (PluginState, RoundTripRestoresEverything)
{
    ProcessorHarness a;
    a.processor.lfoBank.assignmentsFromString ("dlHead:3 fsShift:1 volume:4");
    a.processor.editorWidth = 1000;
    a.processor.lfoPage[1] = 1;
    a.set ("mode", 3.0f);
    a.set ("dpX", 12.5f);
    a.set ("volume", -7.0f);
    a.set ("lfo2Uni", 1.0f);
    a.set ("pitch", 70.0f);
    const auto saved = save (a.processor);
    // Taken before anything is changed, and from the processor itself, so parameters not set above
    // are compared too.
    const auto expected = allValues (a.processor);

    // Change everything, then load the saved bytes back.
    for (auto* param : a.processor.getParameters())
        param->setValueNotifyingHost (1.0f - param->getValue());
    // Uses a link that is not in the saved state. It has to be gone after loading, which shows
    // that loading replaces the links and does not merge them.
    a.processor.lfoBank.assignmentsFromString ("rvTime:2");
    a.processor.editorWidth = 500;
    // Both pages are set opposite to their saved values, so loading must clear one and set the
    // other.
    a.processor.lfoPage[0] = 1;
    a.processor.lfoPage[1] = 0;

    a.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (allValues (a.processor), expected);
    EXPECT_EQ (a.processor.lfoBank.assignmentsToString(), juce::String ("dlHead:3 fsShift:1 volume:4"));
    EXPECT_EQ (a.processor.editorWidth.load(), 1000);
    EXPECT_EQ (a.processor.lfoPage[0].load(), 0);
    EXPECT_EQ (a.processor.lfoPage[1].load(), 1);

    // And into a fresh instance, as a host reopening a project does.
    OrvellaProcessor b;
    b.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (allValues (b), expected);
}

TEST (PluginState, MalformedStateChangesNothing)
{
    // Differs from a new processor in width (1200 against 784), pages and dpX, so a case that was
    // wrongly accepted would show in the checks below.
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvella editorSize=\"1200\" lfoPages=\"3\" "
                              "lfoLinks=\"\"><PARAM id=\"dpX\" value=\"10.0\"/></orvella>";
    // The text names the failing case in messages, since all cases share the same assertions in
    // one loop.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    cases.push_back ({ "wrong magic", envelope (good, 0, 0x12345678) });
    // The offset cancels the real length, giving a stored length of 0; the next case goes 5 lower,
    // to -5. The text itself is still present in both.
    cases.push_back ({ "zero length", envelope (good, -static_cast<int> (good.getNumBytesAsUTF8())) });
    cases.push_back ({ "negative length", envelope (good, -static_cast<int> (good.getNumBytesAsUTF8()) - 5) });
    cases.push_back ({ "other root", envelope ("<other editorSize=\"1200\"><PARAM id=\"dpX\" value=\"10.0\"/></other>") });
    cases.push_back ({ "broken xml", envelope ("<orvella editorSize=\"1200\"><PARAM id=\"dpX\" value=") });
    cases.push_back ({ "not xml", envelope ("just some words") });
    // Keeps only the magic and the length, with no text after them.
    cases.push_back ({ "eight bytes", juce::MemoryBlock (envelope (good).getData(), 8) });
    cases.push_back ({ "nothing", juce::MemoryBlock() });
    {
        // The text is cut short by the data, so the document is incomplete.
        auto whole = envelope (good);
        // Drops the zero byte and the last 19 characters of text, so the document ends right after
        // the word value in the PARAM element. The stored length still gives the full size.
        cases.push_back ({ "truncated", juce::MemoryBlock (whole.getData(), whole.getSize() - 20) });
    }

    for (auto& c : cases)
    {
        ProcessorHarness h;
        // The link and lfo2Uni are moved off their starting values, so a reader that reset the
        // state before refusing it would be caught, not just one that loaded it.
        h.processor.lfoBank.assignmentsFromString ("fsShift:2");
        h.set ("lfo2Uni", 1.0f);
        const auto before = allValues (h.processor);
        h.processor.setStateInformation (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));
        EXPECT_EQ (allValues (h.processor), before) << c.what;
        EXPECT_EQ (h.processor.lfoBank.assignmentsToString(), juce::String ("fsShift:2")) << c.what;
        EXPECT_EQ (h.processor.editorWidth.load(), 784) << c.what;
        EXPECT_EQ (h.processor.lfoPage[0].load(), 0) << c.what;
    }
    OrvellaProcessor p;
    p.setStateInformation (nullptr, 100); // a host handing no data at all
    EXPECT_EQ (p.editorWidth.load(), 784);
}

TEST (PluginState, OverlongLengthIsCutToTheData)
{
    const juce::String doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvella editorSize=\"1200\" lfoPages=\"2\">"
                             "<PARAM id=\"dpX\" value=\"10.0\"/></orvella>";
    // With 1, the length takes in just the closing zero byte; the larger values run past the data.
    // 0x7ffff000 lies 4095 below the largest int, so adding this short text's length in envelope
    // does not overflow and the result stays positive.
    for (int extra : { 1, 1000, 0x7ffff000 })
    {
        ProcessorHarness h;
        const auto bytes = envelope (doc, extra);
        h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_EQ (h.processor.editorWidth.load(), 1200) << extra;
        // lfoPages holds one bit per LFO: 2 is binary 10, so the first page is 0 and the second is
        // 1.
        EXPECT_EQ (h.processor.lfoPage[0].load(), 0);
        EXPECT_EQ (h.processor.lfoPage[1].load(), 1);
        EXPECT_FLOAT_EQ (h.get ("dpX"), 10.0f);
    }
}

TEST (PluginState, OlderDocumentsLoadBipolarAndWithoutLinks)
{
    ProcessorHarness h;
    // Everything the document omits is first set to something else, including the width of 999
    // below. The defaults expected afterwards can then only come from the load, not from values
    // left alone.
    h.set ("lfo1Uni", 1.0f);
    h.set ("lfo2Uni", 1.0f);
    h.processor.lfoBank.assignmentsFromString ("fsShift:2");
    // Only lfo1Uni is in the document; no lfoLinks, editorSize or lfoPages.
    const auto bytes = envelope ("<orvella><PARAM id=\"lfo1Uni\" value=\"1.0\"/><PARAM id=\"nosuch\" value=\"3.0\"/>"
                                 "<PARAM id=\"dpY\" value=\"500.0\"/></orvella>");
    h.processor.editorWidth = 999;
    h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    EXPECT_EQ (h.get ("lfo1Uni"), 1.0f);
    EXPECT_EQ (h.get ("lfo2Uni"), 0.0f);
    EXPECT_EQ (h.get ("dpY"), 100.0f); // limited by the parameter
    EXPECT_EQ (h.processor.lfoBank.assignmentsToString(), juce::String());
    EXPECT_EQ (h.processor.editorWidth.load(), 784);
}

namespace
{
// A document setting the mode and giving every other parameter the same stored text.
juce::String everyParameterAs (OrvellaProcessor& p, int mode, const juce::String& stored)
{
    // The stored text goes into the attribute without escaping, so callers must not pass quotes,
    // ampersands or angle brackets.
    juce::String doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvella>";
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            doc << "<PARAM id=\"" << ranged->paramID << "\" value=\""
                << (ranged->paramID == "mode" ? juce::String (mode) : stored) << "\"/>";
    return doc + "</orvella>";
}

// getDefaultValue gives a normalised 0 to 1 value, which is converted to plain units so that it
// can be compared with allValues and get. The id must name an existing parameter, as the pointer
// is used unchecked.
float defaultOf (OrvellaProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}
} // namespace

TEST (PluginState, StoredValuesThatAreNoFiniteNumberLoadAsDefaults)
{
    // "nan" used to reach the engine and crash it in most modes as soon as audio ran.
    for (const char* stored : { "nan", "-nan", "NaN", "inf", "-inf", "abc", "", "12abc" })
        for (int mode = 0; mode < fenn::params::numModes; ++mode)
        {
            ProcessorHarness h;
            // Moves each parameter to the mirror image of its default. Wherever the default is not
            // the midpoint, a value the load merely skipped would then differ from the expected
            // default.
            for (auto* param : h.processor.getParameters())
                param->setValueNotifyingHost (1.0f - param->getDefaultValue());
            const auto bytes = envelope (everyParameterAs (h.processor, mode, stored));
            h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            for (const auto& [id, value] : allValues (h.processor))
                if (id != "mode")
                    ASSERT_EQ (value, defaultOf (h.processor, id)) << id << " stored as \"" << stored << '"';
            // The mode is the one valid number in the document, so it must load although all its
            // neighbours are rejected.
            ASSERT_EQ (h.get ("mode"), static_cast<float> (mode));

            h.prepare (48000.0, 512);
            auto left = testing_support::noise (4096, 0.5f), right = testing_support::noise (4096, 0.5f, 7);
            h.run (left, right, { 512 });
            // Fatal assertions end the test at the first bad sample, where non-fatal ones could
            // report thousands. The message gives the mode and the position.
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "mode " << mode << " at " << i;
        }
}

TEST (PluginState, StoredValuesOutsideTheRangeAreLimited)
{
    // 1e39 and -1e300 are finite as double but beyond the range of float, about 3.4e38. They must
    // count as too large or too small and land on a limit, not be taken for infinity and replaced
    // by the default. The row with " 42.5 " shows that surrounding spaces do not spoil a number.
    const struct { const char* id; const char* stored; float expected; } cases[] = {
        { "dlHead", "1e30", 100.0f },    { "dlHead", "-1e300", 0.0f },  { "volume", "7", 6.0f },
        { "volume", "-1e39", -36.0f },   { "mode", "12", 9.0f },        { "rvType", "-3", 0.0f },
        { "pitch", "1e39", 96.0f },      { "dlHead", " 42.5 ", 42.5f }, { "lfo1Depth", "-2", -1.0f },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        const auto bytes = envelope (juce::String ("<orvella><PARAM id=\"") + c.id + "\" value=\"" + c.stored + "\"/></orvella>");
        h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_FLOAT_EQ (h.get (c.id), c.expected) << c.id << " = " << c.stored;
    }
}

TEST (PluginState, OnlyParamElementsSetParameters)
{
    // Another element carrying a parameter's id is ignored, as is a PARAM naming no parameter.
    ProcessorHarness h;
    // dpSize sits inside another PARAM, so it stays at its default: only direct children of the
    // root are read. The nesting does not stop the outer dpY from loading.
    const auto bytes = envelope ("<orvella><FOO id=\"dpX\" value=\"10.0\"/><PARAM id=\"nosuch\" value=\"nan\"/>"
                                 "<PARAM id=\"dpY\" value=\"20.0\"><PARAM id=\"dpSize\" value=\"5.0\"/></PARAM></orvella>");
    h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    EXPECT_EQ (h.get ("dpX"), defaultOf (h.processor, "dpX"));
    EXPECT_EQ (h.get ("dpY"), 20.0f);
    EXPECT_EQ (h.get ("dpSize"), defaultOf (h.processor, "dpSize"));
}

TEST (PluginState, EditorWidthAndPagesAreReadSafely)
{
    // Widths are limited to 420 to 1400, and text that is no number gives 784. Pages are limited
    // to 0 to 3 before the bits are taken: -5 gives 0 and 0, whereas masking its two lowest bits
    // would give 1 and 1. Each attribute is judged alone, so "wide" falls back while the pages in
    // the same row still load.
    const struct { const char* size; const char* pages; int width, page0, page1; } cases[] = {
        { "1000", "2", 1000, 0, 1 },  { "99999999999999", "3", 1400, 1, 1 }, { "100", "-5", 420, 0, 0 },
        { "nan", "nan", 784, 0, 0 },  { "wide", "99999999999", 784, 1, 1 },  { "1000.4", "1", 1000, 1, 0 },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        const auto bytes = envelope (juce::String ("<orvella editorSize=\"") + c.size + "\" lfoPages=\"" + c.pages + "\"/>");
        h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_EQ (h.processor.editorWidth.load(), c.width) << c.size;
        EXPECT_EQ (h.processor.lfoPage[0].load(), c.page0) << c.pages;
        EXPECT_EQ (h.processor.lfoPage[1].load(), c.page1) << c.pages;
    }
}

TEST (PluginState, DeepOversizedOrDeclaringDocumentsAreRefused)
{
    // Nested about 100 000 deep, the reader used to overflow its stack instead of refusing.
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvella editorSize=\"1200\">";
    // Opening and closing tags together make 700 000 characters, fewer than the padding alone. A
    // limit near a megabyte would let them through, so the depth has to be caught by itself.
    const auto open = juce::String::repeatedString ("<a>", 100000);
    const auto close = juce::String::repeatedString ("</a>", 100000);
    const auto padding = juce::String::repeatedString ("x", 1200000);
    const struct { const char* what; juce::String xml; } cases[] = {
        { "deep, closed", head + open + close + "</orvella>" },
        { "deep, never closed", head + open },
        { "deep in a value's element", head + "<PARAM id=\"dpX\" value=\"10.0\">" + open + close + "</PARAM></orvella>" },
        { "over a megabyte", head + "<PARAM id=\"dpX\" value=\"10.0\" note=\"" + padding + "\"/></orvella>" },
        { "document type with entities", "<?xml version=\"1.0\"?><!DOCTYPE orvella [<!ENTITY a \"&a;&a;\">]>"
                                         "<orvella editorSize=\"1200\" presetName=\"&a;\"/>" },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        const auto bytes = envelope (c.xml);
        // Checks the refusal at the parsing step; the lines below check that setStateInformation
        // then applies nothing, neither the width of 1200 nor the dpX of 10 that some cases carry.
        EXPECT_EQ (OrvellaProcessor::xmlFromState (bytes.getData(), static_cast<int> (bytes.getSize())), nullptr) << c.what;
        h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_EQ (h.processor.editorWidth.load(), 784) << c.what;
        EXPECT_EQ (h.get ("dpX"), defaultOf (h.processor, "dpX")) << c.what;
    }

    // Nesting a little deeper than ours, with comments, CDATA, quoted brackets and entities, still loads.
    ProcessorHarness h;
    // The <a> tags in the comment and the CDATA section are never closed, and the note holds a
    // bare > inside quotes. A depth check has to skip all three, or it would miscount a valid
    // document.
    const auto bytes = envelope (head + "<!-- <a><a> --><PARAM id=\"dpX\" value=\"10.0\" note=\"&lt;b&gt;>&#x263A;\">"
                                 "<x><![CDATA[<a><a>]]></x></PARAM></orvella>");
    h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    EXPECT_EQ (h.processor.editorWidth.load(), 1200);
    EXPECT_EQ (h.get ("dpX"), 10.0f);
}

TEST (PluginState, TextTheParserWouldLoopOnIsRefusedAtOnce)
{
    // An unquoted attribute value followed by markup sent the framework's parser
    // into an endless loop.
    // So did a processing instruction inside an element followed by text.
    for (const char* xml : { "<orvella editorSize=\"1200\"><PARAM id=<d\x01<?x?>e=1",
                             "<orvella editorSize=\"1200\"><?x?>text</orvella>" })
    {
        const auto bytes = envelope (xml);
        // Processor and promise are shared with the thread because it is detached and may outlive
        // this pass of the loop; the bytes are copied into it for the same reason.
        auto processor = std::make_shared<OrvellaProcessor>();
        auto finished = std::make_shared<std::promise<void>>();
        auto done = finished->get_future();
        // Detached, since joining a thread that never returns would hang the test run instead of
        // reporting a failure.
        std::thread ([processor, bytes, finished] {
            processor->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            finished->set_value();
        }).detach();
        if (done.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "setStateInformation did not return for " << xml;
            // Ends the process without running destructors or exit handlers, which could otherwise
            // tear down objects the running thread still uses.
            std::_Exit (1); // the reader is still spinning on its thread
        }
        EXPECT_EQ (processor->editorWidth.load(), 784) << xml;
    }
}

TEST (PluginState, IllFormedUtf8IsReadAsReplacementCharacters)
{
    // Truncated and stray sequences: the framework's strings walked past them.
    ProcessorHarness h;
    juce::MemoryOutputStream out;
    // A plain char array, written straight to the stream, keeps the broken bytes exactly as they
    // are without passing them through a juce::String as envelope would. E2 86 is the start of a
    // three-byte sequence, FF never occurs in UTF-8, and C3 lacks its second byte.
    const char doc[] = "<orvella editorSize=\"1000\" presetName=\"a\xE2\x86\" note=\"\xFF\xC3\"/>";
    out.writeInt (0x21324356);
    // The literal's own terminator is left out of both the length and the text; the zero byte that
    // closes the layout is written separately.
    out.writeInt (static_cast<int> (sizeof (doc) - 1));
    out.write (doc, sizeof (doc) - 1);
    out.writeByte (0);
    const auto xml = OrvellaProcessor::xmlFromState (out.getData(), static_cast<int> (out.getDataSize()));
    ASSERT_NE (xml, nullptr);
    const juce::String replacement = juce::String::charToString (0xFFFD);
    // The cut-off pair E2 86 becomes one replacement character, not two, while FF and C3 in the
    // note become one each. The closing quotes must survive as well, or the attributes after them
    // would be lost.
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "a" + replacement);
    EXPECT_EQ (xml->getStringAttribute ("note"), replacement + replacement);
    h.processor.setStateInformation (out.getData(), static_cast<int> (out.getDataSize()));
    EXPECT_EQ (h.processor.editorWidth.load(), 1000);
}
