#include "Greeting.h"

#include "Socket.h"
#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace TULK {
namespace impl {

namespace {

// Waits until fd is ready for events or the deadline passes; false then.
bool waitReady(int fd, short events, Common::Time deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, Socket::pollTimeout(deadline));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true; // the next send or recv reports the error
    }
}

} // namespace

void Greeting::exchange(int fd, const std::string& url, Common::Time deadline)
{
    uint8_t hello[wire::kHelloFrame];
    wire::putHello(hello);
    size_t sent = 0;
    while (sent < sizeof hello) {
        ssize_t n = ::send(fd, hello + sent, sizeof hello - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitReady(fd, POLLOUT, deadline))
                throw ConnectionLostException("cannot greet " + url + ": timed out");
        } else {
            throw ConnectionLostException("cannot greet " + url + ": " + Socket::errorText(n < 0 ? errno : EPIPE));
        }
    }

    uint8_t answer[wire::kHelloFrame];
    size_t got = 0;
    uint16_t version = 0;
    for (;;) {
        switch (wire::checkHello(answer, got, version)) {
        case wire::kHelloOk:
            return;
        case wire::kNotHello:
            throw ConnectionLostException("not a varnu host at " + url);
        case wire::kHelloOtherVersion:
            throw ConnectionLostException("the host at " + url + " speaks protocol version " +
                                          std::to_string(version) + ", this side version " +
                                          std::to_string(wire::kProtocolVersion));
        case wire::kHelloIncomplete:
            break;
        }
        // Only the greeting's bytes: what follows is the reader's.
        ssize_t n = ::recv(fd, answer + got, sizeof answer - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            throw ConnectionLostException("the peer at " + url + " closed the connection before greeting");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!waitReady(fd, POLLIN, deadline))
                throw ConnectionLostException("no greeting from " + url + " in time: not a varnu host, or one too busy to answer");
        } else {
            throw ConnectionLostException("cannot read the greeting of " + url + ": " + Socket::errorText(errno));
        }
    }
}

} // namespace impl
} // namespace TULK
