// The worker pool: it grows past its target only after a whole stall window
// without progress, and workers above the target retire when idle.
#include "WorkerPool.h"

#include "TestSupport.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/PlatformThread.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>

using TULK::impl::WorkerPool;
using TestSupport::waitFor;

namespace {

// Tasks that wait at a gate until it opens.
struct Gate {
    Gate() : opened(&lock) {}
    void open()
    {
        Common::ScopedLock l(lock);
        isOpen = true;
        opened.Broadcast();
    }
    void pass()
    {
        Common::ScopedLock l(lock);
        ++waiting;
        while (!isOpen)
            opened.Wait();
        --waiting;
        ++passed;
    }
    int waitingCount()
    {
        Common::ScopedLock l(lock);
        return waiting;
    }
    int passedCount()
    {
        Common::ScopedLock l(lock);
        return passed;
    }

    Common::LockImpl lock;
    Common::ConditionVariable opened;
    bool isOpen = false;
    int waiting = 0;
    int passed = 0;
};

// Opens the gate when it goes, so that a failed check does not leave the
// pool's workers waiting at it when the pool is stopped.
struct OpenOnExit {
    Gate& gate;
    ~OpenOnExit() { gate.open(); }
};

class GateTask : public WorkerPool::Task {
public:
    explicit GateTask(Gate& gate) : m_gate(gate) {}
    void run() override { m_gate.pass(); }

private:
    Gate& m_gate;
};

void postAll(WorkerPool& pool, Gate& gate, int n)
{
    for (int k = 0; k < n; ++k)
        CPPUNIT_ASSERT(!pool.post(std::unique_ptr<WorkerPool::Task>(new GateTask(gate))));
}

} // namespace

class WorkerPoolTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(WorkerPoolTest);
    CPPUNIT_TEST(testNoGrowthWithinTheStallWindow);
    CPPUNIT_TEST(testGrowsAfterAStallAndShrinksWhenIdle);
    CPPUNIT_TEST_SUITE_END();

public:
    void testNoGrowthWithinTheStallWindow()
    {
        // A window far longer than the test: posts alone never add workers
        // beyond the target, however many wait.
        Gate gate;
        WorkerPool pool(4, this, true, 600000, 600000);
        OpenOnExit opener{gate};
        postAll(pool, gate, 4);
        CPPUNIT_ASSERT(waitFor([&] { return gate.waitingCount() == 4; }));
        // Calls arriving one by one while every worker is busy, as from a
        // client: each wakes the pool's monitor, none may add a worker.
        for (int k = 0; k < 36; ++k) {
            postAll(pool, gate, 1);
            Common::PlatformThread::Sleep(2);
        }
        CPPUNIT_ASSERT_EQUAL(4, pool.threadCount());
        gate.open();
        CPPUNIT_ASSERT(waitFor([&] { return gate.passedCount() == 40; }));
        CPPUNIT_ASSERT_EQUAL(4, pool.threadCount());
        pool.stop();
    }

    void testGrowsAfterAStallAndShrinksWhenIdle()
    {
        // Tasks that make no progress: after each window one more worker,
        // until all of them wait at the gate; once they are done, the
        // workers above the target retire.
        Gate gate;
        Gate again;
        WorkerPool pool(2, this, true, 20, 100);
        OpenOnExit opener{gate};
        postAll(pool, gate, 6);
        CPPUNIT_ASSERT(waitFor([&] { return gate.waitingCount() == 6; }));
        // One more may be on its way: a worker that has not started yet
        // makes no progress either.
        CPPUNIT_ASSERT(pool.threadCount() >= 6);
        gate.open();
        CPPUNIT_ASSERT(waitFor([&] { return gate.passedCount() == 6; }));
        CPPUNIT_ASSERT(waitFor([&] { return pool.threadCount() == 2; }));
        // The pool still serves.
        again.open();
        postAll(pool, again, 3);
        CPPUNIT_ASSERT(waitFor([&] { return again.passedCount() == 3; }));
        pool.stop();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(WorkerPoolTest);
