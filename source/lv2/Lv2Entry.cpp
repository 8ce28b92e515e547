// The LV2 bundle's entry point. JUCE's wrapper does all the work; its own entry is
// compiled under the name juceLv2Descriptor (cmake/Plugin.cmake) so that this one
// can repair what some hosts send before the wrapper sees it: Audacity 3.2 passes
// its block lengths as 8-byte values labelled atom:Int, which the wrapper rejects
// (an Int is 4 bytes), and then refuses to instantiate. Such an option goes on
// labelled atom:Long, which is what the 8 bytes hold.
// Called on whatever thread the host instantiates on; holds one static descriptor.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
const LV2_Descriptor& wrapped()
{
    return *juceLv2Descriptor (0);
}

template <typename T>
const T* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<const T*> ((*f)->data);
    return nullptr;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* map = featureData<LV2_URID_Map> (features, LV2_URID__map);
    const auto* options = featureData<LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return wrapped().instantiate (&wrapped(), rate, bundle, features);

    const LV2_URID intType = map->map (map->handle, LV2_ATOM__Int);
    const LV2_URID longType = map->map (map->handle, LV2_ATOM__Long);
    std::vector<LV2_Options_Option> repaired;
    bool changed = false;
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        auto option = *o;
        if (option.type == intType && option.size == sizeof (int64_t))
        {
            option.type = longType;
            changed = true;
        }
        repaired.push_back (option);
    }
    if (!changed)
        return wrapped().instantiate (&wrapped(), rate, bundle, features);
    repaired.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    // The wrapper reads the options while instantiating and keeps none of them.
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, repaired.data() };
    std::vector<const LV2_Feature*> list;
    for (auto* const* f = features; *f != nullptr; ++f)
        list.push_back (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *f);
    list.push_back (nullptr);
    return wrapped().instantiate (&wrapped(), rate, bundle, list.data());
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || juceLv2Descriptor (0) == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor = [] {
        auto d = wrapped();
        d.instantiate = instantiate;
        return d;
    }();
    return &descriptor;
}
