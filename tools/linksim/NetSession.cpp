#include "NetSession.h"

#include "ProgramTrace.h"
#include "Relay.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr int StockPort = 22;
constexpr int ColourTermPort = 2222;
const char* const MoshBinary = "/usr/bin/mosh";
const char* const MoshServerBinary = "/usr/bin/mosh-server";

std::string RemoteCommand(const std::string& directory, const std::string& report, int listenMs,
                          const NetSetup& setup) {
    std::string remote = "cd " + QuoteForShell(directory) + " && exec";
    if (setup.Way == RemoteWay::Mosh && setup.TrueColour) {
        remote += " env COLORTERM=truecolor";
    }
    std::vector<std::string> traced = TracedCommand(directory + "/trace", setup.Program);
    return remote + " " + QuoteCommandForShell(AfterExitCommand(report, listenMs, traced));
}

std::vector<std::string> MoshCommand(const NetServers& servers, const std::string& remote) {
    std::string ssh = "/usr/bin/ssh";
    for (const std::string& option : SshOptions(servers.Stock)) {
        ssh += " " + option;
    }
    return InNamespace(servers.Network.ClientNamespace,
                       {MoshBinary, "--ssh=" + ssh, "--server=" + std::string(MoshServerBinary),
                        "root@" + servers.Stock.Address, "--", "/bin/sh", "-c", remote});
}

// Where the program's stream starts in what reached the terminal (after
// whatever the login showed), or npos if the terminal got other bytes.
std::size_t StreamStart(const std::string& arrived, const std::string& written) {
    std::size_t start = arrived.size() >= written.size() ? arrived.size() - written.size() : 0;
    if (arrived.compare(start, written.size(), written) == 0) {
        return start;
    }
    return std::string::npos;
}

// Each key arrived when the program first read its last byte, after it was
// typed.
void KeysReadByTheProgram(SessionRun& run) {
    for (KeyTrip& key : run.Record.Keys) {
        for (const TracedCall& call : run.ProgramCalls) {
            if (!call.Write && call.Time >= key.Sent &&
                call.Bytes.find(key.Last) != std::string::npos) {
                key.Arrived = call.Time;
                break;
            }
        }
    }
    if (run.Record.Keys.size() >= 2) {
        run.TitleKeyArrived = run.Record.Keys[0].Arrived;
        run.FirstFormKeyArrived = run.Record.Keys[1].Arrived;
    }
}

void Fail(SessionRun& run, const std::string& why) {
    run.Ok = false;
    run.Failure += (run.Failure.empty() ? "" : "; ") + why;
}

void TakeProgramSide(SessionRun& run, const std::string& directory, RemoteWay way) {
    std::string error;
    if (!ReadProgramTrace(directory + "/trace", run.ProgramCalls, error)) {
        Fail(run, error);
        return;
    }
    std::string written;
    std::vector<WrittenChunk> writes;
    for (const TracedCall& call : run.ProgramCalls) {
        if (call.Write) {
            written += call.Bytes;
            writes.push_back({call.Time, written.size()});
        }
    }
    if (writes.empty()) {
        Fail(run, "the trace shows no write");
        return;
    }
    // Settled counts from the program's first bytes: the login is not its.
    run.TitleSettledNs += run.Record.Start - writes.front().Time;
    run.FirstOutputNs = writes.front().Time - run.Record.Start;
    KeysReadByTheProgram(run);
    if (way == RemoteWay::Mosh) {
        run.Record.Written.clear(); // the terminal shows mosh's frames, not these
        return;
    }
    std::size_t start = StreamStart(run.Record.Output, written);
    if (start == std::string::npos) {
        Fail(run, "the terminal got other bytes than the program wrote");
        return;
    }
    for (WrittenChunk& chunk : writes) {
        chunk.End += start;
    }
    run.Record.Written = std::move(writes);
}

} // namespace

std::string NetRunsUnavailable() {
    std::string network = NetworkUnavailable();
    if (!network.empty()) {
        return network;
    }
    if (!SshAvailable()) {
        return "no sshd or ssh (openssh-server, openssh-client)";
    }
    return TraceAvailable() ? "" : "no strace";
}

std::string MoshUnavailable() {
    std::string net = NetRunsUnavailable();
    if (!net.empty()) {
        return net;
    }
    return access(MoshBinary, X_OK) == 0 && access(MoshServerBinary, X_OK) == 0 ? "" : "no mosh";
}

bool StartNetServers(NetServers& servers, const LinkShape& link) {
    if (!StartNetwork(servers.Network, link)) {
        servers.Error = servers.Network.Error;
        return false;
    }
    if (!StartStockSshServer(servers.Stock, servers.Network, StockPort, false) ||
        !StartStockSshServer(servers.ColourTerm, servers.Network, ColourTermPort, true)) {
        servers.Error = "sshd: " + servers.Stock.Error + servers.ColourTerm.Error;
        return false;
    }
    return true;
}

void StopNetServers(NetServers& servers) {
    StopSshServer(servers.Stock);
    StopSshServer(servers.ColourTerm);
    StopNetwork(servers.Network);
}

SessionRun RunOverNetwork(const NetServers& servers, const LinkShape& link, const NetSetup& setup) {
    SessionSetup session;
    session.Program = setup.Program;
    // The terminal reads the client at once: the link is the network's.
    session.Link = {link.Name, 0, 0};
    session.SettledNs = setup.SettledNs;
    session.TerminalAnswersModes = true;
    session.TerminalKeepsPalette = setup.KeepsPalette;
    // The user's terminal does 24-bit colour; whether the program hears of
    // it is the server's matter.
    session.TrueColour = true;
    session.Environment = {"LANG=C.UTF-8"};
    session.ListenMs = int(2 * link.DelayNs / 1'000'000) + 500;
    session.Command = [&servers, &setup](const std::string& directory, const std::string& report,
                                         int listenMs) {
        std::string remote = RemoteCommand(directory, report, listenMs, setup);
        if (setup.Way == RemoteWay::Mosh) {
            return MoshCommand(servers, remote);
        }
        const SshServer& server = setup.TrueColour ? servers.ColourTerm : servers.Stock;
        return SshCommandFrom(server, servers.Network.ClientNamespace, setup.TrueColour, remote,
                              setup.Compression);
    };
    RemoteWay way = setup.Way;
    session.AfterRun = [way](SessionRun& run, const std::string& directory) {
        TakeProgramSide(run, directory, way);
    };
    return RunWaitingUser(session);
}
