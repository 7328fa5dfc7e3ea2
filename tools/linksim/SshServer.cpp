#include "SshServer.h"

#include "Relay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const SshdBinary = "/usr/sbin/sshd";
const char* const SshBinary = "/usr/bin/ssh";
const char* const KeygenBinary = "/usr/bin/ssh-keygen";

int Run(const std::vector<std::string>& argv) {
    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        std::vector<char*> pointers;
        for (const std::string& word : argv) {
            pointers.push_back(const_cast<char*>(word.c_str()));
        }
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    close(fd);
    return port;
}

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

std::string UserName() {
    passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

} // namespace

bool SshAvailable() {
    return access(SshdBinary, X_OK) == 0 && access(SshBinary, X_OK) == 0 &&
           access(KeygenBinary, X_OK) == 0;
}

bool StartSshServer(SshServer& server, const std::string& directory) {
    server.Directory = directory;
    std::string hostKey = directory + "/host_key";
    std::string userKey = directory + "/user_key";
    if (Run({KeygenBinary, "-q", "-t", "ed25519", "-N", "", "-f", hostKey}) != 0 ||
        Run({KeygenBinary, "-q", "-t", "ed25519", "-N", "", "-f", userKey}) != 0) {
        server.Error = "ssh-keygen failed";
        return false;
    }
    std::ifstream publicKey(userKey + ".pub");
    std::ofstream(directory + "/authorized_keys") << publicKey.rdbuf();
    // sshd run by root wants its privilege separation directory.
    if (geteuid() == 0) {
        mkdir("/run/sshd", 0755);
    }
    server.Port = FreePort();
    std::string config = directory + "/sshd_config";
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
    pid_t daemon = fork();
    if (daemon == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        int log = open((directory + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 1);
        dup2(log, 2);
        execl(SshdBinary, SshdBinary, "-D", "-e", "-f", config.c_str(), nullptr);
        _exit(127);
    }
    server.Daemon = daemon;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (Accepts(server.Port)) {
            return true;
        }
        int status;
        if (waitpid(daemon, &status, WNOHANG) == daemon) {
            server.Daemon = -1;
            std::ifstream log(directory + "/sshd.log");
            server.Error.assign(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        timespec pause{0, 25'000'000};
        nanosleep(&pause, nullptr);
    }
    server.Error = "sshd did not listen within 5 s";
    StopSshServer(server);
    return false;
}

void StopSshServer(SshServer& server) {
    if (server.Daemon > 0) {
        kill(server.Daemon, SIGTERM);
        int status;
        waitpid(server.Daemon, &status, 0);
        server.Daemon = -1;
    }
}

std::vector<std::string> SshCommand(const SshServer& server, const std::string& remoteCommand) {
    return {SshBinary,
            "-tt",
            "-F",
            "/dev/null",
            "-i",
            server.Directory + "/user_key",
            "-p",
            std::to_string(server.Port),
            "-o",
            "StrictHostKeyChecking=no",
            "-o",
            "UserKnownHostsFile=/dev/null",
            "-o",
            "BatchMode=yes",
            "-o",
            "LogLevel=ERROR",
            UserName() + "@127.0.0.1",
            remoteCommand};
}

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

std::vector<std::string> ProgramOverSsh(const SshServer& server, const std::string& directory,
                                        const std::string& reportPath, int listenMs,
                                        const std::string& program) {
    std::string remote =
        "cd " + QuoteForShell(directory) + " && exec env TERM=xterm-256color COLORTERM=truecolor";
    for (const std::string& word : AfterExitCommand(reportPath, listenMs, {program})) {
        remote += " " + QuoteForShell(word);
    }
    return SshCommand(server, remote);
}
