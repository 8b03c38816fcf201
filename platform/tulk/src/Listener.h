#ifndef TULK_IMPL_LISTENER_H
#define TULK_IMPL_LISTENER_H

#include "Url.h"

#include "Common/IRefCnt.h"
#include "Common/Lock.h"

#include <thread>

namespace TULK {
namespace impl {

class CoreImpl;

// Accepts connections on one address with a thread of its own and hands
// each to its core once the client has greeted. Until then a client costs a
// descriptor and no thread: the accepting thread waits for the greetings of
// every new client in one epoll set, adopts the connection of one that
// greeted (which answers with this side's greeting once the core counts it),
// and drops a client that sends anything else, closes, or stays silent for
// the connect time-out. When the process runs out of
// descriptors, the client waiting longest for its greeting is dropped to make
// room; a few descriptors are kept in reserve for setting up the connection
// of a client that greeted, and taken again after it, at the cost of clients
// still to greet. A client that greets while the core serves as many
// connections as its settings allow (maxConnections) makes the core drop the
// connection idle longest, if one has been idle a while (CoreImpl::makeRoom);
// when none has, it is answered with a refusal that says so and that it may
// try again later (wire::refusalFrame), and dropped. The clients it holds
// before they greet keep the core's waitForNoConnections going (see
// holdsClients), and it tells the core whenever they change. With an idle
// time-out set, the thread also has the core drop idle connections
// (CoreImpl::dropIdle), at least once a second. Each kind of warning about a
// client (no greeting, out of descriptors, refused, dropped as idle) is
// logged at most once every ten seconds, with the count of those not logged;
// when they stop, that count gets a line of its own, at the latest when the
// listener stops. The core stops the listener (and so joins the thread)
// before it goes; the core pointer is not counted. The thread's state and
// steps are the AcceptLoop's (in the source file).
class Listener : public Common::IRefCnt {
public:
    // Listens at once; throws RuntimeException when the address cannot be
    // used.
    Listener(CoreImpl* core, const Url& url);
    ~Listener() override;

    // Starts accepting; false when it was stopped first (its core shut down
    // meanwhile). Safe against a concurrent stop().
    bool start();
    // Stops accepting, joins the thread, closes the socket and removes a
    // Unix socket file it made.
    void stop();
    // The address really listened on (the port chosen for port 0).
    const Url& url() const { return m_url; }

    // Clients that connected and have not greeted yet; for tests.
    size_t waitingCount() const;
    // Whether a client is on its way to the core: connected and not
    // greeted yet, being accepted, or waiting in the socket's backlog to be
    // accepted. Takes the listener's lock (after the core's, when the core
    // asks; the listener never calls its core under its own lock).
    bool holdsClients() const;

private:
    friend class ListenerTestAccess;
    class AcceptLoop;

    void acceptMain();

    CoreImpl* const m_core;
    Url m_url;
    int m_fd;
    int m_wake[2];
    unsigned long m_dev;
    unsigned long m_ino;
    std::thread m_thread;
    mutable Common::LockImpl m_lock;
    bool m_stopped;
    size_t m_waiting;
    // The thread is taking clients out of the backlog: one taken may not be
    // counted in m_waiting yet.
    bool m_accepting;
    // Taken by the thread around taking clients out of the backlog, and
    // otherwise only by tests (ListenerTestAccess), which hold it to keep
    // clients waiting there.
    Common::LockImpl m_acceptGate;
};

} // namespace impl
} // namespace TULK

#endif
