#include "Host.h"

#include "CallBackPool.h"
#include "HostLogging.h"
#include "HostServer.h"
#include "RunLimit.h"
#include "SignalWatcher.h"
#include "TestHooks.h"

#include "Common/SmartPtr.h"
#include "Common/Throttle.h"
#include "TULK/Core.h"
#include "TULK/Exceptions.h"
#include "duveIds.h"

#include <log4cxx/logger.h>

#include <sstream>
#include <stdexcept>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.Host"));

// The memory that the unfinished frames of all clients may hold at once:
// four frames of the transport's limit (64 MiB). A client may announce a
// frame of the limit and send it slowly; without this bound every client
// could hold as much at once.
const int64_t kFrameBudget = int64_t(256) << 20;

// The calls of one connection (one client) are served one at a
// time, in arrival order: a client relies on its flushes being applied in
// the order it sent them, and on a reset of an iterator coming after the
// requests sent before it. Connections are served side by side; the store
// locks per project. Beyond maxClients connections a client takes the place
// of one idle a while, or is refused; a client without a session that has
// sent nothing for the idle time-out is dropped.
Common::SmartPtr<TULK::ICore> createCore(const HostOptions& options)
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    std::istringstream in("{\"workerThreads\": 4, \"serialPerConnection\": true, \"maxConnections\": " +
                          std::to_string(options.maxClients) +
                          ", \"idleTimeout\": " + std::to_string(int64_t(options.idleTimeoutSeconds) * 1000) +
                          ", \"frameBudget\": " + std::to_string(kFrameBudget) + "}");
    config->read(in);
    // How long a client that has connected has to greet: it is dropped
    // after that, and until then it keeps a host whose last session has
    // gone (the usage text says how long).
    config->setConnectTimeout(HostOptions::kGreetingTimeMs);
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

} // namespace

int Host::run(const HostOptions& options, std::ostream& out, std::ostream& errors)
{
    if (options.exitAtStart)
        return kExitAtStart;
    TestHooks hooks;
    hooks.shrinkAtContents = options.shrinkAtContents;
    setTestHooks(hooks);

    // Before any thread of the process exists, so that every thread keeps
    // the signals blocked and only the watcher receives them.
    SignalWatcher signals;
    HostLogging::configure(options.logConfigFile);
    LOG4CXX_INFO(logger, "varnusdk_e8host starting (" << (options.service ? "service" : "listening") << ")");

    // Stopped only after the core: until then a served call may post to it.
    std::shared_ptr<CallBackPool> pool = std::make_shared<CallBackPool>();
    Common::SmartPtr<TULK::ICore> core = createCore(options);
    std::string listened;
    try {
        Common::SmartPtr<HostServer> server(
            new HostServer(options.serverVersionSet ? options.serverVersion : DUVE::ServerIds::Version, pool,
                           std::make_shared<RunLimit>(options.maxRuns), options.maxSessions));
        core->activate(server.get(), "Server", 0);
        if (options.service) {
            Common::SmartPtr<TULK::IConnection> parent(core->acceptParent());
            if (!parent)
                throw std::runtime_error("--service needs a client that started this process; none handed down a "
                                         "connection");
            LOG4CXX_INFO(logger, "serving the parent process");
        } else {
            for (const std::string& url : options.listenUrls) {
                std::string actual = core->listen(url.c_str());
                LOG4CXX_INFO(logger, "listening on " << actual);
                // A URL that cannot be written (a pipe whose reader has
                // gone) is said where it can be, and the host serves on: a
                // client may know it otherwise (a reader that took the
                // first of two and left, a path given on the command line),
                // and the greeting time-out ends a host nobody comes to.
                out.clear();
                if (!(out << actual << std::endl)) {
                    const std::string text = "could not write the URL " + actual + " to standard output: serving on";
                    LOG4CXX_WARN(logger, text);
                    // One write: the line is not cut by a log line between.
                    errors << "varnusdk_e8host: " + text + "\n" << std::flush;
                }
                listened += (listened.empty() ? "" : ", ") + actual;
            }
        }
    } catch (...) {
        core->shutdown(0);
        pool->stop();
        throw;
    }
    // Only now: the core must not be shut down while it is being set up. A
    // signal that came meanwhile is still pending and ends the core at once.
    TULK::ICore* served = core.get();
    signals.start([served]() { served->shutdown(0); });
    // A listening host serves from its first session on until no client is
    // connected: a peer that greets and leaves before any session is not the
    // client the host was started for, and one that connected to open its
    // session while another left keeps it serving, also while it has not
    // greeted yet (for HostOptions::kGreetingTimeMs at most: see
    // waitForNoConnections). A client without a session that sends nothing
    // is dropped after the idle time-out; with --idle-timeout 0 it keeps the
    // host as long as it stays connected. One that no client opens a
    // session on (its client failed before it could attach) would otherwise
    // wait for ever. Started as a service, it serves its parent's
    // connection, whatever the parent opened.
    bool hadClient = true;
    if (!options.service) {
        // 0: no time-out, but still a client that opened a session, not a
        // peer that only greeted, starts the serving.
        hadClient = core->waitForFirstClient(
            options.greetingTimeoutSeconds == 0 ? -1 : int64_t(options.greetingTimeoutSeconds) * 1000);
    }
    if (hadClient)
        core->waitForNoConnections(-1);
    core->shutdown(0);
    pool->stop();
    signals.stop();
    if (int signal = signals.received()) {
        LOG4CXX_INFO(logger, "ended by signal " << signal);
    } else if (!hadClient) {
        const int seconds = options.greetingTimeoutSeconds;
        const std::string text = "no client opened a session within " +
                                 Common::CountedEvents{"second", "seconds"}.counted(seconds) + " at " + listened +
                                 "; ending";
        LOG4CXX_WARN(logger, text);
        errors << "varnusdk_e8host: " << text << std::endl;
        return kExitNoClient;
    } else {
        LOG4CXX_INFO(logger, "ended: no client left");
    }
    return kExitOk;
}

} // namespace e8host
