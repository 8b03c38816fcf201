/*
 * Checks the threading and time wrappers: a condition variable's wait against an absolute
 * deadline, joining a thread that has already ended, 64-bit time spans and the two clock readings.
 * The waits hold the lock around WaitForTimeout, whose true result means that the deadline has
 * passed. Thread bodies are delegates on the test's stack, passed to Create by pointer, so each
 * test joins its thread before they go out of scope.
 */
#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/PlatformThread.h"
#include "Common/Time.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <climits>

namespace {

// Signals the condition after a delay, setting a flag under the lock.
class Signaller : public Common::PlatformThread::IDelegate {
public:
    Signaller(Common::LockImpl* lock, Common::ConditionVariable* cond, bool* flag)
        : m_lock(lock), m_cond(cond), m_flag(flag) {}
    void ThreadMain() override
    {
        // Makes it likely that the test is already waiting when the signal comes; the result does
        // not depend on it.
        Common::PlatformThread::Sleep(50);
        Common::ScopedLock guard(*m_lock);
        *m_flag = true;
        m_cond->Signal();
    }

private:
    // Borrowed from the test, which must keep all three alive until the thread is joined. The flag
    // is a plain bool, so it is read under the lock or after the join.
    Common::LockImpl* m_lock;
    Common::ConditionVariable* m_cond;
    bool* m_flag;
};

class Quick : public Common::PlatformThread::IDelegate {
public:
    void ThreadMain() override { done = true; }
    // Atomic because the test polls it without a lock while the thread runs.
    std::atomic<bool> done{false};
};

} // namespace

class SyncTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SyncTest);
    CPPUNIT_TEST(testTimedWaitReturnsAtDeadline);
    CPPUNIT_TEST(testTimedWaitWithPastDeadline);
    CPPUNIT_TEST(testTimedWaitWokenBySignal);
    CPPUNIT_TEST(testJoinFinishedThread);
    CPPUNIT_TEST(testTimeArithmeticIs64Bit);
    CPPUNIT_TEST(testNowIsMonotonicAndNotZero);
    CPPUNIT_TEST(testCoarseNowIsTheSameClockAStampBehind);
    CPPUNIT_TEST_SUITE_END();

public:
    void testTimedWaitReturnsAtDeadline()
    {
        Common::LockImpl lock;
        Common::ConditionVariable cond(&lock);
        Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(100);
        bool timedOut = false;
        {
            Common::ScopedLock guard(lock);
            // Spurious wake-ups may end a wait early; the caller loops.
            while (!(timedOut = cond.WaitForTimeout(deadline))) {
            }
        }
        Common::Time end = Common::Time::Now();
        CPPUNIT_ASSERT(timedOut);
        CPPUNIT_ASSERT(end >= deadline);
        CPPUNIT_ASSERT((end - deadline).InMilliseconds() < TestSupport::kWaitMs);
    }

    void testTimedWaitWithPastDeadline()
    {
        Common::LockImpl lock;
        Common::ConditionVariable cond(&lock);
        Common::ScopedLock guard(lock);
        // No loop here: the very first call must report the time-out, though nobody signals.
        CPPUNIT_ASSERT(cond.WaitForTimeout(Common::Time::Now() - Common::TimeDelta::FromSeconds(1)));
    }

    void testTimedWaitWokenBySignal()
    {
        Common::LockImpl lock;
        Common::ConditionVariable cond(&lock);
        bool flag = false;
        Signaller signaller(&lock, &cond, &flag);
        unsigned long handle = 0;
        CPPUNIT_ASSERT(Common::PlatformThread::Create(0, &signaller, &handle));
        // Far beyond the signaller's delay, so that reaching it means the wake-up was lost.
        Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromSeconds(60);
        bool timedOut = false;
        {
            Common::ScopedLock guard(lock);
            // The flag is tested before the first wait: a condition does not remember a signal
            // sent while nobody waited, and waiting then would last until the deadline.
            while (!flag && !timedOut)
                timedOut = cond.WaitForTimeout(deadline);
        }
        Common::PlatformThread::Join(handle);
        CPPUNIT_ASSERT(flag);
        CPPUNIT_ASSERT(!timedOut);
        CPPUNIT_ASSERT(Common::Time::Now() < deadline);
    }

    void testJoinFinishedThread()
    {
        Quick quick;
        unsigned long handle = 0;
        CPPUNIT_ASSERT(Common::PlatformThread::Create(0, &quick, &handle));
        CPPUNIT_ASSERT(handle != 0);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return quick.done.load(); }));
        Common::PlatformThread::Sleep(20); // let the thread leave ThreadMain
        Common::PlatformThread::Join(handle);
        CPPUNIT_ASSERT(quick.done);
    }

    void testTimeArithmeticIs64Bit()
    {
        // A time-out of INT_MAX seconds in microseconds overflows 32 bits.
        Common::TimeDelta big = Common::TimeDelta::FromSeconds(INT_MAX);
        // The cast comes before the multiplication, which would overflow as int: 2147483647 *
        // 1000000 is 2147483647000000.
        CPPUNIT_ASSERT_EQUAL(static_cast<int64_t>(INT_MAX) * 1000000, big.InMicroseconds());
        CPPUNIT_ASSERT_EQUAL(static_cast<int64_t>(INT_MAX) * 1000, big.InMilliseconds());
        CPPUNIT_ASSERT_EQUAL(static_cast<int64_t>(INT_MAX), big.InSeconds());
        Common::Time now = Common::Time::Now();
        CPPUNIT_ASSERT((now + big) > now);
        CPPUNIT_ASSERT(((now + big) - now) == big);
        // Negative spans keep their sign: -1500000 / 1000 is -1500, with no remainder to round.
        CPPUNIT_ASSERT_EQUAL(static_cast<int64_t>(-1500), Common::TimeDelta::FromMicroseconds(-1500000).InMilliseconds());
    }

    void testNowIsMonotonicAndNotZero()
    {
        Common::Time a = Common::Time::Now();
        Common::Time b = Common::Time::Now();
        CPPUNIT_ASSERT(!a.is_null());
        // Equality is allowed, as two readings in a row may fall on the same clock value.
        CPPUNIT_ASSERT(b >= a);
    }

    // NowCoarse reads Now's monotonic clock as the kernel last stamped it:
    // never ahead of a Now() read after it nor of itself read later, and
    // behind by a tick at most (a second here, room for a loaded machine; a
    // clock of another base is off by far more).
    void testCoarseNowIsTheSameClockAStampBehind()
    {
        Common::Time last = Common::Time::NowCoarse();
        for (int i = 0; i < 1000; ++i) {
            // Coarse is read before now; in the other order a stamp made between the two could put
            // it ahead.
            const Common::Time coarse = Common::Time::NowCoarse();
            const Common::Time now = Common::Time::Now();
            CPPUNIT_ASSERT(!coarse.is_null());
            CPPUNIT_ASSERT(coarse >= last);
            CPPUNIT_ASSERT(coarse <= now);
            CPPUNIT_ASSERT(now - coarse < Common::TimeDelta::FromSeconds(1));
            last = coarse;
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SyncTest);
