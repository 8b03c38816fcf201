#include "Socket.h"

#include "Descriptor.h"

#include "TULK/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace TULK {
namespace impl {

namespace {

sockaddr_un unixAddress(const std::string& path)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

void setBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

[[noreturn]] void lost(const Url& url, const std::string& why)
{
    throw ConnectionLostException("cannot connect to " + url.toString() + ": " + why);
}

int connectUnix(const Url& url, Common::Time deadline)
{
    sockaddr_un addr = unixAddress(url.path);
    for (;;) {
        int fd = Descriptor::aboveStandard(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd < 0)
            lost(url, Socket::errorText(errno));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            setBlocking(fd);
            return fd;
        }
        int error = errno;
        ::close(fd);
        // A full backlog: the listener is there but slow to accept.
        if (error != EAGAIN)
            lost(url, Socket::errorText(error));
        if (Common::Time::Now() >= deadline)
            lost(url, "timed out");
        ::usleep(5000);
    }
}

int connectTcp(const Url& url, Common::Time deadline)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string port = std::to_string(url.port);
    int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0)
        lost(url, gai_strerror(rc));
    std::string why = "no address";
    int result = -1;
    for (addrinfo* ai = list; ai && result < 0; ai = ai->ai_next) {
        int fd = Descriptor::aboveStandard(
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
        if (fd < 0) {
            why = Socket::errorText(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int n;
                do {
                    n = ::poll(&p, 1, Socket::pollTimeout(deadline));
                } while (n < 0 && errno == EINTR);
                if (n == 0) {
                    error = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof error;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                        error = errno;
                }
            }
        }
        if (error == 0) {
            setBlocking(fd);
            Socket::setNoDelay(fd);
            result = fd;
        } else {
            why = error == ETIMEDOUT ? "timed out" : Socket::errorText(error);
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (result < 0)
        lost(url, why);
    return result;
}

// True when path is a socket that nobody accepts on.
bool isStaleSocket(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    int fd = Descriptor::aboveStandard(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0)
        return false;
    sockaddr_un addr = unixAddress(path);
    bool stale = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return stale;
}

int listenUnix(const Url& url)
{
    int fd = Descriptor::aboveStandard(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd < 0)
        throw RuntimeException("cannot listen on " + url.toString() + ": " + Socket::errorText(errno));
    sockaddr_un addr = unixAddress(url.path);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE && isStaleSocket(url.path)) {
        ::unlink(url.path.c_str());
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0 || ::listen(fd, 64) != 0) {
        int error = errno;
        ::close(fd);
        throw RuntimeException("cannot listen on " + url.toString() + ": " + Socket::errorText(error));
    }
    return fd;
}

int listenTcp(const Url& url, Url& actual)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* list = nullptr;
    std::string port = std::to_string(url.port);
    int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0)
        throw RuntimeException("cannot listen on " + url.toString() + ": " + gai_strerror(rc));
    std::string why = "no address";
    int result = -1;
    for (addrinfo* ai = list; ai && result < 0; ai = ai->ai_next) {
        int fd = Descriptor::aboveStandard(
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
        if (fd < 0) {
            why = Socket::errorText(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
            result = fd;
        } else {
            why = Socket::errorText(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (result < 0)
        throw RuntimeException("cannot listen on " + url.toString() + ": " + why);
    sockaddr_storage bound;
    socklen_t len = sizeof bound;
    if (::getsockname(result, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        if (bound.ss_family == AF_INET)
            actual.port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        else if (bound.ss_family == AF_INET6)
            actual.port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return result;
}

} // namespace

int Socket::connect(const Url& url, Common::Time deadline)
{
    return url.scheme == Url::kUnix ? connectUnix(url, deadline) : connectTcp(url, deadline);
}

int Socket::listen(const Url& url, Url& actual)
{
    actual = url;
    return url.scheme == Url::kUnix ? listenUnix(url) : listenTcp(url, actual);
}

void Socket::setNoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool Socket::hasBytesToRead(int fd)
{
    // A peek, not FIONREAD: that counts an out-of-band byte of a Unix
    // socket too, which no read without MSG_OOB ever takes.
    char byte;
    for (;;) {
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR)
            return n > 0;
    }
}

int Socket::pollTimeout(Common::Time deadline)
{
    int64_t ms = (deadline - Common::Time::Now()).InMicroseconds();
    if (ms <= 0)
        return 0;
    ms = (ms + 999) / 1000;
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

std::string Socket::errorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text (possibly not in buffer).
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? text : "error " + std::to_string(error);
}

} // namespace impl
} // namespace TULK
