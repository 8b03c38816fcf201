#ifndef TULK_IMPL_CONNECTION_H
#define TULK_IMPL_CONNECTION_H

#include "ByteBuffer.h"
#include "CoreSettings.h"
#include "FrameBudget.h"
#include "FrameClock.h"
#include "IdleClock.h"
#include "UnreadCount.h"
#include "ObjectExportCheck.h"
#include "Wakeup.h"
#include "WireFormat.h"
#include "WorkerPool.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"
#include "TULK/Remote.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>
#include <sys/types.h>

struct iovec;

namespace TULK {
namespace impl {

class CoreImpl;

// One stream connection to a peer core. It owns the socket and its reader
// threads: one from the start, a second one from the first request the peer
// sends. Readers read frames and hand requests to the core's worker pool, or
// serve one themselves (below).
//
// Reading: frames are read without blocking by whoever holds the read token
// (m_readLock), after a wait in epoll, until the socket has no more bytes or
// the stream ends. Only a read that finds nothing (EAGAIN) shows the socket
// empty, and bytes that come later are a new edge, which wakes a waiting
// reader. A read that returns fewer bytes than asked for does not: it stops
// before an out-of-band mark once it has taken any, and on a Unix socket
// right after bytes that carried descriptors (which are closed unread), with
// the bytes behind still in the socket and no edge to come for them. The
// peer's shutdown (EPOLLRDHUP, watched on a duplicate of the socket,
// m_hangupWatch) wakes a reader too, which reads on to the end of the
// stream. The reader threads wait in one epoll set (while frames come larger
// than the read buffer only one of them at a time, see m_poller); one
// caller at a time that waits for a reply (the direct caller) waits in a
// second set. The socket is registered in both with EPOLLEXCLUSIVE, the
// caller's set first, so its data wakes the direct caller when one waits and
// one reader thread otherwise. The direct caller thus reads its reply itself
// instead of being handed it by a reader thread: one thread switch less per
// call. Other callers wait on their own Wakeup and are handed their answers
// by whoever reads them.
//
// Serving: the last request a reader thread read before the socket ran dry
// is served on that thread, in place of an idle worker of the pool (see
// WorkerPool::Lease), while the other reader thread waits for the socket:
// the call costs no thread switch on this side either. Only one reader at a
// time serves; every other request goes to the pool, in arrival order. The
// answer of a call served so goes out once its reader has left the serving
// state: the next request, which the answer may bring at once, finds the
// other reader free to serve it.
//
// Writing: one thread at a time writes (the write token, m_writing). A caller
// sending a request of its own takes the token, waiting at most until its
// deadline, and writes up to that deadline (once the socket is full, in a
// send that blocks for at most the time left). Answers (replies,
// failures, lookup replies), which workers and reading threads send, never
// block: they go into the outbound queue, written at once when the token is
// free and the socket takes them, otherwise by the reader thread when the
// socket becomes writable (a duplicate of the socket watched for EPOLLOUT).
// So do one-way requests queued with IRemoteRequest::queue, whose sender is
// told when they are written (queueRequest). A peer that takes nothing of
// the queue for the time-out loses the connection.
//
// What is written is judged by what the peer takes of it (lookAtPeer): the
// bytes written to the socket less those the system says the peer has not
// read yet (UnreadCount). A write the socket takes, or a look that finds the
// peer has read more since the look before, shows that the peer keeps up
// (m_keptUpAt), whichever road the bytes went by: an answer or a queued
// request written by a reader thread, a caller's own frame, or the queue
// written by a caller before its frame. Every wait for the peer (the queue's,
// a caller's send, a caller waiting for the write token) ends only once the
// peer has kept up with none of it for the time-out. While the queue waits
// a reader thread looks once a second (ten times within a shorter time-out)
// and writes on when the peer took some: a socket polls writable only once
// it has drained to a quarter or so, which a peer that reads a few KB a
// second takes minutes to do. A caller blocked in its send looks after each
// slice of its wait.
//
// Deadlines are judged after a look at the socket: this side may have been
// the late one (a process stopped for a while, a thread not run), not the
// peer. A frame whose deadline has passed while the rest of it (or a read
// buffer's worth) waits unread in the socket gets a fresh time-out; a queue
// or a frame being sent whose deadline has passed while the peer has read
// some of what was written, or all of it, is not late either.
//
// Bounds: every request and lookup read counts as in flight, with its bytes,
// until its answer has been written (a one-way request until its call
// ended), and so does every request of this side waiting in the queue, and
// every hold a served call left for work after it (holdRequest), with the
// bytes its holder said. While a connection is
// over kMaxInFlightCalls or its byte limit (the frame limit), nobody reads
// its socket; it is read again as soon as it is below both. When the core
// serves a connection's calls one at a time, the next two-way call starts
// only while what waits in the queue leaves room within the byte limit for
// the largest answer it could make (the send frame limit), or nothing
// waits there (roomForAnswer), and the calls behind it wait with it: a peer
// that pipelines small calls with large answers and reads slowly holds no
// more than the limit in queued answers. A peer that has not greeted within the connect time-out is
// dropped, and so is one that leaves a frame unfinished for the time-out
// while its socket is read. A frame larger than the read buffer takes its
// memory from the core's FrameBudget in steps as its bytes come, each before
// it is allocated; while it waits in line for one the connection is not
// read, and the wait does not count against the frame's time-out, up to four
// time-outs in all.
//
// The end of the stream: what the peer sent before it closed (or shut down
// its sending side, a script that is done sending) is served, and its
// answers are written, before the connection closes (inputEnded); a peer
// that reads none of them loses the connection at the time-out as usual.
//
// Clients: a connection that has been sent an object activated for peers
// (kActivateForPeers, as a host's session is) counts for the core as a
// client from then on until it ends; while it holds such an object it is
// never idle. A connection a listener accepted that holds none, has no call
// in flight, no frame in progress, no bytes in its socket waiting to be read,
// is not being read and has read nothing from its peer for a while is idle
// (idleSince, by the rule of IdleClock): the core drops it after its idle
// time-out, or sooner to make room for a newcomer at its connection limit.
// Bytes not read yet count as heard: a host too busy (or stopped) to read a
// request does not take its peer for a silent one. Only reads that take the
// peer's bytes date it: an out-of-band byte, which is never read, wakes a
// reader whose read takes nothing, and counts as nothing sent.
//
// Locking: m_lock guards the state, the pending calls, the ids the peer may
// call, the in-flight counts, the reader count and the core pointer;
// m_writeLock the write token and the outbound queue; m_inOrderLock the calls
// waiting to be served one at a time; m_readLock the read state. Order:
// m_readLock, then m_inOrderLock, then m_writeLock, then m_lock. While holding m_lock a
// connection may call the core (which takes the core's lock), never the
// other way round. No lock is held across a served call, a completion
// handler, or a wait for the socket.
//
// The core pointer is not counted (the core owns its connections); the core
// clears it (detachCore) after its readers ended or when it shuts down, and
// joins the readers before.
class Connection : public IConnection, public ObjectExportCheck, public FrameBudget::Waiter {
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

    typedef BufferSegment Segment;

    // One request counted as in flight (see the class comment), released
    // when this is destroyed. Move-only; the connection must outlive it.
    class Credit {
    public:
        Credit() : m_connection(nullptr), m_bytes(0) {}
        Credit(Connection* connection, size_t bytes);
        Credit(Credit&& other) noexcept : m_connection(other.m_connection), m_bytes(other.m_bytes)
        {
            other.m_connection = nullptr;
        }
        Credit& operator=(Credit&& other) noexcept;
        Credit(const Credit&) = delete;
        Credit& operator=(const Credit&) = delete;
        ~Credit() { release(); }
        // Counts bytes more (an answer waiting to be written).
        void add(size_t bytes);
        void release();

    private:
        Connection* m_connection;
        size_t m_bytes;
    };

    // How a failure is logged: an ordinary close at DEBUG, a fault at WARN.
    enum Severity { kOrdinary, kFault };

    // Requests in flight per connection before its socket is no longer read.
    static const size_t kMaxInFlightCalls = 256;

    // accepted: a listener accepted the connection (it may then be dropped
    // when idle, see idleSince).
    Connection(CoreImpl* core, std::shared_ptr<const CoreSettings> settings, int fd, const std::string& peer,
               bool accepted = false);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // IConnection
    IObjectRegister* getObjectRegister() override;
    bool isConnected() const override;
    void close() override;
    void addLossListener(IConnectionLossListener* listener) override;
    int64_t getSendFrameLimit() const override;
    IRequestHold* holdRequest(size_t bytes) override;
    // The frame limit the peer's greeting said (bytes; 0: none), when this
    // side read it before start() (connect, a listener).
    void setPeerFrameLimit(int64_t limit);

    // Starts the first reader thread. greeted: the peer's greeting was read
    // before (by connect, which exchanged both, or by the listener that
    // accepted the connection, which leaves this side's answer to start: it
    // goes out once the connection counts as greeted, so that a peer that
    // has read it is counted from then on); otherwise this side greets now
    // and the peer's greeting must be its first frame, within the connect
    // time-out. On failure the connection is failed and the exception passed
    // on.
    void start(bool greeted);
    // Fails the connection: pending calls end as lost, what was granted to
    // the peer is dropped, the socket is shut down (the readers then end),
    // and the loss listeners are told. The first reason is kept, and logged.
    void fail(const std::string& reason, Severity severity = kFault);
    // The ConnectionLostException text: names the peer and the reason.
    std::string lostText() const;
    // Whether the peer's greeting was read (or exchanged before start()).
    bool greeted() const { return m_helloSeen.load(std::memory_order_acquire); }
    // Joins the reader threads (detaches the calling one). Safe to call from
    // several threads.
    void joinReader();
    bool readerFinished() const { return m_readerDone.load(std::memory_order_acquire); }
    // The core goes away: no more calls into it. Waits for the short uses of
    // the core that threads reading this connection have begun.
    void detachCore();

    const CoreSettings& settings() const { return *m_settings; }
    const std::string& peerName() const { return m_peer; }
    // A connection belongs to the process that made it. A process forked
    // from that one shares its socket but none of its threads: every
    // request it would send fails (OtherProcessException, named by both
    // processes) and its end never shuts the socket down, so nothing it does
    // reaches the owner's stream. Any thread.
    void requireOwnProcess() const;
    // The core, or null once it has shut down.
    CoreImpl* core() const;

    // Registers a call that waits for an answer; throws
    // ConnectionLostException when the connection is closed.
    std::shared_ptr<PendingCall> beginCall(bool lookup, uint64_t& callId);
    // Waits for the call's answer until the deadline and forgets the call;
    // returns its final state (kWaiting when the deadline passed).
    PendingCall::State waitCall(const std::shared_ptr<PendingCall>& call, uint64_t callId, Common::Time deadline);
    void forgetCall(uint64_t callId);

    // Sends a frame of this side's own (a request or lookup) whose first 4
    // bytes are left for the length, with segments (in offset order) put in
    // between the buffer's bytes. Answers queued before it go first. Blocks
    // until the whole frame is written; throws TimeOutException when it could
    // not be started before the deadline (a frame cut off by the deadline
    // fails the connection), ConnectionLostException when the connection is
    // closed, RuntimeException for a frame larger than the frame limit.
    void sendFrame(ByteBuffer& frame, Common::Time deadline, const std::vector<Segment>& segments = {});
    // Queues a one-way request of this side's own (as sendFrame takes it;
    // the segments are copied) behind what waits to be written, and writes
    // what the socket takes at once; never blocks. True when it went out
    // whole; otherwise listener is told once it has been written or dropped
    // with the connection. Counts as in flight while it waits. Throws
    // ConnectionLostException when the connection is closed,
    // RuntimeException for a frame larger than the frame limit.
    bool queueRequest(ByteBuffer& frame, const std::vector<Segment>& segments, IQueuedRequestListener* listener);
    // Queues an answer (a whole frame, its first 4 bytes left for the
    // length) and writes what the socket takes at once; never blocks. The
    // request's credit is released when the answer is written or dropped.
    // A frame over the limit is replaced by a failure answer.
    void postAnswer(uint64_t callId, ByteBuffer&& frame, Credit credit);
    void sendFailure(uint64_t callId, uint8_t kind, int32_t code, const std::string& text, Credit credit);
    // The failure answer's frame (its first 4 bytes left for the length).
    static ByteBuffer failureFrame(uint64_t callId, uint8_t kind, int32_t code, const std::string& text);

    // The peer may call these objects from now on (they were sent to it).
    void grant(const std::vector<int>& ids);
    void revoke(int id);

    // ObjectExportCheck
    void checkExportable(ISkeletonObject* object, int id) override;

    // FrameBudget::Waiter: the readers read on (see readAvailableLocked).
    void budgetGranted() override;

    // Since when a connection a listener accepted has been idle: open,
    // holding no object activated for peers, with no call in flight either
    // way, no frame of its peer half read (nor waiting in line for its
    // memory), no bytes in its socket that a read would take (an
    // out-of-band byte is none), no read of them in progress, and none
    // that took any since the time returned (IdleClock). A null Time when it is not idle
    // (or not accepted by a listener). Any thread; takes m_lock.
    Common::Time idleSince() const;

private:
    friend class ConnectionTestAccess;
    class ServeTask;
    class InOrderTask;
    // An answer a served call left for its reader thread to send.
    struct HeldAnswer {
        uint64_t callId = 0;
        ByteBuffer frame;
        Credit credit;
        bool held = false;
    };
    struct Outgoing {
        ByteBuffer frame;
        size_t offset;
        Credit credit;
        // A queued request's sender, told when it is written or dropped.
        Common::SmartPtr<IQueuedRequestListener> listener;
    };
    class RequestHold;

    // A local socket's send buffer raised to kLocalSendBuffer (see there);
    // other sockets, and a system whose default is larger, left alone.
    void widenLocalSendBuffer();
    void readerMain();
    // Called by a reader thread before it waits for the socket: waits until
    // no other reader does, and takes the turn. False once the connection is
    // closed.
    bool takePollTurn();
    // Under m_readLock: whether frames come larger than the read buffer.
    void noteFrameSize(bool large);
    // Called by a reader thread that holds a request to serve: true when it
    // may serve it itself (the other reader waits for the socket; it is
    // started now if need be). Then m_serving is set.
    bool beginServing(CoreImpl* core);
    // Serves a request kept back by the reading (m_deferred): on this thread
    // when allowed and a worker is idle, otherwise through the pool.
    void dispatch(std::unique_ptr<ServeTask> task, bool mayServe);
    // Under m_readLock: the kept-back request goes to the pool.
    void postDeferred();
    // Milliseconds the reader may sleep: until the greeting, the outbound
    // queue or the frame in progress is overdue, or the queue's next look at
    // the peer, -1 for no limit. Throws when one is overdue. writeOn: the
    // look found that the peer took more, and the queue is to be written
    // on.
    int readerTimeout(bool& writeOn);
    // Under m_readLock, after a read: starts or ends the frame deadline
    // (m_frameClock, m_frameDeadline).
    void noteFrameInProgress();
    // The end of the peer's stream was read. Requests it sent before are
    // still answered: true while any is in flight (the connection stays
    // open for them; the last one's end wakes the readers, who read the end
    // again), false once none is and the connection may close. The first
    // call ends every call of this side waiting for a reply, which can no
    // longer come, and makes new ones fail. Takes m_lock.
    bool inputEnded();
    // A write of an answer broke: the connection fails, as an ordinary
    // close when the peer's stream had ended (a peer that closed without
    // waiting for its answers), as a fault otherwise.
    void failWrite(const std::string& error);
    PendingCall::State waitDirect(const std::shared_ptr<PendingCall>& call, Common::Time deadline);
    PendingCall::State waitSignalled(const std::shared_ptr<PendingCall>& call, Common::Time deadline);
    // Takes the read token and reads and handles every frame the socket has
    // ready. socketEvents: what epoll reported for the socket (0: woken for
    // another reason; the socket is then read only if not known empty).
    // mayServe: a reader thread, which may serve the last request itself.
    // False at the end of the stream; throws for a broken stream or a
    // malformed frame.
    bool readAvailable(uint32_t socketEvents, bool mayServe);
    bool readAvailableLocked();
    // recv without blocking: bytes read, 0 for nothing ready (or the socket
    // known empty); -1 at the end of the stream.
    ssize_t receive(uint8_t* into, size_t size);
    // In the middle of a large frame, whose rest is on its way: a reader
    // thread waits for it in a blocking recv of at most one slice, rather
    // than in epoll, which would cost a second system call for every burst
    // of bytes. Returns as receive() does; 0 also when it may not wait (not
    // a reader thread, no greeting yet, answers wait to be written, or it
    // has held the read token for a slice).
    ssize_t receiveWaiting(uint8_t* into, size_t size);
    void handleFrame(ByteBuffer& frame);
    void handleRequest(const wire::ParsedFrame& header, ByteBuffer& frame);
    // Queues a served call behind the earlier ones of this connection and
    // makes sure a runner is on its way; returns what the pool refused (to
    // be dropped by the caller outside its locks).
    // answers: a two-way call, which starts only with room for its answer
    // (roomForAnswer).
    std::unique_ptr<WorkerPool::Task> queueInOrder(CoreImpl* core, std::unique_ptr<WorkerPool::Task> task,
                                                   bool answers);
    // Drops the queued calls (their runner will not run) outside the lock.
    void dropQueuedInOrder();
    void handleLookup(const wire::ParsedFrame& header);
    void deliver(const wire::ParsedFrame& header, ByteBuffer& frame);
    // The peer greeted (or had before start): it counts as a client now.
    void markGreeted();
    // True (and reading is paused) while over the in-flight bounds.
    bool overInFlightLimit();
    void takeCredit(size_t calls, size_t bytes);
    void returnCredit(size_t calls, size_t bytes);
    // Under m_readLock: takes the next step of memory for the frame being
    // received (m_frameLength) from the core's budget (true, m_frameHeld
    // grows), or leaves this connection in line for it (false;
    // budgetGranted wakes the readers in its turn).
    bool takeFrameStep();
    // Under m_readLock: gives back what the frame in progress took.
    void releaseFrameBudget();
    // Under m_readLock: no frame is in progress any more; the next one is
    // timed afresh.
    void frameEnded();
    // Under m_readLock: one recv of the peer's bytes into into (flags as
    // recv's), which the idle clock sees in progress while it runs and
    // which dates the connection when it takes any (IdleClock::readBegins,
    // readEnds). Returns as recv does, errno kept.
    ssize_t readSocket(uint8_t* into, size_t size, int flags);

    // Writing. The token is taken before and released after every write.
    void takeWriteToken(Common::Time deadline);
    // Writes what of the outbound queue the socket takes now (the caller
    // holds the token); with a deadline, waits for the socket until then.
    // True when the queue is empty afterwards.
    bool writeQueued(const Common::Time* deadline);
    // Releases the token after writing what the socket takes of the queue;
    // what stays is left to the reader thread (the write watch is armed).
    void releaseWriteToken();
    // Writes the vector; nonblocking when deadline is null. Returns the
    // bytes written; throws ConnectionLostException for a broken socket.
    size_t writeVector(::iovec* vector, int count, size_t total, const Common::Time* deadline);
    // Under the write token: makes a blocking send wait for room no longer
    // than until the deadline (the socket's send time-out, m_sendWaitMs);
    // false when the deadline has passed or the time-out cannot be set.
    bool sendWaitSet(Common::Time deadline);
    // The longest one blocking send waits for room (see kSendWaitSliceMs).
    int sendSliceMs() const;
    // What one blocking send is given of a frame at most: its first
    // kBlockingSendBytes, in at most kBlockingSendParts parts of vector, put
    // into slice; the parts.
    static const size_t kBlockingSendParts = 8;
    static const size_t kBlockingSendBytes = 64 * 1024;
    static size_t sliceOf(const iovec* vector, int count, iovec (&slice)[kBlockingSendParts]);
    // How often a reader thread looks at the peer while the queue waits (see
    // kLookIntervalMs).
    int lookIntervalMs() const;
    // Arms the write watch for one EPOLLOUT. m_writeLock held, the queue not
    // closed: closeSocket closes the watch only under that lock.
    void armWriteWatch();
    // A large frame's buffer back from its served call, kept for the next
    // large frame (two at most, of a bounded size); and taken again.
    void recycle(ByteBuffer&& buffer);
    ByteBuffer frameBuffer(size_t size);
    // Under m_writeLock: queues the unsent rest of an answer (or of a
    // request, with its listener); begun: the token's holder wrote its
    // first sent bytes, and its rest goes to the queue's head, before what
    // was queued meanwhile.
    void queueLocked(ByteBuffer&& frame, size_t sent, Credit credit, IQueuedRequestListener* listener = nullptr,
                     bool begun = false);
    // Writes frame (an answer or a queued request, its length in place)
    // straight when nobody writes and nothing waits, otherwise queues it;
    // never blocks. True when it went out whole. A broken socket fails the
    // connection (failWrite) and counts as written.
    bool postFrame(ByteBuffer&& frame, Credit credit, IQueuedRequestListener* listener);
    // Tells the senders of queued requests dropped with the connection.
    void tellDropped(std::deque<Outgoing>& dropped);
    // Whether a call may start now that the core serves one at a time:
    // nothing waits in the queue, or what waits leaves room within the byte
    // limit for the largest answer. Takes m_writeLock.
    bool roomForAnswer();
    // The queue went down: a runner of calls waiting for room goes on when
    // there is room now. Takes m_inOrderLock (and m_writeLock inside it);
    // called with neither held.
    void resumeInOrder();
    // A write took n bytes (n > 0): the peer keeps up. The token's holder.
    void wrote(size_t n);
    // How the peer keeps up with what this side wrote, at one look of the
    // system's count (see the class comment): it has read more of it since
    // the look before (tookMore), or all of it (tookAll). Takes m_writeLock
    // briefly, and asks the system without it. The write token's holder or
    // a reader thread (the socket stays open meanwhile: the last reader
    // closes it, after the token).
    struct Intake {
        bool tookMore = false;
        bool tookAll = false;
    };
    Intake lookAtPeer();
    // lookAtPeer, and keptUp when the peer took more or all: whether it did.
    bool lookedAtPeer();
    // The peer keeps up as of now: the waits for it have the time-out
    // afresh.
    void keptUp();
    // When a wait for the peer that began no later is over: the time-out
    // after the peer last kept up.
    Common::Time keptUpDeadline() const;
    // A reader thread: takes the write token when nobody holds it and
    // writes what the socket takes of the queue.
    void writeQueueIfFree();
    // Under m_readLock, after a read took got bytes of the frame in
    // progress, which missed missing bytes before it: when the frame's
    // deadline has passed and the read took them all, or a read buffer's
    // worth, at once (they waited unread), the frame gets a fresh time-out.
    void excuseFrame(size_t got, size_t missing);
    // Takes the read and write tokens and closes the descriptors; answers
    // still queued are dropped.
    void closeSocket();
    // A reading thread's use of the core: callers that read are not joined
    // by the core's shutdown, so detachCore() waits for these instead.
    CoreImpl* acquireCore();
    void releaseCore();
    static void notify(int eventFd);
    static void drain(int eventFd);

    const std::shared_ptr<const CoreSettings> m_settings;
    const std::string m_peer;
    const bool m_accepted;
    // The process that made the connection.
    const pid_t m_process;
    // The frame limit the peer's greeting said (bytes; 0: none or not read
    // yet): set before start() or by the reader on the greeting, read by
    // every sender.
    std::atomic<int64_t> m_peerFrameLimit;
    // Since when the connection is idle (see idleSince): when a read last
    // took the peer's bytes (or start() ran), and whether one is under way.
    IdleClock m_idle;
    int m_fd;
    // A duplicate of m_fd in the reader's set, armed (one-shot EPOLLOUT)
    // while answers wait in the outbound queue.
    int m_writeWatch;
    // Another duplicate in the reader's set, for EPOLLRDHUP alone (which the
    // exclusive registration of m_fd cannot carry): the peer's shutdown
    // wakes a reader, which reads on to the end of the stream.
    int m_hangupWatch;
    // epoll sets and their wake-up descriptors (see the class comment).
    int m_readerPoll;
    int m_readerWake;
    int m_callerPoll;
    int m_callerWake;
    // Set by start(): when the peer's greeting is overdue (zero: greeted).
    Common::Time m_helloDeadline;

    mutable Common::LockImpl m_lock;
    CoreImpl* m_core;
    int m_coreUsers;
    Common::ConditionVariable m_coreIdle;
    bool m_open;
    // Told by fail(), once; added while the connection is open.
    std::vector<Common::SmartPtr<IConnectionLossListener>> m_lossListeners;
    // Counted by the core as an open (greeted) connection.
    bool m_counted;
    std::string m_reason;
    uint64_t m_nextCallId;
    std::map<uint64_t, std::shared_ptr<PendingCall>> m_pending;
    std::unordered_set<int> m_granted;
    // Of those, the objects activated for peers, and whether any was ever
    // sent here (the core counts this connection as a client then).
    std::unordered_set<int> m_peerObjects;
    bool m_client;
    // The peer's stream has ended (it closed, or shut down its sending
    // side) while requests it sent were still in flight: they are served
    // and answered before the connection closes (see inputEnded), and no
    // call of this side's waits for a reply any more.
    bool m_inputEnded;
    // The call whose caller waits as the direct caller, if any, and whether
    // that caller is (about to be) asleep in epoll_wait.
    const PendingCall* m_directCall;
    bool m_directAsleep;
    // Reader threads running (or about to), whether the second one was
    // started, and whether one of them serves a call (having given up its
    // turn at the socket, m_poller, for it).
    int m_readers;
    bool m_partnerStarted;
    bool m_serving;
    // The second reader thread (the first is m_reader); joined by
    // joinReader after the first.
    std::thread m_partner;
    // While the peer sends frames larger than the read buffer, only one
    // reader thread waits for the socket (m_poller): each of the many
    // bursts of bytes such a frame comes in would otherwise wake both, one
    // of them for nothing. The other one waits for m_pollFree, which the
    // first gives up when it serves a call or once frames come small again,
    // and which fail() signals. With small frames (m_pollAlone false) both
    // wait for the socket: a reader that serves a call then leaves the other
    // one waiting without waking it.
    std::thread::id m_poller;
    bool m_pollAlone;
    Common::ConditionVariable m_pollFree;
    size_t m_inFlightCalls;
    size_t m_inFlightBytes;
    bool m_readPaused;
    // Large frame buffers kept for reuse: two, so that a frame read while
    // the one before is still being served needs no fresh memory either.
    ByteBuffer m_spare[2];

    // Guarded by m_writeLock. Queued answers are touched outside the lock
    // only by the token's holder, who alone removes them.
    Common::LockImpl m_writeLock;
    Common::ConditionVariable m_writeFree;
    bool m_writing;
    int m_writeWaiters;
    bool m_writeClosed;
    std::deque<Outgoing> m_outQueue;
    // The bytes of the queue not written yet.
    size_t m_queuedBytes;
    // The socket's send time-out in milliseconds as last set (0: not set),
    // touched only by the write token's holder.
    int m_sendWaitMs;
    // When the queue last began to wait (went from empty to not), and when a
    // reader thread looks at the peer next while it waits.
    Common::Time m_queueBegan;
    Common::Time m_nextLook;
    // Of what was written, the most the peer was seen to have read (written
    // less unread, at the last look).
    uint64_t m_takenSeen;

    // What the peer takes of what this side writes (see the class comment):
    // the bytes written to the socket so far (added by the token's holder
    // after each write), and when the peer last kept up (a time's internal
    // value). Read by any thread.
    std::atomic<uint64_t> m_written;
    std::atomic<int64_t> m_keptUpAt;
    UnreadCount m_unread;

    // The served calls of this connection waiting for their turn when the
    // core serves a connection's calls one at a time, and whether a runner
    // (InOrderTask) is queued or running. Guarded by m_inOrderLock, which is
    // taken before m_writeLock and m_lock, never under them.
    Common::LockImpl m_inOrderLock;
    struct InOrderCall {
        std::unique_ptr<WorkerPool::Task> task;
        bool answers;
    };
    std::deque<InOrderCall> m_inOrder;
    bool m_inOrderRunning;
    // The runner stopped for room in the queue (roomForAnswer), the calls
    // waiting; m_inOrderRunning stays set meanwhile. Written under
    // m_inOrderLock; read without it by writers, which look for it after
    // the queue went down (set before the runner looks at the queue, so
    // either the runner sees the room or the writer sees this).
    std::atomic<bool> m_inOrderParked;

    Common::LockImpl m_joinLock;
    // The first reader thread, under m_joinLock.
    std::thread m_reader;
    std::atomic<bool> m_readerDone;

    // Read state, under m_readLock: a buffer of received bytes and the frame
    // being received when it did not fit into it.
    Common::LockImpl m_readLock;
    // A caller waits for the read token to read its own reply: reader
    // threads let it go first (they wait for m_pollFree, which the caller
    // signals once it holds the token).
    std::atomic<bool> m_tokenWanted;
    std::atomic<bool> m_helloSeen;
    ByteBuffer m_in;
    size_t m_inStart;
    size_t m_inEnd;
    ByteBuffer m_frame;
    size_t m_frameGot;
    bool m_inFrame;
    // The socket is known empty (a read found nothing, EAGAIN): with
    // edge-triggered waits there is no need to read it until an event for
    // it comes.
    bool m_drained;
    // The last frame read was larger than the read buffer (m_pollAlone as
    // last set).
    bool m_largeFrames;
    // The length of the frame in progress (m_frame holds what of it its
    // memory so far takes), the bytes of memory it took from the core's
    // budget, and whether it waits in line for its next step (its head in
    // m_in, for its first one).
    size_t m_frameLength;
    size_t m_frameHeld;
    bool m_budgetWait;
    // The socket blocks, with a receive time-out of one slice (set once by
    // start()), and the reading thread is a reader thread, not a caller
    // waiting for its reply (which must not overshoot its deadline).
    bool m_waitInFrames;
    bool m_readerReading;
    // No reader thread starts a wait in recv after this (see readAvailable).
    Common::Time m_waitUntil;
    // When the current holder of the read token gives it back even though
    // the socket still has bytes (a peer that never pauses): a caller reading
    // its own reply then looks at its deadline, and one waiting for the token
    // gets it.
    Common::Time m_turnUntil;
    // The last request read, kept back until the reading ends (see dispatch).
    std::unique_ptr<ServeTask> m_deferred;
    // When the frame in progress (some of its bytes read, not all, or
    // waiting in line for its memory) must be whole; stopped while none is,
    // and while reading is paused (the wait is then this side's, not the
    // peer's).
    FrameClock m_frameClock;
    // The deadline in force, in microseconds (0: none), for the reader
    // thread's wait, which runs without the read token: what m_frameClock
    // last gave. A peer that sends part of a frame and stalls loses the
    // connection then, instead of holding the frame's memory for good; so
    // does one whose frame waited in line for memory longer than four
    // time-outs in all.
    std::atomic<int64_t> m_frameDeadline;
    // A frame is in progress, its bytes read in part or waiting in line: the
    // peer has not gone quiet (see idleSince). Also read under m_lock.
    std::atomic<bool> m_midFrame;
    // A reader found bytes waiting past the frame's deadline: the next read
    // turn reads them (and excuseFrame judges what it read), once for each
    // deadline (the last one looked at so). Guarded by m_lock.
    bool m_lookPending;
    int64_t m_lookedAt;
};

} // namespace impl
} // namespace TULK

#endif
