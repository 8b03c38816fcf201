// The memory all connections of a core may hold at once in unfinished
// frames: taken in steps as bytes come, so that what a frame announces costs
// nothing; steps in turn; never a state in which the frames holding memory
// all wait for each other; everything given back whatever becomes of the
// frame or of its connection.
#include "FrameBudget.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>

using TULK::impl::FrameBudget;

namespace {

// A connection's stand-in: counts the times it was told its turn came.
class Waiter : public FrameBudget::Waiter {
public:
    void budgetGranted() override { ++told; }
    int told = 0;
};

const size_t kStep = FrameBudget::kFirstStep;

} // namespace

class FrameBudgetTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(FrameBudgetTest);
    CPPUNIT_TEST(testStepsGrowWithWhatCame);
    CPPUNIT_TEST(testAnnouncedLengthsHoldNothing);
    CPPUNIT_TEST(testStepsWaitInTurn);
    CPPUNIT_TEST(testNoStepLeavesFramesWaitingForEachOther);
    CPPUNIT_TEST(testWhenAllHoldersWaitTheOneThatCanGoGoes);
    CPPUNIT_TEST(testOneFrameAlwaysFits);
    CPPUNIT_TEST(testLeavingGivesBackWhatWasHeldAndSetAside);
    CPPUNIT_TEST(testUnbounded);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        for (auto& w : m_waiters)
            w = new Waiter;
    }

    // Each step is what the frame holds already (the first one the read
    // buffer's size), and no more than the frame has left; without a bound,
    // all of it at once.
    void testStepsGrowWithWhatCame()
    {
        FrameBudget budget(1 << 30);
        const struct {
            size_t held, length, step;
        } cases[] = {
            {0, 10 * kStep, kStep},          {kStep, 10 * kStep, kStep},     {2 * kStep, 10 * kStep, 2 * kStep},
            {8 * kStep, 10 * kStep, 2 * kStep}, {0, kStep / 2, kStep / 2}, {3 * kStep, 5 * kStep, 2 * kStep},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(c.held) + " of " + std::to_string(c.length), c.step,
                                         budget.nextStep(c.held, c.length));
        CPPUNIT_ASSERT_EQUAL(10 * kStep, FrameBudget(0).nextStep(0, 10 * kStep));
    }

    // Frames that announce the frame limit (a quarter of the budget, as a
    // host sets them) and send no more than their head hold a first step
    // each; a whole frame arriving meanwhile takes every step it needs at
    // once.
    void testAnnouncedLengthsHoldNothing()
    {
        const size_t limit = 16 * kStep;
        FrameBudget budget(int64_t(64 * kStep));
        std::vector<Common::SmartPtr<Waiter>> heads;
        for (int k = 0; k < 40; ++k) {
            heads.push_back(new Waiter);
            CPPUNIT_ASSERT_MESSAGE(std::to_string(k), budget.take(heads.back().get(), budget.nextStep(0, limit), limit));
        }
        const size_t length = 16 * kStep;
        size_t held = 0;
        while (held < length) {
            const size_t step = budget.nextStep(held, length);
            CPPUNIT_ASSERT_MESSAGE(std::to_string(held), budget.take(w(0), step, length - held));
            held += step;
        }
        CPPUNIT_ASSERT_EQUAL(int64_t(56 * kStep), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
        budget.release(w(0));
        for (auto& head : heads)
            budget.release(head.get());
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

    // Steps that fit are let in at once; the others wait in line, each told
    // once when its step is set aside, which its next take gets. A step that
    // would fit does not pass one waiting before it while a frame is being
    // received (which gives its memory back in time).
    void testStepsWaitInTurn()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 60, 60));
        CPPUNIT_ASSERT(!budget.take(w(1), 50, 50));
        CPPUNIT_ASSERT(!budget.take(w(2), 10, 10)); // would fit, but 1 came first
        CPPUNIT_ASSERT(!budget.take(w(1), 50, 50)); // asking again changes nothing
        CPPUNIT_ASSERT_EQUAL(size_t(2), budget.waiting());
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());

        budget.release(w(0));
        // Both fit now, in their turn.
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[1]->told);
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[2]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        CPPUNIT_ASSERT(budget.take(w(1), 50, 50));
        CPPUNIT_ASSERT(budget.take(w(2), 10, 10));
        // Counted once, when they were set aside.
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(50), budget.held(w(1)));
        CPPUNIT_ASSERT(!budget.take(w(3), 60, 60));
        budget.release(w(2));
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[3]->told);
        budget.release(w(1));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[3]->told);
        CPPUNIT_ASSERT(budget.take(w(3), 60, 60));
        budget.release(w(3));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
    }

    // Two frames of 80 in a budget of 100: with 40 each held, neither could
    // ever be whole. The second one's step waits although it fits, the first
    // one is received whole, and then the second goes.
    void testNoStepLeavesFramesWaitingForEachOther()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 40, 80));
        CPPUNIT_ASSERT(!budget.take(w(1), 40, 80));
        // A frame that can be whole with what is left may come in.
        CPPUNIT_ASSERT(budget.take(w(2), 10, 10));
        budget.release(w(2));
        CPPUNIT_ASSERT(budget.take(w(0), 40, 40));
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[1]->told);
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[1]->told);
        CPPUNIT_ASSERT(budget.take(w(1), 40, 80));
        CPPUNIT_ASSERT(budget.take(w(1), 40, 40));
        budget.release(w(1));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

    // When every frame holding memory waits, none gives any back by itself:
    // the first that can go goes, though one waits before it.
    void testWhenAllHoldersWaitTheOneThatCanGoGoes()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 50, 100));
        CPPUNIT_ASSERT(budget.take(w(1), 30, 40));
        CPPUNIT_ASSERT(!budget.take(w(0), 50, 50)); // no room; 1 is still being received
        CPPUNIT_ASSERT(budget.take(w(1), 10, 10));  // 1 waits too now, and can go
        CPPUNIT_ASSERT_EQUAL(int64_t(90), budget.used());
        budget.release(w(1));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[0]->told);
        CPPUNIT_ASSERT(budget.take(w(0), 50, 50));
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

    // A frame larger than the whole budget is let in when no other holds
    // any: every frame the frame limit allows can be read.
    void testOneFrameAlwaysFits()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 300, 500));
        CPPUNIT_ASSERT(budget.take(w(0), 200, 200));
        CPPUNIT_ASSERT(!budget.take(w(1), 1, 1));
        CPPUNIT_ASSERT(!budget.take(w(2), 100, 500));
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[1]->told);
        CPPUNIT_ASSERT(budget.take(w(1), 1, 1));
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[2]->told);
        budget.release(w(1));
        CPPUNIT_ASSERT(budget.take(w(2), 100, 500));
        CPPUNIT_ASSERT(budget.take(w(2), 400, 400));
        budget.release(w(2));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());

        // Such a frame, received while it holds less than the budget, holds
        // up no small frame beside it: that one can be whole with what is
        // left, and the large one after it, alone.
        CPPUNIT_ASSERT(budget.take(w(0), 50, 500));
        CPPUNIT_ASSERT(budget.take(w(1), 10, 10));
        CPPUNIT_ASSERT(budget.take(w(2), 30, 30));
        CPPUNIT_ASSERT(!budget.take(w(0), 50, 450)); // no room: it waits for theirs
        budget.release(w(1));
        budget.release(w(2));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[0]->told);
        CPPUNIT_ASSERT(budget.take(w(0), 50, 450));
        CPPUNIT_ASSERT(budget.take(w(0), 350, 350));
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

    // A connection that closes leaves the line; what it held and what was
    // set aside for it and never taken go back, and the next in line gets
    // its turn.
    void testLeavingGivesBackWhatWasHeldAndSetAside()
    {
        FrameBudget budget(100);
        CPPUNIT_ASSERT(budget.take(w(0), 80, 80));
        CPPUNIT_ASSERT(!budget.take(w(1), 90, 90)); // the head, which does not fit
        CPPUNIT_ASSERT(!budget.take(w(2), 20, 20));
        CPPUNIT_ASSERT(!budget.take(w(3), 60, 60));
        // The head leaves: the one behind it fits now.
        budget.release(w(1));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[2]->told);
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[3]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(100), budget.used());
        // Its bytes were set aside; it leaves without taking them.
        budget.release(w(2));
        CPPUNIT_ASSERT_EQUAL(int64_t(80), budget.used());
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(1, m_waiters[3]->told);
        CPPUNIT_ASSERT_EQUAL(int64_t(60), budget.used());
        budget.release(w(3));
        // One that holds nothing may leave too.
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        CPPUNIT_ASSERT_EQUAL(size_t(0), budget.waiting());
        CPPUNIT_ASSERT_EQUAL(0, m_waiters[1]->told);
    }

    void testUnbounded()
    {
        FrameBudget budget(0);
        for (int k = 0; k < 4; ++k)
            CPPUNIT_ASSERT(budget.take(w(k), size_t(1) << 30, size_t(1) << 30));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
        budget.release(w(0));
        CPPUNIT_ASSERT_EQUAL(int64_t(0), budget.used());
    }

private:
    Waiter* w(int k) { return m_waiters[k].get(); }

    Common::SmartPtr<Waiter> m_waiters[4];
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameBudgetTest);
