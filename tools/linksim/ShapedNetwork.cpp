#include "ShapedNetwork.h"

#include "Commands.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const IpBinary = "/usr/sbin/ip";
const char* const SwitchBinary = "/usr/bin/vde_switch";
const char* const FilterBinary = "/usr/bin/wirefilter";
constexpr std::string_view Prefix = "kvnet-";
const char* const TapName = "kv0";

std::atomic<int> NetworksMade{0};

void Pause(int ms) {
    timespec pause{0, long(ms) * 1'000'000};
    nanosleep(&pause, nullptr);
}

std::vector<std::string> NamespacesListed() {
    std::string listed;
    RunCommandFor({IpBinary, "netns", "list"}, listed);
    std::vector<std::string> names;
    std::istringstream lines(listed);
    std::string line;
    while (std::getline(lines, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

// A zombie has ended: only its parent's wait is left.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    std::size_t name = line.rfind(')');
    return name == std::string::npos || line.compare(name, 3, ") Z") != 0;
}

// Every process in the namespace, by its id: these are the network's own
// (its switches, its filter, the servers started there and what they ran).
void EndProcessesIn(const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string listed;
        RunCommandFor({IpBinary, "netns", "pids", name}, listed);
        std::istringstream ids(listed);
        std::vector<pid_t> pids;
        for (pid_t pid; ids >> pid;) {
            pids.push_back(pid);
        }
        if (pids.empty()) {
            return;
        }
        for (pid_t pid : pids) {
            kill(pid, attempt == 0 ? SIGTERM : SIGKILL);
        }
        for (int waited = 0; waited < 100; ++waited) {
            bool any = false;
            for (pid_t pid : pids) {
                // Reaps those that are this process's children.
                int status;
                waitpid(pid, &status, WNOHANG);
                any = any || Alive(pid);
            }
            if (!any) {
                break;
            }
            Pause(10);
        }
    }
}

void RemoveNamespace(const std::string& name) {
    EndProcessesIn(name);
    RunCommand({IpBinary, "netns", "delete", name});
}

// kvnet-<pid>-<n>-s: the pid of the process that made it, 0 if not ours.
pid_t MakerOf(const std::string& name) {
    if (name.compare(0, Prefix.size(), Prefix) != 0) {
        return 0;
    }
    return pid_t(std::atol(name.c_str() + Prefix.size()));
}

// A namespace may choose only among the congestion controls the host
// allows (net.ipv4.tcp_allowed_congestion_control); where it may not choose
// this one, it keeps the host's, and the network says which it has.
std::string PinCongestionControl(const std::string& name, const std::string& log) {
    const std::string setting = "/proc/sys/net/ipv4/tcp_congestion_control";
    RunCommand(InNamespace(name, {"/bin/sh", "-c",
                                  std::string("echo ") + LinkCongestionControl + " >" + setting}),
               log);
    std::string control;
    RunCommandFor(InNamespace(name, {"/bin/cat", setting}), control);
    return control.substr(0, control.find('\n'));
}

bool SetUpSide(ShapedNetwork& network, const std::string& name, const char* address,
               const std::string& switchPath) {
    std::string log = network.Directory + "/setup.log";
    std::string pidFile = switchPath + ".pid";
    if (RunCommand(
            InNamespace(name, {SwitchBinary, "-s", switchPath, "-t", TapName, "-d", "-p", pidFile}),
            log) != 0) {
        network.Error = "vde_switch did not start in " + name;
        return false;
    }
    for (int waited = 0; !std::filesystem::exists(switchPath + "/ctl"); ++waited) {
        if (waited == 200) {
            network.Error = "vde_switch made no socket in " + name;
            return false;
        }
        Pause(10);
    }
    std::string cidr = std::string(address) + "/24";
    bool up = RunCommand({IpBinary, "-n", name, "link", "set", "lo", "up"}, log) == 0 &&
              RunCommand({IpBinary, "-n", name, "addr", "add", cidr, "dev", TapName}, log) == 0 &&
              RunCommand({IpBinary, "-n", name, "link", "set", TapName, "up"}, log) == 0;
    if (!up) {
        network.Error = "the tap device in " + name + " did not come up";
        return false;
    }
    std::string control = PinCongestionControl(name, log);
    if (network.CongestionControl.empty() || control != LinkCongestionControl) {
        network.CongestionControl = control;
    }
    return true;
}

} // namespace

std::vector<std::string> InNamespace(const std::string& name,
                                     const std::vector<std::string>& command) {
    std::vector<std::string> wrapped = {IpBinary, "netns", "exec", name};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::string NetworkUnavailable() {
    if (geteuid() != 0) {
        return "not root (network namespaces need it)";
    }
    for (const char* binary : {IpBinary, SwitchBinary, FilterBinary}) {
        if (access(binary, X_OK) != 0) {
            return std::string("no ") + binary + " (iproute2, vde-switch, vde-wirefilter)";
        }
    }
    return "";
}

void SweepLeftoverNetworks() {
    for (const std::string& name : NamespacesListed()) {
        pid_t maker = MakerOf(name);
        if (maker > 0 && !Alive(maker)) {
            RemoveNamespace(name);
            std::string base = name.substr(0, name.rfind('-'));
            std::error_code ignored;
            std::filesystem::remove_all("/tmp/" + base, ignored);
        }
    }
}

bool StartNetwork(ShapedNetwork& network, const LinkShape& link) {
    SweepLeftoverNetworks();
    network.Name =
        std::string(Prefix) + std::to_string(getpid()) + "-" + std::to_string(NetworksMade++);
    network.Directory = "/tmp/" + network.Name;
    network.ServerNamespace = network.Name + "-s";
    network.ClientNamespace = network.Name + "-c";
    std::error_code failed;
    std::filesystem::create_directories(network.Directory, failed);
    if (failed) {
        network.Error = "cannot make " + network.Directory;
        return false;
    }
    network.Up = true; // from here on there is something to stop
    std::string log = network.Directory + "/setup.log";
    for (const std::string& name : {network.ServerNamespace, network.ClientNamespace}) {
        if (RunCommand({IpBinary, "netns", "add", name}, log) != 0) {
            network.Error = "ip netns add " + name + " failed";
            return false;
        }
    }
    std::string serverSwitch = network.Directory + "/switch-s";
    std::string clientSwitch = network.Directory + "/switch-c";
    if (!SetUpSide(network, network.ServerNamespace, NetworkServerAddress, serverSwitch) ||
        !SetUpSide(network, network.ClientNamespace, NetworkClientAddress, clientSwitch)) {
        return false;
    }
    // The filter lives in the server's namespace, so that it ends with the
    // network's other processes; it reaches the switches by their sockets.
    // -N: each way on its own, as on a real link; by default wirefilter
    // sends the packets of both ways in one order, so that a keystroke or
    // an answer going up waits behind the output coming down (measured:
    // up to 0.6 s at 256 kbit/s). With a fixed delay and rate the packets
    // of one way still arrive in order.
    std::vector<std::string> filter = {
        FilterBinary, "-v",        serverSwitch + ":" + clientSwitch, "-N",
        "--daemon",   "--pidfile", network.Directory + "/filter.pid"};
    if (link.BitsPerSecond > 0) {
        filter.insert(filter.end(), {"-b", std::to_string(link.BitsPerSecond / 8)});
    }
    if (link.DelayNs > 0) {
        filter.insert(filter.end(), {"-d", std::to_string(link.DelayNs / 1'000'000)});
    }

    if (RunCommand(InNamespace(network.ServerNamespace, filter), log) != 0) {
        network.Error = "wirefilter did not start";
        return false;
    }
    return true;
}

void StopNetwork(ShapedNetwork& network) {
    if (!network.Up) {
        return;
    }
    RemoveNamespace(network.ServerNamespace);
    RemoveNamespace(network.ClientNamespace);
    std::error_code ignored;
    std::filesystem::remove_all(network.Directory, ignored);
    network.Up = false;
}

bool AcceptsIn(const std::string& name, const char* address, int port) {
    pid_t child = fork();
    if (child == 0) {
        int space = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (space < 0 || setns(space, CLONE_NEWNET) != 0) {
            _exit(2);
        }
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, address, &to.sin_addr);
        _exit(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
