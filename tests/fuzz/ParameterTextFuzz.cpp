// Typed values: every parameter's text-to-value gives a finite position in its
// range, and the value texts take any value (finite or not) without failing.
// The first byte picks the parameter; the rest is the typed text.
#include "FuzzSupport.h"
#include "Parameters.h"
#include "support/ParameterTreeFixture.h"
#include "util/Utf8Text.h"

#include <cmath>
#include <cstring>

namespace
{
testing_support::ParameterTree& tree()
{
    return fuzz_support::kept<testing_support::ParameterTree>();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::setUp();
    tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& parameters = tree().processor.getParameters();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[data[0] % parameters.size()]);
    const auto text = tolvar::stringFromUtf8Bytes (reinterpret_cast<const char*> (data + 1), size - 1);

    const float normalised = parameter->getValueForText (text);
    fuzz_support::check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                         "typed text gives a position in range", parameter->paramID + " \"" + text + "\"");
    const float note = fenn::params::noteFromText (text);
    fuzz_support::check (std::isfinite (note), "note text gives a finite number", text);

    // The text functions on the raw bytes as a float: NaN, infinities and all.
    if (size >= 5)
    {
        float v;
        std::memcpy (&v, data + 1, sizeof (v));
        using namespace fenn::params;
        for (const auto& t : { integerText (v), noteText (v), centsText (v), volumeText (v),
                               algorithmText (v), shiftText (v) })
            fuzz_support::check (t.isNotEmpty() && t.length() < 64, "value text", t);
        parameter->getText (normalised, 64);
    }
    return 0;
}
