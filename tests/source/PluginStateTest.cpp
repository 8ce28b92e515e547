#include <gtest/gtest.h>

#include <cstring>

#include "ProcessorHarness.h"

using testing_support::ProcessorHarness;

namespace
{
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
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (raw + 4), bytes.getSize() - 9);
    EXPECT_EQ (raw[bytes.getSize() - 1], 0);

    const auto xml = OrvellaProcessor::xmlFromState (bytes.getData(), static_cast<int> (bytes.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("orvella"));
    EXPECT_EQ (xml->getStringAttribute ("lfoLinks", "absent"), juce::String());
    EXPECT_EQ (xml->getIntAttribute ("editorSize"), 784);
    EXPECT_EQ (xml->getIntAttribute ("lfoPages", -1), 0);
    EXPECT_FALSE (xml->hasAttribute ("presetName"));
    EXPECT_EQ (xml->getNumChildElements(), 66);
    juce::String previous;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        const auto id = child->getStringAttribute ("id");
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
    const auto expected = allValues (a.processor);

    // Change everything, then load the saved bytes back.
    for (auto* param : a.processor.getParameters())
        param->setValueNotifyingHost (1.0f - param->getValue());
    a.processor.lfoBank.assignmentsFromString ("rvTime:2");
    a.processor.editorWidth = 500;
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
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvella editorSize=\"1200\" lfoPages=\"3\" "
                              "lfoLinks=\"\"><PARAM id=\"dpX\" value=\"10.0\"/></orvella>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    cases.push_back ({ "wrong magic", envelope (good, 0, 0x12345678) });
    cases.push_back ({ "zero length", envelope (good, -static_cast<int> (good.getNumBytesAsUTF8())) });
    cases.push_back ({ "negative length", envelope (good, -static_cast<int> (good.getNumBytesAsUTF8()) - 5) });
    cases.push_back ({ "other root", envelope ("<other editorSize=\"1200\"><PARAM id=\"dpX\" value=\"10.0\"/></other>") });
    cases.push_back ({ "broken xml", envelope ("<orvella editorSize=\"1200\"><PARAM id=\"dpX\" value=") });
    cases.push_back ({ "not xml", envelope ("just some words") });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (envelope (good).getData(), 8) });
    cases.push_back ({ "nothing", juce::MemoryBlock() });
    {
        // The text is cut short by the data, so the document is incomplete.
        auto whole = envelope (good);
        cases.push_back ({ "truncated", juce::MemoryBlock (whole.getData(), whole.getSize() - 20) });
    }

    for (auto& c : cases)
    {
        ProcessorHarness h;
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
    for (int extra : { 1, 1000, 0x7ffff000 })
    {
        ProcessorHarness h;
        const auto bytes = envelope (doc, extra);
        h.processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_EQ (h.processor.editorWidth.load(), 1200) << extra;
        EXPECT_EQ (h.processor.lfoPage[0].load(), 0);
        EXPECT_EQ (h.processor.lfoPage[1].load(), 1);
        EXPECT_FLOAT_EQ (h.get ("dpX"), 10.0f);
    }
}

TEST (PluginState, OlderDocumentsLoadBipolarAndWithoutLinks)
{
    ProcessorHarness h;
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
