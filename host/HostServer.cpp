/*
 * Makes sessions and ties each to the client of the connection it came over. Both ways of creating
 * a session meet in createSessionOf, which finds or makes the client, has it admit one more
 * session, and activates the new session with the core. The table of clients holds weak
 * references, so an entry by itself keeps no client alive.
 */
#include "HostServer.h"

#include "HostSession.h"
#include "HostStatus.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostServer"));

} // namespace

// One project registry is made here and handed to every session this server creates.
HostServer::HostServer(const std::string& version, const std::shared_ptr<CallBackPool>& pool,
                       const std::shared_ptr<RunLimit>& runs, int maxSessions)
    : m_version(version), m_pool(pool), m_runs(runs), m_maxSessions(maxSessions),
      m_projects(std::make_shared<ProjectRegistry>())
{
}

HostServer::~HostServer() {}

std::string HostServer::getVersion()
{
    LOG4CXX_DEBUG(logger, "getVersion");
    return m_version;
}

DUVE::ISession* HostServer::createSession(const char* apiVersion, DUVE::ISessionCallback*, DUVE::Status& status)
{
    // A null apiVersion becomes an empty text, since a std::string must not be built from a null
    // pointer.
    return createSessionOf(nullptr, apiVersion ? apiVersion : "", status);
}

DUVE::ISession* HostServer::createSessionFrom(TULK::IConnection* connection, const char* apiVersion,
                                              DUVE::ISessionCallback*, DUVE::Status& status)
{
    return createSessionOf(connection, apiVersion ? apiVersion : "", status);
}

std::shared_ptr<HostClient> HostServer::clientOf(const TULK::IConnection* connection)
{
    // Held from the search to the insertion, so that two first sessions arriving together on one
    // connection get the same client.
    std::lock_guard<std::mutex> lock(m_lock);
    if (connection) {
        auto found = m_clients.find(connection);
        if (found != m_clients.end()) {
            // lock gives null when the client has gone; the search then falls through, and a new
            // client takes the place of the old entry.
            if (std::shared_ptr<HostClient> client = found->second.lock())
                return client;
        }
    }
    // The clients whose sessions have all gone are forgotten here.
    for (auto it = m_clients.begin(); it != m_clients.end();)
        it = it->second.expired() ? m_clients.erase(it) : std::next(it);
    auto client = std::make_shared<HostClient>(m_pool, m_maxSessions);
    // Without a connection there is no key to find the client by, so it is not entered and serves
    // this one session.
    if (connection)
        m_clients[connection] = client;
    return client;
}

DUVE::ISession* HostServer::createSessionOf(TULK::IConnection* connection, const std::string& apiVersion,
                                            DUVE::Status& status)
{
    LOG4CXX_INFO(logger, "createSession(apiVersion='" << apiVersion << "')");
    TULK::ICore* core = getCore();
    // Checked before a client is made or a session counted.
    if (!core)
        throw TULK::InvalidUseException("the Server is not served by a core");
    std::shared_ptr<HostClient> client = clientOf(connection);
    // The session must be admitted before it is made. With a limit of 16, the seventeenth gets
    // null and the reason in status.
    if (!client->enter()) {
        refuse(status, Refusal::kRuntime,
               "this host serves at most " + std::to_string(m_maxSessions) +
                   " sessions at once on one connection: close one before opening another");
        return nullptr;
    }
    Common::SmartPtr<HostSession> session(new HostSession(m_projects, client, m_runs));
    // From here on the core holds the session, for as long as the client's
    // connection lasts or until the session closes.
    core->activate(session.get(), nullptr, TULK::ICore::kActivateForPeers);
    return session.get();
}

} // namespace e8host
