// Whether a listener's connection is idle, since when, and whether it is
// dropped for the idle time-out or may make room for a newcomer: one rule
// for both, which counts only what the peer holds or sent for reading.
#include "IdleClock.h"
#include "Socket.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using TULK::impl::IdleClock;
using TULK::impl::Socket;

namespace {

// A unix stream socket pair, closed when this goes.
struct SocketPair {
    SocketPair() { CPPUNIT_ASSERT_EQUAL(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)); }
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

} // namespace

class IdleClockTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(IdleClockTest);
    CPPUNIT_TEST(testIdleRule);
    CPPUNIT_TEST(testOnlyBytesAReadTakesCount);
    CPPUNIT_TEST_SUITE_END();

public:
    // Reads of the peer's bytes begin at the given times (ms after the
    // start, where the clock begins); a look at now with what the
    // connection has under way: idle since when (-1: busy), dropped for the
    // idle time-out, and whether it may make room for a newcomer.
    void testIdleRule()
    {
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
            std::vector<int64_t> reads;
            IdleClock::Activity activity;
            int64_t now;
            int64_t idleTimeoutMs;
            int64_t since;
            bool dropped;
            bool makesRoom;
        } cases[] = {
            {"quiet since it began", {}, none, 5000, 2000, 0, true, true},
            {"heard lately", {4500}, none, 5000, 2000, 4500, false, false},
            {"the last of many reads counts", {1000, 2000, 4800}, none, 5000, 2000, 4800, false, false},
            {"a second idle makes room, before the time-out", {3900}, none, 5000, 2000, 3900, false, true},
            {"just under a second makes none", {4001}, none, 5000, 2000, 4001, false, false},
            {"dropped at the time-out, not before", {3000}, none, 5000, 2000, 3000, true, true},
            {"a time-out shorter than a second makes room as it ends", {4600}, none, 5000, 400, 4600, true, true},
            {"without an idle time-out nothing is dropped, nor makes room", {}, none, 60000, 0, 0, false, false},
            {"holding an object", {}, objects, 60000, 2000, kBusy, false, false},
            {"a call in flight", {}, calls, 60000, 2000, kBusy, false, false},
            {"a frame in progress", {}, frame, 60000, 2000, kBusy, false, false},
            {"bytes waiting to be read", {}, bytes, 60000, 2000, kBusy, false, false},
        };
        const Common::Time start = Common::Time::Now();
        auto at = [&](int64_t ms) { return start + Common::TimeDelta::FromMilliseconds(ms); };
        for (const auto& c : cases) {
            const std::string what = c.what;
            IdleClock clock(start);
            for (int64_t read : c.reads)
                clock.readBegins(at(read));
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

    // Only bytes a read takes keep a connection busy: an out-of-band byte of
    // a unix socket, which FIONREAD counts and no read without MSG_OOB ever
    // takes, is none, nor is the end of the stream. The look never blocks
    // (the socket is in blocking mode, as a connection's is).
    void testOnlyBytesAReadTakesCount()
    {
        const struct {
            const char* what;
            std::function<void(SocketPair&)> peerDoes;
            bool bytesToRead;
        } cases[] = {
            {"nothing sent", [](SocketPair&) {}, false},
            {"a byte", [](SocketPair& s) { sendBytes(s.peer(), "a"); }, true},
            {"an out-of-band byte alone", [](SocketPair& s) { sendBytes(s.peer(), "x", MSG_OOB); }, false},
            {"a byte behind an out-of-band byte",
             [](SocketPair& s) {
                 sendBytes(s.peer(), "x", MSG_OOB);
                 sendBytes(s.peer(), "a");
             },
             true},
            {"the bytes read, an out-of-band byte left",
             [](SocketPair& s) {
                 sendBytes(s.peer(), "ab");
                 sendBytes(s.peer(), "x", MSG_OOB);
                 char got[2];
                 CPPUNIT_ASSERT_EQUAL(ssize_t(2), ::recv(s.ours(), got, sizeof got, 0));
             },
             false},
            {"the peer closed", [](SocketPair& s) { ::close(s.peer()); s.peer() = -1; }, false},
            {"a byte, then the peer closed",
             [](SocketPair& s) {
                 sendBytes(s.peer(), "a");
                 ::close(s.peer());
                 s.peer() = -1;
             },
             true},
        };
        for (const auto& c : cases) {
            SocketPair pair;
            c.peerDoes(pair);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.bytesToRead, Socket::hasBytesToRead(pair.ours()));
            // A second look finds the same: the first took nothing.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.bytesToRead, Socket::hasBytesToRead(pair.ours()));
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(IdleClockTest);
