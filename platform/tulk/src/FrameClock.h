#ifndef TULK_IMPL_FRAMECLOCK_H
#define TULK_IMPL_FRAMECLOCK_H

#include "Common/Time.h"

namespace TULK {
namespace impl {

// The deadline of the frame a connection is receiving: a peer that leaves a
// frame unfinished for the time-out, from when it was first seen unfinished,
// loses its connection, instead of holding the frame's memory for good.
// Waiting in line for memory (FrameBudget) is this side's delay, not the
// peer's: while the frame waits the deadline moves on with the wait, but
// only up to lineWaits time-outs in all, over every wait of the frame; what
// it waits beyond that counts against it, which bounds how long a frame in
// line holds the memory it has.
//
// Takes the times it is given (of the monotonic clock) and reads no clock
// itself; never fails, never blocks. Owned by its connection, part of its
// read state: not locked, used under the read token.
class FrameClock {
public:
    FrameClock(Common::TimeDelta timeout, int lineWaits);

    // The frame in progress, seen at now, waits in line for memory or not:
    // when it must be whole. The first call after construction or stop()
    // starts the clock of a new frame.
    Common::Time note(Common::Time now, bool waiting);
    // No frame is in progress (it was whole, or its reading was paused by
    // this side): the next one is timed afresh.
    void stop();
    // The frame's deadline came while its bytes waited unread on this side:
    // the delay was this side's, and the frame has the time-out afresh from
    // now (its allowance for waits in line stays as it was). Nothing when
    // no frame is timed or its deadline is later.
    void renew(Common::Time now);

private:
    const Common::TimeDelta m_timeout;
    const int m_lineWaits;
    // When the frame was first seen unfinished (null: no frame timed).
    Common::Time m_begun;
    // When it must be whole, not waiting: m_begun plus the time-out, plus
    // the waits in line that counted so far.
    Common::Time m_due;
    // How much more waiting in line may count so.
    Common::TimeDelta m_waitLeft;
    // When the wait going on began (null: none).
    Common::Time m_waitBegan;
};

} // namespace impl
} // namespace TULK

#endif
