#ifndef E8HOST_HOSTCLIENT_H
#define E8HOST_HOSTCLIENT_H

#include "CallBackPool.h"

#include <memory>
#include <mutex>

namespace e8host {

// One client of the host: a connection and the sessions it opened. The
// host's shared bounds count per client: its sessions (at most maxSessions
// open at once), its turns on the pool's threads (one CallBackPool::Client)
// and its share of procedure runs (RunLimit tells clients apart by this
// object). Made by HostServer for a connection's first session and held by
// each of its sessions and their runs: it goes with the last of them, which
// go when the connection ends. Any thread; m_lock guards the count.
class HostClient {
public:
    HostClient(const std::shared_ptr<CallBackPool>& pool, int maxSessions);
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // A session more; false when the client has maxSessions open already.
    bool enter();
    // A session fewer (closed, or gone with its connection).
    void leave();
    // The lane of a new session of this client.
    std::shared_ptr<CallBackPool::Lane> newLane();

private:
    const std::shared_ptr<CallBackPool> m_pool;
    const std::shared_ptr<CallBackPool::Client> m_turns;
    const int m_maxSessions;
    std::mutex m_lock;
    // guarded by m_lock
    int m_sessions;
};

} // namespace e8host

#endif
