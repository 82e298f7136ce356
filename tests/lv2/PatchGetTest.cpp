// A minimal LV2 host on Debian's lilv: loads the installed plug-in by its URI, sets two parameters with
// patch:Set, then asks with patch:Get, as jalv's and Ardour's interfaces do when they open, and checks
// the patch:Set answers: every parameter once, the two set values, the others at the defaults the
// description gives. A patch:Get naming one property gets that property alone; a block without one gets
// no answer.
//
// The answer rests on three details of JUCE's LV2 wrapper, each checked here by name: the port numbers
// and parameter URIs of lv2/Conventions.h, read from the description by lilv, and the factory called
// inside instantiate on the calling thread: the plug-in is instantiated on a thread of its own and run
// on this one, as hosts do.
//
//   tallowbright-lv2-patch-get PLUGIN_URI      (bundles from LV2_PATH)

#include "lv2/Conventions.h"
#include "tests/lv2/Lv2TestHost.h"

#include <cmath>
#include <map>
#include <memory>
#include <thread>

namespace
{
constexpr uint32_t blockSize = 512;

int failures = 0;

void check (bool condition, const std::string& what)
{
    if (!condition)
    {
        std::printf ("FAIL: %s\n", what.c_str());
        ++failures;
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tallowbright-lv2-patch-get PLUGIN_URI\n");
        return 2;
    }

    std::unique_ptr<lv2host::Host> instantiated;
    std::thread ([&] { instantiated = std::make_unique<lv2host::Host> (argv[1], 48000.0, blockSize); })
        .join();
    auto& host = *instantiated;
    if (!host.ok())
    {
        std::printf ("FAIL: %s\n", host.error().c_str());
        return 1;
    }
    auto& urid = host.getUrids();
    LilvWorld* world = host.getWorld();
    const LilvNode* uri = host.getUri();

    // Where the entry point looks for patch:Get and writes its answers.
    const auto inputs = (int) host.audioInputs.size(), outputs = (int) host.audioOutputs.size();
    for (const auto& [symbol, expected] : {std::pair{"in", lv2::controlPortIndex (inputs, outputs)},
                                           std::pair{"out", lv2::notifyPortIndex (inputs, outputs)}})
    {
        LilvNode* symbolNode = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (host.getPlugin(), symbolNode);
        lilv_node_free (symbolNode);
        check (port != nullptr && lilv_port_get_index (host.getPlugin(), port) == expected,
               std::string ("the wrapper's atom port \"") + symbol + "\" is not at index " +
                   std::to_string (expected) + " after " + std::to_string (inputs + outputs) +
                   " audio ports, where lv2/Conventions.h has the entry point look for it");
    }

    // The defaults the description lists for the parameters it declares writable.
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

    const auto drive = urid (std::string (argv[1]) + ":DRIVE"),
               ratio = urid (std::string (argv[1]) + ":FET_RATIO");

    host.run (blockSize,
              [&]
              {
                  host.set (drive, 40.0f);
                  host.set (ratio, 4.0f);
              });

    const auto all = host.run (blockSize, [&] { host.get (0); });
    std::map<LV2_URID, float> answered;
    for (auto [property, value] : all)
    {
        check (answered.count (property) == 0, urid.unmap (property) + " answered twice");
        check (defaults.count (property) == 1,
               "answered " + urid.unmap (property) +
                   ", which the description does not list: lv2::parameterUri no longer names the wrapper's "
                   "parameters");
        answered[property] = value;
    }
    check (answered.size() == defaults.size(),
           "patch:Get answered " + std::to_string (answered.size()) + " of " +
               std::to_string (defaults.size()) + " parameters" +
               (answered.empty()
                    ? " (the entry point found no processor made by the factory inside instantiate "
                      "on the instantiating thread)"
                    : ""));
    for (auto [property, defaultValue] : defaults)
    {
        const auto expected = property == drive ? 40.0f : property == ratio ? 4.0f : defaultValue;
        const auto it = answered.find (property);
        check (it != answered.end() && std::abs (it->second - expected) < 1.0e-4f,
               urid.unmap (property) + " answered " +
                   (it == answered.end() ? "nothing" : std::to_string (it->second)) + ", expected " +
                   std::to_string (expected));
    }

    const auto one = host.run (blockSize, [&] { host.get (drive); });
    check (one.size() == 1 && one[0].first == drive && std::abs (one[0].second - 40.0f) < 1.0e-4f,
           "patch:Get for DRIVE alone answered " + std::to_string (one.size()) + " values");

    const auto none = host.run (blockSize, [] {});
    check (none.empty(), "a block without patch:Get answered " + std::to_string (none.size()) + " values");

    if (failures == 0)
        std::printf ("PASS: patch:Get answered %zu parameters with their current values\n", answered.size());
    return failures == 0 ? 0 : 1;
}
