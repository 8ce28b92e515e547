// The LFO link text: any text gives links to existing parameters and LFOs 1 to
// 4 only, at most one per parameter, and the text written back reads back the same.
#include "FuzzSupport.h"
#include "lfo/Bank.h"
#include "support/ParameterTreeFixture.h"
#include "util/Utf8Text.h"

namespace
{
struct Rig
{
    testing_support::ParameterTree tree;
    tolvar::lfo::Bank bank{ tree.apvts };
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
    auto& r = rig();
    const auto text = tolvar::stringFromUtf8Bytes (reinterpret_cast<const char*> (data), size);
    r.bank.assignmentsFromString (text);

    for (const auto& [id, lfo] : r.bank.assignments)
    {
        fuzz_support::check (r.tree.apvts.getParameter (id) != nullptr, "link names a parameter", id);
        fuzz_support::check (lfo >= 1 && lfo <= tolvar::lfo::Bank::maxLfos, "link names an LFO",
                             juce::String (lfo));
    }
    fuzz_support::check (r.bank.takeOverLinks() || r.bank.activeRouteCount() == 0, "links published");
    fuzz_support::check (r.bank.activeRouteCount() <= tolvar::lfo::Bank::maxRoutes, "route table bounded");

    const auto written = r.bank.assignmentsToString();
    r.bank.assignmentsFromString (written);
    fuzz_support::check (r.bank.assignmentsToString() == written, "links text round-trips", written);
    return 0;
}
