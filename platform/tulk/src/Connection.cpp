#include "Connection.h"

#include "CoreImpl.h"
#include "Descriptor.h"
#include "ObjectRegister.h"
#include "PacketReader.h"
#include "PacketWriter.h"
#include "Socket.h"
#include "ThreadSupport.h"
#include "WorkerPool.h"

#include "TULK/Exceptions.h"
#include "TULK/Object.h"

#include "Common/Sanitizers.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("TULK.Connection"));

const size_t kReadChunk = 64 * 1024;
// A frame too large for the read buffer starts in memory of its first step,
// into which what the buffer holds of it (less than a read chunk) is copied.
static_assert(kReadChunk <= FrameBudget::kFirstStep, "the first step of a frame holds what a read chunk brings of it");
// What is read of a frame's start while frames come larger than kReadChunk:
// a small frame in between still fits at once.
const size_t kLargeFrameHead = 4 * 1024;
// The largest frame buffer a connection keeps for reuse: one that size is
// worth keeping (large calls tend to come in series), a larger one would
// tie up memory while the connection idles.
const size_t kMaxSpare = 4 << 20;
// What a local (Unix) socket asks for its send buffer; the kernel keeps
// twice the figure, its own bookkeeping counted in, about 1 MiB in all.
// The system's default, about 200 KB, makes sender and receiver take turns
// every 200 KB, and each turn is a switch between two processes (on one
// CPU, or a wake-up across two); 1 MiB cuts the turns of a large frame by
// two thirds. Larger buffers were slower again: the kernel's copies then
// run through more memory than the cache holds. TCP sockets keep the
// system's own sizing, which grows with the connection.
const int kLocalSendBuffer = 512 * 1024;
// The longest a direct caller sleeps before it looks at its call again: a
// bound on what a missed wake-up could cost, never reached in normal work.
const int kDirectWaitSliceMs = 50;
const size_t kReplyPrefix = wire::kLengthPrefix + wire::kReplyHeader;
// The longest a reader thread waits in recv for the rest of a large frame
// before it looks at its other duties again (see receiveWaiting).
const int kFrameWaitSliceMs = 20;
// The longest a blocking send waits for room before its sender looks at
// its deadline, and at what the peer took, again (see sendWaitSet); and
// never longer than a quarter of the time-out: a send counts the bytes it
// wrote only once it returns, so a look meanwhile finds the peer taking
// less than it does, and the sender's own look, after each slice, must come
// well within the time-out.
const int kSendWaitSliceMs = 1000;
// How often a reader thread looks at what the peer took while the queue
// waits for it (see lookAtPeer): once a second, and ten times within the
// time-out at least, so that one look that finds the peer no further (its
// count caught between two moments, the peer's thread not run for a while)
// never ends a wait alone.
const int kLookIntervalMs = 1000;
const int kLooksPerTimeout = 10;
// How many time-outs a frame may wait in line for its memory, in all,
// before its wait counts against it: enough for the frames ahead of it,
// each timed, to be dropped one after the other when their peers stall;
// and a bound on how long a frame holds memory while it waits.
const int kLineWaitTimeouts = 4;
} // namespace

// A served call, run by a worker of the core's pool. It holds the connection,
// the object, the request frame and its in-flight credit for as long as the
// call runs.
class Connection::ServeTask : public WorkerPool::Task {
public:
    // core: the core whose pool runs the task (it outlives its pool's tasks).
    ServeTask(Connection* connection, CoreImpl* core, Common::SmartPtr<ISkeletonObject> object, ByteBuffer frame,
              const wire::ParsedFrame& header, Credit credit)
        : m_connection(connection), m_core(core), m_object(std::move(object)), m_frame(std::move(frame)),
          m_header(header), m_credit(std::move(credit))
    {
    }

    ~ServeTask() override
    {
        // The credit refers to the connection: it goes first.
        m_credit.release();
        m_connection->recycle(std::move(m_frame));
    }

    void run() override
    {
        try {
            serve();
        } catch (...) {
            // Nothing may escape a worker; a failure to answer means the
            // connection is gone.
        }
    }

    // The answer goes into slot instead of out at once (a reader thread
    // serving in place sends it once it has left its serving state).
    void holdAnswer(HeldAnswer* slot) { m_hold = slot; }

private:
    void serve();
    void answer(ByteBuffer&& frame);

    Common::SmartPtr<Connection> m_connection;
    CoreImpl* const m_core;
    Common::SmartPtr<ISkeletonObject> m_object;
    ByteBuffer m_frame;
    wire::ParsedFrame m_header;
    Credit m_credit;
    HeldAnswer* m_hold = nullptr;
};

void Connection::ServeTask::answer(ByteBuffer&& frame)
{
    if (!m_hold) {
        m_connection->postAnswer(m_header.callId, std::move(frame), std::move(m_credit));
        return;
    }
    m_hold->callId = m_header.callId;
    m_hold->frame = std::move(frame);
    m_hold->credit = std::move(m_credit);
    m_hold->held = true;
}

void Connection::ServeTask::serve()
{
    Connection& c = *m_connection;
    // Requests that arrived before the peer closed are served all the same
    // (a client may send one-way calls and leave).
    CoreImpl* core = m_core;
    const TextCodec& codec = c.settings().codec;
    PacketReader reader(m_frame.data() + m_header.bodyOffset, m_header.bodySize, codec, &c, core);
    const int methodId = m_header.methodId;
    if (!(m_header.flags & wire::kFlagTwoWay)) {
        // One-way: whatever the call throws is dropped, the connection stays.
        try {
            m_object->notifyPacket(methodId, reader);
        } catch (...) {
        }
        if (reader.isMalformed())
            c.fail(reader.problem());
        return;
    }

    PacketWriter writer(codec, kReplyPrefix, &c);
    uint8_t failure = 0;
    int32_t code = 0;
    std::string text;
    try {
        m_object->invokePacket(methodId, reader, writer);
        if (!writer.wasBegun()) {
            failure = wire::kRemote;
            text = "unknown method id " + std::to_string(methodId) + " of object " + std::to_string(m_header.objectId) +
                   " (" + m_object->getActivateLogName() + ")";
        } else if (!writer.isComplete()) {
            failure = wire::kRemote;
            text = "incomplete reply of method id " + std::to_string(methodId);
        }
    } catch (const UserException& e) {
        failure = wire::kUser;
        code = e.getCode();
        text = e.what();
    } catch (const std::exception& e) {
        failure = wire::kRemote;
        text = e.what();
    } catch (...) {
        failure = wire::kRemote;
        text = "unknown exception";
    }
    if (reader.isMalformed()) {
        c.fail(reader.problem());
        return;
    }
    // The call's own object reference goes before the answer does, so that a
    // caller that sees the answer never finds the object still held by it.
    m_object = nullptr;
    if (failure) {
        answer(failureFrame(m_header.callId, failure, code, text));
        return;
    }
    ByteBuffer& frame = writer.buffer();
    frame.data()[wire::kLengthPrefix] = wire::kReply;
    wire::putU64(frame.data() + wire::kLengthPrefix + 1, m_header.callId);
    c.grant(writer.exportedIds());
    answer(std::move(frame));
}

// Runs the served calls of one connection one after the other, in the order
// they were queued, when the core serves connections one call at a time
// (CoreSettings::serialPerConnection). At most one runs per connection; it
// ends when it finds the queue empty. A runner the pool never runs (refused,
// or dropped by a stopping pool) drops the queue in its destructor, so that
// the queued calls let go of their connection.
class Connection::InOrderTask : public WorkerPool::Task {
public:
    explicit InOrderTask(Connection* connection) : m_connection(connection), m_finished(false) {}

    ~InOrderTask() override
    {
        if (!m_finished)
            m_connection->dropQueuedInOrder();
    }

    void run() override
    {
        Connection& c = *m_connection;
        for (;;) {
            std::unique_ptr<WorkerPool::Task> next;
            {
                Common::ScopedLock lock(c.m_inOrderLock);
                if (c.m_inOrder.empty()) {
                    c.m_inOrderRunning = false;
                    m_finished = true;
                    return;
                }
                // A call that answers starts only with room for its answer
                // (calls that answer nothing go as they come). Set before
                // the look at the queue: a writer that makes room after the
                // look finds it set, and starts a runner again
                // (resumeInOrder).
                c.m_inOrderParked.store(true);
                if (c.m_inOrder.front().answers && !c.roomForAnswer()) {
                    // The calls wait, and the runner counts as running,
                    // until the peer has taken enough of what waits for it.
                    LOG4CXX_DEBUG(logger, "holding " << c.m_inOrder.size() << " calls of " << c.m_peer
                                                     << " until it takes more of what waits for it");
                    m_finished = true;
                    return;
                }
                c.m_inOrderParked.store(false);
                next = std::move(c.m_inOrder.front().task);
                c.m_inOrder.pop_front();
            }
            next->run();
        }
    }

private:
    Common::SmartPtr<Connection> m_connection;
    bool m_finished;
};

std::unique_ptr<WorkerPool::Task> Connection::queueInOrder(CoreImpl* core, std::unique_ptr<WorkerPool::Task> task,
                                                           bool answers)
{
    {
        Common::ScopedLock lock(m_inOrderLock);
        m_inOrder.push_back(InOrderCall{std::move(task), answers});
        if (m_inOrderRunning)
            return nullptr;
        m_inOrderRunning = true;
    }
    return core->post(std::unique_ptr<WorkerPool::Task>(new InOrderTask(this)));
}

void Connection::dropQueuedInOrder()
{
    std::deque<InOrderCall> dropped;
    {
        Common::ScopedLock lock(m_inOrderLock);
        dropped.swap(m_inOrder);
        m_inOrderRunning = false;
        m_inOrderParked.store(false);
    }
    // The calls let go of their objects and credits here, outside the lock.
}

bool Connection::roomForAnswer()
{
    const int64_t largest = getSendFrameLimit();
    Common::ScopedLock lock(m_writeLock);
    // A closed queue takes nothing: the calls run on, their answers go.
    return m_writeClosed || m_queuedBytes == 0 ||
           static_cast<int64_t>(m_queuedBytes) + largest <= m_settings->maxFrameSize;
}

void Connection::resumeInOrder()
{
    if (!m_inOrderParked.load())
        return;
    {
        Common::ScopedLock lock(m_inOrderLock);
        if (!m_inOrderParked.load() || !roomForAnswer())
            return;
        m_inOrderParked.store(false);
    }
    std::unique_ptr<WorkerPool::Task> refused;
    if (CoreImpl* core = acquireCore()) {
        // A runner the stopping pool refuses drops the calls as it goes.
        refused = core->post(std::unique_ptr<WorkerPool::Task>(new InOrderTask(this)));
        releaseCore();
    } else {
        dropQueuedInOrder();
    }
}

// Holds a request of the peer in flight (IConnection::holdRequest): its
// credit counts against the bounds, and its release wakes the readers when
// the connection waited for it (reading paused, or the peer's stream ended).
class Connection::RequestHold : public IRequestHold {
public:
    RequestHold(Connection* connection, size_t bytes) : m_connection(connection), m_credit(connection, bytes) {}
    ~RequestHold() override { m_credit.release(); }

private:
    const Common::SmartPtr<Connection> m_connection;
    Credit m_credit;
};

IRequestHold* Connection::holdRequest(size_t bytes)
{
    return new RequestHold(this, bytes);
}

// Lets go of objects that were served only to a connection that ended, on a
// worker after the calls queued before (a call still running on one of them
// keeps its own reference), never on a reading thread.
class ReleaseTask : public WorkerPool::Task {
public:
    explicit ReleaseTask(std::vector<Common::SmartPtr<ISkeletonObject>> objects) : m_objects(std::move(objects)) {}
    void run() override
    {
        m_objects.clear();
        // What a client's objects held goes back to the system, not only to
        // the allocator: a host serving client after client stays small.
        // Under a sanitizer its own allocator holds the memory and the C
        // library's arenas hold none of it: trimming them gains nothing and
        // may read arenas the C library never set up (seen to crash the host
        // under AddressSanitizer).
#if !COMMON_ADDRESS_SANITIZER && !COMMON_THREAD_SANITIZER
        ::malloc_trim(0);
#endif
    }

private:
    std::vector<Common::SmartPtr<ISkeletonObject>> m_objects;
};

// --- in-flight credits -------------------------------------------------------

Connection::Credit::Credit(Connection* connection, size_t bytes) : m_connection(connection), m_bytes(bytes)
{
    connection->takeCredit(1, bytes);
}

Connection::Credit& Connection::Credit::operator=(Credit&& other) noexcept
{
    if (this != &other) {
        release();
        m_connection = other.m_connection;
        m_bytes = other.m_bytes;
        other.m_connection = nullptr;
    }
    return *this;
}

void Connection::Credit::add(size_t bytes)
{
    if (m_connection) {
        m_connection->takeCredit(0, bytes);
        m_bytes += bytes;
    }
}

void Connection::Credit::release()
{
    if (m_connection) {
        m_connection->returnCredit(1, m_bytes);
        m_connection = nullptr;
    }
}

void Connection::takeCredit(size_t calls, size_t bytes)
{
    Common::ScopedLock lock(m_lock);
    m_inFlightCalls += calls;
    m_inFlightBytes += bytes;
}

void Connection::returnCredit(size_t calls, size_t bytes)
{
    bool resume = false;
    bool answered = false;
    {
        Common::ScopedLock lock(m_lock);
        m_inFlightCalls -= calls;
        m_inFlightBytes -= bytes;
        if (m_readPaused && m_inFlightCalls < kMaxInFlightCalls &&
            m_inFlightBytes < static_cast<size_t>(m_settings->maxFrameSize)) {
            m_readPaused = false;
            resume = m_open;
        }
        // The last request the peer sent before its stream ended is done:
        // a reader closes the connection now.
        answered = m_inputEnded && m_open && m_inFlightCalls == 0;
    }
    if (answered)
        notify(m_readerWake);
    if (resume) {
        // Bytes may wait in the socket with no edge to come: whoever waits
        // reads them now.
        LOG4CXX_DEBUG(logger, "reading " << m_peer << " again");
        notify(m_readerWake);
        notify(m_callerWake);
    }
}

bool Connection::overInFlightLimit()
{
    Common::ScopedLock lock(m_lock);
    if (m_inFlightCalls < kMaxInFlightCalls && m_inFlightBytes < static_cast<size_t>(m_settings->maxFrameSize))
        return false;
    if (!m_readPaused)
        LOG4CXX_DEBUG(logger, "not reading " << m_peer << " while " << m_inFlightCalls << " requests of "
                                              << m_inFlightBytes << " bytes are in flight");
    m_readPaused = true;
    // Unread bytes may wait in the socket, with no edge to come for them:
    // it is read again on resuming.
    m_drained = false;
    return true;
}

// --- set-up and teardown -----------------------------------------------------

Connection::Connection(CoreImpl* core, std::shared_ptr<const CoreSettings> settings, int fd, const std::string& peer,
                       bool accepted)
    : m_settings(std::move(settings)), m_peer(peer), m_accepted(accepted), m_process(::getpid()), m_peerFrameLimit(0), m_idle(Common::Time::Now()), m_fd(fd), m_writeWatch(-1), m_hangupWatch(-1), m_readerPoll(-1), m_readerWake(-1),
      m_callerPoll(-1), m_callerWake(-1), m_core(core), m_coreUsers(0), m_coreIdle(&m_lock), m_open(true),
      m_counted(false), m_nextCallId(0), m_client(false), m_inputEnded(false), m_directCall(nullptr), m_directAsleep(false), m_readers(0), m_partnerStarted(false), m_serving(false), m_pollAlone(false), m_pollFree(&m_lock),
      m_inFlightCalls(0),
      m_inFlightBytes(0), m_readPaused(false), m_writeFree(&m_writeLock), m_writing(false), m_writeWaiters(0),
      m_writeClosed(false), m_queuedBytes(0), m_sendWaitMs(0), m_takenSeen(0), m_written(0),
      m_keptUpAt(Common::Time::Now().ToInternalValue()), m_unread(fd), m_inOrderRunning(false), m_inOrderParked(false), m_readerDone(false), m_tokenWanted(false), m_helloSeen(false), m_inStart(0),
      m_inEnd(0), m_frameGot(0), m_inFrame(false), m_drained(false), m_largeFrames(false),
      m_frameLength(0), m_frameHeld(0), m_budgetWait(false), m_waitInFrames(false), m_readerReading(false),
      m_frameClock(Common::TimeDelta::FromMilliseconds(m_settings->timeoutMs), kLineWaitTimeouts), m_frameDeadline(0),
      m_midFrame(false), m_lookPending(false), m_lookedAt(0)
{
}

Connection::~Connection()
{
    joinReader();
    // Credits of queued answers refer to this connection: dropped while it
    // is whole. (Its readers have closed the socket, telling the senders of
    // queued requests, unless it never started.)
    std::deque<Outgoing> dropped;
    dropped.swap(m_outQueue);
    tellDropped(dropped);
    dropped.clear();
    for (int fd : {m_fd, m_writeWatch, m_hangupWatch, m_readerPoll, m_readerWake, m_callerPoll, m_callerWake})
        if (fd >= 0)
            ::close(fd);
}

IObjectRegister* Connection::getObjectRegister()
{
    return new ObjectRegister(this);
}

bool Connection::isConnected() const
{
    Common::ScopedLock lock(m_lock);
    return m_open;
}

void Connection::close()
{
    fail("connection closed by this side", kOrdinary);
}

void Connection::requireOwnProcess() const
{
    const pid_t self = ::getpid();
    if (self != m_process) {
        throw OtherProcessException("the connection to " + m_peer + " belongs to process " +
                                    std::to_string(m_process) + "; process " + std::to_string(self) +
                                    " sends nothing on it");
    }
}

void Connection::addLossListener(IConnectionLossListener* listener)
{
    if (!listener)
        return;
    {
        Common::ScopedLock lock(m_lock);
        if (m_open) {
            m_lossListeners.push_back(listener);
            return;
        }
    }
    listener->connectionLost(lostText().c_str());
}

CoreImpl* Connection::core() const
{
    Common::ScopedLock lock(m_lock);
    return m_core;
}

void Connection::detachCore()
{
    Common::ScopedLock lock(m_lock);
    m_core = nullptr;
    while (m_coreUsers > 0)
        m_coreIdle.Wait();
}

CoreImpl* Connection::acquireCore()
{
    Common::ScopedLock lock(m_lock);
    if (m_core)
        ++m_coreUsers;
    return m_core;
}

void Connection::releaseCore()
{
    Common::ScopedLock lock(m_lock);
    if (--m_coreUsers == 0)
        m_coreIdle.Broadcast();
}

void Connection::start(bool greeted)
{
    try {
        m_readerWake = Descriptor::aboveStandard(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_callerWake = Descriptor::aboveStandard(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_readerPoll = Descriptor::aboveStandard(::epoll_create1(EPOLL_CLOEXEC));
        m_callerPoll = Descriptor::aboveStandard(::epoll_create1(EPOLL_CLOEXEC));
        m_writeWatch = ::fcntl(m_fd, F_DUPFD_CLOEXEC, Descriptor::kLowest);
        m_hangupWatch = ::fcntl(m_fd, F_DUPFD_CLOEXEC, Descriptor::kLowest);
        if (m_readerWake < 0 || m_callerWake < 0 || m_readerPoll < 0 || m_callerPoll < 0 || m_writeWatch < 0 ||
            m_hangupWatch < 0)
            throw RuntimeException("cannot set up the connection to " + m_peer + ": " + Socket::errorText(errno));
        // The caller's set first: of the exclusive waiters on the socket the
        // first registered is woken first, and the next one only when the
        // first has nobody waiting.
        epoll_event socketEvent{};
        socketEvent.events = EPOLLIN | EPOLLET | EPOLLEXCLUSIVE;
        socketEvent.data.fd = m_fd;
        epoll_event callerWakeEvent{};
        callerWakeEvent.events = EPOLLIN | EPOLLET;
        callerWakeEvent.data.fd = m_callerWake;
        epoll_event readerWakeEvent{};
        readerWakeEvent.events = EPOLLIN | EPOLLET;
        readerWakeEvent.data.fd = m_readerWake;
        // Disarmed until answers wait to be written.
        epoll_event watchEvent{};
        watchEvent.events = EPOLLONESHOT;
        watchEvent.data.fd = m_writeWatch;
        // Not woken by bytes or room to write, only by the peer's shutdown.
        epoll_event hangupEvent{};
        hangupEvent.events = EPOLLRDHUP | EPOLLET;
        hangupEvent.data.fd = m_hangupWatch;
        if (::epoll_ctl(m_callerPoll, EPOLL_CTL_ADD, m_fd, &socketEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_fd, &socketEvent) != 0 ||
            ::epoll_ctl(m_callerPoll, EPOLL_CTL_ADD, m_callerWake, &callerWakeEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_readerWake, &readerWakeEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_writeWatch, &watchEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_hangupWatch, &hangupEvent) != 0)
            throw RuntimeException("cannot set up the connection to " + m_peer + ": " + Socket::errorText(errno));
        m_in.resize(kReadChunk);
        // Blocking mode (an accepted socket comes non-blocking), for the
        // reads and sends that wait in the kernel: every other one says
        // MSG_DONTWAIT. Reads wait at most one slice.
        int flags = ::fcntl(m_fd, F_GETFL);
        timeval slice{0, kFrameWaitSliceMs * 1000};
        m_waitInFrames = flags >= 0 && ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
                         ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0;
        widenLocalSendBuffer();
        m_idle.heard(Common::Time::Now());

        const Common::Time helloDeadline =
            Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_settings->connectTimeoutMs);
        if (greeted) {
            m_helloSeen.store(true, std::memory_order_release);
            markGreeted();
        } else {
            m_helloDeadline = helloDeadline;
        }
        if (!greeted || m_accepted) {
            ByteBuffer hello;
            wire::putHello(hello.append(wire::kHelloFrame), m_settings->maxFrameSize);
            sendFrame(hello, helloDeadline);
        }

        Common::SmartPtr<Connection> self(this);
        // Under the join lock: a reader that ends at once is reaped on a
        // worker, which must find the thread handle in place.
        Common::ScopedLock join(m_joinLock);
        {
            Common::ScopedLock lock(m_lock);
            m_readers = 1;
        }
        try {
            m_reader = ThreadSupport::start(core(), "tulk-reader", [self]() { self->readerMain(); });
        } catch (...) {
            Common::ScopedLock lock(m_lock);
            m_readers = 0;
            throw;
        }
    } catch (const std::exception& e) {
        fail(e.what());
        closeSocket();
        m_readerDone.store(true, std::memory_order_release);
        throw;
    }
}

int64_t Connection::getSendFrameLimit() const
{
    const int64_t peer = m_peerFrameLimit.load(std::memory_order_acquire);
    return peer > 0 ? std::min(peer, m_settings->maxFrameSize) : m_settings->maxFrameSize;
}

void Connection::setPeerFrameLimit(int64_t limit)
{
    m_peerFrameLimit.store(limit, std::memory_order_release);
}

void Connection::markGreeted()
{
    Common::ScopedLock lock(m_lock);
    if (m_open && m_core && !m_counted) {
        m_counted = true;
        m_core->onConnectionGreeted();
    }
}

void Connection::notify(int eventFd)
{
    if (eventFd >= 0) {
        uint64_t one = 1;
        ssize_t n = ::write(eventFd, &one, sizeof one);
        (void)n; // a full counter means a wake-up is pending anyway
    }
}

void Connection::drain(int eventFd)
{
    uint64_t count;
    ssize_t n = ::read(eventFd, &count, sizeof count);
    (void)n; // EAGAIN: nothing pending
}

void Connection::fail(const std::string& reason, Severity severity)
{
    std::map<uint64_t, std::shared_ptr<PendingCall>> lost;
    std::vector<Common::SmartPtr<ISkeletonObject>> dropped;
    std::vector<Common::SmartPtr<IConnectionLossListener>> listeners;
    {
        Common::ScopedLock lock(m_lock);
        if (!m_open)
            return;
        m_open = false;
        m_reason = reason;
        for (auto& entry : m_pending)
            entry.second->state = PendingCall::kLost;
        lost.swap(m_pending);
        listeners.swap(m_lossListeners);
        // A reader waiting for its turn at the socket ends now.
        m_pollFree.Broadcast();
        std::unordered_set<int> granted;
        granted.swap(m_granted);
        // The socket stays open (only shut down) until the reader is done
        // with it, so its number cannot be reused under a writer.
        if (m_fd >= 0 && ::getpid() == m_process)
            ::shutdown(m_fd, SHUT_RDWR);
        m_peerObjects.clear();
        if (m_core) {
            m_core->dropGrants(granted, dropped);
            if (m_counted)
                m_core->onConnectionClosed();
            if (m_client)
                m_core->onClientClosed();
        }
    }
    if (severity == kFault)
        LOG4CXX_WARN(logger, "dropped the connection to " << m_peer << ": " << reason);
    else
        LOG4CXX_DEBUG(logger, "closed the connection to " << m_peer << ": " << reason);
    for (auto& entry : lost)
        entry.second->wakeup.signal();
    notify(m_callerWake);
    notify(m_readerWake);
    if (!listeners.empty()) {
        const std::string text = lostText();
        for (const Common::SmartPtr<IConnectionLossListener>& listener : listeners)
            listener->connectionLost(text.c_str());
    }
    if (!dropped.empty()) {
        LOG4CXX_DEBUG(logger, "no longer serving " << dropped.size() << " objects that only " << m_peer << " held");
        std::unique_ptr<WorkerPool::Task> refused;
        if (CoreImpl* core = acquireCore()) {
            refused = core->post(std::unique_ptr<WorkerPool::Task>(new ReleaseTask(std::move(dropped))));
            releaseCore();
        }
        // A task the shutting-down pool refused goes here, outside every
        // lock; so does dropped when the core is gone.
    }
}

bool Connection::inputEnded()
{
    std::map<uint64_t, std::shared_ptr<PendingCall>> lost;
    bool first = false;
    bool inFlight;
    {
        Common::ScopedLock lock(m_lock);
        if (!m_open)
            return false;
        if (!m_inputEnded) {
            m_inputEnded = true;
            first = true;
            // Said by the calls that end now, and by later ones.
            m_reason = "the peer closed the connection";
            for (auto& entry : m_pending)
                entry.second->state = PendingCall::kLost;
            lost.swap(m_pending);
        }
        inFlight = m_inFlightCalls > 0;
    }
    if (!lost.empty()) {
        for (auto& entry : lost)
            entry.second->wakeup.signal();
        notify(m_callerWake);
    }
    if (first && inFlight)
        LOG4CXX_DEBUG(logger, m_peer << " ended its stream: answering what it sent before");
    return inFlight;
}

void Connection::failWrite(const std::string& error)
{
    bool ended;
    {
        Common::ScopedLock lock(m_lock);
        ended = m_inputEnded;
    }
    fail(error, ended ? kOrdinary : kFault);
}

std::string Connection::lostText() const
{
    Common::ScopedLock lock(m_lock);
    return "connection to " + m_peer + " lost: " + (m_reason.empty() ? "closed" : m_reason);
}

void Connection::joinReader()
{
    Common::ScopedLock lock(m_joinLock);
    ThreadSupport::joinOrDetach(m_reader);
    // Only the first reader starts the second, so once the first is joined
    // the second one's handle is in place. (A first reader that detached
    // itself here is shutting its core down: the connection is closed and
    // starts no reader any more.)
    std::thread partner;
    {
        Common::ScopedLock state(m_lock);
        partner.swap(m_partner);
    }
    ThreadSupport::joinOrDetach(partner);
}

// --- calls -------------------------------------------------------------------

std::shared_ptr<Connection::PendingCall> Connection::beginCall(bool lookup, uint64_t& callId)
{
    auto call = std::make_shared<PendingCall>(lookup);
    {
        Common::ScopedLock lock(m_lock);
        // After the end of the peer's stream no reply can come.
        if (m_open && !m_inputEnded) {
            callId = ++m_nextCallId;
            m_pending[callId] = call;
            return call;
        }
    }
    throw ConnectionLostException(lostText());
}

Connection::PendingCall::State Connection::waitCall(const std::shared_ptr<PendingCall>& call, uint64_t callId,
                                                    Common::Time deadline)
{
    bool direct;
    {
        Common::ScopedLock lock(m_lock);
        direct = m_open && !m_directCall && call->state == PendingCall::kWaiting;
        if (direct)
            m_directCall = call.get();
    }
    WorkerPool::enterBlocking();
    if (direct)
        waitDirect(call, deadline);
    else
        waitSignalled(call, deadline);
    WorkerPool::leaveBlocking();

    Common::ScopedLock lock(m_lock);
    if (direct)
        m_directCall = nullptr;
    if (call->state == PendingCall::kWaiting)
        m_pending.erase(callId); // a late answer is dropped
    return call->state;
}

Connection::PendingCall::State Connection::waitDirect(const std::shared_ptr<PendingCall>& call, Common::Time deadline)
{
    for (;;) {
        int ms = Socket::pollTimeout(deadline);
        {
            Common::ScopedLock lock(m_lock);
            if (call->state != PendingCall::kWaiting || ms == 0)
                return call->state;
            m_directAsleep = true;
        }
        epoll_event events[4];
        int n = ::epoll_wait(m_callerPoll, events, 4, std::min(ms, kDirectWaitSliceMs));
        int error = errno;
        {
            Common::ScopedLock lock(m_lock);
            m_directAsleep = false;
        }
        if (n < 0 && error != EINTR) {
            fail(Socket::errorText(error));
            continue;
        }
        uint32_t socketEvents = 0;
        for (int i = 0; i < n; ++i) {
            // The set holds the wake-up and the socket, nothing else (m_fd
            // itself is not read here: the last reader clears it).
            if (events[i].data.fd == m_callerWake)
                drain(m_callerWake);
            else
                socketEvents |= events[i].events;
        }
        try {
            if (!readAvailable(socketEvents, false) && !inputEnded())
                fail("the peer closed the connection", kOrdinary);
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("unknown failure while reading");
        }
    }
}

Connection::PendingCall::State Connection::waitSignalled(const std::shared_ptr<PendingCall>& call,
                                                         Common::Time deadline)
{
    for (;;) {
        {
            Common::ScopedLock lock(m_lock);
            if (call->state != PendingCall::kWaiting)
                return call->state;
        }
        if (call->wakeup.waitUntil(deadline)) {
            Common::ScopedLock lock(m_lock);
            return call->state;
        }
    }
}

void Connection::forgetCall(uint64_t callId)
{
    Common::ScopedLock lock(m_lock);
    m_pending.erase(callId);
}

// --- writing -----------------------------------------------------------------

void Connection::takeWriteToken(Common::Time deadline)
{
    Common::ScopedLock lock(m_writeLock);
    if (m_writeClosed)
        throw ConnectionLostException(lostText());
    // The holder writes to a peer that may read slowly: the wait goes on
    // while the peer keeps up with what the holder writes.
    while (m_writing) {
        ++m_writeWaiters;
        bool timedOut = m_writeFree.WaitForTimeout(std::max(deadline, keptUpDeadline()));
        --m_writeWaiters;
        if (timedOut && m_writing && Common::Time::Now() >= std::max(deadline, keptUpDeadline()))
            throw TimeOutException("time-out while waiting to send to " + m_peer);
    }
    if (m_writeClosed)
        throw ConnectionLostException(lostText());
    m_writing = true;
}

void Connection::releaseWriteToken()
{
    for (;;) {
        {
            Common::ScopedLock lock(m_writeLock);
            if (m_outQueue.empty() || m_writeClosed) {
                m_writing = false;
                if (m_writeWaiters > 0)
                    m_writeFree.Signal();
                return;
            }
        }
        // Answers queued meanwhile go now if the socket takes them.
        bool flushed = false;
        try {
            flushed = writeQueued(nullptr);
        } catch (const std::exception& e) {
            failWrite(e.what());
        }
        // Emptied: answers queued after that look are seen by the next turn,
        // so none is left behind a token nobody holds.
        if (flushed)
            continue;
        {
            Common::ScopedLock lock(m_writeLock);
            m_writing = false;
            if (m_writeWaiters > 0)
                m_writeFree.Signal();
            if (m_outQueue.empty() || m_writeClosed)
                return;
            // The socket takes no more now: the reader thread writes the
            // rest when it does, and drops the peer when it takes nothing
            // for the time-out. Armed under the write lock, which
            // closeSocket takes before it closes the watched descriptor.
            armWriteWatch();
        }
        notify(m_readerWake);
        return;
    }
}

void Connection::armWriteWatch()
{
    epoll_event watchEvent{};
    watchEvent.events = EPOLLOUT | EPOLLONESHOT;
    watchEvent.data.fd = m_writeWatch;
    ::epoll_ctl(m_readerPoll, EPOLL_CTL_MOD, m_writeWatch, &watchEvent);
}

size_t Connection::writeVector(iovec* vector, int count, size_t total, const Common::Time* deadlineIn)
{
    // The deadline moves on while the peer keeps up with this side (see
    // below, and the class comment).
    Common::Time until = deadlineIn ? *deadlineIn : Common::Time();
    const Common::Time* deadline = deadlineIn ? &until : nullptr;
    size_t written = 0;
    // Once the socket is full, a sender with a deadline waits for room in
    // the kernel, within a blocking send bounded by the send time-out (one
    // slice at most), instead of in poll() and one failed send per socket
    // buffer's worth. A socket in non-blocking mode (an accepted one)
    // answers such a send with EAGAIN at once and is waited for by poll()
    // instead, a slice at a time too. Neither waits for the socket to poll
    // writable: that comes only once the peer has read a good part of what
    // the socket holds, and a peer that reads slowly takes long to do so.
    bool blocking = false;
    while (written < total) {
        if (deadline) {
            if (Common::Time::Now() >= std::max(until, keptUpDeadline())) {
                // The peer took nothing for the time-out, unless a look now
                // finds it has read more since the look before (it reads,
                // only more slowly than the socket drains to writable), or
                // has read all that was written (this side was the late
                // one: stopped a while, or not run). Either way it keeps up
                // as of now, and the time-out starts afresh. (Another thread
                // may have seen it keep up meanwhile, by a look of its own.)
                if (!lookedAtPeer() && Common::Time::Now() >= std::max(until, keptUpDeadline()))
                    break;
                blocking = false;
                continue;
            }
        }
        msghdr message{};
        message.msg_iov = vector;
        message.msg_iovlen = static_cast<size_t>(count);
        // A blocking send waits for room a buffer at a time, each wait within
        // the send time-out, and its bytes count as written only once it
        // returns: given a whole frame, a peer that frees room steadily would
        // keep it going, unseen by every look at the peer, for as long as the
        // frame lasts. It is given a slice of the frame instead.
        iovec slice[kBlockingSendParts];
        if (blocking)
            message.msg_iovlen = sliceOf(vector, count, slice);
        if (blocking)
            message.msg_iov = slice;
        const Common::Time sendBegan = blocking ? Common::Time::Now() : Common::Time();
        ssize_t n = ::sendmsg(m_fd, &message, blocking ? MSG_NOSIGNAL : MSG_DONTWAIT | MSG_NOSIGNAL);
        const int sendError = errno;
        if (blocking && deadline) {
            // A send that waited for room returns within its time-out (one
            // slice at most): one that came back seconds later was stopped
            // with its process (SIGSTOP, a debugger) or not run, and the
            // time it overran is this side's delay, not the peer's.
            const Common::TimeDelta overran = Common::Time::Now() - sendBegan -
                                              Common::TimeDelta::FromMilliseconds(m_sendWaitMs + sendSliceMs());
            if (overran > Common::TimeDelta())
                until = until + overran;
        }
        errno = sendError;
        if (n > 0) {
            size_t done = static_cast<size_t>(n);
            written += done;
            wrote(done);
            // A send that took less than it was given filled the socket:
            // with a deadline the rest waits for room at once, instead of
            // in another send that fails first. A blocking send cut short
            // (by its time-out) waits again after its time-out is checked.
            blocking = false;
            if (written < total && deadline && sendWaitSet(std::max(until, keptUpDeadline())))
                blocking = true;
            // Move the vector past what went out.
            while (count > 0 && done >= vector->iov_len) {
                done -= vector->iov_len;
                ++vector;
                --count;
            }
            if (count > 0) {
                vector->iov_base = static_cast<uint8_t*>(vector->iov_base) + done;
                vector->iov_len -= done;
            }
            continue;
        }
        int error = n < 0 ? errno : EPIPE;
        if (error == EINTR) {
            blocking = false; // the time-out is set anew for what is left
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK)
            throw ConnectionLostException(Socket::errorText(error));
        if (!deadline)
            break;
        const Common::Time due = std::max(until, keptUpDeadline());
        if (Socket::pollTimeout(due) == 0)
            continue; // judged at the loop's start
        if (!blocking && sendWaitSet(due)) {
            blocking = true;
            continue;
        }
        // A wait for room of one slice: the blocking send just made, or,
        // when that came back at once (a socket left non-blocking) or none
        // could be made, poll().
        if (!blocking || Common::Time::Now() - sendBegan < Common::TimeDelta::FromMilliseconds(sendSliceMs() / 2)) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, std::min(Socket::pollTimeout(due), sendSliceMs()));
        }
        // A slice passed without room: the peer may read all the same, too
        // slowly for the socket to take bytes again soon. What it took keeps
        // the wait going (lookedAtPeer), and the send time-out is set for
        // what is left of it.
        lookedAtPeer();
        blocking = false;
    }
    return written;
}

size_t Connection::sliceOf(const iovec* vector, int count, iovec (&slice)[kBlockingSendParts])
{
    size_t parts = 0;
    size_t bytes = 0;
    for (int i = 0; i < count && parts < kBlockingSendParts && bytes < kBlockingSendBytes; ++i) {
        slice[parts] = vector[i];
        slice[parts].iov_len = std::min(vector[i].iov_len, kBlockingSendBytes - bytes);
        bytes += slice[parts].iov_len;
        ++parts;
    }
    return parts;
}

int Connection::lookIntervalMs() const
{
    return static_cast<int>(
        std::min<int64_t>(kLookIntervalMs, std::max<int64_t>(1, m_settings->timeoutMs / kLooksPerTimeout)));
}

int Connection::sendSliceMs() const
{
    return static_cast<int>(std::min<int64_t>(kSendWaitSliceMs, std::max<int64_t>(1, m_settings->timeoutMs / 4)));
}

bool Connection::sendWaitSet(Common::Time deadline)
{
    const int ms = Socket::pollTimeout(deadline);
    if (ms == 0)
        return false;
    // The time-out set before serves while it ends before the deadline and
    // is not much shorter than what is left (up to one slice): the usual
    // large frame then costs no setsockopt. Zero would mean no time-out.
    const int wanted = std::min(ms, sendSliceMs());
    if (m_sendWaitMs > 0 && m_sendWaitMs <= ms && 2 * m_sendWaitMs >= wanted)
        return true;
    timeval limit{wanted / 1000, (wanted % 1000) * 1000};
    if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        m_sendWaitMs = 0;
        return false;
    }
    m_sendWaitMs = wanted;
    return true;
}

void Connection::widenLocalSendBuffer()
{
    int domain = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
        return;
    int bytes = 0;
    length = sizeof bytes;
    // Never narrowed: a system whose default is larger keeps it. A refusal
    // (above the system's maximum) leaves the default, which still works.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, &length) != 0 || bytes >= 2 * kLocalSendBuffer)
        return;
    bytes = kLocalSendBuffer;
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

bool Connection::writeQueued(const Common::Time* deadline)
{
    // Whether the queue went down: calls waiting for room may go on then.
    bool wentDown = false;
    bool empty = false;
    for (;;) {
        Outgoing* head = nullptr;
        {
            Common::ScopedLock lock(m_writeLock);
            empty = m_outQueue.empty();
            if (!empty && !m_writeClosed)
                head = &m_outQueue.front();
        }
        if (!head)
            break;
        // Only the token's holder touches or removes the head.
        iovec part{head->frame.data() + head->offset, head->frame.size() - head->offset};
        size_t n = writeVector(&part, 1, part.iov_len, deadline);
        Outgoing done{ByteBuffer(), 0, Credit(), nullptr};
        bool whole = false;
        {
            Common::ScopedLock lock(m_writeLock);
            head->offset += n;
            m_queuedBytes -= n;
            wentDown = wentDown || n > 0;
            whole = head->offset == head->frame.size();
            if (whole) {
                done = std::move(*head);
                m_outQueue.pop_front();
            }
        }
        if (!whole)
            break;
        // done (and its credit) goes here, outside the lock; the sender of a
        // request learns that it went.
        if (done.listener)
            done.listener->requestDone(true, "");
    }
    if (wentDown)
        resumeInOrder();
    return empty;
}

void Connection::sendFrame(ByteBuffer& frame, Common::Time deadline, const std::vector<Segment>& segments)
{
    size_t total = frame.size();
    for (const Segment& s : segments)
        total += s.size;
    size_t payload = total - wire::kLengthPrefix;
    const int64_t limit = getSendFrameLimit();
    if (static_cast<int64_t>(payload) > limit)
        throw RuntimeException("a frame of " + std::to_string(payload) + " bytes exceeds the frame limit of " +
                               std::to_string(limit) + " bytes");
    wire::putU32(frame.data(), static_cast<uint32_t>(payload));

    takeWriteToken(deadline);
    struct Release {
        Connection* c;
        ~Release() { c->releaseWriteToken(); }
    } release{this};

    if (!isConnected())
        throw ConnectionLostException(lostText());
    // Answers queued before this frame go first.
    if (!writeQueued(&deadline))
        throw TimeOutException("time-out while sending to " + m_peer);

    // The buffer's parts around the segments; on the stack for the usual
    // frame of few segments.
    iovec local[8];
    std::vector<iovec> many;
    iovec* vector = local;
    if (2 * segments.size() + 1 > sizeof local / sizeof local[0]) {
        many.resize(2 * segments.size() + 1);
        vector = many.data();
    }
    int count = 0;
    size_t at = 0;
    for (const Segment& s : segments) {
        if (s.offset > at)
            vector[count++] = iovec{frame.data() + at, s.offset - at};
        if (s.size > 0)
            vector[count++] = iovec{const_cast<uint8_t*>(s.data), s.size};
        at = s.offset;
    }
    if (frame.size() > at)
        vector[count++] = iovec{frame.data() + at, frame.size() - at};
    size_t sent;
    try {
        sent = writeVector(vector, count, total, &deadline);
    } catch (const ConnectionLostException& e) {
        fail(e.what());
        throw ConnectionLostException(lostText());
    }
    if (sent == total)
        return;
    if (sent > 0) {
        fail("sending timed out in the middle of a frame");
        throw ConnectionLostException(lostText());
    }
    throw TimeOutException("time-out while sending to " + m_peer);
}

void Connection::postAnswer(uint64_t callId, ByteBuffer&& frame, Credit credit)
{
    size_t payload = frame.size() - wire::kLengthPrefix;
    const int64_t limit = getSendFrameLimit();
    if (static_cast<int64_t>(payload) > limit) {
        sendFailure(callId, wire::kRemote, 0,
                    "a reply of " + std::to_string(payload) + " bytes exceeds the frame limit of " +
                        std::to_string(limit) + " bytes",
                    std::move(credit));
        return;
    }
    wire::putU32(frame.data(), static_cast<uint32_t>(payload));
    postFrame(std::move(frame), std::move(credit), nullptr);
}

bool Connection::queueRequest(ByteBuffer& frame, const std::vector<Segment>& segments,
                              IQueuedRequestListener* listener)
{
    size_t total = frame.size();
    for (const Segment& s : segments)
        total += s.size;
    const size_t payload = total - wire::kLengthPrefix;
    const int64_t limit = getSendFrameLimit();
    if (static_cast<int64_t>(payload) > limit)
        throw RuntimeException("a frame of " + std::to_string(payload) + " bytes exceeds the frame limit of " +
                               std::to_string(limit) + " bytes");
    // The segments lie in the caller's memory, which is its own again once
    // this returns: the frame waits in one buffer of its own.
    ByteBuffer whole;
    if (segments.empty()) {
        whole = std::move(frame);
    } else {
        whole.reserve(total);
        size_t at = 0;
        for (const Segment& s : segments) {
            whole.append(frame.data() + at, s.offset - at);
            whole.append(s.data, s.size);
            at = s.offset;
        }
        whole.append(frame.data() + at, frame.size() - at);
    }
    wire::putU32(whole.data(), static_cast<uint32_t>(payload));
    if (!isConnected())
        throw ConnectionLostException(lostText());
    return postFrame(std::move(whole), Credit(this, 0), listener);
}

bool Connection::postFrame(ByteBuffer&& frame, Credit credit, IQueuedRequestListener* listener)
{
    size_t sent = 0;
    {
        Common::ScopedLock lock(m_writeLock);
        if (m_writeClosed) {
            if (listener)
                throw ConnectionLostException(lostText());
            return true; // an answer goes with its credit
        }
        if (m_writing || !m_outQueue.empty()) {
            queueLocked(std::move(frame), 0, std::move(credit), listener);
            return false;
        }
        m_writing = true;
    }
    // The usual case: nobody writes and nothing waits, so the frame goes
    // straight out, without the queue.
    bool broken = false;
    try {
        iovec whole{frame.data(), frame.size()};
        sent = writeVector(&whole, 1, frame.size(), nullptr);
    } catch (const std::exception& e) {
        failWrite(e.what());
        sent = frame.size(); // dropped with the connection
        broken = true;
    }
    const bool went = sent == frame.size();
    if (!went) {
        // Its rest goes first: what others queued while it was being
        // written comes after it, not in the middle of it.
        Common::ScopedLock lock(m_writeLock);
        queueLocked(std::move(frame), sent, std::move(credit), listener, true);
    }
    releaseWriteToken();
    if (broken && listener)
        throw ConnectionLostException(lostText());
    return went;
}

void Connection::tellDropped(std::deque<Outgoing>& dropped)
{
    std::string text;
    for (Outgoing& o : dropped) {
        if (!o.listener)
            continue;
        if (text.empty())
            text = lostText();
        o.listener->requestDone(false, text.c_str());
        o.listener = nullptr;
    }
}

void Connection::queueLocked(ByteBuffer&& frame, size_t sent, Credit credit, IQueuedRequestListener* listener,
                             bool begun)
{
    // Counted as in flight while it waits.
    credit.add(frame.size() - sent);
    m_queuedBytes += frame.size() - sent;
    if (m_outQueue.empty()) {
        // A wait for the peer begins: the time-out runs from now, or from
        // when the peer kept up last, whichever is later.
        m_queueBegan = Common::Time::Now();
        m_nextLook = m_queueBegan + Common::TimeDelta::FromMilliseconds(lookIntervalMs());
    }
    if (begun)
        m_outQueue.push_front(Outgoing{std::move(frame), sent, std::move(credit), listener});
    else
        m_outQueue.push_back(Outgoing{std::move(frame), sent, std::move(credit), listener});
    // The holder of the token may be a caller blocked on its own frame: the
    // reader thread watches the queue's deadline.
    if (m_writing && m_outQueue.size() == 1)
        notify(m_readerWake);
}

void Connection::sendFailure(uint64_t callId, uint8_t kind, int32_t code, const std::string& text, Credit credit)
{
    postAnswer(callId, failureFrame(callId, kind, code, text), std::move(credit));
}

ByteBuffer Connection::failureFrame(uint64_t callId, uint8_t kind, int32_t code, const std::string& text)
{
    ByteBuffer frame;
    uint8_t* p = frame.append(wire::kLengthPrefix + 18 + text.size());
    p += wire::kLengthPrefix;
    p[0] = wire::kFailure;
    wire::putU64(p + 1, callId);
    p[9] = kind;
    std::memcpy(p + 10, &code, 4);
    wire::putU32(p + 14, static_cast<uint32_t>(text.size()));
    if (!text.empty())
        std::memcpy(p + 18, text.data(), text.size());
    return frame;
}

void Connection::grant(const std::vector<int>& ids)
{
    if (ids.empty())
        return;
    Common::ScopedLock lock(m_lock);
    if (!m_open)
        return;
    for (int id : ids) {
        if (!m_granted.insert(id).second || !m_core || !m_core->addGrant(id))
            continue;
        // An object of this peer's own (a session): the peer is a client.
        m_peerObjects.insert(id);
        if (!m_client) {
            m_client = true;
            m_core->onClientOpened();
        }
    }
}

void Connection::revoke(int id)
{
    Common::ScopedLock lock(m_lock);
    m_granted.erase(id);
    m_peerObjects.erase(id);
}

Common::Time Connection::idleSince() const
{
    Common::ScopedLock lock(m_lock);
    if (!m_accepted || !m_open)
        return Common::Time();
    IdleClock::Activity activity;
    activity.holdsObjects = !m_peerObjects.empty();
    activity.callsInFlight = m_inFlightCalls > 0 || !m_pending.empty();
    activity.frameInProgress = m_midFrame.load(std::memory_order_acquire);
    // Bytes the peer sent that nobody has read yet (the host is busy, or
    // was stopped for a while): the peer has spoken, whatever the time last
    // heard says. Looked at before that time is read (IdleClock). m_fd is
    // closed only under m_lock.
    activity.bytesToRead = m_fd >= 0 && Socket::hasBytesToRead(m_fd);
    return m_idle.idleSince(activity);
}

ssize_t Connection::readSocket(uint8_t* into, size_t size, int flags)
{
    m_idle.readBegins();
    const ssize_t n = ::recv(m_fd, into, size, flags);
    const int error = errno;
    m_idle.readEnds(n > 0, n > 0 ? Common::Time::Now() : Common::Time());
    errno = error;
    return n;
}

void Connection::budgetGranted()
{
    // Whoever reads next finds the bytes set aside (the eventfds stay open
    // until the destructor, and the budget holds this connection).
    notify(m_readerWake);
    notify(m_callerWake);
}

bool Connection::takeFrameStep()
{
    bool taken = true;
    size_t step = m_frameLength - m_frameHeld;
    if (CoreImpl* core = acquireCore()) {
        FrameBudget& budget = core->frameBudget();
        step = budget.nextStep(m_frameHeld, m_frameLength);
        taken = budget.take(this, step, m_frameLength - m_frameHeld);
        releaseCore();
    }
    if (taken) {
        m_frameHeld += step;
        m_budgetWait = false;
    } else if (!m_budgetWait) {
        m_budgetWait = true;
        LOG4CXX_DEBUG(logger, "a frame of " << m_frameLength << " bytes from " << m_peer << " waits for "
                                            << step << " bytes more at the memory for unfinished frames");
    }
    return taken;
}

void Connection::releaseFrameBudget()
{
    m_frameHeld = 0;
    m_budgetWait = false;
    if (CoreImpl* core = acquireCore()) {
        core->frameBudget().release(this);
        releaseCore();
    }
}

void Connection::checkExportable(ISkeletonObject* object, int id)
{
    Common::ScopedLock lock(m_lock);
    if (!m_core) {
        // An ended connection is let go of by its core: what is wrong is the
        // connection, not the object.
        if (!m_open)
            throw ConnectionLostException("connection to " + m_peer + " lost: " + m_reason);
        throw InvalidUseException("the core of this connection has been shut down");
    }
    m_core->checkActive(object, id);
}

// --- reading ---------------------------------------------------------------

void Connection::recycle(ByteBuffer&& buffer)
{
    if (buffer.capacity() <= kReadChunk || buffer.capacity() > kMaxSpare)
        return;
    ByteBuffer old;
    Common::ScopedLock lock(m_lock);
    if (!m_open)
        return;
    // The smaller spare makes room for a larger buffer.
    ByteBuffer& smaller = m_spare[0].capacity() <= m_spare[1].capacity() ? m_spare[0] : m_spare[1];
    if (buffer.capacity() > smaller.capacity()) {
        old = std::move(smaller);
        smaller = std::move(buffer);
    }
}

ByteBuffer Connection::frameBuffer(size_t size)
{
    ByteBuffer buffer;
    {
        Common::ScopedLock lock(m_lock);
        // The smaller spare that fits.
        ByteBuffer* fit = nullptr;
        for (ByteBuffer& spare : m_spare)
            if (spare.capacity() >= size && (!fit || spare.capacity() < fit->capacity()))
                fit = &spare;
        if (fit)
            buffer = std::move(*fit);
    }
    buffer.resize(size);
    return buffer;
}

void Connection::noteFrameInProgress()
{
    bool paused;
    {
        Common::ScopedLock lock(m_lock);
        paused = m_readPaused;
    }
    const bool unfinished = m_inFrame || m_inEnd > m_inStart;
    // The peer is in the middle of a frame, whatever this side does with it:
    // not idle.
    m_midFrame.store(unfinished, std::memory_order_release);
    // A frame whose reading this side paused (too much in flight) waits on
    // this side: it is timed afresh once reading goes on.
    if (paused || !unfinished) {
        frameEnded();
        m_frameDeadline.store(0, std::memory_order_release);
        return;
    }
    // Waiting for its memory is not the peer's delay either, but only up to
    // a few time-outs in all (see FrameClock).
    const Common::Time deadline = m_frameClock.note(Common::Time::Now(), m_budgetWait);
    const int64_t before = m_frameDeadline.exchange(deadline.ToInternalValue(), std::memory_order_acq_rel);
    // A reader thread asleep until another deadline, or none (a caller read
    // these bytes), wakes to wait until this one instead.
    if (before != deadline.ToInternalValue() && !m_readerReading)
        notify(m_readerWake);
}

void Connection::frameEnded()
{
    m_frameClock.stop();
}

int Connection::readerTimeout(bool& writeOn)
{
    writeOn = false;
    Common::Time now = Common::Time::Now();
    Common::Time until;
    if (const int64_t frameDeadline = m_frameDeadline.load(std::memory_order_acquire)) {
        const Common::Time deadline = Common::Time::FromInternalValue(frameDeadline);
        if (now >= deadline) {
            // Bytes of the peer's waiting in the socket: this side is late,
            // maybe, not the peer. The read turn decides, and gives the
            // frame a fresh time-out when it is so (excuseFrame).
            // One more read turn for each deadline, no more: bytes that
            // keep trickling in do not keep the frame going.
            bool look = false;
            {
                Common::ScopedLock lock(m_lock);
                if (m_lookPending) {
                    look = true; // a read turn for them is on its way
                } else if (m_lookedAt != frameDeadline && Socket::hasBytesToRead(m_fd)) {
                    m_lookedAt = frameDeadline;
                    m_lookPending = true;
                    look = true;
                }
            }
            if (look)
                return 0;
            throw TimeOutException("a frame was left unfinished for the time-out of " +
                                   std::to_string(m_settings->timeoutMs) + " ms");
        }
        until = deadline;
    }
    if (!m_helloSeen.load(std::memory_order_acquire)) {
        if (now >= m_helloDeadline)
            throw RuntimeException("no greeting within the connect time-out of " +
                                   std::to_string(m_settings->connectTimeoutMs) + " ms");
        if (until == Common::Time() || m_helloDeadline < until)
            until = m_helloDeadline;
    }
    // The queue: the peer has the time-out from when it began to wait or
    // last kept up. A reader thread looks at what it took once a second (ten
    // times within a shorter time-out)
    // meanwhile, and the queue is written on when it took some: its socket
    // may take bytes although it does not poll writable yet.
    bool waiting;
    bool look = false;
    Common::Time began;
    {
        Common::ScopedLock lock(m_writeLock);
        waiting = !m_outQueue.empty() && !m_writeClosed;
        began = m_queueBegan;
        if (waiting && now >= m_nextLook) {
            look = true;
            m_nextLook = now + Common::TimeDelta::FromMilliseconds(lookIntervalMs());
        }
    }
    if (waiting) {
        auto due = [&]() {
            return std::max(began, Common::Time::FromInternalValue(m_keptUpAt.load(std::memory_order_acquire))) +
                   Common::TimeDelta::FromMilliseconds(m_settings->timeoutMs);
        };
        if (look || now >= due()) {
            // The peer keeps up when it has read more since the look before
            // (it reads, only more slowly than the socket drains to
            // writable), or has read all that was written (when overdue:
            // this side was the late one, stopped a while, or not run). The
            // time-out starts afresh then, and the queue is written on.
            const Intake intake = lookAtPeer();
            if (intake.tookMore || intake.tookAll) {
                keptUp();
                writeOn = true;
            } else if (Common::Time::Now() >= due()) {
                // (Unless another thread saw it keep up meanwhile.)
                Common::ScopedLock lock(m_writeLock);
                throw TimeOutException("the peer took nothing of what waits for it for " +
                                       std::to_string(m_settings->timeoutMs) + " ms (" +
                                       std::to_string(m_outQueue.size()) + " answers and calls waiting)");
            }
        }
        Common::Time next;
        {
            Common::ScopedLock lock(m_writeLock);
            next = std::min(due(), m_nextLook);
        }
        if (until == Common::Time() || next < until)
            until = next;
    }
    return until == Common::Time() ? -1 : Socket::pollTimeout(until);
}

void Connection::wrote(size_t n)
{
    m_written.fetch_add(n, std::memory_order_acq_rel);
    keptUp();
}

Common::Time Connection::keptUpDeadline() const
{
    return Common::Time::FromInternalValue(m_keptUpAt.load(std::memory_order_acquire)) +
           Common::TimeDelta::FromMilliseconds(m_settings->timeoutMs);
}

Connection::Intake Connection::lookAtPeer()
{
    Intake intake;
    // Written is read before the count: a write between the two then makes
    // the peer look slower than it is, never faster.
    const uint64_t written = m_written.load(std::memory_order_acquire);
    const int64_t unread = m_unread.count();
    if (unread < 0)
        return intake;
    intake.tookAll = unread == 0;
    const uint64_t taken = written > static_cast<uint64_t>(unread) ? written - static_cast<uint64_t>(unread) : 0;
    {
        Common::ScopedLock lock(m_writeLock);
        if (taken > m_takenSeen) {
            m_takenSeen = taken;
            intake.tookMore = true;
        }
    }
    return intake;
}

bool Connection::lookedAtPeer()
{
    const Intake intake = lookAtPeer();
    if (!intake.tookMore && !intake.tookAll)
        return false;
    keptUp();
    return true;
}

void Connection::keptUp()
{
    m_keptUpAt.store(Common::Time::Now().ToInternalValue(), std::memory_order_release);
}

void Connection::writeQueueIfFree()
{
    {
        Common::ScopedLock lock(m_writeLock);
        if (m_writing || m_writeClosed || m_outQueue.empty())
            return; // whoever holds the token writes the queue when it lets go
        m_writing = true;
    }
    releaseWriteToken();
}

void Connection::excuseFrame(size_t got, size_t missing)
{
    // A read that takes the rest of the frame, or a read buffer's worth of
    // it, at once after the frame's deadline has passed shows those bytes
    // waited unread in the socket: the peer sent them, this side did not
    // read them (stopped, or not run). A peer that trickles its frame has
    // its few bytes read the moment they come, and never shows this.
    if (got < std::min(missing, kReadChunk))
        return;
    const int64_t frameDeadline = m_frameDeadline.load(std::memory_order_acquire);
    if (!frameDeadline)
        return;
    const Common::Time now = Common::Time::Now();
    if (now < Common::Time::FromInternalValue(frameDeadline))
        return;
    LOG4CXX_DEBUG(logger, "a frame of " << m_peer << " waited unread past its deadline: a fresh time-out");
    m_frameClock.renew(now);
    m_frameDeadline.store(m_frameClock.note(now, m_budgetWait).ToInternalValue(), std::memory_order_release);
}

bool Connection::takePollTurn()
{
    const std::thread::id self = std::this_thread::get_id();
    Common::ScopedLock lock(m_lock);
    if (m_open && m_poller != std::thread::id() && m_poller != self) {
        // The reader that waits for the socket may have taken its turn
        // while this one was reading, before the frame in progress got its
        // deadline: it looks again, and sleeps until that deadline.
        notify(m_readerWake);
    }
    while (m_open && m_poller != std::thread::id() && m_poller != self)
        m_pollFree.Wait();
    if (!m_open)
        return false;
    // With small frames the turn is left free. The other reader may wait
    // for it (this one took it while frames came large): it is woken now, to
    // wait for the socket too. Left to the next call this one serves, the
    // wake-up would be lost: that call finds no turn held to give up, and
    // may wait for calls that only the other reader is left to read.
    if (m_pollAlone) {
        m_poller = self;
    } else if (m_poller == self) {
        m_poller = std::thread::id();
        m_pollFree.Broadcast();
    }
    return true;
}

void Connection::noteFrameSize(bool large)
{
    if (large == m_largeFrames)
        return;
    m_largeFrames = large;
    Common::ScopedLock lock(m_lock);
    m_pollAlone = large;
}

void Connection::readerMain()
{
    std::string reason;
    Severity severity = kFault;
    try {
        for (;;) {
            if (!takePollTurn())
                break;
            epoll_event events[4];
            bool writeOn = false;
            const int timeout = readerTimeout(writeOn);
            if (writeOn)
                writeQueueIfFree();
            int n = ::epoll_wait(m_readerPoll, events, 4, timeout);
            if (n < 0 && errno != EINTR)
                throw ConnectionLostException(Socket::errorText(errno));
            bool writable = false;
            uint32_t socketEvents = 0;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == m_readerWake)
                    drain(m_readerWake);
                else if (events[i].data.fd == m_writeWatch)
                    writable = true;
                else if (events[i].data.fd == m_fd || events[i].data.fd == m_hangupWatch)
                    socketEvents |= events[i].events;
            }
            if (!isConnected())
                break;
            if (writable)
                writeQueueIfFree();
            if (!readAvailable(socketEvents, true)) {
                // Its requests still in flight are answered first.
                if (inputEnded())
                    continue;
                reason = "the peer closed the connection";
                severity = kOrdinary;
                break;
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown failure while reading";
    }
    if (reason.empty()) {
        reason = "connection closed";
        severity = kOrdinary;
    }
    fail(reason, severity);
    // The other reader may sleep in epoll: it ends too.
    notify(m_readerWake);
    {
        // The last reader out closes the socket and tells the core.
        Common::ScopedLock lock(m_lock);
        if (--m_readers > 0)
            return;
    }
    closeSocket();
    m_readerDone.store(true, std::memory_order_release);
    // The core forgets this connection now, not when the next one comes.
    if (CoreImpl* core = acquireCore()) {
        core->onReaderEnded(this);
        releaseCore();
    }
}

void Connection::closeSocket()
{
    std::deque<Outgoing> dropped;
    std::unique_ptr<WorkerPool::Task> unserved;
    {
        Common::ScopedLock token(m_readLock);
        // Given back below, outside the connection's locks.
        m_frameHeld = 0;
        m_budgetWait = false;
        m_midFrame.store(false, std::memory_order_release);
        Common::ScopedLock writeLock(m_writeLock);
        while (m_writing) {
            ++m_writeWaiters;
            m_writeFree.Wait();
            --m_writeWaiters;
        }
        m_writeClosed = true;
        dropped.swap(m_outQueue);
        m_queuedBytes = 0;
        Common::ScopedLock lock(m_lock);
        for (int* fd : {&m_fd, &m_writeWatch, &m_hangupWatch}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        // A frame cut off by the end: its memory goes now.
        m_frame = ByteBuffer();
        m_inFrame = false;
        for (ByteBuffer& spare : m_spare)
            spare = ByteBuffer();
        unserved = std::move(m_deferred);
    }
    // No reading takes bytes from the budget after this (m_fd is closed):
    // what the frame held, or was set aside for it in line, goes back.
    if (CoreImpl* core = acquireCore()) {
        core->frameBudget().release(this);
        releaseCore();
    }
    // The senders of requests that waited learn they are dropped; calls
    // that waited for room in the queue run on (their answers go).
    tellDropped(dropped);
    resumeInOrder();
    // dropped and unserved (and the credits they hold) go here, outside the
    // locks.
}

ssize_t Connection::receive(uint8_t* into, size_t size)
{
    if (m_drained)
        return 0;
    for (;;) {
        const ssize_t n = readSocket(into, size, MSG_DONTWAIT);
        if (n > 0) {
            // A request kept back waits no longer than the frames already
            // read: it goes before those these bytes bring.
            postDeferred();
            // Fewer bytes than asked for do not show the socket empty: a
            // read stops before an out-of-band mark once it has taken any,
            // and on a Unix socket right after bytes that carried
            // descriptors, with the bytes behind left in the socket and no
            // edge to come for them. Only a read that finds nothing does.
            return n;
        }
        if (n == 0)
            return -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_drained = true;
            return 0;
        }
        if (errno != EINTR)
            throw ConnectionLostException(Socket::errorText(errno));
    }
}

ssize_t Connection::receiveWaiting(uint8_t* into, size_t size)
{
    if (!m_waitInFrames || !m_readerReading || !m_helloSeen.load(std::memory_order_relaxed) ||
        Common::Time::Now() >= m_waitUntil)
        return 0;
    {
        // Answers the socket did not take are the reader's to write when it
        // takes them again, which it learns in epoll.
        Common::ScopedLock lock(m_writeLock);
        if (!m_outQueue.empty())
            return 0;
    }
    postDeferred();
    for (;;) {
        const ssize_t n = readSocket(into, size, 0);
        if (n > 0) {
            // As in receive(): more may wait behind these bytes, which the
            // next read takes or finds the socket empty.
            m_drained = false;
            return n;
        }
        if (n == 0)
            return -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0; // the slice is over
        if (errno != EINTR)
            throw ConnectionLostException(Socket::errorText(errno));
    }
}

bool Connection::readAvailable(uint32_t socketEvents, bool mayServe)
{
    std::unique_ptr<ServeTask> last;
    bool open;
    if (mayServe && m_tokenWanted.load(std::memory_order_acquire)) {
        // A reader thread that has just given the token back would
        // otherwise take it again before the waiting caller wakes, turn
        // after turn, while the peer keeps sending.
        Common::ScopedLock lock(m_lock);
        while (m_open && m_tokenWanted.load(std::memory_order_acquire))
            m_pollFree.Wait();
    }
    if (!mayServe)
        m_tokenWanted.store(true, std::memory_order_release);
    {
        Common::ScopedLock token(m_readLock);
        if (!mayServe) {
            m_tokenWanted.store(false, std::memory_order_release);
            Common::ScopedLock lock(m_lock);
            m_pollFree.Broadcast();
        }
        if (m_fd < 0)
            return false;
        if (socketEvents)
            m_drained = false;
        {
            // Woken to read bytes that wait past the frame's deadline.
            Common::ScopedLock lock(m_lock);
            if (m_lookPending) {
                m_lookPending = false;
                m_drained = false;
            }
        }
        m_readerReading = mayServe;
        // The read token goes back within about two slices: a caller that
        // waits for it (to read its reply itself) keeps to its deadline.
        const Common::Time now = Common::Time::Now();
        if (mayServe && m_waitInFrames)
            m_waitUntil = now + Common::TimeDelta::FromMilliseconds(kFrameWaitSliceMs);
        m_turnUntil = now + Common::TimeDelta::FromMilliseconds(2 * kFrameWaitSliceMs);
        try {
            open = readAvailableLocked();
        } catch (...) {
            // Served like the requests before it: it came before the fault.
            postDeferred();
            throw;
        }
        noteFrameInProgress();
        last = std::move(m_deferred);
    }
    if (last)
        dispatch(std::move(last), mayServe && open);
    return open;
}

void Connection::postDeferred()
{
    if (!m_deferred)
        return;
    std::unique_ptr<WorkerPool::Task> refused;
    if (CoreImpl* core = acquireCore()) {
        refused = core->post(std::move(m_deferred));
        releaseCore();
    }
    // A task refused by a stopping pool, or left without a core, goes here
    // (outside the core's use; its credit is returned).
    m_deferred.reset();
}

bool Connection::beginServing(CoreImpl* core)
{
    {
        Common::ScopedLock lock(m_lock);
        if (!m_open || m_serving)
            return false;
        if (m_partnerStarted) {
            m_serving = true;
            return true;
        }
        m_partnerStarted = true;
        ++m_readers;
    }
    // The second reader, which waits for the socket while this one serves.
    std::thread partner;
    try {
        Common::SmartPtr<Connection> self(this);
        partner = ThreadSupport::start(core, "tulk-reader", [self]() { self->readerMain(); });
    } catch (const std::exception& e) {
        // Requests then all go through the pool.
        LOG4CXX_WARN(logger, "serving " << m_peer << " through the pool only: " << e.what());
        Common::ScopedLock lock(m_lock);
        --m_readers;
        return false;
    }
    Common::ScopedLock lock(m_lock);
    m_partner = std::move(partner);
    // The new reader may have taken the turn already.
    if (m_serving)
        return false;
    m_serving = true;
    return true;
}

void Connection::dispatch(std::unique_ptr<ServeTask> task, bool mayServe)
{
    WorkerPool::Lease lease;
    std::unique_ptr<WorkerPool::Task> refused;
    {
        CoreImpl* core = acquireCore();
        if (!core)
            return; // the core is gone: the task (and its credit) goes
        if (mayServe && beginServing(core)) {
            lease = core->lend();
            if (!lease) {
                Common::ScopedLock lock(m_lock);
                m_serving = false;
            }
        }
        if (!lease)
            refused = core->post(std::move(task));
        releaseCore();
    }
    if (!lease)
        return; // refused goes here, outside the core's use
    bool deadline;
    {
        Common::ScopedLock lock(m_writeLock);
        deadline = !m_outQueue.empty();
    }
    // The other reader may sleep without the outbound queue's deadline: it
    // looks again.
    if (deadline)
        notify(m_readerWake);
    {
        // The other reader waits for the socket while this one serves.
        Common::ScopedLock lock(m_lock);
        if (m_poller == std::this_thread::get_id()) {
            m_poller = std::thread::id();
            m_pollFree.Signal();
        }
    }
    // No core use is held across the call: it may shut the core down. The
    // answer waits until this reader has left the serving state and the
    // worker is back: the peer's next request, which the answer may bring
    // at once, then finds the other reader free to serve it in place rather
    // than a worker to wake, or both readers serving.
    HeldAnswer answer;
    task->holdAnswer(&answer);
    lease.run(std::move(task));
    lease = WorkerPool::Lease();
    {
        Common::ScopedLock lock(m_lock);
        m_serving = false;
    }
    if (answer.held)
        postAnswer(answer.callId, std::move(answer.frame), std::move(answer.credit));
}

bool Connection::readAvailableLocked()
{
    bool received = false;
    // Before each read after the first: a peer that sends without a pause
    // would otherwise keep the token here for good. The bytes left are read
    // by whoever the wake-up reaches.
    auto turnOver = [&]() {
        if (!received || m_drained || Common::Time::Now() < m_turnUntil)
            return false;
        notify(m_readerWake);
        return true;
    };
    for (;;) {
        // Over the bounds nothing more is read; the last credit returned
        // wakes the readers again.
        if (overInFlightLimit())
            return true;
        if (m_inFrame) {
            if (m_frameGot == m_frame.size()) {
                // The memory it took so far is full: the next step, in its
                // turn (the bytes stay in the socket until then).
                if (!takeFrameStep()) {
                    m_drained = false;
                    return true;
                }
                m_frame.resize(m_frameHeld);
            }
            if (turnOver())
                return true;
            received = true;
            // A frame larger than the buffer: straight into its own memory.
            ssize_t n = receive(m_frame.data() + m_frameGot, m_frame.size() - m_frameGot);
            if (n == 0)
                n = receiveWaiting(m_frame.data() + m_frameGot, m_frame.size() - m_frameGot);
            if (n < 0)
                throw ConnectionLostException("the peer closed the connection in the middle of a frame");
            if (n == 0)
                return true;
            excuseFrame(static_cast<size_t>(n), m_frameLength - m_frameGot);
            m_frameGot += static_cast<size_t>(n);
            if (m_frameGot == m_frameLength) {
                m_inFrame = false;
                // Finished: its memory counts as the request's from now on.
                releaseFrameBudget();
                frameEnded();
                ByteBuffer frame(std::move(m_frame));
                handleFrame(frame);
            }
            continue;
        }
        size_t buffered = m_inEnd - m_inStart;
        if (buffered >= wire::kLengthPrefix) {
            uint32_t length = wire::getU32(m_in.data() + m_inStart);
            if (length == 0)
                throw RuntimeException("malformed frame: empty frame");
            // Checked before anything is allocated for it.
            if (length > static_cast<uint64_t>(m_settings->maxFrameSize))
                throw RuntimeException("malformed frame: a frame of " + std::to_string(length) +
                                       " bytes exceeds the frame limit of " +
                                       std::to_string(m_settings->maxFrameSize) + " bytes");
            size_t whole = wire::kLengthPrefix + length;
            if (buffered >= whole) {
                noteFrameSize(false);
                ByteBuffer frame;
                frame.resize(length);
                std::memcpy(frame.data(), m_in.data() + m_inStart + wire::kLengthPrefix, length);
                m_inStart += whole;
                frameEnded();
                handleFrame(frame);
                continue;
            }
            if (whole > m_in.size()) {
                // Its memory is taken in steps as its bytes come, the first
                // one now, each in its turn: until then its head stays in the
                // buffer and the socket is not read (the turn wakes the
                // readers, and the socket is read on then).
                m_frameLength = length;
                if (!takeFrameStep()) {
                    m_drained = false;
                    return true;
                }
                noteFrameSize(true);
                m_frame = frameBuffer(m_frameHeld);
                m_frameGot = buffered - wire::kLengthPrefix;
                std::memcpy(m_frame.data(), m_in.data() + m_inStart + wire::kLengthPrefix, m_frameGot);
                m_inStart = m_inEnd = 0;
                m_inFrame = true;
                continue;
            }
        }
        // More bytes are needed in the buffer.
        if (turnOver())
            return true;
        received = true;
        if (m_inStart > 0) {
            std::memmove(m_in.data(), m_in.data() + m_inStart, buffered);
            m_inStart = 0;
            m_inEnd = buffered;
        }
        // At a frame's start while frames come large, only its head: the
        // rest goes straight into the frame's own memory, not through the
        // buffer and a copy.
        size_t room = m_in.size() - m_inEnd;
        if (m_largeFrames && buffered == 0)
            room = std::min(room, kLargeFrameHead);
        ssize_t n = receive(m_in.data() + m_inEnd, room);
        if (n < 0) {
            if (m_inEnd > m_inStart)
                throw ConnectionLostException("the peer closed the connection in the middle of a frame");
            return false;
        }
        if (n == 0)
            return true;
        if (buffered > 0) {
            // The head of a frame in progress: what it still misses, when
            // its length is there already.
            const size_t missing = buffered >= wire::kLengthPrefix
                                       ? wire::kLengthPrefix + wire::getU32(m_in.data()) - buffered
                                       : kReadChunk;
            excuseFrame(static_cast<size_t>(n), missing);
        }
        m_inEnd += static_cast<size_t>(n);
    }
}

void Connection::handleFrame(ByteBuffer& frame)
{
    wire::ParsedFrame header;
    std::string error = wire::parseFrame(frame.data(), frame.size(), header);
    if (!error.empty())
        throw RuntimeException("malformed frame: " + error);
    if (!m_helloSeen.load(std::memory_order_relaxed)) {
        if (header.kind != wire::kHello)
            throw RuntimeException("malformed frame: the peer did not greet first");
        if (header.version != wire::kProtocolVersion)
            throw RuntimeException("the peer speaks protocol version " + std::to_string(header.version) +
                                   ", this side version " + std::to_string(wire::kProtocolVersion));
        const std::string tooSmall = wire::frameLimitProblem(header.frameLimit);
        if (!tooSmall.empty())
            throw RuntimeException("the peer's greeting said " + tooSmall);
        m_peerFrameLimit.store(header.frameLimit, std::memory_order_release);
        m_helloSeen.store(true, std::memory_order_release);
        markGreeted();
        return;
    }
    switch (header.kind) {
    case wire::kRequest:
        handleRequest(header, frame);
        break;
    case wire::kLookup:
        handleLookup(header);
        break;
    case wire::kReply:
    case wire::kFailure:
    case wire::kLookupReply:
        deliver(header, frame);
        break;
    default:
        throw RuntimeException("malformed frame: unexpected greeting");
    }
}

void Connection::handleRequest(const wire::ParsedFrame& header, ByteBuffer& frame)
{
    const bool twoWay = (header.flags & wire::kFlagTwoWay) != 0;
    Credit credit(this, frame.size());
    bool granted;
    {
        Common::ScopedLock lock(m_lock);
        granted = m_granted.count(header.objectId) != 0;
    }
    std::unique_ptr<WorkerPool::Task> dropped;
    bool served = false;
    if (CoreImpl* core = granted ? acquireCore() : nullptr) {
        Common::SmartPtr<ISkeletonObject> object = core->findServed(header.objectId);
        if (object) {
            served = true;
            std::unique_ptr<ServeTask> task(new ServeTask(this, core, object, std::move(frame), header, std::move(credit)));
            // The task holds the object now; letting go of this reference
            // before the task can run means it is never the last one, so
            // the object is never destroyed while the read token is held.
            object = nullptr;
            if (settings().serialPerConnection) {
                // One at a time in arrival order: the queue's runner serves it.
                dropped = queueInOrder(core, std::move(task), twoWay);
            } else {
                // Kept back until the reading ends (see dispatch); the one
                // kept before goes to the pool first.
                if (m_deferred)
                    dropped = core->post(std::move(m_deferred));
                m_deferred = std::move(task);
            }
        }
        releaseCore();
    }
    // A task the shutting-down pool refused goes here, outside every lock
    // and after the last use of the core pointer.
    dropped.reset();
    if (!served && twoWay)
        sendFailure(header.callId, wire::kRemoteNullPointer, 0,
                    "object " + std::to_string(header.objectId) + " is not served to this connection",
                    std::move(credit));
}

void Connection::handleLookup(const wire::ParsedFrame& header)
{
    Credit credit(this, 0);
    int id = 0;
    if (CoreImpl* core = acquireCore()) {
        id = core->findNamed(header.text);
        releaseCore();
    }
    if (id)
        grant(std::vector<int>(1, id));
    ByteBuffer frame;
    uint8_t* p = frame.append(wire::kLengthPrefix + 13) + wire::kLengthPrefix;
    p[0] = wire::kLookupReply;
    wire::putU64(p + 1, header.callId);
    std::memcpy(p + 9, &id, 4);
    postAnswer(header.callId, std::move(frame), std::move(credit));
}

void Connection::deliver(const wire::ParsedFrame& header, ByteBuffer& frame)
{
    std::shared_ptr<PendingCall> call;
    bool direct = false;
    {
        Common::ScopedLock lock(m_lock);
        auto it = m_pending.find(header.callId);
        if (it == m_pending.end())
            return; // its caller gave up waiting: a late answer is dropped
        call = it->second;
        direct = call.get() == m_directCall && m_directAsleep;
        if (call->lookup != (header.kind == wire::kLookupReply))
            throw RuntimeException("malformed frame: answer of the wrong kind for call " +
                                   std::to_string(header.callId));
        switch (header.kind) {
        case wire::kReply:
            call->frame = std::move(frame);
            call->bodyOffset = header.bodyOffset;
            call->bodySize = header.bodySize;
            call->state = PendingCall::kAnswered;
            break;
        case wire::kFailure:
            call->failureKind = header.failureKind;
            call->code = header.code;
            call->text = header.text;
            call->state = PendingCall::kFailed;
            break;
        default:
            call->objectId = header.objectId;
            call->state = PendingCall::kAnswered;
            break;
        }
        m_pending.erase(it);
    }
    // Woken after the lock is released, so the caller does not run only to
    // block on it. A direct caller waits in epoll instead; another thread
    // that read its answer wakes it there.
    call->wakeup.signal();
    if (direct)
        notify(m_callerWake);
}

} // namespace impl
} // namespace TULK
