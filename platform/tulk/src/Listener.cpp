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
                                  Common::TimeDelta::FromSeconds(kLogEverySeconds), std::string(), what)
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

// A client whose greeting is awaited.
struct Listener::Waiting {
    Common::Time deadline;
    uint8_t hello[wire::kHelloFrame];
    size_t got;
};

void Listener::acceptMain()
{
    const std::string address = m_url.toString();
    const std::string peer = "a client of " + address;
    const int64_t greetMs = m_core->settings()->connectTimeoutMs;
    const int64_t idleMs = m_core->settings()->idleTimeoutMs;
    const int limit = m_core->settings()->maxConnections;
    const std::string full = refusalText(limit);
    ClientWarning noGreeting("dropped clients of " + address + " that sent no greeting");
    ClientWarning roomForNewcomer("dropped clients of " + address + " that had not greeted yet: out of descriptors");
    ClientWarning cannotAccept("cannot accept on " + address);
    ClientWarning cannotServe("could not serve clients of " + address);
    ClientWarning overLimit("refused clients of " + address + ": " + full);
    ClientWarning madeRoom("dropped idle clients to make room for new clients of " + address);
    ClientWarning idle("dropped idle clients");
    ClientWarning* const warnings[] = {&noGreeting, &roomForNewcomer, &cannotAccept, &cannotServe,
                                       &overLimit,  &madeRoom,        &idle};
    std::map<int, Waiting> waiting;
    std::vector<int> reserve;
    Common::Time nextSweep;
    int poll = Descriptor::aboveStandard(::epoll_create1(EPOLL_CLOEXEC));
    if (poll < 0) {
        LOG4CXX_ERROR(logger, "cannot accept on " << address << ": " << Socket::errorText(errno));
        return;
    }
    auto watch = [&](int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    // Clients being taken out of the backlog (see count).
    bool accepting = false;
    // Publishes the clients held (see holdsClients) and tells the core,
    // outside the listener's lock, when it comes to hold some or none.
    // Called right after each change, before the next client may be taken
    // from the backlog: a client must never be out of the backlog and not
    // yet counted, nor uncounted before its connection counts as greeted.
    auto count = [&]() {
        bool changed;
        {
            Common::ScopedLock lock(m_lock);
            const bool held = m_waiting > 0 || m_accepting;
            m_waiting = waiting.size();
            m_accepting = accepting;
            changed = held != (m_waiting > 0 || m_accepting);
        }
        if (changed)
            m_core->onListenerChanged();
    };
    auto drop = [&](std::map<int, Waiting>::iterator it) {
        ::close(it->first); // leaves the epoll set with it
        waiting.erase(it);
        count();
    };
    // Out of descriptors: the client waiting longest for its greeting makes
    // room. False when none waits.
    auto dropOldest = [&]() {
        if (waiting.empty())
            return false;
        auto oldest = waiting.begin();
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->second.deadline < oldest->second.deadline)
                oldest = it;
        roomForNewcomer.log("dropped " + peer + " that had not greeted yet: out of descriptors");
        drop(oldest);
        return true;
    };
    // Fills the reserve, at the cost of clients still to greet when the
    // process is out of descriptors.
    auto refill = [&]() {
        while (reserve.size() < kReserveDescriptors) {
            int fd = Descriptor::aboveStandard(::eventfd(0, EFD_CLOEXEC));
            if (fd >= 0) {
                reserve.push_back(fd);
                continue;
            }
            if ((errno != EMFILE && errno != ENFILE) || !dropOldest())
                return;
        }
    };
    auto release = [&]() {
        for (int fd : reserve)
            ::close(fd);
        reserve.clear();
    };
    watch(m_fd);
    watch(m_wake[0]);
    refill();

    for (bool running = true; running;) {
        // Until the earliest greeting is overdue, the next look for idle
        // connections, or the next warning held back is owed its line.
        Common::Time now = Common::Time::Now();
        Common::Time until;
        auto wake = [&until](Common::Time at) {
            if (!at.is_null() && (until.is_null() || at < until))
                until = at;
        };
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->second.deadline <= now) {
                noGreeting.log("dropped " + peer + ": no greeting within " + std::to_string(greetMs) + " ms");
                drop(it++);
                continue;
            }
            wake(it->second.deadline);
            ++it;
        }
        if (idleMs > 0) {
            if (now >= nextSweep) {
                std::vector<std::string> dropped;
                const Common::Time due = m_core->dropIdle(dropped);
                for (const std::string& d : dropped)
                    idle.log("dropped " + d);
                nextSweep = now + Common::TimeDelta::FromMilliseconds(std::min(kIdleSweepMs, idleMs));
                if (!due.is_null() && due < nextSweep)
                    nextSweep = due;
            }
            wake(nextSweep);
        }
        for (ClientWarning* w : warnings) {
            w->settle();
            wake(w->due());
        }
        count();
        const int timeout = until.is_null() ? -1 : Socket::pollTimeout(until);
        epoll_event events[64];
        int n = ::epoll_wait(poll, events, 64, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            LOG4CXX_ERROR(logger, "stopped accepting on " << address << ": " << Socket::errorText(errno));
            break;
        }
        for (int i = 0; i < n && running; ++i) {
            int fd = events[i].data.fd;
            if (fd == m_wake[0]) {
                running = false;
            } else if (fd == m_fd) {
                // Everyone in the backlog, without blocking.
                accepting = true;
                count();
                for (;;) {
                    int client =
                        Descriptor::aboveStandard(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                    if (client >= 0) {
                        if (!watch(client)) {
                            ::close(client);
                            continue;
                        }
                        Waiting& w = waiting[client];
                        w.deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(greetMs);
                        w.got = 0;
                        count();
                        continue;
                    }
                    if (errno == EINTR)
                        continue;
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        if (dropOldest())
                            continue;
                        const int error = errno;
                        cannotAccept.log("cannot accept on " + address + ": " + Socket::errorText(error));
                        ::usleep(100000); // out of descriptors: do not spin
                    }
                    break;
                }
                accepting = false;
                count();
            } else {
                auto it = waiting.find(fd);
                if (it == waiting.end())
                    continue;
                Waiting& w = it->second;
                // Only the greeting's bytes: what follows is the connection's.
                ssize_t got = ::recv(fd, w.hello + w.got, sizeof w.hello - w.got, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
                if (got <= 0) {
                    LOG4CXX_DEBUG(logger, peer << " left before greeting");
                    drop(it);
                    continue;
                }
                w.got += static_cast<size_t>(got);
                uint16_t version = 0;
                wire::HelloCheck check = wire::checkHello(w.hello, w.got, version);
                if (check == wire::kHelloIncomplete)
                    continue;
                if (check == wire::kNotHello) {
                    LOG4CXX_WARN(logger, "refused " << peer << ": it does not speak the protocol");
                    drop(it);
                    continue;
                }
                if (check == wire::kHelloOk && m_core->atConnectionLimit()) {
                    // The client idle longest, if one has been idle a while,
                    // makes room; otherwise the newcomer is told why, in
                    // place of the greeting (a fresh socket takes the few
                    // bytes).
                    const std::string dropped = m_core->makeRoom();
                    if (!dropped.empty())
                        madeRoom.log("dropped " + dropped);
                    if (dropped.empty() || m_core->atConnectionLimit()) {
                        const std::string refusal = wire::refusalFrame(full);
                        (void)::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                        overLimit.log("refused " + peer + ": " + full);
                        drop(it);
                        continue;
                    }
                }
                if (check == wire::kHelloOtherVersion) {
                    // The client learns of another version from this side's
                    // greeting (a fresh socket takes its few bytes).
                    uint8_t hello[wire::kHelloFrame];
                    wire::putHello(hello);
                    (void)::send(fd, hello, sizeof hello, MSG_DONTWAIT | MSG_NOSIGNAL);
                    LOG4CXX_WARN(logger, "refused " << peer << ": it speaks protocol version " << version);
                    drop(it);
                    continue;
                }
                ::epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
                // Counted as waiting until its connection counts as greeted
                // (adopt), or has failed: count() below.
                waiting.erase(it);
                if (m_url.scheme == Url::kTcp)
                    Socket::setNoDelay(fd);
                // The reserve makes room for the connection's descriptors.
                // The connection answers the greeting once it counts as
                // greeted: a client that has read the answer is counted.
                release();
                try {
                    m_core->adopt(fd, peer, true, true);
                } catch (const std::exception& e) {
                    // adopt closed it; the next client may fare better.
                    cannotServe.log("could not serve " + peer + ": " + e.what());
                }
                count();
                refill();
            }
        }
    }
    while (!waiting.empty())
        drop(waiting.begin());
    release();
    count();
    for (ClientWarning* w : warnings)
        w->settle();
    ::close(poll);
}

} // namespace impl
} // namespace TULK
