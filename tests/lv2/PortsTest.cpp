// The installed LV2 through lilv, as a host that knows it only from its description:
//  - a host offering nothing but urid:map instantiates it and runs a block longer than any it announced;
//  - every parameter set on its control port reaches the processor (the saved state holds it), for
//    random values on the parameters' steps, ten seeds;
//  - a state saved with its port values and restored over other values gives both back, ports and
//    processor; a state restored without port values (as a host restores an older session) wins over
//    the ports' stale values, until the host moves one of them, also when it comes before activation;
//  - each bundled preset's port values are the values its state gives the processor.
// The processor's values are read from the saved state itself: the framework's binary XML in its own
// base 64, decoded here.
//
//   tallowbright-lv2-ports PLUGIN_URI   (bundles from LV2_PATH)

#include "tests/lv2/Lv2TestHost.h"

#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cmath>
#include <map>
#include <random>
#include <regex>

namespace
{
constexpr uint32_t blockSize = 512;
int failures = 0;

void check (bool ok, const std::string& what)
{
    if (!ok)
    {
        std::printf ("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

struct ControlSpec
{
    std::string symbol;
    float minimum, maximum, step;
};

// The parameters as the description gives them: every input control port but the host's own.
std::vector<ControlSpec> describedParameters (lv2host::Host& host)
{
    auto* world = host.getWorld();
    const auto* plugin = host.getPlugin();
    LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* designation = lilv_new_uri (world, LV2_CORE__designation);
    LilvNode* integer = lilv_new_uri (world, LV2_CORE__integer);
    LilvNode* toggled = lilv_new_uri (world, LV2_CORE__toggled);
    LilvNode* rangeSteps = lilv_new_uri (world, LV2_PORT_PROPS__rangeSteps);

    std::vector<ControlSpec> specs;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (!lilv_port_is_a (plugin, port, control) || !lilv_port_is_a (plugin, port, input))
            continue;
        if (LilvNode* designated = lilv_port_get (plugin, port, designation))
        {
            lilv_node_free (designated);
            continue;
        }
        LilvNode *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, nullptr, &minimum, &maximum);
        const bool stepped =
            lilv_port_has_property (plugin, port, integer) || lilv_port_has_property (plugin, port, toggled);
        float step = 1.0f;
        if (LilvNode* steps = lilv_port_get (plugin, port, rangeSteps))
        {
            step = (lilv_node_as_float (maximum) - lilv_node_as_float (minimum)) /
                   (float) (lilv_node_as_int (steps) - 1);
            lilv_node_free (steps);
        }
        else
            check (stepped, "the float parameter " +
                                std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port))) +
                                " has no pprop:rangeSteps");
        specs.push_back ({lilv_node_as_string (lilv_port_get_symbol (plugin, port)),
                          lilv_node_as_float (minimum), lilv_node_as_float (maximum), step});
        lilv_node_free (minimum);
        lilv_node_free (maximum);
    }

    for (auto* node : {control, input, designation, integer, toggled, rangeSteps})
        lilv_node_free (node);
    return specs;
}

// A value a host could offer: on the parameter's steps as the description gives them.
float randomValue (const ControlSpec& spec, std::minstd_rand& random)
{
    const auto steps = std::lround ((spec.maximum - spec.minimum) / spec.step);
    std::uniform_int_distribution<long> pick (0, steps);
    return spec.minimum + (float) pick (random) * spec.step;
}

// The framework's MemoryBlock text: "size." then 6 bits a character, least significant bits first.
std::vector<uint8_t> decodeFrameworkBase64 (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    std::vector<uint8_t> bytes (std::stoul (text.substr (0, dot)), 0);
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i, bit += 6)
    {
        const auto value = alphabet.find (text[i]);
        for (size_t b = 0; b < 6 && value != std::string::npos; ++b)
            if ((value >> b) & 1 && (bit + b) / 8 < bytes.size())
                bytes[(bit + b) / 8] |= (uint8_t) (1u << ((bit + b) % 8));
    }
    return bytes;
}

struct SavedState
{
    std::map<std::string, float> ports;     // what the host keeps of its ports
    std::map<std::string, float> processor; // what the processor's own state holds
    std::string text;                       // the state property as saved
};

class StateIo
{
public:
    explicit StateIo (lv2host::Host& h)
        : host (h)
    {
    }

    LilvState* save()
    {
        return lilv_state_new_from_instance (host.getPlugin(), host.getInstance(), &host.getUrids().feature,
                                             nullptr, nullptr, nullptr, nullptr, getValue, this, 0, nullptr);
    }

    // With the state's port values set on the ports, or (portsToo false) the plug-in's own state only.
    void restore (const LilvState* state, bool portsToo)
    {
        lilv_state_restore (state, host.getInstance(), portsToo ? setValue : nullptr, this, 0, nullptr);
    }

    SavedState read (const LilvState* state)
    {
        SavedState saved;
        current = &saved;
        lilv_state_emit_port_values (state, collectValue, this);
        current = nullptr;

        char* turtle =
            lilv_state_to_string (host.getWorld(), &host.getUrids().feature, &host.getUrids().unmapFeature,
                                  state, "urn:tallowbright:test", nullptr);
        const std::string text = turtle != nullptr ? turtle : "";
        lilv_free (turtle);

        std::smatch found;
        if (std::regex_search (text, found, std::regex ("StateString>?\\s+\"([^\"]*)\"")))
            saved.text = found[1];
        const auto bytes = decodeFrameworkBase64 (saved.text);
        const std::string xml (bytes.begin(), bytes.end());
        const std::regex param ("<PARAM id=\"([^\"]+)\" value=\"([^\"]+)\"");
        for (auto it = std::sregex_iterator (xml.begin(), xml.end(), param); it != std::sregex_iterator();
             ++it)
            saved.processor[(*it)[1]] = std::stof ((*it)[2]);
        return saved;
    }

private:
    static const void* getValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& io = *static_cast<StateIo*> (self);
        *size = sizeof (float);
        *type = io.host.getUrids() (LV2_ATOM__Float);
        return io.host.controlPort (symbol);
    }

    static void setValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        auto& io = *static_cast<StateIo*> (self);
        if (size == sizeof (float))
            io.host.setControl (symbol, *static_cast<const float*> (value));
    }

    static void collectValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        auto& io = *static_cast<StateIo*> (self);
        if (size == sizeof (float) && io.current != nullptr)
            io.current->ports[symbol] = *static_cast<const float*> (value);
    }

    lv2host::Host& host;
    SavedState* current = nullptr;
};

bool near (float a, float b)
{
    return std::abs (a - b) <= 1.0e-4f * std::max (1.0f, std::abs (a));
}

// Every parameter's value in `saved.processor` equals `expected`; returns how many differ, naming them.
void expectProcessorHolds (const SavedState& saved, const std::map<std::string, float>& expected,
                           const std::string& when)
{
    check (saved.processor.size() == expected.size(),
           when + ": the saved state holds " + std::to_string (saved.processor.size()) + " parameters, not " +
               std::to_string (expected.size()));
    for (const auto& [symbol, value] : expected)
    {
        const auto found = saved.processor.find (symbol);
        check (found != saved.processor.end() && near (found->second, value),
               when + ": " + symbol + " is " +
                   (found == saved.processor.end() ? "missing" : std::to_string (found->second)) +
                   " in the processor, " + std::to_string (value) + " expected");
    }
}

void runBlock (lv2host::Host& host)
{
    host.run (blockSize, [] {});
}

void plainHostRunsLongBlocks (const char* uri)
{
    constexpr uint32_t longBlock = 10000;
    lv2host::Host host (uri, 44100.0, longBlock, lv2host::Host::Features::mapOnly);
    check (host.ok(), "a host offering only urid:map: " + host.error());
    if (!host.ok())
        return;

    std::minstd_rand random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto* channel : host.audioInputs)
        std::generate (channel, channel + longBlock, [&] { return noise (random); });
    host.setControl ("DRIVE", 80.0f);
    host.run (longBlock, [] {});

    double energy = 0;
    bool finite = true;
    for (auto* channel : host.audioOutputs)
        for (uint32_t i = 0; i < longBlock; ++i)
        {
            finite = finite && std::isfinite (channel[i]);
            energy += (double) channel[i] * channel[i];
        }
    check (finite && energy > 1.0, "a block of 10000 frames from a plain host gives finite, audible output");
}

void roundTrips (const char* uri)
{
    lv2host::Host host (uri, 48000.0, blockSize);
    check (host.ok(), host.error());
    if (!host.ok())
        return;

    const auto specs = describedParameters (host);
    check (specs.size() == 38,
           "the description lists " + std::to_string (specs.size()) + " parameters, not 38");
    StateIo io (host);

    const auto setRandom = [&] (unsigned seed)
    {
        std::minstd_rand random (seed);
        std::map<std::string, float> values;
        for (const auto& spec : specs)
            host.setControl (spec.symbol.c_str(), values[spec.symbol] = randomValue (spec, random));
        runBlock (host);
        return values;
    };

    for (unsigned seed = 1; seed <= 10; ++seed)
    {
        const auto tag = "seed " + std::to_string (seed);
        const auto first = setRandom (seed);
        LilvState* saved = io.save();
        const auto firstSaved = io.read (saved);
        expectProcessorHolds (firstSaved, first, tag + ", set through the ports");

        setRandom (seed + 100);
        io.restore (saved, true);
        runBlock (host);
        LilvState* again = io.save();
        const auto restored = io.read (again);
        expectProcessorHolds (restored, first, tag + ", restored with its port values");
        for (const auto& [symbol, value] : first)
            check (near (restored.ports.at (symbol), value),
                   tag + ": the host's " + symbol + " reads " + std::to_string (restored.ports.at (symbol)) +
                       " after the restore, " + std::to_string (value) + " expected");
        lilv_state_free (again);

        // As an older session: the plug-in's state only; the ports keep other values.
        setRandom (seed + 200);
        io.restore (saved, false);
        runBlock (host);
        runBlock (host);
        LilvState* stateOnly = io.save();
        expectProcessorHolds (io.read (stateOnly), first, tag + ", restored without port values");
        lilv_state_free (stateOnly);

        // Then the host moves one control: that one follows the host, the rest stay.
        auto moved = first;
        const float drive = first.at ("DRIVE") == 50.0f ? 51.0f : 50.0f;
        host.setControl ("DRIVE", moved["DRIVE"] = drive);
        runBlock (host);
        LilvState* afterMove = io.save();
        expectProcessorHolds (io.read (afterMove), moved, tag + ", then DRIVE moved by the host");
        lilv_state_free (afterMove);

        // An older session in a new instance: its state restored before the plug-in is activated.
        {
            lv2host::Host fresh (uri, 48000.0, blockSize, lv2host::Host::Features::full, false);
            StateIo freshIo (fresh);
            freshIo.restore (saved, false);
            fresh.activate();
            fresh.run (blockSize, [] {});
            LilvState* loaded = freshIo.save();
            expectProcessorHolds (freshIo.read (loaded), first,
                                  tag + ", restored into a new instance before activation");
            lilv_state_free (loaded);
        }

        // The host's view and the processor agree again before the next seed's settings.
        io.restore (saved, true);
        runBlock (host);
        lilv_state_free (saved);
    }
}

void presetsAgreeWithTheirStates (const char* uri)
{
    lv2host::Host host (uri, 48000.0, blockSize);
    if (!host.ok())
        return;
    auto* world = host.getWorld();
    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (host.getPlugin(), presetClass);
    StateIo io (host);
    int count = 0;

    LILV_FOREACH (nodes, it, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, it);
        lilv_world_load_resource (world, preset);
        LilvState* state = lilv_state_new_from_world (world, &host.getUrids().feature, preset);
        check (state != nullptr, std::string ("the preset ") + lilv_node_as_uri (preset) + " loads");
        if (state == nullptr)
            continue;
        const auto label =
            std::string (lilv_state_get_label (state) != nullptr ? lilv_state_get_label (state) : "?");
        const auto described = io.read (state);
        check (described.ports.size() == 38, "the preset \"" + label + "\" sets " +
                                                 std::to_string (described.ports.size()) + " ports, not 38");
        expectProcessorHolds (described, described.ports, "the preset \"" + label + "\"");
        ++count;
        lilv_state_free (state);
    }
    check (count == 19, "the bundle has " + std::to_string (count) + " presets, not 19");
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tallowbright-lv2-ports PLUGIN_URI\n");
        return 2;
    }

    plainHostRunsLongBlocks (argv[1]);
    roundTrips (argv[1]);
    presetsAgreeWithTheirStates (argv[1]);

    if (failures == 0)
        std::printf ("PASS\n");
    return failures == 0 ? 0 : 1;
}
