#include "BurstLog.h"

#include <pthread.h>

#include <utility>

namespace e8host {

BurstLog::BurstLog(std::function<void(const std::string&)> write, std::chrono::milliseconds interval,
                   const std::string& what)
    : m_write(std::move(write)), m_what(what),
      m_throttle(Common::TimeDelta::FromMilliseconds(interval.count())), m_waiting(false), m_stopping(false)
{
}

BurstLog::~BurstLog()
{
    stop();
}

void BurstLog::warn(const std::string& line)
{
    uint64_t heldBack = 0;
    if (m_throttle.allow(heldBack)) {
        m_write(line + Common::Throttle::heldBackNote(heldBack, m_what));
        return;
    }
    std::thread ended;
    {
        // The waiting thread looks at the throttle under m_lock before it
        // gives up its wait, so an event held back after its last look
        // finds m_waiting false here and starts another.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_waiting || m_stopping)
            return;
        // A thread that waited before has left its wait (m_waiting is
        // false): it ends at once and is joined below, outside the lock.
        ended = std::move(m_thread);
        m_waiting = true;
        m_thread = std::thread(&BurstLog::waitForTheEnd, this);
    }
    if (ended.joinable())
        ended.join();
}

void BurstLog::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        thread = std::move(m_thread);
        m_wake.notify_all();
    }
    if (thread.joinable())
        thread.join();
    logHeldBack(m_throttle.takeHeldBack());
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
}

void BurstLog::waitForTheEnd()
{
    pthread_setname_np(pthread_self(), "e8host.burstlog");
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        const Common::Time due = m_throttle.due();
        if (due.is_null())
            break; // nothing held back
        const Common::TimeDelta left = due - Common::Time::Now();
        if (left > Common::TimeDelta()) {
            m_wake.wait_for(lock, std::chrono::microseconds(left.InMicroseconds()));
            continue;
        }
        // A burst that goes on gets this line an interval, and no other.
        uint64_t heldBack = 0;
        if (m_throttle.overdue(heldBack)) {
            lock.unlock();
            logHeldBack(heldBack);
            lock.lock();
        }
    }
    m_waiting = false;
}

void BurstLog::logHeldBack(uint64_t count)
{
    if (count)
        m_write(Common::Throttle::heldBackText(count, m_what));
}

} // namespace e8host
