// The memory all connections of a core may hold in unfinished frames: taken
// in turn, first come first served, and given back whatever becomes of the
// frame or of its connection.
#include "FrameBudget.h"

#include <cppunit/extensions/HelperMacros.h>

using TULK::impl::FrameBudget;

namespace {

// A connection's stand-in: counts the times it was told its turn came.
class Waiter : public FrameBudget::Waiter {
public:
    void budgetGranted() override { ++told; }
    int told = 0;
};

} // namespace

class FrameBudgetTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(FrameBudgetTest);
    CPPUNIT_TEST(testFramesWaitInTurn);
    CPPUNIT_TEST(testOneFrameAlwaysFits);
    CPPUNIT_TEST(testLeavingTheLineGivesBackWhatWasSetAside);
    CPPUNIT_TEST(testUnbounded);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        for (auto& w : m_waiters)
            w = new Waiter;
    }

    // Frames that fit are let in at once; the others wait in line, each
    // told once when its bytes are set aside, which its next take gets. A
    // frame that would fit does not pass one waiting before it.
    void testFramesWaitInTurn()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 60));
        CPPUNIT_ASSERT(!budget.take(w(1), 50));
        CPPUNIT_ASSERT(!budget.take(w(2), 10)); // would fit, but 1 came first
        CPPUNIT_ASSERT(!budget.take(w(1), 50)); // asking again changes nothing
        CPPUNIT_ASSERT_EQUAL(size_t(2), budget.waiting());
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());

        budget.give(60);
        // Both fit now, in their turn.
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[1]->told);
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[2]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        CPPUNIT_ASSERT(budget.take(w(1), 50));
        CPPUNIT_ASSERT(budget.take(w(2), 10));
        // Counted once, when they were set aside.
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        CPPUNIT_ASSERT(!budget.take(w(3), 60));
        budget.give(10);
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[3]->told);
        budget.give(50);
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[3]->told);
        CPPUNIT_ASSERT(budget.take(w(3), 60));
        budget.give(60);
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
    }

    // A frame larger than the whole budget is let in alone: every frame the
    // frame limit allows can be read.
    void testOneFrameAlwaysFits()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 500));
        CPPUNIT_ASSERT(!budget.take(w(1), 1));
        CPPUNIT_ASSERT(!budget.take(w(2), 500));
        budget.give(500);
        CPPUNIT_ASSERT(budget.take(w(1), 1));
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[2]->told);
        budget.give(1);
        CPPUNIT_ASSERT(budget.take(w(2), 500));
        budget.give(500);
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

    // A connection that closes leaves the line; bytes set aside for it that
    // it never took go back, and the next in line gets its turn.
    void testLeavingTheLineGivesBackWhatWasSetAside()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 80));
        CPPUNIT_ASSERT(!budget.take(w(1), 90)); // the head, which does not fit
        CPPUNIT_ASSERT(!budget.take(w(2), 20));
        CPPUNIT_ASSERT(!budget.take(w(3), 60));
        // The head leaves: the one behind it fits now.
        budget.cancel(w(1));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[2]->told);
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[3]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(100), budget.used());
        // Its bytes were set aside; it leaves without taking them.
        budget.cancel(w(2));
        CPPUNIT_ASSERT_EQUAL(int64_t(80), budget.used());
        budget.give(80);
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[3]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        budget.cancel(w(3));
        // One that holds nothing may leave too.
        budget.cancel(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[1]->told);
    }

    void testUnbounded()
    {
        FrameBudget budget(0);
        for (int k = 0; k < 4; ++k)
            CPPUNIT_ASSERT(budget.take(w(k), size_t(1) << 30));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        budget.give(size_t(1) << 30);
        budget.cancel(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

private:
    Waiter* w(int k) { return m_waiters[k].get(); }

    Common::SmartPtr<Waiter> m_waiters[4];
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameBudgetTest);
