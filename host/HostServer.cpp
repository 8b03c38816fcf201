#include "HostServer.h"

#include "HostSession.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostServer"));

} // namespace

HostServer::HostServer(const std::string& version, const std::shared_ptr<CallBackPool>& pool,
                       const std::shared_ptr<RunLimit>& runs)
    : m_version(version), m_pool(pool), m_runs(runs), m_projects(std::make_shared<ProjectRegistry>())
{
}

HostServer::~HostServer() {}

std::string HostServer::getVersion()
{
    LOG4CXX_DEBUG(logger, "getVersion");
    return m_version;
}

DUVE::ISession* HostServer::createSession(const char* apiVersion, DUVE::ISessionCallback*, DUVE::Status&)
{
    LOG4CXX_INFO(logger, "createSession(apiVersion='" << (apiVersion ? apiVersion : "") << "')");
    TULK::ICore* core = getCore();
    if (!core)
        throw TULK::InvalidUseException("the Server is not served by a core");
    Common::SmartPtr<HostSession> session(new HostSession(m_projects, m_pool, m_runs));
    // From here on the core holds the session, for as long as the client's
    // connection lasts or until the session closes.
    core->activate(session.get(), nullptr, TULK::ICore::kActivateForPeers);
    return session.get();
}

} // namespace e8host
