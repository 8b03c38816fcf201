#ifndef COMMON_REPEATEDWARNING_H
#define COMMON_REPEATEDWARNING_H

#include "Common/Throttle.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Common {

// A warning that a flood of one event would repeat without end (a client
// refused again and again, a block for a client that has gone): the first
// is written at once; after it, at most one line an interval (Throttle
// decides and counts), carrying the count of those held back since the
// last one written. Once the events stop, that count is owed a line of its
// own: whoever drives the warning calls settle() from due() on (a thread's
// wait, a loop's time-out) and flush() as it stops, so no count is lost.
//
// Any thread; the throttle takes its own lock, briefly, and no line is
// written under any lock of this class. write is called on the thread of
// log, settle or flush.
class RepeatedWarning {
public:
    // write: writes one line. what: the events counted, as the count names
    // them, "<n> more <what> since the last of these" (see
    // Throttle::heldBackText; naming nothing: "<n> more since the last of
    // these"). topic: when not empty, the count's line of its own reads
    // "<topic>: <n> more ...".
    RepeatedWarning(std::function<void(const std::string&)> write, TimeDelta interval, CountedEvents what,
                    std::string topic = std::string());
    RepeatedWarning(const RepeatedWarning&) = delete;
    RepeatedWarning& operator=(const RepeatedWarning&) = delete;

    // Writes line, with " (<n> more ...)" when some were held back, and
    // returns true; or counts it held back and returns false.
    bool log(const std::string& line);
    // Writes the count held back once its interval is over with no event
    // let through to carry it; nothing otherwise.
    void settle();
    // When settle() next has a line to write; a null Time while nothing is
    // held back.
    Time due() const;
    // Writes the count held back now, whatever the interval (nothing when
    // none is); the next event is written as the first.
    void flush();

private:
    void writeCount(uint64_t count);

    const std::function<void(const std::string&)> m_write;
    const CountedEvents m_what;
    const std::string m_topic;
    Throttle m_throttle;
};

} // namespace Common

#endif
