// The stand-in host's value iterator, in process and without a transport:
// what a client asks of it cannot make the host hold more than a few blocks
// at once, a search ends at the end of the data, and a client that takes no
// blocks holds up no other session's.
#include "CallBackPool.h"
#include "Entries.h"
#include "HostIterator.h"
#include "ProjectStore.h"
#include "ServedObjects.h"

#include "IteratorFixtures.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using e8host::CallBackPool;
using e8host::HostIterator;
using e8host::ProjectDescription;
using e8host::ProjectStore;
using e8host::ServedObjects;
using HostTest::BlockCounter;
using HostTest::Gate;
using HostTest::oneDimension;

namespace {

// The bytes of address space the process has mapped now.
size_t mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// In a child process that may map at most 256 MiB more than it has: a
// search for INT_MAX blocks over the 10000 entries of a 1-D identifier, in
// blocks of 1. Exit code 0 when the search sent the 10000 entries in order,
// one block each, then one empty block and no more.
int searchManyBlocksInLimitedMemory()
{
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = mappedBytes() + (256u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 10;
    const int entries = 10000;
    auto store = std::make_shared<ProjectStore>(oneDimension(entries));
    const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
    CallBackPool pool;
    Common::SmartPtr<BlockCounter> blocks(new BlockCounter());
    Common::SmartPtr<HostIterator> iterator(
        new HostIterator(store, x, blocks.get(), 1, std::make_shared<ServedObjects>(), pool.newLane()));
    iterator->requestSearchBlocks(1, INT_MAX, std::vector<int>());
    const bool came = TestSupport::waitFor([&]() { return blocks->m_emptySeen.load(); }, 60000);
    // Nothing is left to make: the pool stops at once.
    pool.stop();
    iterator->close();
    if (!came)
        return 11;
    return blocks->m_ordered && blocks->m_entries == entries && blocks->m_count == entries + 1 ? 0 : 12;
}

// In a child process: a search for INT_MAX blocks over 10000 entries to a
// client that takes the first 100 and then none. Exit code 0 when the
// search ended soon after (the pool could stop: nothing was left to make).
int searchManyBlocksForAGoneClient()
{
    auto store = std::make_shared<ProjectStore>(oneDimension(10000));
    const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
    CallBackPool pool;
    Common::SmartPtr<BlockCounter> blocks(new BlockCounter(100));
    Common::SmartPtr<HostIterator> iterator(
        new HostIterator(store, x, blocks.get(), 1, std::make_shared<ServedObjects>(), pool.newLane()));
    iterator->requestSearchBlocks(1, INT_MAX, std::vector<int>());
    if (!TestSupport::waitFor([&]() { return blocks->m_count.load() > 100; }, 60000))
        return 11;
    pool.stop();
    // The round that met the failure at most.
    return blocks->m_count.load() <= 100 + 16 ? 0 : 12;
}

// Every answer a client's iterator is sent: request and sequence numbers,
// the values (or what refused them).
class AnswerLog : public DUVE::IteratorCallBackSkeleton {
public:
    struct Answer {
        int requestNr;
        int seqNr;
        std::vector<double> values;
        std::vector<std::string> texts;
        std::string refusal; // "<code> <text>"; empty for a block
    };

    void onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>&,
                      const std::vector<double>& values, const DUVE::Status& status) override
    {
        record(requestNr, seqNr, values, {}, status);
    }
    void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                   const DUVE::Status&) override
    {
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
    }
    void onStringData(const int& requestNr, const int& seqNr, const std::vector<int>&,
                      const std::vector<std::string>& texts, const DUVE::Status& status) override
    {
        record(requestNr, seqNr, {}, texts, status);
    }

    // Waits until count answers came, then hands them all out.
    std::vector<Answer> wait(size_t count)
    {
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_answers.size() >= count;
        }));
        std::lock_guard<std::mutex> lock(m_lock);
        return m_answers;
    }

private:
    void record(int requestNr, int seqNr, const std::vector<double>& values, const std::vector<std::string>& texts,
                const DUVE::Status& status)
    {
        std::string refusal;
        if (status.flags != 0)
            refusal = "flags " + std::to_string(status.flags);
        for (const DUVE::StatusMessage& m : status.messages)
            refusal += (refusal.empty() ? "" : ", ") + std::to_string(m.code) + " " + m.message;
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers.push_back(Answer{requestNr, seqNr, values, texts, refusal});
    }

    std::mutex m_lock;
    std::vector<Answer> m_answers;
};

// Runs body in a child process and asserts that it ended with exit code 0.
void assertSucceedsInChild(int (*body)())
{
    const int status = HostTest::endOfChild(body);
    CPPUNIT_ASSERT_MESSAGE("the child died of a signal", WIFEXITED(status));
    CPPUNIT_ASSERT_EQUAL(0, WEXITSTATUS(status));
}

} // namespace

class HostIteratorTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostIteratorTest);
    CPPUNIT_TEST(testSearchForCountlessBlocksNeedsFewInMemory);
    CPPUNIT_TEST(testSearchEndsWhenItsBlocksCannotBeDelivered);
    CPPUNIT_TEST(testClientThatTakesNoBlocksHoldsUpNoOther);
    CPPUNIT_TEST(testUndeliveredBlocksOfAllIteratorsLoggedTogether);
    CPPUNIT_TEST(testUndeliveredBlockDropsTheRequestsBehindIt);
    CPPUNIT_TEST(testBlocksAreOfTheVersionTheIterationBegan);
    CPPUNIT_TEST(testATextOfExactlyTheAnswersRoomGoes);
    CPPUNIT_TEST_SUITE_END();

public:
    // A search names how many blocks to send, blocks past the end included:
    // a number no client needs must not make the host run out of memory
    // (and end every session with it), and its blocks go out as they are
    // made, until the iterator is closed.
    void testSearchForCountlessBlocksNeedsFewInMemory()
    {
        assertSucceedsInChild(searchManyBlocksInLimitedMemory);
    }

    // Nor may such a search keep a thread of the host (and the host's end,
    // which waits for it) once its client is gone.
    void testSearchEndsWhenItsBlocksCannotBeDelivered()
    {
        assertSucceedsInChild(searchManyBlocksForAGoneClient);
    }

    // Two sessions whose clients take no block (the sending of their blocks
    // waits, as for a client that does not read, until the gate opens) hold
    // up neither each other nor a third session's iterator.
    void testClientThatTakesNoBlocksHoldsUpNoOther()
    {
        auto store = std::make_shared<ProjectStore>(oneDimension(100));
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool;
        Gate gate;
        std::vector<Common::SmartPtr<HostIterator> > iterators;
        std::vector<Common::SmartPtr<BlockCounter> > counters;
        for (int session = 0; session < 3; ++session) {
            counters.push_back(Common::SmartPtr<BlockCounter>(new BlockCounter(-1, session < 2 ? &gate : nullptr)));
            iterators.push_back(Common::SmartPtr<HostIterator>(new HostIterator(
                store, x, counters.back().get(), 10, std::make_shared<ServedObjects>(), pool.newLane())));
        }
        for (int session = 0; session < 2; ++session) {
            iterators[session]->requestNextBlock(1);
            iterators[session]->requestNextBlock(1);
        }
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 2; }));
        iterators[2]->requestNextBlock(1);
        const bool came = TestSupport::waitFor([&]() { return counters[2]->m_count.load() == 1; });
        gate.open();
        CPPUNIT_ASSERT_MESSAGE("a session's block waited for another session's client", came);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return counters[0]->m_count == 2 && counters[1]->m_count == 2; }));
        CPPUNIT_ASSERT_EQUAL(50, counters[0]->m_entries + counters[1]->m_entries + counters[2]->m_entries);
        pool.stop();
        for (auto& iterator : iterators)
            iterator->close();
    }

    // A gone client's iterators each fail the block they were asked for: the
    // first failure is logged, the others counted, by the one log that every
    // iterator alive shares; the count comes in a line of its own once the
    // last of them goes. (A log per iterator would write a line for each.)
    void testUndeliveredBlocksOfAllIteratorsLoggedTogether()
    {
        TestSupport::CapturedLog log("e8host.HostIterator", log4cxx::Level::WARN_INT);
        auto store = std::make_shared<ProjectStore>(oneDimension(100));
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool;
        Common::SmartPtr<BlockCounter> gone(new BlockCounter(0));
        std::vector<Common::SmartPtr<HostIterator> > iterators;
        for (int k = 0; k < 3; ++k) {
            iterators.push_back(Common::SmartPtr<HostIterator>(
                new HostIterator(store, x, gone.get(), 10, std::make_shared<ServedObjects>(), pool.newLane())));
            // One after the other: the counter has one writer at a time.
            // Whichever failure is logged first, its line reads the same.
            iterators.back()->requestNextBlock(1);
            CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gone->m_count.load() == k + 1; }));
        }
        // Waits for the lanes' turns to end, which log after their block.
        pool.stop();
        auto logged = [&]() {
            std::string text;
            for (const std::string& line : log.lines())
                text += "\n" + line;
            return text;
        };
        const std::string first = "\nWARN block 0 of request 1 not delivered: connection lost";
        CPPUNIT_ASSERT_EQUAL(first, logged());
        for (auto& iterator : iterators)
            iterator->close();
        iterators.clear();
        CPPUNIT_ASSERT_EQUAL(first + "\nWARN 2 more blocks not delivered since the last of these", logged());
    }

    // A block that could not be sent ended its client's connection (the
    // transport fails a connection whose peer took nothing for its time-out,
    // or that broke): the requests queued behind it are dropped, not tried
    // one by one, and the thread is free for other clients.
    //
    // Each request is a turn of the iterator's lane, so the test judges only
    // once the lane has run dry: the tasks of one lane run one at a time in
    // the order posted, so a marker posted after the failed block runs once
    // that turn is over, and a second marker once whatever that turn posted
    // behind the first (a turn for a request it should have dropped) has run
    // too. Stopping the pool earlier would drop such a turn unseen.
    void testUndeliveredBlockDropsTheRequestsBehindIt()
    {
        auto store = std::make_shared<ProjectStore>(oneDimension(100));
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool;
        Gate gate;
        Gate::Opener opener{gate};
        // Takes block 0 (once every request is queued), fails from block 1
        // on.
        Common::SmartPtr<BlockCounter> leaving(new BlockCounter(1, &gate));
        const std::shared_ptr<CallBackPool::Lane> lane = pool.newLane();
        Common::SmartPtr<HostIterator> iterator(
            new HostIterator(store, x, leaving.get(), 10, std::make_shared<ServedObjects>(), lane));
        for (int r = 0; r < 5; ++r)
            iterator->requestNextBlock(1);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return gate.waiting() == 1; }));
        gate.open();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return leaving->m_count.load() >= 2; }));
        for (int marker = 0; marker < 2; ++marker) {
            std::atomic<bool> ran{false};
            lane->post([&]() { ran = true; });
            CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ran.load(); }));
        }
        // The thread is free for another client's work.
        std::shared_ptr<CallBackPool::Lane> other = pool.newLane();
        std::atomic<bool> ran{false};
        other->post([&]() { ran = true; });
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ran.load(); }));
        pool.stop();
        CPPUNIT_ASSERT_EQUAL(2, leaving->m_count.load());
        CPPUNIT_ASSERT_EQUAL(10, leaving->m_entries.load());
        iterator->close();
    }

    // An iteration is of the data version at its opening or last reset: once
    // the identifier changed, the next block is refused as out of date, in
    // place of its entries, and the other requests of its request number
    // are not answered; a search keeps the version too. A reset takes the
    // version then current, and blocks come again.
    void testBlocksAreOfTheVersionTheIterationBegan()
    {
        auto store = std::make_shared<ProjectStore>(oneDimension(100));
        ProjectStore::Item* item = store->lookup("X", e8host::kAnyKind);
        const ProjectStore::Selection x = store->select(item, nullptr, nullptr);
        CallBackPool pool;
        Common::SmartPtr<AnswerLog> answers(new AnswerLog());
        Common::SmartPtr<HostIterator> iterator(
            new HostIterator(store, x, answers.get(), 10, std::make_shared<ServedObjects>(), pool.newLane()));
        const int opened = iterator->dataVersion();
        CPPUNIT_ASSERT_EQUAL(store->dataVersion(item), opened);
        const std::string outOfDate = "flags 1, 5 Iterator out of date.";

        iterator->requestNextBlock(1);
        iterator->requestNextBlock(1);
        CPPUNIT_ASSERT_EQUAL(size_t(2), answers->wait(2).size());
        const int five = e8host::ElementNumbers::ofInteger(5);
        store->write(x, {five}, std::vector<double>{500.0});
        for (int k = 0; k < 3; ++k)
            iterator->requestNextBlock(1);
        CPPUNIT_ASSERT_EQUAL(size_t(3), answers->wait(3).size());
        // After a reset: the next generation's first block, behind the
        // requests before it on the lane (of which none is answered).
        int version = -1;
        DUVE::Status status;
        iterator->reset(2, version, status);
        CPPUNIT_ASSERT_EQUAL(store->dataVersion(item), version);
        CPPUNIT_ASSERT(version > opened);
        iterator->requestNextBlock(2);
        std::vector<AnswerLog::Answer> got = answers->wait(4);
        CPPUNIT_ASSERT_EQUAL(size_t(4), got.size());
        CPPUNIT_ASSERT_EQUAL(std::string(), got[1].refusal);
        CPPUNIT_ASSERT_EQUAL(20.0, got[1].values.back());
        CPPUNIT_ASSERT_EQUAL(1, got[2].requestNr);
        CPPUNIT_ASSERT_EQUAL(2, got[2].seqNr);
        CPPUNIT_ASSERT_EQUAL(outOfDate, got[2].refusal);
        CPPUNIT_ASSERT(got[2].values.empty());
        CPPUNIT_ASSERT_EQUAL(2, got[3].requestNr);
        CPPUNIT_ASSERT_EQUAL(0, got[3].seqNr);
        CPPUNIT_ASSERT_EQUAL(std::string(), got[3].refusal);
        CPPUNIT_ASSERT_EQUAL(500.0, got[3].values[4]);

        // A search of a later request number keeps the version.
        store->write(x, {five}, std::vector<double>{5.0});
        iterator->requestSearchBlocks(3, 4, std::vector<int>{five});
        CPPUNIT_ASSERT_EQUAL(size_t(5), answers->wait(5).size());
        iterator->reset(4, version, status);
        iterator->requestSearchBlocks(5, 1, std::vector<int>{five});
        got = answers->wait(6);
        CPPUNIT_ASSERT_EQUAL(size_t(6), got.size());
        CPPUNIT_ASSERT_EQUAL(3, got[4].requestNr);
        CPPUNIT_ASSERT_EQUAL(outOfDate, got[4].refusal);
        CPPUNIT_ASSERT_EQUAL(5, got[5].requestNr);
        CPPUNIT_ASSERT_EQUAL(std::string(), got[5].refusal);
        CPPUNIT_ASSERT_EQUAL(5.0, got[5].values.front());
        pool.stop();
        iterator->close();
    }

    // A text goes to the client when it is at most the bytes one answer
    // carries to it: a text of exactly that room comes whole, one byte more
    // comes as its entry alone without the text, refused naming both sizes,
    // and the entries after it come on.
    void testATextOfExactlyTheAnswersRoomGoes()
    {
        const size_t room = 12;
        const std::vector<std::string> texts{std::string(room, 'a'), std::string(room + 1, 'b'), "c"};
        e8host::ProjectDescription d = oneDimension(0);
        auto w = std::make_shared<e8host::Entries>(1, e8host::ValueKind::String);
        for (size_t i = 0; i < texts.size(); ++i) {
            const int n = e8host::ElementNumbers::ofInteger(static_cast<int>(i) + 1);
            d.subSets[0].elements.push_back(n);
            w->append(&n, texts[i]);
        }
        d.identifiers[0].entries = w;
        auto store = std::make_shared<ProjectStore>(d);
        const ProjectStore::Selection x = store->select(store->lookup("X", e8host::kAnyKind), nullptr, nullptr);
        CallBackPool pool;
        Common::SmartPtr<AnswerLog> answers(new AnswerLog());
        Common::SmartPtr<HostIterator> iterator(new HostIterator(store, x, answers.get(), 10,
                                                                 std::make_shared<ServedObjects>(), pool.newLane(),
                                                                 room));
        // Blocks until the first empty one: every entry has come by then.
        std::vector<AnswerLog::Answer> got;
        for (int request = 1; got.empty() || !got.back().texts.empty() || !got.back().refusal.empty(); ++request) {
            CPPUNIT_ASSERT(request < 10);
            iterator->requestNextBlock(request);
            got = answers->wait(static_cast<size_t>(request));
        }
        std::vector<std::string> delivered;
        std::vector<std::string> refusals;
        for (const AnswerLog::Answer& a : got) {
            delivered.insert(delivered.end(), a.texts.begin(), a.texts.end());
            if (!a.refusal.empty())
                refusals.push_back(a.refusal);
        }
        const std::vector<std::string> expected{texts[0], "", "c"};
        CPPUNIT_ASSERT(expected == delivered);
        CPPUNIT_ASSERT_EQUAL(size_t(1), refusals.size());
        CPPUNIT_ASSERT_EQUAL(
            std::string("flags 1, 5 A value of 13 bytes is longer than the 12 bytes one answer can carry to this client."),
            refusals[0]);
        pool.stop();
        iterator->close();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostIteratorTest);
