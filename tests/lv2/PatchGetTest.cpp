// A minimal LV2 host on Debian's lilv: loads the installed plug-in by its URI, sets two parameters with
// patch:Set, then asks with patch:Get, as jalv's and Ardour's interfaces do when they open, and checks
// the patch:Set answers: every parameter once, the two set values, the others at the defaults the
// description gives. A patch:Get naming one property gets that property alone; a block without one gets
// no answer.
//
//   tallowbright-lv2-patch-get PLUGIN_URI      (bundles from LV2_PATH)

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t blockSize = 512;
constexpr size_t atomCapacity = 1 << 16;

struct UridMap
{
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }

    std::string unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : ""; }
};

int failures = 0;

void check (bool condition, const std::string& what)
{
    if (!condition)
    {
        std::printf ("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tallowbright-lv2-patch-get PLUGIN_URI\n");
        return 2;
    }

    UridMap uridMap;
    LV2_URID_Map map{&uridMap, UridMap::map};
    const auto urid = [&] (const std::string& uri) { return map.map (map.handle, uri.c_str()); };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::printf ("FAIL: no plug-in %s on LV2_PATH\n", argv[1]);
        return 1;
    }

    // The defaults the description lists for the parameters it declares writable (lilv reads the
    // plug-in's data files when it is first asked about its ports).
    lilv_plugin_get_num_ports (plugin);
    std::map<LV2_URID, float> defaults;
    {
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNode* defaultNode = lilv_new_uri (world, LV2_CORE__default);
        LilvNodes* properties = lilv_world_find_nodes (world, uri, writable, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const LilvNode* property = lilv_nodes_get (properties, i);
            if (LilvNode* value = lilv_world_get (world, property, defaultNode, nullptr))
            {
                defaults[urid (lilv_node_as_uri (property))] = lilv_node_as_float (value);
                lilv_node_free (value);
            }
        }
        lilv_nodes_free (properties);
        lilv_node_free (defaultNode);
        lilv_node_free (writable);
    }
    check (defaults.size() == 36,
           "the description lists " + std::to_string (defaults.size()) + " parameters, not 36");

    const int32_t maxBlock = (int32_t) blockSize;
    LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength),
                                     sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock},
                                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    if (instance == nullptr)
    {
        std::printf ("FAIL: the plug-in did not instantiate\n");
        return 1;
    }

    // Ports by kind: audio buffers, control values, and the two atom ports.
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    std::vector<std::vector<float>> audio;
    std::vector<float> controls (lilv_plugin_get_num_ports (plugin), 0.0f);
    AtomBuffer control, notify;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, audioClass))
            lilv_instance_connect_port (instance, i, audio.emplace_back (blockSize, 0.0f).data());
        else if (lilv_port_is_a (plugin, port, atomClass))
            lilv_instance_connect_port (instance, i,
                                        lilv_port_is_a (plugin, port, inputClass) ? control.sequence()
                                                                                  : notify.sequence());
        else
        {
            LilvNode* fallback = nullptr;
            lilv_port_get_range (plugin, port, &fallback, nullptr, nullptr);
            controls[i] = fallback != nullptr ? lilv_node_as_float (fallback) : 0.0f;
            lilv_node_free (fallback);
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }
    lilv_instance_activate (instance);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    const auto patchSet = urid (LV2_PATCH__Set), patchGet = urid (LV2_PATCH__Get);
    const auto patchProperty = urid (LV2_PATCH__property), patchValue = urid (LV2_PATCH__value);
    const auto drive = urid (std::string (argv[1]) + ":DRIVE"),
               ratio = urid (std::string (argv[1]) + ":FET_RATIO");

    // Runs one block with the messages `write` forges, and returns the plug-in's patch:Set answers.
    const auto runBlock = [&] (auto&& write)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.sequence()), atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        write();
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        notify.sequence()->atom.type = 0;
        notify.sequence()->atom.size = atomCapacity - sizeof (LV2_Atom);

        lilv_instance_run (instance, blockSize);

        std::vector<std::pair<LV2_URID, float>> answers;
        LV2_ATOM_SEQUENCE_FOREACH (notify.sequence(), event)
        {
            if (event->body.type != forge.Object)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
            if (object->body.otype == patchSet && property != nullptr && value != nullptr &&
                value->type == forge.Float)
                answers.emplace_back (reinterpret_cast<const LV2_Atom_URID*> (property)->body,
                                      reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
        return answers;
    };
    const auto set = [&] (LV2_URID property, float value)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    };
    const auto get = [&] (LV2_URID property)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, patchGet);
        if (property != 0)
        {
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, property);
        }
        lv2_atom_forge_pop (&forge, &frame);
    };

    runBlock (
        [&]
        {
            set (drive, 40.0f);
            set (ratio, 4.0f);
        });

    const auto all = runBlock ([&] { get (0); });
    std::map<LV2_URID, float> answered;
    for (auto [property, value] : all)
    {
        check (answered.count (property) == 0, uridMap.unmap (property) + " answered twice");
        answered[property] = value;
    }
    check (answered.size() == defaults.size(), "patch:Get answered " + std::to_string (answered.size()) +
                                                   " of " + std::to_string (defaults.size()) + " parameters");
    for (auto [property, defaultValue] : defaults)
    {
        const auto expected = property == drive ? 40.0f : property == ratio ? 4.0f : defaultValue;
        const auto it = answered.find (property);
        check (it != answered.end() && std::abs (it->second - expected) < 1.0e-4f,
               uridMap.unmap (property) + " answered " +
                   (it == answered.end() ? "nothing" : std::to_string (it->second)) + ", expected " +
                   std::to_string (expected));
    }

    const auto one = runBlock ([&] { get (drive); });
    check (one.size() == 1 && one[0].first == drive && std::abs (one[0].second - 40.0f) < 1.0e-4f,
           "patch:Get for DRIVE alone answered " + std::to_string (one.size()) + " values");

    const auto none = runBlock ([] {});
    check (none.empty(), "a block without patch:Get answered " + std::to_string (none.size()) + " values");

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_node_free (inputClass);
    lilv_node_free (atomClass);
    lilv_node_free (audioClass);
    lilv_node_free (uri);
    lilv_world_free (world);

    if (failures == 0)
        std::printf ("PASS: patch:Get answered %zu parameters with their current values\n", answered.size());
    return failures == 0 ? 0 : 1;
}
