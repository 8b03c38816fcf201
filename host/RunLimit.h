#ifndef E8HOST_RUNLIMIT_H
#define E8HOST_RUNLIMIT_H

#include "BurstLog.h"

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
// No one client, nor a few, may hold every slot, or the runs of all the
// others would be refused for as long as they like. A client that holds no
// run takes a slot whenever one is free. A client that holds some takes
// another only while it holds fewer than its fair share, limit / (n + 1)
// with n the clients that hold runs, itself counted (at least one), and
// while that share stays free after it: room kept for clients that hold
// none. Both are worked out anew at every run, from the runs held then, so
// the room kept grows back as runs end, however many clients came and went.
// A client alone thus holds at most half of the slots, and only first runs
// ever take the last free slot: a client that holds none is refused only
// when the host is full.
// A run refused is refused with a text that says why, and the refusal
// logged seldom (BurstLog), with the count of those not logged. Any thread;
// m_lock guards the counts.
class RunLimit {
public:
    explicit RunLimit(int limit);
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

    // Takes a slot for client's run of procedure (client: any identity that
    // lives until give). False, with the text for the client in refusal
    // (and the refusal logged), when the host runs limit runs already, the
    // client holds its share, or its run would take the room kept for
    // clients that hold none.
    bool take(const std::string& procedure, const HostClient* client, std::string& refusal);
    // Gives back a slot client took; a client whose last run ended holds
    // none, and counts no more.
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
    BurstLog m_refused;
};

} // namespace e8host

#endif
