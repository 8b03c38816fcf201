// The stand-in host's value iterator, in process and without a transport:
// what a client asks of it cannot make the host hold more than a few blocks
// at once.
#include "CallBackPool.h"
#include "HostIterator.h"
#include "ProjectStore.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <chrono>
#include <climits>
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

namespace {

// Counts the blocks of one request as they come, and whether their sequence
// numbers came in order from 0 and only the first blocks held entries. From
// block failFrom on (when not negative) it throws, as a client's proxy does
// once the connection is gone.
class BlockCounter : public DUVE::IteratorCallBackSkeleton {
public:
    explicit BlockCounter(int failFrom = -1) : m_failFrom(failFrom) {}

    void onDoubleData(const int&, const int& seqNr, const std::vector<int>&, const std::vector<double>& values,
                      const DUVE::Status&) override
    {
        const int count = m_count.load();
        if (m_failFrom >= 0 && count >= m_failFrom) {
            m_count = count + 1;
            throw std::runtime_error("connection lost");
        }
        if (seqNr != count || (m_emptySeen && !values.empty()))
            m_ordered = false;
        if (values.empty())
            m_emptySeen = true;
        else
            m_entries += static_cast<int>(values.size());
        m_count = count + 1;
    }
    void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                   const DUVE::Status&) override
    {
        m_ordered = false;
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
        m_ordered = false;
    }
    void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                      const DUVE::Status&) override
    {
        m_ordered = false;
    }

    const int m_failFrom;
    // Written by the one thread that sends the blocks.
    std::atomic<int> m_count{0};
    std::atomic<int> m_entries{0};
    std::atomic<bool> m_ordered{true};
    std::atomic<bool> m_emptySeen{false};
};

// The bytes of address space the process has mapped now.
size_t mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// In a child process that may map at most 256 MiB more than it has: a
// search for INT_MAX blocks over the 90 entries of "P", in blocks of 16.
// Exit code 0 when the first 2000 blocks came in order (the 90 entries in
// the first six, then empty ones) and the iterator could be closed.
int searchManyBlocksInLimitedMemory()
{
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = mappedBytes() + (256u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 10;
    auto store = std::make_shared<ProjectStore>(*e8host::Projects::find("demo"));
    const ProjectStore::Selection p = store->select(store->lookup("P", e8host::kAnyKind), nullptr, nullptr);
    auto pool = std::make_shared<CallBackPool>(1);
    Common::SmartPtr<BlockCounter> blocks(new BlockCounter());
    Common::SmartPtr<HostIterator> iterator(
        new HostIterator(store, p, blocks.get(), 16, std::make_shared<ServedObjects>(), pool));
    iterator->requestSearchBlocks(1, INT_MAX, std::vector<int>());
    const bool came = TestSupport::waitFor([&]() { return blocks->m_count.load() >= 2000; }, 60000);
    iterator->close();
    pool->stop();
    if (!came)
        return 11;
    return blocks->m_ordered && blocks->m_entries == 90 ? 0 : 12;
}

// In a child process: a search for INT_MAX blocks to a client that takes
// the first 100 and then none. Exit code 0 when the search ended soon after
// (the pool could stop: nothing was left to make).
int searchManyBlocksForAGoneClient()
{
    auto store = std::make_shared<ProjectStore>(*e8host::Projects::find("demo"));
    const ProjectStore::Selection p = store->select(store->lookup("P", e8host::kAnyKind), nullptr, nullptr);
    auto pool = std::make_shared<CallBackPool>(1);
    Common::SmartPtr<BlockCounter> blocks(new BlockCounter(100));
    Common::SmartPtr<HostIterator> iterator(
        new HostIterator(store, p, blocks.get(), 16, std::make_shared<ServedObjects>(), pool));
    iterator->requestSearchBlocks(1, INT_MAX, std::vector<int>());
    if (!TestSupport::waitFor([&]() { return blocks->m_count.load() > 100; }, 60000))
        return 11;
    pool->stop();
    // The round that met the failure at most.
    return blocks->m_count.load() <= 100 + 16 ? 0 : 12;
}

// Runs body in a child process and asserts that it ended, within two
// minutes, with exit code 0.
void assertSucceedsInChild(int (*body)())
{
    const pid_t child = ::fork();
    CPPUNIT_ASSERT(child >= 0);
    if (child == 0)
        ::_exit(body());
    int status = 0;
    const bool ended = TestSupport::waitFor([&]() { return ::waitpid(child, &status, WNOHANG) == child; }, 120000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    CPPUNIT_ASSERT_MESSAGE("the child hung", ended);
    CPPUNIT_ASSERT_MESSAGE("the child died of a signal", WIFEXITED(status));
    CPPUNIT_ASSERT_EQUAL(0, WEXITSTATUS(status));
}

} // namespace

class HostIteratorTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostIteratorTest);
    CPPUNIT_TEST(testSearchForCountlessBlocksNeedsFewInMemory);
    CPPUNIT_TEST(testSearchEndsWhenItsBlocksCannotBeDelivered);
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

    // Nor may such a search keep one of the host's few answer threads (and
    // the host's end, which waits for them) once its client is gone.
    void testSearchEndsWhenItsBlocksCannotBeDelivered()
    {
        assertSucceedsInChild(searchManyBlocksForAGoneClient);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostIteratorTest);
