/*
 * Computes a frame's deadline as its start plus the time-out, pushed back by waits that note()
 * opens and closes as its flag changes.
 */
#include "FrameClock.h"

#include <algorithm>

namespace TULK {
namespace impl {

FrameClock::FrameClock(Common::TimeDelta timeout, int lineWaits) : m_timeout(timeout), m_lineWaits(lineWaits) {}

Common::Time FrameClock::note(Common::Time now, bool waiting)
{
    if (m_begun.is_null()) {
        m_begun = now;
        m_due = now + m_timeout;
        m_waitLeft = m_timeout * m_lineWaits;
    }
    if (waiting) {
        if (m_waitBegan.is_null())
            m_waitBegan = now;
        // The wait counts up to what is left of the allowance.
        return m_due + m_waitLeft;
    }
    if (!m_waitBegan.is_null()) {
        // With a time-out of 10 s and lineWaits 2, a 25 s wait moves m_due by 20 s and uses up the
        // allowance.
        const Common::TimeDelta waited = std::min(now - m_waitBegan, m_waitLeft);
        m_due += waited;
        m_waitLeft -= waited;
        m_waitBegan = Common::Time();
    }
    return m_due;
}

void FrameClock::renew(Common::Time now)
{
    if (!m_begun.is_null() && m_due < now + m_timeout)
        m_due = now + m_timeout;
}

void FrameClock::stop()
{
    // m_due and m_waitLeft may stay stale: note() sets both while m_begun is null.
    m_begun = Common::Time();
    m_waitBegan = Common::Time();
}

} // namespace impl
} // namespace TULK
