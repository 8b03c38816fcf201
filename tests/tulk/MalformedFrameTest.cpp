// Hostile bytes on a live connection: each malformed frame fails only the
// connection it came on, never the process, and callers waiting on it get
// ConnectionLostException naming the problem.
#include "RawPeer.h"
#include "TulkFixture.h"

#include "WireFormat.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace TulkTest;
namespace wire = TULK::impl::wire;

namespace {

using namespace TulkTest::raw;

// A core of this process connected to a raw host: connect() waits for the
// host's greeting, so the host answers it on another thread.
struct RawConnection {
    RawHost host;
    Common::SmartPtr<TULK::ICore> core = makeCore();
    Common::SmartPtr<TULK::IObjectRegister> reg;
    RawPeer peer;

    RawConnection()
    {
        std::thread connector([&] { reg = core->connect(host.url().c_str(), 0); });
        peer = host.accept();
        std::string payload;
        bool greeted = peer.readFrame(payload) && peer.send(hello());
        connector.join();
        CPPUNIT_ASSERT(greeted && reg.get());
    }
    ~RawConnection()
    {
        reg = nullptr;
        core->shutdown(0);
    }
};

} // namespace

class MalformedFrameTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MalformedFrameTest);
    CPPUNIT_TEST(testServerDropsConnectionsThatSendMalformedFrames);
    CPPUNIT_TEST(testCallerSeesMalformedReplyAsLostConnection);
    CPPUNIT_TEST(testAnswersNobodyWaitsForAreDropped);
    CPPUNIT_TEST(testClientRefusesAPeerThatIsNoHost);
    CPPUNIT_TEST(testFloodOfStrayAnswersKeepsTheCallersDeadline);
    CPPUNIT_TEST_SUITE_END();

public:
    void testServerDropsConnectionsThatSendMalformedFrames()
    {
        CorePair pair;
        const int served = pair.served->getLocalObjectId();
        const std::string goodBody = field(wire::kInt, 0, u32(1));
        // answer: what the host sends before it closes. A client that has
        // not greeted gets nothing, except one that greets in another
        // protocol version: it gets the host's greeting, from which it
        // learns the version the host speaks. One that greeted gets the
        // greeting first (and maybe more).
        const std::string none;
        // The host's greeting says its frame limit (64 MiB, said as the most
        // a greeting says).
        const std::string hostHello = hello(wire::kMagic, wire::kProtocolVersion, wire::kMaxHelloKiB);
        struct Case {
            const char* what;
            std::string bytes;
            bool greet;
            std::string answer;
        } cases[] = {
            {"no greeting first", request(1, served, 0, ""), false, none},
            {"wrong magic", hello(0x12345678), false, none},
            {"other protocol version", hello(wire::kMagic, 2), false, hostHello},
            {"an HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, none},
            {"empty frame", u32(0), true, hostHello},
            {"frame beyond the limit (never allocated)", u32(0xFFFFFFF0) + "xx", true, hostHello},
            {"unknown kind", frame(u8(99) + "abc"), true, hostHello},
            {"second greeting", hello(), true, hostHello},
            {"truncated request header", frame(u8(wire::kRequest) + "abcd"), true, hostHello},
            {"request with unknown flags", request(1, served, 0, "", 0x80), true, hostHello},
            {"body field beyond its scope", request(1, served, 0, goodBody.substr(0, 11)), true, hostHello},
            {"body with a huge list count", request(1, served, 0, field(wire::kStringList, 0, u32(0x7FFFFFFF))), true,
             hostHello},
            {"failure with a bad text length", frame(u8(wire::kFailure) + u64(1) + u8(2) + u32(0) + u32(99)), true,
             hostHello},
            {"lookup with a bad name length", frame(u8(wire::kLookup) + u64(1) + u32(1000) + "Server"), true, hostHello},
            {"lookup reply of wrong size", frame(u8(wire::kLookupReply) + u64(1)), true, hostHello},
            {"reply with a bad body", frame(u8(wire::kReply) + u64(1) + field(wire::kBool, 0, u8(7))), true, hostHello},
            {"shape the served call does not expect",
             frame(u8(wire::kLookup) + u64(1) + u32(6) + "Server") +
                 request(2, served, kSleep, field(wire::kString, 0, "not an int")),
             true, hostHello},
        };
        for (const Case& c : cases) {
            RawPeer peer = RawPeer::connectTo(pair.url);
            if (c.greet)
                peer.send(hello());
            peer.send(c.bytes);
            std::string received;
            CPPUNIT_ASSERT_MESSAGE(c.what, peer.closedByPeer(20000, &received));
            CPPUNIT_ASSERT_MESSAGE(c.what, (c.greet ? received.substr(0, c.answer.size()) : received) == c.answer);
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
            RawConnection connection;
            RawPeer& peer = connection.peer;
            Common::SmartPtr<TULK::IObjectRegister>& reg = connection.reg;
            std::string payload;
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
        }
    }

    void testAnswersNobodyWaitsForAreDropped()
    {
        RawConnection connection;
        RawPeer& peer = connection.peer;
        Common::SmartPtr<TULK::IObjectRegister>& reg = connection.reg;
        std::string payload;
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
    }

    void testClientRefusesAPeerThatIsNoHost()
    {
        // What the "host" answers first; the client's connect reports it
        // at once (the connect time-out is far).
        struct Case {
            const char* what;
            std::string answer;
            const char* text;
        } cases[] = {
            {"an HTTP server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "not a varnu host at "},
            {"wrong magic", hello(0x12345678), "not a varnu host at "},
            {"a frame that is no greeting", frame(u8(wire::kLookupReply) + u64(1) + u32(0)), "not a varnu host at "},
            {"another protocol version", hello(wire::kMagic, 7), "speaks protocol version 7"},
            {"a close before greeting", "", "closed the connection before greeting"},
        };
        for (const Case& c : cases) {
            RawHost host;
            Common::SmartPtr<TULK::ICore> core = makeCore("{}", 10000, 600000);
            std::thread answer([&] {
                RawPeer peer = host.accept();
                if (!c.answer.empty())
                    peer.send(c.answer);
                // Stays until the client gave up.
                peer.closedByPeer();
            });
            std::string text;
            try {
                core->connect(host.url().c_str(), 0);
            } catch (const TULK::ConnectionLostException& e) {
                text = e.what();
            }
            answer.join();
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + text, text.find(c.text) != std::string::npos);
            if (std::string(c.text) == "not a varnu host at ")
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, "not a varnu host at " + host.url(), text);
            CPPUNIT_ASSERT_EQUAL(size_t(0), connectionCount(*core));
            core->shutdown(0);
        }
    }

    void testFloodOfStrayAnswersKeepsTheCallersDeadline()
    {
        // The host never answers the call but sends answers to calls nobody
        // made, faster than they are read: the caller still gives up at its
        // deadline, not when the flood pauses.
        RawConnection connection;
        RawPeer& peer = connection.peer;
        typedef std::chrono::steady_clock Clock;
        std::atomic<bool> callerDone(false);
        Clock::time_point returned;
        std::string failure;
        std::thread caller([&] {
            try {
                Common::SmartPtr<TULK::IRemoteObject> lookedUp(connection.reg->lookup("Server"));
                EchoProxy proxy(lookedUp.get());
                proxy.sleepMs(1, 300);
            } catch (const TULK::RuntimeException& e) {
                failure = e.what();
            }
            returned = Clock::now();
            callerDone = true;
        });
        std::string payload;
        CPPUNIT_ASSERT(peer.readFrame(payload)); // the lookup
        uint64_t lookupId = wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 1);
        peer.send(frame(u8(wire::kLookupReply) + u64(lookupId) + u32(7)));
        CPPUNIT_ASSERT(peer.readFrame(payload)); // the call, never answered
        // A deep socket buffer, so that the reader finds bytes whenever it
        // looks.
        int depth = 4 << 20;
        ::setsockopt(peer.fd(), SOL_SOCKET, SO_SNDBUF, &depth, sizeof depth);
        std::string block;
        while (block.size() < 256 * 1024)
            block += frame(u8(wire::kLookupReply) + u64(uint64_t(1) << 40) + u32(0));
        const Clock::time_point start = Clock::now();
        while (!callerDone && Clock::now() < start + std::chrono::seconds(30))
            peer.send(block);
        caller.join();
        CPPUNIT_ASSERT_MESSAGE(failure, failure.find("time-out after 300 ms") != std::string::npos);
        // Ten times the call's time-out.
        CPPUNIT_ASSERT_MESSAGE("the call outlasted ten times its time-out", returned - start < std::chrono::seconds(3));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MalformedFrameTest);
