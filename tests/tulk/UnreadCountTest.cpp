// What a connection judges a slow reader by: the bytes written on a socket
// that its peer has not read, counted exactly, read by read, on a Unix
// socket and on TCP over the loopback, whatever the socket's buffers hold
// besides the bytes (a Unix socket's send queue counts the memory of whole
// buffers, and falls only when the peer has finished one).
#include "UnreadCount.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A connected pair of stream sockets, closed when it goes.
struct Pair {
    int writer = -1;
    int reader = -1;
    ~Pair()
    {
        for (int fd : {writer, reader})
            if (fd >= 0)
                ::close(fd);
    }
};

void unixPair(Pair& pair)
{
    int ends[2];
    CPPUNIT_ASSERT_EQUAL(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    pair.writer = ends[0];
    pair.reader = ends[1];
}

void tcpPair(Pair& pair)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    CPPUNIT_ASSERT(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    CPPUNIT_ASSERT_EQUAL(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    CPPUNIT_ASSERT_EQUAL(0, ::listen(listener, 1));
    CPPUNIT_ASSERT_EQUAL(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
    pair.reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    CPPUNIT_ASSERT_EQUAL(0, ::connect(pair.reader, reinterpret_cast<sockaddr*>(&address), sizeof address));
    pair.writer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    CPPUNIT_ASSERT(pair.writer >= 0);
}

} // namespace

class UnreadCountTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(UnreadCountTest);
    CPPUNIT_TEST(testCountsWhatThePeerHasNotRead);
    CPPUNIT_TEST_SUITE_END();

public:
    // 200,000 bytes in writes of 50,000 (more than a Unix socket's send
    // queue falls by when a few KB of them are read), then reads of 4 KB:
    // after each the count is what was written less what was read.
    void testCountsWhatThePeerHasNotRead()
    {
        const struct {
            const char* what;
            void (*connect)(Pair&);
        } cases[] = {{"unix", unixPair}, {"tcp", tcpPair}};
        for (const auto& c : cases) {
            Pair pair;
            c.connect(pair);
            TULK::impl::UnreadCount unread(pair.writer);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, int64_t(0), unread.count());
            const std::string chunk(50000, 'u');
            for (int k = 0; k < 4; ++k)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, ssize_t(chunk.size()),
                                             ::send(pair.writer, chunk.data(), chunk.size(), MSG_NOSIGNAL));
            // On TCP counted wherever the bytes are, in this side's system
            // or the peer's socket; for a moment twice, while the peer's
            // system holds some it has not acknowledged yet.
            int64_t counted = -1;
            bool right = TestSupport::waitFor([&] { return (counted = unread.count()) == 200000; });
            CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": ") + std::to_string(counted), right);
            CPPUNIT_ASSERT_MESSAGE(c.what, unread.exact());
            std::vector<char> bytes(4096);
            int64_t read = 0;
            for (int k = 0; k < 5; ++k) {
                const ssize_t n = ::recv(pair.reader, bytes.data(), bytes.size(), MSG_WAITALL);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, ssize_t(bytes.size()), n);
                read += n;
                right = TestSupport::waitFor([&] { return (counted = unread.count()) == 200000 - read; });
                CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": ") + std::to_string(counted), right);
            }
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(UnreadCountTest);
