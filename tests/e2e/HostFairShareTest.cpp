// The stand-in host's shared bounds under clients that write the wire
// themselves: sessions with unread block requests hold a bounded number of
// the host's threads and their work goes with them, clients that read
// nothing of their blocks or set contents lose their connections after the
// host's time-out and give back the threads they held, clients that read
// their blocks slowly hold up nobody else, clients that read slowly but
// steadily keep their connections whatever they asked for and whatever
// waits before it, a connection opens a bounded number of sessions, and one
// client holding runs, or a few, leave room for another's.
#include "HostProcess.h"
#include "HostWire.h"
#include "RawPeer.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using E2e::HostProcess;
using E2e::HostWire;
using E2e::TempFolder;
using E2e::WireBody;
using E2e::WireFields;

namespace {

namespace Data = DUVE::DataIds::Method::Info;
namespace Session = DUVE::SessionIds::Method::Info;
namespace Procedure = DUVE::ProcedureIds::Method::Info;
namespace ProcedureCallBack = DUVE::ProcedureCallBackIds::Method::Info;
namespace Iterator = DUVE::IteratorIds::Method::Info;
namespace IteratorCallBack = DUVE::IteratorCallBackIds::Method::Info;
namespace DataCallBack = DUVE::DataCallBackIds::Method::Info;
namespace ElementSpace = DUVE::ElementSpaceIds::Method::Info;
namespace ElementSpaceCallBack = DUVE::ElementSpaceCallBackIds::Method::Info;
namespace wire = TULK::impl::wire;

// The host's threads for answers, at most (CallBackPool's default), and the
// sessions one connection may open by default.
const int kAnswerThreads = 16;
const int kSessionsPerConnection = 16;
// The block requests each of those sessions sends and never reads: all of
// one connection's together within the requests the host keeps for a
// client (256).
const int kUnreadRequests = 15;
// The host's time-out (its transport's default): how long what it sends
// may wait for a client that takes none of it. What comes only after it is
// waited for ten times as long.
const int kHostTimeoutMs = 10000;
const int kAfterTimeOutMs = 10 * kHostTimeoutMs;

// The ids a client gives its call-back objects where the host's calls on
// them must be told apart (the methods of the call-back interfaces share
// their ids): an iterator's (HostWire's own), a set's or identifier's, an
// element space's.
const int kBlocksTo = HostWire::kCallBack;
const int kDataTo = 8;
const int kLabelsTo = 9;

// How many of frames (payloads) are the host's calls of method on object.
size_t callsOf(const std::vector<std::string>& frames, int object, const TULK::MethodInfo& method)
{
    size_t found = 0;
    for (const std::string& frame : frames) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(frame.data());
        if (frame.size() >= wire::kRequestHeader && p[0] == wire::kRequest && wire::getI32(p + 10) == object &&
            wire::getI32(p + 14) == method.id)
            ++found;
    }
    return found;
}

// How many of frames are replies to one of the calls.
size_t repliesTo(const std::vector<std::string>& frames, const std::vector<uint64_t>& calls)
{
    size_t found = 0;
    for (const std::string& frame : frames) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(frame.data());
        if (frame.size() >= 9 && p[0] == wire::kReply &&
            std::find(calls.begin(), calls.end(), wire::getU64(p + 1)) != calls.end())
            ++found;
    }
    return found;
}

// The threads of a process now.
int threadsOf(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "Threads:") == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

// A session of bench; its id. The first session builds the project's
// million entries, which takes long in a sanitizer's build on a busy
// machine: the answer may take ten times the usual wait.
int openBench(HostWire& wire)
{
    const int session = wire.createSession();
    WireBody options;
    options.add(0, std::string()).add(1, 1048576);
    uint64_t id = 0;
    CPPUNIT_ASSERT(wire.send(wire.call(session, Session::openProject,
                                       WireBody().add(0, std::string("bench")).add(1, options).status(2), &id)));
    std::string body;
    std::string failure;
    CPPUNIT_ASSERT_MESSAGE("openProject: " + failure, wire.answer(id, body, &failure, 10 * TestSupport::kWaitMs));
    CPPUNIT_ASSERT_EQUAL(std::string(), WireFields(body).messages(0));
    return session;
}

// A session of bench with an iterator over "X" in blocks of blockSize
// tuples (65536 by default, a MiB a block); the iterator's id.
int iteratorOverX(HostWire& wire, int blockSize = 65536)
{
    const int session = openBench(wire);
    const int x = wire.getData(session, "X");
    CPPUNIT_ASSERT(x > 0);
    const WireFields opened = wire.invoke(
        x, Data::openIterator, WireBody().add(0, HostWire::kCallBack).add(1, blockSize).add(2, 0).status(3));
    CPPUNIT_ASSERT_EQUAL(std::string(), opened.messages(2));
    CPPUNIT_ASSERT(opened.integer(3) > 0);
    return opened.integer(3);
}

// A session of bench with the set "I" given the client's call-back
// (initSetData); the set's id.
int setI(HostWire& wire)
{
    const int i = wire.getData(openBench(wire), "I");
    CPPUNIT_ASSERT(i > 0);
    CPPUNIT_ASSERT_EQUAL(std::string(),
                         wire.invoke(i, Data::initSetData, WireBody().add(0, HostWire::kCallBack).status(1)).messages(0));
    return i;
}

// Adds 1001 to 201000 to bench's set I (which holds 1 to 1000) through the
// handle set of wire, given the client's call-back (initSetData), and waits
// for the host's answer, which refuses nothing.
void growI(HostWire& wire, int set)
{
    // An integer's element number is the integer plus 0x3FFFFFFE.
    std::vector<int> elements;
    for (int v = 1001; v <= 201000; ++v)
        elements.push_back(v + 0x3FFFFFFE);
    CPPUNIT_ASSERT(
        wire.send(wire.call(set, Data::flushInserts, WireBody().add(0, 1).add(1, elements).flag(2, false), nullptr, false)));
    std::string body;
    CPPUNIT_ASSERT(wire.callBack(DataCallBack::flushComplete, body));
    CPPUNIT_ASSERT_EQUAL(std::string(), WireFields(body).messages(1));
}

// Adds 4,096 labels of 1,000 bytes to demo's root set of the element space
// space of wire (4 MB more of its label table), and waits for their numbers.
void addLongLabels(HostWire& wire, int space)
{
    std::vector<std::string> labels;
    for (int l = 0; l < 4096; ++l)
        labels.push_back(std::to_string(l) + std::string(1000 - std::to_string(l).size(), 'L'));
    CPPUNIT_ASSERT(
        wire.send(wire.call(space, ElementSpace::sendNewLabels, WireBody().add(0, 1).add(1, labels), nullptr, false)));
    std::string numbered;
    CPPUNIT_ASSERT(wire.callBack(ElementSpaceCallBack::newElementNumbers, numbered));
    CPPUNIT_ASSERT_EQUAL(std::string(), WireFields(numbered).messages(2));
}

// createSession; the reply's fields.
WireFields createSession(HostWire& wire)
{
    return wire.invoke(wire.server(), DUVE::ServerIds::Method::Info::createSession,
                       WireBody().add(0, std::string("current")).add(1, HostWire::kCallBack).status(2));
}

} // namespace

class HostFairShareTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostFairShareTest);
    CPPUNIT_TEST(testUnreadBlocksHoldFewThreadsAndGoWithTheirClients);
    CPPUNIT_TEST(testClientsThatReadNoBlocksLoseTheirConnections);
    CPPUNIT_TEST(testSlowReadersOfBlocksCostOnlyThemselves);
    CPPUNIT_TEST(testClientsThatReadNoContentsLoseTheirConnections);
    CPPUNIT_TEST(testCallsBehindAWaitingBlockKeepASteadyReader);
    CPPUNIT_TEST(testSlowReadersKeptOnEveryAnswerKind);
    CPPUNIT_TEST(testSessionsPerConnectionBounded);
    CPPUNIT_TEST(testOneClientsRunsLeaveRoomForAnothersSolve);
    CPPUNIT_TEST(testThreeConnectionsLeaveRoomForAnotherSolve);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_folder.reset(new TempFolder());
        m_url = "unix://" + m_folder->path() + "/host.sock";
    }

    void tearDown() override { m_folder.reset(); }

    // Two connections open as many sessions as they may, each with an
    // iterator over bench's million entries and fifteen block requests it
    // never reads. The host's threads for blocks stay within their bound
    // (one connection's sessions take turns on one thread at a time), a
    // third client's block comes all the same, and once the clients have
    // gone the host drops their queued blocks and ends within ten seconds.
    // (A connection's 240 requests stay within the requests the host keeps
    // for a client, 256: it takes them all at once. More would be read
    // only as blocks are made, one for each beyond the bound, and the
    // answer behind them would wait for some seventy blocks, seconds in a
    // sanitizer's build on a busy machine.)
    void testUnreadBlocksHoldFewThreadsAndGoWithTheirClients()
    {
        std::unique_ptr<HostProcess> running = listen({});
        HostProcess& host = *running;
        std::vector<std::unique_ptr<HostWire> > hostile;
        std::vector<std::vector<int> > iterators;
        for (int c = 0; c < 2; ++c) {
            hostile.emplace_back(new HostWire(m_url));
            iterators.emplace_back();
            for (int s = 0; s < kSessionsPerConnection; ++s)
                iterators.back().push_back(iteratorOverX(*hostile.back()));
        }
        const int before = threadsOf(host.pid());
        for (int c = 0; c < 2; ++c) {
            HostWire& wire = *hostile[c];
            std::string requests;
            for (int iterator : iterators[c]) {
                for (int r = 0; r < kUnreadRequests; ++r)
                    requests += wire.call(iterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false);
            }
            // The connection's calls are served in order: once this is
            // answered, every request has been taken (its blocks read on
            // the way are dropped; the rest stay unread from now on).
            uint64_t version = 0;
            requests += wire.call(wire.server(), DUVE::ServerIds::Method::Info::getVersion, WireBody(), &version);
            CPPUNIT_ASSERT(wire.send(requests));
            std::string body;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), wire.answer(version, body));
        }
        const int during = threadsOf(host.pid());
        CPPUNIT_ASSERT_MESSAGE(std::to_string(before) + " threads before the requests, " + std::to_string(during) +
                                   " after",
                               during <= before + kAnswerThreads + 1);

        HostWire innocent(m_url);
        const int iterator = iteratorOverX(innocent);
        CPPUNIT_ASSERT(innocent.send(
            innocent.call(iterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false)));
        std::string block;
        CPPUNIT_ASSERT_MESSAGE("no block for a client of its own\n" + host.errorOutput(),
                               innocent.callBack(IteratorCallBack::onDoubleData, block));

        for (std::unique_ptr<HostWire>& wire : hostile)
            wire->peer().close();
        innocent.peer().close();
        CPPUNIT_ASSERT_MESSAGE("the host went on after its last client\n" + host.errorOutput(),
                               host.waitForExit(10000));
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // Sixteen clients, as many as the host has threads for blocks, each
    // open an iterator over bench's million entries in blocks of one tuple,
    // ask a search of a million blocks and read nothing: each one's blocks
    // wait in its connection's queue once its socket is full. A block the
    // host could not send is no block sent: a client that takes nothing for
    // the host's time-out loses its connection (and the host says so), and
    // its search ends. So each of them is dropped, and another client's
    // block comes.
    void testClientsThatReadNoBlocksLoseTheirConnections()
    {
        std::unique_ptr<HostProcess> running = listen({"--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")});
        HostProcess& host = *running;
        HostWire innocent(m_url);
        const int innocentIterator = iteratorOverX(innocent, 1);
        std::vector<std::unique_ptr<HostWire> > stuck;
        for (int c = 0; c < kAnswerThreads; ++c) {
            stuck.emplace_back(new HostWire(m_url));
            const int iterator = iteratorOverX(*stuck.back(), 1);
            CPPUNIT_ASSERT(stuck.back()->send(
                stuck.back()->call(iterator, Iterator::requestSearchBlocks,
                                   WireBody().add(0, 1).add(1, 1000000).add(2, std::vector<int>()), nullptr, false)));
        }
        for (int c = 0; c < kAnswerThreads; ++c)
            CPPUNIT_ASSERT_MESSAGE("client " + std::to_string(c) + " still connected\n" + host.errorOutput(),
                                   stuck[c]->peer().hungUp(kAfterTimeOutMs));
        CPPUNIT_ASSERT(innocent.send(
            innocent.call(innocentIterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false)));
        std::string block;
        CPPUNIT_ASSERT_MESSAGE("no block for a client that reads\n" + host.errorOutput(),
                               innocent.callBack(IteratorCallBack::onDoubleData, block));
        // One tuple of X's two positions.
        CPPUNIT_ASSERT_EQUAL(size_t(2), WireFields(block).integers(2).size());
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.errorOutput().find("the peer took nothing of what waits for "
                                                                           "it for 10000 ms") != std::string::npos);
    }

    // Sixteen clients, as many as the host has threads for blocks, each
    // search X in blocks of 65,536 tuples (about 786 KB a block) and read
    // 64 KB a second: each takes a block in about twelve seconds, with
    // progress all the while, so none loses its connection. The host hands
    // each block to its client's connection and gets on with other work,
    // and a client whose block is still there gets no further turn: another
    // client's blocks come one after another, each within about a second,
    // while every slow reader reads on. Measured: the slowest of ten is
    // asserted within ten times that second. It takes a tenth of a second
    // or so, and up to two seconds in a sanitizer's build on a machine
    // loaded far beyond its processors; a host whose threads wait for the
    // slow readers keeps it for minutes (a turn of each of them sends up to
    // 16 blocks of twelve seconds each).
    void testSlowReadersOfBlocksCostOnlyThemselves()
    {
        std::unique_ptr<HostProcess> running = listen({});
        HostProcess& host = *running;
        HostWire innocent(m_url);
        const int innocentIterator = iteratorOverX(innocent);
        std::vector<std::unique_ptr<HostWire> > slow;
        for (int c = 0; c < kAnswerThreads; ++c) {
            slow.emplace_back(new HostWire(m_url));
            const int iterator = iteratorOverX(*slow.back());
            CPPUNIT_ASSERT(slow.back()->send(
                slow.back()->call(iterator, Iterator::requestSearchBlocks,
                                  WireBody().add(0, 1).add(1, 1000000).add(2, std::vector<int>()), nullptr, false)));
        }
        // Each slow reader takes 6.4 KB every 100 ms, on a thread of its own.
        std::atomic<bool> stop{false};
        std::vector<std::atomic<size_t> > taken(slow.size());
        std::vector<std::thread> readers;
        struct Stop {
            std::atomic<bool>& stop;
            std::vector<std::thread>& readers;
            ~Stop()
            {
                stop = true;
                for (std::thread& t : readers)
                    t.join();
            }
        } stopper{stop, readers};
        for (size_t c = 0; c < slow.size(); ++c) {
            const int fd = slow[c]->peer().fd();
            std::atomic<size_t>& count = taken[c];
            readers.emplace_back([fd, &count, &stop]() {
                std::vector<char> bytes(6400);
                while (!stop) {
                    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
                    if (n > 0)
                        count += static_cast<size_t>(n);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        // Every slow reader has blocks coming: the host made its first one.
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), TestSupport::waitFor([&]() {
                                   return std::all_of(taken.begin(), taken.end(),
                                                      [](const std::atomic<size_t>& t) { return t >= (64u << 10); });
                               }));
        const int kBlocks = 10;
        const int kBoundMs = 10000;
        int64_t slowest = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const Common::Time asked = Common::Time::Now();
            CPPUNIT_ASSERT(innocent.send(
                innocent.call(innocentIterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false)));
            std::string block;
            CPPUNIT_ASSERT_MESSAGE("block " + std::to_string(b) + " did not come within " +
                                       std::to_string(kBoundMs) + " ms while " + std::to_string(slow.size()) +
                                       " clients read slowly\n" + host.errorOutput(),
                                   innocent.callBack(IteratorCallBack::onDoubleData, block, kBoundMs));
            slowest = std::max(slowest, (Common::Time::Now() - asked).InMilliseconds());
            CPPUNIT_ASSERT_EQUAL(b, WireFields(block).integer(1));
            CPPUNIT_ASSERT_EQUAL(size_t(2 * 65536), WireFields(block).integers(2).size());
        }
        CPPUNIT_ASSERT_MESSAGE("the slowest of " + std::to_string(kBlocks) + " blocks came after " +
                                   std::to_string(slowest) + " ms",
                               slowest < kBoundMs);
        // The slow readers read on, each served in its turn.
        const std::vector<size_t> before(taken.begin(), taken.end());
        for (size_t c = 0; c < slow.size(); ++c) {
            CPPUNIT_ASSERT_MESSAGE("slow reader " + std::to_string(c) + " lost its connection\n" + host.errorOutput(),
                                   slow[c]->peer().isOpen());
            CPPUNIT_ASSERT_MESSAGE("slow reader " + std::to_string(c) + " got nothing more",
                                   TestSupport::waitFor([&]() { return taken[c] > before[c]; }));
        }
    }

    // The same for set contents, which a worker of the transport's pool
    // sends as the call that asked for them: eight clients (twice the
    // host's workers) that said a frame limit of 4 KiB ask for a set of
    // 201,000 elements (262 answers each) and read nothing. Each loses its
    // connection after the host's time-out, the workers they held are
    // free again (the host's threads come back), and a client that reads
    // gets the whole set.
    void testClientsThatReadNoContentsLoseTheirConnections()
    {
        std::unique_ptr<HostProcess> running = listen({});
        HostProcess& host = *running;
        HostWire innocent(m_url);
        const int innocentSet = setI(innocent);
        growI(innocent, innocentSet);
        const int before = threadsOf(host.pid());

        std::vector<std::unique_ptr<HostWire> > stuck;
        for (int c = 0; c < 8; ++c) {
            stuck.emplace_back(new HostWire(m_url, 4));
            const int set = setI(*stuck.back());
            CPPUNIT_ASSERT(stuck.back()->send(stuck.back()->call(set, Data::getSetData, WireBody().add(0, 1), nullptr,
                                                                 false)));
        }
        for (int c = 0; c < 8; ++c)
            CPPUNIT_ASSERT_MESSAGE("client " + std::to_string(c) + " still connected\n" + host.errorOutput(),
                                   stuck[c]->peer().hungUp(kAfterTimeOutMs));
        int now = 0;
        CPPUNIT_ASSERT_MESSAGE(std::to_string(before) + " threads before, " + std::to_string(now) + " after",
                               TestSupport::waitFor([&] { return (now = threadsOf(host.pid())) <= before + 4; },
                                                    kAfterTimeOutMs));

        CPPUNIT_ASSERT(innocent.send(innocent.call(innocentSet, Data::getSetData, WireBody().add(0, 2), nullptr, false)));
        size_t received = 0;
        std::string body;
        while (received < 201000) {
            CPPUNIT_ASSERT_MESSAGE(std::to_string(received) + " elements\n" + host.errorOutput(),
                                   innocent.callBack(DataCallBack::onData, body));
            const WireFields answer(body);
            // requestNr, total, offset, elements.
            CPPUNIT_ASSERT_EQUAL(201000, answer.integer(1));
            CPPUNIT_ASSERT_EQUAL(static_cast<int>(received), answer.integer(2));
            received += answer.integers(3).size();
        }
        CPPUNIT_ASSERT_EQUAL(size_t(201000), received);
    }

    // A client reads what the host sends it slowly, and while much of it
    // still waits in the host's queue it asks, on a session of demo on the
    // same connection, for what the host sends as calls of its own, each
    // waited for by the worker that serves the call: T0's contents, S0's
    // label table, a flush's flushComplete. That worker writes first what
    // waits in the queue, which takes the client longer than the host's
    // time-out to read. Over a Unix socket the client reads an endless
    // search of X in blocks of 65,536 tuples (about 786 KB each) at 64 KB/s,
    // each block in some twelve seconds; over TCP, whose sockets hold some
    // MiB, a reply of 16 MiB (a text scalar's) at 1 MB/s. Reading all the
    // while, the client keeps its connection for two time-outs and more
    // after its call, and then, reading at full speed, gets the answer. (The
    // host drops a client only after it has taken nothing for its time-out:
    // here it is never so much as a second.)
    void testCallsBehindAWaitingBlockKeepASteadyReader()
    {
        std::vector<std::string> urls;
        std::unique_ptr<HostProcess> running =
            listen({"--listen", "tcp://127.0.0.1:0", "--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")}, &urls);
        HostProcess& host = *running;
        enum Kind { kContents, kLabels, kFlush };
        const struct {
            const char* what;
            Kind kind;
            bool tcp;
        } cases[] = {
            {"T0's contents, unix", kContents, false}, {"S0's labels, unix", kLabels, false},
            {"a flush, unix", kFlush, false},          {"T0's contents, tcp", kContents, true},
            {"S0's labels, tcp", kLabels, true},       {"a flush, tcp", kFlush, true},
        };
        const std::string text(size_t(16) << 20, 't');
        struct Run {
            std::string what;
            std::unique_ptr<HostWire> wire;
            // What comes first (and waits), at what pace, and the call
            // sent once the client has read so much of it.
            std::string first;
            size_t perTick = 0;
            size_t readFirst = 0;
            std::string call;
            int object = 0;
            TULK::MethodInfo answer{0, ""};
            std::unique_ptr<TulkTest::PacedReader> reader;
        };
        std::vector<Run> runs(sizeof cases / sizeof cases[0]);
        for (size_t k = 0; k < runs.size(); ++k) {
            Run& run = runs[k];
            run.what = cases[k].what;
            run.wire.reset(new HostWire(cases[k].tcp ? urls[1] : urls[0]));
            HostWire& w = *run.wire;
            if (cases[k].tcp)
                keepReceiveBufferSmall(w);
            const int demo = w.openSession();
            if (cases[k].tcp) {
                const int title = w.getData(demo, "title");
                WireBody value;
                value.add(0, 5).add(3, text);
                CPPUNIT_ASSERT_EQUAL(
                    std::string(),
                    w.invoke(title, Data::setScalarValue, WireBody().add(0, value).status(1)).messages(0));
                run.first = w.call(title, Data::find,
                                   WireBody().add(0, std::vector<int>()).add(1, WireBody().add(0, 0)).status(2));
                run.perTick = 104858;
                run.readFirst = size_t(2) << 20;
            } else {
                run.first = w.call(iteratorOverX(w), Iterator::requestSearchBlocks,
                                   WireBody().add(0, 1).add(1, 1000000).add(2, std::vector<int>()), nullptr, false);
                run.perTick = 6554;
                run.readFirst = size_t(256) << 10;
            }
            switch (cases[k].kind) {
            case kContents: {
                const int t0 = w.getData(demo, "T0");
                CPPUNIT_ASSERT_EQUAL(std::string(),
                                     w.invoke(t0, Data::initSetData, WireBody().add(0, kDataTo).status(1)).messages(0));
                run.call = w.call(t0, Data::getSetData, WireBody().add(0, 1), nullptr, false);
                run.object = kDataTo;
                run.answer = DataCallBack::onData;
                break;
            }
            case kLabels: {
                const int space = w.invoke(demo, Session::getElementSpace,
                                           WireBody().add(0, std::string("S0")).add(1, kLabelsTo).status(2))
                                      .integer(1);
                CPPUNIT_ASSERT(space > 0);
                run.call = w.call(space, ElementSpace::getLabels, WireBody().add(0, 1), nullptr, false);
                run.object = kLabelsTo;
                run.answer = ElementSpaceCallBack::onElementNames;
                break;
            }
            case kFlush: {
                const int id2d = w.getData(demo, "id2d");
                w.invoke(id2d, Data::initData, WireBody().add(0, kDataTo).status(1));
                run.call = w.call(id2d, Data::flushDoubles,
                                  WireBody().add(0, 1).add(1, std::vector<int>()).add(2, std::vector<double>()),
                                  nullptr, false);
                run.object = kDataTo;
                run.answer = DataCallBack::flushComplete;
                break;
            }
            }
        }
        for (Run& run : runs) {
            CPPUNIT_ASSERT(run.wire->send(run.first));
            run.reader.reset(new TulkTest::PacedReader(run.wire->peer().fd(), run.perTick, 100));
        }
        // Four seconds (two on TCP) in: the host has sent more than the
        // sockets hold, and the rest waits in its queue.
        for (Run& run : runs)
            CPPUNIT_ASSERT_MESSAGE(run.what + "\n" + host.errorOutput(),
                                   TestSupport::waitFor([&]() { return run.reader->count() >= run.readFirst; }));
        for (Run& run : runs)
            CPPUNIT_ASSERT(run.wire->send(run.call));
        // The pace itself, not a wait for anything: two and a half of the
        // host's time-outs.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * kHostTimeoutMs / 2));
        // (Looked for without reading: a slow reader would see the end only
        // once it has read all the host sent before it.)
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), std::string(), dropped(runs));
        for (Run& run : runs) {
            const size_t read = run.reader->count();
            CPPUNIT_ASSERT_MESSAGE(run.what + ": " + std::to_string(read) + " bytes read", read >= (1u << 20));
        }
        for (Run& run : runs)
            run.reader->fullSpeed();
        for (Run& run : runs) {
            const bool answered = TestSupport::waitFor(
                [&]() { return callsOf(run.reader->frames(), run.object, run.answer) >= 1; });
            CPPUNIT_ASSERT_MESSAGE(run.what + ": no answer, " + std::to_string(run.reader->count()) +
                                       " bytes read\n" + host.errorOutput(),
                                   answered);
        }
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), std::string::npos,
                                     host.errorOutput().find("dropped the connection"));
    }

    // Clients read what they asked for at 4 KB/s, a read of 4 KB every
    // second, for thirty seconds (three of the host's time-outs), on every
    // kind of answer: iterator blocks (a search of X), replies (three reads
    // of a text scalar of 4 MiB), set contents (bench's I of 201,000
    // elements, asked for six times) and label tables (demo's S2 with 4,096
    // labels of 1,000 bytes more, asked for three times), over a Unix socket
    // and TCP; each asked for more than its socket and the host's hold. Each
    // keeps its connection all the while, and then, reading at full speed,
    // gets all it asked for, whole.
    void testSlowReadersKeptOnEveryAnswerKind()
    {
        std::vector<std::string> urls;
        std::unique_ptr<HostProcess> running =
            listen({"--listen", "tcp://127.0.0.1:0", "--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")}, &urls);
        HostProcess& host = *running;
        enum Kind { kBlocks, kReplies, kContents, kLabels };
        const struct {
            const char* what;
            Kind kind;
            bool tcp;
        } cases[] = {
            {"blocks, unix", kBlocks, false},     {"replies, unix", kReplies, false},
            {"contents, unix", kContents, false}, {"label tables, unix", kLabels, false},
            {"blocks, tcp", kBlocks, true},       {"replies, tcp", kReplies, true},
            {"contents, tcp", kContents, true},   {"label tables, tcp", kLabels, true},
        };
        struct Run {
            std::string what;
            std::unique_ptr<HostWire> wire;
            std::string calls;
            // What comes back whole: calls of answer on object, or replies
            // to the calls in replied.
            int object = 0;
            TULK::MethodInfo answer{0, ""};
            std::vector<uint64_t> replied;
            size_t expected = 0;
            std::unique_ptr<TulkTest::PacedReader> reader;
        };
        const std::string text(size_t(4) << 20, 't');
        bool contentsGrown = false;
        bool labelsAdded = false;
        std::vector<Run> runs(sizeof cases / sizeof cases[0]);
        for (size_t k = 0; k < runs.size(); ++k) {
            Run& run = runs[k];
            run.what = cases[k].what;
            run.wire.reset(new HostWire(cases[k].tcp ? urls[1] : urls[0]));
            HostWire& w = *run.wire;
            if (cases[k].tcp)
                keepReceiveBufferSmall(w);
            switch (cases[k].kind) {
            case kBlocks:
                // Sixteen blocks and the empty one past the end.
                run.calls = w.call(iteratorOverX(w), Iterator::requestSearchBlocks,
                                   WireBody().add(0, 1).add(1, 1000000).add(2, std::vector<int>()), nullptr, false);
                run.object = kBlocksTo;
                run.answer = IteratorCallBack::onDoubleData;
                run.expected = 17;
                break;
            case kReplies: {
                const int title = w.getData(w.openSession(), "title");
                WireBody value;
                value.add(0, 5).add(3, text);
                CPPUNIT_ASSERT_EQUAL(
                    std::string(),
                    w.invoke(title, Data::setScalarValue, WireBody().add(0, value).status(1)).messages(0));
                for (int r = 0; r < 3; ++r) {
                    run.replied.push_back(0);
                    run.calls += w.call(title, Data::find,
                                        WireBody().add(0, std::vector<int>()).add(1, WireBody().add(0, 0)).status(2),
                                        &run.replied.back());
                }
                run.expected = 3;
                break;
            }
            case kContents: {
                const int set = w.getData(openBench(w), "I");
                CPPUNIT_ASSERT_EQUAL(std::string(),
                                     w.invoke(set, Data::initSetData, WireBody().add(0, kDataTo).status(1)).messages(0));
                if (!contentsGrown) {
                    growI(w, set);
                    contentsGrown = true;
                }
                // Four answers each (of at most 65,536 numbers).
                for (int r = 2; r < 8; ++r)
                    run.calls += w.call(set, Data::getSetData, WireBody().add(0, r), nullptr, false);
                run.object = kDataTo;
                run.answer = DataCallBack::onData;
                run.expected = 6 * 4;
                break;
            }
            case kLabels: {
                const int space = w.invoke(w.openSession(), Session::getElementSpace,
                                           WireBody().add(0, std::string("S2")).add(1, kLabelsTo).status(2))
                                      .integer(1);
                CPPUNIT_ASSERT(space > 0);
                if (!labelsAdded) {
                    addLongLabels(w, space);
                    labelsAdded = true;
                }
                // Two answers each (of at most 4,096 labels).
                for (int r = 2; r < 5; ++r)
                    run.calls += w.call(space, ElementSpace::getLabels, WireBody().add(0, r), nullptr, false);
                run.object = kLabelsTo;
                run.answer = ElementSpaceCallBack::onElementNames;
                run.expected = 3 * 2;
                break;
            }
            }
        }
        for (Run& run : runs) {
            run.reader.reset(new TulkTest::PacedReader(run.wire->peer().fd(), 4096, 1000));
            CPPUNIT_ASSERT(run.wire->send(run.calls));
        }
        // The pace itself, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kHostTimeoutMs));
        // (Looked for without reading: a slow reader would see the end only
        // once it has read all the host sent before it.)
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), std::string(), dropped(runs));
        for (Run& run : runs) {
            const size_t read = run.reader->count();
            // Read all along, with more waiting.
            CPPUNIT_ASSERT_MESSAGE(run.what + ": " + std::to_string(read) + " bytes read", read >= 25 * 4096);
            const std::vector<std::string> frames = run.reader->frames();
            CPPUNIT_ASSERT_MESSAGE(run.what, (run.replied.empty() ? callsOf(frames, run.object, run.answer)
                                                                  : repliesTo(frames, run.replied)) < run.expected);
        }
        for (Run& run : runs)
            run.reader->fullSpeed();
        for (Run& run : runs) {
            size_t got = 0;
            // (The message is made after the wait: it tells what came by
            // the deadline and what the host said meanwhile.) Some tens of
            // mebibytes in all go to eight readers at once, in a
            // thread-checking build too, on a loaded machine: three times
            // the usual wait.
            const bool whole = TestSupport::waitFor(
                [&]() {
                    const std::vector<std::string> frames = run.reader->frames();
                    got = run.replied.empty() ? callsOf(frames, run.object, run.answer)
                                              : repliesTo(frames, run.replied);
                    return got >= run.expected;
                },
                3 * TestSupport::kWaitMs);
            CPPUNIT_ASSERT_MESSAGE(run.what + ": " + std::to_string(got) + " of " + std::to_string(run.expected) +
                                       " answers, " + std::to_string(run.reader->count()) + " bytes read\n" +
                                       host.errorOutput(),
                                   whole);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(run.what, run.expected, got);
        }
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), std::string::npos,
                                     host.errorOutput().find("dropped the connection"));
    }

    // A connection opens at most --max-sessions sessions at once; the next
    // is refused with a message that says so, a session closed makes room,
    // and another connection has sessions of its own.
    void testSessionsPerConnectionBounded()
    {
        std::unique_ptr<HostProcess> running = listen({"--max-sessions", "3"});
        HostProcess& host = *running;
        HostWire wire(m_url);
        std::vector<int> sessions;
        for (int s = 0; s < 3; ++s)
            sessions.push_back(wire.openSession());
        const WireFields refused = createSession(wire);
        CPPUNIT_ASSERT_EQUAL(0, refused.integer(1));
        CPPUNIT_ASSERT_EQUAL(std::string("5 this host serves at most 3 sessions at once on one connection: close one "
                                         "before opening another; "),
                             refused.messages(0));
        HostWire other(m_url);
        other.openSession();
        CPPUNIT_ASSERT_EQUAL(std::string(),
                             wire.invoke(sessions[1], Session::close, WireBody().status(0)).messages(0));
        const WireFields again = createSession(wire);
        CPPUNIT_ASSERT_EQUAL(std::string(), again.messages(0));
        CPPUNIT_ASSERT(again.integer(1) > 0);
        CPPUNIT_ASSERT(!host.hasExited());
    }

    // One client starts 64 runs of "Wait" (a minute each) against the
    // default --max-runs of 64: it gets its share, half of them, the others
    // are refused at once with a message that says why, and another
    // client's "Solve" runs and finishes.
    void testOneClientsRunsLeaveRoomForAnothersSolve()
    {
        std::unique_ptr<HostProcess> running = listen({});
        HostProcess& host = *running;
        HostWire greedy(m_url);
        startWaits(greedy, 64);
        for (int refused = 0; refused < 32; ++refused) {
            std::string body;
            CPPUNIT_ASSERT_MESSAGE("refusal " + std::to_string(refused) + "\n" + host.errorOutput(),
                                   greedy.callBack(ProcedureCallBack::onProcedureFinished, body));
            const WireFields end(body);
            CPPUNIT_ASSERT_EQUAL(1, end.integer(1));
            CPPUNIT_ASSERT_EQUAL(std::string("5 this host runs at most 32 procedures at once for one client (64 in "
                                             "all, shared by the clients that run some): the run was refused, try "
                                             "it again once one of yours has ended; "),
                                 end.messages(2));
        }
        solveServed(host);
    }

    // Three connections of one party start 64 runs of "Wait" each, one
    // after the other, each once the one before has had all its answers:
    // each later one finds its share shrunk, and the host keeps room all
    // the same for a client that runs none, whose "Solve" is served.
    void testThreeConnectionsLeaveRoomForAnotherSolve()
    {
        std::unique_ptr<HostProcess> running = listen({});
        HostProcess& host = *running;
        std::vector<std::unique_ptr<HostWire> > party;
        for (int c = 0; c < 3; ++c) {
            party.emplace_back(new HostWire(m_url));
            startWaits(*party.back(), 64);
            // The connection's calls are served in order: once this is
            // answered, each of its runs was started or refused.
            party.back()->invoke(party.back()->server(), DUVE::ServerIds::Method::Info::getVersion, WireBody());
        }
        solveServed(host);
    }

private:
    // A TCP client's receive buffer stays at 128 KiB: the system grows it
    // up to many MiB for a client that reads much at a time, and what the
    // client asked for would then wait there instead of in the host.
    static void keepReceiveBufferSmall(HostWire& wire)
    {
        const int bytes = 128 << 10;
        CPPUNIT_ASSERT_EQUAL(0, ::setsockopt(wire.peer().fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes));
    }

    // The runs (each with a HostWire wire, a PacedReader reader and a what)
    // whose connections the host has dropped, one line each.
    template <class Run>
    static std::string dropped(std::vector<Run>& runs)
    {
        std::string lines;
        for (Run& run : runs)
            if (run.reader->ended() || run.wire->peer().hungUp(0))
                lines += run.what + " was dropped\n";
        return lines;
    }

    // Opens a session on wire and sends count runs of "Wait" (a minute each),
    // each on a procedure of its own, without waiting for their ends.
    void startWaits(HostWire& wire, int count)
    {
        const int session = wire.openSession();
        std::string runs;
        for (int r = 0; r < count; ++r) {
            const int wait =
                wire.invoke(session, Session::getProcedure, WireBody().add(0, std::string("Wait")).status(1)).integer(2);
            CPPUNIT_ASSERT(wait > 0);
            wire.invoke(wait, Procedure::initProcedure, WireBody().add(0, HostWire::kCallBack).status(1));
            runs += wire.call(wait, Procedure::run, WireBody().add(0, r).add(1, std::vector<std::string>{"waitMs"}),
                              nullptr, false);
        }
        CPPUNIT_ASSERT(wire.send(runs));
    }

    // A client of its own runs "Solve" of bench on host, which finishes.
    void solveServed(HostProcess& host)
    {
        HostWire other(m_url);
        const int bench = openBench(other);
        const int solve = other.invoke(bench, Session::getProcedure, WireBody().add(0, std::string("Solve")).status(1))
                              .integer(2);
        CPPUNIT_ASSERT(solve > 0);
        other.invoke(solve, Procedure::initProcedure, WireBody().add(0, HostWire::kCallBack).status(1));
        CPPUNIT_ASSERT(other.send(other.call(solve, Procedure::run,
                                             WireBody().add(0, 7).add(1, std::vector<std::string>()), nullptr, false)));
        std::string body;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), other.callBack(ProcedureCallBack::onProcedureFinished, body));
        const WireFields end(body);
        CPPUNIT_ASSERT_EQUAL(std::string(), end.messages(2));
        CPPUNIT_ASSERT_EQUAL(7, end.integer(0));
        CPPUNIT_ASSERT_EQUAL(0, end.integer(1));
    }

    // A host listening at m_url, with these options (more --listen among
    // them), that has printed its URLs (into urls, when given: m_url
    // first).
    std::unique_ptr<HostProcess> listen(const std::vector<std::string>& options, std::vector<std::string>* urls = nullptr)
    {
        std::vector<std::string> arguments{"--listen", m_url};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::unique_ptr<HostProcess> host(new HostProcess(arguments));
        const size_t listens = static_cast<size_t>(std::count(arguments.begin(), arguments.end(), "--listen"));
        for (size_t k = 0; k < listens; ++k) {
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(host->errorOutput(), host->readLine(url));
            if (urls)
                urls->push_back(url);
        }
        CPPUNIT_ASSERT_EQUAL(m_url, urls ? urls->front() : m_url);
        return host;
    }

    std::unique_ptr<TempFolder> m_folder;
    std::string m_url;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostFairShareTest);
