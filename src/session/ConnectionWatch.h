#ifndef DUZO4RAR_CONNECTIONWATCH_H
#define DUZO4RAR_CONNECTIONWATCH_H

#include "session/ThreadState.h"
#include "Varnu.h"

#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "TULK/Core.h"

#include <atomic>
#include <string>
#include <vector>

namespace duzo4rar {

// What the waits of one session know of its connection to the host. Many
// answers the session waits for come as calls of the host (flush answers,
// iterator blocks, label tables, set contents, new element numbers, the end
// of a procedure run), not as replies to a call of ours, so the transport
// cannot fail those waits itself. It tells this watch when the connection
// ends (TULK::IConnection::addLossListener); from then on every wait of the
// session ends at once with code 9 and the transport's text, whether it
// began before the loss or after it. Waits on a connection that is still
// open keep their time-outs (code 7).
//
// A wait takes part through a Waiting object that lives as long as the wait:
// it registers the waiter's ThreadState, so that the loss wakes it (a
// broadcast under the waiter's own lock, which no wake-up can slip past),
// and the wait looks at isLost() under its lock before every sleep.
//
// Owned by the session (and, until it has told the watch, by the
// connection) through Common::SmartPtr. A session over an in-process host
// has one that no connection ever tells.
//
// Locking: m_lock guards the registered waiters; connectionLost takes each
// waiter's lock inside it. A Waiting is made and ended without the waiter's
// lock held, so the order is always this lock, then a waiter's. isLost and
// lostText take no lock: any thread may call them, holding any lock.
class ConnectionWatch : public TULK::IConnectionLossListener {
public:
    ConnectionWatch();
    ~ConnectionWatch() override;
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // The transport's report (any thread, none of the session's locks held):
    // the text is kept and every registered waiter is woken. Later reports
    // change nothing. Takes m_lock, then each waiter's lock.
    void connectionLost(const char* text) override;
    // Whether the connection was reported lost.
    bool isLost() const { return m_lost.load(std::memory_order_acquire); }
    // The transport's text; empty while isLost() is false. Written once,
    // before isLost() turns true, and never again.
    const std::string& lostText() const;

    // How a wait for what that ended without its data fails: code 9
    // "Connection lost while waiting for <what>: <transport's text>" when
    // watch (which may be null) has seen the connection lost, otherwise code
    // 7 "Timeout while waiting for <what>.". The owner's name is not in the
    // text: the error handler that reports it adds it.
    static varnu::VarnuMessage waitFailure(const ConnectionWatch* watch, const char* what);

    // One wait on the connection, from its constructor to its destructor:
    // made before the waiter's lock is taken, ended after it was released.
    // With a null watch it does nothing. The waiter must outlive it.
    class Waiting {
    public:
        Waiting(const ConnectionWatch* watch, const ThreadState& waiter);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        Common::SmartPtrToConst<ConnectionWatch> m_watch;
        const ThreadState& m_waiter;
    };

private:
    friend class Waiting;
    friend class ConnectionWatchTestAccess;

    mutable Common::LockImpl m_lock;
    // Guarded by m_lock: one entry per wait under way (a waiter may appear
    // more than once). A wait registers through a const watch: taking part
    // changes nothing the session's objects see.
    mutable std::vector<const ThreadState*> m_waiters;
    std::string m_text;
    std::atomic<bool> m_lost;
};

} // namespace duzo4rar

#endif
