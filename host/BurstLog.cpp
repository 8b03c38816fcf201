#include "BurstLog.h"

#include <pthread.h>

#include <utility>

namespace e8host {

BurstLog::BurstLog(std::function<void(const std::string&)> write, std::chrono::milliseconds interval,
                   const std::string& what)
    : m_write(std::move(write)), m_interval(interval), m_what(what), m_started(false), m_heldBack(0), m_waiting(false),
      m_stopping(false)
{
}

BurstLog::~BurstLog()
{
    stop();
}

void BurstLog::warn(const std::string& line)
{
    const Clock::time_point now = Clock::now();
    std::thread ended;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_started || now >= m_next) {
            const uint64_t heldBack = m_heldBack;
            m_heldBack = 0;
            m_started = true;
            m_next = now + m_interval;
            lock.unlock();
            m_write(heldBack ? line + " (" + std::to_string(heldBack) + " more " + m_what + " since the last of these)"
                             : line);
            return;
        }
        ++m_heldBack;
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
    uint64_t heldBack = 0;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        heldBack = m_heldBack;
        m_heldBack = 0;
        thread = std::move(m_thread);
        m_wake.notify_all();
    }
    if (thread.joinable())
        thread.join();
    logHeldBack(heldBack);
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
    m_started = false;
}

void BurstLog::waitForTheEnd()
{
    pthread_setname_np(pthread_self(), "e8host.burstlog");
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping && m_heldBack > 0) {
        if (Clock::now() < m_next) {
            m_wake.wait_until(lock, m_next);
            continue;
        }
        const uint64_t heldBack = m_heldBack;
        m_heldBack = 0;
        // A burst that goes on gets this line an interval, and no other.
        m_next = Clock::now() + m_interval;
        lock.unlock();
        logHeldBack(heldBack);
        lock.lock();
    }
    m_waiting = false;
}

void BurstLog::logHeldBack(uint64_t count)
{
    if (count)
        m_write(std::to_string(count) + " more " + m_what + " since the last of these");
}

} // namespace e8host
