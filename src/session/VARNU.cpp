// The library's entry points: createDefaultConfig and openSession with its
// two roads, starting a host process from a product installation or
// attaching to a host that already runs at a URL.
#include "session/Config.h"
#include "session/HostProcessStartInfo.h"
#include "session/LoggerSetup.h"
#include "session/ServerVersionCheck.h"
#include "session/Session.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Exceptions.h"
#include "TULK/Remote.h"
#include "duveStub.h"

#include <log4cxx/logger.h>

#include <cstring>
#include <exception>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("varnu.VARNU"));

const char* const kServerName = "Server";

// Carries the session configuration into the core's: time-outs in
// milliseconds (64-bit, so a large setting cannot overflow), the character
// encoding, and the communication configuration, whose effective text goes
// back into the application's object.
void applyConfigOnTulkConfig(varnu::IConfig* config, TULK::IConfig* tulkConfig)
{
    tulkConfig->setConnectTimeout(static_cast<int64_t>(config->getConnectTimeout()) * 1000);
    tulkConfig->setTimeout(static_cast<int64_t>(config->getTimeout()) * 1000);
    tulkConfig->setCharacterEncoding(config->getCharacterEncoding());
    std::istringstream in(config->getCommunicationConfig());
    tulkConfig->read(in);
    std::ostringstream out;
    tulkConfig->write(out);
    config->setCommunicationConfig(out.str().c_str());
}

// The core of a new session, made from the standard configuration with the
// session's settings applied. A failed transfer of the settings (a
// communication configuration the transport refuses, say) is logged and
// leaves as varnu::RuntimeException with the refusal's own text, which names
// what was refused.
Common::SmartPtr<TULK::ICore> createCore(varnu::IConfig* config)
{
    Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
    try {
        applyConfigOnTulkConfig(config, tulkConfig.get());
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(logger, "exception caught: " << e.what());
        throw varnu::RuntimeException(e.what());
    }
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
}

// How long a failed start waits to see a host whose connection broke end.
// It ends within moments of closing its socket: this is room for a loaded
// machine, and is only waited when the host went away.
const int64_t kHostEndWaitMs = 5000;

// A started host that went away before the session was open (it refused its
// command line, say) leaves only a broken connection behind: the failure
// says instead that the host ended, how, and its first line on standard
// error. The host process itself is asked, also while its connection is
// still open (a helper it left behind may hold it): only a broken
// connection is worth a wait for the end.
void explainEndedHost(TULK::IChildProcess* host, std::string& failure)
{
    std::string how;
    if (host->waitForEnd(host->getConnection()->isConnected() ? 0 : kHostEndWaitMs, how)) {
        failure = "the host ended before the session was open: " + how;
        LOG4CXX_ERROR(logger, failure);
    }
}

// The transport refused the URL to attach to (unknown scheme, malformed):
// the caller's wrong use, not a failure of the host.
class RefusedUrl : public std::runtime_error {
public:
    explicit RefusedUrl(const char* text) : std::runtime_error(text) {}
};

// Finds "Server" in the register that reach() gives (starting or reaching
// the host), checks its version and builds and activates the session, which
// takes the core over. Every failure closes what was built, shuts the core
// down while it is still held here and leaves with the caught text (or, when
// the started host had ended, with how it ended): as
// varnu::InvalidUseException for a refused URL, otherwise as
// varnu::RuntimeException.
duzo4rar::Session* startSession(Common::SmartPtr<TULK::ICore>& core, varnu::IConfig* config,
                                const std::function<TULK::IObjectRegister*()>& reach,
                                const std::function<TULK::IChildProcess*()>& hostProcess)
{
    duzo4rar::Session* session = nullptr;
    std::string failure;
    bool refusedUrl = false;
    try {
        Common::SmartPtr<TULK::IObjectRegister> objects(reach());
        Common::SmartPtr<TULK::IRemoteObject> remote(objects ? objects->lookup(kServerName) : nullptr);
        if (!remote)
            throw std::runtime_error("unable to startup host");
        Common::SmartPtr<DUVE::IServer> server(DUVE::IServer::narrow(remote.get()));
        duzo4rar::ServerVersionCheck::check(server.get());
        session = new duzo4rar::Session(core.get(), server.get(), config, hostProcess());
        core = nullptr;
        session->activate();
        return session;
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(logger, "exception caught: " << e.what());
        failure = e.what();
        refusedUrl = dynamic_cast<const RefusedUrl*>(&e) != nullptr;
    } catch (...) {
        LOG4CXX_ERROR(logger, "caught unknown exception");
        failure = "unknown exception";
    }
    if (TULK::IChildProcess* host = hostProcess())
        explainEndedHost(host, failure);
    if (session) {
        try {
            session->close();
        } catch (...) {
        }
    }
    if (core) {
        core->shutdown(0);
        core = nullptr;
    }
    if (refusedUrl)
        throw varnu::InvalidUseException(failure.c_str());
    throw varnu::RuntimeException(failure.c_str());
}

duzo4rar::Session* createInstance(varnu::IConfig* config, const char* location)
{
    LOG4CXX_TRACE(logger, "createInstance");
    Common::SmartPtr<duzo4rar::HostProcessStartInfo> startInfo(new duzo4rar::HostProcessStartInfo(location, config));
    startInfo->prepareAndValidate();
    Common::SmartPtr<TULK::ICore> core = createCore(config);
    Common::SmartPtr<TULK::IChildProcess> child;
    return startSession(
        core, config,
        [&core, &child, &startInfo]() {
            Common::SmartPtr<TULK::IChildProcessFactory> factory(core->getChildProcessFactory());
            child = factory->startProcess(startInfo.get());
            return child->getObjectRegister();
        },
        [&child]() { return child.get(); });
}

duzo4rar::Session* openInstance(varnu::IConfig* config, const char* url)
{
    LOG4CXX_TRACE(logger, "openInstance");
    Common::SmartPtr<TULK::ICore> core = createCore(config);
    return startSession(
        core, config,
        [&core, url]() {
            // The core is fresh, so the transport refuses a connect as a wrong
            // use only for the URL itself.
            try {
                return core->connect(url, 0);
            } catch (const TULK::InvalidUseException& e) {
                throw RefusedUrl(e.what());
            }
        },
        []() { return static_cast<TULK::IChildProcess*>(nullptr); });
}

} // namespace

namespace varnu {

IConfig* createDefaultConfig()
{
    return new duzo4rar::Config();
}

ISession* openSession(const char* szVarnuLocation, const char* szProjectLocation, IConfig* sessionConfig)
{
    if (!szVarnuLocation)
        throw InvalidUseException("The szVarnuLocation argument cannot be null.");
    if (!szProjectLocation)
        throw InvalidUseException("The szProjectLocation argument cannot be null.");
    if (!sessionConfig)
        throw InvalidUseException("The sessionConfig argument cannot be null.");

    duzo4rar::LoggerSetup::initializeOnce(sessionConfig);
    duzo4rar::LoggerSetup::logStartLines(szVarnuLocation, szProjectLocation, sessionConfig);

    // The scheme is the text before the first "://": none (or empty) and
    // "file" start a host from an installation folder, any other attaches to
    // a running host at that URL.
    duzo4rar::Session* session = nullptr;
    const char* found = std::strstr(szVarnuLocation, "://");
    if (!found || found == szVarnuLocation)
        session = createInstance(sessionConfig, szVarnuLocation);
    else if (std::string(szVarnuLocation, found) == "file")
        session = createInstance(sessionConfig, found + 3);
    else {
        session = openInstance(sessionConfig, szVarnuLocation);
        session->setHostUrl(szVarnuLocation);
    }

    try {
        session->openProject(szProjectLocation);
    } catch (...) {
        try {
            session->close();
        } catch (const std::exception& e) {
            LOG4CXX_ERROR(logger, "exception during close of failed to open project:" << e.what());
        } catch (...) {
            LOG4CXX_ERROR(logger, "unknown exception during close of failed to open project");
        }
        throw;
    }
    return session;
}

} // namespace varnu
