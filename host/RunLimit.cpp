#include "RunLimit.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostProcedure"));

} // namespace

RunLimit::RunLimit(int limit) : m_limit(limit), m_running(0), m_logged(Common::TimeDelta::FromSeconds(10)) {}

bool RunLimit::take(const std::string& procedure, const HostClient* client, std::string& refusal)
{
    std::string logged;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_byClient.find(client);
        const int held = found == m_byClient.end() ? 0 : found->second;
        const int holders = static_cast<int>(m_byClient.size()) + (held ? 0 : 1);
        const int share = std::max(1, m_limit / (holders + 1));
        if (m_running < m_limit && held < share) {
            ++m_running;
            ++m_byClient[client];
            return true;
        }
        if (m_running >= m_limit) {
            refusal = "this host runs at most " + std::to_string(m_limit) +
                      " procedures at once: the run was refused, try it again once another has ended";
            logged = std::to_string(m_limit) + " runs go on already";
        } else {
            refusal = "this host runs at most " + std::to_string(share) + " procedures at once for one client (" +
                      std::to_string(m_limit) +
                      " in all, shared by the clients that run some): the run was refused, try it again once one "
                      "of yours has ended";
            logged = "its client runs " + std::to_string(held) + ", its share of " + std::to_string(m_limit);
        }
    }
    uint64_t heldBack = 0;
    if (m_logged.allow(heldBack))
        LOG4CXX_WARN(logger, "refused a run of '" << procedure << "': " << logged
                                                  << Common::Throttle::heldBackNote(heldBack, "refused"));
    return false;
}

void RunLimit::give(const HostClient* client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_running;
    const auto found = m_byClient.find(client);
    if (found != m_byClient.end() && --found->second <= 0)
        m_byClient.erase(found);
}

int RunLimit::running()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

int RunLimit::running(const HostClient* client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_byClient.find(client);
    return found == m_byClient.end() ? 0 : found->second;
}

} // namespace e8host
