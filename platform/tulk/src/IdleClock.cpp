#include "IdleClock.h"

#include <algorithm>

namespace TULK {
namespace impl {

IdleClock::IdleClock(Common::Time now) : m_heard(now.ToInternalValue()), m_reading(false) {}

void IdleClock::heard(Common::Time now)
{
    m_heard.store(now.ToInternalValue(), std::memory_order_seq_cst);
}

void IdleClock::readBegins()
{
    // Sequentially consistent, as the loads in idleSince: a look at the
    // socket before them that finds the bytes gone (this read took them)
    // then finds this store, or the ones readEnds makes after the read.
    m_reading.store(true, std::memory_order_seq_cst);
}

void IdleClock::readEnds(bool tookBytes, Common::Time now)
{
    // The time first: a look that finds the read over finds its time too.
    if (tookBytes)
        m_heard.store(now.ToInternalValue(), std::memory_order_seq_cst);
    m_reading.store(false, std::memory_order_seq_cst);
}

Common::Time IdleClock::idleSince(const Activity& activity) const
{
    if (activity.holdsObjects || activity.callsInFlight || activity.frameInProgress || activity.bytesToRead)
        return Common::Time();
    if (m_reading.load(std::memory_order_seq_cst))
        return Common::Time();
    return Common::Time::FromInternalValue(m_heard.load(std::memory_order_seq_cst));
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
