#ifndef E8HOST_BURSTLOG_H
#define E8HOST_BURSTLOG_H

#include "Common/Throttle.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace e8host {

// A warning that a burst of one event would repeat without end (a block
// that cannot be delivered, for each block a gone client asked for): the
// first of a burst is logged at once; after it, at most one line an
// interval (Common::Throttle decides and counts). An event held back is
// counted; one interval after the last line, while events were held back, a
// line gives their count, "<n> more <what> since the last of these", so the
// count is not lost when the burst stops. An event after an interval without
// a line is logged at once, with " (<n> more <what> since the last of
// these)" when some were held back.
//
// A thread of the log's own waits for the end of the interval, only while
// some events are held back; stop (or the destructor) logs what is held
// back at once and joins it. Any thread; m_lock guards the thread and its
// state, and no line is written under it.
class BurstLog {
public:
    // write: logs one line (a warning), called without the lock, from the
    // thread of warn, of stop or of the log's own. what: the events
    // counted, in the plural ("blocks not delivered").
    BurstLog(std::function<void(const std::string&)> write, std::chrono::milliseconds interval,
             const std::string& what);
    // As stop.
    ~BurstLog();
    BurstLog(const BurstLog&) = delete;
    BurstLog& operator=(const BurstLog&) = delete;

    // Writes line, or counts it held back.
    void warn(const std::string& line);
    // Logs the count held back, if any, and joins the thread; later events
    // are logged as after a quiet interval.
    void stop();

private:
    void waitForTheEnd();
    void logHeldBack(uint64_t count);

    const std::function<void(const std::string&)> m_write;
    const std::string m_what;
    Common::Throttle m_throttle;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // guarded by m_lock
    bool m_waiting; // m_thread waits for the end of the interval
    bool m_stopping;
    std::thread m_thread;
};

} // namespace e8host

#endif
