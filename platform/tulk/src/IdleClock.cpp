#include "IdleClock.h"

#include <algorithm>

namespace TULK {
namespace impl {

IdleClock::IdleClock(Common::Time now) : m_readBegan(now.ToInternalValue()) {}

void IdleClock::readBegins(Common::Time now)
{
    // Sequentially consistent, as the load in idleSince: the look at the
    // socket before that load then sees the bytes, or this store does.
    m_readBegan.store(now.ToInternalValue(), std::memory_order_seq_cst);
}

Common::Time IdleClock::idleSince(const Activity& activity) const
{
    if (activity.holdsObjects || activity.callsInFlight || activity.frameInProgress || activity.bytesToRead)
        return Common::Time();
    return Common::Time::FromInternalValue(m_readBegan.load(std::memory_order_seq_cst));
}

Common::Time IdleClock::dropAt(Common::Time since, Common::TimeDelta idleTimeout)
{
    if (idleTimeout <= Common::TimeDelta())
        return Common::Time();
    return since + idleTimeout;
}

bool IdleClock::mayMakeRoom(Common::Time since, Common::Time now, Common::TimeDelta idleTimeout)
{
    if (idleTimeout <= Common::TimeDelta())
        return false;
    const Common::TimeDelta wait = std::min(Common::TimeDelta::FromMilliseconds(kRoomAfterIdleMs), idleTimeout);
    return since + wait <= now;
}

} // namespace impl
} // namespace TULK
