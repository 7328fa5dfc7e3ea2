/*
 * Starts and stops an sshd and builds the ssh command lines that log in to it. Both start
 * functions go the same way: MakeKeys fills the directory, Port is set, and StartDaemon spawns
 * sshd and polls until it takes connections; they differ in the configuration and in how the port
 * is probed. The commands are built from what that leaves in the SshServer, so they are made after
 * the start. SshServer has no destructor, so whoever starts a server must call StopSshServer.
 */
#include "SshServer.h"

#include "Commands.h"
#include "Relay.h"
#include "ShapedNetwork.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An absolute path is required here, not just handy: sshd executes itself again for connections
// and refuses to start when called by a bare name.
const char* const SshdBinary = "/usr/sbin/sshd";
const char* const SshBinary = "/usr/bin/ssh";
const char* const KeygenBinary = "/usr/bin/ssh-keygen";

// The port stays 0 in the zeroed address, which asks the kernel to pick a free one, and
// getsockname then tells which it took. Returns 0 if either call fails.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // The socket has to be closed before the port is used, or sshd could not bind it.
    close(fd);
    return port;
}

// Probes by making a real connection on loopback and dropping it at once. This reaches only a
// listener in this process's own network namespace, so StartStockSshServer probes with AcceptsIn
// instead.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The name goes into the ssh destination. The entry belongs to the C library and a later lookup
// may overwrite it, so the name is returned as a string of its own.
std::string UserName() {
    passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

// A host key, a user key and the user key authorized, in `directory`,
// unless they are there already.
bool MakeKeys(SshServer& server, const std::string& directory) {
    server.Directory = directory;
    std::string hostKey = directory + "/host_key";
    std::string userKey = directory + "/user_key";
    // Only the user key is looked for. It is made last, after the host key succeeded, so finding
    // it means that both are there. Making them in the other order would break this test.
    if (access(userKey.c_str(), R_OK) != 0 &&
        (RunCommand({KeygenBinary, "-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0 ||
         RunCommand({KeygenBinary, "-q", "-t", "ed25519", "-N", "", "-f", userKey}) != 0)) {
        server.Error = "ssh-keygen failed";
        return false;
    }
    std::ifstream publicKey(userKey + ".pub");
    // Written anew on each call, also when the keys were there already, so the file holds exactly
    // the one user key.
    std::ofstream(directory + "/authorized_keys") << publicKey.rdbuf();
    // sshd run by root wants its privilege separation directory.
    if (geteuid() == 0) {
        // The result is ignored because the directory usually exists already, and mkdir then fails
        // harmlessly.
        mkdir("/run/sshd", 0755);
    }
    return true;
}

// Starts the sshd of `argv` in the foreground, its log in the server's
// directory, and waits until `listening` says it takes connections.
bool StartDaemon(SshServer& server, const std::vector<std::string>& argv,
                 const std::function<bool()>& listening) {
    // The port in the name keeps the logs of several servers in one directory apart, so Port must
    // be set before this is called.
    std::string logPath = server.Directory + "/sshd-" + std::to_string(server.Port) + ".log";
    server.Daemon = SpawnCommand(argv, logPath);
    // 200 attempts with 25 ms between them make the 5 s of the error message below.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (listening()) {
            return true;
        }
        int status;
        // With WNOHANG this returns 0 while the daemon runs, and its pid once it has ended, for
        // instance over a bad configuration. It is then reaped, so Daemon goes back to -1 and
        // StopSshServer does not signal a pid that may belong to another process by then. The log
        // becomes the error, as it says why sshd gave up.
        if (waitpid(server.Daemon, &status, WNOHANG) == server.Daemon) {
            server.Daemon = -1;
            std::ifstream log(logPath);
            server.Error.assign(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        timespec pause{0, 25'000'000};
        nanosleep(&pause, nullptr);
    }
    server.Error = "sshd did not listen within 5 s";
    // Still running but not listening: it is ended here, so a failed start leaves no process for
    // the caller to stop. Error stays as set above.
    StopSshServer(server);
    return false;
}

} // namespace

// Looks at the same three paths that the commands run, so a copy elsewhere in PATH does not count.
bool SshAvailable() {
    return access(SshdBinary, X_OK) == 0 && access(SshBinary, X_OK) == 0 &&
           access(KeygenBinary, X_OK) == 0;
}

// Gives sshd a complete configuration, so nothing of the host's own sshd_config takes part.
// Address keeps its default, which matches the ListenAddress written here.
bool StartSshServer(SshServer& server, const std::string& directory) {
    if (!MakeKeys(server, directory)) {
        return false;
    }
    std::string hostKey = directory + "/host_key";
    server.Port = FreePort();
    std::string config = directory + "/sshd_config";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before sshd reads it.
    std::ofstream(config) << "ListenAddress 127.0.0.1\n"
                          << "Port " << server.Port << "\n"
                          << "HostKey " << hostKey << "\n"
                          << "AuthorizedKeysFile " << directory << "/authorized_keys\n"
                          << "PidFile " << directory << "/sshd.pid\n"
                          << "PermitRootLogin prohibit-password\n"
                          << "PasswordAuthentication no\n"
                          << "KbdInteractiveAuthentication no\n"
                          << "UsePAM no\n"
                          << "StrictModes no\n"
                          << "PrintMotd no\n"
                          << "PrintLastLog no\n"
                          << "LogLevel ERROR\n";
    // With -D sshd stays in the foreground, so the spawned pid remains the daemon's and can be
    // waited for; -e sends its messages to stderr rather than to syslog.
    return StartDaemon(server, {SshdBinary, "-D", "-e", "-f", config},
                       [&server] { return Accepts(server.Port); });
}

// For a setting that takes one value, sshd keeps the first it meets, and the -o options come
// before the file, so they win over it. Servers on different ports of one network share the keys
// but not the log or the pid file: port 2222 gets sshd-2222.log and sshd-2222.pid.
bool StartStockSshServer(SshServer& server, const ShapedNetwork& network, int port,
                         bool acceptColourTerm) {
    if (!MakeKeys(server, network.Directory)) {
        return false;
    }
    server.Port = port;
    server.Address = NetworkServerAddress;
    std::string log = "/sshd-" + std::to_string(port);
    // Debian's configuration as installed; on the command line only what a
    // server of its own needs, and StrictModes off because its keys are
    // under /tmp, which anyone may write to.
    std::vector<std::string> daemon = {SshdBinary,
                                       "-D",
                                       "-e",
                                       "-f",
                                       "/etc/ssh/sshd_config",
                                       "-o",
                                       "ListenAddress=" + server.Address,
                                       "-o",
                                       "Port=" + std::to_string(port),
                                       "-o",
                                       "HostKey=" + network.Directory + "/host_key",
                                       "-o",
                                       "AuthorizedKeysFile=" + network.Directory +
                                           "/authorized_keys",
                                       "-o",
                                       "PidFile=" + network.Directory + log + ".pid",
                                       "-o",
                                       "StrictModes=no"};
    if (acceptColourTerm) {
        // Added to the LANG LC_* that Debian's configuration accepts.
        daemon.insert(daemon.end(), {"-o", "AcceptEnv=COLORTERM"});
    }
    std::string space = network.ServerNamespace;
    return StartDaemon(server, InNamespace(space, daemon), [&server, space] {
        return AcceptsIn(space, NetworkServerAddress, server.Port);
    });
}

// Daemon is above 0 only while a process is there to end, so a second call, or one after a failed
// start, does nothing.
void StopSshServer(SshServer& server) {
    if (server.Daemon > 0) {
        EndCommand(server.Daemon);
        server.Daemon = -1;
    }
}

std::vector<std::string> SshCommand(const SshServer& server, const std::string& remoteCommand) {
    return SshCommandFrom(server, "", false, remoteCommand);
}

// The user's and the system's ssh configuration are left out with -F. Host keys are made anew for
// each directory, so none is remembered or compared with an earlier one. BatchMode turns a
// password or passphrase prompt into a failure, where a test would wait on it for ever, and the
// log level keeps notices out of the terminal's output.
std::vector<std::string> SshOptions(const SshServer& server) {
    return {"-F", "/dev/null",
            "-i", server.Directory + "/user_key",
            "-p", std::to_string(server.Port),
            "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null",
            "-o", "BatchMode=yes",
            "-o", "LogLevel=ERROR"};
}

std::vector<std::string> SshCommandFrom(const SshServer& server, const std::string& clientNamespace,
                                        bool sendColourTerm, const std::string& remoteCommand,
                                        bool compress) {
    // Given a remote command, ssh asks for no terminal by default; the doubled -t forces one even
    // where its own input is not a terminal.
    std::vector<std::string> command = {SshBinary, "-tt"};
    std::vector<std::string> options = SshOptions(server);
    command.insert(command.end(), options.begin(), options.end());
    if (sendColourTerm) {
        command.insert(command.end(), {"-o", "SendEnv=COLORTERM"});
    }
    if (compress) {
        command.insert(command.end(), {"-o", "Compression=yes"});
    }
    // The destination must follow the options, since ssh takes what comes after it as the remote
    // command. That goes to the remote shell as it stands, so the caller does the quoting.
    command.insert(command.end(), {UserName() + "@" + server.Address, remoteCommand});
    return clientNamespace.empty() ? command : InNamespace(clientNamespace, command);
}

// Within single quotes sh takes everything literally except the quote itself, so each one closes
// the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes
// '', which still counts as a word.
std::string QuoteForShell(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// A quoted word has at least its two quotes, so the line is empty only before the first word, and
// even an empty word gets its space. The words ls and a b give 'ls' 'a b'.
std::string QuoteCommandForShell(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& word : command) {
        line += (line.empty() ? "" : " ") + QuoteForShell(word);
    }
    return line;
}

// COLORTERM is set within the remote command because SshCommand does not send it and the
// configuration of StartSshServer accepts no variables. The && keeps the program from running in
// the wrong directory when cd fails, and exec leaves no shell waiting above it.
std::vector<std::string> ProgramOverSsh(const SshServer& server, const std::string& directory,
                                        const std::string& reportPath, int listenMs,
                                        const std::string& program) {
    std::string remote = "cd " + QuoteForShell(directory) +
                         " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                         QuoteCommandForShell(AfterExitCommand(reportPath, listenMs, {program}));
    return SshCommand(server, remote);
}
