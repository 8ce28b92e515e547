// The built LV2 bundle's description as lilv, the library most Linux hosts use,
// reads it: every choice's scale points carry plain values inside its range, the
// parameters carry units and help texts, the factory patches are presets, and the
// plug-in entry has its class, licence, version and sidechain group.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{
constexpr const char* lv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* rdfs = "http://www.w3.org/2000/01/rdf-schema#";

// Owns one node that lilv handed over and frees it at the end of the scope. Null is allowed, so a
// missing value can be held and then tested through node. Build it straight from the returned
// pointer: a copy would free the same node twice.
struct Node
{
    LilvNode* node;
    ~Node() { lilv_node_free (node); }
    operator const LilvNode*() const { return node; }
};

// Loads the world once for the whole suite, since reading the bundles is the slow part and the
// tests only query it. The plug-in pointer belongs to the world, so freeing the world is enough;
// every Node made from it must be gone by then.
class Lv2Description : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The built bundle beside the schemas the system ships, nothing else.
        const std::string bundle = ORVELLA_LV2_BUNDLE;
        // Has to come before the world is loaded, which is when lilv reads the variable. The
        // search path names the folder that holds bundles, so the last path component is cut off:
        // /out/a.lv2 gives /out. A trailing slash in the macro would leave the bundle itself as
        // the folder.
        setenv ("LV2_PATH", (bundle.substr (0, bundle.rfind ('/')) + ":/usr/lib/lv2").c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);
        Node uri { lilv_new_uri (world, ORVELLA_LV2_URI) };
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        // The tests ask the world directly about parameters, and such queries do not make lilv
        // read the plug-in's data files; asking the plug-in for its name does. The returned name
        // is a new node and is freed at once.
        if (plugin != nullptr)
            lilv_node_free (lilv_plugin_get_name (plugin)); // loads the plug-in's own files
    }
    static void TearDownTestSuite() { lilv_world_free (world); }

    static Node uri (const std::string& base, const std::string& name)
    {
        return { lilv_new_uri (world, (base + name).c_str()) };
    }
    // Returns a new node, or null when the subject has no such property. The caller owns it, so
    // wrap the result in a Node.
    static LilvNode* get (const LilvNode* subject, const Node& predicate)
    {
        return lilv_world_get (world, subject, predicate, nullptr);
    }

    static inline LilvWorld* world = nullptr;
    static inline const LilvPlugin* plugin = nullptr;
};

TEST_F (Lv2Description, ChoicesCarryPlainValuesWithTheirTexts)
{
    ASSERT_NE (plugin, nullptr);
    const auto writable = uri ("http://lv2plug.in/ns/ext/patch#", "writable");
    LilvNodes* params = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    // The number of parameters is fixed here on purpose: adding or removing one means changing
    // this figure too.
    ASSERT_EQ (lilv_nodes_size (params), 66u);
    const auto minimum = uri (lv2, "minimum"), maximum = uri (lv2, "maximum"), deflt = uri (lv2, "default");
    const auto scalePoint = uri (lv2, "scalePoint"), label = uri (rdfs, "label"),
               value = uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#", "value");
    // Parameter symbol, then value, then text. The inner map is sorted by value, which lets the
    // last entry stand for the highest choice.
    std::map<std::string, std::map<int, std::string>> choices;
    LILV_FOREACH (nodes, i, params)
    {
        const LilvNode* param = lilv_nodes_get (params, i);
        const std::string id = lilv_node_as_uri (param);
        Node lo { get (param, minimum) }, hi { get (param, maximum) }, def { get (param, deflt) };
        // Checked before the conversions below, which need real nodes to give meaningful numbers.
        ASSERT_TRUE (lo.node && hi.node && def.node) << id;
        const float low = lilv_node_as_float (lo), high = lilv_node_as_float (hi);
        EXPECT_LT (low, high) << id;
        EXPECT_GE (lilv_node_as_float (def), low) << id;
        EXPECT_LE (lilv_node_as_float (def), high) << id;
        // A parameter without scale points gives nothing to loop over and so adds no entry to
        // choices; the count at the end of the test relies on that.
        LilvNodes* points = lilv_world_find_nodes (world, param, scalePoint, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            const LilvNode* point = lilv_nodes_get (points, j);
            Node v { get (point, value) }, text { get (point, label) };
            ASSERT_TRUE (v.node && text.node) << id;
            const float f = lilv_node_as_float (v);
            EXPECT_GE (f, low) << id;
            EXPECT_LE (f, high) << id;
            EXPECT_EQ (f, std::round (f)) << id << ": a choice's value is a whole plain number";
            // The symbol is what follows the last colon of the URI. Two points with the same value
            // would overwrite each other here, so a duplicate shows up below as a count that is
            // too small.
            choices[id.substr (id.rfind (':') + 1)][static_cast<int> (f)] = lilv_node_as_string (text);
        }
        lilv_nodes_free (points);
    }
    lilv_nodes_free (params);

    // Every choice has one point per text, 0 .. n-1, and the default is named.
    for (const auto& [id, count] : std::map<std::string, size_t> {
             { "mode", 10 }, { "source", 2 }, { "oscShape", 5 }, { "dlType", 3 }, { "dpSpace", 4 },
             { "sfType", 4 }, { "dfType", 4 }, { "rvType", 4 } })
    {
        // With ten distinct whole values for "mode", none below 0 and the highest 9, there can be
        // no gap between them.
        ASSERT_EQ (choices[id].size(), count) << id;
        EXPECT_EQ (choices[id].rbegin()->first, static_cast<int> (count) - 1) << id;
    }
    EXPECT_EQ (choices["mode"][5], "bit crusher");
    EXPECT_EQ (choices["rvType"][2], "texture");
    // The subscripts above can only have added the eight listed names, so a larger size means some
    // other parameter has scale points.
    EXPECT_EQ (choices.size(), 8u) << "only the choices have scale points";
}

TEST_F (Lv2Description, ParametersCarryUnitsAndHelp)
{
    ASSERT_NE (plugin, nullptr);
    const auto unit = uri ("http://lv2plug.in/ns/extensions/units#", "unit");
    const auto comment = uri (rdfs, "comment");
    const std::string units = "http://lv2plug.in/ns/extensions/units#";
    for (const auto& [id, expected] : std::map<std::string, std::string> {
             { "volume", "db" }, { "pitch", "midiNote" }, { "fine", "cent" }, { "dryWet", "pc" },
             { "rvTime", "pc" }, { "fsShift", "pc" }, { "lfo3Rate", "coef" }, { "lfo1Depth", "coef" } })
    {
        // A parameter's URI is the plug-in's URI, a colon and the parameter's id.
        Node param { lilv_new_uri (world, (std::string (ORVELLA_LV2_URI) + ":" + id).c_str()) };
        Node u { get (param, unit) };
        ASSERT_NE (u.node, nullptr) << id;
        EXPECT_EQ (lilv_node_as_uri (u), units + expected) << id;
    }
    const auto writable = uri ("http://lv2plug.in/ns/ext/patch#", "writable");
    LilvNodes* params = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    LILV_FOREACH (nodes, i, params)
    {
        Node help { get (lilv_nodes_get (params, i), comment) };
        ASSERT_NE (help.node, nullptr) << lilv_node_as_uri (lilv_nodes_get (params, i));
        // At least nine characters, so an empty or token text does not pass for help.
        EXPECT_GT (std::string (lilv_node_as_string (help)).size(), 8u);
    }
    lilv_nodes_free (params);
    Node shift { lilv_new_uri (world, (std::string (ORVELLA_LV2_URI) + ":dlSpeed").c_str()) };
    Node help { get (shift, comment) };
    EXPECT_STREQ (lilv_node_as_string (help), "tape speed and direction. centre stops the tape, left plays backwards");
}

TEST_F (Lv2Description, FactoryPatchesArePresets)
{
    ASSERT_NE (plugin, nullptr);
    const auto preset = uri ("http://lv2plug.in/ns/ext/presets#", "Preset");
    const auto label = uri (rdfs, "label");
    LilvNodes* presets = lilv_plugin_get_related (plugin, preset);
    std::set<std::string> names;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* p = lilv_nodes_get (presets, i);
        // A preset may keep its label and state in a file of its own, which is not read along with
        // the bundle's manifest. Load it before asking for either.
        lilv_world_load_resource (world, p);
        Node name { get (p, label) };
        ASSERT_NE (name.node, nullptr);
        names.insert (lilv_node_as_string (name));
        // Each carries the whole state of the plug-in, not a program number.
        LV2_URID_Map map { nullptr, [] (LV2_URID_Map_Handle, const char* u) -> LV2_URID {
                              // Ids start at 1 because 0 means "no URID" in LV2. A URI seen before
                              // keeps its first id, as emplace leaves an existing entry alone, and
                              // the static table keeps ids stable from one preset to the next. The
                              // lambda captures nothing, so it converts to the C function pointer
                              // the struct wants.
                              static std::map<std::string, LV2_URID> ids;
                              return ids.emplace (u, static_cast<LV2_URID> (ids.size() + 1)).first->second;
                          } };
        LilvState* state = lilv_state_new_from_world (world, &map, p);
        ASSERT_NE (state, nullptr) << lilv_node_as_string (name);
        lilv_state_free (state);
    }
    lilv_nodes_free (presets);
    // Compares the whole set, so an extra patch fails the test just as a missing one does.
    EXPECT_EQ (names, (std::set<std::string> { "init", "ghent", "trieste" }));
}

TEST_F (Lv2Description, PluginEntryHasClassLicenceVersionAndSidechain)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin))),
                  "http://lv2plug.in/ns/lv2core#ModulatorPlugin");
    const LilvNode* self = lilv_plugin_get_uri (plugin);
    Node licence { get (self, uri ("http://usefulinc.com/ns/doap#", "license")) };
    ASSERT_NE (licence.node, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (licence), "https://spdx.org/licenses/GPL-3.0-or-later");
    Node minor { get (self, uri (lv2, "minorVersion")) };
    ASSERT_NE (minor.node, nullptr);
    // Both checks are needed, since 0 is even as well: 2 passes, 0 and 1 do not.
    EXPECT_GT (lilv_node_as_int (minor), 0);
    EXPECT_EQ (lilv_node_as_int (minor) % 2, 0) << "an odd or zero minor version marks a development build";
    Node email { lilv_plugin_get_author_email (plugin) };
    EXPECT_EQ (email.node, nullptr) << "no address rather than an empty one";

    const auto sideChainOf = uri ("http://lv2plug.in/ns/ext/port-groups#", "sideChainOf");
    // The second input group has to point at the first as the one it is a sidechain of.
    Node group2 { lilv_new_uri (world, (std::string (ORVELLA_LV2_URI) + ":input_group_2").c_str()) };
    Node main { get (group2, sideChainOf) };
    ASSERT_NE (main.node, nullptr);
    EXPECT_EQ (std::string (lilv_node_as_uri (main)), std::string (ORVELLA_LV2_URI) + ":input_group_1");
    const auto isSideChain = uri (lv2, "isSideChain");
    int sidechainPorts = 0;
    // Goes through all ports rather than assuming indices; a main input marked by mistake would
    // push the count past two.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        if (lilv_port_has_property (plugin, lilv_plugin_get_port_by_index (plugin, i), isSideChain))
            ++sidechainPorts;
    EXPECT_EQ (sidechainPorts, 2);
}
} // namespace
