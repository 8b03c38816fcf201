// Hostile bytes on a live connection: each malformed frame fails only the
// connection it came on, never the process, and callers waiting on it get
// ConnectionLostException naming the problem.
#include "TulkFixture.h"

#include "WireFormat.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace TulkTest;
namespace wire = TULK::impl::wire;

namespace {

std::string u8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
std::string u16(uint16_t v) { std::string s(2, '\0'); wire::putU16(reinterpret_cast<uint8_t*>(&s[0]), v); return s; }
std::string u32(uint32_t v) { std::string s(4, '\0'); wire::putU32(reinterpret_cast<uint8_t*>(&s[0]), v); return s; }
std::string u64(uint64_t v) { std::string s(8, '\0'); wire::putU64(reinterpret_cast<uint8_t*>(&s[0]), v); return s; }

std::string frame(const std::string& payload) { return u32(static_cast<uint32_t>(payload.size())) + payload; }
std::string hello(uint32_t magic = wire::kMagic, uint16_t version = wire::kProtocolVersion)
{
    return frame(u8(wire::kHello) + u32(magic) + u16(version) + u16(0));
}
std::string field(uint8_t type, uint32_t id, const std::string& payload)
{
    return u8(type) + u32(id) + u32(static_cast<uint32_t>(payload.size())) + payload;
}
std::string request(uint64_t callId, int32_t object, int32_t method, const std::string& body, uint8_t flags = 1)
{
    return frame(u8(wire::kRequest) + u8(flags) + u64(callId) + u32(object) + u32(method) + body);
}

std::string pathOf(const std::string& url) { return url.substr(std::strlen("unix://")); }

// A plain socket speaking bytes, for playing a broken peer.
class RawPeer {
public:
    explicit RawPeer(int fd) : m_fd(fd) {}
    ~RawPeer() { if (m_fd >= 0) ::close(m_fd); }

    static RawPeer connectTo(const std::string& url)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = pathOf(url);
        std::memcpy(addr.sun_path, path.data(), path.size());
        CPPUNIT_ASSERT_EQUAL(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        return RawPeer(fd);
    }

    void send(const std::string& bytes)
    {
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Reads one frame's payload; false at end of stream or time-out.
    bool readFrame(std::string& payload)
    {
        std::string prefix;
        if (!readExact(4, prefix))
            return false;
        return readExact(wire::getU32(reinterpret_cast<const uint8_t*>(prefix.data())), payload);
    }

    // True when the other side closed within the time given (what it sends
    // before is read and dropped).
    bool closedByPeer(int timeoutMs = TestSupport::kWaitMs)
    {
        Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
        char buffer[4096];
        while (Common::Time::Now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
        return false;
    }

private:
    bool readExact(size_t size, std::string& out)
    {
        out.assign(size, '\0');
        size_t got = 0;
        Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
        while (got < size) {
            pollfd p{m_fd, POLLIN, 0};
            if (Common::Time::Now() >= deadline)
                return false;
            if (::poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(m_fd, &out[got], size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd;
};

// A listening socket that plays the host.
class RawHost {
public:
    RawHost() : m_url(tempSocketUrl())
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = pathOf(m_url);
        std::memcpy(addr.sun_path, path.data(), path.size());
        CPPUNIT_ASSERT_EQUAL(0, ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        CPPUNIT_ASSERT_EQUAL(0, ::listen(m_fd, 4));
    }
    ~RawHost()
    {
        ::close(m_fd);
        ::unlink(pathOf(m_url).c_str());
    }
    const std::string& url() const { return m_url; }
    RawPeer accept() { return RawPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    std::string m_url;
    int m_fd;
};

} // namespace

class MalformedFrameTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MalformedFrameTest);
    CPPUNIT_TEST(testServerDropsConnectionsThatSendMalformedFrames);
    CPPUNIT_TEST(testCallerSeesMalformedReplyAsLostConnection);
    CPPUNIT_TEST(testAnswersNobodyWaitsForAreDropped);
    CPPUNIT_TEST_SUITE_END();

public:
    void testServerDropsConnectionsThatSendMalformedFrames()
    {
        CorePair pair;
        const int served = pair.served->getLocalObjectId();
        const std::string goodBody = field(wire::kInt, 0, u32(1));
        struct Case {
            const char* what;
            std::string bytes;
            bool greet;
        } cases[] = {
            {"no greeting first", request(1, served, 0, ""), false},
            {"wrong magic", hello(0x12345678), false},
            {"other protocol version", hello(wire::kMagic, 2), false},
            {"empty frame", u32(0), true},
            {"frame beyond the limit (never allocated)", u32(0xFFFFFFF0) + "xx", true},
            {"unknown kind", frame(u8(99) + "abc"), true},
            {"second greeting", hello(), true},
            {"truncated request header", frame(u8(wire::kRequest) + "abcd"), true},
            {"request with unknown flags", request(1, served, 0, "", 0x80), true},
            {"body field beyond its scope", request(1, served, 0, goodBody.substr(0, 11)), true},
            {"body with a huge list count", request(1, served, 0, field(wire::kStringList, 0, u32(0x7FFFFFFF))), true},
            {"failure with a bad text length", frame(u8(wire::kFailure) + u64(1) + u8(2) + u32(0) + u32(99)), true},
            {"lookup with a bad name length", frame(u8(wire::kLookup) + u64(1) + u32(1000) + "Server"), true},
            {"lookup reply of wrong size", frame(u8(wire::kLookupReply) + u64(1)), true},
            {"reply with a bad body", frame(u8(wire::kReply) + u64(1) + field(wire::kBool, 0, u8(7))), true},
            {"shape the served call does not expect",
             frame(u8(wire::kLookup) + u64(1) + u32(6) + "Server") +
                 request(2, served, kSleep, field(wire::kString, 0, "not an int")),
             true},
        };
        for (const Case& c : cases) {
            RawPeer peer = RawPeer::connectTo(pair.url);
            if (c.greet)
                peer.send(hello());
            peer.send(c.bytes);
            CPPUNIT_ASSERT_MESSAGE(c.what, peer.closedByPeer());
        }
        // The well-behaved client is unaffected.
        CPPUNIT_ASSERT_EQUAL(5, pair.proxy->sleepMs(5));
    }

    void testCallerSeesMalformedReplyAsLostConnection()
    {
        struct Case {
            const char* what;
            std::string (*reply)(uint64_t callId);
        } cases[] = {
            {"bad reply body",
             [](uint64_t id) { return frame(u8(wire::kReply) + u64(id) + field(wire::kInt, 0, "xy")); }},
            {"answer of the wrong kind", [](uint64_t id) { return frame(u8(wire::kLookupReply) + u64(id) + u32(5)); }},
            {"oversized frame", [](uint64_t) { return u32(0x7FFFFFFF); }},
            {"reply of another shape than read",
             [](uint64_t id) { return frame(u8(wire::kReply) + u64(id) + field(wire::kString, 0, "text")); }},
        };
        for (const Case& c : cases) {
            RawHost host;
            Common::SmartPtr<TULK::ICore> core = makeCore();
            Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(host.url().c_str(), 0));
            RawPeer peer = host.accept();
            std::string payload;
            CPPUNIT_ASSERT(peer.readFrame(payload)); // its greeting
            peer.send(hello());
            std::string failure;
            std::thread caller([&] {
                // Any id: the fake host answers whatever comes.
                Common::SmartPtr<TULK::IRemoteObject> lookedUp;
                try {
                    lookedUp = reg->lookup("Server");
                    EchoProxy proxy(lookedUp.get());
                    proxy.sleepMs(1);
                } catch (const TULK::RuntimeException& e) {
                    // ConnectionLostException for what the reader refuses,
                    // the reading's own RuntimeException for a wrong shape.
                    failure = e.what();
                }
            });
            CPPUNIT_ASSERT(peer.readFrame(payload)); // the lookup
            uint64_t lookupId = wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 1);
            peer.send(frame(u8(wire::kLookupReply) + u64(lookupId) + u32(7)));
            CPPUNIT_ASSERT(peer.readFrame(payload)); // the call
            uint64_t callId = wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 2);
            peer.send(c.reply(callId));
            caller.join();
            CPPUNIT_ASSERT_MESSAGE(c.what, failure.find("malformed") != std::string::npos);
            CPPUNIT_ASSERT_MESSAGE(c.what, peer.closedByPeer());
            core->shutdown(0);
        }
    }

    void testAnswersNobodyWaitsForAreDropped()
    {
        RawHost host;
        Common::SmartPtr<TULK::ICore> core = makeCore();
        Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(host.url().c_str(), 0));
        RawPeer peer = host.accept();
        std::string payload;
        CPPUNIT_ASSERT(peer.readFrame(payload));
        peer.send(hello());
        // Well-formed answers to calls nobody made are ignored.
        peer.send(frame(u8(wire::kReply) + u64(12345)));
        peer.send(frame(u8(wire::kFailure) + u64(777) + u8(2) + u32(0) + u32(2) + "no"));
        int id = -1;
        std::thread caller([&] {
            Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
            id = remote ? remote->getObjectId() : 0;
        });
        CPPUNIT_ASSERT(peer.readFrame(payload));
        uint64_t lookupId = wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 1);
        peer.send(frame(u8(wire::kLookupReply) + u64(lookupId) + u32(31)));
        caller.join();
        CPPUNIT_ASSERT_EQUAL(31, id);
        core->shutdown(0);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MalformedFrameTest);
