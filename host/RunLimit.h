#ifndef E8HOST_RUNLIMIT_H
#define E8HOST_RUNLIMIT_H

#include "Common/Throttle.h"

#include <map>
#include <mutex>
#include <string>

namespace e8host {

class HostClient;

// How many procedure runs the host lets go on at once, over all its
// clients: each run holds a thread of its own while it runs, so without a
// bound a client could make the host start threads until it fails. A run
// takes a slot before its thread starts and gives it back as it ends.
//
// No one client may hold every slot, or the runs of all the others would
// be refused for as long as it likes: a client takes a slot only while it
// holds fewer than its fair share, limit / (n + 1) with n the clients that
// hold slots, itself counted (at least one slot). A client alone thus holds
// at most half of them, and every client that comes leaves room for the
// next. A run refused at the limit or at its client's share is refused
// with a text that says which, and the refusal logged (at most once every
// few seconds, with the count of those not logged). Any thread; m_lock
// guards the counts.
class RunLimit {
public:
    explicit RunLimit(int limit);
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

    // Takes a slot for client's run of procedure (client: any identity that
    // lives until give). False, with the text for the client in refusal
    // (and the refusal logged), when the host runs limit runs already or
    // the client holds its share.
    bool take(const std::string& procedure, const HostClient* client, std::string& refusal);
    void give(const HostClient* client);
    // Runs going on now, of all clients or of one; for tests.
    int running();
    int running(const HostClient* client);

private:
    const int m_limit;
    std::mutex m_lock;
    // guarded by m_lock
    int m_running;
    std::map<const HostClient*, int> m_byClient; // clients with runs only
    Common::Throttle m_logged;
};

} // namespace e8host

#endif
