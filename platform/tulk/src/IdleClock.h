#ifndef TULK_IMPL_IDLECLOCK_H
#define TULK_IMPL_IDLECLOCK_H

#include "Common/Time.h"

#include <atomic>
#include <cstdint>

namespace TULK {
namespace impl {

// Whether a connection a listener accepted is idle, since when, and what
// may be done to it then: the one rule by which the idle time-out drops a
// connection (CoreImpl::dropIdle) and a newcomer at the connection limit
// takes its place (CoreImpl::makeRoom).
//
// A connection is busy while it holds an object activated for peers, has a
// call in flight either way, has a frame of its peer's in progress (partly
// read, or waiting in line for memory), has bytes in its socket that this
// side will read, or is being read. Only what the peer holds or sent counts:
// the connection is dated by reads that took some of its peer's bytes, not
// by every read attempt. A read that takes nothing (a wake-up for an
// out-of-band byte, which no read takes, or for the end of a wait) leaves
// the date as it was: a peer that sends such bytes, however often, has sent
// nothing. Otherwise it is idle since a read last took its peer's bytes.
//
// Takes the times it is given (of the monotonic clock) and reads no clock
// itself; never fails, never blocks. Owned by its connection: readBegins()
// and readEnds() are called by the one thread at a time that reads,
// idleSince() by any thread; the state is kept in atomics, ordered so that
// a look which finds the socket empty after a read took the bytes finds
// that read in progress or its time (see idleSince).
class IdleClock {
public:
    // What the connection holds or has under way at one look.
    struct Activity {
        bool holdsObjects = false;
        bool callsInFlight = false;
        bool frameInProgress = false;
        // Bytes the peer sent that wait in the socket for this side's read.
        bool bytesToRead = false;
    };

    // How long a connection must have been idle before it is dropped to
    // make room for a newcomer (or the idle time-out, when shorter): a
    // client that has just greeted and is about to ask for its session is
    // not the one to go.
    static constexpr int64_t kRoomAfterIdleMs = 1000;

    // The connection starts, at now, as if just heard.
    explicit IdleClock(Common::Time now);

    // The peer counts as heard at now (the connection starts serving).
    void heard(Common::Time now);
    // A read that may take the peer's bytes begins: called before every
    // such read, not after it, and followed by readEnds. The connection is
    // busy in between: between a read that empties the socket and a time
    // stored after it, a look would otherwise find neither the bytes in the
    // socket nor the time they were heard.
    void readBegins();
    // That read has returned, at now: when it took some of the peer's
    // bytes, the peer was heard then; otherwise the time stays as it was.
    void readEnds(bool tookBytes, Common::Time now);
    // Since when the connection is idle, given what it has under way
    // (looked at first: activity must be taken before this call, so that
    // bytes a read took out of the socket since show as that read, in
    // progress or done); a null Time while it is busy.
    Common::Time idleSince(const Activity& activity) const;

    // When a connection idle since since is dropped for the idle time-out;
    // a null Time (never) without one.
    static Common::Time dropAt(Common::Time since, Common::TimeDelta idleTimeout);
    // Whether a connection idle since since may be dropped at now to make
    // room for a newcomer: never without an idle time-out.
    static bool mayMakeRoom(Common::Time since, Common::Time now, Common::TimeDelta idleTimeout);

private:
    // When the peer was last heard (Time's internal value), and whether a
    // read is in progress.
    std::atomic<int64_t> m_heard;
    std::atomic<bool> m_reading;
};

} // namespace impl
} // namespace TULK

#endif
