// Two cores of one process talking over a socket: calls, time-outs, call
// backs, concurrency, lifetime, permissions and failures.
#include "RawPeer.h"
#include "TulkFixture.h"
#include "TulkTestAccess.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <sched.h>
#include <thread>

using namespace TulkTest;
using TestSupport::waitFor;
namespace wire = TULK::impl::wire;

namespace {

TestStatus someStatus()
{
    TestStatus status;
    status.flags = 3;
    TestMessage m;
    m.code = 9;
    m.text = "message";
    status.messages.assign(3, m);
    return status;
}

void checkEcho(EchoProxy& proxy)
{
    int i = 41;
    std::string s = "hello";
    std::vector<double> d = {1.5, 2.5};
    TestStatus status = someStatus();
    int result = proxy.echo(i, s, d, status);
    CPPUNIT_ASSERT_EQUAL(43, result);
    CPPUNIT_ASSERT_EQUAL(41, i);
    CPPUNIT_ASSERT_EQUAL(std::string("hello"), s);
    CPPUNIT_ASSERT(d == (std::vector<double>{1.5, 2.5}));
    CPPUNIT_ASSERT(status == someStatus());
}

// Pins the calling thread, and the threads it starts from then on, to the
// first CPU it may run on; gives it back its CPUs when destroyed.
class OnOneCpu {
public:
    OnOneCpu()
    {
        CPPUNIT_ASSERT_EQUAL(0, ::sched_getaffinity(0, sizeof m_saved, &m_saved));
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        CPPUNIT_ASSERT_EQUAL(0, ::sched_setaffinity(0, sizeof one, &one));
    }
    ~OnOneCpu() { ::sched_setaffinity(0, sizeof m_saved, &m_saved); }
    OnOneCpu(const OnOneCpu&) = delete;
    OnOneCpu& operator=(const OnOneCpu&) = delete;

private:
    cpu_set_t m_saved;
};

// Holds the served object's sleep calls while it lives (a failed
// assertion within its scope lets them go too).
class HeldSleeps {
public:
    explicit HeldSleeps(EchoServer& served) : m_served(served) { m_served.holdSleeps(); }
    ~HeldSleeps() { m_served.releaseSleeps(); }
    HeldSleeps(const HeldSleeps&) = delete;
    HeldSleeps& operator=(const HeldSleeps&) = delete;

private:
    EchoServer& m_served;
};

} // namespace

class CoreTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(CoreTest);
    CPPUNIT_TEST(testTwoCoresTalkOverUnixAndTcp);
    CPPUNIT_TEST(testLocalSocketsSendThroughAWiderBuffer);
    CPPUNIT_TEST(testFramesFitThePeersFrameLimit);
    CPPUNIT_TEST(testGreetingsBelowTheLeastFrameAreRefused);
    CPPUNIT_TEST(testTimeOutThenLateReply);
    CPPUNIT_TEST(testZeroTimeOutMeansTheConfiguredOne);
    CPPUNIT_TEST(testConcurrentCallsToOneObject);
    CPPUNIT_TEST(testManyCallersShareOneConnection);
    CPPUNIT_TEST(testSerialDispatchRunsCallsOneAtATime);
    CPPUNIT_TEST(testSerialPerConnectionKeepsEachConnectionsOrder);
    CPPUNIT_TEST(testCallsThatWaitForEachOtherAfterLargeFrames);
    CPPUNIT_TEST(testCallsOneAtATimeAreServedByTheirReader);
    CPPUNIT_TEST(testServedCallCallsBackWithOneWorkerEachSide);
    CPPUNIT_TEST(testDeactivateFromInsideACall);
    CPPUNIT_TEST(testUnknownObjectsAndMethods);
    CPPUNIT_TEST(testServedExceptionsReachTheCaller);
    CPPUNIT_TEST(testPeerMayCallOnlyWhatItWasSent);
    CPPUNIT_TEST(testObjectsMustBeActiveToBeSent);
    CPPUNIT_TEST(testConnectToNobody);
    CPPUNIT_TEST(testMalformedUrls);
    CPPUNIT_TEST(testHostClosingMidCallFailsTheCall);
    CPPUNIT_TEST(testShutdownFromInsideAServedCall);
    CPPUNIT_TEST(testShutdownLetsGoOfReadersThatEndWhileJoined);
    CPPUNIT_TEST(testActivateWithoutConnections);
    CPPUNIT_TEST(testLongestWaitForNoConnectionsHasNoLimit);
    CPPUNIT_TEST(testCoresReleasedWithoutShutdownLeaveNoThread);
    CPPUNIT_TEST_SUITE_END();

public:
    void testTwoCoresTalkOverUnixAndTcp()
    {
        for (bool tcp : {false, true}) {
            CorePair pair("{}", "{}", 10000, tcp);
            CPPUNIT_ASSERT(pair.proxy.get());
            checkEcho(*pair.proxy);
            CPPUNIT_ASSERT_EQUAL(std::string(kVersion), pair.proxy->getVersion());
            pair.proxy->heartbeat();
            CPPUNIT_ASSERT_EQUAL(1, pair.served->heartbeats.load());
            for (int k = 1; k <= 3; ++k)
                pair.proxy->notify(k);
            CPPUNIT_ASSERT(waitFor([&] { return pair.served->notified == 6; }));
            Common::SmartPtr<TULK::IRemoteObject> missing(pair.serverRegister->lookup("NoSuchObject"));
            CPPUNIT_ASSERT(missing.isNull());
        }
    }

    // Both ends of a Unix socket send through a buffer of about 1 MiB (the
    // system keeps twice the 512 KiB asked, or its maximum), so that a large
    // frame goes in a few turns of sender and receiver; a TCP socket keeps
    // the system's own sizing, which grows with the connection (on loopback
    // to some MB at once): never the exact figure a fixed size would give.
    void testLocalSocketsSendThroughAWiderBuffer()
    {
        std::ifstream maximumFile("/proc/sys/net/core/wmem_max");
        long maximum = 0;
        maximumFile >> maximum;
        CPPUNIT_ASSERT(maximum > 0);
        const long wide = 2 * std::min<long>(512 * 1024, maximum);
        for (bool tcp : {false, true}) {
            CorePair pair("{}", "{}", 10000, tcp);
            checkEcho(*pair.proxy);
            auto* client = dynamic_cast<TULK::impl::Connection*>(pair.connection());
            CPPUNIT_ASSERT(client);
            auto served = TULK::impl::CoreImplTestAccess::connections(*pair.server);
            CPPUNIT_ASSERT_EQUAL(size_t(1), served.size());
            for (TULK::impl::Connection* c : {client, served[0].get()}) {
                const int bytes = TULK::impl::ConnectionTestAccess::sendBuffer(*c);
                const std::string which = std::string(tcp ? "TCP" : "Unix") + (c == client ? ", client" : ", host") +
                                          ": " + std::to_string(bytes) + " bytes";
                if (tcp)
                    CPPUNIT_ASSERT_MESSAGE(which, bytes > 0 && bytes != wide);
                else
                    CPPUNIT_ASSERT_MESSAGE(which, bytes >= wide);
            }
        }
    }

    // Each side says its frame limit in its greeting (in whole KiB) and
    // sends no frame over the peer's: a reply that would make one is
    // answered with a failure, a call that would fails on the caller's side,
    // and the connection goes on either way.
    void testFramesFitThePeersFrameLimit()
    {
        const std::string big(6000, 'b');
        ::setenv("TULK_TEST_BIG", big.c_str(), 1);
        struct Unset {
            ~Unset() { ::unsetenv("TULK_TEST_BIG"); }
        } unset;
        {
            // The client takes frames of 4 KiB; the server's replies fit them.
            CorePair pair("{}", "{\"maxFrameSize\": 4096}");
            CPPUNIT_ASSERT_EQUAL(int64_t(4096), pair.connection()->getSendFrameLimit());
            const std::string text = thrownText<TULK::RemoteException>([&] { pair.proxy->getEnv("TULK_TEST_BIG"); });
            CPPUNIT_ASSERT_MESSAGE(text, text.find("exceeds the frame limit of 4096 bytes") != std::string::npos);
            CPPUNIT_ASSERT(pair.connection()->isConnected());
            checkEcho(*pair.proxy);
        }
        {
            // The server takes 5,220 bytes, said as 5 KiB: the client sends
            // no frame above 5,120 bytes.
            CorePair pair("{\"maxFrameSize\": 5220}", "{}");
            CPPUNIT_ASSERT_EQUAL(int64_t(5120), pair.connection()->getSendFrameLimit());
            int i = 1;
            std::string s = big;
            std::vector<double> d;
            TestStatus status;
            const std::string text =
                thrownText<TULK::RuntimeException>([&] { pair.proxy->echo(i, s, d, status); });
            CPPUNIT_ASSERT_MESSAGE(text, text.find("exceeds the frame limit of 5120 bytes") != std::string::npos);
            CPPUNIT_ASSERT(pair.connection()->isConnected());
            checkEcho(*pair.proxy);
        }
        // What a greeting says is never more than its side takes, and
        // says 64 MiB, the most, for a side that takes that much or more.
        const struct {
            const char* server;
            int64_t sendLimit;
        } said[] = {
            {"{}", int64_t(64) << 20},
            {"{\"maxFrameSize\": 1073741824}", int64_t(64) << 20},
            {"{\"maxFrameSize\": 67108863}", int64_t(65534) * 1024},
            {"{\"maxFrameSize\": 67107840}", int64_t(65534) * 1024},
            {"{\"maxFrameSize\": 67107839}", int64_t(65534) * 1024},
            {"{\"maxFrameSize\": 4096}", 4096},
        };
        for (const auto& c : said) {
            CorePair pair(c.server, "{\"maxFrameSize\": 1073741824}");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.server, c.sendLimit, pair.connection()->getSendFrameLimit());
        }
    }

    // A frame limit below the least a side takes (4 KiB) cannot be served:
    // the label tables, set contents and blocks a host cuts to fit could
    // not carry a label. A greeting that says 1 to 3 KiB is refused, by a
    // listener with a text that names the least (which the client's connect
    // reports), and by a client connecting to a peer that says it; a
    // greeting that says 4 KiB, or none, is taken. (The third road, a
    // parent reading its child's greeting: ProcessTest.)
    void testGreetingsBelowTheLeastFrameAreRefused()
    {
        CorePair pair;
        for (uint16_t kib : {1, 2, 3}) {
            RawPeer peer = RawPeer::connectTo(pair.url);
            std::string refusal;
            CPPUNIT_ASSERT_EQUAL(RawPeer::kRefused, peer.greetOrRefused(refusal, kib));
            CPPUNIT_ASSERT_EQUAL("the greeting said a frame limit of " + std::to_string(1024 * kib) +
                                     " bytes, and the least is 4096 bytes",
                                 refusal);
            CPPUNIT_ASSERT(peer.closedByPeer());
        }
        for (uint16_t kib : {0, 4}) {
            RawPeer peer = RawPeer::connectTo(pair.url);
            CPPUNIT_ASSERT_EQUAL(pair.served->getLocalObjectId(), peer.lookUp("Server", kib));
        }
        CPPUNIT_ASSERT_EQUAL(5, pair.proxy->sleepMs(5));

        RawHost host;
        Common::SmartPtr<TULK::ICore> core = makeCore();
        std::string failure;
        std::thread connector([&] {
            try {
                Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(host.url().c_str(), 0));
            } catch (const TULK::ConnectionLostException& e) {
                failure = e.what();
            }
        });
        RawPeer peer = host.accept();
        std::string greeting;
        CPPUNIT_ASSERT(peer.readFrame(greeting) && peer.send(raw::hello(wire::kMagic, wire::kProtocolVersion, 2)));
        connector.join();
        CPPUNIT_ASSERT_EQUAL("cannot use the host at " + host.url() +
                                 ": the greeting said a frame limit of 2048 bytes, and the least is 4096 bytes",
                             failure);
        core->shutdown(0);
    }

    void testTimeOutThenLateReply()
    {
        CorePair pair;
        checkEcho(*pair.proxy);
        const int before = g_completions;
        // The reply is held until the caller has timed out, however late
        // a busy machine lets it notice.
        std::string text;
        {
            HeldSleeps held(*pair.served);
            text = thrownText<TULK::TimeOutException>([&] { pair.proxy->sleepMs(400, 100); });
        }
        CPPUNIT_ASSERT(text.find("time-out") != std::string::npos);
        // The late reply is sent, arrives and is dropped: only the later
        // calls complete (replies come in order, so after the second echo the
        // late one has been read).
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->finishedCalls == 2; }));
        checkEcho(*pair.proxy);
        checkEcho(*pair.proxy);
        CPPUNIT_ASSERT_EQUAL(before + 2, g_completions.load());
    }

    void testZeroTimeOutMeansTheConfiguredOne()
    {
        CorePair pair("{}", "{}", 200);
        Common::Time start = Common::Time::Now();
        {
            HeldSleeps held(*pair.served);
            CPPUNIT_ASSERT_THROW(pair.proxy->sleepMs(1000, 0), TULK::TimeOutException);
        }
        CPPUNIT_ASSERT((Common::Time::Now() - start).InMilliseconds() >= 200);
        CPPUNIT_ASSERT_EQUAL(10, pair.proxy->sleepMs(10, 5000));
    }

    void testConcurrentCallsToOneObject()
    {
        // Six calls that each wait until all six are inside: more than the
        // four configured workers, so the pool must grow.
        CorePair pair;
        const int n = 6;
        std::vector<int> results(n, -1);
        std::vector<std::thread> callers;
        for (int k = 0; k < n; ++k)
            callers.emplace_back([&, k] { results[k] = pair.proxy->rendezvous(n); });
        for (auto& t : callers)
            t.join();
        for (int r : results)
            CPPUNIT_ASSERT_EQUAL(n, r);
    }

    void testSerialDispatchRunsCallsOneAtATime()
    {
        // Two callers each keep the one worker busy for longer than the pool
        // would wait before growing; served one at a time, they take at least
        // the sum of their sleeps.
        CorePair pair("{\"workerThreads\": 1, \"serialDispatch\": true}");
        const int sleepMs = 300;
        Common::Time start = Common::Time::Now();
        std::vector<std::thread> callers;
        for (int k = 0; k < 2; ++k)
            callers.emplace_back([&] { pair.proxy->sleepMs(sleepMs); });
        for (auto& t : callers)
            t.join();
        CPPUNIT_ASSERT((Common::Time::Now() - start).InMilliseconds() >= 2 * sleepMs);
        // A served call that calls back still gets its answer: waiting for
        // a reply lets another worker start.
        Common::SmartPtr<EchoServer> local(new EchoServer);
        pair.client->activate(local.get(), nullptr, 0);
        CPPUNIT_ASSERT_EQUAL(3 + 2 + 1, pair.proxy->callBack(local.get(), 3));
    }

    void testSerialPerConnectionKeepsEachConnectionsOrder()
    {
        CorePair pair("{\"workerThreads\": 4, \"serialPerConnection\": true}");
        // One-way calls of one connection end in the order they were sent,
        // although each pauses for a different time and four workers wait.
        const int n = 300;
        for (int k = 0; k < n; ++k)
            pair.proxy->record(k);
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->recorded().size() == size_t(n); }));
        const std::vector<int> recorded = pair.served->recorded();
        for (int k = 0; k < n; ++k)
            CPPUNIT_ASSERT_EQUAL(k, recorded[k]);

        // Two callers on one connection are served one after the other...
        const int sleepMs = 300;
        Common::Time start = Common::Time::Now();
        std::vector<std::thread> callers;
        for (int k = 0; k < 2; ++k)
            callers.emplace_back([&] { pair.proxy->sleepMs(sleepMs); });
        for (auto& t : callers)
            t.join();
        CPPUNIT_ASSERT((Common::Time::Now() - start).InMilliseconds() >= 2 * sleepMs);

        // ...while calls of two connections run side by side: both are
        // inside at once.
        Common::SmartPtr<TULK::ICore> secondCore;
        Common::SmartPtr<EchoProxy> second = pair.secondClient(secondCore);
        int firstSaw = 0;
        std::thread first([&] { firstSaw = pair.proxy->rendezvous(2); });
        const int secondSaw = second->rendezvous(2);
        first.join();
        CPPUNIT_ASSERT_EQUAL(2, firstSaw);
        CPPUNIT_ASSERT_EQUAL(2, secondSaw);
        second = nullptr;
        secondCore->shutdown(0);

        // The server goes while calls still wait for their turn: they are
        // dropped with their connection (nothing leaks, nothing runs late).
        for (int k = 0; k < 100; ++k)
            pair.proxy->record(3);
    }

    void testManyCallersShareOneConnection()
    {
        // Callers that wait for replies take turns reading the connection
        // themselves; whoever reads an answer hands it to its caller, and
        // requests read by a caller still reach the pool.
        CorePair pair;
        Common::SmartPtr<EchoServer> callBack(new EchoServer);
        pair.client->activate(callBack.get(), nullptr, 0);
        const int threads = 4;
        const int rounds = 150;
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < threads; ++t) {
            callers.emplace_back([&, t] {
                for (int k = 0; k < rounds; ++k) {
                    int i = t * 1000 + k;
                    std::string s(static_cast<size_t>(k % 7), 'x');
                    std::vector<double> d(static_cast<size_t>(k % 5), 0.5);
                    TestStatus status;
                    if (pair.proxy->echo(i, s, d, status) != t * 1000 + k + k % 5)
                        ++wrong;
                    if (k % 10 == 0 && pair.proxy->callBack(callBack.get(), 2) != 3)
                        ++wrong;
                    if (k % 25 == 0)
                        pair.proxy->notify(1);
                }
            });
        }
        for (auto& t : callers)
            t.join();
        CPPUNIT_ASSERT_EQUAL(0, wrong.load());
        CPPUNIT_ASSERT_EQUAL(threads * rounds, pair.served->echoes.load());
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->notified == threads * rounds / 25; }));
        pair.client->deactivate(callBack.get());
    }

    void testCallsThatWaitForEachOtherAfterLargeFrames()
    {
        // After frames larger than the read buffer only one reader thread
        // waits for the socket. The reader that serves a call hands the
        // socket to the other one, which must read the calls the first one
        // waits for: three calls that each wait until all three are inside.
        CorePair pair;
        const std::vector<double> values(256 * 1024, 0.5);
        const int rounds = 3;
        const int n = 3;
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 4; ++k)
                pair.proxy->bulk(values);
            std::vector<int> results(n, -1);
            std::vector<std::thread> callers;
            for (int k = 0; k < n; ++k)
                callers.emplace_back([&, k] {
                    try {
                        results[k] = pair.proxy->rendezvous(n);
                    } catch (const std::exception&) {
                        // A call never read times out: results[k] stays -1.
                    }
                });
            for (auto& t : callers)
                t.join();
            for (int r : results)
                CPPUNIT_ASSERT_EQUAL(n, r);
        }
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->bulkCalls == 4 * rounds; }));
        CPPUNIT_ASSERT_EQUAL(4L * rounds * 256 * 1024, pair.served->bulkValues.load());
    }

    void testCallsOneAtATimeAreServedByTheirReader()
    {
        // One caller, one call at a time, every thread on one CPU: the
        // answer wakes the caller, which sends its next call while the
        // reader that served the last one still returns from its send. The
        // other reader serves that call in place instead of handing it to a
        // worker: a reader leaves its serving state before its answer goes.
        OnOneCpu pinned;
        CorePair pair;
        // The pool starts its first worker on demand: the first calls may
        // be served there.
        for (int k = 0; k < 20; ++k)
            checkEcho(*pair.proxy);
        const int before = pair.served->echoesOnWorkers.load();
        for (int k = 0; k < 500; ++k)
            checkEcho(*pair.proxy);
        CPPUNIT_ASSERT_EQUAL(before, pair.served->echoesOnWorkers.load());
    }

    void testServedCallCallsBackWithOneWorkerEachSide()
    {
        // The call goes back and forth four times; each side has one worker,
        // blocked in its own two-way call when the next one arrives.
        CorePair pair("{\"workerThreads\": 1}", "{\"workerThreads\": 1}");
        Common::SmartPtr<EchoServer> callBack(new EchoServer);
        pair.client->activate(callBack.get(), nullptr, 0);
        CPPUNIT_ASSERT_EQUAL(4 + 3 + 2 + 1, pair.proxy->callBack(callBack.get(), 4));
        pair.client->deactivate(callBack.get());
    }

    void testDeactivateFromInsideACall()
    {
        CorePair pair;
        Common::SmartPtr<EchoProxy> made = pair.proxy->makeObject();
        CPPUNIT_ASSERT(made.get());
        const int alive = EchoServer::s_alive;
        // Inside the call the object is deactivated and still usable.
        CPPUNIT_ASSERT_EQUAL(1, made->deactivateSelf());
        // Only the finished call held it: it goes.
        CPPUNIT_ASSERT(waitFor([&] { return EchoServer::s_alive == alive - 1; }));
        CPPUNIT_ASSERT_THROW(made->heartbeat(), TULK::RemoteNullPointerException);
        checkEcho(*pair.proxy);
    }

    void testUnknownObjectsAndMethods()
    {
        CorePair pair;
        Common::SmartPtr<TULK::IRemoteObject> unknown(pair.client->lookupRemoteObject(pair.connection(), 9999));
        EchoProxy stranger(unknown.get());
        CPPUNIT_ASSERT_THROW(stranger.heartbeat(), TULK::RemoteNullPointerException);
        stranger.notify(1); // one-way: dropped
        CPPUNIT_ASSERT(pair.client->lookupRemoteObject(pair.connection(), 0) == nullptr);

        std::string text = thrownText<TULK::RemoteException>([&] { pair.proxy->callRaw(77); });
        CPPUNIT_ASSERT(text.find("unknown method") != std::string::npos);
        // A one-way method called two-way writes no reply either.
        CPPUNIT_ASSERT_THROW(pair.proxy->callRaw(kNotify), TULK::RemoteException);
        checkEcho(*pair.proxy);
        CPPUNIT_ASSERT(pair.connection()->isConnected());
    }

    void testServedExceptionsReachTheCaller()
    {
        CorePair pair;
        try {
            pair.proxy->fail(1);
            CPPUNIT_FAIL("no user exception");
        } catch (const TULK::UserException& e) {
            CPPUNIT_ASSERT_EQUAL(42, e.getCode());
            CPPUNIT_ASSERT_EQUAL(std::string("user failure"), std::string(e.what()));
        }
        CPPUNIT_ASSERT_EQUAL(std::string("std failure"),
                             thrownText<TULK::RemoteException>([&] { pair.proxy->fail(2); }));
        CPPUNIT_ASSERT_EQUAL(std::string("unknown exception"),
                             thrownText<TULK::RemoteException>([&] { pair.proxy->fail(3); }));
        pair.proxy->throwOneWay();
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->notifications == 1; }));
        checkEcho(*pair.proxy);
    }

    void testPeerMayCallOnlyWhatItWasSent()
    {
        CorePair pair;
        Common::SmartPtr<EchoProxy> made = pair.proxy->makeObject();
        made->heartbeat();
        Common::SmartPtr<TULK::ICore> otherCore;
        Common::SmartPtr<EchoProxy> other = pair.secondClient(otherCore);
        other->heartbeat(); // "Server" was looked up: allowed
        TULK::IConnection* otherConnection = other->remote()->getConnection();
        Common::SmartPtr<TULK::IRemoteObject> guessed(
            otherCore->lookupRemoteObject(otherConnection, made->remote()->getObjectId()));
        Common::SmartPtr<EchoProxy> guessedProxy(EchoProxy::narrow(guessed.get()));
        CPPUNIT_ASSERT_THROW(guessedProxy->heartbeat(), TULK::RemoteNullPointerException);
        made->heartbeat();
        guessedProxy = nullptr;
        other = nullptr;
        otherCore->shutdown(0);
    }

    void testObjectsMustBeActiveToBeSent()
    {
        CorePair pair;
        Common::SmartPtr<EchoServer> never(new EchoServer);
        CPPUNIT_ASSERT_EQUAL(
            std::string("(skeleton) object has not been activated prior to inserting into the packet"),
            thrownText<TULK::InvalidUseException>([&] { pair.proxy->callBack(never.get(), 1); }));
        Common::SmartPtr<EchoServer> gone(new EchoServer);
        pair.client->activate(gone.get(), nullptr, 0);
        pair.client->deactivate(gone.get());
        CPPUNIT_ASSERT_THROW(pair.proxy->callBack(gone.get(), 1), TULK::InvalidUseException);
        // An object of another core is not this core's to send.
        CPPUNIT_ASSERT_THROW(pair.proxy->callBack(pair.served.get(), 1), TULK::InvalidUseException);
        CPPUNIT_ASSERT_EQUAL(0, pair.proxy->callBack(nullptr, 0));
        CPPUNIT_ASSERT_EQUAL(-1000, pair.proxy->callBack(nullptr, 1));
    }

    void testConnectToNobody()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        const std::string nobody = tempSocketUrl();
        std::string text = thrownText<TULK::ConnectionLostException>([&] { core->connect(nobody.c_str(), 0); });
        CPPUNIT_ASSERT(text.find(nobody) != std::string::npos);

        // A port that was free a moment ago.
        std::string freePort;
        {
            Common::SmartPtr<TULK::ICore> probe = makeCore();
            freePort = probe->listen("tcp://127.0.0.1:0");
            probe->shutdown(0);
        }
        text = thrownText<TULK::ConnectionLostException>([&] { core->connect(freePort.c_str(), 2000); });
        CPPUNIT_ASSERT(text.find(freePort) != std::string::npos);
        core->shutdown(0);
        CPPUNIT_ASSERT_THROW(core->connect(nobody.c_str(), 0), TULK::InvalidUseException);
    }

    void testMalformedUrls()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        const char* bad[] = {"http://localhost:80", "unix://", "unix:/tmp/x", "tcp://localhost", "tcp://:80",
                             "tcp://localhost:99999", "tcp://localhost:0", "tcp://localhost:8o", "tcp://::1:80",
                             "tcp://[::1]80", "", "UNIX:///tmp/x"};
        for (const char* url : bad)
            CPPUNIT_ASSERT_THROW_MESSAGE(url, core->connect(url, 0), TULK::InvalidUseException);
        CPPUNIT_ASSERT_THROW(core->connect(nullptr, 0), TULK::InvalidUseException);
        CPPUNIT_ASSERT_THROW(core->listen("ftp://x"), TULK::InvalidUseException);
        core->shutdown(0);
    }

    void testHostClosingMidCallFailsTheCall()
    {
        CorePair pair;
        // The call stays in the served object until its caller has seen the
        // connection end: its answer never goes out before the shutdown,
        // however late the shutdown comes.
        pair.served->holdSleeps();
        std::string failure;
        std::thread caller([&] {
            try {
                pair.proxy->sleepMs(0, 20000);
            } catch (const TULK::ConnectionLostException& e) {
                failure = e.what();
            }
        });
        const bool inside =
            waitFor([&] { return pair.served->finishedCalls == 0 && pair.served->getRefCount() > 2; });
        // The shutdown waits for the reader that serves the held call.
        std::thread closing([&] { pair.server->shutdown(0); });
        caller.join();
        pair.served->releaseSleeps();
        closing.join();
        CPPUNIT_ASSERT(inside);
        CPPUNIT_ASSERT(!failure.empty());
        CPPUNIT_ASSERT(!pair.connection()->isConnected());
        CPPUNIT_ASSERT_THROW(checkEcho(*pair.proxy), TULK::ConnectionLostException);
        // Once the client's core has let go of the ended connection, a call
        // that sends one of its objects still reports the lost connection.
        CPPUNIT_ASSERT(waitFor([&] { return connectionCount(*pair.client) == 0; }));
        Common::SmartPtr<EchoServer> local(new EchoServer);
        pair.client->activate(local.get(), nullptr, 0);
        CPPUNIT_ASSERT_THROW(pair.proxy->callBack(local.get(), 1), TULK::ConnectionLostException);
        pair.client->deactivate(local.get());
    }

    void testShutdownFromInsideAServedCall()
    {
        CorePair pair;
        pair.proxy->shutdownCore();
        CPPUNIT_ASSERT(waitFor([&] { return !pair.connection()->isConnected(); }));
        CPPUNIT_ASSERT_THROW(checkEcho(*pair.proxy), TULK::ConnectionLostException);
        pair.server->shutdown(0); // already down: returns at once
    }

    // A reader that serves a call in place outlives the shutdown's stop of
    // the pool, and ends only while the shutdown joins it: its connection
    // goes with the shutdown all the same, so the core, still held, keeps
    // none of its descriptors.
    void testShutdownLetsGoOfReadersThatEndWhileJoined()
    {
        namespace wire = TULK::impl::wire;
        Common::SmartPtr<TULK::ICore> server = makeCore();
        Common::SmartPtr<EchoServer> served(new EchoServer);
        server->activate(served.get(), "Server", 0);
        const std::string url = server->listen(tempSocketUrl().c_str());
        RawPeer peer = RawPeer::connectTo(url);
        const int id = peer.lookUp("Server");
        CPPUNIT_ASSERT(id > 0);
        auto sleep = [&](uint64_t callId) {
            return raw::request(callId, id, kSleep, raw::field(wire::kInt, 0, raw::u32(0)));
        };
        // Not HeldSleeps: the object goes before the end of the test.
        struct Release {
            EchoServer* served;
            ~Release()
            {
                if (served)
                    served->releaseSleeps();
            }
        } release{served.get()};
        // Calls one at a time: once the pool's worker is back idle after the
        // one before, the next is served by the reader that read it, lent
        // that worker. One served on the worker is let go, and another sent.
        std::string answer;
        bool inPlace = false;
        for (uint64_t callId = 1; callId <= 50 && !inPlace; ++callId) {
            served->holdSleeps();
            CPPUNIT_ASSERT(peer.send(sleep(callId)));
            CPPUNIT_ASSERT(waitFor([&] { return served->heldSleeps == 1; }));
            inPlace = served->heldSleepsOnWorkers == 0;
            if (!inPlace) {
                served->releaseSleeps();
                CPPUNIT_ASSERT(peer.readFrame(answer));
            }
        }
        CPPUNIT_ASSERT_MESSAGE("no call was served by its reader", inPlace);
        std::thread shutdown([&] { server->shutdown(0); });
        // The pool has stopped (the shutdown joins the connections next):
        // the reader ends only now.
        const bool stopped = waitFor([] { return threadsNamed("tulk-worker") + threadsNamed("tulk-pool") == 0; });
        served->releaseSleeps();
        release.served = nullptr;
        shutdown.join();
        CPPUNIT_ASSERT_MESSAGE("the pool did not stop while a reader served a call", stopped);
        const int afterShutdown = openDescriptors();
        // The served object holds the core (it was never deactivated): the
        // core goes with it.
        server = nullptr;
        served = nullptr;
        CPPUNIT_ASSERT_EQUAL(afterShutdown, openDescriptors());
    }

    void testLongestWaitForNoConnectionsHasNoLimit()
    {
        // The longest time-out waits, like no limit, until the client is gone.
        CorePair pair;
        std::atomic<bool> closing(false);
        bool none = false;
        bool closedFirst = false;
        std::thread waiter([&] {
            none = pair.server->waitForNoConnections(std::numeric_limits<int64_t>::max());
            closedFirst = closing;
        });
        closing = true;
        pair.client->shutdown(0);
        waiter.join();
        CPPUNIT_ASSERT(none);
        CPPUNIT_ASSERT(closedFirst);
    }

    void testActivateWithoutConnections()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        Common::SmartPtr<EchoServer> a(new EchoServer);
        Common::SmartPtr<EchoServer> b(new EchoServer);
        core->activate(a.get(), "A", 0);
        core->activate(b.get(), nullptr, 0);
        const int first = a->getLocalObjectId();
        CPPUNIT_ASSERT(first != 0 && b->getLocalObjectId() != 0 && first != b->getLocalObjectId());
        CPPUNIT_ASSERT(a->getCore() == core.get());
        core->activate(a.get(), "A", 0); // again: keeps its id
        CPPUNIT_ASSERT_EQUAL(first, a->getLocalObjectId());
        CPPUNIT_ASSERT_THROW(core->activate(b.get(), "A", 0), TULK::InvalidUseException);
        a->deactivate();
        core->deactivate(a.get()); // twice: nothing happens
        core->activate(a.get(), nullptr, 0);
        CPPUNIT_ASSERT(a->getLocalObjectId() != first); // ids are never reused
        core->activate(b.get(), "A", 0);                // the name is free again
        CPPUNIT_ASSERT_THROW(core->activate(nullptr, nullptr, 0), TULK::InvalidUseException);
        // Not started by a core: no parent to serve.
        CPPUNIT_ASSERT(core->acceptParent() == nullptr);
        core->shutdown(0);
        CPPUNIT_ASSERT_THROW(core->activate(a.get(), nullptr, 0), TULK::InvalidUseException);
    }

    void testCoresReleasedWithoutShutdownLeaveNoThread()
    {
        // Only the layer's own threads count; those of an earlier test's
        // cores may still be on their way out.
        CPPUNIT_ASSERT(waitFor([] { return transportThreads() == 0; }));
        {
            Common::SmartPtr<TULK::ICore> server = makeCore();
            Common::SmartPtr<EchoServer> served(new EchoServer);
            server->activate(served.get(), "Server", 0);
            std::string url = server->listen(tempSocketUrl().c_str());
            Common::SmartPtr<TULK::ICore> client = makeCore();
            Common::SmartPtr<TULK::IObjectRegister> reg(client->connect(url.c_str(), 0));
            Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
            Common::SmartPtr<EchoProxy> proxy(EchoProxy::narrow(remote.get()));
            checkEcho(*proxy);
            CPPUNIT_ASSERT(transportThreads() > 0);
            // The served object holds its core until deactivated.
            server->deactivate(served.get());
        }
        CPPUNIT_ASSERT(waitFor([] { return transportThreads() == 0; }));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(CoreTest);
