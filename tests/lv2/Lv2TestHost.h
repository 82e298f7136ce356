#pragma once

// A minimal LV2 host on Debian's lilv, shared by the LV2 test programs: loads a plug-in by its URI from
// LV2_PATH, connects every port (audio buffers of one block, controls at their defaults, any atom input
// and output), and runs blocks, with patch messages forged into an atom input where there is one. Like
// any host it touches an event buffer only where the plug-in has that port: the benchmark times it too.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv2host
{
constexpr size_t atomCapacity = 1 << 16;

struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map feature{this, map};
    LV2_URID_Unmap unmapFeature{this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
                                {
                                    const auto& self = *static_cast<UridMap*> (handle);
                                    return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str()
                                                                                 : nullptr;
                                }};

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return (LV2_URID) (i + 1);
        self.uris.emplace_back (uri);
        return (LV2_URID) self.uris.size();
    }

    LV2_URID operator() (const std::string& uri) { return map (this, uri.c_str()); }
    std::string unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : ""; }
};

struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
};

class Host
{
public:
    // What the host offers: everything the test hosts used to, or only urid:map, as the plainest hosts do.
    enum class Features
    {
        full,
        mapOnly
    };

    // ok() says whether loading worked, error() why not.
    // Loads the plug-in and, unless told otherwise, activates it.
    Host (const char* pluginUri, double sampleRate, uint32_t blockSize, Features offered = Features::full,
          bool activateNow = true)
        : uri (world, pluginUri)
    {
        lilv_world_load_all (world);
        const LilvPlugin* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        if (found == nullptr)
        {
            problem = std::string ("no plug-in ") + pluginUri + " on LV2_PATH";
            return;
        }
        plugin = found;

        const auto maxBlock = (int32_t) blockSize;
        maxBlockLength = maxBlock;
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids (LV2_BUF_SIZE__maxBlockLength),
                      sizeof (int32_t),
                      urids (LV2_ATOM__Int),
                      &maxBlockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        if (offered == Features::mapOnly)
            features[1] = nullptr;
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
        {
            problem = "the plug-in did not instantiate";
            return;
        }

        Node audioClass (world, LV2_CORE__AudioPort), atomClass (world, LV2_ATOM__AtomPort),
            inputClass (world, LV2_CORE__InputPort), freeWheeling (world, LV2_CORE__freeWheeling),
            latency (world, LV2_CORE__latency);
        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        audio.reserve (numPorts);
        notifications.reserve (numPorts);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());
            if (lilv_port_is_a (plugin, port, audioClass.get()))
            {
                auto& buffer = audio.emplace_back (blockSize, 0.0f);
                (isInput ? audioInputs : audioOutputs).push_back (buffer.data());
                lilv_instance_connect_port (instance, i, buffer.data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass.get()))
            {
                if (isInput)
                {
                    lilv_instance_connect_port (instance, i, control.sequence());
                    hasEventInput = true;
                }
                else
                    lilv_instance_connect_port (instance, i, notifications.emplace_back().sequence());
            }
            else
            {
                LilvNode* fallback = nullptr;
                lilv_port_get_range (plugin, port, &fallback, nullptr, nullptr);
                controls[i] = fallback != nullptr ? lilv_node_as_float (fallback) : 0.0f;
                lilv_node_free (fallback);
                lilv_instance_connect_port (instance, i, &controls[i]);

                if (LilvNode* designation = lilv_port_get (plugin, port, designationNode.get()))
                {
                    if (lilv_node_equals (designation, freeWheeling.get()))
                        freeWheelingPort = i;
                    else if (lilv_node_equals (designation, latency.get()))
                        latencyPort = i;
                    lilv_node_free (designation);
                }
            }
        }

        lv2_atom_forge_init (&forge, &urids.feature);
        if (activateNow)
            activate();
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return problem.empty(); }
    const std::string& error() const { return problem; }

    LilvWorld* getWorld() const { return world; }
    LilvInstance* getInstance() const { return instance; }
    LV2_Handle getHandle() const { return lilv_instance_get_handle (instance); }
    const LilvNode* getUri() const { return uri.get(); }
    const LilvPlugin* getPlugin() const { return plugin; }
    UridMap& getUrids() { return urids; }

    // The host's free-wheeling (offline) switch and the latency the plug-in reports, by designation.
    std::optional<uint32_t> freeWheelingPort, latencyPort;
    void setFreeWheeling (bool on) { controls.at (*freeWheelingPort) = on ? 1.0f : 0.0f; }
    int reportedLatency() const { return latencyPort ? (int) controls.at (*latencyPort) : 0; }

    std::vector<float*> audioInputs, audioOutputs;

    // An input control port's value by its symbol, for lilv's state calls; nullptr when there is none.
    float* controlPort (const char* symbol)
    {
        Node symbolNode (lilv_new_string (world, symbol));
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
        return port != nullptr ? &controls.at (lilv_port_get_index (plugin, port)) : nullptr;
    }

    // Sets an input control port by its symbol; false when the plug-in has no such port.
    bool setControl (const char* symbol, float value)
    {
        auto* port = controlPort (symbol);
        if (port != nullptr)
            *port = value;
        return port != nullptr;
    }

    // Forges messages into the atom input, if the plug-in has one (writeMessages calls the forge helpers
    // below), runs `frames` samples of the connected audio buffers, and returns the plug-in's patch:Set
    // answers from its atom outputs.
    template <typename WriteMessages>
    std::vector<std::pair<LV2_URID, float>> run (uint32_t frames, WriteMessages&& writeMessages)
    {
        if (hasEventInput)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (control.sequence()), atomCapacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
            writeMessages();
            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }
        // An output is an atom:Chunk as large as the space before every run; the plug-in writes its
        // sequence over it.
        for (auto& buffer : notifications)
        {
            buffer.sequence()->atom.type = forge.Chunk;
            buffer.sequence()->atom.size = atomCapacity - sizeof (LV2_Atom);
        }

        lilv_instance_run (instance, frames);

        std::vector<std::pair<LV2_URID, float>> answers;
        for (auto& buffer : notifications)
            readAnswers (*buffer.sequence(), answers);
        return answers;
    }

    void set (LV2_URID property, float value)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    }

    // patch:Get for one property, or for all with 0.
    void get (LV2_URID property)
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
    }

private:
    // The patch:Set answers in what the plug-in wrote: nothing if it left the chunk there, or wrote
    // something other than a sequence that fits.
    void readAnswers (LV2_Atom_Sequence& written, std::vector<std::pair<LV2_URID, float>>& answers) const
    {
        if (written.atom.type != forge.Sequence || written.atom.size > atomCapacity - sizeof (LV2_Atom))
            return;
        LV2_ATOM_SEQUENCE_FOREACH (&written, event)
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
    }

    // A lilv node freed with its owner.
    class Node
    {
    public:
        Node (LilvWorld* w, const char* u)
            : node (lilv_new_uri (w, u))
        {
        }
        explicit Node (LilvNode* owned)
            : node (owned)
        {
        }
        ~Node() { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        const LilvNode* get() const { return node; }

    private:
        LilvNode* node;
    };

    // Declared first, freed last: every node below belongs to it.
    struct World
    {
        LilvWorld* world = lilv_world_new();
        World() = default;
        World (const World&) = delete;
        World& operator= (const World&) = delete;
        ~World() { lilv_world_free (world); }
    } owner;
    LilvWorld* world = owner.world;
    Node uri;
    Node designationNode{world, LV2_CORE__designation};
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::string problem;

    UridMap urids;
    int32_t maxBlockLength = 0;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[4]{&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    AtomBuffer control;
    bool hasEventInput = false;
    std::vector<AtomBuffer> notifications; // one for each atom output
    LV2_Atom_Forge forge{};
    LV2_URID patchSet = urids (LV2_PATCH__Set), patchGet = urids (LV2_PATCH__Get),
             patchProperty = urids (LV2_PATCH__property), patchValue = urids (LV2_PATCH__value);
};
} // namespace lv2host
