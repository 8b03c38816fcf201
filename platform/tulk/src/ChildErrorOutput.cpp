#include "ChildErrorOutput.h"

#include "Socket.h"
#include "ThreadSupport.h"

#include "TULK/Exceptions.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Everything, unless standard error refuses it: then the rest is dropped,
// as it would be for the child writing there itself.
void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

ChildErrorOutput::ChildErrorOutput() : m_read(-1), m_write(-1), m_wake(-1), m_lineDone(false) {}

ChildErrorOutput::~ChildErrorOutput()
{
    stop();
    closeAll();
}

void ChildErrorOutput::open(int minFd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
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
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) {
        const int error = errno;
        closeAll();
        throw RuntimeException("cannot make a pipe for a child's standard error: " + Socket::errorText(error));
    }
}

void ChildErrorOutput::start(const void* owner)
{
    closeQuietly(m_write); // the child has its own copy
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

    for (;;) {
        pollfd fds[2] = {{m_read, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0) {
            if (!copyOnce())
                return;
        } else if (fds[1].revents != 0) {
            // The child has ended: what it wrote is in the pipe; a
            // descendant that still holds the pipe may write more, which is
            // not waited for.
            ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
            while (copyOnce()) {
            }
            return;
        }
    }
}

bool ChildErrorOutput::copyOnce()
{
    char block[4096];
    const ssize_t n = ::read(m_read, block, sizeof block);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    {
        Common::ScopedLock lock(m_lock);
        for (ssize_t i = 0; i < n && !m_lineDone; ++i) {
            if (block[i] == '\n')
                m_lineDone = true;
            else if (m_line.size() < kMaxLine)
                m_line += block[i];
        }
    }
    writeAll(STDERR_FILENO, block, static_cast<size_t>(n));
    return true;
}

void ChildErrorOutput::closeAll()
{
    closeQuietly(m_read);
    closeQuietly(m_write);
    closeQuietly(m_wake);
}

} // namespace impl
} // namespace TULK
