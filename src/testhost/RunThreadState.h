#ifndef DUZO4RAR_RUNTHREADSTATE_H
#define DUZO4RAR_RUNTHREADSTATE_H

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/PlatformThread.h"

namespace duzo4rar {

// A run gate of the test host: the mock threads that answer the client wait
// at it until it is open, so a test decides when the answers arrive.
//
// Locking rule: `open` is read and written only under `lock`; `condition` is
// bound to `lock`. Whoever opens the gate broadcasts, so every thread waiting
// at it leaves together; a waiter tests `open` again after every wake-up.
// A gate is closed by its owner (open := false under the lock) before it
// starts the threads that are to wait at it; no thread may wait at a gate
// that is being destroyed.
class RunThreadState {
public:
    // Open.
    RunThreadState();
    ~RunThreadState();
    RunThreadState(const RunThreadState&) = delete;
    RunThreadState& operator=(const RunThreadState&) = delete;

    // Opens the gate and wakes every waiter (also when it was open already).
    void activate();
    // Closes the gate under its lock: threads that reach it from now on wait.
    // Threads already past it go on.
    void deactivate();
    // Whether the gate is open now.
    bool isOpen();

    // Built in this order and destroyed in reverse: the condition refers to
    // the lock.
    Common::LockImpl lock;
    Common::ConditionVariable condition;
    bool open;
};

// A thread that opens a gate after a delay. It waits on the gate's condition
// until the delay has passed or the gate was opened by someone else, then
// opens it (and broadcasts) and marks itself done. A delay of 0 or less
// opens at once.
//
// The owner starts it once, joins it (join(), or Common::PlatformThread::Join
// on getHandle() when isStarted()) and only then destroys it. The done flag is
// guarded by the delay's own lock, which is never held together with the
// gate's.
class ThreadDelay : public Common::PlatformThread::IDelegate {
public:
    ThreadDelay(RunThreadState* target, int delayMs);
    ~ThreadDelay() override;
    ThreadDelay(const ThreadDelay&) = delete;
    ThreadDelay& operator=(const ThreadDelay&) = delete;

    // Starts the thread; a failure is logged and leaves the gate as it is.
    void start();
    void ThreadMain() override;

    // Whether the thread was started, and its handle (0 until then).
    bool isStarted() const { return m_started; }
    unsigned long getHandle() const { return m_handle; }
    // Whether the thread has opened its target.
    bool isDone();
    // Joins a started thread (once); does nothing for one never started.
    void join();

protected:
    // Waits until the delay has passed or the target is open. Only the
    // deadline or an open gate ends the wait: a wake-up for another reason
    // (a signal meant for other waiters of the gate, a spurious one) waits
    // again.
    void waitForDelay(const char* sleepText, const char* wokeText);
    void openTarget();
    void markDone();

    unsigned long m_handle;
    bool m_started;
    RunThreadState* m_target;
    bool m_done;
    Common::LockImpl m_lock;
    int m_delay;
    bool m_joined;
};

// A delay that, once it has opened its own target, starts a further delay
// (from its own thread), so a test can let answers arrive in two steps. The
// next delay is not owned; its owner joins it after joining this one.
class ChainedThreadDelay : public ThreadDelay {
public:
    ChainedThreadDelay(RunThreadState* target, int delayMs, ThreadDelay* next);
    ~ChainedThreadDelay() override;

    void ThreadMain() override;

private:
    ThreadDelay* m_next;
};

} // namespace duzo4rar

#endif
