#include "Listener.h"

#include "Connection.h"
#include "CoreImpl.h"
#include "Socket.h"
#include "ThreadSupport.h"

#include "TULK/Exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TULK {
namespace impl {

Listener::Listener(CoreImpl* core, const Url& url)
    : m_core(core), m_fd(-1), m_wake{-1, -1}, m_dev(0), m_ino(0), m_stopped(false)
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

void Listener::acceptMain()
{
    const std::string address = m_url.toString();
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::usleep(100000); // out of descriptors: do not spin
            continue;
        }
        if (m_url.scheme == Url::kTcp)
            Socket::setNoDelay(fd);
        try {
            m_core->adopt(fd, "a client of " + address);
        } catch (...) {
            // adopt closed it; the next client may fare better.
        }
    }
}

} // namespace impl
} // namespace TULK
