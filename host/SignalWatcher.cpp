#include "SignalWatcher.h"

#include "HostThread.h"

#include <log4cxx/logger.h>

#include <pthread.h>

#include <system_error>
#include <utility>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.Host"));

} // namespace

SignalWatcher::SignalWatcher() : m_signals(), m_action(), m_thread(), m_lock(), m_stopping(false), m_watching(false),
                                 m_received(0)
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    stop();
}

void SignalWatcher::start(std::function<void()> action)
{
    m_action = std::move(action);
    {
        Common::ScopedLock lock(m_lock);
        m_watching = true;
    }
    try {
        m_thread = HostThread::start([this]() { watch(); });
    } catch (const std::system_error& e) {
        {
            Common::ScopedLock lock(m_lock);
            m_watching = false;
        }
        // Without the watcher the signals would stay pending for ever: the
        // calling thread takes them again, and they end the host at once,
        // as they would any process.
        pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
        LOG4CXX_WARN(logger, "cannot start the thread that watches for signals (" << e.what()
                                                                                  << "): a signal ends the host at once");
    }
}

void SignalWatcher::watch()
{
    int signal = 0;
    while (sigwait(&m_signals, &signal) != 0) {
    }
    {
        Common::ScopedLock lock(m_lock);
        m_watching = false;
        if (m_stopping)
            return;
        m_received = signal;
    }
    m_action();
}

void SignalWatcher::stop()
{
    if (!m_thread.joinable())
        return;
    bool wake;
    {
        Common::ScopedLock lock(m_lock);
        m_stopping = true;
        wake = m_watching;
    }
    // While m_watching was set the thread has not returned, so its handle is
    // valid; the signal goes to that thread alone.
    if (wake)
        pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

int SignalWatcher::received() const
{
    Common::ScopedLock lock(m_lock);
    return m_received;
}

} // namespace e8host
