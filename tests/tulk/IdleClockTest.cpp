// Whether a listener's connection is idle, since when, and whether it is
// dropped for the idle time-out or may make room for a newcomer: one rule
// for both, which counts only what the peer holds or sent for reading.
#include "IdleClock.h"
#include "RawPeer.h"
#include "Socket.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using TULK::impl::IdleClock;
using TULK::impl::Socket;

namespace {

// A connected pair of stream sockets, Unix or TCP over loopback, closed
// when this goes.
struct SocketPair {
    explicit SocketPair(bool tcp = false)
    {
        if (!tcp) {
            CPPUNIT_ASSERT_EQUAL(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
            return;
        }
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        CPPUNIT_ASSERT_EQUAL(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        CPPUNIT_ASSERT_EQUAL(0, ::listen(listener, 1));
        CPPUNIT_ASSERT_EQUAL(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
        ends[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        CPPUNIT_ASSERT_EQUAL(0, ::connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address));
        ends[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        CPPUNIT_ASSERT(ends[1] >= 0);
    }
    ~SocketPair()
    {
        for (int end : ends)
            if (end >= 0)
                ::close(end);
    }
    int& peer() { return ends[0]; }
    int& ours() { return ends[1]; }
    int ends[2] = {-1, -1};
};

void sendBytes(int fd, const std::string& bytes, int flags = 0)
{
    CPPUNIT_ASSERT_EQUAL(ssize_t(bytes.size()), ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL));
}

// Waits until the TCP socket fd has received its peer's out-of-band byte,
// and with it every byte sent before (loopback may take a moment).
void urgentArrived(int fd)
{
    CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
        char byte;
        return ::recv(fd, &byte, 1, MSG_OOB | MSG_PEEK | MSG_DONTWAIT) == 1;
    }));
}

// Waits until the socket fd has bytes a read takes, as poll sees it.
void readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    CPPUNIT_ASSERT_EQUAL(1, ::poll(&p, 1, TestSupport::kWaitMs));
}

// What one read without MSG_OOB takes now, without waiting.
std::string readNow(int fd)
{
    char got[64];
    const ssize_t n = ::recv(fd, got, sizeof got, MSG_DONTWAIT);
    return n > 0 ? std::string(got, static_cast<size_t>(n)) : std::string();
}

} // namespace

class IdleClockTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(IdleClockTest);
    CPPUNIT_TEST(testIdleRule);
    CPPUNIT_TEST(testOnlyBytesAReadTakesCount);
    CPPUNIT_TEST_SUITE_END();

public:
    // Reads of the peer's bytes end at the given times (ms after the start,
    // where the clock begins), having taken bytes or none, and one may be
    // under way at the look; a look at now with what the connection has
    // under way: idle since when (-1: busy), dropped for the idle time-out,
    // and whether it may make room for a newcomer.
    void testIdleRule()
    {
        struct Read {
            int64_t at;
            bool tookBytes;
        };
        const int64_t kBusy = -1;
        IdleClock::Activity none;
        IdleClock::Activity objects;
        objects.holdsObjects = true;
        IdleClock::Activity calls;
        calls.callsInFlight = true;
        IdleClock::Activity frame;
        frame.frameInProgress = true;
        IdleClock::Activity bytes;
        bytes.bytesToRead = true;
        const struct {
            const char* what;
            std::vector<Read> reads;
            bool reading; // a read under way at the look
            IdleClock::Activity activity;
            int64_t now;
            int64_t idleTimeoutMs;
            int64_t since;
            bool dropped;
            bool makesRoom;
        } cases[] = {
            {"quiet since it began", {}, false, none, 5000, 2000, 0, true, true},
            {"heard lately", {{4500, true}}, false, none, 5000, 2000, 4500, false, false},
            {"the last of many reads counts", {{1000, true}, {2000, true}, {4800, true}}, false, none, 5000, 2000,
             4800, false, false},
            {"a second idle makes room, before the time-out", {{3900, true}}, false, none, 5000, 2000, 3900, false,
             true},
            {"just under a second makes none", {{4001, true}}, false, none, 5000, 2000, 4001, false, false},
            {"dropped at the time-out, not before", {{3000, true}}, false, none, 5000, 2000, 3000, true, true},
            {"a time-out shorter than a second makes room as it ends", {{4600, true}}, false, none, 5000, 400, 4600,
             true, true},
            {"without an idle time-out nothing is dropped, nor makes room", {}, false, none, 60000, 0, 0, false, false},
            // A wake-up for an out-of-band byte: the read finds nothing.
            {"reads that took nothing date nothing", {{1000, true}, {2500, false}, {4900, false}}, false, none, 5000,
             2000, 1000, true, true},
            {"nor do they when nothing was ever taken", {{4900, false}}, false, none, 5000, 2000, 0, true, true},
            {"a read under way", {{1000, true}}, true, none, 60000, 2000, kBusy, false, false},
            {"holding an object", {}, false, objects, 60000, 2000, kBusy, false, false},
            {"a call in flight", {}, false, calls, 60000, 2000, kBusy, false, false},
            {"a frame in progress", {}, false, frame, 60000, 2000, kBusy, false, false},
            {"bytes waiting to be read", {}, false, bytes, 60000, 2000, kBusy, false, false},
        };
        const Common::Time start = Common::Time::Now();
        auto at = [&](int64_t ms) { return start + Common::TimeDelta::FromMilliseconds(ms); };
        for (const auto& c : cases) {
            const std::string what = c.what;
            IdleClock clock(start);
            for (const Read& read : c.reads) {
                clock.readBegins();
                clock.readEnds(read.tookBytes, at(read.at));
            }
            if (c.reading)
                clock.readBegins();
            const Common::TimeDelta idleTimeout = Common::TimeDelta::FromMilliseconds(c.idleTimeoutMs);
            const Common::Time since = clock.idleSince(c.activity);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.since, since.is_null() ? kBusy : (since - start).InMilliseconds());
            if (since.is_null())
                continue;
            const Common::Time dropAt = IdleClock::dropAt(since, idleTimeout);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": dropped", c.dropped, !dropAt.is_null() && dropAt <= at(c.now));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": makes room", c.makesRoom,
                                         IdleClock::mayMakeRoom(since, at(c.now), idleTimeout));
        }
    }

    // Only bytes a read takes keep a connection busy: an out-of-band byte,
    // which FIONREAD counts and no read without MSG_OOB ever takes, is none,
    // nor is the end of the stream; the bytes behind such a byte, or behind
    // bytes that carried a descriptor, where a read stopped, are (the next
    // read takes them). Whatever the look finds, a read then finds too. The
    // look never blocks (the socket is in blocking mode, as a connection's
    // is).
    void testOnlyBytesAReadTakesCount()
    {
        const bool kTcp = true;
        const struct {
            const char* what;
            bool tcp;
            std::function<void(SocketPair&)> peerDoes;
            bool bytesToRead;
        } cases[] = {
            {"nothing sent", false, [](SocketPair&) {}, false},
            {"a byte", false, [](SocketPair& s) { sendBytes(s.peer(), "a"); }, true},
            {"an out-of-band byte alone", false, [](SocketPair& s) { sendBytes(s.peer(), "x", MSG_OOB); }, false},
            {"a byte behind an out-of-band byte", false,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "x", MSG_OOB);
                 sendBytes(s.peer(), "a");
             },
             true},
            {"the bytes read, an out-of-band byte left", false,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "ab");
                 sendBytes(s.peer(), "x", MSG_OOB);
                 char got[2];
                 CPPUNIT_ASSERT_EQUAL(ssize_t(2), ::recv(s.ours(), got, sizeof got, 0));
             },
             false},
            {"the peer closed", false, [](SocketPair& s) { ::close(s.peer()); s.peer() = -1; }, false},
            {"a byte, then the peer closed", false,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "a");
                 ::close(s.peer());
                 s.peer() = -1;
             },
             true},
            {"the bytes before an out-of-band byte read, bytes behind it", false,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "ab");
                 sendBytes(s.peer(), "x", MSG_OOB);
                 sendBytes(s.peer(), "cd");
                 CPPUNIT_ASSERT_EQUAL(std::string("ab"), readNow(s.ours()));
             },
             true},
            {"the bytes that carried a descriptor read, bytes behind them", false,
             [](SocketPair& s) {
                 CPPUNIT_ASSERT(TulkTest::sendWithDescriptor(s.peer(), "ab", s.peer()));
                 sendBytes(s.peer(), "cd");
                 CPPUNIT_ASSERT_EQUAL(std::string("ab"), readNow(s.ours()));
             },
             true},
            {"tcp: an out-of-band byte alone", kTcp,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "x", MSG_OOB);
                 urgentArrived(s.ours());
             },
             false},
            {"tcp: the bytes before an out-of-band byte read, bytes behind it", kTcp,
             [](SocketPair& s) {
                 sendBytes(s.peer(), "ab");
                 sendBytes(s.peer(), "x", MSG_OOB);
                 sendBytes(s.peer(), "cd");
                 urgentArrived(s.ours());
                 CPPUNIT_ASSERT_EQUAL(std::string("ab"), readNow(s.ours()));
                 readable(s.ours());
             },
             true},
        };
        for (const auto& c : cases) {
            SocketPair pair(c.tcp);
            c.peerDoes(pair);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.bytesToRead, Socket::hasBytesToRead(pair.ours()));
            // A second look finds the same: the first took nothing.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.bytesToRead, Socket::hasBytesToRead(pair.ours()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what + std::string(": a read takes some"), c.bytesToRead,
                                         !readNow(pair.ours()).empty());
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(IdleClockTest);
