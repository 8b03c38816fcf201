#include "Common/Throttle.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

// A throttled event is let through once per interval; the ones held back
// in between are counted and handed to the next one let through.
class ThrottleTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ThrottleTest);
    CPPUNIT_TEST(testHoldsBackWithinTheInterval);
    CPPUNIT_TEST(testCountsWhatItHeldBack);
    CPPUNIT_TEST(testOwesTheCountOnceQuiet);
    CPPUNIT_TEST(testHandsOverItsCountWhenTheReporterStops);
    CPPUNIT_TEST_SUITE_END();

public:
    void testHoldsBackWithinTheInterval()
    {
        Common::Throttle throttle(Common::TimeDelta::FromSeconds(3600));
        uint64_t heldBack = 99;
        CPPUNIT_ASSERT(throttle.allow(heldBack));
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), heldBack);
        for (int k = 0; k < 100; ++k)
            CPPUNIT_ASSERT(!throttle.allow(heldBack));
        // Left alone when the event is held back.
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), heldBack);
    }

    void testCountsWhatItHeldBack()
    {
        Common::Throttle throttle(Common::TimeDelta::FromMilliseconds(20));
        uint64_t heldBack = 0;
        CPPUNIT_ASSERT(throttle.allow(heldBack));
        uint64_t tries = 0;
        // Held back until the interval has passed; the one let through then
        // counts the others.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            ++tries;
            return throttle.allow(heldBack);
        }));
        CPPUNIT_ASSERT_EQUAL(tries - 1, heldBack);
    }

    // Events that stop within an interval leave their count owed: it is
    // handed out once the interval has passed, once, and the next event
    // waits for another interval, so that reports stay one per interval.
    void testOwesTheCountOnceQuiet()
    {
        Common::Throttle quiet(Common::TimeDelta::FromSeconds(3600));
        uint64_t heldBack = 99;
        CPPUNIT_ASSERT(!quiet.overdue(heldBack));
        CPPUNIT_ASSERT(quiet.due().is_null());
        CPPUNIT_ASSERT(quiet.allow(heldBack));
        // Nothing held back: nothing owed.
        CPPUNIT_ASSERT(quiet.due().is_null());
        CPPUNIT_ASSERT(!quiet.allow(heldBack));
        CPPUNIT_ASSERT(quiet.due() > Common::Time::Now());
        // Not before the interval has passed.
        CPPUNIT_ASSERT(!quiet.overdue(heldBack));
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), heldBack);

        Common::Throttle throttle(Common::TimeDelta::FromSeconds(2));
        CPPUNIT_ASSERT(throttle.allow(heldBack));
        for (int k = 0; k < 3; ++k)
            CPPUNIT_ASSERT(!throttle.allow(heldBack));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return throttle.overdue(heldBack); }));
        CPPUNIT_ASSERT_EQUAL(uint64_t(3), heldBack);
        CPPUNIT_ASSERT(!throttle.overdue(heldBack));
        CPPUNIT_ASSERT(throttle.due().is_null());
        CPPUNIT_ASSERT(!throttle.allow(heldBack));
        CPPUNIT_ASSERT(!throttle.due().is_null());
    }

    // A reporter that stops takes the count at once, and the next event is
    // the first again.
    void testHandsOverItsCountWhenTheReporterStops()
    {
        Common::Throttle throttle(Common::TimeDelta::FromSeconds(3600));
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), throttle.takeHeldBack());
        uint64_t heldBack = 99;
        CPPUNIT_ASSERT(throttle.allow(heldBack));
        CPPUNIT_ASSERT(!throttle.allow(heldBack));
        CPPUNIT_ASSERT(!throttle.allow(heldBack));
        CPPUNIT_ASSERT_EQUAL(uint64_t(2), throttle.takeHeldBack());
        CPPUNIT_ASSERT(throttle.due().is_null());
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), throttle.takeHeldBack());
        CPPUNIT_ASSERT(throttle.allow(heldBack));
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), heldBack);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ThrottleTest);
