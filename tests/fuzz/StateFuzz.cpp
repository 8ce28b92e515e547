// setStateInformation on any bytes, then one block of audio: nothing may crash,
// and the output stays finite. The first byte picks how the rest is used: as
// the host's bytes as they stand, or as XML text inside a well-formed envelope
// (so the fuzzer reaches the document reader without finding the magic first).
#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
struct Rig
{
    OrvellaProcessor processor;
    juce::MemoryBlock defaults;
    juce::AudioBuffer<float> buffer{ 4, 256 };
    juce::MidiBuffer midi;

    Rig()
    {
        processor.prepareToPlay (44100.0, 256);
        processor.getStateInformation (defaults);
    }
};

Rig& rig()
{
    return fuzz_support::kept<Rig>();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::setUp();
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto& r = rig();
    r.processor.setStateInformation (r.defaults.getData(), static_cast<int> (r.defaults.getSize()));

    const auto* body = reinterpret_cast<const char*> (data + 1);
    const auto length = size - 1;
    if ((data[0] & 1) != 0)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (length));
        out.write (body, length);
        out.writeByte (0);
        r.processor.setStateInformation (out.getData(), static_cast<int> (out.getDataSize()));
    }
    else
    {
        r.processor.setStateInformation (body, static_cast<int> (length));
    }

    for (auto* p : r.processor.getParameters())
    {
        const float v = p->getValue();
        fuzz_support::check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter in range",
                             p->getName (64));
    }
    const int width = r.processor.editorWidth.load();
    fuzz_support::check (width >= 420 && width <= 1400, "editor width in range", juce::String (width));

    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i)
            r.buffer.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (i * (c + 1))));
    r.processor.processBlock (r.buffer, r.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            fuzz_support::check (std::isfinite (r.buffer.getSample (c, i)), "finite output");
    return 0;
}
