// Peers that read slowly but steadily. Whatever road this side's bytes take
// to such a peer (answers, requests queued or sent, a request sent while
// others wait in the queue, over a Unix socket or TCP), it keeps its
// connection for as long as it reads, however little it reads at a time;
// what waits for it is never cut into by what comes later; and the calls of
// a connection served one at a time stay one at a time while its answers
// wait for it.
#include "LogCapture.h"
#include "RawPeer.h"
#include "RemoteObject.h"
#include "TulkFixture.h"
#include "TulkTestAccess.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace TulkTest;
using namespace TulkTest::raw;
using TestSupport::waitFor;
namespace wire = TULK::impl::wire;

namespace {

// The time-out of the core that writes to the slow readers, and how they
// read: a read of kPerTick bytes every tick, ten ticks in a time-out.
const int kTimeoutMs = 1000;
const int kTickMs = 100;
const size_t kPerTick = 2048;
// How long they read so: five time-outs.
const int kReadSlowlyMs = 5 * kTimeoutMs;
const int kWarn = log4cxx::Level::WARN_INT;

const char* const kBulkNames[] = {"values", ""};

// The roads by which this side's bytes reach the peer.
enum Road {
    kReplies,          // answers to its calls (the queue)
    kQueued,           // one-way requests of this side, queued (IRemoteRequest::queue)
    kSent,             // a one-way request of this side, sent (IRemoteRequest::send)
    kSentBehindQueued, // one sent while a queued one waits: the sender writes the queue first
};

// Told what became of a queued request.
class Told : public TULK::IQueuedRequestListener {
public:
    void requestDone(bool written, const char*) override { (written ? this->written : dropped)++; }
    std::atomic<int> written{0};
    std::atomic<int> dropped{0};
};

// A one-way bulk request of this side to the peer's object 1, of about
// bytes (a list of doubles).
Common::SmartPtr<TULK::IRemoteRequest> bulkRequest(TULK::impl::Connection& connection, size_t bytes,
                                                   std::vector<double>& values)
{
    Common::SmartPtr<TULK::IRemoteObject> remote(new TULK::impl::RemoteObject(&connection, 1));
    Common::SmartPtr<TULK::IRemoteRequest> request(remote->createRequest(TULK::MethodInfo{kBulk, "bulk"}, nullptr, 0));
    values.assign(bytes / sizeof(double), 0.5);
    TULK::IPacketInserter& w = request->getInserter();
    w.begin(kBulkNames);
    w.insert(0, values);
    w.end();
    return request;
}

// The frame of a request of this side (a payload read by the peer): its
// method, -1 for another kind of frame.
int requestMethod(const std::string& payload)
{
    if (payload.size() < wire::kRequestHeader || static_cast<uint8_t>(payload[0]) != wire::kRequest)
        return -1;
    return wire::getI32(reinterpret_cast<const uint8_t*>(payload.data()) + 14);
}

// A listening core serving Echo as "Server" (its sleeps released and the
// core shut down when it goes).
struct Serving {
    Serving(const std::string& json, int timeoutMs)
        : core(makeCore(json.c_str(), timeoutMs)), served(new EchoServer)
    {
        core->activate(served.get(), "Server", 0);
        url = core->listen(tempSocketUrl().c_str());
    }
    ~Serving()
    {
        served->releaseSleeps();
        core->shutdown(0);
    }
    int id() const { return served->getLocalObjectId(); }

    Common::SmartPtr<TULK::ICore> core;
    Common::SmartPtr<EchoServer> served;
    std::string url;
};

} // namespace

class SteadyReaderTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SteadyReaderTest);
    CPPUNIT_TEST(testSteadyReaderKeptOnEveryRoad);
    CPPUNIT_TEST(testWaitingAnswerIsNotCutInto);
    CPPUNIT_TEST(testAnswersMadeSideBySideComeWhole);
    CPPUNIT_TEST(testCallsStayOneAtATimeWhileAnswersWait);
    CPPUNIT_TEST_SUITE_END();

public:
    // A peer reads 2 KB every 100 ms (ten reads in the time-out of this
    // side) while more waits for it than its socket holds, on every road,
    // over a Unix socket and TCP: its socket never drains far enough to
    // poll writable, only the count of what it has not read falls. It keeps
    // its connection for five time-outs, and then, reading at full speed,
    // gets everything whole and in order. (On TCP the sockets on both ends
    // hold some MiB; more waits all the same.)
    void testSteadyReaderKeptOnEveryRoad()
    {
        Serving serving("{}", kTimeoutMs);
        TULK::ICore* server = serving.core.get();
        EchoServer* served = serving.served.get();
        const std::string unixUrl = serving.url;
        const std::string tcpUrl = server->listen("tcp://127.0.0.1:0");
        const int dropped = LogCapture::count(kWarn, "dropped the connection");

        const struct {
            const char* what;
            Road road;
            bool tcp;
        } cases[] = {
            {"replies, unix", kReplies, false},
            {"queued requests, unix", kQueued, false},
            {"a sent request, unix", kSent, false},
            {"a request sent behind a queued one, unix", kSentBehindQueued, false},
            {"replies, tcp", kReplies, true},
            {"queued requests, tcp", kQueued, true},
            {"a sent request, tcp", kSent, true},
            {"a request sent behind a queued one, tcp", kSentBehindQueued, true},
        };
        struct Run {
            std::string what;
            Road road;
            size_t total = 0; // bytes this side writes to the peer, about
            RawPeer peer;
            Common::SmartPtr<TULK::impl::Connection> connection;
            std::unique_ptr<PacedReader> reader;
            Common::SmartPtr<Told> told{new Told};
            std::vector<std::vector<double>> values;
            // Queued requests that went whole at once (their listener is
            // not told).
            int wentWhole = 0;
            std::thread sender;
            std::atomic<bool> sent{false};
            std::string failure;
        };
        std::vector<std::unique_ptr<Run>> runs;
        struct Joined {
            std::vector<std::unique_ptr<Run>>& runs;
            ~Joined()
            {
                for (auto& run : runs) {
                    // A failed check: the send may wait for a peer that
                    // reads no more.
                    if (run->sender.joinable()) {
                        ::shutdown(run->peer.fd(), SHUT_RDWR);
                        run->sender.join();
                    }
                }
            }
        } joined{runs};
        for (const auto& c : cases) {
            runs.emplace_back(new Run);
            Run& run = *runs.back();
            run.what = c.what;
            run.road = c.road;
            // More than the sockets on both ends hold (some MiB on TCP).
            run.total = c.tcp ? (size_t(8) << 20) : (size_t(1) << 20);
            auto before = CoreImplTestAccess::connections(*server);
            run.peer = RawPeer::connectTo(c.tcp ? tcpUrl : unixUrl);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, served->getLocalObjectId(), run.peer.lookUp("Server"));
            run.connection = newConnection(*server, before);
        }
        for (auto& r : runs) {
            Run& run = *r;
            run.reader.reset(new PacedReader(run.peer.fd(), kPerTick, kTickMs));
            switch (run.road) {
            case kReplies: {
                std::string calls;
                for (uint64_t k = 1; k <= 4; ++k)
                    calls += request(k, served->getLocalObjectId(), kFill,
                                     field(wire::kInt, 0, u32(static_cast<uint32_t>(run.total / 4))));
                CPPUNIT_ASSERT_MESSAGE(run.what, run.peer.send(calls));
                break;
            }
            case kQueued:
                run.values.resize(4);
                for (int k = 0; k < 4; ++k)
                    run.wentWhole += bulkRequest(*run.connection, run.total / 4, run.values[k])->queue(run.told.get());
                break;
            case kSent:
            case kSentBehindQueued: {
                run.values.resize(2);
                size_t sentBytes = run.total;
                if (run.road == kSentBehindQueued) {
                    run.wentWhole += bulkRequest(*run.connection, run.total, run.values[0])->queue(run.told.get());
                    sentBytes = 1024;
                }
                Common::SmartPtr<TULK::IRemoteRequest> request =
                    bulkRequest(*run.connection, sentBytes, run.values[1]);
                run.sender = std::thread([&run, request]() {
                    try {
                        request->send();
                        run.sent = true;
                    } catch (const std::exception& e) {
                        run.failure = e.what();
                    }
                });
                break;
            }
            }
        }
        // The pace itself, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadSlowlyMs));
        for (auto& r : runs) {
            Run& run = *r;
            CPPUNIT_ASSERT_MESSAGE(run.what + ": dropped", !run.reader->ended() && run.connection->isConnected());
            // It read all along, and more waited for it all the while.
            CPPUNIT_ASSERT_MESSAGE(run.what + ": read " + std::to_string(run.reader->count()),
                                   run.reader->count() >= 20 * kPerTick && run.reader->count() < run.total);
        }
        for (auto& run : runs)
            run->reader->fullSpeed();
        for (auto& r : runs) {
            Run& run = *r;
            const size_t expected = run.road == kSent ? 1 : run.road == kSentBehindQueued ? 2 : 4;
            std::vector<std::string> frames;
            const bool came = waitFor([&] {
                frames = run.reader->frames();
                return frames.size() >= expected;
            });
            CPPUNIT_ASSERT_MESSAGE(run.what + ": " + std::to_string(frames.size()) + " frames, " +
                                       std::to_string(run.reader->count()) + " bytes read, " +
                                       std::to_string(ConnectionTestAccess::queuedBytes(*run.connection)) +
                                       " waiting in the queue",
                                   came);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, expected, frames.size());
            std::set<uint64_t> answered;
            for (const std::string& frame : frames) {
                if (run.road == kReplies) {
                    // The calls run side by side: their answers come in any
                    // order, each whole.
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, int(wire::kReply), int(static_cast<uint8_t>(frame[0])));
                    CPPUNIT_ASSERT_MESSAGE(run.what, frame.size() > run.total / 4);
                    answered.insert(wire::getU64(reinterpret_cast<const uint8_t*>(frame.data()) + 1));
                } else {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, int(kBulk), requestMethod(frame));
                }
            }
            if (run.road == kReplies)
                CPPUNIT_ASSERT_MESSAGE(run.what, answered == std::set<uint64_t>({1, 2, 3, 4}));
            if (run.road == kSentBehindQueued)
                CPPUNIT_ASSERT_MESSAGE(run.what, frames[0].size() > frames[1].size());
            if (run.sender.joinable()) {
                run.sender.join();
                CPPUNIT_ASSERT_MESSAGE(run.what + ": " + run.failure, run.sent);
            }
            if (run.road == kQueued || run.road == kSentBehindQueued) {
                const int queued = run.road == kQueued ? 4 : 1;
                CPPUNIT_ASSERT_MESSAGE(run.what,
                                       waitFor([&] { return run.told->written + run.wentWhole == queued; }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, 0, run.told->dropped.load());
            }
        }
        CPPUNIT_ASSERT_EQUAL(dropped, LogCapture::count(kWarn, "dropped the connection"));
    }

    // An answer that waits in the queue, written in part, is never cut into
    // by one that comes after it: a peer that reads some of it (its socket
    // takes bytes again, though it does not poll writable yet) and asks
    // again, five times, gets the first answer whole, then the others.
    void testWaitingAnswerIsNotCutInto()
    {
        Serving serving("{}", 60000);
        auto before = CoreImplTestAccess::connections(*serving.core);
        RawPeer peer = RawPeer::connectTo(serving.url);
        const int id = serving.id();
        CPPUNIT_ASSERT_EQUAL(id, peer.lookUp("Server"));
        Common::SmartPtr<TULK::impl::Connection> connection = newConnection(*serving.core, before);
        before.clear();
        // Four times what the socket takes at once: the answer waits in the
        // queue, in part, whatever the system's buffer.
        const size_t answerBytes =
            std::max(size_t(1) << 20, 4 * static_cast<size_t>(ConnectionTestAccess::sendBuffer(*connection)));
        CPPUNIT_ASSERT(peer.send(request(1, id, kFill, field(wire::kInt, 0, u32(answerBytes)))));
        CPPUNIT_ASSERT(waitFor([&] { return ConnectionTestAccess::queuedBytes(*connection) > 0; }));
        std::string received;
        std::vector<char> chunk(64 << 10);
        for (uint64_t k = 0; k < 5; ++k) {
            const ssize_t n = ::recv(peer.fd(), chunk.data(), chunk.size(), 0);
            CPPUNIT_ASSERT(n > 0);
            received.append(chunk.data(), static_cast<size_t>(n));
            CPPUNIT_ASSERT(peer.send(lookup(100 + k, "Server")));
        }
        // The rest at full speed, until the six answers are whole.
        std::vector<std::string> frames;
        const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
        while (frames.size() < 6 && Common::Time::Now() < deadline) {
            pollfd p{peer.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(peer.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n == 0)
                break;
            if (n > 0)
                received.append(chunk.data(), static_cast<size_t>(n));
            frames = framesIn(received);
        }
        CPPUNIT_ASSERT_EQUAL(size_t(6), frames.size());
        const std::string& answer = frames[0];
        CPPUNIT_ASSERT_EQUAL(int(wire::kReply), int(static_cast<uint8_t>(answer[0])));
        CPPUNIT_ASSERT_EQUAL(uint64_t(1), wire::getU64(reinterpret_cast<const uint8_t*>(answer.data()) + 1));
        // The text whole, and nothing else in it.
        CPPUNIT_ASSERT_EQUAL(wire::kReplyHeader + wire::kFieldHeader + answerBytes, answer.size());
        CPPUNIT_ASSERT(std::all_of(answer.begin() + wire::kReplyHeader + wire::kFieldHeader, answer.end(),
                                   [](char c) { return c == 'f'; }));
        for (uint64_t k = 0; k < 5; ++k) {
            const std::string& reply = frames[1 + k];
            CPPUNIT_ASSERT_EQUAL(int(wire::kLookupReply), int(static_cast<uint8_t>(reply[0])));
            CPPUNIT_ASSERT_EQUAL(100 + k, wire::getU64(reinterpret_cast<const uint8_t*>(reply.data()) + 1));
        }
    }

    // Calls served side by side on eight workers make their answers at the
    // same moment, each larger than the socket takes at once: the first
    // goes out straight (nothing waited), the others wait in the queue
    // meanwhile, and the rest of the first goes before them. Every answer
    // comes whole, in twenty rounds.
    void testAnswersMadeSideBySideComeWhole()
    {
        const int workers = 8;
        Serving serving("{\"workerThreads\": " + std::to_string(workers) + "}", 60000);
        const int id = serving.id();
        RawPeer peer = RawPeer::connectTo(serving.url);
        CPPUNIT_ASSERT_EQUAL(id, peer.lookUp("Server"));
        const uint32_t bytes = 1 << 20;
        for (int round = 0; round < 20; ++round) {
            std::string requests;
            for (int k = 1; k <= workers; ++k)
                requests += request(static_cast<uint64_t>(k), id, kFillTogether,
                                    field(wire::kInt, 0, u32(workers)) + field(wire::kInt, 1, u32(bytes)));
            CPPUNIT_ASSERT(peer.send(requests));
            std::set<uint64_t> answered;
            for (int k = 0; k < workers; ++k) {
                std::string frame;
                CPPUNIT_ASSERT(peer.readFrame(frame));
                CPPUNIT_ASSERT_EQUAL(int(wire::kReply), int(static_cast<uint8_t>(frame[0])));
                // The reply's header, the text's field header, the text.
                CPPUNIT_ASSERT_EQUAL(wire::kReplyHeader + wire::kFieldHeader + bytes, frame.size());
                CPPUNIT_ASSERT(std::all_of(frame.begin() + wire::kReplyHeader + wire::kFieldHeader, frame.end(),
                                           [](char c) { return c == 'f'; }));
                answered.insert(wire::getU64(reinterpret_cast<const uint8_t*>(frame.data()) + 1));
            }
            CPPUNIT_ASSERT_EQUAL(size_t(workers), answered.size());
        }
    }

    // A core that serves a connection's calls one at a time, in order: its
    // client asks for answers more than its socket holds, then for a call
    // that waits (a held sleep), then for an echo, and reads its answers
    // slowly. While the held call runs, the queue going down (each time the
    // client reads some) starts no other call: the echo is served only
    // after the held call has ended, and the answers come in order.
    void testCallsStayOneAtATimeWhileAnswersWait()
    {
        Serving serving("{\"workerThreads\": 4, \"serialPerConnection\": true, \"maxFrameSize\": 4194304}", 60000);
        EchoServer* served = serving.served.get();
        const int id = serving.id();
        auto before = CoreImplTestAccess::connections(*serving.core);
        RawPeer peer = RawPeer::connectTo(serving.url);
        // A frame limit of 64 KiB: the largest answer a call could make
        // leaves room in the queue for the held call to start.
        CPPUNIT_ASSERT_EQUAL(id, peer.lookUp("Server", 64));
        Common::SmartPtr<TULK::impl::Connection> connection = newConnection(*serving.core, before);
        before.clear();
        // Answers of twice what the socket takes at once: most of them wait
        // in the queue, whatever the system's buffer.
        const int fills =
            std::max(8, 2 * ConnectionTestAccess::sendBuffer(*connection) / 60000 + 1);
        std::string calls;
        for (int k = 1; k <= fills; ++k)
            calls += request(static_cast<uint64_t>(k), id, kFill, field(wire::kInt, 0, u32(60000)));
        calls += request(fills + 1, id, kSleep, field(wire::kInt, 0, u32(0)));
        calls += echoCall(fills + 2, id);
        served->holdSleeps();
        const int echoes = served->echoes;
        CPPUNIT_ASSERT(peer.send(calls));
        CPPUNIT_ASSERT(waitFor([&] { return served->heldSleeps == 1; }));
        {
            // 16 KB every 20 ms: each read lets the queue go down.
            PacedReader reader(peer.fd(), 16 << 10, 20);
            CPPUNIT_ASSERT(waitFor([&] { return reader.frames().size() >= size_t(fills); }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE("a call ran beside the held one", echoes, served->echoes.load());
            served->releaseSleeps();
            CPPUNIT_ASSERT(waitFor([&] { return reader.frames().size() >= size_t(fills) + 2; }));
            const std::vector<std::string> frames = reader.frames();
            CPPUNIT_ASSERT_EQUAL(size_t(fills) + 2, frames.size());
            for (size_t k = 0; k < frames.size(); ++k)
                CPPUNIT_ASSERT_EQUAL(static_cast<uint64_t>(k + 1),
                                     wire::getU64(reinterpret_cast<const uint8_t*>(frames[k].data()) + 1));
        }
        CPPUNIT_ASSERT_EQUAL(echoes + 1, served->echoes.load());
    }

private:
    // A two-way echo call of an empty text.
    static std::string echoCall(uint64_t callId, int object)
    {
        return request(callId, object, kEcho, field(wire::kString, 1, std::string()));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SteadyReaderTest);
