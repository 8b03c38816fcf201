#include "Listener.h"

#include "Connection.h"
#include "CoreImpl.h"
#include "Descriptor.h"
#include "Socket.h"
#include "ThreadSupport.h"

#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include "Common/RepeatedWarning.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TULK {
namespace impl {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("TULK.Listener"));

// At most one line per kind of trouble every this many seconds: a flood of
// clients that cannot be served would otherwise flood the log.
const int kLogEverySeconds = 10;

// Descriptors held in reserve for setting up the connection of a client
// that greeted (two duplicates of its socket, two epoll sets, two wake-ups:
// six), given up right before and taken again right after. Without them a
// listener out of descriptors would make room for a newcomer (by dropping a
// client that has not greeted) only to fail to set up its connection.
const size_t kReserveDescriptors = 8;

// How often at most idle connections are looked for, when the core drops
// them: one that became idle some time after it last sent anything (its
// session closed) is dropped at most this much late.
const int64_t kIdleSweepMs = 1000;

// A warning about clients under the listener's logger, at most one every
// kLogEverySeconds; once they stop, the count of those held back gets a line
// of its own, "<what>: N more since the last of these". The accepting
// thread's alone.
class ClientWarning : public Common::RepeatedWarning {
public:
    explicit ClientWarning(const std::string& what)
        : Common::RepeatedWarning([](const std::string& line) { LOG4CXX_WARN(logger, line); },
                                  Common::TimeDelta::FromSeconds(kLogEverySeconds), Common::CountedEvents(), what)
    {
    }
};

// The refusal a client that greets at the limit is sent: it may try again.
std::string refusalText(int limit)
{
    return "it serves at most " + std::to_string(limit) + (limit == 1 ? " client" : " clients") +
           " at once and has no room now; try again later";
}

} // namespace

Listener::Listener(CoreImpl* core, const Url& url)
    : m_core(core), m_fd(-1), m_wake{-1, -1}, m_dev(0), m_ino(0), m_stopped(false), m_waiting(0), m_accepting(false)
{
    m_fd = Socket::listen(url, m_url);
    if (::pipe2(m_wake, O_CLOEXEC) != 0 || !Descriptor::pairAboveStandard(m_wake)) {
        int error = errno;
        ::close(m_fd);
        throw RuntimeException("cannot listen on " + url.toString() + ": " + Socket::errorText(error));
    }
    if (m_url.scheme == Url::kUnix) {
        struct stat st;
        if (::stat(m_url.path.c_str(), &st) == 0) {
            m_dev = st.st_dev;
            m_ino = st.st_ino;
        }
    }
}

Listener::~Listener()
{
    stop();
}

bool Listener::start()
{
    // Under the lock, so that a stop() on another thread either sees the
    // thread or keeps it from being started.
    Common::ScopedLock lock(m_lock);
    if (m_stopped)
        return false;
    m_thread = ThreadSupport::start(m_core, "tulk-accept", [this]() { acceptMain(); });
    return true;
}

void Listener::stop()
{
    std::thread thread;
    {
        Common::ScopedLock lock(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        thread = std::move(m_thread);
    }
    char byte = 1;
    while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    ThreadSupport::joinOrDetach(thread);
    ::close(m_fd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    if (m_url.scheme == Url::kUnix && m_ino != 0) {
        // Only the socket file made here: another may have replaced it.
        struct stat st;
        if (::stat(m_url.path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
            ::unlink(m_url.path.c_str());
    }
}

size_t Listener::waitingCount() const
{
    Common::ScopedLock lock(m_lock);
    return m_waiting;
}

bool Listener::holdsClients() const
{
    Common::ScopedLock lock(m_lock);
    if (m_stopped)
        return false;
    if (m_waiting > 0 || m_accepting)
        return true;
    // A client whose connect has returned may still wait in the backlog:
    // the socket is readable then. (It is closed only after m_stopped was
    // set, under this lock.)
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// The accepting thread's own state and its steps: the clients waiting for
// their greeting, the descriptors in reserve, the warnings held back. Made,
// run and destroyed on that thread alone; what holdsClients reads it
// publishes under the listener's lock (publish).
class Listener::AcceptLoop {
public:
    explicit AcceptLoop(Listener& listener);
    // Drops the clients still waiting, gives up the reserve, writes the
    // count every warning holds back (the thread ends with the listener,
    // and so may the process: no later line would carry them), and closes
    // the epoll set.
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    // Serves until the listener is stopped (or its epoll set fails).
    void run();

private:
    // A client whose greeting is awaited.
    struct Waiting {
        Common::Time deadline;
        uint8_t hello[wire::kHelloFrame];
        size_t got;
    };
    typedef std::map<int, Waiting>::iterator WaitingAt;

    bool watch(int fd);
    // Drops the clients whose greeting is overdue, has the core drop idle
    // connections when due, writes the counts of warnings owed a line: when
    // the loop must look again (null: not before an event).
    Common::Time keepUp(Common::Time now);
    // Takes every client out of the backlog, without blocking.
    void acceptAll();
    // Reads what the client sent of its greeting, and deals with it once
    // the greeting is whole or cannot be one.
    void readGreeting(WaitingAt at);
    // A client that sent a whole greeting: handed to the core, refused at
    // the connection limit, or told this side's protocol version.
    void answerGreeting(WaitingAt at, wire::HelloCheck check, uint16_t version);
    void drop(WaitingAt at);
    // Out of descriptors: the client waiting longest for its greeting
    // makes room. False when none waits.
    bool dropOldest();
    // Fills the reserve, at the cost of clients still to greet when the
    // process is out of descriptors.
    void refill();
    void release();
    // Publishes the clients held (see holdsClients) and tells the core,
    // outside the listener's lock, when it comes to hold some or none. With
    // accepting, right before clients are taken out of the backlog; without,
    // before each wait, when the count is brought down to what is held. In
    // between the count published is never below what the thread holds: a
    // client is never out of the backlog and not yet counted, nor uncounted
    // before its connection counts as greeted.
    void publish(bool accepting);

    Listener& m_listener;
    CoreImpl* const m_core;
    const std::string m_address;
    const std::string m_peer;
    const int64_t m_greetMs;
    const int64_t m_idleMs;
    const std::string m_full;
    ClientWarning m_noGreeting;
    ClientWarning m_roomForNewcomer;
    ClientWarning m_cannotAccept;
    ClientWarning m_cannotServe;
    ClientWarning m_overLimit;
    ClientWarning m_madeRoom;
    ClientWarning m_idle;
    ClientWarning m_notProtocol;
    ClientWarning m_otherVersion;
    ClientWarning m_smallFrames;
    ClientWarning* const m_warnings[10];
    std::map<int, Waiting> m_waiting;
    std::vector<int> m_reserve;
    // The next look for idle connections.
    Common::Time m_nextSweep;
    int m_poll;
};

Listener::AcceptLoop::AcceptLoop(Listener& listener)
    : m_listener(listener),
      m_core(listener.m_core),
      m_address(listener.m_url.toString()),
      m_peer("a client of " + m_address),
      m_greetMs(m_core->settings()->connectTimeoutMs),
      m_idleMs(m_core->settings()->idleTimeoutMs),
      m_full(refusalText(m_core->settings()->maxConnections)),
      m_noGreeting("dropped clients of " + m_address + " that sent no greeting"),
      m_roomForNewcomer("dropped clients of " + m_address + " that had not greeted yet: out of descriptors"),
      m_cannotAccept("cannot accept on " + m_address),
      m_cannotServe("could not serve clients of " + m_address),
      m_overLimit("refused clients of " + m_address + ": " + m_full),
      m_madeRoom("dropped idle clients to make room for new clients of " + m_address),
      m_idle("dropped idle clients"),
      m_notProtocol("refused clients of " + m_address + " that do not speak the protocol"),
      m_otherVersion("refused clients of " + m_address + " that speak another protocol version"),
      m_smallFrames("refused clients of " + m_address + " whose greeting said too small a frame limit"),
      m_warnings{&m_noGreeting, &m_roomForNewcomer, &m_cannotAccept, &m_cannotServe, &m_overLimit,
                 &m_madeRoom,   &m_idle,           &m_notProtocol,  &m_otherVersion, &m_smallFrames},
      m_poll(Descriptor::aboveStandard(::epoll_create1(EPOLL_CLOEXEC)))
{
    if (m_poll < 0) {
        LOG4CXX_ERROR(logger, "cannot accept on " << m_address << ": " << Socket::errorText(errno));
        return;
    }
    watch(m_listener.m_fd);
    watch(m_listener.m_wake[0]);
    refill();
}

Listener::AcceptLoop::~AcceptLoop()
{
    while (!m_waiting.empty())
        drop(m_waiting.begin());
    release();
    publish(false);
    for (ClientWarning* w : m_warnings)
        w->flush();
    if (m_poll >= 0)
        ::close(m_poll);
}

bool Listener::AcceptLoop::watch(int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(m_poll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Listener::AcceptLoop::run()
{
    if (m_poll < 0)
        return;
    for (;;) {
        const Common::Time until = keepUp(Common::Time::Now());
        publish(false);
        epoll_event events[64];
        const int n = ::epoll_wait(m_poll, events, 64, until.is_null() ? -1 : Socket::pollTimeout(until));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            LOG4CXX_ERROR(logger, "stopped accepting on " << m_address << ": " << Socket::errorText(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listener.m_wake[0])
                return;
            if (fd == m_listener.m_fd) {
                acceptAll();
                continue;
            }
            auto at = m_waiting.find(fd);
            if (at != m_waiting.end())
                readGreeting(at);
        }
    }
}

Common::Time Listener::AcceptLoop::keepUp(Common::Time now)
{
    Common::Time until;
    auto wake = [&until](Common::Time at) {
        if (!at.is_null() && (until.is_null() || at < until))
            until = at;
    };
    for (auto at = m_waiting.begin(); at != m_waiting.end();) {
        if (at->second.deadline <= now) {
            m_noGreeting.log("dropped " + m_peer + ": no greeting within " + std::to_string(m_greetMs) + " ms");
            drop(at++);
            continue;
        }
        wake(at->second.deadline);
        ++at;
    }
    if (m_idleMs > 0) {
        if (now >= m_nextSweep) {
            std::vector<std::string> dropped;
            const Common::Time due = m_core->dropIdle(dropped);
            for (const std::string& d : dropped)
                m_idle.log("dropped " + d);
            m_nextSweep = now + Common::TimeDelta::FromMilliseconds(std::min(kIdleSweepMs, m_idleMs));
            if (!due.is_null() && due < m_nextSweep)
                m_nextSweep = due;
        }
        wake(m_nextSweep);
    }
    for (ClientWarning* w : m_warnings) {
        w->settle();
        wake(w->due());
    }
    return until;
}

void Listener::AcceptLoop::acceptAll()
{
    // Tests hold the gate to keep clients in the backlog.
    Common::ScopedLock gate(m_listener.m_acceptGate);
    publish(true);
    for (;;) {
        const int client =
            Descriptor::aboveStandard(::accept4(m_listener.m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client >= 0) {
            if (!watch(client)) {
                ::close(client);
                continue;
            }
            Waiting& w = m_waiting[client];
            w.deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_greetMs);
            w.got = 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (dropOldest())
                continue;
            const int error = errno;
            m_cannotAccept.log("cannot accept on " + m_address + ": " + Socket::errorText(error));
            ::usleep(100000); // out of descriptors: do not spin
        }
        return;
    }
}

void Listener::AcceptLoop::readGreeting(WaitingAt at)
{
    const int fd = at->first;
    Waiting& w = at->second;
    // Only the greeting's bytes: what follows is the connection's.
    const ssize_t got = ::recv(fd, w.hello + w.got, sizeof w.hello - w.got, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        LOG4CXX_DEBUG(logger, m_peer << " left before greeting");
        drop(at);
        return;
    }
    w.got += static_cast<size_t>(got);
    uint16_t version = 0;
    const wire::HelloCheck check = wire::checkHello(w.hello, w.got, version);
    if (check == wire::kHelloIncomplete)
        return;
    if (check == wire::kNotHello) {
        m_notProtocol.log("refused " + m_peer + ": it does not speak the protocol");
        drop(at);
        return;
    }
    answerGreeting(at, check, version);
}

void Listener::AcceptLoop::answerGreeting(WaitingAt at, wire::HelloCheck check, uint16_t version)
{
    const int fd = at->first;
    if (check == wire::kHelloOk && m_core->atConnectionLimit()) {
        // The client idle longest, if one has been idle a while, makes
        // room; otherwise the newcomer is told why, in place of the
        // greeting (a fresh socket takes the few bytes).
        const std::string dropped = m_core->makeRoom();
        if (!dropped.empty())
            m_madeRoom.log("dropped " + dropped);
        if (dropped.empty() || m_core->atConnectionLimit()) {
            const std::string refusal = wire::refusalFrame(m_full);
            (void)::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            m_overLimit.log("refused " + m_peer + ": " + m_full);
            drop(at);
            return;
        }
    }
    if (check == wire::kHelloOtherVersion) {
        // The client learns of another version from this side's greeting
        // (a fresh socket takes its few bytes).
        uint8_t hello[wire::kHelloFrame];
        wire::putHello(hello, m_core->settings()->maxFrameSize);
        (void)::send(fd, hello, sizeof hello, MSG_DONTWAIT | MSG_NOSIGNAL);
        m_otherVersion.log("refused " + m_peer + ": it speaks protocol version " + std::to_string(version));
        drop(at);
        return;
    }
    const int64_t peerFrameLimit = wire::helloFrameLimit(at->second.hello);
    const std::string tooSmall = wire::frameLimitProblem(peerFrameLimit);
    if (!tooSmall.empty()) {
        // Its answers could not be cut to fit (a label needs more): it is
        // told why, in place of the greeting.
        const std::string why = "the greeting said " + tooSmall;
        const std::string refusal = wire::refusalFrame(why);
        (void)::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        m_smallFrames.log("refused " + m_peer + ": " + why);
        drop(at);
        return;
    }
    ::epoll_ctl(m_poll, EPOLL_CTL_DEL, fd, nullptr);
    // Still counted as published until the next publish, after its
    // connection counts as greeted (adopt) or has failed.
    m_waiting.erase(at);
    if (m_listener.m_url.scheme == Url::kTcp)
        Socket::setNoDelay(fd);
    // The reserve makes room for the connection's descriptors. The
    // connection answers the greeting once it counts as greeted: a client
    // that has read the answer is counted.
    release();
    try {
        m_core->adopt(fd, m_peer, true, true, peerFrameLimit);
    } catch (const std::exception& e) {
        // adopt closed it; the next client may fare better.
        m_cannotServe.log("could not serve " + m_peer + ": " + e.what());
    }
    refill();
}

void Listener::AcceptLoop::drop(WaitingAt at)
{
    ::close(at->first); // leaves the epoll set with it
    m_waiting.erase(at);
}

bool Listener::AcceptLoop::dropOldest()
{
    if (m_waiting.empty())
        return false;
    auto oldest = m_waiting.begin();
    for (auto at = m_waiting.begin(); at != m_waiting.end(); ++at)
        if (at->second.deadline < oldest->second.deadline)
            oldest = at;
    m_roomForNewcomer.log("dropped " + m_peer + " that had not greeted yet: out of descriptors");
    drop(oldest);
    return true;
}

void Listener::AcceptLoop::refill()
{
    while (m_reserve.size() < kReserveDescriptors) {
        const int fd = Descriptor::aboveStandard(::eventfd(0, EFD_CLOEXEC));
        if (fd >= 0) {
            m_reserve.push_back(fd);
            continue;
        }
        if ((errno != EMFILE && errno != ENFILE) || !dropOldest())
            return;
    }
}

void Listener::AcceptLoop::release()
{
    for (int fd : m_reserve)
        ::close(fd);
    m_reserve.clear();
}

void Listener::AcceptLoop::publish(bool accepting)
{
    bool changed;
    {
        Common::ScopedLock lock(m_listener.m_lock);
        const bool held = m_listener.m_waiting > 0 || m_listener.m_accepting;
        // Accepting adds clients, and m_accepting counts them; the count
        // comes down only before a wait (since the last one, clients only
        // left m_waiting).
        if (!accepting)
            m_listener.m_waiting = m_waiting.size();
        m_listener.m_accepting = accepting;
        changed = held != (m_listener.m_waiting > 0 || m_listener.m_accepting);
    }
    if (changed)
        m_core->onListenerChanged();
}

void Listener::acceptMain()
{
    AcceptLoop loop(*this);
    loop.run();
}

} // namespace impl
} // namespace TULK
