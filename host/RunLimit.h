#ifndef E8HOST_RUNLIMIT_H
#define E8HOST_RUNLIMIT_H

#include "Common/Throttle.h"

#include <mutex>
#include <string>

namespace e8host {

// How many procedure runs the host lets go on at once, over all its
// clients: each run holds a thread of its own while it runs, so without a
// bound a client could make the host start threads until it fails. A run
// takes a slot before its thread starts and gives it back as it ends; a run
// that finds every slot taken is refused, and the refusal logged (at most
// once every few seconds, with the count of those not logged). Any thread;
// m_lock guards the count.
class RunLimit {
public:
    explicit RunLimit(int limit);
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

    // Takes a slot for a run of procedure; false (and the refusal logged)
    // when every slot is taken.
    bool take(const std::string& procedure);
    void give();
    // The text of the refusal, for the client.
    std::string refusal() const;
    // Runs going on now; for tests.
    int running();

private:
    const int m_limit;
    std::mutex m_lock;
    // guarded by m_lock
    int m_running;
    Common::Throttle m_logged;
};

} // namespace e8host

#endif
