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

// Whether the first got bytes of an answer that is no greeting may still be
// a refusal: got bytes of its length so far, at most kLengthPrefix.
bool mayBeRefusal(const uint8_t* bytes, size_t got)
{
    if (got < wire::kLengthPrefix)
        return true;
    const uint32_t length = wire::getU32(bytes);
    return got == wire::kLengthPrefix && length >= 18 && length <= wire::kMaxRefusal;
}

// Reads the rest of a host's refusal, of which got bytes are in first, and
// throws it as the connect's failure.
[[noreturn]] void refused(int fd, const std::string& url, const uint8_t* first, size_t got, Common::Time deadline)
{
    std::string frame(reinterpret_cast<const char*>(first), got);
    frame.resize(wire::kLengthPrefix + wire::getU32(first));
    while (got < frame.size()) {
        ssize_t n = ::recv(fd, &frame[got], frame.size() - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitReady(fd, POLLIN, deadline))
                break;
        } else {
            break;
        }
    }
    wire::ParsedFrame parsed;
    if (got < frame.size() ||
        !wire::parseFrame(reinterpret_cast<const uint8_t*>(frame.data()) + wire::kLengthPrefix,
                          frame.size() - wire::kLengthPrefix, parsed)
             .empty())
        throw ConnectionLostException("the host at " + url + " refused the connection");
    throw ConnectionLostException("the host at " + url + " refused the connection: " + parsed.text);
}

} // namespace

int64_t Greeting::exchange(int fd, const std::string& url, Common::Time deadline, int64_t frameLimit)
{
    uint8_t hello[wire::kHelloFrame];
    wire::putHello(hello, frameLimit);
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
        case wire::kHelloOk: {
            const int64_t limit = wire::helloFrameLimit(answer);
            const std::string tooSmall = wire::frameLimitProblem(limit);
            if (!tooSmall.empty())
                throw ConnectionLostException("cannot use the host at " + url + ": the greeting said " + tooSmall);
            return limit;
        }
        case wire::kNotHello:
            // No greeting, but maybe a host's refusal: its length is known
            // from the fourth byte on, its kind from the fifth.
            if (got > wire::kLengthPrefix && wire::isRefusal(answer, got))
                refused(fd, url, answer, got, deadline);
            if (got >= wire::kLengthPrefix && !mayBeRefusal(answer, got))
                throw ConnectionLostException("not a varnu host at " + url);
            break;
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
