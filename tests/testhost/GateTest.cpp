// Run gates and the delay threads that open them.
#include "MockCallBacks.h"
#include "testhost/RunThreadState.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

using namespace duzo4rar;
using mocktest::GateWaiter;
using mocktest::elapsedAtLeast;

namespace {

} // namespace

// These tests measure real time. Most check a lower bound, which a slow machine cannot break; the
// early-ending test needs an upper bound and takes a wide one.
class GateTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(GateTest);
    CPPUNIT_TEST(testDelayReleasesWaitersAfterItsDelay);
    CPPUNIT_TEST(testActivateEndsTheDelayEarly);
    CPPUNIT_TEST(testWakeUpWithoutOpeningKeepsTheDelayWaiting);
    CPPUNIT_TEST(testZeroDelayOpensAtOnce);
    CPPUNIT_TEST(testChainedDelayOpensSecondGateAfterFirst);
    CPPUNIT_TEST_SUITE_END();

public:
    void testDelayReleasesWaitersAfterItsDelay()
    {
        RunThreadState gate;
        CPPUNIT_ASSERT(gate.open);
        // A gate starts open, so it has to be closed before the waiters start, or they would run
        // straight through.
        gate.deactivate();
        GateWaiter first(gate), second(gate);
        first.start();
        second.start();
        ThreadDelay delay(&gate, 100);
        // Taken before the delay starts, so the measured time cannot come out shorter than the
        // delay itself.
        Common::Time started = Common::Time::Now();
        delay.start();
        CPPUNIT_ASSERT(delay.isStarted());
        delay.join();
        first.join();
        second.join();
        CPPUNIT_ASSERT(delay.isDone());
        CPPUNIT_ASSERT(gate.isOpen());
        CPPUNIT_ASSERT(elapsedAtLeast(started, first.released, 100));
        CPPUNIT_ASSERT(elapsedAtLeast(started, second.released, 100));
    }

    void testActivateEndsTheDelayEarly()
    {
        RunThreadState gate;
        gate.deactivate();
        GateWaiter waiter(gate);
        waiter.start();
        // Far longer than the test may take: only the opened gate ends it.
        ThreadDelay delay(&gate, 2 * TestSupport::kWaitMs);
        Common::Time started = Common::Time::Now();
        delay.start();
        // The delay thread may not have begun to wait yet. The test holds either way, as the gate
        // is then already open when the thread looks at it.
        gate.activate();
        delay.join();
        waiter.join();
        // The delay is twice kWaitMs, so finishing within kWaitMs shows that it did not run its
        // full length.
        CPPUNIT_ASSERT(Common::Time::Now() - started < Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs));
        CPPUNIT_ASSERT(delay.isDone());
        CPPUNIT_ASSERT(gate.isOpen());
    }

    // A wake-up of the gate's waiters that does not open the gate (a run
    // thread's cancel broadcasts on the same gate) must not end the delay.
    void testWakeUpWithoutOpeningKeepsTheDelayWaiting()
    {
        RunThreadState gate;
        gate.deactivate();
        GateWaiter waiter(gate);
        waiter.start();
        // Longer than the broadcasts below, whose sleeps add up to about 20 * 5 = 100 ms. A delay
        // ended by one of them would release the waiter well before 300 ms.
        const int delayMs = 300;
        ThreadDelay delay(&gate, delayMs);
        Common::Time started = Common::Time::Now();
        delay.start();
        for (int i = 0; i < 20; ++i) {
            {
                // Broadcasting under the lock means no waiter can be caught between its check of
                // open and its wait. The inner block frees the lock before the sleep so that woken
                // threads can run.
                Common::ScopedLock guard(gate.lock);
                gate.condition.Broadcast();
            }
            Common::PlatformThread::Sleep(5);
        }
        delay.join();
        waiter.join();
        CPPUNIT_ASSERT(elapsedAtLeast(started, waiter.released, delayMs));
    }

    void testZeroDelayOpensAtOnce()
    {
        RunThreadState gate;
        gate.deactivate();
        // No waiter is needed: the join returning and the open gate are the whole result.
        ThreadDelay delay(&gate, 0);
        delay.start();
        delay.join();
        CPPUNIT_ASSERT(delay.isDone());
        CPPUNIT_ASSERT(gate.isOpen());
    }

    void testChainedDelayOpensSecondGateAfterFirst()
    {
        RunThreadState firstGate, secondGate;
        firstGate.deactivate();
        secondGate.deactivate();
        GateWaiter firstWaiter(firstGate), secondWaiter(secondGate);
        firstWaiter.start();
        secondWaiter.start();
        ThreadDelay second(&secondGate, 150);
        // The second delay is handed over unstarted; nothing in this test starts it, so the first
        // one has to.
        ChainedThreadDelay first(&firstGate, 100, &second);
        Common::Time started = Common::Time::Now();
        first.start();
        // Joined before second, which is started from the first delay and may not be running yet
        // at this point.
        first.join();
        second.join();
        firstWaiter.join();
        secondWaiter.join();
        CPPUNIT_ASSERT(first.isDone());
        CPPUNIT_ASSERT(second.isDone());
        CPPUNIT_ASSERT(elapsedAtLeast(started, firstWaiter.released, 100));
        // The second delay counts only from the opening of the first gate.
        CPPUNIT_ASSERT(elapsedAtLeast(started, secondWaiter.released, 100 + 150));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(GateTest);
