#include "ChildErrorOutput.h"

#include "Descriptor.h"
#include "Socket.h"
#include "ThreadSupport.h"

#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("TULK.ChildErrorOutput"));

const size_t kBlock = 4096;

// Whether this process had a standard error when the layer was loaded. One
// started without it (as some supervisors and daemons start programs) has
// none to copy to: a descriptor 2 opened later belongs to something else, a
// file of the application's or a library's log.
const bool standardErrorAtLoad = ::fcntl(STDERR_FILENO, F_GETFD) != -1;

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A descriptor that becomes readable once the process has ended (it need
// not be reaped); -1 where the system has none.
int watchEnd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0); // close-on-exec by design
    return fd < 0 ? -1 : Descriptor::aboveStandard(static_cast<int>(fd));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

// Writes to a descriptor that belongs to the application (its standard
// error) without ever waiting for it, and without changing how the
// application's own writes behave: a pipe or a terminal is opened once more,
// as a description of our own in non-blocking mode; a socket is sent to with
// MSG_DONTWAIT; a file takes what it is given. Where a pipe or terminal
// cannot be opened again (no /proc), a block goes only when poll says there
// is room, in chunks the size of an atomic pipe write. Used by the copying
// thread only.
class ChildErrorOutput::Target {
public:
    explicit Target(int fd) : m_fd(fd) {}
    ~Target() { closeQuietly(m_own); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // The bytes taken, from the front; the caller drops the rest.
    size_t write(const char* data, size_t size)
    {
        struct stat now;
        if (::fstat(m_fd, &now) != 0)
            return 0; // closed: nothing goes anywhere
        if (m_kind == kUnknown || now.st_dev != m_dev || now.st_ino != m_ino)
            choose(now);
        size_t done = 0;
        while (done < size) {
            ssize_t n;
            switch (m_kind) {
            case kOwn:
                n = ::write(m_own, data + done, size - done);
                break;
            case kSocket:
                n = ::send(m_fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case kPolled: {
                pollfd room = {m_fd, POLLOUT, 0};
                if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0)
                    return done;
                n = ::write(m_fd, data + done, std::min(size - done, static_cast<size_t>(PIPE_BUF)));
                break;
            }
            default:
                n = ::write(m_fd, data + done, size - done);
                break;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return done;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    enum Kind { kUnknown, kOwn, kSocket, kPolled, kFile };

    void choose(const struct stat& target)
    {
        closeQuietly(m_own);
        m_dev = target.st_dev;
        m_ino = target.st_ino;
        if (S_ISSOCK(target.st_mode)) {
            m_kind = kSocket;
        } else if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)) {
            const std::string path = "/proc/self/fd/" + std::to_string(m_fd);
            m_own = Descriptor::aboveStandard(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            m_kind = m_own >= 0 ? kOwn : kPolled;
        } else {
            m_kind = kFile;
        }
    }

    const int m_fd;
    int m_own = -1;
    Kind m_kind = kUnknown;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

ChildErrorOutput::ChildErrorOutput(int target)
    : m_target(target == STDERR_FILENO && !standardErrorAtLoad ? -1 : target),
      m_read(-1),
      m_write(-1),
      m_wake(-1),
      m_childEnd(-1),
      m_dropped(0),
      m_lineDone(false)
{
}

ChildErrorOutput::~ChildErrorOutput()
{
    stop();
    closeAll();
}

void ChildErrorOutput::open(int minFd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 || !Descriptor::pairAboveStandard(ends))
        throw RuntimeException("cannot make a pipe for a child's standard error: " + Socket::errorText(errno));
    m_read = ends[0];
    m_write = ends[1];
    if (m_write <= minFd) {
        const int moved = ::fcntl(m_write, F_DUPFD_CLOEXEC, minFd + 1);
        const int error = errno;
        closeQuietly(m_write);
        m_write = moved;
        if (m_write < 0) {
            closeAll();
            throw RuntimeException("cannot make a pipe for a child's standard error: " + Socket::errorText(error));
        }
    }
    m_wake = Descriptor::aboveStandard(::eventfd(0, EFD_CLOEXEC));
    if (m_wake < 0) {
        const int error = errno;
        closeAll();
        throw RuntimeException("cannot make a pipe for a child's standard error: " + Socket::errorText(error));
    }
}

void ChildErrorOutput::start(const void* owner, pid_t child, const std::string& name, std::function<void()> ended)
{
    closeQuietly(m_write); // the child has its own copy
    m_name = name;
    m_ended = std::move(ended);
    // Opened while the child cannot have been reaped: the number is its.
    if (m_ended)
        m_childEnd = watchEnd(child);
    Common::ScopedLock join(m_joinLock);
    m_thread = ThreadSupport::start(owner, "tulk-stderr", [this]() { run(); });
}

void ChildErrorOutput::stop()
{
    Common::ScopedLock join(m_joinLock);
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    const ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n; // a counter that is already set wakes the thread just as well
    m_thread.join();
}

std::string ChildErrorOutput::firstLine() const
{
    Common::ScopedLock lock(m_lock);
    return m_line;
}

void ChildErrorOutput::run()
{
    // A closed standard error fails our write with EPIPE instead of ending
    // the application with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    Target target(m_target);
    bool pipeOpen = true;
    while (pipeOpen || m_childEnd >= 0) {
        // poll skips the entries of a negative descriptor.
        pollfd fds[3] = {{m_wake, POLLIN, 0}, {pipeOpen ? m_read : -1, POLLIN, 0}, {m_childEnd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at first: a descendant that keeps the pipe full must not
        // keep stop() waiting.
        if (fds[0].revents != 0) {
            // The child has ended: what it wrote is in the pipe; a
            // descendant that still holds the pipe may write more, which is
            // not waited for.
            if (pipeOpen)
                copyRest(target);
            break;
        }
        if (fds[2].revents != 0) {
            closeQuietly(m_childEnd);
            m_ended();
        }
        if (fds[1].revents != 0 && copyOnce(target, kBlock) == 0)
            pipeOpen = false;
    }
    closeQuietly(m_childEnd);
    if (const uint64_t dropped = m_dropped.load(std::memory_order_relaxed))
        LOG4CXX_WARN(logger, m_name << ": " << dropped
                                    << " bytes of its standard error were dropped: this process's standard error "
                                       "did not take them");
}

void ChildErrorOutput::copyRest(Target& target)
{
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    // All the child wrote fits in the pipe; more comes from a descendant.
    const int capacity = ::fcntl(m_read, F_GETPIPE_SZ);
    size_t left = capacity > 0 ? static_cast<size_t>(capacity) : 65536;
    while (left > 0) {
        const size_t n = copyOnce(target, std::min(left, kBlock));
        if (n == 0)
            return;
        left -= n;
    }
}

size_t ChildErrorOutput::copyOnce(Target& target, size_t most)
{
    char block[kBlock];
    ssize_t n;
    do {
        n = ::read(m_read, block, std::min(most, sizeof block));
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    {
        Common::ScopedLock lock(m_lock);
        for (ssize_t i = 0; i < n && !m_lineDone; ++i) {
            if (block[i] == '\n')
                m_lineDone = true;
            else if (m_line.size() < kMaxLine)
                m_line += block[i];
        }
    }
    const size_t taken = target.write(block, static_cast<size_t>(n));
    if (taken < static_cast<size_t>(n))
        m_dropped.fetch_add(static_cast<size_t>(n) - taken, std::memory_order_relaxed);
    return static_cast<size_t>(n);
}

void ChildErrorOutput::closeAll()
{
    closeQuietly(m_read);
    closeQuietly(m_write);
    closeQuietly(m_wake);
    closeQuietly(m_childEnd);
}

} // namespace impl
} // namespace TULK
