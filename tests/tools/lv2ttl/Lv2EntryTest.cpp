// The built LV2 plug-in instantiated through lilv with the options hosts really
// send: 4-byte Ints, 8-byte Longs, and the 8-byte values labelled Int that
// Audacity 3.2 sends (which JUCE's wrapper alone refuses).
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>

namespace
{
std::map<std::string, LV2_URID>& ids()
{
    static std::map<std::string, LV2_URID> table;
    return table;
}

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    return ids().emplace (uri, static_cast<LV2_URID> (ids().size() + 1)).first->second;
}

struct Case
{
    const char* name;
    LV2_URID type;
    uint32_t size;
};

TEST (Lv2Entry, InstantiatesWithTheBlockLengthsHostsSend)
{
    const std::string bundle = ORVELLA_LV2_BUNDLE;
    setenv ("LV2_PATH", bundle.substr (0, bundle.rfind ('/')).c_str(), 1);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, ORVELLA_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    ASSERT_NE (plugin, nullptr);

    LV2_URID_Map map { nullptr, mapUri };
    const LV2_URID intType = mapUri (nullptr, LV2_ATOM__Int), longType = mapUri (nullptr, LV2_ATOM__Long);
    const LV2_URID maxBlock = mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength);
    for (const auto& c : { Case { "Int", intType, 4 }, Case { "Long", longType, 8 }, Case { "8-byte Int", intType, 8 } })
    {
        int64_t value = 512; // little-endian: the first four bytes read as the same Int
        const LV2_Options_Option options[] = { { LV2_OPTIONS_INSTANCE, 0, maxBlock, c.size, c.type, &value },
                                               { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) options },
            bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };
        LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        EXPECT_NE (instance, nullptr) << "maxBlockLength as " << c.name;
        if (instance != nullptr)
            lilv_instance_free (instance);
    }
    // Without the block length there is nothing to size the buffers by.
    const LV2_Options_Option none[] = { { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature mapFeature { LV2_URID__map, &map }, optionsFeature { LV2_OPTIONS__options, (void*) none },
        bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };
    EXPECT_EQ (lilv_plugin_instantiate (plugin, 48000.0, features), nullptr);
    lilv_node_free (uri);
    lilv_world_free (world);
}
} // namespace
