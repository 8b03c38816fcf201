#ifndef E8HOST_BURSTLOG_H
#define E8HOST_BURSTLOG_H

#include "Common/RepeatedWarning.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace e8host {

// A warning that a burst of one event would repeat without end (a block
// that cannot be delivered, for each block a gone client asked for; a run
// refused, for each run a client asks for at a limit), written seldom by a
// Common::RepeatedWarning, which a thread of the log's own drives: the first
// of a burst is written at once; after it, at most one line an interval. An
// event held back is counted; one interval after the last line, while events
// were held back, a line gives their count, "<n> more <what> since the last
// of these", so the count is not lost when the burst stops. An event after
// an interval without a line is written at once, with " (<n> more <what>
// since the last of these)" when some were held back.
//
// The thread waits for the end of the interval only while some events are
// held back; stop (or the destructor) writes what is held back at once and
// joins it. When the thread cannot start (HostThread), the count held back
// is written at once instead. Any thread; m_lock guards the thread and its
// state, and no line is written under it.
class BurstLog {
public:
    // write: writes one line (a warning), called without the lock, from the
    // thread of warn, of stop or of the log's own. what: the events
    // counted, one and more ({"block not delivered", "blocks not
    // delivered"}).
    BurstLog(std::function<void(const std::string&)> write, std::chrono::milliseconds interval,
             const Common::CountedEvents& what);
    // As stop.
    ~BurstLog();
    BurstLog(const BurstLog&) = delete;
    BurstLog& operator=(const BurstLog&) = delete;

    // Writes line, or counts it held back.
    void warn(const std::string& line);
    // Writes the count held back, if any, and joins the thread; later events
    // are written as after a quiet interval.
    void stop();

private:
    void waitForTheEnd();

    Common::RepeatedWarning m_warning;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // guarded by m_lock
    bool m_waiting; // m_thread waits for the end of the interval
    bool m_stopping;
    std::thread m_thread;
};

} // namespace e8host

#endif
