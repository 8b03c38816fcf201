#include "RunLimit.h"

#include <log4cxx/logger.h>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostProcedure"));

} // namespace

RunLimit::RunLimit(int limit) : m_limit(limit), m_running(0), m_logged(Common::TimeDelta::FromSeconds(10)) {}

bool RunLimit::take(const std::string& procedure)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_running < m_limit) {
            ++m_running;
            return true;
        }
    }
    uint64_t heldBack = 0;
    if (m_logged.allow(heldBack))
        LOG4CXX_WARN(logger, "refused a run of '" << procedure << "': " << m_limit << " runs go on already"
                                                  << (heldBack ? " (" + std::to_string(heldBack) +
                                                                     " more refused since the last of these)"
                                                               : std::string()));
    return false;
}

void RunLimit::give()
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_running;
}

std::string RunLimit::refusal() const
{
    return "this host runs at most " + std::to_string(m_limit) +
           " procedures at once: the run was refused, try it again once another has ended";
}

int RunLimit::running()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

} // namespace e8host
