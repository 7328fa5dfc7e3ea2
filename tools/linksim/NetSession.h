// The waiting user of UserSession over a real shaped network (see
// ShapedNetwork.h): the relay's terminal is the user's, read as fast as a
// terminal reads and answering as xterm does; on it the ssh client (or
// mosh) runs in the client's namespace and reaches Debian's sshd in the
// server's, where the program runs under strace, so that when it wrote
// each frame and read each key and answer is known on its own side.
#pragma once

#include "ShapedNetwork.h"
#include "SshServer.h"
#include "UserSession.h"

#include <cstdint>
#include <string>

// One network with the servers on it.
struct NetServers {
    ShapedNetwork Network;
    SshServer Stock;      // Debian's configuration: COLORTERM does not pass
    SshServer ColourTerm; // the same accepting COLORTERM
    std::string Error;
};

// Why no run over a real network can be made here ("" when it can).
std::string NetRunsUnavailable();
// Also why mosh cannot be run ("" when it can).
std::string MoshUnavailable();

bool StartNetServers(NetServers& servers, const LinkShape& link);
void StopNetServers(NetServers& servers);

struct NetServersGuard {
    NetServers Servers;
    NetServersGuard() = default;
    NetServersGuard(const NetServersGuard&) = delete;
    NetServersGuard& operator=(const NetServersGuard&) = delete;
    ~NetServersGuard() { StopNetServers(Servers); }
};

enum class RemoteWay { Ssh, Mosh };

struct NetSetup {
    std::string Program;
    RemoteWay Way = RemoteWay::Ssh;
    // Over ssh: COLORTERM sent (SendEnv) to the server that accepts it;
    // over mosh, which passes no environment: set in the remote command.
    bool TrueColour = false;
    // The user's terminal keeps a palette of its own (OSC 4), as xterm,
    // VTE, kitty and most do; else it ignores OSC 4, as konsole.
    bool KeepsPalette = false;
    // ssh compresses what it carries (zlib, -C), as mosh does.
    bool Compression = false;
    std::int64_t SettledNs = 2'000'000'000;
};

// The run, its record's writes the program's own (over ssh, where the
// terminal gets the program's bytes as they are; over mosh only the title
// settled counts from the program's first write) and its keys' arrival
// when the program read them.
SessionRun RunOverNetwork(const NetServers& servers, const LinkShape& link, const NetSetup& setup);
