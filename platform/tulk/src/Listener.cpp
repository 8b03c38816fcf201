#include "Listener.h"

#include "Connection.h"
#include "CoreImpl.h"
#include "Socket.h"
#include "ThreadSupport.h"

#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include "Common/Throttle.h"

#include <log4cxx/logger.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("TULK.Listener"));

// At most one line per kind of trouble every this many seconds: a flood of
// clients that cannot be served would otherwise flood the log.
const int kLogEverySeconds = 10;

// " (N more since the last of these)" when N were not logged.
std::string heldBack(uint64_t count)
{
    return count ? " (" + std::to_string(count) + " more since the last of these)" : std::string();
}

} // namespace

Listener::Listener(CoreImpl* core, const Url& url)
    : m_core(core), m_fd(-1), m_wake{-1, -1}, m_dev(0), m_ino(0), m_stopped(false), m_waiting(0)
{
    m_fd = Socket::listen(url, m_url);
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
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
    const int limit = m_core->settings()->maxConnections;
    const std::string full = "it serves at most " + std::to_string(limit) + " clients at once";
    Common::Throttle outOfDescriptors(Common::TimeDelta::FromSeconds(kLogEverySeconds));
    Common::Throttle overLimit(Common::TimeDelta::FromSeconds(kLogEverySeconds));
    uint64_t notLogged = 0;
    std::map<int, Waiting> waiting;
    int poll = ::epoll_create1(EPOLL_CLOEXEC);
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
    auto drop = [&](std::map<int, Waiting>::iterator it) {
        ::close(it->first); // leaves the epoll set with it
        waiting.erase(it);
    };
    auto count = [&]() {
        Common::ScopedLock lock(m_lock);
        m_waiting = waiting.size();
    };
    watch(m_fd);
    watch(m_wake[0]);

    for (bool running = true; running;) {
        // Until the earliest greeting is overdue.
        Common::Time now = Common::Time::Now();
        int timeout = -1;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->second.deadline <= now) {
                LOG4CXX_WARN(logger, "dropped " << peer << ": no greeting within " << greetMs << " ms");
                drop(it++);
                continue;
            }
            int ms = Socket::pollTimeout(it->second.deadline);
            if (timeout < 0 || ms < timeout)
                timeout = ms;
            ++it;
        }
        count();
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
                for (;;) {
                    int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (client >= 0) {
                        if (!watch(client)) {
                            ::close(client);
                            continue;
                        }
                        Waiting& w = waiting[client];
                        w.deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(greetMs);
                        w.got = 0;
                        continue;
                    }
                    if (errno == EINTR)
                        continue;
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                        if (!waiting.empty()) {
                            // The one waiting longest makes room.
                            auto oldest = waiting.begin();
                            for (auto it = waiting.begin(); it != waiting.end(); ++it)
                                if (it->second.deadline < oldest->second.deadline)
                                    oldest = it;
                            LOG4CXX_WARN(logger, "dropped " << peer << " that had not greeted yet: out of descriptors");
                            drop(oldest);
                            continue;
                        }
                        const int error = errno;
                        if (outOfDescriptors.allow(notLogged))
                            LOG4CXX_WARN(logger, "cannot accept on " << address << ": " << Socket::errorText(error)
                                                                     << heldBack(notLogged));
                        ::usleep(100000); // out of descriptors: do not spin
                    }
                    break;
                }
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
                    // Told why, in place of the greeting: a fresh socket
                    // takes the few bytes.
                    const std::string refusal = wire::refusalFrame(full);
                    (void)::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (overLimit.allow(notLogged))
                        LOG4CXX_WARN(logger, "refused " << peer << ": " << full << heldBack(notLogged));
                    drop(it);
                    continue;
                }
                // This side's greeting: a fresh socket takes its few bytes.
                uint8_t hello[wire::kHelloFrame];
                wire::putHello(hello);
                bool answered = ::send(fd, hello, sizeof hello, MSG_DONTWAIT | MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(sizeof hello);
                if (check == wire::kHelloOtherVersion || !answered) {
                    // The client learns of another version from the answer.
                    LOG4CXX_WARN(logger, "refused " << peer << ": "
                                                    << (answered ? "it speaks protocol version " + std::to_string(version)
                                                                 : std::string("cannot answer its greeting")));
                    drop(it);
                    continue;
                }
                ::epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
                waiting.erase(it);
                if (m_url.scheme == Url::kTcp)
                    Socket::setNoDelay(fd);
                try {
                    m_core->adopt(fd, peer, true);
                } catch (const std::exception& e) {
                    // adopt closed it; the next client may fare better.
                    LOG4CXX_WARN(logger, "could not serve " << peer << ": " << e.what());
                }
            }
        }
    }
    while (!waiting.empty())
        drop(waiting.begin());
    count();
    ::close(poll);
}

} // namespace impl
} // namespace TULK
