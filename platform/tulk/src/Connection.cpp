#include "Connection.h"

#include "CoreImpl.h"
#include "ObjectRegister.h"
#include "PacketReader.h"
#include "PacketWriter.h"
#include "Socket.h"
#include "ThreadSupport.h"
#include "WorkerPool.h"

#include "TULK/Exceptions.h"
#include "TULK/Object.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {
const size_t kReadChunk = 64 * 1024;
// The longest a direct caller sleeps before it looks at its call again: a
// bound on what a missed wake-up could cost, never reached in normal work.
const int kDirectWaitSliceMs = 50;
const size_t kReplyPrefix = wire::kLengthPrefix + wire::kReplyHeader;
} // namespace

// A served call, run by a worker of the core's pool. It holds the connection,
// the object and the request frame for as long as the call runs.
class Connection::ServeTask : public WorkerPool::Task {
public:
    ServeTask(Connection* connection, Common::SmartPtr<ISkeletonObject> object, ByteBuffer frame,
              const wire::ParsedFrame& header)
        : m_connection(connection), m_object(std::move(object)), m_frame(std::move(frame)), m_header(header)
    {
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

private:
    void serve();

    Common::SmartPtr<Connection> m_connection;
    Common::SmartPtr<ISkeletonObject> m_object;
    ByteBuffer m_frame;
    wire::ParsedFrame m_header;
};

void Connection::ServeTask::serve()
{
    Connection& c = *m_connection;
    CoreImpl* core = c.core();
    if (!core)
        return;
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
        c.sendFailure(m_header.callId, failure, code, text);
        return;
    }
    ByteBuffer& frame = writer.buffer();
    frame.data()[wire::kLengthPrefix] = wire::kReply;
    wire::putU64(frame.data() + wire::kLengthPrefix + 1, m_header.callId);
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(c.settings().timeoutMs);
    try {
        c.grant(writer.exportedIds());
        c.sendFrame(frame, deadline);
    } catch (const ConnectionLostException&) {
    } catch (const TimeOutException&) {
    } catch (const std::exception& e) {
        // The reply does not fit into a frame.
        c.sendFailure(m_header.callId, wire::kRemote, 0, e.what());
    }
}

Connection::Connection(CoreImpl* core, std::shared_ptr<const CoreSettings> settings, int fd, const std::string& peer)
    : m_settings(std::move(settings)), m_peer(peer), m_fd(fd), m_readerPoll(-1), m_readerWake(-1), m_callerPoll(-1),
      m_callerWake(-1), m_core(core), m_coreUsers(0), m_coreIdle(&m_lock), m_open(true), m_nextCallId(0), m_directCall(nullptr), m_directAsleep(false), m_writeFree(&m_writeLock),
      m_writing(false), m_writeWaiters(0), m_readerDone(false), m_helloSeen(false), m_inStart(0), m_inEnd(0),
      m_frameGot(0), m_inFrame(false), m_drained(false)
{
}

Connection::~Connection()
{
    joinReader();
    for (int fd : {m_fd, m_readerPoll, m_readerWake, m_callerPoll, m_callerWake})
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
    fail("connection closed by this side");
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

void Connection::start()
{
    try {
        m_readerWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_callerWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_readerPoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_callerPoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_readerWake < 0 || m_callerWake < 0 || m_readerPoll < 0 || m_callerPoll < 0)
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
        if (::epoll_ctl(m_callerPoll, EPOLL_CTL_ADD, m_fd, &socketEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_fd, &socketEvent) != 0 ||
            ::epoll_ctl(m_callerPoll, EPOLL_CTL_ADD, m_callerWake, &callerWakeEvent) != 0 ||
            ::epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_readerWake, &readerWakeEvent) != 0)
            throw RuntimeException("cannot set up the connection to " + m_peer + ": " + Socket::errorText(errno));
        m_in.resize(kReadChunk);

        ByteBuffer hello;
        uint8_t* p = hello.append(wire::kLengthPrefix + wire::kHelloSize);
        p[4] = wire::kHello;
        wire::putU32(p + 5, wire::kMagic);
        wire::putU16(p + 9, wire::kProtocolVersion);
        wire::putU16(p + 11, 0);
        sendFrame(hello, Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_settings->connectTimeoutMs));

        Common::SmartPtr<Connection> self(this);
        m_reader = ThreadSupport::start(core(), "tulk-reader", [self]() { self->readerMain(); });
    } catch (const std::exception& e) {
        fail(e.what());
        closeSocket();
        m_readerDone.store(true, std::memory_order_release);
        throw;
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

void Connection::fail(const std::string& reason)
{
    std::map<uint64_t, std::shared_ptr<PendingCall>> lost;
    {
        Common::ScopedLock lock(m_lock);
        if (!m_open)
            return;
        m_open = false;
        m_reason = reason;
        for (auto& entry : m_pending)
            entry.second->state = PendingCall::kLost;
        lost.swap(m_pending);
        m_granted.clear();
        // The socket stays open (only shut down) until the reader is done
        // with it, so its number cannot be reused under a writer.
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_core)
            m_core->onConnectionClosed();
    }
    for (auto& entry : lost)
        entry.second->wakeup.signal();
    notify(m_callerWake);
    notify(m_readerWake);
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
}

std::shared_ptr<Connection::PendingCall> Connection::beginCall(bool lookup, uint64_t& callId)
{
    auto call = std::make_shared<PendingCall>(lookup);
    {
        Common::ScopedLock lock(m_lock);
        if (m_open) {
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
        for (int i = 0; i < n; ++i)
            if (events[i].data.fd == m_callerWake)
                drain(m_callerWake);
        try {
            if (!readAvailable())
                fail("the peer closed the connection");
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

void Connection::sendFrame(ByteBuffer& frame, Common::Time deadline)
{
    size_t payload = frame.size() - wire::kLengthPrefix;
    if (static_cast<int64_t>(payload) > m_settings->maxFrameSize)
        throw RuntimeException("a frame of " + std::to_string(payload) + " bytes exceeds the frame limit of " +
                               std::to_string(m_settings->maxFrameSize) + " bytes");
    wire::putU32(frame.data(), static_cast<uint32_t>(payload));

    {
        Common::ScopedLock lock(m_writeLock);
        while (m_writing) {
            ++m_writeWaiters;
            bool timedOut = m_writeFree.WaitForTimeout(deadline);
            --m_writeWaiters;
            if (timedOut && m_writing)
                throw TimeOutException("time-out while waiting to send to " + m_peer);
        }
        m_writing = true;
    }
    struct Release {
        Connection* c;
        ~Release()
        {
            Common::ScopedLock lock(c->m_writeLock);
            c->m_writing = false;
            if (c->m_writeWaiters > 0)
                c->m_writeFree.Signal();
        }
    } release{this};

    if (!isConnected() || m_fd < 0)
        throw ConnectionLostException(lostText());
    const uint8_t* data = frame.data();
    size_t size = frame.size();
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(m_fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        int error = n < 0 ? errno : EPIPE;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            pollfd p{m_fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, Socket::pollTimeout(deadline));
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
            if (sent > 0)
                fail("sending timed out in the middle of a frame");
            throw TimeOutException("time-out while sending to " + m_peer);
        }
        fail(Socket::errorText(error));
        throw ConnectionLostException(lostText());
    }
}

void Connection::sendFailure(uint64_t callId, uint8_t kind, int32_t code, const std::string& text)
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
    try {
        sendFrame(frame, Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_settings->timeoutMs));
    } catch (...) {
    }
}

void Connection::grant(const std::vector<int>& ids)
{
    if (ids.empty())
        return;
    Common::ScopedLock lock(m_lock);
    if (m_open)
        m_granted.insert(ids.begin(), ids.end());
}

void Connection::revoke(int id)
{
    Common::ScopedLock lock(m_lock);
    m_granted.erase(id);
}

void Connection::checkExportable(ISkeletonObject* object, int id)
{
    Common::ScopedLock lock(m_lock);
    if (!m_core)
        throw InvalidUseException("the core of this connection has been shut down");
    m_core->checkActive(object, id);
}

// --- reading ---------------------------------------------------------------

void Connection::readerMain()
{
    std::string reason;
    try {
        for (;;) {
            epoll_event events[4];
            int n = ::epoll_wait(m_readerPoll, events, 4, -1);
            if (n < 0 && errno != EINTR)
                throw ConnectionLostException(Socket::errorText(errno));
            for (int i = 0; i < n; ++i)
                if (events[i].data.fd == m_readerWake)
                    drain(m_readerWake);
            if (!isConnected())
                break;
            if (!readAvailable()) {
                reason = "the peer closed the connection";
                break;
            }
        }
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown failure while reading";
    }
    fail(reason.empty() ? "connection closed" : reason);
    closeSocket();
    m_readerDone.store(true, std::memory_order_release);
}

void Connection::closeSocket()
{
    Common::ScopedLock token(m_readLock);
    Common::ScopedLock writeLock(m_writeLock);
    while (m_writing) {
        ++m_writeWaiters;
        m_writeFree.Wait();
        --m_writeWaiters;
    }
    Common::ScopedLock lock(m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ssize_t Connection::receive(uint8_t* into, size_t size)
{
    if (m_drained)
        return 0;
    for (;;) {
        ssize_t n = ::recv(m_fd, into, size, MSG_DONTWAIT);
        if (n > 0) {
            m_drained = static_cast<size_t>(n) < size;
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

bool Connection::readAvailable()
{
    Common::ScopedLock token(m_readLock);
    if (m_fd < 0)
        return false;
    m_drained = false;
    return readAvailableLocked();
}

bool Connection::readAvailableLocked()
{
    for (;;) {
        if (m_inFrame) {
            // A frame larger than the buffer: straight into its own memory.
            ssize_t n = receive(m_frame.data() + m_frameGot, m_frame.size() - m_frameGot);
            if (n < 0)
                throw ConnectionLostException("the peer closed the connection in the middle of a frame");
            if (n == 0)
                return true;
            m_frameGot += static_cast<size_t>(n);
            if (m_frameGot == m_frame.size()) {
                m_inFrame = false;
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
                ByteBuffer frame;
                frame.resize(length);
                std::memcpy(frame.data(), m_in.data() + m_inStart + wire::kLengthPrefix, length);
                m_inStart += whole;
                handleFrame(frame);
                continue;
            }
            if (whole > m_in.size()) {
                m_frame = ByteBuffer();
                m_frame.resize(length);
                m_frameGot = buffered - wire::kLengthPrefix;
                std::memcpy(m_frame.data(), m_in.data() + m_inStart + wire::kLengthPrefix, m_frameGot);
                m_inStart = m_inEnd = 0;
                m_inFrame = true;
                continue;
            }
        }
        // More bytes are needed in the buffer.
        if (m_inStart > 0) {
            std::memmove(m_in.data(), m_in.data() + m_inStart, buffered);
            m_inStart = 0;
            m_inEnd = buffered;
        }
        ssize_t n = receive(m_in.data() + m_inEnd, m_in.size() - m_inEnd);
        if (n < 0) {
            if (m_inEnd > m_inStart)
                throw ConnectionLostException("the peer closed the connection in the middle of a frame");
            return false;
        }
        if (n == 0)
            return true;
        m_inEnd += static_cast<size_t>(n);
    }
}

void Connection::handleFrame(ByteBuffer& frame)
{
    wire::ParsedFrame header;
    std::string error = wire::parseFrame(frame.data(), frame.size(), header);
    if (!error.empty())
        throw RuntimeException("malformed frame: " + error);
    if (!m_helloSeen) {
        if (header.kind != wire::kHello)
            throw RuntimeException("malformed frame: the peer did not greet first");
        if (header.version != wire::kProtocolVersion)
            throw RuntimeException("the peer speaks protocol version " + std::to_string(header.version) +
                                   ", this side version " + std::to_string(wire::kProtocolVersion));
        m_helloSeen = true;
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
            std::unique_ptr<WorkerPool::Task> task(new ServeTask(this, object, std::move(frame), header));
            // The task holds the object now; letting go of this reference
            // before the task can run means it is never the last one, so
            // the object is never destroyed on a reading thread.
            object = nullptr;
            dropped = core->post(std::move(task));
        }
        releaseCore();
    }
    // A task the shutting-down pool refused goes here, outside every lock
    // and after the last use of the core pointer.
    dropped.reset();
    if (!served && twoWay)
        sendFailure(header.callId, wire::kRemoteNullPointer, 0,
                    "object " + std::to_string(header.objectId) + " is not served to this connection");
}

void Connection::handleLookup(const wire::ParsedFrame& header)
{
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
    try {
        sendFrame(frame, Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_settings->timeoutMs));
    } catch (const TimeOutException&) {
    }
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
