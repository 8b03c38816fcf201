#ifndef TULK_IMPL_FRAMEBUDGET_H
#define TULK_IMPL_FRAMEBUDGET_H

#include "Common/IRefCnt.h"
#include "Common/Lock.h"
#include "Common/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace TULK {
namespace impl {

// The bytes that all connections of a core may hold at once in frames still
// being received. A frame larger than a connection's read buffer gets memory
// of its own as soon as its length is known, and a peer may announce a frame
// of the frame limit and then send it slowly: many such peers at once would
// otherwise hold as many frame limits of memory. A frame that does not fit
// waits for its bytes in line, first come first served, while its connection
// is not read; one frame is always let in when no other holds any, even one
// larger than the whole budget, so that every frame the limit allows can be
// read.
//
// Owned by its core. Any thread. Its lock is taken last, under a
// connection's locks, and nothing is called while it is held: waiters are
// told of their turn after it has been released.
class FrameBudget {
public:
    // One that may wait for bytes. The budget holds it while it waits and
    // until it has taken what was granted to it, or cancelled.
    class Waiter : public virtual Common::IRefCnt {
    public:
        // Its turn has come: the bytes it asked for are set aside for it,
        // and its next take() gets them. Called on whatever thread gave
        // bytes back, with no lock of the budget held; must not block.
        virtual void budgetGranted() = 0;
    };

    // total: the bytes of the budget; 0 for no bound (take() then always
    // succeeds and nothing is counted).
    explicit FrameBudget(int64_t total);
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

    bool bounded() const { return m_total > 0; }

    // Asks for bytes for the frame waiter receives. True when they are its
    // from now on (at once, or set aside for it in its turn since it asked);
    // false when it waits in line (asking again while it waits changes
    // nothing): budgetGranted() tells it when to ask again. A waiter asks
    // for one frame at a time.
    bool take(Waiter* waiter, size_t bytes);
    // Gives back bytes taken; lets the next in line in if they fit now.
    void give(size_t bytes);
    // The waiter no longer wants its bytes (its connection closes): it
    // leaves the line, and bytes set aside for it and not taken go back.
    void cancel(Waiter* waiter);

    // For tests: the bytes taken or set aside, and the waiters in line.
    int64_t used() const;
    size_t waiting() const;

private:
    struct InLine {
        Common::SmartPtr<Waiter> waiter;
        size_t bytes;
    };

    // Under m_lock: moves waiters whose bytes fit now from the line to the
    // granted ones; they go into told, to be told outside the lock.
    void grantLocked(std::deque<Common::SmartPtr<Waiter>>& told);
    static void tell(std::deque<Common::SmartPtr<Waiter>>& told);

    const int64_t m_total;
    mutable Common::LockImpl m_lock;
    // guarded by m_lock
    int64_t m_used;
    std::deque<InLine> m_line;
    // Waiters whose turn came, with the bytes set aside for them.
    std::map<Waiter*, InLine> m_granted;
};

} // namespace impl
} // namespace TULK

#endif
