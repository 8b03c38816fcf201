#ifndef DUZO4RAR_CONNECTIONWATCHTESTACCESS_H
#define DUZO4RAR_CONNECTIONWATCHTESTACCESS_H

#include "session/ConnectionWatch.h"

#include "Common/Lock.h"

#include <cstddef>

namespace duzo4rar {

// What tests may see of a session's connection watch: how many waits are
// registered with it, so that a test can end the connection exactly while a
// wait is under way. Takes the watch's lock; any thread.
class ConnectionWatchTestAccess {
public:
    static size_t waits(const ConnectionWatch& watch)
    {
        Common::ScopedLock guard(watch.m_lock);
        return watch.m_waiters.size();
    }
};

} // namespace duzo4rar

#endif
