/*
 * Gives the call-back threads their shared life cycle: start creates the thread, join waits for it
 * at most once, and the done flag and gate wait serve derived classes.
 */
#include "testhost/MockThread.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MockThread"));

} // namespace

MockThread::MockThread(RunThreadState& gate, const DUVE::Status& status, int requestNr)
    : m_status(status), m_gate(&gate), m_handle(0), m_requestNr(requestNr), m_lock(), m_done(false),
      m_started(false), m_joined(false)
{
}

MockThread::~MockThread() {}

bool MockThread::start()
{
    // The new thread runs on this object, so the object must outlive it; the owner joins before
    // deleting.
    m_started = Common::PlatformThread::Create(0, this, &m_handle);
    if (!m_started)
        LOG4CXX_ERROR(logger, "not created.");
    return m_started;
}

void MockThread::join()
{
    if (m_started && !m_joined) {
        Common::PlatformThread::Join(m_handle);
        m_joined = true;
    }
}

bool MockThread::isDone()
{
    Common::ScopedLock guard(m_lock);
    return m_done;
}

void MockThread::waitForGate()
{
    Common::ScopedLock guard(m_gate->lock);
    // Tested in a loop because a broadcast may come for another reason while the gate is still
    // closed.
    while (!m_gate->open)
        m_gate->condition.Wait();
}

void MockThread::markDone()
{
    Common::ScopedLock guard(m_lock);
    m_done = true;
}

} // namespace duzo4rar
