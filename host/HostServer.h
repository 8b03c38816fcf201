#ifndef E8HOST_HOSTSERVER_H
#define E8HOST_HOSTSERVER_H

#include "duveSkel.h"

#include <string>

namespace e8host {

// The host's "Server": answers the interface version and makes a host session
// for every createSession, each serving a demonstration project of its own
// (a HostSession with the test host's mocks, filled by DemoProject).
//
// A session, and every object it hands out, is activated with the core that
// serves this Server for the client's connection only: it is deactivated when
// the session closes or the connection ends, whichever comes first.
//
// The mocks behind a session are not locked; they rely on the core to run
// one call at a time (see Host).
class HostServer : public DUVE::ServerSkeleton {
public:
    // version: what getVersion answers.
    explicit HostServer(const std::string& version);
    ~HostServer() override;

    std::string getVersion() override;
    // apiVersion and callback are not used; status is left as sent.
    DUVE::ISession* createSession(const char* apiVersion, DUVE::ISessionCallback* callback,
                                  DUVE::Status& status) override;

private:
    const std::string m_version;
};

} // namespace e8host

#endif
