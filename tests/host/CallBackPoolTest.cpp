// The stand-in host's shared bounds, in process: the pool's threads stay
// within their bound however many clients and lanes have work, each post
// finds a thread of its own, clients take turns on them (an iterator with
// many requests queued takes one turn at a time) and run one task at a time,
// a paused client takes no turn on any of its lanes until it is resumed
// while the others go on, a closed lane runs nothing it had queued, a burst of one warning is logged
// seldom with the count of those held back (also when the burst or the log
// stops), a client holds at most its fair share of procedure runs and leaves
// room for clients that hold none, and a thread that cannot start ends
// nothing and is logged seldom, its count not left for the pool's end.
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
#include <log4cxx/level.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using e8host::BurstLog;
using e8host::CallBackPool;
using e8host::HostIterator;
using e8host::ProjectDescription;
using e8host::ProjectStore;
using e8host::RunLimit;
using HostTest::BlockCounter;
using HostTest::Gate;
using HostTest::ThreadStartsRefused;

namespace {

// A project with one identifier "X": 100 doubles over the integers 1 to 100.
std::shared_ptr<ProjectStore> hundredDoubles()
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
    size_t at = line.find(" more blocks not delivered since the last of these");
    if (at == std::string::npos)
        at = line.find(" more block not delivered since the last of these");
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
    CPPUNIT_TEST(testEachPostWakesAThreadOfItsOwn);
    CPPUNIT_TEST(testClientsTakeTurnsBetweenBlocks);
    CPPUNIT_TEST(testClientRunsOneTaskAtATime);
    CPPUNIT_TEST(testPausedClientTakesNoTurnUntilResumed);
    CPPUNIT_TEST(testClosedLaneRunsNothingItQueued);
    CPPUNIT_TEST(testBurstLoggedSeldomAndCountedAtItsEnd);
    CPPUNIT_TEST(testBurstCountWrittenWhenTheLogStops);
    CPPUNIT_TEST(testRunsSharedFairlyBetweenClients);
    CPPUNIT_TEST(testThreadsThatCannotStartEndNothing);
    CPPUNIT_TEST(testFailedStartsCountedOnceStartsSucceed);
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

    // A warm pool, its one thread idle after its work: two clients post at
    // once, and the first's task waits (a block sent to a client that reads
    // nothing). The second's runs all the same, on a thread of its own: the
    // idle thread is woken for the first post only. Each round a pool of its
    // own, so that it starts with exactly one idle thread.
    void testEachPostWakesAThreadOfItsOwn()
    {
        for (int round = 0; round < 5; ++round) {
            const std::string what = "round " + std::to_string(round);
            CallBackPool pool(4);
            std::atomic<bool> warmed{false};
            std::shared_ptr<CallBackPool::Lane> warm = pool.newLane();
            warm->post([&]() { warmed = true; });
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() {
                return warmed.load() && pool.threadCount() == 1 && pool.idleThreads() == 1;
            }));
            Gate gate;
            Gate::Opener opener{gate};
            std::atomic<bool> secondRan{false};
            std::shared_ptr<CallBackPool::Lane> first = pool.newLane();
            std::shared_ptr<CallBackPool::Lane> second = pool.newLane();
            first->post([&]() { gate.pass(); });
            second->post([&]() { secondRan = true; });
            CPPUNIT_ASSERT_MESSAGE(what + ": the second client's task waited behind the first's",
                                   TestSupport::waitFor([&]() { return secondRan.load(); }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, gate.waiting());
            gate.open();
            pool.stop();
        }
    }

    // Two lanes of one client on a pool of two threads: while the first
    // lane's task waits, the second lane's waits for it, and a task of
    // another client, posted after it, takes the free thread.
    void testClientRunsOneTaskAtATime()
    {
        CallBackPool pool(2);
        Gate gate;
        Gate::Opener opener{gate};
        std::shared_ptr<CallBackPool::Client> client = pool.newClient();
        std::shared_ptr<CallBackPool::Lane> one = pool.newLane(client);
        std::shared_ptr<CallBackPool::Lane> two = pool.newLane(client);
        std::atomic<bool> twoRan{false};
        std::atomic<bool> otherRan{false};
        one->post([&]() { gate.pass(); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
        two->post([&]() { twoRan = true; });
        std::shared_ptr<CallBackPool::Lane> other = pool.newLane();
        other->post([&]() { otherRan = true; });
        // Had the client's second lane gone ahead, it would have taken the
        // second thread before the other client's task.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return otherRan.load(); }));
        CPPUNIT_ASSERT_MESSAGE("a client ran two tasks at once", !twoRan.load());
        gate.open();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return twoRan.load(); }));
        pool.stop();
    }

    // On one thread: a task of a client pauses it (as a block left in its
    // connection's queue does) and ends. The tasks its two lanes queue then
    // wait, while another client's tasks, queued after them, run; once
    // resumed (from another thread, the block taken), the client's tasks
    // run. A pause resumed while its task still runs (the block went at
    // once) holds nothing up.
    void testPausedClientTakesNoTurnUntilResumed()
    {
        CallBackPool pool(1);
        std::shared_ptr<CallBackPool::Client> client = pool.newClient();
        std::shared_ptr<CallBackPool::Lane> one = pool.newLane(client);
        std::shared_ptr<CallBackPool::Lane> two = pool.newLane(client);
        std::shared_ptr<CallBackPool::Lane> other = pool.newLane();
        std::shared_ptr<CallBackPool::Pause> pause;
        std::atomic<bool> paused{false};
        one->post([&]() {
            pause = one->pause();
            paused = true;
        });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return paused.load(); }));
        std::mutex lock;
        std::vector<std::string> order;
        auto ran = [&](const std::string& what) {
            return [&, what]() {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(what);
            };
        };
        auto taken = [&]() {
            std::lock_guard<std::mutex> guard(lock);
            return order;
        };
        one->post(ran("one"));
        two->post(ran("two"));
        other->post(ran("other"));
        other->post(ran("other again"));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return taken().size() == 2; }));
        CPPUNIT_ASSERT(taken() == std::vector<std::string>({"other", "other again"}));
        std::thread([&]() { pause->resume(); }).join();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return taken().size() == 4; }));
        CPPUNIT_ASSERT(taken() == std::vector<std::string>({"other", "other again", "one", "two"}));

        one->post([&]() { one->pause()->resume(); });
        two->post(ran("two again"));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return taken().size() == 5; }));

        // That pause was resumed twice (by hand, then as it went): once
        // counts, and the client pauses again as before.
        std::shared_ptr<CallBackPool::Pause> again;
        std::atomic<bool> pausedAgain{false};
        one->post([&]() {
            again = one->pause();
            pausedAgain = true;
        });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return pausedAgain.load(); }));
        one->post(ran("one held"));
        other->post(ran("other passes"));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return taken().size() >= 6; }));
        CPPUNIT_ASSERT_EQUAL(std::string("other passes"), taken()[5]);
        again->resume();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return taken().size() == 7; }));
        CPPUNIT_ASSERT_EQUAL(std::string("one held"), taken().back());
        pool.stop();
    }

    // On one thread: an iterator with a hundred requests queued, whose
    // first block waits, and another client's iterator with one. The
    // other's block comes after a turn or two of the first, not after its
    // hundred.
    void testClientsTakeTurnsBetweenBlocks()
    {
        std::shared_ptr<ProjectStore> store = hundredDoubles();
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
    // whether it closed while a task of it ran or while it waited for its
    // turn, while the task of it that ran finishes and the other lanes go
    // on.
    void testClosedLaneRunsNothingItQueued()
    {
        for (bool whileItRuns : {true, false}) {
            const std::string what = whileItRuns ? "closed while its task runs" : "closed while it waits its turn";
            CallBackPool pool(1);
            Gate gate;
            Gate::Opener opener{gate};
            std::atomic<int> closedRan{0};
            std::atomic<int> otherRan{0};
            std::shared_ptr<CallBackPool::Lane> closing = pool.newLane();
            std::shared_ptr<CallBackPool::Lane> other = pool.newLane();
            // The one thread waits at the gate, in a task of the closing
            // lane or of the other one.
            (whileItRuns ? closing : other)->post([&]() {
                gate.pass();
                ++(whileItRuns ? closedRan : otherRan);
            });
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
            for (int t = 0; t < 10; ++t)
                closing->post([&]() { ++closedRan; });
            other->post([&]() { ++otherRan; });
            closing->close();
            closing->post([&]() { ++closedRan; });
            gate.open();
            // One thread: the closed lane's tasks, had they stayed, would
            // have taken their turns before the other lane's.
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() { return otherRan.load() == (whileItRuns ? 1 : 2); }));
            other->post([&]() { ++otherRan; });
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() { return otherRan.load() == (whileItRuns ? 2 : 3); }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, whileItRuns ? 1 : 0, closedRan.load());
            pool.stop();
        }
    }

    // A thousand warnings at once: the first is written, the others are
    // counted, and the count comes in a line of its own once the burst has
    // stopped for an interval; every event is accounted for exactly once,
    // in few lines. After a quiet interval the next event is written at
    // once.
    void testBurstLoggedSeldomAndCountedAtItsEnd()
    {
        Lines lines;
        BurstLog log(lines.writer(), std::chrono::milliseconds(300), {"block not delivered", "blocks not delivered"});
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
        // Quiet for an interval after the count's line (written before it
        // was seen above): the next event is written as it comes, with no
        // count, as none was held back since.
        const auto quietEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return std::chrono::steady_clock::now() >= quietEnd; }));
        log.warn("event after");
        CPPUNIT_ASSERT_EQUAL(std::string("event after"), lines.taken().back());
        log.stop();
        CPPUNIT_ASSERT_EQUAL(uint64_t(1001), accounted());
    }

    // Events held back when the log stops: their count is written then, not
    // lost, and the next event is written at once, as the first of a burst.
    void testBurstCountWrittenWhenTheLogStops()
    {
        Lines lines;
        BurstLog log(lines.writer(), std::chrono::hours(1), {"block not delivered", "blocks not delivered"});
        for (int e = 0; e < 5; ++e)
            log.warn("event " + std::to_string(e));
        log.stop();
        log.warn("event after");
        const std::vector<std::string> expected{"event 0", "4 more blocks not delivered since the last of these",
                                                "event after"};
        CPPUNIT_ASSERT(expected == lines.taken());
    }

    // Clients in turn asking for runs, and giving some back, against a
    // limit: a client alone gets half; one that holds some gets another
    // only within its share and while that share stays free for clients
    // that hold none, so that such a client, three of one party before it,
    // still gets one; a client whose runs have ended counts no more.
    void testRunsSharedFairlyBetweenClients()
    {
        struct Step {
            size_t client;
            int runs; // asked for; negative: given back
        };
        const struct {
            const char* what;
            int limit;
            std::vector<Step> steps;
            std::vector<int> got; // runs each client holds afterwards
        } cases[] = {
            {"one client", 64, {{0, 64}}, {32}},
            {"two clients", 64, {{0, 64}, {1, 64}}, {32, 11}},
            {"the second asks little", 64, {{0, 64}, {1, 3}, {2, 64}}, {32, 3, 13}},
            {"three of one party, then another", 64, {{0, 64}, {1, 64}, {2, 64}, {3, 1}}, {32, 11, 5, 1}},
            {"room comes back as runs end", 64, {{0, 64}, {1, 64}, {0, -32}, {1, 64}}, {0, 32}},
            {"a client whose runs ended counts no more", 4, {{0, 1}, {0, -1}, {1, 4}}, {0, 2}},
            {"a limit of one", 1, {{0, 5}, {1, 5}}, {1, 0}},
            {"a limit of two", 2, {{0, 2}, {1, 2}, {2, 2}}, {1, 1, 0}},
            {"a limit of three", 3, {{0, 3}, {1, 3}, {2, 3}}, {1, 1, 1}},
        };
        auto pool = std::make_shared<CallBackPool>();
        std::vector<std::unique_ptr<e8host::HostClient> > clients;
        for (size_t k = 0; k < 4; ++k)
            clients.emplace_back(new e8host::HostClient(pool, 1));
        for (const auto& c : cases) {
            RunLimit runs(c.limit);
            int total = 0;
            for (const Step& step : c.steps) {
                for (int a = 0; a < step.runs; ++a) {
                    std::string refusal;
                    if (runs.take("Wait", clients[step.client].get(), refusal)) {
                        ++total;
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(), refusal);
                    } else {
                        CPPUNIT_ASSERT_MESSAGE(c.what, refusal.find("the run was refused") != std::string::npos);
                    }
                }
                for (int g = 0; g < -step.runs; ++g) {
                    runs.give(clients[step.client].get());
                    --total;
                }
            }
            for (size_t k = 0; k < c.got.size(); ++k)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(std::string(c.what) + ", client " + std::to_string(k), c.got[k],
                                             runs.running(clients[k].get()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, total, runs.running());
            CPPUNIT_ASSERT_MESSAGE(c.what, total <= c.limit);
        }
        // What a refusal says, and the warning it logs: of 8, a client at its
        // share (4) and a third client whose second run would take the room
        // kept (2 of the 8, for three clients that hold runs); a host that
        // runs all it may; counts of one in the singular.
        const struct {
            const char* what;
            int limit;
            std::vector<Step> before; // each run taken
            size_t asking;
            std::string refusal;
            std::string logged;
        } refusals[] = {
            {"at its share", 8, {{0, 4}}, 0,
             "this host runs at most 4 procedures at once for one client (8 in all, shared by the clients that run "
             "some): the run was refused, try it again once one of yours has ended",
             "its client runs 4, its share of 8"},
            {"a share of one", 3, {{0, 1}}, 0,
             "this host runs at most 1 procedure at once for one client (3 in all, shared by the clients that run "
             "some): the run was refused, try it again once one of yours has ended",
             "its client runs 1, its share of 3"},
            {"the room kept", 8, {{0, 4}, {1, 2}, {2, 1}}, 2,
             "this host keeps 2 of its 8 run slots free for clients that run none (1 free now): the run was "
             "refused, try it again once one of yours has ended",
             "its client runs 1, and 1 of 8 slots are free, 2 of them kept for clients that run none"},
            {"full", 2, {{0, 1}, {1, 1}}, 2,
             "this host runs at most 2 procedures at once: the run was refused, try it again once another has ended",
             "2 runs go on already"},
            {"full with one slot", 1, {{0, 1}}, 1,
             "this host runs at most 1 procedure at once: the run was refused, try it again once another has ended",
             "1 run goes on already"},
        };
        for (const auto& r : refusals) {
            TestSupport::CapturedLog log("e8host.HostProcedure", log4cxx::Level::WARN_INT);
            RunLimit runs(r.limit);
            std::string refusal;
            for (const Step& step : r.before)
                for (int k = 0; k < step.runs; ++k)
                    CPPUNIT_ASSERT_MESSAGE(r.what, runs.take("Wait", clients[step.client].get(), refusal));
            CPPUNIT_ASSERT_MESSAGE(r.what, !runs.take("Wait", clients[r.asking].get(), refusal));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, r.refusal, refusal);
            const std::vector<std::string> logged = log.take();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, size_t(1), logged.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, "WARN refused a run of 'Wait': " + r.logged, logged[0]);
        }
        // A client at its share runs again once one of its runs ends.
        const e8host::HostClient* a = clients[0].get();
        std::string refusal;
        RunLimit alone(4);
        CPPUNIT_ASSERT(alone.take("Wait", a, refusal) && alone.take("Wait", a, refusal));
        CPPUNIT_ASSERT(!alone.take("Wait", a, refusal));
        alone.give(a);
        CPPUNIT_ASSERT(alone.take("Wait", a, refusal));
    }

    // Thread starts refused, as at the process's thread limit. A burst log
    // writes the count it holds back at once, as it cannot wait for the end
    // of the interval, and waits again once threads start. The pool logs
    // the thread it could not start and leaves the work queued for a thread
    // that is free later; there, an iterator whose block cannot be
    // delivered logs that (from the catch of its send) and drops the
    // requests behind it. Nothing ends the process.
    void testThreadsThatCannotStartEndNothing()
    {
        Lines lines;
        BurstLog log(lines.writer(), std::chrono::milliseconds(300), {"block not delivered", "blocks not delivered"});
        uint64_t events = 0;
        auto accounted = [&]() {
            uint64_t n = 0;
            for (const std::string& line : lines.taken())
                n += eventsOf(line);
            return n;
        };
        {
            ThreadStartsRefused refused;
            // Until one is held back and its log could not wait.
            CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
                log.warn("event " + std::to_string(events++));
                return lines.taken().back().compare(0, 5, "event") != 0;
            }));
            CPPUNIT_ASSERT_EQUAL(events, accounted());
        }
        // Threads start again: an event held back is counted by the log's
        // thread at the end of the interval.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            const size_t before = lines.taken().size();
            log.warn("event " + std::to_string(events++));
            return lines.taken().size() == before;
        }));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return accounted() == events; }));
        log.stop();
        CPPUNIT_ASSERT_EQUAL(events, accounted());

        std::shared_ptr<ProjectStore> store = hundredDoubles();
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool(2);
        Gate gate;
        Gate::Opener opener{gate};
        std::shared_ptr<CallBackPool::Lane> held = pool.newLane();
        held->post([&]() { gate.pass(); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
        Common::SmartPtr<BlockCounter> gone(new BlockCounter(0));
        Common::SmartPtr<HostIterator> iterator(new HostIterator(
            store, x, gone.get(), 1, std::make_shared<e8host::ServedObjects>(), pool.newLane(pool.newClient())));
        {
            ThreadStartsRefused refused;
            for (int r = 0; r < 3; ++r)
                iterator->requestNextBlock(1);
            CPPUNIT_ASSERT_EQUAL(size_t(1), pool.threadCount());
            // The one thread goes on to the iterator's turn once free.
            gate.open();
            CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gone->m_count.load() == 1; }));
        }
        std::atomic<bool> ran{false};
        std::shared_ptr<CallBackPool::Lane> after = pool.newLane();
        after->post([&]() { ran = true; });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ran.load(); }));
        pool.stop();
        iterator->close();
    }

    // Threads that cannot start are logged seldom; the count of those held
    // back is not left for the pool's end: the first post that starts a
    // thread again once the interval is over writes it.
    void testFailedStartsCountedOnceStartsSucceed()
    {
        TestSupport::CapturedLog log("e8host.CallBackPool", log4cxx::Level::WARN_INT);
        const std::chrono::milliseconds interval(200);
        CallBackPool pool(2, interval);
        std::atomic<int> ran{0};
        std::shared_ptr<CallBackPool::Lane> lane = pool.newLane();
        Common::Time firstLogged;
        {
            ThreadStartsRefused refused;
            for (int k = 0; k < 3; ++k) {
                lane->post([&]() { ++ran; });
                if (k == 0)
                    firstLogged = Common::Time::Now();
            }
        }
        const std::string failed = "WARN cannot start a thread for answers (";
        std::vector<std::string> lines = log.lines();
        CPPUNIT_ASSERT_EQUAL(size_t(1), lines.size());
        CPPUNIT_ASSERT_EQUAL_MESSAGE(lines[0], 0, lines[0].compare(0, failed.size(), failed));
        const Common::Time over = firstLogged + Common::TimeDelta::FromMilliseconds(interval.count());
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return Common::Time::Now() >= over; }));
        lane->post([&]() { ++ran; });
        lines = log.lines();
        CPPUNIT_ASSERT_EQUAL(size_t(2), lines.size());
        CPPUNIT_ASSERT_EQUAL(std::string("WARN 2 more threads not started since the last of these"), lines[1]);
        // The thread runs the work that waited, and the pool's end has no
        // count left to write.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ran.load() == 4; }));
        pool.stop();
        CPPUNIT_ASSERT_EQUAL(size_t(2), log.lines().size());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(CallBackPoolTest);
