/*
 * Lets a test hold back and release other threads through a gate, either by hand or from a helper
 * thread after a delay. A delay thread runs three steps in order: wait at the gate, open it, mark
 * itself done. The chained variant starts its successor between the last two steps. The gate's
 * lock and the delay's own lock are taken one after the other, never nested, so they cannot
 * deadlock each other.
 */
#include "testhost/RunThreadState.h"

#include "Common/Time.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ThreadDelay"));

} // namespace

RunThreadState::RunThreadState() : lock(), condition(&lock), open(true) {}

RunThreadState::~RunThreadState() {}

void RunThreadState::activate()
{
    Common::ScopedLock guard(lock);
    open = true;
    condition.Broadcast();
}

void RunThreadState::deactivate()
{
    // No broadcast here: waiters wait for the gate to open, so closing it gives them nothing to
    // act on.
    Common::ScopedLock guard(lock);
    open = false;
}

bool RunThreadState::isOpen()
{
    Common::ScopedLock guard(lock);
    return open;
}

ThreadDelay::ThreadDelay(RunThreadState* target, int delayMs)
    : m_handle(0), m_started(false), m_target(target), m_done(false), m_lock(), m_delay(delayMs), m_joined(false)
{
}

ThreadDelay::~ThreadDelay() {}

void ThreadDelay::start()
{
    LOG4CXX_TRACE(logger, "start");
    // The new thread may run before this assignment is made; ThreadMain reads neither m_started
    // nor m_handle, so that does no harm.
    m_started = Common::PlatformThread::Create(0, this, &m_handle);
    if (m_started && m_handle != 0) {
        LOG4CXX_TRACE(logger, "start succeeded");
    } else {
        LOG4CXX_ERROR(logger, "not created.");
    }
}

void ThreadDelay::ThreadMain()
{
    LOG4CXX_TRACE(logger, "ThreadMain");
    Common::PlatformThread::SetName("duzo4rar.ThreadDelay");
    waitForDelay("start sleeping for ", "woke up from sleeping for ");
    openTarget();
    markDone();
}

bool ThreadDelay::isDone()
{
    Common::ScopedLock guard(m_lock);
    return m_done;
}

void ThreadDelay::join()
{
    if (m_started && !m_joined) {
        Common::PlatformThread::Join(m_handle);
        m_joined = true;
    }
}

void ThreadDelay::waitForDelay(const char* sleepText, const char* wokeText)
{
    if (m_delay <= 0)
        return;
    // The deadline is a fixed point in time, so repeated wake-ups do not lengthen the wait: with a
    // delay of 500, a wake-up after 200 leaves 300.
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_delay);
    LOG4CXX_TRACE(logger, sleepText << m_delay << " milliseconds.");
    {
        Common::ScopedLock guard(m_target->lock);
        while (!m_target->open) {
            if (m_target->condition.WaitForTimeout(deadline))
                break;
        }
    }
    LOG4CXX_TRACE(logger, wokeText << m_delay << " milliseconds.");
}

void ThreadDelay::openTarget()
{
    m_target->activate();
}

void ThreadDelay::markDone()
{
    Common::ScopedLock guard(m_lock);
    m_done = true;
}

ChainedThreadDelay::ChainedThreadDelay(RunThreadState* target, int delayMs, ThreadDelay* next)
    : ThreadDelay(target, delayMs), m_next(next)
{
}

ChainedThreadDelay::~ChainedThreadDelay() {}

void ChainedThreadDelay::ThreadMain()
{
    LOG4CXX_TRACE(logger, "ChainedThreadDelay::ThreadMain");
    Common::PlatformThread::SetName("duzo4rar.ChainedThreadDelay");
    waitForDelay("ChainedThreadDelay start sleeping for ", "ChainedThreadDelaywoke up from sleeping for ");
    openTarget();
    // The next delay starts counting only now that this target is open.
    if (m_next)
        m_next->start();
    // Done is set after m_next was started, so a finished chain link implies that its successor's
    // start has been tried.
    markDone();
}

} // namespace duzo4rar
