#ifndef TULK_IMPL_FRAMEBUDGET_H
#define TULK_IMPL_FRAMEBUDGET_H

#include "Common/IRefCnt.h"
#include "Common/Lock.h"
#include "Common/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace TULK {
namespace impl {

// The bytes that all connections of a core may hold at once in frames still
// being received. A frame larger than a connection's read buffer gets memory
// of its own, and a peer may announce a frame of the frame limit and then
// send it slowly, or not at all: many such peers at once would otherwise hold
// as many frame limits of memory. So a frame takes its memory in steps as its
// bytes come, each step at most what it holds already (the first one the
// size of the read buffer): a connection holds at most about twice what its
// peer has sent of the frame, whatever length it announced, and one frame at
// a time. A step that does not fit waits in line for memory given back.
//
// The line: steps are let in in the order they asked, and one that waits
// for room keeps it from those behind it, which may pass it only with what
// is left beyond its step. No step is let in that would leave the
// frames holding memory without an order in which each can be received
// whole with what the others give back (the announced lengths serve for
// this order only, never for the count), so the frames holding memory never
// all wait for each other; and when every frame that holds memory waits,
// the first that can go goes, whatever its place in line. One frame is
// always let in when no other holds any, even one larger than the whole
// budget, so that every frame the limit allows can be read.
//
// A waiter's time is its connection's to bound (see Connection): a frame
// that waits is not the peer's delay, but only for so long.
//
// Owned by its core. Any thread. Its lock is taken last, under a
// connection's locks, and nothing is called while it is held: waiters are
// told of their turn after it has been released.
class FrameBudget {
public:
    // One that may wait for bytes. The budget holds it while it holds or
    // waits for bytes, until release().
    class Waiter : public virtual Common::IRefCnt {
    public:
        // Its turn has come: the step it asked for is set aside for it, and
        // its next take() gets it. Called on whatever thread gave bytes
        // back, with no lock of the budget held; must not block.
        virtual void budgetGranted() = 0;
    };

    // The first step of a frame: no frame takes less at once.
    static constexpr size_t kFirstStep = 64 * 1024;

    // total: the bytes of the budget; 0 for no bound (take() then always
    // succeeds and nothing is counted).
    explicit FrameBudget(int64_t total);
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

    bool bounded() const { return m_total > 0; }

    // The next step of the frame whose bytes so far are held: what it takes
    // at once (all of what is left when the budget is not bounded).
    size_t nextStep(size_t held, size_t length) const;

    // Asks for bytes more for the frame waiter receives, of which rest bytes
    // (bytes included) are not yet held. True when they are its from now on
    // (at once, or set aside for it in its turn since it asked); false when
    // it waits in line (asking again while it waits changes nothing):
    // budgetGranted() tells it when to ask again. A waiter receives one frame
    // at a time, and asks for its next step only once it has taken the one
    // before.
    bool take(Waiter* waiter, size_t bytes, size_t rest);
    // The waiter's frame is whole, or its connection ends: everything it
    // holds, or was set aside for it, goes back, and it leaves the line.
    void release(Waiter* waiter);

    // For tests: the bytes held or set aside, the waiters in line, and what
    // one waiter holds.
    int64_t used() const;
    size_t waiting() const;
    size_t held(Waiter* waiter) const;

private:
    struct Frame {
        Common::SmartPtr<Waiter> waiter;
        // Held, including a step set aside and not yet taken.
        size_t held = 0;
        // Not yet held of the frame's announced length.
        size_t rest = 0;
        // The step it waits for in line (0: not in line).
        size_t wanted = 0;
        // A step set aside in its turn, for its next take().
        bool granted = false;
    };

    // Under m_lock: whether, with bytes more held by frame, the frames that
    // hold memory could still each be received whole in some order.
    bool safeLocked(const Frame& frame, size_t bytes) const;
    // Under m_lock: lets in the steps in line that may go now; the waiters
    // told go into told, to be told outside the lock.
    void grantLocked(std::vector<Common::SmartPtr<Waiter>>& told);
    static void tell(const std::vector<Common::SmartPtr<Waiter>>& told);

    const int64_t m_total;
    mutable Common::LockImpl m_lock;
    // guarded by m_lock
    int64_t m_used;
    std::map<Waiter*, Frame> m_frames;
    std::deque<Waiter*> m_line;
};

} // namespace impl
} // namespace TULK

#endif
