#pragma once

// What the framework's JACK device does not tell the application (JUCE 7.0.5 keeps its client to
// itself): every port that sends audio with its aliases, which ports the application's own are
// connected to, and whether a server answers at all. One client of our own without ports, never
// activated, on the libjack the framework also loads at run time.

#include "app/JackInputChoice.h"

#include <jack/jack.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

class JackGraph
{
public:
    using Connection = std::pair<juce::String, juce::String>; // from an output port to an input port

    JackGraph();
    ~JackGraph();

    // Opens the client if a server answers; never starts one.
    bool open();
    void close();
    bool isOpen() const noexcept { return client != nullptr && !shutDown.load(); }

    std::vector<jackinput::SourcePort> sourcePorts() const;
    // The clients that have ports with these flags (JackPortIsOutput: the ones that send audio).
    juce::StringArray clients (unsigned long flags) const;
    // Nothing when the client has no ports (or the server has gone since).
    std::optional<std::vector<Connection>> connectionsOf (const juce::String& clientName) const;
    bool hasPort (const juce::String& portName) const;
    // Whether a connection anywhere in the graph was made or broken since the last call (or the client was
    // opened): the server tells, so nobody has to ask it again and again.
    bool takeConnectionChange() noexcept { return connectionsChanged.exchange (!notified); }
    void connect (const Connection& connection) const;

private:
    static void onShutdown (jack_status_t, const char*, void* graph);
    static void onConnection (jack_port_id_t, jack_port_id_t, int, void* graph);

    struct Api
    {
        decltype (&::jack_client_open) clientOpen = nullptr;
        decltype (&::jack_client_close) clientClose = nullptr;
        decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
        decltype (&::jack_set_port_connect_callback) setPortConnectCallback = nullptr;
        decltype (&::jack_activate) activate = nullptr;
        decltype (&::jack_set_error_function) setErrorFunction = nullptr;
        decltype (&::jack_set_info_function) setInfoFunction = nullptr;
        decltype (&::jack_get_ports) getPorts = nullptr;
        decltype (&::jack_port_by_name) portByName = nullptr;
        decltype (&::jack_port_type) portType = nullptr;
        decltype (&::jack_port_flags) portFlags = nullptr;
        decltype (&::jack_port_get_aliases) portGetAliases = nullptr;
        decltype (&::jack_port_name_size) portNameSize = nullptr;
        decltype (&::jack_port_get_all_connections) portGetAllConnections = nullptr;
        decltype (&::jack_connect) connect = nullptr;
        decltype (&::jack_free) free = nullptr;
    };

    juce::StringArray portNames (const char* pattern, unsigned long flags) const;

    juce::DynamicLibrary library;
    Api api;
    bool loaded = false;
    jack_client_t* client = nullptr;
    std::atomic<bool> shutDown{false};
    std::atomic<bool> connectionsChanged{false};
    bool notified = false; // the server tells of changes; without that, every call answers yes

    JUCE_DECLARE_NON_COPYABLE (JackGraph)
};
