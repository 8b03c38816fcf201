#ifndef TULK_TULKTESTACCESS_H
#define TULK_TULKTESTACCESS_H

// What the tests of the layer reach inside a core, its listeners and its
// connections (each class a friend of the one it reaches).

#include "Connection.h"
#include "CoreImpl.h"
#include "Listener.h"

#include <cppunit/TestAssert.h>

#include <algorithm>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace TULK {
namespace impl {

// What the tests reach inside a core: its connections and listeners.
class CoreImplTestAccess {
public:
    static std::vector<Common::SmartPtr<Connection>> connections(TULK::ICore& core)
    {
        CoreImpl& impl = dynamic_cast<CoreImpl&>(core);
        Common::ScopedLock lock(impl.m_lock);
        return impl.m_connections;
    }
    static std::vector<Common::SmartPtr<Listener>> listeners(TULK::ICore& core)
    {
        CoreImpl& impl = dynamic_cast<CoreImpl&>(core);
        Common::ScopedLock lock(impl.m_lock);
        return impl.m_listeners;
    }
};

// What the tests reach inside a listener: the gate its thread passes to
// take clients out of the backlog (a test that holds it plays a listener
// too busy to accept), and whether the thread counts itself as taking
// clients out of it.
class ListenerTestAccess {
public:
    static Common::LockImpl& acceptGate(Listener& l) { return l.m_acceptGate; }
    static bool accepting(Listener& l)
    {
        Common::ScopedLock lock(l.m_lock);
        return l.m_accepting;
    }
};

// What the tests reach inside a connection: its read token, whose holder
// alone reads the socket (a test that holds it plays a host too busy to
// read), and the bytes waiting unread in the socket.
class ConnectionTestAccess {
public:
    static Common::LockImpl& readToken(Connection& c) { return c.m_readLock; }
    static int unread(Connection& c)
    {
        Common::ScopedLock lock(c.m_lock);
        int n = 0;
        return c.m_fd >= 0 && ::ioctl(c.m_fd, FIONREAD, &n) == 0 ? n : -1;
    }
    // Whether the end of the peer's stream was read, or the connection has
    // ended.
    static bool endRead(Connection& c)
    {
        Common::ScopedLock lock(c.m_lock);
        return c.m_inputEnded || !c.m_open;
    }
    // The socket's send buffer as the system keeps it (SO_SNDBUF); -1 once
    // the socket is closed.
    static int sendBuffer(Connection& c)
    {
        Common::ScopedLock lock(c.m_lock);
        int bytes = 0;
        socklen_t length = sizeof bytes;
        return c.m_fd >= 0 && ::getsockopt(c.m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, &length) == 0 ? bytes : -1;
    }
    // The bytes waiting in the connection's queue for its peer to take,
    // counted from the queue itself.
    static size_t queuedBytes(Connection& c)
    {
        Common::ScopedLock lock(c.m_writeLock);
        size_t bytes = 0;
        for (const Connection::Outgoing& o : c.m_outQueue)
            bytes += o.frame.size() - o.offset;
        return bytes;
    }
};

} // namespace impl
} // namespace TULK

using TULK::impl::ConnectionTestAccess;
using TULK::impl::CoreImplTestAccess;
using TULK::impl::ListenerTestAccess;

namespace TulkTest {

// The connection of core that is not among before: the one a client that
// connected since was given.
inline Common::SmartPtr<TULK::impl::Connection>
newConnection(TULK::ICore& core, const std::vector<Common::SmartPtr<TULK::impl::Connection>>& before)
{
    Common::SmartPtr<TULK::impl::Connection> found;
    for (const auto& c : CoreImplTestAccess::connections(core)) {
        if (std::find(before.begin(), before.end(), c) == before.end()) {
            CPPUNIT_ASSERT_MESSAGE("more than one new connection", !found);
            found = c;
        }
    }
    CPPUNIT_ASSERT(found);
    return found;
}

} // namespace TulkTest

#endif
