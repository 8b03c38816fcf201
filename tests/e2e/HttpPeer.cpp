/*
 * Plays a web server on a loopback port from one background thread. The constructor has the socket
 * listening and the URL set before the thread starts, so a client can connect as soon as it
 * returns. Connections are served one after another, so a client that stays open holds up the
 * next.
 */
#include "HttpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace E2e {

namespace {

const char kAnswer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// How long a connection waits for the client to speak first, and then to
// close, in milliseconds. The client decides within either.
const int kSpeakFirstMs = 500;
const int kCloseMs = 20000;
// How often the accepting loop looks at the stop flag.
const int kAcceptPollMs = 50;

// A hang-up or socket error also counts as readable; the read that follows then returns at once
// with 0 or -1.
bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

HttpPeer::HttpPeer() : m_listener(-1), m_stop(false), m_connections(0)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0, left by the zeroed address, lets the kernel pick a free port, which getsockname
    // reads back.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Copied first because close() may overwrite errno.
        const std::string error = std::strerror(errno);
        ::close(m_listener);
        throw std::runtime_error("listen: " + error);
    }
    m_url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    m_thread = std::thread([this]() { serve(); });
}

HttpPeer::~HttpPeer()
{
    m_stop = true;
    // The flag is seen only between waits: about 50 ms when idle, up to kCloseMs with a silent
    // client connected.
    m_thread.join();
    ::close(m_listener);
}

void HttpPeer::serve()
{
    while (!m_stop) {
        if (!readable(m_listener, kAcceptPollMs))
            continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        char buffer[4096];
        // Unread input at close() would reset the connection and could cost the client the answer.
        if (readable(fd, kSpeakFirstMs))
            (void)::read(fd, buffer, sizeof buffer);
        (void)::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        // Until the client closes (or gives up).
        while (!m_stop && readable(fd, kCloseMs) && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
}

} // namespace E2e
