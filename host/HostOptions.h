#ifndef E8HOST_HOSTOPTIONS_H
#define E8HOST_HOSTOPTIONS_H

#include "TULK/Core.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace e8host {

// The host's command line.
//
//   --service                   serve the client that started this process,
//                               over the connection it handed down
//   --listen <url>              serve clients that attach at url
//                               (unix://<path> or tcp://<loopback>:<port>,
//                               port 0 for any free port); may be repeated
//   --logcfg <file>             configure logging from this log4cxx XML file
//                               (without it the host logs nothing); what
//                               would go to standard output goes to
//                               standard error
//   --greeting-timeout <s>      with --listen: exit with kExitNoClient when
//                               no client has opened a session within s
//                               seconds (default 60; 0: wait for ever)
//   --max-clients <n>           clients served at once (default 64); one
//                               more makes room by dropping the client idle
//                               longest, or is refused with a message
//   --idle-timeout <s>          with --listen: drop a client that holds no
//                               session, has no call in flight and has sent
//                               nothing for s seconds (default 30; 0: never)
//   --max-runs <n>              procedure runs at once, over all clients
//                               (default 64); a client that runs some
//                               starts another only within a fair share,
//                               leaving room for clients that run none
//                               (RunLimit); one more is refused
//   --max-sessions <n>          sessions open at once on one connection
//                               (default 16); one more is refused
//   --test-server-version <v>   answer v as the version of "Server" (tests)
//   --test-exit-at-start        exit with code 3 before serving (tests)
//   --test-shrink-at-contents <set>
//                               every answer to a request of set's contents
//                               is made with the set's last element taken
//                               out, and put back after it (TestHooks; tests)
//   --help                      print the usage and exit
//
// Exactly one of --service and --listen is needed (--help aside).
//
// A tcp listener takes every peer that reaches it: there is no
// authentication. So only loopback addresses (127.0.0.0/8, ::1) are accepted;
// names, even "localhost", are refused, since a name may resolve elsewhere.
// A unix socket is guarded by the file permissions of the socket and of its
// folder only.
struct HostOptions {
    // Thrown by parse for a command line the host refuses; the text says why.
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& text) : std::runtime_error(text) {}
    };

    bool help = false;
    bool service = false;
    std::vector<std::string> listenUrls;
    std::string logConfigFile;
    // Empty: the version compiled into the remote interface.
    std::string serverVersion;
    bool serverVersionSet = false;
    bool exitAtStart = false;
    std::string shrinkAtContents;
    int greetingTimeoutSeconds = kDefaultGreetingTimeout;
    int maxClients = kDefaultMaxClients;
    int maxRuns = kDefaultMaxRuns;
    int idleTimeoutSeconds = kDefaultIdleTimeout;
    int maxSessions = kDefaultMaxSessions;

    static const int kDefaultGreetingTimeout = 60;
    static const int kDefaultMaxClients = 64;
    static const int kDefaultMaxRuns = 64;
    static const int kDefaultIdleTimeout = 30;
    static const int kDefaultMaxSessions = 16;
    // How long a client that has connected has to greet (not an option): the
    // transport's connect time-out, as it comes. Until then it counts as
    // connected, also once the last session has gone.
    static constexpr int64_t kGreetingTimeMs = TULK::IConfig::kDefaultConnectTimeoutMs;

    // argv[0] is skipped.
    static HostOptions parse(int argc, const char* const* argv);
    static std::string usage();

    // Throws Error unless url is a unix URL or a tcp URL on a loopback
    // address.
    static void checkListenUrl(const std::string& url);
};

} // namespace e8host

#endif
