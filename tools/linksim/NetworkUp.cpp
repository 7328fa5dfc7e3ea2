// linksim-network BITS_PER_SECOND DELAY_MS: a shaped network of its own with
// Debian's stock sshd on it, for a harness that puts a real terminal's ssh
// client on it. Prints one line, the ssh command (words quoted for sh, the
// destination last) that logs in to the server from the client's namespace,
// or a line starting with "error: "; then keeps the network until its
// standard input ends or it is told to stop (SIGTERM, SIGINT, SIGHUP), and
// removes every namespace and process it made. One that is killed outright
// leaves them to the next network made, which removes them.
#include "ShapedNetwork.h"
#include "SshServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SshPort = 2222;

volatile std::sig_atomic_t StopAsked = 0;

void AskStop(int) {
    StopAsked = 1;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = AskStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

// Until standard input ends (the harness has gone) or a stop is asked for.
void AwaitEnd() {
    char bytes[256];
    while (!StopAsked) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

int Fail(const std::string& why) {
    std::printf("error: %s\n", why.c_str());
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: linksim-network BITS_PER_SECOND DELAY_MS\n");
        return 2;
    }
    CatchStopSignals();
    std::string unavailable = NetworkUnavailable();
    if (!unavailable.empty()) {
        return Fail(unavailable);
    }
    if (!SshAvailable()) {
        return Fail("no sshd or ssh client (openssh-server, openssh-client)");
    }
    LinkShape link;
    link.BitsPerSecond = std::atoll(argv[1]);
    link.DelayNs = std::atoll(argv[2]) * 1'000'000;
    NetworkGuard guard;
    if (!StartNetwork(guard.Network, link)) {
        return Fail(guard.Network.Error);
    }
    SshServer server;
    if (!StartStockSshServer(server, guard.Network, SshPort, false)) {
        return Fail(server.Error);
    }
    std::vector<std::string> command =
        SshCommandFrom(server, guard.Network.ClientNamespace, false, "");
    command.pop_back(); // the remote command, the caller's
    std::printf("%s\n", QuoteCommandForShell(command).c_str());
    std::fflush(stdout);
    AwaitEnd();
    StopSshServer(server);
    return 0;
}
