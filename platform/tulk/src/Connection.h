#ifndef TULK_IMPL_CONNECTION_H
#define TULK_IMPL_CONNECTION_H

#include "ByteBuffer.h"
#include "CoreSettings.h"
#include "ObjectExportCheck.h"
#include "Wakeup.h"
#include "WireFormat.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace TULK {
namespace impl {

class CoreImpl;

// One stream connection to a peer core. It owns the socket and one reader
// thread, which reads frames and hands requests to the core's worker pool;
// served calls never run on a reading thread. Frames are written by the
// thread that sends them, one frame at a time, each write bounded by the
// sender's deadline.
//
// Reading: frames are read without blocking by whoever holds the read token
// (m_readLock), after a wait in epoll. The reader thread waits in its own
// epoll set; one caller at a time that waits for a reply (the direct caller)
// waits in a second set. The socket is registered in both with
// EPOLLEXCLUSIVE, the caller's set first, so its data wakes the direct
// caller when one waits and the reader thread otherwise. The direct caller
// thus reads its reply itself instead of being handed it by the reader
// thread: one thread switch less per call (and, across processors, one
// wake-up of a sleeping processor less). Other callers wait on their own
// Wakeup and are handed their answers by whoever reads them.
//
// Locking: m_lock guards the state, the pending calls, the ids the peer may
// call and the core pointer; m_writeLock only the writer flag; m_readLock the
// read state. Order: m_readLock, then m_writeLock, then m_lock. While holding
// m_lock a connection may call the core (which takes the core's lock), never
// the other way round. No lock is held across a served call, a completion
// handler, or a wait for the socket.
//
// The core pointer is not counted (the core owns its connections); the core
// clears it when it shuts down, and joins the reader before it goes.
class Connection : public IConnection, public ObjectExportCheck {
public:
    // The outcome of a call waiting for its answer.
    struct PendingCall {
        enum State { kWaiting, kAnswered, kFailed, kLost };
        explicit PendingCall(bool isLookup) : lookup(isLookup) {}
        const bool lookup;
        State state = kWaiting;
        ByteBuffer frame; // the reply, for an answered call
        size_t bodyOffset = 0;
        size_t bodySize = 0;
        uint8_t failureKind = 0;
        int32_t code = 0;
        std::string text;
        int32_t objectId = 0; // an answered lookup
        // Signalled once the state has left kWaiting (for callers that do
        // not wait as the direct caller).
        Wakeup wakeup;
    };

    Connection(CoreImpl* core, std::shared_ptr<const CoreSettings> settings, int fd, const std::string& peer);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // IConnection
    IObjectRegister* getObjectRegister() override;
    bool isConnected() const override;
    void close() override;

    // Greets the peer and starts the reader thread. On failure the
    // connection is failed and the exception passed on.
    void start();
    // Fails the connection: pending calls end as lost, the socket is shut
    // down (the reader then ends). The first reason is kept.
    void fail(const std::string& reason);
    // The ConnectionLostException text: names the peer and the reason.
    std::string lostText() const;
    // Joins the reader thread (detaches it when called on it). Safe to call
    // from several threads.
    void joinReader();
    bool readerFinished() const { return m_readerDone.load(std::memory_order_acquire); }
    // The core goes away: no more calls into it. Waits for the short uses of
    // the core that threads reading this connection have begun.
    void detachCore();

    const CoreSettings& settings() const { return *m_settings; }
    const std::string& peerName() const { return m_peer; }
    // The core, or null once it has shut down.
    CoreImpl* core() const;

    // Registers a call that waits for an answer; throws
    // ConnectionLostException when the connection is closed.
    std::shared_ptr<PendingCall> beginCall(bool lookup, uint64_t& callId);
    // Waits for the call's answer until the deadline and forgets the call;
    // returns its final state (kWaiting when the deadline passed).
    PendingCall::State waitCall(const std::shared_ptr<PendingCall>& call, uint64_t callId, Common::Time deadline);
    void forgetCall(uint64_t callId);

    // Sends a frame whose first 4 bytes are left for the length. Throws
    // TimeOutException when it could not be sent before the deadline (a frame
    // cut off by the deadline fails the connection), ConnectionLostException
    // when the connection is closed, RuntimeException for a frame larger than
    // the frame limit.
    void sendFrame(ByteBuffer& frame, Common::Time deadline);
    // Sends a failure answer; errors are dropped (the caller is gone).
    void sendFailure(uint64_t callId, uint8_t kind, int32_t code, const std::string& text);

    // The peer may call these objects from now on (they were sent to it).
    void grant(const std::vector<int>& ids);
    void revoke(int id);

    // ObjectExportCheck
    void checkExportable(ISkeletonObject* object, int id) override;

private:
    class ServeTask;

    void readerMain();
    PendingCall::State waitDirect(const std::shared_ptr<PendingCall>& call, Common::Time deadline);
    PendingCall::State waitSignalled(const std::shared_ptr<PendingCall>& call, Common::Time deadline);
    // Takes the read token and reads and handles every frame the socket has
    // ready. False at the end of the stream; throws for a broken stream or a
    // malformed frame.
    bool readAvailable();
    bool readAvailableLocked();
    // recv without blocking: bytes read, 0 for nothing ready; -1 at the end
    // of the stream.
    ssize_t receive(uint8_t* into, size_t size);
    void handleFrame(ByteBuffer& frame);
    void handleRequest(const wire::ParsedFrame& header, ByteBuffer& frame);
    void handleLookup(const wire::ParsedFrame& header);
    void deliver(const wire::ParsedFrame& header, ByteBuffer& frame);
    void closeSocket();
    // A reading thread's use of the core: callers that read are not joined
    // by the core's shutdown, so detachCore() waits for these instead.
    CoreImpl* acquireCore();
    void releaseCore();
    static void notify(int eventFd);
    static void drain(int eventFd);

    const std::shared_ptr<const CoreSettings> m_settings;
    const std::string m_peer;
    int m_fd;
    // epoll sets and their wake-up descriptors (see the class comment).
    int m_readerPoll;
    int m_readerWake;
    int m_callerPoll;
    int m_callerWake;

    mutable Common::LockImpl m_lock;
    CoreImpl* m_core;
    int m_coreUsers;
    Common::ConditionVariable m_coreIdle;
    bool m_open;
    std::string m_reason;
    uint64_t m_nextCallId;
    std::map<uint64_t, std::shared_ptr<PendingCall>> m_pending;
    std::unordered_set<int> m_granted;
    // The call whose caller waits as the direct caller, if any, and whether
    // that caller is (about to be) asleep in epoll_wait.
    const PendingCall* m_directCall;
    bool m_directAsleep;

    Common::LockImpl m_writeLock;
    Common::ConditionVariable m_writeFree;
    bool m_writing;
    int m_writeWaiters;

    Common::LockImpl m_joinLock;
    std::thread m_reader;
    std::atomic<bool> m_readerDone;

    // Read state, under m_readLock: a buffer of received bytes and the frame
    // being received when it did not fit into it.
    Common::LockImpl m_readLock;
    bool m_helloSeen;
    ByteBuffer m_in;
    size_t m_inStart;
    size_t m_inEnd;
    ByteBuffer m_frame;
    size_t m_frameGot;
    bool m_inFrame;
    // The last receive emptied the socket: with edge-triggered waits there
    // is no need to try again until the next wake-up.
    bool m_drained;
};

} // namespace impl
} // namespace TULK

#endif
