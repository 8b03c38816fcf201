#ifndef E8HOST_HOSTSERVER_H
#define E8HOST_HOSTSERVER_H

#include "CallBackPool.h"
#include "HostClient.h"
#include "ProjectRegistry.h"
#include "RunLimit.h"

#include "duveSkel.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace e8host {

// The host's "Server": answers the interface version and makes a session
// (HostSession) for every createSession. A session, and every object it
// hands out, is activated with the core that serves this Server for the
// client's connection only: it is deactivated when the session closes or
// the connection ends, whichever comes first.
//
// The sessions of one connection belong to one client (HostClient), which
// the host's shared bounds count by: a connection has at most maxSessions
// sessions open at once, and one more is refused with flags 1 and {5, "this
// host serves at most <n> sessions at once on one connection: close one
// before opening another"}. Any thread; m_lock guards the clients.
class HostServer : public DUVE::ServerSkeleton {
public:
    // version: what getVersion answers. pool: the host's threads for
    // iterator blocks, a lane for each session; runs: the bound on
    // procedure runs at once, shared by every session; maxSessions: the
    // sessions one connection may have open at once.
    HostServer(const std::string& version, const std::shared_ptr<CallBackPool>& pool,
               const std::shared_ptr<RunLimit>& runs, int maxSessions);
    ~HostServer() override;

    std::string getVersion() override;
    // In process, without a connection: a session of a client of its own.
    // apiVersion and callback are not used; status is left as sent.
    DUVE::ISession* createSession(const char* apiVersion, DUVE::ISessionCallback* callback,
                                  DUVE::Status& status) override;
    // Served: the session belongs to the client of connection.
    DUVE::ISession* createSessionFrom(TULK::IConnection* connection, const char* apiVersion,
                                      DUVE::ISessionCallback* callback, DUVE::Status& status) override;

private:
    DUVE::ISession* createSessionOf(TULK::IConnection* connection, const std::string& apiVersion,
                                    DUVE::Status& status);
    // The client of connection, made at its first session.
    std::shared_ptr<HostClient> clientOf(const TULK::IConnection* connection);

    const std::string m_version;
    const std::shared_ptr<CallBackPool> m_pool;
    const std::shared_ptr<RunLimit> m_runs;
    const int m_maxSessions;
    const std::shared_ptr<ProjectRegistry> m_projects;
    std::mutex m_lock;
    // guarded by m_lock: the clients with sessions, by the address of their
    // connection, which is never used otherwise. A client holds no
    // reference to its connection: the last one would then go wherever its
    // last session does, maybe after the core that the connection refers
    // to. A client goes with its sessions, which go when their connection
    // ends, before the transport lets go of it: a later connection at the
    // same address finds the entry expired.
    std::map<const TULK::IConnection*, std::weak_ptr<HostClient> > m_clients;
};

} // namespace e8host

#endif
