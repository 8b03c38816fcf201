#ifndef E2E_ATTACHEDHOST_H
#define E2E_ATTACHEDHOST_H

#include "HostProcess.h"
#include "TempFolder.h"

#include "Varnu.h"

#include <functional>
#include <string>
#include <vector>

namespace E2e {

// A stand-in host listening on a Unix socket in a folder of its own, and the
// sessions a test attaches to it. The host serves until the last session
// that opened a project leaves: a test that closes all its sessions between
// steps keeps one open. The destructor closes the sessions still open (their
// call-backs must outlive it) and ends the host.
class AttachedHost {
public:
    // Starts the host (with the arguments given besides --listen) and reads
    // the URL it listens at; fails the test when it does not say.
    explicit AttachedHost(const std::vector<std::string>& arguments = {});
    ~AttachedHost();
    AttachedHost(const AttachedHost&) = delete;
    AttachedHost& operator=(const AttachedHost&) = delete;

    const std::string& url() const { return m_url; }
    HostProcess& process() { return m_host; }

    // A session on "demo" with the encoding and the communication
    // configuration, reporting to callBack, whose waits give up after 120 s
    // only: a wait that ends at once is no time-out.
    // adjust, when given, changes the configuration further before the
    // session opens.
    varnu::ISession* open(const char* encoding, varnu::ICallBack* callBack, const char* communication = "{}",
                          const std::function<void(varnu::IConfig&)>& adjust = nullptr);
    // Closes a session open made.
    void close(varnu::ISession* session);

private:
    TempFolder m_folder;
    HostProcess m_host;
    std::string m_url;
    std::vector<varnu::ISession*> m_sessions;
};

} // namespace E2e

#endif
