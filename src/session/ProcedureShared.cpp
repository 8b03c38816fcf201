#include "session/ProcedureShared.h"

#include "session/ConnectionWatch.h"
#include "session/Session.h"

#include "TULK/Core.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ProcedureShared"));
}

ProcedureShared::ProcedureShared(Session* session, const char* name, varnu::ICallBack* const& userCallBack)
    : ErrorHandler(userCallBack, name),
      m_session(session),
      m_finished(false),
      m_cancelled(false),
      m_abortRequested(false),
      m_running(false),
      m_result(-1),
      m_runNr(0)
{
}

ProcedureShared::~ProcedureShared()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
}

int ProcedureShared::prepareNewRun()
{
    LOG4CXX_TRACE(logger, getName() << ": prepareNewRun()");
    Common::ScopedLock guard(m_lock);
    // Every failure stored for an earlier run was raised by that run; one
    // stored now came with an answer after the run had ended and must not
    // fail this one. Notes stored without a failure stay for the next
    // failure.
    resetError_nolock();
    m_running = true;
    m_abortRequested = false;
    m_finished = false;
    m_cancelled = false;
    m_result = -1;
    return ++m_runNr;
}

void ProcedureShared::finished(const int32_t& runNr, const int32_t& result, const DUVE::Status& status)
{
    LOG4CXX_INFO(logger, getName() << ": finished(" << runNr << "," << result << ")");
    Common::ScopedLock guard(m_lock);
    if (runNr != m_runNr)
        return;
    setAnswerStatus_nolock(status);
    m_finished = true;
    m_result = result;
    m_condition.Signal();
}

void ProcedureShared::unreadableFinish(const int32_t& runNr, const std::string& text)
{
    LOG4CXX_INFO(logger, getName() << ": unreadable finish report of run " << runNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    if (runNr != m_runNr)
        return;
    storeLocalError_nolock(varnu::InternalError, text.c_str());
    m_finished = true;
    m_result = -1;
    m_condition.Signal();
}

void ProcedureShared::cancelled(const int32_t& runNr)
{
    LOG4CXX_INFO(logger, getName() << ": cancelled(" << runNr << ")");
    Common::ScopedLock guard(m_lock);
    if (runNr != m_runNr)
        return;
    m_cancelled = true;
    m_condition.Signal();
}

bool ProcedureShared::abort()
{
    Common::ScopedLock guard(m_lock);
    m_abortRequested = true;
    m_condition.Signal();
    return m_running;
}

Common::TimeDelta ProcedureShared::heartbeatInterval() const
{
    return Common::TimeDelta::FromMilliseconds(m_session->getCore()->getConfig()->getHeartbeatInterval());
}

Common::Time ProcedureShared::deadlineIn(int timeoutMs)
{
    return timeoutMs < 0 ? Common::Time() : Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
}

ProcedureShared::WaitEnd ProcedureShared::waitUntil_nolock(const std::function<bool()>& done,
                                                           const Common::Time& deadline,
                                                           const Common::TimeDelta& interval)
{
    const bool bounded = !deadline.is_null();
    // The checks keep their pace: wake-ups for other reasons (a stored
    // status, an answer for another run) do not put the next one off.
    Common::Time nextCheck = Common::Time::Now() + interval;
    int failures = 0;
    const ConnectionWatch* connection = m_session->getConnectionWatch();
    while (!done()) {
        // No answer can come any more, and no liveness check is needed to
        // know it.
        if (connection->isLost())
            return HostLost;
        m_condition.WaitForTimeout(bounded ? std::min(nextCheck, deadline) : nextCheck);
        if (done())
            break;
        const Common::Time now = Common::Time::Now();
        if (bounded && deadline <= now)
            return DeadlinePassed;
        if (now < nextCheck)
            continue;
        Session::Liveness liveness;
        {
            Common::ScopedUnlock unlocked(m_lock);
            liveness = m_session->checkLiveness(deadline);
        }
        if (done())
            break;
        // A check the deadline cut short, or one that ended past it, says
        // nothing of the host: what is left is the wait for an answer up to
        // the deadline.
        if (liveness == Session::CutShort) {
            nextCheck = deadline;
            continue;
        }
        if (bounded && deadline <= Common::Time::Now())
            return DeadlinePassed;
        failures = liveness == Session::Alive ? 0 : failures + 1;
        if (failures >= 2) {
            Common::ScopedUnlock unlocked(m_lock);
            m_session->throwAwaySession();
            return HostGone;
        }
        nextCheck = Common::Time::Now() + interval;
    }
    return ConditionMet;
}

ProcedureShared::FinishStatus ProcedureShared::waitForFinish(int timeoutMs, int& result)
{
    return waitForFinish(deadlineIn(timeoutMs), result);
}

ProcedureShared::FinishStatus ProcedureShared::waitForFinish(const Common::Time& deadline, int& result)
{
    const Common::TimeDelta interval = heartbeatInterval();
    const ConnectionWatch::Waiting waiting(m_session->getConnectionWatch(), *this);
    Common::ScopedLock guard(m_lock);
    LOG4CXX_TRACE(logger, getName() << ":  Wait for procedure to finish");
    const WaitEnd end = waitUntil_nolock([this]() { return m_finished || m_abortRequested; }, deadline, interval);
    FinishStatus status = TimedOut;
    if (m_finished) {
        result = m_result;
        status = Finished;
    } else if (m_abortRequested) {
        status = Aborted;
    } else if (end == HostGone) {
        status = NoResponse;
    } else if (end == HostLost) {
        status = ConnectionLost;
    }
    m_running = false;
    return status;
}

bool ProcedureShared::waitForCancel(int timeoutMs)
{
    const Common::Time deadline = deadlineIn(timeoutMs);
    const Common::TimeDelta interval = heartbeatInterval();
    const ConnectionWatch::Waiting waiting(m_session->getConnectionWatch(), *this);
    Common::ScopedLock guard(m_lock);
    LOG4CXX_TRACE(logger, getName() << ":  Wait for procedure to cancel");
    waitUntil_nolock([this]() { return m_cancelled || m_finished; }, deadline, interval);
    return m_cancelled || m_finished;
}

} // namespace duzo4rar
