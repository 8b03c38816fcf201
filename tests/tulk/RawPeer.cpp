/*
 * Plays the far end of a TULK connection with plain sockets, so that tests choose the exact bytes
 * sent and when to read. The raw builders nest: integers are joined into a payload, and frame puts
 * the length in front. A RawPeer gets its descriptor from connectTo or RawHost::accept, greets,
 * then exchanges frames; readFrame and the greeting and look-up calls built on it wait through
 * readExact, which bounds the time. PacedReader instead drains a borrowed socket on its own thread
 * and shares the bytes under a lock, so nothing else should read that socket meanwhile.
 */
#include "RawPeer.h"

#include "TulkFixture.h"

#include "CoreImpl.h"

#include "Common/Time.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace wire = TULK::impl::wire;

namespace TulkTest {

namespace raw {

std::string u8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string u16(uint16_t v)
{
    std::string s(2, '\0');
    wire::putU16(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}
std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    wire::putU32(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}
std::string u64(uint64_t v)
{
    std::string s(8, '\0');
    wire::putU64(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}
// The length counts the payload alone, not its own four bytes: a look-up of "ab" has a payload of
// 1 + 8 + 4 + 2 = 15 bytes and goes out as 19.
std::string frame(const std::string& payload) { return u32(static_cast<uint32_t>(payload.size())) + payload; }
std::string hello(uint32_t magic, uint16_t version, uint16_t frameKiB)
{
    return frame(u8(wire::kHello) + u32(magic) + u16(version) + u16(frameKiB));
}
std::string field(uint8_t type, uint32_t id, const std::string& payload)
{
    return u8(type) + u32(id) + u32(static_cast<uint32_t>(payload.size())) + payload;
}
// The body follows 18 bytes of header: kind 1, flags 1, call id 8, object 4, method 4. It is
// appended as given, so a test can pass fields that do not parse.
std::string request(uint64_t callId, int32_t object, int32_t method, const std::string& body, uint8_t flags)
{
    return frame(u8(wire::kRequest) + u8(flags) + u64(callId) + u32(static_cast<uint32_t>(object)) +
                 u32(static_cast<uint32_t>(method)) + body);
}
std::string lookup(uint64_t callId, const std::string& name)
{
    return frame(u8(wire::kLookup) + u64(callId) + u32(static_cast<uint32_t>(name.size())) + name);
}

} // namespace raw

RawPeer::~RawPeer()
{
    close();
}

RawPeer& RawPeer::operator=(RawPeer&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the test for
        // self-assignment keeps that from closing the very one being moved.
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void RawPeer::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the peer as empty, so that the destructor after an explicit close does not close a
    // number the process may have reused since.
    m_fd = -1;
}

RawPeer RawPeer::connectTo(const std::string& url)
{
    int fd;
    int rc;
    if (url.compare(0, 7, "unix://") == 0) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = url.substr(7);
        std::memcpy(addr.sun_path, path.data(), path.size());
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        // tcp://127.0.0.1:<port>
        size_t colon = url.rfind(':');
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Only the port is taken from the URL; the address connected to is the loopback one,
        // whatever host the URL names.
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(colon + 1))));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    CPPUNIT_ASSERT_EQUAL_MESSAGE("connect to " + url, 0, rc);
    return RawPeer(fd);
}

bool RawPeer::send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the other side has closed would raise
        // SIGPIPE and end the whole test process instead of returning an error.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

size_t RawPeer::sendSome(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A full socket buffer shows as EAGAIN and ends the loop. The count returned may fall in
        // the middle of a frame, so a caller that goes on must resume from that byte.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

bool RawPeer::greet(uint16_t frameKiB)
{
    std::string payload;
    return send(raw::hello(wire::kMagic, wire::kProtocolVersion, frameKiB)) && readFrame(payload) && payload.size() == wire::kHelloSize &&
           static_cast<uint8_t>(payload[0]) == wire::kHello;
}

RawPeer::Answer RawPeer::greetOrRefused(std::string& refusal, uint16_t frameKiB)
{
    std::string payload;
    if (!send(raw::hello(wire::kMagic, wire::kProtocolVersion, frameKiB)) || !readFrame(payload) || payload.empty())
        return kNoAnswer;
    if (payload.size() == wire::kHelloSize && static_cast<uint8_t>(payload[0]) == wire::kHello)
        return kServed;
    // A failure frame: kind, call id (8), failure kind, code (4), length (4).
    if (static_cast<uint8_t>(payload[0]) != wire::kFailure || payload.size() < 18)
        return kNoAnswer;
    // The text starts after 1 + 8 + 1 + 4 + 4 = 18 bytes and runs to the end of the frame; the
    // length field before it is not consulted.
    refusal = payload.substr(18);
    return kRefused;
}

int RawPeer::lookUp(const std::string& name, uint16_t frameKiB)
{
    return greet(frameKiB) ? lookUpAgain(name) : -1;
}

int RawPeer::lookUpAgain(const std::string& name)
{
    std::string payload;
    // An answer with an object id is 13 bytes: kind 1, call id 8, object id 4, hence the read at
    // offset 9. A frame of another size, such as a longer failure, gives -1.
    if (!send(raw::lookup(1, name)) || !readFrame(payload) || payload.size() != 13)
        return -1;
    return wire::getI32(reinterpret_cast<const uint8_t*>(payload.data()) + 9);
}

bool RawPeer::readFrame(std::string& payload, int timeoutMs)
{
    std::string prefix;
    if (!readExact(4, prefix, timeoutMs))
        return false;
    // The prefix and the payload each get the full timeoutMs, so one frame may take up to about
    // twice that.
    return readExact(wire::getU32(reinterpret_cast<const uint8_t*>(prefix.data())), payload, timeoutMs);
}

bool RawPeer::closedByPeer(int timeoutMs, std::string* received)
{
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    char buffer[4096];
    while (Common::Time::Now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is looked at again even when nothing
        // arrives.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A connection reset counts as closed just as an orderly end of stream does.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
        if (n > 0 && received)
            received->append(buffer, static_cast<size_t>(n));
    }
    return false;
}

bool RawPeer::isOpen()
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return true;
    char byte;
    // MSG_PEEK leaves the byte for a later read. A result of 0 is the end of the stream, which
    // shows only once the bytes ahead of it have been read.
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

bool RawPeer::hungUp(int timeoutMs)
{
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    for (;;) {
        // POLLRDHUP alone: bytes waiting to be read do not wake it.
        pollfd p{m_fd, POLLRDHUP, 0};
        const int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
        // The wait is clamped to 0..50 ms, since poll takes a negative time as no limit. As left
        // is tested only afterwards, a timeoutMs of 0 still looks once.
        if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, 50)))) > 0 &&
            (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return true;
        if (left <= 0)
            return false;
    }
}

// Gathers partial reads until size bytes are there. A size of 0 succeeds at once with out empty;
// after a failure out still has the full size, its unread part zeros.
bool RawPeer::readExact(size_t size, std::string& out, int timeoutMs)
{
    out.assign(size, '\0');
    size_t got = 0;
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    while (got < size) {
        pollfd p{m_fd, POLLIN, 0};
        if (Common::Time::Now() >= deadline)
            return false;
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(m_fd, &out[got], size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

RawHost::RawHost() : m_url(tempSocketUrl())
{
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = m_url.substr(7);
    std::memcpy(addr.sun_path, path.data(), path.size());
    CPPUNIT_ASSERT_EQUAL(0, ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    // From here on clients can connect before accept is called; they wait in the backlog.
    CPPUNIT_ASSERT_EQUAL(0, ::listen(m_fd, 16));
}

RawHost::~RawHost()
{
    ::close(m_fd);
    ::unlink(m_url.substr(7).c_str());
}

RawPeer RawHost::accept()
{
    return RawPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

Footprint Footprint::now()
{
    return Footprint{transportThreads(), openDescriptors()};
}

size_t connectionCount(TULK::ICore& core)
{
    // The cast to a reference throws std::bad_cast for a core that is not a CoreImpl, rather than
    // giving a count.
    return dynamic_cast<TULK::impl::CoreImpl&>(core).connectionCount();
}

size_t waitingCount(TULK::ICore& core)
{
    return dynamic_cast<TULK::impl::CoreImpl&>(core).waitingCount();
}

// The thread starts in the initializer list and may run at once. That works because m_thread is
// the last member declared: the flags, the lock and m_bytes exist before it.
PacedReader::PacedReader(int fd, size_t perTick, int tickMs)
    : m_fd(fd), m_perTick(perTick), m_tickMs(tickMs), m_thread([this]() { run(); })
{
}

PacedReader::~PacedReader()
{
    // The flag must be set before the join. The thread sees it soon, as its sleeps and polls last
    // at most 50 ms each.
    m_stop = true;
    m_thread.join();
}

void PacedReader::fullSpeed()
{
    m_fullSpeed = true;
}

size_t PacedReader::count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes.size();
}

bool PacedReader::ended() const
{
    return m_ended;
}

std::vector<std::string> PacedReader::frames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return framesIn(m_bytes);
}

std::vector<std::string> framesIn(const std::string& bytes)
{
    std::vector<std::string> found;
    // Stops at the first frame that is not whole: with 9 bytes, a frame of length 3 takes 7, and
    // the 2 left cannot hold a prefix.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const uint32_t length = wire::getU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
        if (at + 4 + length > bytes.size())
            break;
        found.push_back(bytes.substr(at + 4, length));
        at += 4 + length;
    }
    return found;
}

void PacedReader::run()
{
    // Large enough for either mode: a paced read asks for m_perTick bytes, a fast one for the
    // whole chunk.
    std::vector<char> chunk(std::max<size_t>(m_perTick, 1 << 20));
    Common::Time next = Common::Time::Now();
    while (!m_stop && !m_ended) {
        const bool fast = m_fullSpeed;
        if (!fast) {
            // One read of at most perTick bytes a tick, the ticks kept to
            // the clock (a late one does not make the next one later).
            const int64_t wait = (next - Common::Time::Now()).InMilliseconds();
            if (wait > 0) {
                // Sleeps in short pieces so that a stop or a change to full speed is noticed in
                // the middle of a long tick.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(wait, 50)));
                continue;
            }
            // Counted from when the tick was due: with 100 ms ticks, one due at 100 but run at 130
            // sets the next to 200, not 230. A tick that finds nothing to read is used up all the
            // same.
            next = next + Common::TimeDelta::FromMilliseconds(m_tickMs);
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, fast ? 50 : 0) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, chunk.data(), fast ? chunk.size() : m_perTick, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            m_ended = true;
            break;
        }
        if (n > 0) {
            // The lock covers only the append, not the poll or recv, so count and frames do not
            // wait for the socket.
            std::lock_guard<std::mutex> lock(m_lock);
            m_bytes.append(chunk.data(), static_cast<size_t>(n));
        }
    }
}

bool sendWithDescriptor(int fd, const std::string& bytes, int descriptor)
{
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserves in the buffer.
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    // Sent in one call without a retry, so a partial send returns false. The caller keeps its own
    // descriptor open and still has to close it.
    return ::sendmsg(fd, &message, MSG_NOSIGNAL) == ssize_t(bytes.size());
}

RawPeer servedNewcomer(const std::string& url, int limit)
{
    const std::string full = "it serves at most " + std::to_string(limit) + (limit == 1 ? " client" : " clients") +
                             " at once and has no room now; try again later";
    RawPeer newcomer;
    std::string refusal;
    CPPUNIT_ASSERT_MESSAGE("no room for a newcomer at " + url, TestSupport::waitFor([&] {
        // Assigning the new peer closes the one refused in the previous try, so refused
        // connections do not pile up.
        newcomer = RawPeer::connectTo(url);
        const RawPeer::Answer answer = newcomer.greetOrRefused(refusal);
        CPPUNIT_ASSERT_MESSAGE(url, answer != RawPeer::kNoAnswer);
        if (answer == RawPeer::kServed)
            return true;
        // Only the refusal for lack of room is tried again; another text, or no answer, fails the
        // test at once.
        CPPUNIT_ASSERT_EQUAL_MESSAGE(url, full, refusal);
        return false;
    }));
    return newcomer;
}

} // namespace TulkTest
