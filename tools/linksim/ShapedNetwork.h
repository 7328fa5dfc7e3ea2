// A real network for the link tests: two network namespaces of their own,
// the server's and the client's, each with a tap device on a VDE switch,
// the two switches joined by wirefilter at a rate and a delay. wirefilter
// queues what exceeds the rate without bound, as a slow link's modem or
// router does, so a sender sees only delay growing, never loss.
//
// Every namespace, switch and filter has the name of its network,
// kvnet-<pid of the process that made it>-<number>, so that whatever a run
// that died left behind is found and removed by the next.
#pragma once

#include "Link.h"

#include <string>
#include <vector>

struct ShapedNetwork {
    std::string Name;
    std::string Directory; // the switches' sockets, the logs, the servers' files
    std::string ServerNamespace;
    std::string ClientNamespace;
    std::string Error;
    // TCP's congestion control in both namespaces: LinkCongestionControl,
    // or the host's where the host does not allow that one in a namespace.
    std::string CongestionControl;
    bool Up = false;
};

// What a Debian server runs (the kernel's default). A namespace otherwise
// takes the host's, which may be another: BBR, for one, holds each
// connection to 4 packets in flight for a round trip every 10 s, and a
// fade's steps written then wait (at 64 kbit/s a form's fade by the
// palette settled 0.3 s later in 11 runs of 26).
constexpr const char* LinkCongestionControl = "cubic";

constexpr const char* NetworkServerAddress = "10.77.0.1";
constexpr const char* NetworkClientAddress = "10.77.0.2";

// Why no network can be made here ("" when it can): root, ip, vde_switch,
// wirefilter.
std::string NetworkUnavailable();

// Removes the namespaces, and the processes in them, of networks whose
// maker has ended.
void SweepLeftoverNetworks();

// A network of `link`'s rate (bits a second of Ethernet frames) and delay
// (each way).
bool StartNetwork(ShapedNetwork& network, const LinkShape& link);
// Ends every process in its namespaces, removes them and its directory.
void StopNetwork(ShapedNetwork& network);

// `command` run in the namespace `name` (through ip netns exec).
std::vector<std::string> InNamespace(const std::string& name,
                                     const std::vector<std::string>& command);

// Whether something listens on `address`:`port` in the namespace `name`.
bool AcceptsIn(const std::string& name, const char* address, int port);

// Stops its network however the scope is left.
struct NetworkGuard {
    ShapedNetwork Network;
    NetworkGuard() = default;
    NetworkGuard(const NetworkGuard&) = delete;
    NetworkGuard& operator=(const NetworkGuard&) = delete;
    ~NetworkGuard() { StopNetwork(Network); }
};
