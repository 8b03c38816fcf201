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
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostIteratorTest);
