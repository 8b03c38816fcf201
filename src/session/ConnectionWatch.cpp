#include "session/ConnectionWatch.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ConnectionWatch"));
}

ConnectionWatch::ConnectionWatch() : m_lock(), m_waiters(), m_text(), m_lost(false) {}

ConnectionWatch::~ConnectionWatch() {}

void ConnectionWatch::connectionLost(const char* text)
{
    Common::ScopedLock guard(m_lock);
    if (isLost())
        return;
    m_text = text ? text : "";
    m_lost.store(true, std::memory_order_release);
    // The transport logged the loss itself (a fault at WARN); a session's
    // own close ends its connection too.
    LOG4CXX_DEBUG(logger, "the session's waits end: " << m_text);
    // Under each waiter's lock: a waiter that looked before the flag was set
    // is asleep by now and gets this broadcast.
    for (const ThreadState* waiter : m_waiters) {
        Common::ScopedLock waiterGuard(waiter->getLock());
        waiter->getCondition().Broadcast();
    }
}

const std::string& ConnectionWatch::lostText() const
{
    static const std::string none;
    return isLost() ? m_text : none;
}

varnu::VarnuMessage ConnectionWatch::waitFailure(const ConnectionWatch* watch, const char* what)
{
    varnu::VarnuMessage failure;
    if (watch && watch->isLost()) {
        failure.code = varnu::InternalError;
        failure.text = std::string("Connection lost while waiting for ") + (what ? what : "") + ": " + watch->lostText();
    } else {
        failure.code = varnu::CommunicationError;
        failure.text = std::string("Timeout while waiting for ") + (what ? what : "") + ".";
    }
    return failure;
}

ConnectionWatch::Waiting::Waiting(const ConnectionWatch* watch, const ThreadState& waiter)
    : m_watch(watch), m_waiter(waiter)
{
    if (!m_watch)
        return;
    Common::ScopedLock guard(m_watch->m_lock);
    m_watch->m_waiters.push_back(&m_waiter);
}

ConnectionWatch::Waiting::~Waiting()
{
    if (!m_watch)
        return;
    Common::ScopedLock guard(m_watch->m_lock);
    std::vector<const ThreadState*>& waiters = m_watch->m_waiters;
    waiters.erase(std::find(waiters.begin(), waiters.end(), &m_waiter));
}

} // namespace duzo4rar
