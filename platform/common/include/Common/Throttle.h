#ifndef COMMON_THROTTLE_H
#define COMMON_THROTTLE_H

#include "Common/Lock.h"
#include "Common/Time.h"

#include <cstdint>
#include <string>

namespace Common {

// The events a count of them names, as the count words them: one of them
// ("block not delivered") and more ("blocks not delivered"). Both empty:
// the count names no events ("1 more since the last of these"). Every text
// that words a count picks its form here; a form may carry its verb ("run
// goes on already", "runs go on already").
struct CountedEvents {
    std::string one;
    std::string many;

    // The form for count: one for 1, many for any other count.
    const std::string& of(uint64_t count) const { return count == 1 ? one : many; }
    // The count and its form ("1 procedure", "4 procedures").
    std::string counted(uint64_t count) const { return std::to_string(count) + " " + of(count); }
};

// Lets a repeated event be reported at most once per interval and counts the
// ones held back in between: for log lines that a flood of the same event
// (a client refused again and again, a listener out of descriptors) would
// otherwise repeat without end. When the events stop, the count of those
// held back since the last one reported is owed a report of its own
// (overdue). Any thread; takes its own lock, briefly.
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
    // True when events were held back and their interval has passed with
    // none let through since: no later event may come to carry their count,
    // so the caller reports it (heldBack) now. The count starts again from
    // 0, and the next event is let through only after another interval, so
    // that reports stay at most one per interval. Otherwise false, and
    // heldBack is left alone.
    bool overdue(uint64_t& heldBack);
    // When overdue() will next be true: the end of the current interval
    // while events are held back; a null Time while none is.
    Time due() const;
    // Hands over the count held back, at once whatever the interval (0 when
    // none), and starts afresh: the next event is let through as the first.
    // For a reporter that stops and must not lose the count.
    uint64_t takeHeldBack();

    // How a report words count events held back: "<count> more <what> since
    // the last of these", what's one form for a count of 1 and its many
    // form otherwise ("<count> more since the last of these" when what
    // names nothing), for a line of its own.
    static std::string heldBackText(uint64_t count, const CountedEvents& what = CountedEvents());
    // The same as " (...)", for an event's report that carries the count;
    // empty when count is 0.
    static std::string heldBackNote(uint64_t count, const CountedEvents& what = CountedEvents());

private:
    const TimeDelta m_interval;
    mutable LockImpl m_lock;
    // guarded by m_lock
    Time m_next;
    uint64_t m_heldBack;
};

} // namespace Common

#endif
