// Patch documents and typed patch names. loadText on any text leaves every
// parameter finite and in range and never crashes; cleanName never leaves the
// patches folder (no absolute path, no "." or ".." part, no empty part) and
// cleaning twice changes nothing. The first byte picks which of the two runs.
#include "FuzzSupport.h"
#include "lfo/Bank.h"
#include "patches/PresetStore.h"
#include "support/ParameterTreeFixture.h"
#include "util/Utf8Text.h"

#include <cmath>

namespace
{
struct Rig
{
    testing_support::ParameterTree tree;
    tolvar::lfo::Bank bank{ tree.apvts };
    tolvar::ui::PresetStore store{ "orvella lumen", tree.apvts };

    Rig() { store.attachLinks (bank); }
};

Rig& rig()
{
    return fuzz_support::kept<Rig>();
}

void checkName (const juce::String& typed)
{
    using tolvar::ui::PresetStore;
    const auto name = PresetStore::cleanName (typed);
    fuzz_support::check (PresetStore::cleanName (name) == name, "cleaning is idempotent", name);
    if (name.isEmpty())
        return;
    fuzz_support::check (!name.startsWithChar ('/') && !name.containsChar ('\\') && !name.containsChar (0),
                         "a relative path", name);
    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        fuzz_support::check (part.isNotEmpty() && part != "." && part != "..", "plain parts", name);

    auto& store = rig().store;
    const auto folder = store.folder();
    const auto file = store.fileFor (name);
    fuzz_support::check (file.isAChildOf (folder), "inside the patches folder", file.getFullPathName());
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
    const auto text = tolvar::stringFromUtf8Bytes (reinterpret_cast<const char*> (data + 1), size - 1);
    if ((data[0] & 1) != 0)
    {
        checkName (text);
        return 0;
    }

    auto& r = rig();
    r.store.loadText ("fuzz", text);
    for (auto* p : r.tree.processor.getParameters())
    {
        const float v = p->getValue();
        fuzz_support::check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter in range",
                             p->getName (64));
    }
    return 0;
}
