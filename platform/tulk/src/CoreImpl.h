#ifndef TULK_IMPL_COREIMPL_H
#define TULK_IMPL_COREIMPL_H

#include "Config.h"
#include "CoreSettings.h"
#include "FrameBudget.h"
#include "WorkerPool.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Object.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace TULK {
namespace impl {

class ChildProcess;
class Connection;
class Listener;

// A core: the table of activated objects, the connections with their reader
// threads, the worker pool that runs served calls, listeners and child
// processes.
//
// Lifetime: the caller holds the core; nothing the core starts holds a
// counted reference to it, so a core released without shutdown shuts down
// and is freed. (An object the core activated holds its core until it is
// deactivated or the core shuts down, which releases every active object.)
//
// Locking: m_lock guards the tables and the state. It is never held while
// calling a connection, a listener, a child process or a served object; a
// connection may call in here while holding its own lock.
class CoreImpl : public ICore {
public:
    explicit CoreImpl(const IConfig& config);
    ~CoreImpl() override;

    IConfig* getConfig() override;
    IChildProcessFactory* getChildProcessFactory() override;
    IObjectRegister* connect(const char* url, int timeoutMs) override;
    void activate(ISkeletonObject* object, const char* name, int flags) override;
    void deactivate(ISkeletonObject* object) override;
    IRemoteObject* lookupRemoteObject(IConnection* connection, int id) override;
    std::string listen(const char* url) override;
    IConnection* acceptParent() override;
    bool waitForNoConnections(int64_t timeoutMs) override;
    void shutdown(int flags) override;
    bool waitForFirstConnection(int64_t timeoutMs) override;
    bool waitForFirstClient(int64_t timeoutMs) override;
    bool waitForNoClients(int64_t timeoutMs) override;

    // --- for the layer's own classes ---
    const std::shared_ptr<const CoreSettings>& settings() const { return m_settings; }
    // A new connection over a connected socket: registered and read.
    // greeted: both greetings were exchanged already (see Connection::start).
    // accepted: a listener accepted it (see Connection::idleSince). Takes the
    // descriptor (closes it on failure). peerFrameLimit: what the peer's
    // greeting, read already, said (bytes; 0: none).
    Common::SmartPtr<Connection> adopt(int fd, const std::string& peer, bool greeted, bool accepted = false,
                                       int64_t peerFrameLimit = 0);
    Common::SmartPtr<ChildProcess> startChild(IProcessStartInfo* info);
    // The active object with this id, or null.
    Common::SmartPtr<ISkeletonObject> findServed(int id);
    // The id of the object activated under this (UTF-8) name, or 0.
    int findNamed(const std::string& name);
    // Throws InvalidUseException unless object is active here under id.
    void checkActive(ISkeletonObject* object, int id);
    // Hands the task back when the core is shutting down.
    std::unique_ptr<WorkerPool::Task> post(std::unique_ptr<WorkerPool::Task> task);
    // An idle worker of the pool, lent to the calling thread (see
    // WorkerPool::lend); empty when none is idle or the core is shutting down.
    WorkerPool::Lease lend();
    // A connection's peer greeted: it counts as open from now on.
    void onConnectionGreeted();
    // Whether as many greeted connections are open as the settings allow
    // (never without a limit): a listener refuses the next client then.
    bool atConnectionLimit() const;
    // A connection that counted as open has closed.
    void onConnectionClosed();
    // The clients a listener holds before they greet have changed (see
    // Listener::holdsClients). Called without the listener's lock.
    void onListenerChanged();
    // A connection's reader has ended (called on it): the core forgets the
    // connection, joining the reader on a worker (see reap), or at the
    // shutdown when the pool has stopped.
    void onReaderEnded(Connection* connection);
    // Joins an ended connection's reader, detaches it and forgets it.
    void reap(const Common::SmartPtr<Connection>& connection);
    // A connection was granted the object with this id; true when the object
    // is active and was activated for peers (kActivateForPeers).
    bool addGrant(int id);
    // A connection was sent its first object activated for peers: it counts
    // as a client until it ends (onClientClosed).
    void onClientOpened();
    void onClientClosed();
    // For listeners, with an idle time-out set (no-ops otherwise): drops the
    // connections idle for the idle time-out (see Connection::idleSince),
    // "<peer> as idle: <why>" for each into dropped, and returns when the
    // next of those still idle will be due (null for none).
    Common::Time dropIdle(std::vector<std::string>& dropped);
    // At the connection limit: drops the connection idle longest, once it
    // may make room (IdleClock::mayMakeRoom), for a newcomer: "<peer> to
    // make room for a new client: <why>", or empty when none may go.
    std::string makeRoom();
    // The memory all connections' unfinished large frames may hold.
    FrameBudget& frameBudget() { return m_frameBudget; }
    // A connection that was granted these ids has ended: objects activated
    // with kActivateForPeers that no open connection holds any more are
    // deactivated and handed to released (to be let go of outside every
    // lock).
    void dropGrants(const std::unordered_set<int>& ids, std::vector<Common::SmartPtr<ISkeletonObject>>& released);
    // Connections (greeted or not) whose reader still runs; for tests.
    size_t connectionCount() const;
    // Clients the listeners accepted that have not greeted yet; for tests.
    size_t waitingCount() const;

private:
    friend class CoreImplTestAccess;
    enum State { kRunning, kShuttingDown, kDown };
    struct Entry {
        Common::SmartPtr<ISkeletonObject> object;
        std::string name;
        bool forPeers;
        // Open connections the object was sent to.
        int grants;
    };

    void checkRunning() const;
    // Under m_lock: no connection counts as open, and no listener holds a
    // client that has not greeted yet (see waitForNoConnections).
    bool noConnectionsLocked() const;
    // Under m_lock: waits until done() holds, the core stops running or
    // timeoutMs passes (negative: no limit).
    template <class Done>
    void waitLocked(int64_t timeoutMs, Done done);
    // The connections idle now (see Connection::idleSince), with the time
    // each has been idle since. Takes m_lock, then each connection's.
    std::vector<std::pair<Common::Time, Common::SmartPtr<Connection>>> idleConnections() const;

    Common::SmartPtr<Config> m_config;
    const std::shared_ptr<const CoreSettings> m_settings;
    WorkerPool m_pool;
    FrameBudget m_frameBudget;

    mutable Common::LockImpl m_lock;
    Common::ConditionVariable m_changed;
    State m_state;
    int m_nextId;
    std::map<int, Entry> m_objects;
    std::map<std::string, int> m_names;
    std::vector<Common::SmartPtr<Connection>> m_connections;
    // Connections whose reader has ended, until reaped.
    std::vector<Common::SmartPtr<Connection>> m_ended;
    int m_open;
    bool m_hadConnection;
    // Open connections that were sent an object activated for peers, and
    // whether there ever was one.
    int m_clients;
    bool m_hadClient;
    Common::SmartPtr<Connection> m_parent;
    std::vector<Common::SmartPtr<Listener>> m_listeners;
    std::vector<Common::SmartPtr<ChildProcess>> m_children;
};

} // namespace impl
} // namespace TULK

#endif
