// A real sshd on 127.0.0.1, for running a program over ssh: started on a
// free port with a host key, a user key and a configuration of its own in
// `directory`, for the user this process runs as, and stopped again.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ShapedNetwork;

struct SshServer {
    std::string Directory; // its keys
    std::string Address = "127.0.0.1";
    int Port = 0;
    pid_t Daemon = -1;
    std::string Error; // why it did not start
};

// The sshd and ssh client's programs are there.
bool SshAvailable();
bool StartSshServer(SshServer& server, const std::string& directory);
void StopSshServer(SshServer& server);
// Debian's sshd as installed (its /etc/ssh/sshd_config), in the server's
// namespace of `network`, on `port`, with keys of its own; with
// `acceptColourTerm` it also accepts COLORTERM from the client, as its
// AcceptEnv would be set to pass it.
bool StartStockSshServer(SshServer& server, const ShapedNetwork& network, int port,
                         bool acceptColourTerm);

// The ssh client's command that runs `remoteCommand` (sh syntax) on the
// server in a terminal of its own.
std::vector<std::string> SshCommand(const SshServer& server, const std::string& remoteCommand);
// The same from the network namespace `clientNamespace` ("": this
// process's), sending COLORTERM (SendEnv) if `sendColourTerm` and
// compressing (-C) if `compress`.
std::vector<std::string> SshCommandFrom(const SshServer& server, const std::string& clientNamespace,
                                        bool sendColourTerm, const std::string& remoteCommand,
                                        bool compress = false);
// The ssh client's options for logging in to `server` (for mosh's --ssh).
std::vector<std::string> SshOptions(const SshServer& server);

// The ssh client's command that runs `program` under linksim-after (see
// AfterExitCommand) in `directory` on the server, in 24-bit colour.
std::vector<std::string> ProgramOverSsh(const SshServer& server, const std::string& directory,
                                        const std::string& reportPath, int listenMs,
                                        const std::string& program);

// `text` as one word for sh.
std::string QuoteForShell(const std::string& text);
// The words of `command` as sh reads them back, one by one, a space apart.
std::string QuoteCommandForShell(const std::vector<std::string>& command);
