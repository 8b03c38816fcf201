#ifndef E8HOST_HOST_H
#define E8HOST_HOST_H

#include "HostOptions.h"

#include <ostream>

namespace e8host {

// One run of the host process: sets up logging and its core, registers
// "Server", serves the parent (--service) or listens (--listen; each URL
// actually listened on goes to out, one line each, flushed), and ends when
// its parent's connection is gone (--service), when no client is connected
// any more once one has opened a session (--listen), or on SIGTERM, SIGINT or
// SIGHUP. A
// listening host on which no client has opened a session within the
// greeting time-out ends too, with kExitNoClient and a line on errors that
// says so. out is meant to be
// the process's standard output and to carry nothing but the URLs (main
// moves everything else to standard error); errors its standard error. A URL
// that out does not take (a pipe whose reader has gone: main ignores
// SIGPIPE) gets a line on errors, and the host serves on.
//
// The core serves the calls of each connection one at a time, in the order
// they arrived (one-way flushes among them), and different connections side
// by side; iterator blocks are made and sent on a bounded pool of the
// host's own threads, one lane a session and the sessions of a connection
// taking turns (CallBackPool), stopped after the core.
//
// Signals are blocked from the start and handled only once the core is set
// up, so a signal never meets a core half made; one that came earlier ends
// the host as soon as it serves.
class Host {
public:
    // Exit codes of run.
    static const int kExitOk = 0;
    static const int kExitFailure = 1;
    // --test-exit-at-start: ended before serving.
    static const int kExitAtStart = 3;
    // --listen: no client opened a session within the greeting time-out.
    static const int kExitNoClient = 4;

    // Throws on failures before serving (logging, listening, no parent).
    static int run(const HostOptions& options, std::ostream& out, std::ostream& errors);

    Host() = delete;
};

} // namespace e8host

#endif
