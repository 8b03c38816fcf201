/*
 * Keeps a core's table of activated objects, its connections, listeners and child processes, and
 * winds them all down in shutdown. The state only moves forward, from running through shutting
 * down to down; work done outside the lock, such as connecting or starting a child, is followed by
 * a second look at the state when its result is registered. Readers and listeners report back
 * through the callbacks, which adjust counters and wake waiters on one condition variable. A
 * connection whose reader has ended moves to a second list, where a pool worker or shutdown joins
 * the reader. Lists are copied or swapped out under the lock and worked on after it is released.
 */
#include "CoreImpl.h"

#include "ChildProcess.h"
#include "Connection.h"
#include "Greeting.h"
#include "IdleClock.h"
#include "Listener.h"
#include "ObjectRegister.h"
#include "ProcessEnvironment.h"
#include "RemoteObject.h"
#include "Socket.h"
#include "ThreadSupport.h"
#include "Url.h"

#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace TULK {

IConfig* ICore::standardConfig()
{
    return new impl::Config();
}

ICore* ICore::createInstance(IResolver* /*resolver*/, IConfig* config)
{
    // Holding the configuration frees one handed over uncounted, as in
    // createInstance(nullptr, standardConfig()).
    Common::SmartPtr<IConfig> hold(config);
    // The constructor copies what it is given, so neither the temporary default configuration nor
    // the caller's has to outlive this call.
    if (!config)
        return new impl::CoreImpl(impl::Config());
    return new impl::CoreImpl(*config);
}

namespace impl {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("TULK.Core"));

// Reads the configuration once into a constant object that connections share and can read without
// the core's lock. The values are passed by position, so their order has to match the CoreSettings
// constructor.
std::shared_ptr<const CoreSettings> makeSettings(const Config& config)
{
    return std::make_shared<const CoreSettings>(config.getTimeout(), config.getConnectTimeout(),
                                                config.getCharacterEncoding(), config.getMaxFrameSize(),
                                                config.getSerialPerConnection(), config.getMaxConnections(),
                                                config.getIdleTimeout(), config.getFrameBudget());
}

} // namespace

// Members are initialized in the order the class declares them: the settings read m_config, the
// frame budget reads m_settings and the condition variable takes the address of m_lock, so that
// order must be kept. Ids start at 1 because 0 stands for no object in findNamed and
// lookupRemoteObject.
CoreImpl::CoreImpl(const IConfig& config)
    : m_config(new Config(config)), m_settings(makeSettings(*m_config)),
      m_pool(m_config->getWorkerThreads(), this, !m_config->getSerialDispatch()),
      m_frameBudget(m_settings->frameBudget), m_changed(&m_lock), m_state(kRunning), m_nextId(1), m_open(0),
      m_hadConnection(false), m_clients(0), m_hadClient(false)
{
    // The settings and the pool size have been taken by now, so a later change to the
    // configuration would not reach them.
    m_config->freeze();
}

CoreImpl::~CoreImpl()
{
    // Ends the threads while the members they use still exist. After an earlier shutdown this
    // returns at once.
    shutdown(0);
}

// The caller holds m_lock. The answer is out of date once the lock is released, so connect, listen
// and startChild have the state looked at again when they register what they made.
void CoreImpl::checkRunning() const
{
    if (m_state != kRunning)
        throw InvalidUseException("the core has been shut down");
}

IConfig* CoreImpl::getConfig()
{
    // This is the core's own copy, not the object given to createInstance, and the core keeps
    // holding it.
    return m_config.get();
}

IChildProcessFactory* CoreImpl::getChildProcessFactory()
{
    return new ChildProcessFactory(this);
}

// Connects and greets on the calling thread, then leaves it to adopt to register the connection
// and start its reader. A time-out of 0 or less takes the configured one: with 5000 ms configured,
// -1 gives 5000 ms and 200 gives 200 ms.
IObjectRegister* CoreImpl::connect(const char* url, int timeoutMs)
{
    Url address = Url::parse(url, false);
    {
        Common::ScopedLock lock(m_lock);
        checkRunning();
    }
    int64_t ms = timeoutMs > 0 ? timeoutMs : m_settings->connectTimeoutMs;
    // One point in time covers both steps: if connecting takes 300 of 1000 ms, the greeting has
    // 700 ms left.
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(ms);
    int fd = Socket::connect(address, deadline);
    int64_t peerFrameLimit = 0;
    // The descriptor belongs to this method until adopt is called, so a failed greeting closes it
    // here. After that adopt answers for it, and closing it here too could hit a descriptor opened
    // since under the same number.
    try {
        peerFrameLimit = Greeting::exchange(fd, address.toString(), deadline, m_settings->maxFrameSize);
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, "refused the peer at " << address.toString() << ": " << e.what());
        ::close(fd);
        throw;
    }
    Common::SmartPtr<Connection> connection = adopt(fd, address.toString(), true, false, peerFrameLimit);
    return new ObjectRegister(connection.get());
}

// Registers the connection before starting it, because a reader that ends at once looks for its
// connection in m_connections. Started first, it could be missed by onReaderEnded and stay listed
// with nobody to reap it.
Common::SmartPtr<Connection> CoreImpl::adopt(int fd, const std::string& peer, bool greeted, bool accepted,
                                             int64_t peerFrameLimit)
{
    Common::SmartPtr<Connection> connection(new Connection(this, m_settings, fd, peer, accepted));
    connection->setPeerFrameLimit(peerFrameLimit);
    bool running;
    {
        // The state is tested and the connection added under one lock. Shutdown changes the state
        // under the same lock before it copies m_connections, so a connection is either listed in
        // time for that copy or refused here.
        Common::ScopedLock lock(m_lock);
        running = m_state == kRunning;
        if (running)
            m_connections.push_back(connection);
    }
    if (!running) {
        // Outside the core's lock: the connection takes its own, which
        // comes first.
        connection->detachCore();
        throw InvalidUseException("the core has been shut down");
    }
    try {
        connection->start(greeted);
    } catch (...) {
        // No reader ran: forgotten here.
        {
            Common::ScopedLock lock(m_lock);
            // Searched for afresh, as the lock was free in between: other connections' ends
            // reorder the list and shutdown empties it.
            auto it = std::find(m_connections.begin(), m_connections.end(), connection);
            if (it != m_connections.end())
                m_connections.erase(it);
        }
        connection->detachCore();
        throw;
    }
    return connection;
}

namespace {

// Joins an ended connection's reader and detaches the connection from the
// core, on a worker (a reader cannot join itself); the core then forgets it,
// and its descriptors go with its last holder.
class ReapTask : public WorkerPool::Task {
public:
    ReapTask(CoreImpl* core, Common::SmartPtr<Connection> connection)
        : m_core(core), m_connection(std::move(connection))
    {
    }
    void run() override
    {
        try {
            m_core->reap(m_connection);
        } catch (...) {
            // Nothing may escape a worker; the shutdown joins what is left.
        }
    }

private:
    // Not counted: a reference held by a queued task would keep a released core alive.
    CoreImpl* const m_core;
    // Keeps the connection alive until the task is gone, even if shutdown clears the ended list
    // first.
    Common::SmartPtr<Connection> m_connection;
};

} // namespace

// The reader is joined without m_lock held, since it needs that lock in onReaderEnded to finish.
// The connection leaves m_ended only after the join, so until then shutdown can still find it
// there.
void CoreImpl::reap(const Common::SmartPtr<Connection>& connection)
{
    connection->joinReader();
    connection->detachCore();
    Common::ScopedLock lock(m_lock);
    auto it = std::find(m_ended.begin(), m_ended.end(), connection);
    // Shutdown may have cleared the list meanwhile, and then there is nothing to erase.
    if (it != m_ended.end())
        m_ended.erase(it);
}

// Runs on the reader's own thread, which cannot join itself, so the connection is moved to m_ended
// and a ReapTask does the rest. If the connection is no longer listed, or is the parent's, nothing
// moves, but the waiters are woken all the same.
void CoreImpl::onReaderEnded(Connection* connection)
{
    Common::SmartPtr<Connection> ended;
    {
        Common::ScopedLock lock(m_lock);
        for (size_t i = 0; i < m_connections.size(); ++i) {
            if (m_connections[i].get() == connection) {
                // The parent's connection stays: acceptParent hands it out.
                if (m_connections[i] != m_parent) {
                    ended = m_connections[i];
                    m_ended.push_back(ended);
                    // The last entry fills the gap, which avoids shifting the others but loses the
                    // order: taking B out of A, B, C, D leaves A, D, C.
                    m_connections[i] = m_connections.back();
                    m_connections.pop_back();
                }
                break;
            }
        }
        m_changed.Broadcast();
    }
    // A pool that is stopping refuses it: the shutdown joins what is left.
    if (ended)
        m_pool.post(std::unique_ptr<WorkerPool::Task>(new ReapTask(this, ended)));
}

size_t CoreImpl::connectionCount() const
{
    Common::ScopedLock lock(m_lock);
    return m_connections.size();
}

size_t CoreImpl::waitingCount() const
{
    std::vector<Common::SmartPtr<Listener>> listeners;
    {
        // Only the copy is made under m_lock. The listeners are asked one after another without
        // it, so the sum may mix slightly different moments.
        Common::ScopedLock lock(m_lock);
        listeners = m_listeners;
    }
    size_t n = 0;
    for (auto& l : listeners)
        n += l->waitingCount();
    return n;
}

// m_hadConnection is never reset, so waitForFirstConnection still succeeds after the connection
// has closed again.
void CoreImpl::onConnectionGreeted()
{
    Common::ScopedLock lock(m_lock);
    ++m_open;
    m_hadConnection = true;
    m_changed.Broadcast();
}

// Nothing is stored here; the broadcast makes waitForNoConnections ask the listeners again. Taking
// the lock ensures that a waiter which has just tested its condition is already waiting and does
// not miss the wake-up.
void CoreImpl::onListenerChanged()
{
    Common::ScopedLock lock(m_lock);
    m_changed.Broadcast();
}

void CoreImpl::onConnectionClosed()
{
    Common::ScopedLock lock(m_lock);
    // Shutdown sets the count to 0, so a close reported after that must not take it below.
    if (m_open > 0)
        --m_open;
    m_changed.Broadcast();
}

// False covers both an unknown id and an object not activated for peers. The grant is counted for
// the latter too, although dropGrants never releases such an object.
bool CoreImpl::addGrant(int id)
{
    Common::ScopedLock lock(m_lock);
    auto it = m_objects.find(id);
    if (it == m_objects.end())
        return false;
    ++it->second.grants;
    return it->second.forPeers;
}

void CoreImpl::onClientOpened()
{
    Common::ScopedLock lock(m_lock);
    ++m_clients;
    m_hadClient = true;
    m_changed.Broadcast();
}

void CoreImpl::onClientClosed()
{
    Common::ScopedLock lock(m_lock);
    // Guards against a close that arrives after shutdown has zeroed the count.
    if (m_clients > 0)
        --m_clients;
    m_changed.Broadcast();
}

// The list is copied first because idleSince takes the connection's lock, and a connection may
// call the core while holding that lock. Asking under m_lock would take the two in opposite orders
// and could deadlock.
std::vector<std::pair<Common::Time, Common::SmartPtr<Connection>>> CoreImpl::idleConnections() const
{
    std::vector<Common::SmartPtr<Connection>> all;
    {
        Common::ScopedLock lock(m_lock);
        all = m_connections;
    }
    std::vector<std::pair<Common::Time, Common::SmartPtr<Connection>>> idle;
    for (const Common::SmartPtr<Connection>& c : all) {
        const Common::Time since = c->idleSince();
        // A null time means that the connection is not idle.
        if (!since.is_null())
            idle.emplace_back(since, c);
    }
    return idle;
}

namespace {

std::string idleText(int64_t ms)
{
    return "it held no object of its own and had sent nothing for " + std::to_string(ms) + " ms";
}

} // namespace

// Fails each idle connection that is due and keeps the earliest time among the rest. If dropAt
// gives 70 s and 110 s and it is now 75 s, the first is dropped and 110 s is returned; one due
// exactly now is dropped too.
Common::Time CoreImpl::dropIdle(std::vector<std::string>& dropped)
{
    const int64_t idleMs = m_settings->idleTimeoutMs;
    if (idleMs <= 0)
        return Common::Time();
    const Common::Time now = Common::Time::Now();
    const Common::TimeDelta idleTime = Common::TimeDelta::FromMilliseconds(idleMs);
    Common::Time next;
    for (auto& idle : idleConnections()) {
        const Common::Time expires = IdleClock::dropAt(idle.first, idleTime);
        if (expires <= now) {
            // Logged by the listener, at most now and then: a flood of
            // idle clients would otherwise flood the log.
            const std::string why = idleText((now - idle.first).InMilliseconds());
            idle.second->fail("idle: " + why, Connection::kOrdinary);
            dropped.push_back(idle.second->peerName() + " as idle: " + why);
        } else if (next.is_null() || expires < next) {
            next = expires;
        }
    }
    return next;
}

// Picks the earliest idle start among the connections that may go: of those idle since 40 s, 10 s
// and 25 s, the one since 10 s. On a tie the first one found stays chosen. The connection limit is
// not tested here, that is up to the caller.
std::string CoreImpl::makeRoom()
{
    const Common::TimeDelta idleTime = Common::TimeDelta::FromMilliseconds(m_settings->idleTimeoutMs);
    const Common::Time now = Common::Time::Now();
    std::pair<Common::Time, Common::SmartPtr<Connection>> longest;
    for (auto& idle : idleConnections())
        if (IdleClock::mayMakeRoom(idle.first, now, idleTime) && (!longest.second || idle.first < longest.first))
            longest = idle;
    if (!longest.second)
        return std::string();
    const std::string why = idleText((now - longest.first).InMilliseconds());
    longest.second->fail("dropped to make room for a new client: " + why, Connection::kOrdinary);
    return longest.second->peerName() + " to make room for a new client: " + why;
}

void CoreImpl::dropGrants(const std::unordered_set<int>& ids, std::vector<Common::SmartPtr<ISkeletonObject>>& released)
{
    Common::ScopedLock lock(m_lock);
    for (int id : ids) {
        auto it = m_objects.find(id);
        // The object was deactivated meanwhile. Ids are not handed out twice, so an old id cannot
        // hit another object.
        if (it == m_objects.end())
            continue;
        // The count goes down before either test, so it stays right for objects not meant for
        // peers as well. An object sent to two connections goes from 2 to 1 when the first ends
        // and stays; at 0 it is taken out.
        if (--it->second.grants > 0 || !it->second.forPeers)
            continue;
        // The reference is passed on before the entry is erased, so the object is not destroyed
        // under m_lock.
        released.push_back(it->second.object);
        if (!it->second.name.empty())
            m_names.erase(it->second.name);
        m_objects.erase(it);
    }
}

// Activating an active object again keeps its id and the flags of the first activation. A name
// given then replaces the earlier one, while a null name leaves it as it is.
void CoreImpl::activate(ISkeletonObject* object, const char* name, int flags)
{
    if (!object)
        throw InvalidUseException("activate of a null object");
    std::string wireName;
    // Converted before the lock is taken, so a conversion that fails leaves the tables untouched.
    if (name) {
        Common::CharSetConverter converter;
        m_settings->codec.toWire(name, std::strlen(name), wireName, converter);
    }
    int id;
    bool assigned = false;
    {
        Common::ScopedLock lock(m_lock);
        checkRunning();
        id = object->getLocalObjectId();
        auto it = m_objects.find(id);
        // The id alone proves nothing: it may come from another core or from an activation that
        // has ended, so the entry must also hold this very object.
        bool active = id != 0 && it != m_objects.end() && it->second.object.get() == object;
        if (name) {
            auto named = m_names.find(wireName);
            // Tested before an id is assigned, so a refusal leaves no half-made entry. An object
            // may be activated again under the name it already has.
            if (named != m_names.end() && (!active || named->second != id))
                throw InvalidUseException(std::string("an object is already activated under the name '") + name + "'");
        }
        if (!active) {
            // Ids are not reused, so the core stops rather than overflow; the last one given is
            // INT_MAX - 1.
            if (m_nextId == INT_MAX)
                throw RuntimeException("the core has run out of object ids");
            id = m_nextId++;
            it = m_objects
                     .emplace(id, Entry{Common::SmartPtr<ISkeletonObject>(object), std::string(),
                                        (flags & kActivateForPeers) != 0, 0})
                     .first;
            assigned = true;
        }
        if (name) {
            // An object has one name at a time: activated as "a" and then as "b", it can no longer
            // be found as "a".
            if (!it->second.name.empty())
                m_names.erase(it->second.name);
            it->second.name = wireName;
            m_names[wireName] = id;
        }
    }
    if (assigned)
        object->setLocalObjectId(id, this);
}

// Takes the object out of the tables first, so that no new lookup finds it, and then has the
// connections revoke the id. A null object, or one not active here, is ignored.
void CoreImpl::deactivate(ISkeletonObject* object)
{
    if (!object)
        return;
    Common::SmartPtr<ISkeletonObject> released;
    std::vector<Common::SmartPtr<Connection>> connections;
    int id;
    {
        Common::ScopedLock lock(m_lock);
        id = object->getLocalObjectId();
        auto it = m_objects.find(id);
        if (it == m_objects.end() || it->second.object.get() != object)
            return;
        released = it->second.object;
        if (!it->second.name.empty())
            m_names.erase(it->second.name);
        m_objects.erase(it);
        connections = m_connections;
    }
    // Every listed connection is told, since an entry keeps only the number of grants and not
    // which connections got them.
    for (auto& c : connections)
        c->revoke(id);
    // released goes here, outside every lock: calls in flight hold their
    // own references, so this is the last one only when none runs.
}

// The counted reference keeps the object alive for the caller even if it is deactivated right
// after the lock is released.
Common::SmartPtr<ISkeletonObject> CoreImpl::findServed(int id)
{
    Common::ScopedLock lock(m_lock);
    auto it = m_objects.find(id);
    return it == m_objects.end() ? Common::SmartPtr<ISkeletonObject>() : it->second.object;
}

int CoreImpl::findNamed(const std::string& name)
{
    Common::ScopedLock lock(m_lock);
    auto it = m_names.find(name);
    return it == m_names.end() ? 0 : it->second;
}

void CoreImpl::checkActive(ISkeletonObject* object, int id)
{
    Common::ScopedLock lock(m_lock);
    auto it = m_objects.find(id);
    if (it == m_objects.end() || it->second.object.get() != object)
        throw InvalidUseException("(skeleton) object " + std::to_string(id) + " is not active in this core");
}

std::unique_ptr<WorkerPool::Task> CoreImpl::post(std::unique_ptr<WorkerPool::Task> task)
{
    return m_pool.post(std::move(task));
}

WorkerPool::Lease CoreImpl::lend()
{
    return m_pool.lend();
}

// Id 0 is the null reference and gives null before the connection is looked at. For other ids a
// null connection fails the cast and is refused like a foreign one. Each call makes a new proxy.
IRemoteObject* CoreImpl::lookupRemoteObject(IConnection* connection, int id)
{
    if (id == 0)
        return nullptr;
    Connection* c = dynamic_cast<Connection*>(connection);
    if (!c)
        throw InvalidUseException("lookupRemoteObject needs a connection of this layer");
    return new RemoteObject(c, id);
}

std::string CoreImpl::listen(const char* url)
{
    Url address = Url::parse(url, true);
    {
        Common::ScopedLock lock(m_lock);
        checkRunning();
    }
    Common::SmartPtr<Listener> listener(new Listener(this, address));
    bool kept;
    {
        Common::ScopedLock lock(m_lock);
        kept = m_state == kRunning;
        if (kept)
            m_listeners.push_back(listener);
    }
    // Started only after it is listed and without m_lock held, so a shutdown that comes in between
    // finds the listener and stops it. A false from start is reported as a shutdown as well.
    if (!kept || !listener->start())
        throw InvalidUseException("the core has been shut down"); // the listener closes as it goes
    return listener->url().toString();
}

// Returns null when the environment names no descriptor. The first success removes the variable,
// so later calls rely on m_parent, which also keeps the returned uncounted pointer valid until
// shutdown.
IConnection* CoreImpl::acceptParent()
{
    {
        Common::ScopedLock lock(m_lock);
        checkRunning();
        if (m_parent)
            return m_parent.get();
    }
    const char* value = std::getenv(ProcessEnvironment::kParentFdVariable);
    if (!value)
        return nullptr;
    char* end = nullptr;
    // strtol sets errno only on failure, so an old value would look like an error.
    errno = 0;
    long fd = std::strtol(value, &end, 10);
    int type = 0;
    socklen_t length = sizeof type;
    // The whole text has to be a descriptor number: an empty value, "7x", "-1" and "3000000000"
    // are refused, and so is "7" when descriptor 7 is closed or is not a stream socket.
    if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > INT_MAX ||
        ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        throw RuntimeException(std::string(ProcessEnvironment::kParentFdVariable) + "=" + value +
                               " does not name an inherited stream socket");
    // The descriptor is this process's alone from now on: processes it
    // starts must neither inherit it nor be told about it.
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    ::unsetenv(ProcessEnvironment::kParentFdVariable);
    // No greeting has been exchanged here, unlike in connect, so the connection is adopted as not
    // greeted.
    Common::SmartPtr<Connection> connection = adopt(static_cast<int>(fd), "parent process", false);
    Common::ScopedLock lock(m_lock);
    m_parent = connection;
    return connection.get();
}

// The caller holds m_lock, which is released while waiting, so done() runs under it and is tested
// again after each wake-up. Nothing tells why the wait ended, so callers have to evaluate their
// condition once more.
template <class Done>
void CoreImpl::waitLocked(int64_t timeoutMs, Done done)
{
    // A time-out longer than the clock's microseconds can count to is no
    // limit at all (and could not be added to the clock).
    if (timeoutMs > std::numeric_limits<int64_t>::max() / 2000)
        timeoutMs = -1;
    // Fixed once, so that wake-ups for other changes do not extend the wait.
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (m_state == kRunning && !done()) {
        if (timeoutMs < 0)
            m_changed.Wait();
        else if (m_changed.WaitForTimeout(deadline))
            break;
    }
}

// Clients that have not greeted yet count as well; otherwise a wait could end between a client's
// arrival and its greeting.
bool CoreImpl::noConnectionsLocked() const
{
    if (m_open > 0)
        return false;
    for (const Common::SmartPtr<Listener>& l : m_listeners)
        if (l->holdsClients())
            return false;
    return true;
}

// Before the first connection it keeps waiting rather than succeed at once. The result tells only
// how things stand at the end: with 100 ms and no connection at all, it waits the 100 ms and
// returns true.
bool CoreImpl::waitForNoConnections(int64_t timeoutMs)
{
    Common::ScopedLock lock(m_lock);
    waitLocked(timeoutMs, [this]() { return m_hadConnection && noConnectionsLocked(); });
    return noConnectionsLocked();
}

bool CoreImpl::waitForFirstConnection(int64_t timeoutMs)
{
    Common::ScopedLock lock(m_lock);
    waitLocked(timeoutMs, [this]() { return m_hadConnection; });
    return m_hadConnection;
}

// Follows the same pattern for clients: it returns true after a time-out if there never was one.
bool CoreImpl::waitForNoClients(int64_t timeoutMs)
{
    Common::ScopedLock lock(m_lock);
    waitLocked(timeoutMs, [this]() { return m_hadClient && m_clients == 0; });
    return m_clients == 0;
}

bool CoreImpl::waitForFirstClient(int64_t timeoutMs)
{
    Common::ScopedLock lock(m_lock);
    waitLocked(timeoutMs, [this]() { return m_hadClient; });
    return m_hadClient;
}

bool CoreImpl::atConnectionLimit() const
{
    const int limit = m_settings->maxConnections;
    Common::ScopedLock lock(m_lock);
    // A limit of 0 or less means none. With a limit of 3, two open connections give false and
    // three give true.
    return limit > 0 && m_open >= limit;
}

Common::SmartPtr<ChildProcess> CoreImpl::startChild(IProcessStartInfo* info)
{
    {
        Common::ScopedLock lock(m_lock);
        checkRunning();
    }
    Common::SmartPtr<ChildProcess> child = ChildProcess::start(this, info);
    bool kept = false;
    {
        Common::ScopedLock lock(m_lock);
        if (m_state == kRunning) {
            m_children.push_back(child);
            kept = true;
        }
    }
    // Shutdown has already taken its list of children and will not see this one, so it is stopped
    // here.
    if (!kept) {
        child->stop();
        throw InvalidUseException("the core has been shut down");
    }
    return child;
}

// Stops what brings in new work first: listeners, then connections, children and the pool, and
// last it joins the readers. One caller does this while others wait for kDown; the flags are not
// used.
void CoreImpl::shutdown(int /*flags*/)
{
    std::vector<Common::SmartPtr<Listener>> listeners;
    std::vector<Common::SmartPtr<ChildProcess>> children;
    std::vector<Common::SmartPtr<Connection>> connections;
    {
        Common::ScopedLock lock(m_lock);
        if (m_state == kDown)
            return;
        if (m_state == kShuttingDown) {
            // A thread of this core that the running shutdown is about to
            // join must not wait for it.
            if (ThreadSupport::isThreadOf(this))
                return;
            while (m_state != kDown)
                m_changed.Wait();
            return;
        }
        m_state = kShuttingDown;
        // Ends the waits in waitLocked, which go on only while the core is running.
        m_changed.Broadcast();
        listeners.swap(m_listeners);
        children.swap(m_children);
    }
    for (auto& l : listeners)
        l->stop();
    {
        Common::ScopedLock lock(m_lock);
        // Copied and not swapped out, because readers that end from now on still look for their
        // connections in m_connections.
        connections = m_connections;
    }
    for (auto& c : connections)
        c->close();
    for (auto& child : children)
        child->terminate();
    // All children have been told to terminate by now and share one deadline, so three of them get
    // a single kGraceMs together, not one each.
    Common::Time grace = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(ChildProcess::kGraceMs);
    for (auto& child : children)
        child->finish(grace);
    // Stopped before the lists are gathered: no further ReapTask is accepted, so connections that
    // end from here on are left to the joins below.
    m_pool.stop();
    std::vector<Common::SmartPtr<Connection>> all;
    {
        // Readers that ended meanwhile moved to the ended list.
        Common::ScopedLock lock(m_lock);
        all = m_connections;
        all.insert(all.end(), m_ended.begin(), m_ended.end());
        m_ended.clear();
        // acceptParent sets m_parent only after the reader has started, so a reader that ended at
        // once may have had its connection reaped already. It is added only if neither list has
        // it, so that it is not handled twice.
        if (m_parent && std::find(all.begin(), all.end(), m_parent) == all.end())
            all.push_back(m_parent);
    }
    // Outside the lock: this may let go of a connection's last holder.
    connections.clear();
    // Joined without m_lock, which an ending reader needs in onReaderEnded.
    for (auto& c : all) {
        c->joinReader();
        c->detachCore();
    }
    // These locals outlive the locked block, so their contents are released at the end of the
    // method. No member may be used after that block, as releasing the objects may free the core.
    std::map<int, Entry> objects;
    Common::SmartPtr<Connection> parent;
    // Readers that ended while they were being joined above moved their
    // connections to the ended list once more (the stopped pool refused to
    // reap them): they are let go of with the rest, not kept until the core
    // is destroyed.
    std::vector<Common::SmartPtr<Connection>> ended;
    {
        Common::ScopedLock lock(m_lock);
        objects.swap(m_objects);
        m_names.clear();
        m_connections.clear();
        ended.swap(m_ended);
        parent = m_parent;
        m_parent = nullptr;
        m_open = 0;
        m_clients = 0;
        // Set only when the readers are joined and the tables are empty, because callers waiting
        // in shutdown return as soon as they see it.
        m_state = kDown;
        m_changed.Broadcast();
    }
    // The active objects are released here, outside the lock; they held the
    // core, so this may be where the core's last holder lets go.
}

} // namespace impl
} // namespace TULK
