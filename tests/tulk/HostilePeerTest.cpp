// Careless and hostile clients of a listening core: clients that close early,
// stop reading, flood, never greet, or leave behind what they were given.
// Each test checks that the host's connections, threads and descriptors come
// back, and that a well-behaved client is served within its time-out
// throughout.
#include "Connection.h"
#include "CoreImpl.h"
#include "Listener.h"
#include "LogCapture.h"
#include "RawPeer.h"
#include "RemoteObject.h"
#include "TulkFixture.h"
#include "TulkTestAccess.h"

#include "TestSupport.h"

#include "Common/PlatformThread.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace TulkTest;
using namespace TulkTest::raw;
using TestSupport::waitFor;
namespace wire = TULK::impl::wire;

namespace {

// The well-behaved client's time-out: a small call takes milliseconds even
// on a loaded machine, so a call that needs longer waited on a hostile peer.
const int kGoodTimeoutMs = 3000;
// Threads the pools of both cores may add or keep beyond the baseline.
const int kPoolSlack = 10;
const int kWarn = log4cxx::Level::WARN_INT;

// A listening core serving Echo as "Server", and a well-behaved client of it.
struct Host {
    explicit Host(const char* json = "{}", int timeoutMs = 10000, int connectTimeoutMs = 20000)
        : server(makeCore(json, timeoutMs, connectTimeoutMs)), served(new EchoServer)
    {
        server->activate(served.get(), "Server", 0);
        url = server->listen(tempSocketUrl().c_str());
        client = makeCore("{}", kGoodTimeoutMs);
        reg = client->connect(url.c_str(), 0);
        Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
        good = EchoProxy::narrow(remote.get());
        checkServed();
        base = Footprint::now();
    }
    ~Host()
    {
        good = nullptr;
        reg = nullptr;
        client->shutdown(0);
        server->shutdown(0);
    }

    int serverId() const { return served->getLocalObjectId(); }

    // A raw client that greeted and looked "Server" up.
    RawPeer rawClient()
    {
        RawPeer peer = RawPeer::connectTo(url);
        CPPUNIT_ASSERT_EQUAL(serverId(), peer.lookUp("Server"));
        return peer;
    }

    void checkServed() { CPPUNIT_ASSERT_EQUAL(7, good->sleepMs(7)); }

    // Only the well-behaved client is left, and the threads and descriptors
    // of the host are back where they were.
    void checkBack(const std::string& what)
    {
        CPPUNIT_ASSERT_MESSAGE(what + ": connections", waitFor([&] {
                                   return connectionCount(*server) == 1 && waitingCount(*server) == 0;
                               }));
        Footprint now;
        bool back = waitFor([&] {
            now = Footprint::now();
            return now.threads <= base.threads + kPoolSlack && now.descriptors <= base.descriptors;
        });
        CPPUNIT_ASSERT_MESSAGE(what + ": threads " + std::to_string(now.threads) + " (were " +
                                   std::to_string(base.threads) + "), descriptors " +
                                   std::to_string(now.descriptors) + " (were " + std::to_string(base.descriptors) +
                                   ")",
                               back);
        checkServed();
    }

    Common::SmartPtr<TULK::ICore> server;
    Common::SmartPtr<EchoServer> served;
    std::string url;
    Common::SmartPtr<TULK::ICore> client;
    Common::SmartPtr<TULK::IObjectRegister> reg;
    Common::SmartPtr<EchoProxy> good;
    Footprint base;
};

std::string notifyRequest(int objectId, int value)
{
    return request(0, objectId, kNotify, field(wire::kInt, 0, u32(static_cast<uint32_t>(value))), 0);
}

std::string echoRequest(uint64_t callId, int objectId, size_t textBytes)
{
    return request(callId, objectId, kEcho, field(wire::kString, 1, std::string(textBytes, 'e')));
}

// Sends up to count requests (made by make(callId)) without blocking, until
// the socket has taken nothing for 3 s; the bytes it took.
template <class Make>
size_t pushRequests(RawPeer& peer, uint64_t count, Make make)
{
    size_t pushed = 0;
    std::string pending;
    uint64_t next = 1;
    Common::Time lastProgress = Common::Time::Now();
    while (next <= count || !pending.empty()) {
        if (pending.empty())
            pending = make(next++);
        size_t n = peer.sendSome(pending);
        if (n > 0) {
            pushed += n;
            pending.erase(0, n);
            lastProgress = Common::Time::Now();
            continue;
        }
        if ((Common::Time::Now() - lastProgress).InMilliseconds() > 3000)
            break;
        pollfd p{peer.fd(), POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return pushed;
}

// A thread of a test, joined when it goes out of scope: also when an
// assertion ends the test early, after unblock() (which frees a thread that
// may wait for what will not come now, such as a send nobody reads).
class TestThread {
public:
    template <class Run>
    TestThread(Run run, std::function<void()> unblock = nullptr) : m_unblock(std::move(unblock)), m_thread(run)
    {
    }
    ~TestThread()
    {
        if (m_thread.joinable() && m_unblock)
            m_unblock();
        join();
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::function<void()> m_unblock;
    std::thread m_thread;
};

// A listening core serving Echo as "Server", and a thread that waits for
// it to have no connections (ended once that wait returned). A failed
// assertion ends the wait by shutting the core down.
struct WaitedCore {
    WaitedCore() : server(makeCore()), served(new EchoServer)
    {
        server->activate(served.get(), "Server", 0);
        url = server->listen(tempSocketUrl().c_str());
        waiter.reset(new TestThread(
            [this] {
                server->waitForNoConnections(-1);
                ended = true;
            },
            [this] { server->shutdown(0); }));
    }
    ~WaitedCore()
    {
        waiter.reset();
        server->shutdown(0);
    }

    Common::SmartPtr<TULK::ICore> server;
    Common::SmartPtr<EchoServer> served;
    std::string url;
    std::atomic<bool> ended{false};
    std::unique_ptr<TestThread> waiter;
};

// How many times a listener's warning of one kind was raised, by what it
// logged: its lines (line, each with " (N more since the last of these)"
// when it held N back) and the lines of their own that counted those held
// back when they stopped (summary, "<summary>: N more since the last of
// these"). Also the lines of the first kind, in lines.
int timesWarned(const std::string& line, const std::string& summary, int& lines)
{
    const std::string heldBack = " more since the last of these)";
    int times = 0;
    lines = 0;
    for (const LogCapture::Event& e : LogCapture::events()) {
        const std::string& m = e.message;
        if (e.level < kWarn)
            continue;
        if (m.compare(0, summary.size() + 2, summary + ": ") == 0) {
            times += std::atoi(m.c_str() + summary.size() + 2);
        } else if (m.compare(0, line.size(), line) == 0) {
            ++lines;
            ++times;
            if (m.size() > heldBack.size() && m.compare(m.size() - heldBack.size(), heldBack.size(), heldBack) == 0)
                times += std::atoi(m.c_str() + m.rfind('(') + 1);
        }
    }
    return times;
}


} // namespace

class HostilePeerTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostilePeerTest);
    CPPUNIT_TEST(testClientsThatCloseEarlyAreForgotten);
    CPPUNIT_TEST(testRequestsBeforeTheEndAreAnswered);
    CPPUNIT_TEST(testClientThatStopsReadingLosesItsConnection);
    CPPUNIT_TEST(testClientThatStopsReadingLargeRepliesLosesItsConnection);
    CPPUNIT_TEST(testFloodingClientIsReadOnlyWithinItsBounds);
    CPPUNIT_TEST(testQueuedAnswersOfASlowReaderStayWithinTheBound);
    CPPUNIT_TEST(testSilentClientsCostNoThreadAndAreDropped);
    CPPUNIT_TEST(testProbeIsNoClient);
    CPPUNIT_TEST(testClientInTheBacklogKeepsTheWait);
    CPPUNIT_TEST(testConnectionsAreReapedWhenTheirClientLeaves);
    CPPUNIT_TEST(testObjectsServedToAConnectionGoWithIt);
    CPPUNIT_TEST(testRefusalsAreLoggedWithoutTheirBytes);
    CPPUNIT_TEST(testUnfinishedFrameCostsTheConnection);
    CPPUNIT_TEST(testUnreadFrameIsNoPeersDelay);
    CPPUNIT_TEST(testClientsBeyondTheLimitAreRefused);
    CPPUNIT_TEST(testSilentClientsLoggedSeldom);
    CPPUNIT_TEST(testRefusedGreetingsLoggedSeldom);
    CPPUNIT_TEST(testIdleClientsAreDropped);
    CPPUNIT_TEST(testNewcomerTakesTheIdlestPlace);
    CPPUNIT_TEST(testBytesNotReadYetAreNotSilence);
    CPPUNIT_TEST(testLargeFramesWaitForTheirTurn);
    CPPUNIT_TEST(testAnnouncedFramesHoldNoMemory);
    CPPUNIT_TEST(testFrameWaitingForMemoryIsNotIdle);
    CPPUNIT_TEST(testFrameInLineTooLongLosesItsConnection);
    CPPUNIT_TEST_SUITE_END();

public:
    void testClientsThatCloseEarlyAreForgotten()
    {
        Host host;
        const int id = host.serverId();
        // Two one-way calls and the end of the stream arrive together.
        for (int k = 0; k < 20; ++k) {
            RawPeer peer = host.rawClient();
            CPPUNIT_ASSERT(peer.send(notifyRequest(id, 1) + notifyRequest(id, 1)));
        }
        // What came before the end is still served.
        CPPUNIT_ASSERT(waitFor([&] { return host.served->notified == 40; }));
        host.checkBack("20 clients that sent two one-way calls and closed");

        // The same with only the sending side shut down: the end of the
        // stream then comes without a hang-up, right behind the bytes.
        std::vector<RawPeer> halfClosed;
        for (int k = 0; k < 20; ++k) {
            halfClosed.push_back(host.rawClient());
            CPPUNIT_ASSERT(halfClosed.back().send(notifyRequest(id, 1) + notifyRequest(id, 1)));
            ::shutdown(halfClosed.back().fd(), SHUT_WR);
        }
        CPPUNIT_ASSERT(waitFor([&] { return host.served->notified == 80; }));
        for (RawPeer& peer : halfClosed)
            CPPUNIT_ASSERT(peer.closedByPeer());
        halfClosed.clear();
        host.checkBack("20 clients that sent two one-way calls and shut down their sending side");

        // A frame cut off by the close: its memory goes with the connection.
        for (int k = 0; k < 8; ++k) {
            RawPeer peer = host.rawClient();
            CPPUNIT_ASSERT(peer.send(u32(4 << 20) + std::string(3 << 20, 'x')));
        }
        host.checkBack("8 clients that closed in the middle of a frame");
    }

    // A client sends two calls and shuts down its sending side (a script
    // that is done sending): both are answered before the host closes,
    // also the one still running when the host's reader has read the end of
    // the stream (held there until then); a call the host begins meanwhile
    // fails at once. A client that sends a call and closes outright costs
    // no warning when its answer finds nobody.
    void testRequestsBeforeTheEndAreAnswered()
    {
        Host host;
        const int id = host.serverId();
        // The connections before a client comes, held only while its own is
        // looked for: a connection held keeps its threads and descriptors.
        auto before = CoreImplTestAccess::connections(*host.server);
        RawPeer peer = host.rawClient();
        Common::SmartPtr<TULK::impl::Connection> connection = newConnection(*host.server, before);
        before.clear();
        host.served->holdSleeps();
        struct Release {
            EchoServer& served;
            ~Release() { served.releaseSleeps(); }
        } release{*host.served};
        CPPUNIT_ASSERT(peer.send(request(1, id, kSleep, field(wire::kInt, 0, u32(7))) + echoRequest(2, id, 10)));
        ::shutdown(peer.fd(), SHUT_WR);
        CPPUNIT_ASSERT(waitFor([&] {
            return host.served->heldSleeps == 1 && ConnectionTestAccess::endRead(*connection);
        }));
        // A call of the host's begun now could never have its reply: the
        // peer's stream ended (the connection stays only to answer it). Both
        // roads that begin a call, a look-up and a two-way request, fail at
        // once as on a lost connection, where a call sent would wait out its
        // time-out (20 s for a look-up here, 60 s for the request).
        {
            const Common::Time start = Common::Time::Now();
            Common::SmartPtr<TULK::IObjectRegister> reg(connection->getObjectRegister());
            CPPUNIT_ASSERT_THROW(Common::SmartPtr<TULK::IRemoteObject>(reg->lookup("Client")),
                                 TULK::ConnectionLostException);
            Common::SmartPtr<TULK::IRemoteObject> remote(new TULK::impl::RemoteObject(connection.get(), 1));
            Common::SmartPtr<EchoProxy> echo(EchoProxy::narrow(remote.get()));
            CPPUNIT_ASSERT_THROW(echo->sleepMs(1, 60000), TULK::ConnectionLostException);
            const int64_t tookMs = (Common::Time::Now() - start).InMilliseconds();
            CPPUNIT_ASSERT_MESSAGE(std::to_string(tookMs) + " ms", tookMs < 10000);
        }
        host.served->releaseSleeps();
        std::string received;
        CPPUNIT_ASSERT(peer.closedByPeer(20000, &received));
        std::set<uint64_t> answered;
        for (size_t at = 0; at + 4 <= received.size();) {
            const uint8_t* frame = reinterpret_cast<const uint8_t*>(received.data()) + at;
            const uint32_t length = wire::getU32(frame);
            CPPUNIT_ASSERT(at + 4 + length <= received.size() && length >= 9);
            if (frame[4] == wire::kReply)
                answered.insert(wire::getU64(frame + 5));
            at += 4 + length;
        }
        CPPUNIT_ASSERT_MESSAGE(std::to_string(answered.size()) + " answered", answered == std::set<uint64_t>({1, 2}));
        connection = nullptr;
        peer.close();

        LogCapture::clear();
        host.served->holdSleeps();
        before = CoreImplTestAccess::connections(*host.server);
        RawPeer gone = host.rawClient();
        connection = newConnection(*host.server, before);
        before.clear();
        CPPUNIT_ASSERT(gone.send(request(1, id, kSleep, field(wire::kInt, 0, u32(7)))));
        CPPUNIT_ASSERT(waitFor([&] { return host.served->heldSleeps == 1; }));
        gone.close();
        CPPUNIT_ASSERT(waitFor([&] { return ConnectionTestAccess::endRead(*connection); }));
        connection = nullptr;
        host.served->releaseSleeps();
        host.checkBack("a client that closed before its answer");
        std::string warnings;
        for (const LogCapture::Event& e : LogCapture::events())
            if (e.level >= kWarn)
                warnings += e.message + "\n";
        CPPUNIT_ASSERT_EQUAL(std::string(), warnings);
    }

    void testClientThatStopsReadingLosesItsConnection() { checkStuckClient(2000, 4096); }
    // Requests and replies larger than the host's read buffer: the host's
    // reader, which waits in recv for the rest of such a frame, still writes
    // the replies the socket takes again and still drops the peer.
    void testClientThatStopsReadingLargeRepliesLosesItsConnection() { checkStuckClient(200, 80 << 10); }

    // requests echo requests of textBytes, whose replies it never reads.
    void checkStuckClient(uint64_t requests, size_t textBytes)
    {
        // One worker serving in arrival order, as the stand-in host does: a
        // worker that waited on the stuck client would stall everyone.
        Host host("{\"workerThreads\": 1, \"serialDispatch\": true}", 1500);
        RawPeer stuck = host.rawClient();
        const int id = host.serverId();
        // Many more replies than its socket takes: most replies find the
        // socket full.
        pushRequests(stuck, requests, [&](uint64_t k) { return echoRequest(k, id, textBytes); });
        CPPUNIT_ASSERT(waitFor([&] { return host.served->echoes >= static_cast<int>(requests / 20); }));
        for (int k = 0; k < 5; ++k)
            host.checkServed();
        // Replies it does not take cost it the connection after the host's
        // time-out (its socket is not read here, so only the count shows it).
        CPPUNIT_ASSERT(waitFor([&] { return connectionCount(*host.server) == 1; }));
        CPPUNIT_ASSERT(LogCapture::count(kWarn, "took nothing of what waits for it") >= 1);
        stuck.close();
        host.checkBack("a client that stopped reading");
    }

    void testFloodingClientIsReadOnlyWithinItsBounds()
    {
        // In-flight bytes are bounded by the frame limit (1 MiB here); a long
        // time-out keeps the flooder connected while it is measured.
        Host host("{\"maxFrameSize\": 1048576}", 120000);
        RawPeer flood = host.rawClient();
        const int id = host.serverId();
        // Up to 1500 requests of 64 KiB whose replies are never read: the
        // host stops reading, so the socket soon takes nothing more.
        size_t pushed = pushRequests(flood, 1500, [&](uint64_t k) { return echoRequest(k, id, 64 << 10); });
        CPPUNIT_ASSERT_MESSAGE("the host took " + std::to_string(pushed) + " bytes", pushed < (16u << 20));
        host.checkServed();
        flood.close();
        host.checkBack("a client that flooded requests and read no reply");
    }

    void testSilentClientsCostNoThreadAndAreDropped()
    {
        // Silent peers are dropped after the connect time-out, 3 s here.
        Host host("{}", 10000, 3000);
        std::vector<RawPeer> silent;
        for (int k = 0; k < 200; ++k)
            silent.push_back(RawPeer::connectTo(host.url));
        CPPUNIT_ASSERT(Footprint::now().threads <= host.base.threads + kPoolSlack);
        host.checkServed();
        // Dropped although they stay connected: each sees its end.
        CPPUNIT_ASSERT(waitFor([&] { return waitingCount(*host.server) == 0; }));
        for (RawPeer& p : silent)
            CPPUNIT_ASSERT(p.closedByPeer());
        CPPUNIT_ASSERT(LogCapture::count(kWarn, "no greeting within 3000 ms") >= 1);
        silent.clear();
        host.checkBack("200 silent clients");
    }

    // A bare connect is no client: neither a readiness probe nor a peer
    // that stays without greeting starts the wait for no connections. But
    // once the real client has left, the peer still connected may be the
    // next client on its way: it keeps the wait going (until it leaves, or
    // its greeting time-out, 20 s here, has passed); it greets late and is
    // served, and the wait ends when it leaves.
    void testProbeIsNoClient()
    {
        WaitedCore waited;
        TULK::ICore& server = *waited.server;
        const std::string& url = waited.url;
        const std::atomic<bool>& ended = waited.ended;
        // A readiness probe, and a peer that stays without greeting.
        const int left = LogCapture::count(0, "left before greeting");
        RawPeer::connectTo(url).close();
        RawPeer silent = RawPeer::connectTo(url);
        CPPUNIT_ASSERT(waitFor([&] { return LogCapture::count(0, "left before greeting") > left; }));
        CPPUNIT_ASSERT(waitFor([&] { return waitingCount(server) == 1; }));
        CPPUNIT_ASSERT(!ended);
        {
            Common::SmartPtr<TULK::ICore> client;
            Common::SmartPtr<EchoProxy> proxy = clientOf(url, client);
            CPPUNIT_ASSERT_EQUAL(1, proxy->sleepMs(1));
            CPPUNIT_ASSERT(!ended);
            proxy = nullptr;
            client->shutdown(0);
        }
        // The real client left; the silent peer has not greeted yet.
        CPPUNIT_ASSERT(waitFor([&] { return connectionCount(server) == 0; }));
        CPPUNIT_ASSERT_EQUAL(size_t(1), waitingCount(server));
        CPPUNIT_ASSERT(!server.waitForNoConnections(0));
        CPPUNIT_ASSERT(!ended);
        CPPUNIT_ASSERT_EQUAL(waited.served->getLocalObjectId(), silent.lookUp("Server"));
        CPPUNIT_ASSERT(!server.waitForNoConnections(0));
        silent.close();
        CPPUNIT_ASSERT(waitFor([&] { return ended.load(); }));
        CPPUNIT_ASSERT(server.waitForNoConnections(0));
    }

    // A client that connected while the listener took no one out of its
    // backlog (busy, or not yet woken) is on its way too: while it waits
    // there, the last client leaving does not end the wait for no
    // connections; taken out at last, it greets and is served, and the wait
    // ends when it leaves.
    void testClientInTheBacklogKeepsTheWait()
    {
        WaitedCore waited;
        TULK::ICore& server = *waited.server;
        const std::string& url = waited.url;
        const std::atomic<bool>& ended = waited.ended;
        const std::vector<Common::SmartPtr<TULK::impl::Listener>> listeners = CoreImplTestAccess::listeners(server);
        CPPUNIT_ASSERT_EQUAL(size_t(1), listeners.size());
        Common::SmartPtr<TULK::ICore> client;
        Common::SmartPtr<EchoProxy> proxy = clientOf(url, client);
        CPPUNIT_ASSERT_EQUAL(1, proxy->sleepMs(1));
        RawPeer late;
        {
            Common::ScopedLock busy(ListenerTestAccess::acceptGate(*listeners.front()));
            late = RawPeer::connectTo(url);
            proxy = nullptr;
            client->shutdown(0);
            CPPUNIT_ASSERT(waitFor([&] { return connectionCount(server) == 0; }));
            // Not accepted, nor being accepted: in the backlog still, which
            // alone keeps the wait going (the thread, woken or not, waits
            // for the gate before it counts itself as accepting).
            CPPUNIT_ASSERT_EQUAL(size_t(0), waitingCount(server));
            CPPUNIT_ASSERT(!ListenerTestAccess::accepting(*listeners.front()));
            CPPUNIT_ASSERT(!server.waitForNoConnections(0));
            CPPUNIT_ASSERT(!ended);
        }
        CPPUNIT_ASSERT_EQUAL(waited.served->getLocalObjectId(), late.lookUp("Server"));
        CPPUNIT_ASSERT(!ended);
        late.close();
        CPPUNIT_ASSERT(waitFor([&] { return ended.load(); }));
    }

    void testConnectionsAreReapedWhenTheirClientLeaves()
    {
        Host host;
        for (int k = 0; k < 30; ++k) {
            Common::SmartPtr<TULK::ICore> core;
            Common::SmartPtr<EchoProxy> p = clientOf(host.url, core);
            CPPUNIT_ASSERT_EQUAL(2, p->sleepMs(2));
            p = nullptr;
            core->shutdown(0);
        }
        // Without another client arriving.
        host.checkBack("30 clients that called and left");
    }

    void testObjectsServedToAConnectionGoWithIt()
    {
        Host host;
        const int alive = EchoServer::s_alive;
        {
            Common::SmartPtr<TULK::ICore> core;
            Common::SmartPtr<EchoProxy> p = clientOf(host.url, core);
            for (int k = 0; k < 50; ++k)
                CPPUNIT_ASSERT(p->makeObject().get());
            CPPUNIT_ASSERT_EQUAL(alive + 50, EchoServer::s_alive.load());
            p = nullptr;
            core->shutdown(0);
        }
        CPPUNIT_ASSERT(waitFor([&] { return EchoServer::s_alive == alive; }));
        // What is served to everyone stays.
        host.checkServed();
        host.checkBack("a client that made 50 objects and left");
    }

    // A client pipelines calls of a few bytes whose answers are large (60
    // of 1 MiB, where the frame limit is 4 MiB) and reads slowly. Its
    // socket is soon read to the end, since the calls are small: what
    // bounds the host is that it starts the next call only while the
    // answers waiting for the client leave room for the largest answer.
    // Measured while the client reads: the host's queue for it never holds
    // more than the limit, and every answer comes, in order.
    void testQueuedAnswersOfASlowReaderStayWithinTheBound()
    {
        const size_t limit = 4 << 20;
        const int calls = 60;
        const int answerBytes = 1 << 20;
        Host host(("{\"workerThreads\": 2, \"serialPerConnection\": true, \"maxFrameSize\": " +
                   std::to_string(limit) + "}")
                      .c_str(),
                  120000);
        auto before = CoreImplTestAccess::connections(*host.server);
        RawPeer peer = host.rawClient();
        Common::SmartPtr<TULK::impl::Connection> connection = newConnection(*host.server, before);
        before.clear();
        const int id = host.serverId();
        const int finished = host.served->finishedCalls;
        std::string requests;
        for (int k = 1; k <= calls; ++k)
            requests += request(static_cast<uint64_t>(k), id, kFill, field(wire::kInt, 0, u32(answerBytes)));
        CPPUNIT_ASSERT(peer.send(requests));
        // Nothing read yet: the host answers, and its queue holds what the
        // socket did not take.
        CPPUNIT_ASSERT(waitFor([&] {
            return host.served->finishedCalls > finished && ConnectionTestAccess::queuedBytes(*connection) > 0;
        }));
        size_t most = 0;
        std::string received;
        std::vector<uint64_t> answered;
        std::vector<char> chunk(64 << 10);
        while (static_cast<int>(answered.size()) < calls) {
            most = std::max(most, ConnectionTestAccess::queuedBytes(*connection));
            pollfd p{peer.fd(), POLLIN, 20000};
            CPPUNIT_ASSERT_MESSAGE(std::to_string(answered.size()) + " answers came", ::poll(&p, 1, 20000) == 1);
            const ssize_t n = ::recv(peer.fd(), chunk.data(), chunk.size(), 0);
            CPPUNIT_ASSERT(n > 0);
            received.append(chunk.data(), static_cast<size_t>(n));
            while (received.size() >= 4) {
                const uint32_t length = wire::getU32(reinterpret_cast<const uint8_t*>(received.data()));
                if (received.size() < 4 + length)
                    break;
                const uint8_t* payload = reinterpret_cast<const uint8_t*>(received.data()) + 4;
                CPPUNIT_ASSERT_EQUAL(static_cast<int>(wire::kReply), static_cast<int>(payload[0]));
                CPPUNIT_ASSERT(length > static_cast<uint32_t>(answerBytes));
                answered.push_back(wire::getU64(payload + 1));
                received.erase(0, 4 + length);
            }
            // A slow reader: a read buffer's worth every 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int k = 0; k < calls; ++k)
            CPPUNIT_ASSERT_EQUAL(static_cast<uint64_t>(k + 1), answered[static_cast<size_t>(k)]);
        CPPUNIT_ASSERT_MESSAGE("the host queued " + std::to_string(most) + " bytes for the client at once, over " +
                                   std::to_string(limit),
                               most <= limit);
        connection = nullptr;
        peer.close();
        host.checkBack("a client that read its answers slowly");
    }

    // A peer that sends part of a frame and stops loses its connection
    // after the time-out, and the frame's memory goes with it.
    void testUnfinishedFrameCostsTheConnection()
    {
        Host host("{}", 1500);
        const int unfinished = LogCapture::count(kWarn, "left unfinished");
        for (size_t bytes : {size_t(10), size_t(200) << 10}) {
            RawPeer peer = host.rawClient();
            const std::string frame = echoRequest(1, host.serverId(), bytes);
            CPPUNIT_ASSERT(peer.send(frame.substr(0, frame.size() / 2)));
            CPPUNIT_ASSERT(peer.closedByPeer());
        }
        // The connection is shut down before its drop is logged.
        CPPUNIT_ASSERT(waitFor([&] {
            return LogCapture::count(kWarn, "a frame was left unfinished for the time-out of 1500 ms") >=
                   unfinished + 2;
        }));
        host.checkBack("peers that left frames unfinished");
    }

    // While this side does not read a peer (too much of its work in
    // flight), the peer's frame waits on this side, not on the peer: it is
    // not timed, and completes once reading goes on.
    void testUnreadFrameIsNoPeersDelay()
    {
        Host host("{\"workerThreads\": 1, \"serialDispatch\": true}", 1500);
        RawPeer peer = host.rawClient();
        const int id = host.serverId();
        // The one worker sleeps in the first call for three time-outs; the
        // requests behind it fill the in-flight bound, and half of one more
        // frame waits in the socket, unread.
        std::string requests = request(1, id, kSleep, field(wire::kInt, 0, u32(3 * 1500)));
        for (uint64_t k = 2; k <= TULK::impl::Connection::kMaxInFlightCalls + 1; ++k)
            requests += echoRequest(k, id, 10);
        const std::string last = echoRequest(1000, id, 10);
        const int finished = host.served->finishedCalls;
        CPPUNIT_ASSERT(peer.send(requests + last.substr(0, last.size() / 2)));
        // Well past the time-out, once the sleep has ended.
        CPPUNIT_ASSERT(waitFor([&] { return host.served->finishedCalls > finished; }));
        CPPUNIT_ASSERT(peer.send(last.substr(last.size() / 2)));
        std::string payload;
        bool answered = false;
        while (!answered && peer.readFrame(payload))
            answered = wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 1) == 1000;
        CPPUNIT_ASSERT_MESSAGE("the last request was not answered", answered);
        peer.close();
        host.checkBack("a peer whose frame waited unread");
    }

    // Beyond maxConnections greeted connections a client is answered with a
    // refusal, which its connect reports, and dropped; the refusals are
    // logged, not each of them.
    void testClientsBeyondTheLimitAreRefused()
    {
        Host host("{\"maxConnections\": 2}");
        RawPeer second = host.rawClient();
        const int logged = LogCapture::count(kWarn, "refused a client of");
        for (int k = 0; k < 20; ++k) {
            Common::SmartPtr<TULK::ICore> core = makeCore();
            std::string text;
            try {
                core->connect(host.url.c_str(), 0);
            } catch (const TULK::ConnectionLostException& e) {
                text = e.what();
            }
            CPPUNIT_ASSERT_EQUAL("the host at " + host.url +
                                     " refused the connection: it serves at most 2 clients at once and has no room "
                                     "now; try again later",
                                 text);
            core->shutdown(0);
        }
        const int more = LogCapture::count(kWarn, "refused a client of") - logged;
        CPPUNIT_ASSERT_MESSAGE(std::to_string(more) + " lines", more >= 1 && more <= 2);
        // Once the refusals have stopped, those held back are counted.
        const std::string summary = "refused clients of " + host.url +
                                    ": it serves at most 2 clients at once and has no room now; try again later";
        int lines = 0;
        CPPUNIT_ASSERT(waitFor([&] { return timesWarned("refused a client of " + host.url, summary, lines) == 20; },
                               30000));
        second.close();
        // The place is free again once the second has gone.
        CPPUNIT_ASSERT(waitFor([&] { return connectionCount(*host.server) == 1; }));
        {
            Common::SmartPtr<TULK::ICore> core;
            CPPUNIT_ASSERT_EQUAL(3, clientOf(host.url, core)->sleepMs(3));
            core->shutdown(0);
        }
        host.checkBack("clients refused beyond the limit");
    }

    void testRefusalsAreLoggedWithoutTheirBytes()
    {
        Host host;
        const int id = host.serverId();
        const std::string marker = "MARKER-7f3a";
        const int malformed = LogCapture::count(kWarn, "malformed");
        const int refused = LogCapture::count(kWarn, "does not speak the protocol");
        {
            // A body whose field runs past its scope.
            RawPeer peer = host.rawClient();
            peer.send(request(2, id, kEcho, u8(wire::kString) + u32(1) + u32(1000) + marker));
            CPPUNIT_ASSERT(peer.closedByPeer());
        }
        {
            RawPeer peer = RawPeer::connectTo(host.url);
            peer.send("GET /" + marker + " HTTP/1.1\r\n\r\n");
            CPPUNIT_ASSERT(peer.closedByPeer());
        }
        CPPUNIT_ASSERT(waitFor([&] { return LogCapture::count(kWarn, "malformed") > malformed; }));
        CPPUNIT_ASSERT(waitFor([&] { return LogCapture::count(kWarn, "does not speak the protocol") > refused; }));
        CPPUNIT_ASSERT_EQUAL(0, LogCapture::count(0, marker));
        host.checkBack("refused peers");
    }

    // Clients dropped for sending no greeting are logged at most once every
    // ten seconds; once they stop, the count of those not logged is.
    void testSilentClientsLoggedSeldom()
    {
        Host host("{}", 10000, 2000);
        std::vector<RawPeer> silent;
        for (int k = 0; k < 20; ++k)
            silent.push_back(RawPeer::connectTo(host.url));
        for (RawPeer& p : silent)
            CPPUNIT_ASSERT(p.closedByPeer());
        int lines = 0;
        CPPUNIT_ASSERT(waitFor(
            [&] {
                return timesWarned("dropped a client of " + host.url + ": no greeting within 2000 ms",
                                   "dropped clients of " + host.url + " that sent no greeting", lines) == 20;
            },
            30000));
        CPPUNIT_ASSERT_MESSAGE(std::to_string(lines) + " lines", lines <= 2);
        silent.clear();
        host.checkBack("20 silent clients");
    }

    // Clients refused for their greeting (bytes that are no greeting, a
    // greeting of another protocol version, one that says a frame limit
    // below the least) are logged at most once every ten seconds for each
    // kind; once they stop, the count of those not logged is.
    void testRefusedGreetingsLoggedSeldom()
    {
        Host host;
        struct Kind {
            const char* what;
            std::string line;
            std::string summary;
            std::function<void(RawPeer&)> greet;
        };
        const std::string refused = "refused a client of " + host.url + ": ";
        const std::string clients = "refused clients of " + host.url;
        const std::vector<Kind> kinds{
            {"no greeting", refused + "it does not speak the protocol", clients + " that do not speak the protocol",
             [](RawPeer& p) { p.send("GET / HTTP/1.1\r\n\r\n"); }},
            {"another version", refused + "it speaks protocol version 99",
             clients + " that speak another protocol version",
             [](RawPeer& p) { p.send(hello(wire::kMagic, 99)); }},
            {"1 KiB frames", refused + "the greeting said a frame limit of 1024 bytes",
             clients + " whose greeting said too small a frame limit",
             [](RawPeer& p) { p.send(hello(wire::kMagic, wire::kProtocolVersion, 1)); }},
        };
        const int each = 20;
        for (int k = 0; k < each; ++k) {
            for (const Kind& kind : kinds) {
                RawPeer peer = RawPeer::connectTo(host.url);
                kind.greet(peer);
                CPPUNIT_ASSERT_MESSAGE(kind.what, peer.closedByPeer());
            }
        }
        for (const Kind& kind : kinds) {
            int lines = 0;
            CPPUNIT_ASSERT_MESSAGE(
                kind.what, waitFor([&] { return timesWarned(kind.line, kind.summary, lines) == each; }, 30000));
            CPPUNIT_ASSERT_MESSAGE(std::string(kind.what) + ": " + std::to_string(lines) + " lines", lines <= 2);
        }
        host.checkBack("clients refused for their greeting");
    }

    // With an idle time-out, a greeted client that holds no object of its
    // own and sends nothing is dropped; one that keeps sending is not. One
    // that holds such an object, or waits for the answer to a call, is not,
    // however long it is quiet; once it holds nothing any more, it is
    // dropped too.
    void testIdleClientsAreDropped()
    {
        // Two seconds: far more than any pause between two calls of a
        // client here, even on a loaded machine.
        Host host("{\"idleTimeout\": 2000}");
        // The well-behaved client keeps an object of its own throughout.
        Common::SmartPtr<EchoProxy> kept = host.good->makeObject();
        Common::SmartPtr<TULK::ICore> holderCore;
        Common::SmartPtr<EchoProxy> holder = clientOf(host.url, holderCore);
        Common::SmartPtr<EchoProxy> object = holder->makeObject();
        Common::SmartPtr<TULK::ICore> callerCore;
        Common::SmartPtr<EchoProxy> caller = clientOf(host.url, callerCore);
        std::string callerOutcome;
        TestThread call([&] {
            try {
                callerOutcome = std::to_string(caller->sleepMs(6000, 30000));
            } catch (const std::exception& e) {
                callerOutcome = e.what();
            }
        });
        // Quiet for a shorter time than the others; and one that came
        // before it and holds nothing either, but keeps asking.
        RawPeer asking = host.rawClient();
        RawPeer idle = host.rawClient();
        CPPUNIT_ASSERT(waitFor([&] {
            CPPUNIT_ASSERT(asking.lookUpAgain("Server") > 0);
            return idle.closedByPeer(100);
        }));
        CPPUNIT_ASSERT(waitFor([&] { return LogCapture::count(kWarn, "as idle: it held no object of its own") >= 1; }));
        // Quiet for longer, but holding an object and waiting for an answer.
        CPPUNIT_ASSERT_EQUAL(1, holder->sleepMs(1));
        call.join();
        CPPUNIT_ASSERT_EQUAL(std::string("6000"), callerOutcome);
        // Holding nothing any more.
        CPPUNIT_ASSERT_EQUAL(1, object->deactivateSelf());
        TULK::IConnection* held = holder->remote()->getConnection();
        CPPUNIT_ASSERT(waitFor([&] { return !held->isConnected(); }));
        object = nullptr;
        holder = nullptr;
        holderCore->shutdown(0);
        caller = nullptr;
        callerCore->shutdown(0);
        kept = nullptr;
        idle.close();
        asking.close();
        host.checkBack("idle clients");
    }

    // At the connection limit a client that greets takes the place of the
    // connection idle longest, once that one has been idle for a second;
    // until then it is refused, with a text that says it may try again. A
    // client that holds an object of its own never makes room.
    void testNewcomerTakesTheIdlestPlace()
    {
        Host host("{\"maxConnections\": 3, \"idleTimeout\": 60000}");
        // Quiet longest, but holding an object.
        Common::SmartPtr<EchoProxy> kept = host.good->makeObject();
        RawPeer first = host.rawClient();
        RawPeer second = host.rawClient();
        RawPeer newcomer = servedNewcomer(host.url, 3);
        CPPUNIT_ASSERT(first.closedByPeer());
        CPPUNIT_ASSERT(second.lookUpAgain("Server") > 0);
        CPPUNIT_ASSERT(newcomer.lookUpAgain("Server") > 0);
        host.checkServed();
        CPPUNIT_ASSERT(LogCapture::count(kWarn, "to make room for a new client: it held no object of its own") >= 1);
        first.close();
        second.close();
        newcomer.close();
        kept = nullptr;
        host.checkBack("a newcomer in place of an idle client");
    }

    // A client whose request waits unread in its socket (the host too busy
    // to read it, or stopped for a while) has spoken, however long ago the
    // host last read from it: at the connection limit a newcomer takes the
    // place of another, silent one, not of it; and once read, its request
    // is answered.
    void testBytesNotReadYetAreNotSilence()
    {
        Host host("{\"maxConnections\": 3, \"idleTimeout\": 60000}");
        // The well-behaved client holds an object: never the one to go.
        Common::SmartPtr<EchoProxy> kept = host.good->makeObject();
        const auto before = CoreImplTestAccess::connections(*host.server);
        // Quiet longest, but about to ask.
        RawPeer asking = host.rawClient();
        Common::SmartPtr<TULK::impl::Connection> asked = newConnection(*host.server, before);
        RawPeer silent = host.rawClient();
        {
            // Nobody reads the asking client's socket while this is held.
            Common::ScopedLock busy(ConnectionTestAccess::readToken(*asked));
            CPPUNIT_ASSERT(asking.send(lookup(9, "Server")));
            CPPUNIT_ASSERT(waitFor([&] { return ConnectionTestAccess::unread(*asked) > 0; }));
            RawPeer newcomer = servedNewcomer(host.url, 3);
            CPPUNIT_ASSERT(silent.closedByPeer());
            CPPUNIT_ASSERT(asking.isOpen());
            CPPUNIT_ASSERT(newcomer.lookUpAgain("Server") > 0);
            newcomer.close();
        }
        std::string payload;
        CPPUNIT_ASSERT(asking.readFrame(payload));
        CPPUNIT_ASSERT_EQUAL(int(wire::kLookupReply), int(static_cast<uint8_t>(payload[0])));
        CPPUNIT_ASSERT(asking.lookUpAgain("Server") > 0);
        asked = nullptr;
        asking.close();
        silent.close();
        kept = nullptr;
        host.checkBack("a client whose request waited unread");
    }

    // Frames larger than the read buffer take their memory from the core's
    // budget in steps as their bytes come: a frame holds about what it got,
    // and one whose next step does not fit, or would leave the frames
    // before it unable to be whole, waits, unread and not timed, until
    // memory comes back; it is read then. Small frames wait for nothing.
    void testLargeFramesWaitForTheirTurn()
    {
        // 3 MiB for frames of 2 MiB. The time-out leaves room for setting up
        // the line before the first frame is overdue.
        Host host("{\"frameBudget\": 3145728}", 4000);
        TULK::impl::FrameBudget& budget = dynamic_cast<TULK::impl::CoreImpl&>(*host.server).frameBudget();
        const std::string frame = echoRequest(1, host.serverId(), 2 << 20);
        const std::string half = frame.substr(0, frame.size() / 2);
        // Half of a frame each, for the time-out: the first holds the memory
        // for the rest of its frame (a step as large as what it got), the
        // second and the last, which sends a whole frame, get less and wait
        // for the rest.
        RawPeer first = host.rawClient();
        RawPeer second = host.rawClient();
        RawPeer last = host.rawClient();
        CPPUNIT_ASSERT(first.send(half));
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() == int64_t(2 << 20); }));
        TestThread secondSends([&] { second.send(half); }, [&] { ::shutdown(second.fd(), SHUT_RDWR); });
        CPPUNIT_ASSERT(waitFor([&] { return budget.waiting() == 1; }));
        TestThread lastSends([&] { last.send(frame); }, [&] { ::shutdown(last.fd(), SHUT_RDWR); });
        CPPUNIT_ASSERT(waitFor([&] { return budget.waiting() == 2; }));
        CPPUNIT_ASSERT(budget.used() <= int64_t(3 << 20));
        host.checkServed();
        // The first is dropped for its unfinished frame, and the second
        // after it; the last is read as memory comes back, and answered.
        std::string payload;
        CPPUNIT_ASSERT(last.readFrame(payload));
        CPPUNIT_ASSERT_EQUAL(int(wire::kReply), int(static_cast<uint8_t>(payload[0])));
        CPPUNIT_ASSERT(payload.size() > (2u << 20));
        CPPUNIT_ASSERT(first.closedByPeer());
        CPPUNIT_ASSERT(second.closedByPeer());
        secondSends.join();
        lastSends.join();
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() == 0 && budget.waiting() == 0; }));
        first.close();
        second.close();
        last.close();
        host.checkBack("frames that waited for their turn");
    }

    // Forty clients announce a frame of 4 MiB each, a quarter of the
    // budget, and send nothing more: they hold a first step each, and a
    // large frame of another client is read and answered at once, while all
    // of them are still connected (their frames are dropped only after the
    // time-out).
    void testAnnouncedFramesHoldNoMemory()
    {
        Host host("{\"frameBudget\": 16777216}", 60000);
        TULK::impl::FrameBudget& budget = dynamic_cast<TULK::impl::CoreImpl&>(*host.server).frameBudget();
        const std::string announced = echoRequest(1, host.serverId(), 4 << 20);
        std::vector<RawPeer> heads;
        for (int k = 0; k < 40; ++k) {
            heads.push_back(host.rawClient());
            // The frame's length and its request header: 22 bytes.
            CPPUNIT_ASSERT(heads.back().send(announced.substr(0, 22)));
        }
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() == int64_t(40 * TULK::impl::FrameBudget::kFirstStep); }));
        RawPeer innocent = host.rawClient();
        // A host that does not read it holds the send up: the answer is
        // waited for all the same.
        TestThread sends([&] { innocent.send(echoRequest(2, host.serverId(), 2 << 20)); },
                         [&] { ::shutdown(innocent.fd(), SHUT_RDWR); });
        std::string payload;
        CPPUNIT_ASSERT(innocent.readFrame(payload));
        sends.join();
        CPPUNIT_ASSERT_EQUAL(int(wire::kReply), int(static_cast<uint8_t>(payload[0])));
        for (RawPeer& head : heads)
            CPPUNIT_ASSERT(head.isOpen());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
        heads.clear();
        innocent.close();
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() == 0; }));
        host.checkBack("clients that announced frames");
    }

    // A client whose frame waits in line for memory is in the middle of its
    // frame, not idle: it is neither dropped after the idle time-out nor
    // made room of for a newcomer at the connection limit. Once the frame
    // before it is dropped for its time-out, it is read and answered.
    void testFrameWaitingForMemoryIsNotIdle()
    {
        Host host("{\"frameBudget\": 1048576, \"idleTimeout\": 1000, \"maxConnections\": 3}", 6000);
        TULK::impl::FrameBudget& budget = dynamic_cast<TULK::impl::CoreImpl&>(*host.server).frameBudget();
        const int idle = LogCapture::count(kWarn, "as idle");
        const int madeRoom = LogCapture::count(kWarn, "to make room");
        // The well-behaved client is never idle.
        Common::SmartPtr<EchoProxy> kept = host.good->makeObject();
        const std::string frame = echoRequest(1, host.serverId(), 2 << 20);
        // It holds an object of its own (so it is not idle either), and
        // alone, it takes more than the budget for its frame, and stalls.
        RawPeer holder = host.rawClient();
        std::string payload;
        CPPUNIT_ASSERT(holder.send(request(2, host.serverId(), kMakeObject, "")));
        CPPUNIT_ASSERT(holder.readFrame(payload));
        CPPUNIT_ASSERT(holder.send(frame.substr(0, frame.size() * 3 / 4)));
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() > (1 << 20); }));
        RawPeer waiting = host.rawClient();
        TestThread sends([&] { waiting.send(frame); }, [&] { ::shutdown(waiting.fd(), SHUT_RDWR); });
        CPPUNIT_ASSERT(waitFor([&] { return budget.waiting() == 1; }));
        // Well past the idle time-out and the second after which an idle
        // client makes room, newcomers are still refused.
        const Common::Time until = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(3000);
        while (Common::Time::Now() < until && holder.isOpen()) {
            std::string refusal;
            RawPeer newcomer = RawPeer::connectTo(host.url);
            CPPUNIT_ASSERT_EQUAL(int(RawPeer::kRefused), int(newcomer.greetOrRefused(refusal)));
            Common::PlatformThread::Sleep(100);
        }
        CPPUNIT_ASSERT(holder.closedByPeer());
        sends.join();
        CPPUNIT_ASSERT(waiting.readFrame(payload));
        CPPUNIT_ASSERT_EQUAL(int(wire::kReply), int(static_cast<uint8_t>(payload[0])));
        CPPUNIT_ASSERT_EQUAL(idle, LogCapture::count(kWarn, "as idle"));
        CPPUNIT_ASSERT_EQUAL(madeRoom, LogCapture::count(kWarn, "to make room"));
        holder.close();
        waiting.close();
        kept = nullptr;
        host.checkBack("a client whose frame waited for memory");
    }

    // A frame waits in line for memory, its bytes waiting unread in its
    // socket, for longer than the four time-outs such waits may take: its
    // client loses the connection, although bytes of its wait in the socket
    // at every look (they get one read turn for the deadline, which cannot
    // read them, not one for every look). The frame ahead of it holds the
    // memory meanwhile: the host does not read its client (the test holds
    // its read token from the moment the frame took the memory, well within
    // the time-out, to the end), whose reader waits for the token. The drop
    // comes after five time-outs; it is waited for ten times as long.
    void testFrameInLineTooLongLosesItsConnection()
    {
        const int timeoutMs = 2000;
        Host host("{\"frameBudget\": 1048576}", timeoutMs);
        TULK::impl::FrameBudget& budget = dynamic_cast<TULK::impl::CoreImpl&>(*host.server).frameBudget();
        const std::string left = "a frame was left unfinished for the time-out of 2000 ms";
        const int unfinished = LogCapture::count(kWarn, left);
        const std::string frame = echoRequest(1, host.serverId(), 2 << 20);
        auto before = CoreImplTestAccess::connections(*host.server);
        RawPeer holder = host.rawClient();
        Common::SmartPtr<TULK::impl::Connection> held = newConnection(*host.server, before);
        before.clear();
        CPPUNIT_ASSERT(holder.send(frame.substr(0, frame.size() * 3 / 4)));
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() > (1 << 20); }));
        RawPeer waiting = host.rawClient();
        {
            Common::ScopedLock busy(ConnectionTestAccess::readToken(*held));
            TestThread sends([&] { waiting.send(frame); }, [&] { ::shutdown(waiting.fd(), SHUT_RDWR); });
            CPPUNIT_ASSERT(waitFor([&] { return budget.waiting() == 1; }));
            CPPUNIT_ASSERT(waiting.closedByPeer(10 * 5 * timeoutMs));
            sends.join();
            CPPUNIT_ASSERT(waitFor([&] { return LogCapture::count(kWarn, left) == unfinished + 1; }));
        }
        held = nullptr;
        holder.close();
        waiting.close();
        CPPUNIT_ASSERT(waitFor([&] { return budget.used() == 0 && budget.waiting() == 0; }));
        host.checkBack("a frame that waited in line too long");
    }

private:
    // A client core of its own connected to url, and its proxy of "Server".
    static Common::SmartPtr<EchoProxy> clientOf(const std::string& url, Common::SmartPtr<TULK::ICore>& core)
    {
        core = makeCore("{}", kGoodTimeoutMs);
        Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(url.c_str(), 0));
        Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
        return Common::SmartPtr<EchoProxy>(EchoProxy::narrow(remote.get()));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostilePeerTest);
