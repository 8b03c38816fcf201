/*
 * Counts the procedure runs in progress, in total and by client, and decides whether another may
 * start. The test and the booking in take happen under one hold of the lock, so two threads cannot
 * both get the last slot. Each successful take needs one give with the same client pointer, which
 * is the key of the map. A refusal yields two texts, one for the caller and one for the log.
 */
#include "RunLimit.h"

#include "Common/Throttle.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostProcedure"));

// How often at most a refusal is logged.
const std::chrono::seconds kRefusedInterval(10);

const Common::CountedEvents kProcedures{"procedure", "procedures"};
const Common::CountedEvents kRunsGoingOn{"run goes on already", "runs go on already"};

} // namespace

RunLimit::RunLimit(int limit)
    : m_limit(limit), m_running(0),
      m_refused([](const std::string& line) { LOG4CXX_WARN(logger, line); }, kRefusedInterval,
                {"run refused", "runs refused"})
{
}

bool RunLimit::take(const std::string& procedure, const HostClient* client, std::string& refusal)
{
    std::string logged;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_byClient.find(client);
        const int held = found == m_byClient.end() ? 0 : found->second;
        const int holders = static_cast<int>(m_byClient.size()) + (held ? 0 : 1);
        // Integer division, raised to 1 where it gives 0. With a limit of 8, a client alone has a
        // share of 8 / 2 = 4: holding 3, with 5 free, it gets a fourth run, and then no more.
        const int share = std::max(1, m_limit / (holders + 1));
        const int free = m_limit - m_running;
        // A client that holds none needs a free slot only; one that holds
        // some also leaves its share free for those that hold none.
        if (free > 0 && (held == 0 || (held < share && free - 1 >= share))) {
            ++m_running;
            ++m_byClient[client];
            return true;
        }
        if (free <= 0) {
            refusal = "this host runs at most " + kProcedures.counted(m_limit) +
                      " at once: the run was refused, try it again once another has ended";
            logged = kRunsGoingOn.counted(m_limit);
        } else if (held >= share) {
            refusal = "this host runs at most " + kProcedures.counted(share) + " at once for one client (" +
                      std::to_string(m_limit) +
                      " in all, shared by the clients that run some): the run was refused, try it again once one "
                      "of yours has ended";
            logged = "its client runs " + std::to_string(held) + ", its share of " + std::to_string(m_limit);
        } else {
            // Reached below the share: with a limit of 8 and clients holding 4, 1 and 1, the share
            // is 2 and 2 slots are free, so a second run would leave 1.
            refusal = "this host keeps " + std::to_string(share) + " of its " + std::to_string(m_limit) +
                      " run slots free for clients that run none (" + std::to_string(free) +
                      " free now): the run was refused, try it again once one of yours has ended";
            logged = "its client runs " + std::to_string(held) + ", and " + std::to_string(free) + " of " +
                     std::to_string(m_limit) + " slots are free, " + std::to_string(share) +
                     " of them kept for clients that run none";
        }
    }
    // Logged after the lock is released, so that writing the log does not hold up other runs.
    m_refused.warn("refused a run of '" + procedure + "': " + logged);
    return false;
}

void RunLimit::give(const HostClient* client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_running;
    // An entry at zero must go, because take counts the map's entries as clients holding runs and
    // would work out too small a share.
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
