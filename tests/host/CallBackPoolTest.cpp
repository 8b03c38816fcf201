// The stand-in host's shared bounds, in process: the pool's threads stay
// within their bound however many clients and lanes have work, clients take
// turns on them (an iterator with many requests queued takes one turn at a
// time), a closed lane runs nothing it had queued, a burst of one warning
// is logged seldom with the count of those held back (also when the burst
// stops), and a client holds at most its fair share of procedure runs.
#include "BurstLog.h"
#include "CallBackPool.h"
#include "Entries.h"
#include "HostClient.h"
#include "HostIterator.h"
#include "ProjectStore.h"
#include "RunLimit.h"
#include "ServedObjects.h"

#include "IteratorFixtures.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using e8host::BurstLog;
using e8host::CallBackPool;
using e8host::HostIterator;
using e8host::ProjectDescription;
using e8host::ProjectStore;
using e8host::RunLimit;
using HostTest::BlockCounter;
using HostTest::Gate;

namespace {

// A project with one identifier "X": 100 doubles over the integers 1 to 100.
std::shared_ptr<ProjectStore> newStore()
{
    return std::make_shared<ProjectStore>(HostTest::oneDimension(100));
}

// The lines a BurstLog wrote.
class Lines {
public:
    std::function<void(const std::string&)> writer()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(line);
        };
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// How many events a line of "event" warnings stands for: 1 for an event's
// own line, plus the count held back that it names; the count alone for a
// line of that count only.
uint64_t eventsOf(const std::string& line)
{
    const std::string more = " more blocks not delivered since the last of these";
    const size_t at = line.find(more);
    if (line.compare(0, 5, "event") != 0)
        return at == std::string::npos ? 0 : std::stoull(line.substr(0, at));
    if (at == std::string::npos)
        return 1;
    const size_t open = line.rfind('(', at);
    return 1 + std::stoull(line.substr(open + 1, at - open - 1));
}

} // namespace

class CallBackPoolTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(CallBackPoolTest);
    CPPUNIT_TEST(testThreadsStayWithinTheBound);
    CPPUNIT_TEST(testClientsTakeTurnsBetweenBlocks);
    CPPUNIT_TEST(testClosedLaneRunsNothingItQueued);
    CPPUNIT_TEST(testBurstLoggedSeldomAndCountedAtItsEnd);
    CPPUNIT_TEST(testRunsSharedFairlyBetweenClients);
    CPPUNIT_TEST_SUITE_END();

public:
    // Twenty clients whose tasks all wait (their blocks go to clients that
    // read nothing) hold no more threads than the pool's bound; the others
    // run once the first are let go.
    void testThreadsStayWithinTheBound()
    {
        CallBackPool pool(4);
        Gate gate;
        Gate::Opener opener{gate};
        std::atomic<int> ran{0};
        std::vector<std::shared_ptr<CallBackPool::Lane> > lanes;
        for (int c = 0; c < 20; ++c) {
            lanes.push_back(pool.newLane(pool.newClient()));
            lanes.back()->post([&]() {
                gate.pass();
                ++ran;
            });
        }
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 4; }));
        CPPUNIT_ASSERT_EQUAL(size_t(4), pool.threadCount());
        gate.open();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ran.load() == 20; }));
        CPPUNIT_ASSERT(pool.threadCount() <= 4);
        pool.stop();
    }

    // On one thread: an iterator with a hundred requests queued, whose
    // first block waits, and another client's iterator with one. The
    // other's block comes after a turn or two of the first, not after its
    // hundred.
    void testClientsTakeTurnsBetweenBlocks()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool(1);
        Gate gate;
        Gate::Opener opener{gate};
        Common::SmartPtr<BlockCounter> busy(new BlockCounter(-1, &gate));
        Common::SmartPtr<BlockCounter> other(new BlockCounter(-1, nullptr, busy.get()));
        Common::SmartPtr<HostIterator> many(new HostIterator(store, x, busy.get(), 1,
                                                             std::make_shared<e8host::ServedObjects>(),
                                                             pool.newLane(pool.newClient())));
        Common::SmartPtr<HostIterator> one(new HostIterator(store, x, other.get(), 1,
                                                            std::make_shared<e8host::ServedObjects>(),
                                                            pool.newLane(pool.newClient())));
        for (int r = 0; r < 100; ++r)
            many->requestNextBlock(1);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
        one->requestNextBlock(1);
        gate.open();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return other->m_count.load() == 1; }));
        const int before = other->m_watchedBefore.load();
        CPPUNIT_ASSERT_MESSAGE("the other client waited for " + std::to_string(before) + " blocks", before <= 2);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return busy->m_count.load() == 100; }));
        pool.stop();
        many->close();
        one->close();
    }

    // A lane closes when its session goes: what it had queued never runs,
    // while the task of it that ran finishes and the other lanes go on.
    void testClosedLaneRunsNothingItQueued()
    {
        CallBackPool pool(1);
        Gate gate;
        Gate::Opener opener{gate};
        std::atomic<int> closedRan{0};
        std::atomic<int> otherRan{0};
        std::shared_ptr<CallBackPool::Lane> closing = pool.newLane();
        std::shared_ptr<CallBackPool::Lane> other = pool.newLane();
        closing->post([&]() {
            gate.pass();
            ++closedRan;
        });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
        for (int t = 0; t < 10; ++t)
            closing->post([&]() { ++closedRan; });
        closing->close();
        closing->post([&]() { ++closedRan; });
        other->post([&]() { ++otherRan; });
        gate.open();
        // One thread: the closed lane's tasks, had they stayed, would have
        // taken their turns before the other lane's second task.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return otherRan.load() == 1; }));
        other->post([&]() { ++otherRan; });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return otherRan.load() == 2; }));
        CPPUNIT_ASSERT_EQUAL(1, closedRan.load());
        pool.stop();
    }

    // A thousand warnings at once: the first is written, the others are
    // counted, and the count comes in a line of its own once the burst has
    // stopped for an interval; every event is accounted for exactly once,
    // in few lines. After a quiet interval the next event is written at
    // once.
    void testBurstLoggedSeldomAndCountedAtItsEnd()
    {
        Lines lines;
        BurstLog log(lines.writer(), std::chrono::milliseconds(300), "blocks not delivered");
        for (int e = 0; e < 1000; ++e)
            log.warn("event " + std::to_string(e));
        auto accounted = [&]() {
            uint64_t events = 0;
            for (const std::string& line : lines.taken())
                events += eventsOf(line);
            return events;
        };
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return accounted() == 1000; }));
        std::vector<std::string> written = lines.taken();
        CPPUNIT_ASSERT_EQUAL(std::string("event 0"), written.front());
        CPPUNIT_ASSERT_MESSAGE(written.back(), written.back().compare(0, 5, "event") != 0);
        CPPUNIT_ASSERT_MESSAGE(std::to_string(written.size()) + " lines", written.size() < 20);
        // Quiet for an interval: the next one is written as it comes.
        uint64_t after = 0;
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            log.warn("event after");
            ++after;
            return lines.taken().back().compare(0, 11, "event after") == 0;
        }));
        log.stop();
        CPPUNIT_ASSERT_EQUAL(1000 + after, accounted());
    }

    // Clients in turn asking for runs, against a limit: a client alone gets
    // half, the next a third, and so on, and never one past the limit; a run
    // that ends makes room for its own client again.
    void testRunsSharedFairlyBetweenClients()
    {
        const struct {
            const char* what;
            int limit;
            std::vector<int> asks; // per client in turn: runs asked for
            std::vector<int> got;  // runs held afterwards
        } cases[] = {
            {"one client", 64, {64}, {32}},
            {"two clients", 64, {64, 64}, {32, 21}},
            {"the second asks little", 64, {64, 3, 64}, {32, 3, 16}},
            {"a limit of one", 1, {5, 5}, {1, 0}},
            {"a limit of two", 2, {2, 2, 2}, {1, 1, 0}},
            {"a limit of three", 3, {3, 3, 3}, {1, 1, 1}},
        };
        auto pool = std::make_shared<CallBackPool>();
        std::vector<std::unique_ptr<e8host::HostClient> > clients;
        for (size_t k = 0; k < 3; ++k)
            clients.emplace_back(new e8host::HostClient(pool, 1));
        for (const auto& c : cases) {
            RunLimit runs(c.limit);
            int total = 0;
            for (size_t k = 0; k < c.asks.size(); ++k) {
                for (int a = 0; a < c.asks[k]; ++a) {
                    std::string refusal;
                    if (runs.take("Wait", clients[k].get(), refusal)) {
                        ++total;
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(), refusal);
                    } else {
                        CPPUNIT_ASSERT_MESSAGE(c.what, refusal.find("the run was refused") != std::string::npos);
                    }
                }
            }
            for (size_t k = 0; k < c.asks.size(); ++k)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(std::string(c.what) + ", client " + std::to_string(k), c.got[k],
                                             runs.running(clients[k].get()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, total, runs.running());
            CPPUNIT_ASSERT_MESSAGE(c.what, total <= c.limit);
        }
        // A client at its share runs again once one of its runs ends.
        RunLimit runs(4);
        const e8host::HostClient* a = clients[0].get();
        std::string refusal;
        CPPUNIT_ASSERT(runs.take("Wait", a, refusal) && runs.take("Wait", a, refusal));
        CPPUNIT_ASSERT(!runs.take("Wait", a, refusal));
        CPPUNIT_ASSERT_EQUAL(std::string("this host runs at most 2 procedures at once for one client (4 in all, "
                                         "shared by the clients that run some): the run was refused, try it "
                                         "again once one of yours has ended"),
                             refusal);
        runs.give(a);
        CPPUNIT_ASSERT(runs.take("Wait", a, refusal));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(CallBackPoolTest);
