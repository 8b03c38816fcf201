#ifndef TULK_CORE_H
#define TULK_CORE_H

#include "Common/IRefCnt.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace TULK {

class IRemoteObject;
class ISkeletonObject;
class IChildProcessFactory;

// Settings of a core. Times are milliseconds.
class IConfig : public virtual Common::IRefCnt {
public:
    // The connect time-out a configuration starts with: how long a connect
    // waits for the peer's greeting, and how long a listening core waits
    // for a client's (which until then keeps waitForNoConnections going).
    static constexpr int64_t kDefaultConnectTimeoutMs = 30000;

    virtual void setConnectTimeout(int64_t ms) = 0;
    virtual int64_t getConnectTimeout() const = 0;
    // The default time-out of two-way calls and of sending a one-way call.
    virtual void setTimeout(int64_t ms) = 0;
    virtual int64_t getTimeout() const = 0;
    // Encoding of the strings the application hands to packets; on the wire
    // strings are UTF-8. Throws InvalidUseException for an unknown encoding.
    virtual void setCharacterEncoding(const char* encoding) = 0;
    virtual const char* getCharacterEncoding() const = 0;
    // The communication configuration: a JSON object of the layer's own
    // settings. read() applies the settings it names (others keep their
    // values) and throws InvalidUseException for malformed text, unknown keys
    // or values out of range; write() gives every effective setting.
    virtual void read(std::istream& in) = 0;
    virtual void write(std::ostream& out) const = 0;
    // For the application's liveness checks ("heartbeatInterval",
    // "heartbeatTimeout"): how often to ask a peer whether it lives, and how
    // long to wait for its answer. The layer itself sends no heartbeats.
    virtual int64_t getHeartbeatInterval() const = 0;
    virtual int64_t getHeartbeatTimeout() const = 0;
    virtual int getWorkerThreads() const = 0;
    virtual int64_t getMaxFrameSize() const = 0;
    // "serialDispatch": when true, no more than getWorkerThreads() served
    // calls run at once, started in arrival order; only a served call that
    // waits for the reply to a two-way call of its own lets another start.
    // When false (the default), the pool also grows while queued calls make
    // no progress, so served calls that wait on each other cannot deadlock.
    virtual bool getSerialDispatch() const = 0;
    // "serialPerConnection": when true, the served calls that arrive on one
    // connection run one at a time, each started only when the one before it
    // has ended, in arrival order (one-way calls included), while the calls
    // of other connections run side by side on the other workers. A peer that
    // sends a flush and then more work may rely on that order; a served call
    // that waits for something only a later call of its own connection could
    // bring waits for ever. When false (the default), calls of one connection
    // may run at once and in any order.
    virtual bool getSerialPerConnection() const = 0;
    // "maxConnections": how many greeted connections a listening core serves
    // at once; 0 (the default) for no limit. A client that greets beyond it
    // is answered with a refusal that names the limit, instead of the
    // greeting, and dropped (its connect fails with that text).
    virtual int getMaxConnections() const = 0;
    // "idleTimeout" (ms): a listening core drops a greeted connection that
    // holds no object activated with kActivateForPeers (see activate), has
    // no call in flight and whose peer has sent nothing for this long; and
    // at maxConnections it lets a client that greets in by dropping the
    // connection of that kind idle longest, once that one has been idle for
    // a second (or the idle time-out, when shorter), instead of refusing
    // it. 0 (the default): neither.
    virtual int64_t getIdleTimeout() const = 0;
    // "frameBudget" (bytes): how much all connections of the core may hold
    // at once in frames still being received that are larger than a
    // connection's read buffer (64 KiB). A connection whose frame does not
    // fit waits, unread and not timed, for its turn (first come, first
    // served); one frame is always let in when no other holds any. 0 (the
    // default): no bound but the frame limit of each connection.
    virtual int64_t getFrameBudget() const = 0;
};

// The named objects a peer serves.
class IObjectRegister : public virtual Common::IRefCnt {
public:
    // Asks the peer for the object registered under name; null when the peer
    // has none. Waits at most the connect time-out.
    virtual IRemoteObject* lookup(const char* name) = 0;
};

// Told when a connection ends (IConnection::addLossListener), so that an
// application can end at once the waits of its own that only the peer could
// end (answers it expects as calls of the peer, not as replies).
class IConnectionLossListener : public virtual Common::IRefCnt {
public:
    // The connection has ended. text is what ConnectionLostException says
    // for it from now on: "connection to <peer> lost: <reason>". Called once
    // per registration, after every call waiting for a reply has been failed,
    // on the thread that ended the connection (a reader of it, a caller whose
    // send or read broke, a thread that closed it or shut its core down),
    // with no lock of the connection held; that thread may hold the turn to
    // write on it, so the listener must neither send on this connection nor
    // wait for a thread that does. It must return soon and must not throw.
    virtual void connectionLost(const char* text) = 0;
};

// A request of the peer held in flight past its served call: see
// IConnection::holdRequest. Letting go of the last reference ends the hold.
class IRequestHold : public virtual Common::IRefCnt {
};

// One stream connection to a peer.
class IConnection : public virtual Common::IRefCnt {
public:
    virtual IObjectRegister* getObjectRegister() = 0;
    virtual bool isConnected() const = 0;
    // Closes the connection; calls waiting for replies fail with
    // ConnectionLostException.
    virtual void close() = 0;
    // listener is told once when the connection ends, whatever ends it; when
    // it has ended already, at once, on this thread. The connection holds a
    // reference to listener until it has told it. Null is ignored.
    virtual void addLossListener(IConnectionLossListener* listener) = 0;
    // The largest frame (bytes) this side sends on the connection: its own
    // frame limit ("maxFrameSize"), or the peer's when that is smaller. Each
    // side says its limit in its greeting, in whole KiB rounded down and at
    // most 64 MiB (a larger limit is said as 64 MiB); until the peer's
    // greeting is read, or when it says none, this side's own. A greeting
    // that says less than 4 KiB, the least frame limit, is refused: the
    // connection is not made (a listener answers with a refusal that names
    // the least). A call or reply that would make a larger frame
    // fails on this side and is not sent (a reply is answered with a failure
    // instead), so the peer never reads a frame over its limit. An answer
    // the application sends as calls of its own can be cut to fit.
    virtual int64_t getSendFrameLimit() const = 0;
    // For work that a served call leaves to be done after it returns (an
    // answer the application sends later, as calls of its own): the hold
    // keeps the request in flight until it goes. So what the peer asked
    // before the end of its stream is done before the connection closes (a
    // connection whose peer's stream has ended closes once nothing is in
    // flight), and a listener does not take the connection for an idle one
    // meanwhile. A hold counts against the bounds of requests in flight that
    // stop the reading of the peer's socket (256 requests, and the frame
    // limit's bytes) as one request of bytes, what the application keeps of
    // it: a peer that asks for work ahead faster than it takes the answers
    // is not read further until some of it is done. A new object (count 0);
    // on a connection that has ended it holds nothing. Any thread.
    virtual IRequestHold* holdRequest(size_t bytes) = 0;
};

// Describes a child process to start: argument vector (argument 0 is the
// executable) and environment additions.
class IProcessStartInfo : public virtual Common::IRefCnt {
public:
    enum EnvVarMode {
        // The value goes in front of the variable's current value, joined by
        // ':' without empty entries.
        EnvVarMode_Prepend = 0,
        // The value replaces the variable.
        EnvVarMode_Replace = 1,
        // The value goes after the current value, joined like Prepend.
        EnvVarMode_Append = 2
    };
    ~IProcessStartInfo() override;
    virtual size_t getNumberOfArguments() const = 0;
    virtual const char* getArgument(size_t i) const = 0;
    // true: the child gets this process's environment plus the variables
    // below; false: only the variables below.
    virtual bool getMergeEnvironment() const = 0;
    virtual size_t getNumberOfEnvVars() const = 0;
    virtual const char* getEnvVarsKey(size_t i) const = 0;
    virtual const char* getEnvVarsVal(size_t i) const = 0;
    virtual EnvVarMode getEnvVarsMode(size_t i) const = 0;
};

// A process started by a core, connected to it over an inherited socket.
class IChildProcess : public virtual Common::IRefCnt {
public:
    virtual IObjectRegister* getObjectRegister() = 0;
    virtual IConnection* getConnection() = 0;
    // Asks the child to end, waits for it, kills it after a grace period and
    // reaps it. Safe to call more than once.
    virtual void stop() = 0;
    virtual bool isRunning() = 0;
    virtual int getProcessId() const = 0;
    // Waits until the child has ended, at most timeoutMs (0: only looks).
    // Once it has: true, and how says how it ended, for a message: "child
    // process <pid> (<executable>) exited with status <n>" (or "was killed by
    // signal <n> (<name>)"), then "; its first line on standard error: <line>"
    // or ", writing nothing on standard error". What the child writes on
    // standard error still reaches this process's standard error, as far as
    // that takes it at once: the rest is dropped, never waited for.
    virtual bool waitForEnd(int64_t timeoutMs, std::string& how) = 0;
};

class IChildProcessFactory : public virtual Common::IRefCnt {
public:
    // Starts the child without a shell. Throws RuntimeException when it cannot
    // be started. A child that ends before it greeted loses its connection at
    // once, also while a process it started holds the child's end.
    virtual IChildProcess* startProcess(IProcessStartInfo* info) = 0;
};

// Reserved for address resolution; pass null.
class IResolver;

// A core: serves activated objects to its peers and makes calls to theirs.
// It owns its connections, threads and child processes.
class ICore : public virtual Common::IRefCnt {
public:
    // A new configuration with the standard settings.
    static IConfig* standardConfig();
    // A new core with a copy of the configuration.
    static ICore* createInstance(IResolver* resolver, IConfig* config);

    virtual IConfig* getConfig() = 0;
    virtual IChildProcessFactory* getChildProcessFactory() = 0;
    // Connects to a running peer: "unix://<path>" or "tcp://<host>:<port>".
    // timeoutMs 0 means the configured connect time-out. Throws
    // ConnectionLostException when nobody answers there.
    virtual IObjectRegister* connect(const char* url, int timeoutMs) = 0;
    // Flags of activate().
    enum ActivateFlags {
        // The object serves only the connections it is sent to: once it has
        // been sent and every connection it was sent to has ended, the core
        // deactivates it (a host's per-client objects go with their client).
        kActivateForPeers = 1
    };
    // Gives the object a non-zero local id before returning and serves it
    // until deactivate. With a name, peers can also find it through their
    // object register. flags: 0 or kActivateForPeers (for an object that is
    // active already, its flag stays as it was). The core holds a reference
    // to the object while it is active.
    virtual void activate(ISkeletonObject* object, const char* name, int flags) = 0;
    // Returns at once, also when called from inside a call of that object;
    // new calls to it fail from then on; calls in flight finish.
    virtual void deactivate(ISkeletonObject* object) = 0;
    // A handle to the object with this id of the connection's peer; null for
    // id 0.
    virtual IRemoteObject* lookupRemoteObject(IConnection* connection, int id) = 0;
    // Serves peers that connect to url ("unix://<path>" or
    // "tcp://<host>:<port>", port 0 for any free port); returns the URL
    // actually listened on.
    virtual std::string listen(const char* url) = 0;
    // In a process started by a core: serves the parent over the inherited
    // connection. Null when this process was not started that way.
    virtual IConnection* acceptParent() = 0;
    // Waits until the core has no open connection (after having had at least
    // one) or timeoutMs passes (negative: no limit); true when none is open.
    // Only connections whose peer greeted count, and start the wait: a bare
    // connect, such as a readiness probe, is no client. But a peer that has
    // connected to a listener and not greeted yet may be a client on its
    // way: it keeps the wait going until it greets (it counts from then on),
    // leaves, or is dropped for not greeting within the connect time-out.
    virtual bool waitForNoConnections(int64_t timeoutMs) = 0;
    // Closes every connection, stops listening, stops the child processes it
    // started and joins all its threads. flags is reserved (0). Safe to call
    // more than once; a core that is released without shutdown shuts down.
    virtual void shutdown(int flags) = 0;
    // Waits until a peer has greeted this core (now or before), the core
    // shuts down or timeoutMs passes (negative: no limit); true once a peer
    // has greeted. As for waitForNoConnections, bare connects do not count.
    virtual bool waitForFirstConnection(int64_t timeoutMs) = 0;
    // As waitForFirstConnection and waitForNoConnections, counting only
    // clients: connections that have been sent an object activated with
    // kActivateForPeers (a host's session). A connection counts from the
    // first such object on until it ends, whatever becomes of the object;
    // a peer that greets and leaves without one neither starts nor ends
    // these waits.
    virtual bool waitForFirstClient(int64_t timeoutMs) = 0;
    virtual bool waitForNoClients(int64_t timeoutMs) = 0;
};

} // namespace TULK

#endif
