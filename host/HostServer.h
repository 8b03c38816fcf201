#ifndef E8HOST_HOSTSERVER_H
#define E8HOST_HOSTSERVER_H

#include "CallBackPool.h"
#include "ProjectRegistry.h"
#include "RunLimit.h"

#include "duveSkel.h"

#include <memory>
#include <string>

namespace e8host {

// The host's "Server": answers the interface version and makes a session
// (HostSession) for every createSession. A session, and every object it
// hands out, is activated with the core that serves this Server for the
// client's connection only: it is deactivated when the session closes or
// the connection ends, whichever comes first. Any thread.
class HostServer : public DUVE::ServerSkeleton {
public:
    // version: what getVersion answers. pool: the host's threads for
    // iterator blocks, a lane for each session; runs: the bound on
    // procedure runs at once, shared by every session.
    HostServer(const std::string& version, const std::shared_ptr<CallBackPool>& pool,
               const std::shared_ptr<RunLimit>& runs);
    ~HostServer() override;

    std::string getVersion() override;
    // apiVersion and callback are not used; status is left as sent.
    DUVE::ISession* createSession(const char* apiVersion, DUVE::ISessionCallback* callback,
                                  DUVE::Status& status) override;

private:
    const std::string m_version;
    const std::shared_ptr<CallBackPool> m_pool;
    const std::shared_ptr<RunLimit> m_runs;
    const std::shared_ptr<ProjectRegistry> m_projects;
};

} // namespace e8host

#endif
