/*
 * Counts one client's open sessions against its bound and gives their lanes the same turns; enter
 * tests and counts under one lock, and leave must follow a successful enter.
 */
#include "HostClient.h"

namespace e8host {

HostClient::HostClient(const std::shared_ptr<CallBackPool>& pool, int maxSessions)
    : m_pool(pool), m_turns(pool->newClient()), m_maxSessions(maxSessions), m_sessions(0)
{
}

bool HostClient::enter()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sessions >= m_maxSessions)
        return false;
    ++m_sessions;
    return true;
}

void HostClient::leave()
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_sessions;
}

std::shared_ptr<CallBackPool::Lane> HostClient::newLane()
{
    return m_pool->newLane(m_turns);
}

} // namespace e8host
