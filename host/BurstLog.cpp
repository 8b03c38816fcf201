#include "BurstLog.h"

#include "HostThread.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace e8host {

BurstLog::BurstLog(std::function<void(const std::string&)> write, std::chrono::milliseconds interval,
                   const Common::CountedEvents& what)
    : m_warning(std::move(write), Common::TimeDelta::FromMilliseconds(interval.count()), what), m_waiting(false),
      m_stopping(false)
{
}

BurstLog::~BurstLog()
{
    stop();
}

void BurstLog::warn(const std::string& line)
{
    if (m_warning.log(line))
        return;
    std::thread ended;
    bool started = false;
    {
        // The waiting thread looks at the warning's due time under m_lock
        // before it gives up its wait, so an event held back after its last
        // look finds m_waiting false here and starts another.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_waiting || m_stopping)
            return;
        // A thread that waited before has left its wait (m_waiting is
        // false): it ends at once and is joined below, outside the lock.
        ended = std::move(m_thread);
        try {
            m_thread = HostThread::start([this]() { waitForTheEnd(); });
            m_waiting = true;
            started = true;
        } catch (const std::system_error&) {
            // No thread to write the count when the burst stops: it is
            // written now (below), and the next event is written as the
            // first of a burst.
        }
    }
    if (ended.joinable())
        ended.join();
    if (!started)
        m_warning.flush();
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
    m_warning.flush();
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
}

void BurstLog::waitForTheEnd()
{
    pthread_setname_np(pthread_self(), "e8host.burstlog");
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        const Common::Time due = m_warning.due();
        if (due.is_null())
            break; // nothing held back
        const Common::TimeDelta left = due - Common::Time::Now();
        if (left > Common::TimeDelta()) {
            m_wake.wait_for(lock, std::chrono::microseconds(left.InMicroseconds()));
            continue;
        }
        // A burst that goes on gets this line an interval, and no other.
        lock.unlock();
        m_warning.settle();
        lock.lock();
    }
    m_waiting = false;
}

} // namespace e8host
