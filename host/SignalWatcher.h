#ifndef E8HOST_SIGNALWATCHER_H
#define E8HOST_SIGNALWATCHER_H

#include "Common/Lock.h"

#include <csignal>
#include <functional>
#include <thread>

namespace e8host {

// Turns SIGTERM, SIGINT and SIGHUP into a call on a thread of its own, so the
// host can end as cleanly on a signal as when its clients go away (a parent
// that stops the host closes the connection and sends SIGTERM at once).
//
// The constructor blocks the three signals in the calling thread; threads
// started afterwards inherit the mask, so it must be constructed before any
// other thread of the process exists. start() runs the watcher, which calls
// the action once, for the first signal. stop() ends the watcher without
// calling the action (unless a signal came first) and joins it; the
// destructor stops it too. The signals stay blocked afterwards. When the
// watcher's thread cannot start, start logs that and unblocks the signals in
// the calling thread: a signal then ends the process by its default action.
//
// Locking rule: m_lock guards m_stopping, m_watching and m_received; the
// action is called without it.
class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    void start(std::function<void()> action);
    void stop();

    // The signal the action was called for; 0 while none came.
    int received() const;

private:
    void watch();

    sigset_t m_signals;
    std::function<void()> m_action;
    std::thread m_thread;
    mutable Common::LockImpl m_lock;
    bool m_stopping;
    bool m_watching;
    int m_received;
};

} // namespace e8host

#endif
