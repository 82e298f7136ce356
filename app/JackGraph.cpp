/*
 * Watches a JACK server's graph through a libjack loaded at run time. The constructor fills a
 * table of function pointers, open() makes the client and registers the callbacks, and the queries
 * turn libjack's raw arrays into JUCE strings and pairs. The queries test isOpen() before they use
 * the table, so a missing library or a lost server gives empty answers. The callbacks only set
 * atomic flags, which the caller's thread reads later.
 */
#include "app/JackGraph.h"

namespace
{
// libjack prints every failed attempt to reach a server; polling for one would fill the terminal.
void quiet (const char*) {}
} // namespace

JackGraph::JackGraph()
{
    if (!library.open ("libjack.so.0") && !library.open ("libjack.so"))
        return;

    const auto load = [this] (auto& function, const char* name)
    {
        function =
            reinterpret_cast<std::remove_reference_t<decltype (function)>> (library.getFunction (name));
        return function != nullptr;
    };
    // The chain stops at the first missing symbol and leaves the later pointers null. open() makes
    // no client unless all were found, so a non-null client means the whole table can be called.
    loaded = load (api.clientOpen, "jack_client_open") && load (api.clientClose, "jack_client_close") &&
             load (api.onInfoShutdown, "jack_on_info_shutdown") &&
             load (api.setPortConnectCallback, "jack_set_port_connect_callback") &&
             load (api.activate, "jack_activate") && load (api.setErrorFunction, "jack_set_error_function") &&
             load (api.setInfoFunction, "jack_set_info_function") && load (api.getPorts, "jack_get_ports") &&
             load (api.portByName, "jack_port_by_name") && load (api.portType, "jack_port_type") &&
             load (api.portFlags, "jack_port_flags") && load (api.portGetAliases, "jack_port_get_aliases") &&
             load (api.portNameSize, "jack_port_name_size") &&
             load (api.portGetAllConnections, "jack_port_get_all_connections") &&
             load (api.connect, "jack_connect") && load (api.free, "jack_free");
}

JackGraph::~JackGraph()
{
    close();
}

bool JackGraph::open()
{
    if (isOpen())
        return true;
    // Reached with no client or with one whose server shut down; that one must be freed before its
    // pointer is overwritten below.
    close();
    if (!loaded)
        return false;

    api.setErrorFunction (quiet);
    api.setInfoFunction (quiet);
    jack_status_t status{};
    client = api.clientOpen ("Tallowbright-watch", JackNoStartServer, &status);
    if (client == nullptr)
        return false;

    // Both flags are set before the callbacks are registered, or an early notice could be
    // overwritten. The second starts true so that the first takeConnectionChange() answers yes and
    // existing connections get read.
    shutDown = false;
    connectionsChanged = true;
    api.onInfoShutdown (client, onShutdown, this);
    // Only an active client is told of changes. Without ports or a process callback it takes no part in
    // the server's cycle.
    notified = api.setPortConnectCallback (client, onConnection, this) == 0 && api.activate (client) == 0;
    return true;
}

void JackGraph::close()
{
    // A client whose server has gone is still closed, to free what libjack holds for it.
    if (client != nullptr)
        api.clientClose (client);
    client = nullptr;
}

void JackGraph::onShutdown (jack_status_t, const char*, void* graph)
{
    static_cast<JackGraph*> (graph)->shutDown = true;
}

// On libjack's notification thread.
void JackGraph::onConnection (jack_port_id_t, jack_port_id_t, int, void* graph)
{
    static_cast<JackGraph*> (graph)->connectionsChanged = true;
}

juce::StringArray JackGraph::portNames (const char* pattern, unsigned long flags) const
{
    juce::StringArray names;
    if (!isOpen())
        return names;
    // Null when nothing matches, otherwise an array ended by a null pointer, which has to go back
    // through jack_free.
    if (const auto** ports = api.getPorts (client, pattern, nullptr, flags))
    {
        for (auto** port = ports; *port != nullptr; ++port)
            names.add (juce::CharPointer_UTF8 (*port));
        api.free (ports);
    }
    return names;
}

std::vector<jackinput::SourcePort> JackGraph::sourcePorts() const
{
    std::vector<jackinput::SourcePort> sources;
    const auto nameSize = isOpen() ? (size_t) api.portNameSize() : 0;
    for (const auto& name : portNames (nullptr, JackPortIsOutput))
    {
        // Starts as non-audio, so a port that vanishes between listing and lookup stays in the
        // list: chooseInput() passes over it but still counts it.
        jackinput::SourcePort source{name, {}, false};
        if (auto* port = api.portByName (client, name.toRawUTF8()))
        {
            source.isAudio = juce::String (api.portType (port)) == JACK_DEFAULT_AUDIO_TYPE;
            std::vector<char> first (nameSize + 1), second (nameSize + 1);
            char* aliases[2] = {first.data(), second.data()};
            const auto count = api.portGetAliases (port, aliases);
            for (int i = 0; i < count && i < 2; ++i)
                source.aliases.add (juce::CharPointer_UTF8 (aliases[i]));
        }
        sources.push_back (std::move (source));
    }
    return sources;
}

juce::StringArray JackGraph::clients (unsigned long flags) const
{
    juce::StringArray names;
    for (const auto& port : portNames (nullptr, flags))
        names.addIfNotAlreadyThere (port.upToFirstOccurrenceOf (":", false, false));
    return names;
}

std::optional<std::vector<JackGraph::Connection>>
JackGraph::connectionsOf (const juce::String& clientName) const
{
    // The pattern is a regular expression: "^synth:" matches "synth:out" but not "mysynth:out".
    // Flags of 0 let inputs and outputs through alike.
    const auto ports = portNames (("^" + clientName + ":").toRawUTF8(), 0);
    if (ports.isEmpty())
        return std::nullopt;

    std::vector<Connection> connections;
    for (const auto& name : ports)
    {
        auto* port = api.portByName (client, name.toRawUTF8());
        if (port == nullptr)
            continue;
        if (const auto** others = api.portGetAllConnections (client, port))
        {
            // Keeps every pair in output-to-input order, whichever end is asked: the input
            // "synth:in" fed by "system:capture_1" gives {"system:capture_1", "synth:in"}, as
            // connect() needs it.
            const bool isOutput = (api.portFlags (port) & JackPortIsOutput) != 0;
            for (auto** other = others; *other != nullptr; ++other)
            {
                const juce::String otherName = juce::CharPointer_UTF8 (*other);
                connections.push_back (isOutput ? Connection{name, otherName} : Connection{otherName, name});
            }
            api.free (others);
        }
    }
    return connections;
}

bool JackGraph::hasPort (const juce::String& portName) const
{
    return isOpen() && api.portByName (client, portName.toRawUTF8()) != nullptr;
}

void JackGraph::connect (const Connection& connection) const
{
    if (isOpen())
        api.connect (client, connection.first.toRawUTF8(), connection.second.toRawUTF8());
}
