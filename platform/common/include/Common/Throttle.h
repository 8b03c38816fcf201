#ifndef COMMON_THROTTLE_H
#define COMMON_THROTTLE_H

#include "Common/Lock.h"
#include "Common/Time.h"

#include <cstdint>

namespace Common {

// Lets a repeated event be reported at most once per interval and counts the
// ones held back in between: for log lines that a flood of the same event
// (a client refused again and again, a listener out of descriptors) would
// otherwise repeat without end. Any thread; takes its own lock, briefly.
class Throttle {
public:
    explicit Throttle(TimeDelta interval);
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    // True when this event is to be reported: the first one, and the first
    // after the interval has passed since the last one reported. Then
    // heldBack says how many were not reported since that last one (0 for
    // the first); otherwise it is left alone.
    bool allow(uint64_t& heldBack);

private:
    const TimeDelta m_interval;
    LockImpl m_lock;
    // guarded by m_lock
    Time m_next;
    uint64_t m_heldBack;
};

} // namespace Common

#endif
