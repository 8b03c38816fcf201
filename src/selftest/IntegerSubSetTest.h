#ifndef DUZO4RAR_INTEGERSUBSETTEST_H
#define DUZO4RAR_INTEGERSUBSETTEST_H

#include "selftest/FixtureKit.h"
#include "selftest/SetTest.h"
#include "session/InternalException.h"

#include <cppunit/TestAssert.h>

namespace duzo4rar {

// The self-test fixture of IntegerSubSet, the client class of a subset of
// "Integers": construction, contents, ordinals and lookups, emptying, whole
// lists, flush counts, read-only refusal, the range limits, and how failures
// reach the application under each error policy, those of session-wide
// flushes that another set caused included.
//
// Every test runs on the world setUp builds: the writable integer subset
// "DefaultIntSet" (2, 4, 6, 8, 10, 12) in m_Set, its mock on the fixture
// gate. Unless a test says otherwise the default call-back throws.
//
// Life and threads as UnitBaseTest; tearDown leaves everything alone once
// the closing call-back has closed the session.
class IntegerSubSetTest : public SetTest {
    CPPUNIT_TEST_SUITE(IntegerSubSetTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testEmpty);
    VARNU_SELFTEST(testOrdinal);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testEmptyFromTheStart);
    VARNU_SELFTEST(testWriteRead);
    VARNU_SELFTEST(testWritingOnSubSet);
    VARNU_SELFTEST(testSetLabels);
    VARNU_SELFTEST(testAppendLabels);
    VARNU_SELFTEST(testSetAppendLabelsWithSubSetOrIterator);
    VARNU_SELFTEST(testMultipleFlush);
    VARNU_SELFTEST(error<General<EmptyWithError> >);
    VARNU_SELFTEST(error<Ignore<EmptyWithError> >);
    VARNU_SELFTEST(error<Close<EmptyWithError> >);
    VARNU_SELFTEST(error<InvalidUse<AddStringElement> >);
    VARNU_SELFTEST(error<Ignore<AddStringElement> >);
    VARNU_SELFTEST(error<Close<AddStringElement> >);
    VARNU_SELFTEST(error<InvalidUse<AddStringLabel> >);
    VARNU_SELFTEST(error<Ignore<AddStringLabel> >);
    VARNU_SELFTEST(error<Close<AddStringLabel> >);
    VARNU_SELFTEST(error<InvalidUse<DeleteStringLabel> >);
    VARNU_SELFTEST(error<Ignore<DeleteStringLabel> >);
    VARNU_SELFTEST(error<Close<DeleteStringLabel> >);
    VARNU_SELFTEST(error<FlushClose<CreateIterator> >);
    VARNU_SELFTEST(error<FlushClose<AddIntLabel> >);
    VARNU_SELFTEST(error<FlushClose<ContainsIntElement> >);
    VARNU_SELFTEST(error<FlushClose<GetElements> >);
    VARNU_SELFTEST(error<FlushCatchedInternal<AddIntLabels> >);
    VARNU_SELFTEST(error<FlushCatchedInternal<AddIntElements> >);
    VARNU_SELFTEST(error<FlushCatchedInternal<DeleteIntLabels> >);
    VARNU_SELFTEST(error<FlushCatchedInternal<DeleteIntElements> >);
    VARNU_SELFTEST(error<Ignore<ElemToOrdWithError> >);
    VARNU_SELFTEST(error<Ignore<CreateIteratorWithError> >);
    VARNU_SELFTEST(error<Ignore<ElementUseWithError> >);
    VARNU_SELFTEST(testInternalException_ordToElNr);
    VARNU_SELFTEST(testInternalException_elnrToOrd);
    VARNU_SELFTEST(testEmptyWhileOtherThreadsStillFilling);
    VARNU_SELFTEST(testErrorInit);
    VARNU_SELFTEST(testOutofRange);
    VARNU_SELFTEST(testThrow_EmptyReadOnly);
    VARNU_SELFTEST(testIntegerReadonly);
    CPPUNIT_TEST_SUITE_END();

public:
    // The base set-up, then m_Set := initInt1D(false, "DefaultIntSet").
    void setUp() override;
    // Nothing once the closing call-back closed the session; else m_Set's
    // user reference back, then the base tear-down.
    void tearDown() override;

    // The policies of the failing session-wide flush, over a command of
    // SetTest. Only instantiated within this fixture.
    //
    // setUpFlushAllErrorIntforClose, the command, then exactly one message
    // in m_MockCallBackSessionClose.
    template <class Command>
    struct FlushClose;
    // setUpFlushAllErrorIntforInternalException, then the command: no
    // InternalException may leave it ("This Exception should have been
    // catched."); what the call-back collected is not checked.
    template <class Command>
    struct FlushCatchedInternal;

    // The closing call-back; "SecondSubInt" (7, 10, 19) of "Integers",
    // gated, opened, and 10 removed from it (a delete pending in the integer
    // element space, which forces the waiting flush before the next insert
    // into or read of an integer set); then faec_insertSetErrorSet.
    void setUpFlushAllErrorIntforClose();
    // The collecting call-back; m_Set's contents loaded (an
    // InternalException fails the test with "This is not what this test is
    // about"); then faec_insertSetErrorSet.
    void setUpFlushAllErrorIntforInternalException();

    // --- contents and writes ---------------------------------------------------
    void testConstruction();
    // Emptying drops the pending inserts of a set and of its subsets and
    // gives their bytes back.
    void testEmpty();
    void testOrdinal();
    void testFind();
    void testCreateElement();
    // Emptying a sub-subset keeps the insert it implied in its parent.
    void testEmptyFromTheStart();
    // An ordinal read flushes the pending insert and reloads the contents,
    // waiting at the closed gate until a delay opens it.
    void testWriteRead();
    void testWritingOnSubSet();
    void testSetLabels();
    void testAppendLabels();
    // Replacing contents empties the subsets; lists make iterators out of
    // date.
    void testSetAppendLabelsWithSubSetOrIterator();
    // 500 inserts, and later 500 deletes, go out in one flush call each.
    void testMultipleFlush();

    // --- failure handling --------------------------------------------------------
    void testInternalException_ordToElNr();
    void testInternalException_elnrToOrd();
    // A wait for the contents expires (closed gate, 15 ms); the late chunks
    // do no harm.
    void testEmptyWhileOtherThreadsStillFilling();
    void testErrorInit();
    void testOutofRange();
    void testThrow_EmptyReadOnly();
    void testIntegerReadonly();
};

template <class Command>
struct IntegerSubSetTest::FlushClose {
    static void run(UnitBaseTest* fixture)
    {
        static_cast<IntegerSubSetTest*>(fixture)->setUpFlushAllErrorIntforClose();
        expectOneMessage<Command>(fixture, fixture->m_MockCallBackSessionClose.m_messages);
    }
};

template <class Command>
struct IntegerSubSetTest::FlushCatchedInternal {
    static void run(UnitBaseTest* fixture)
    {
        static_cast<IntegerSubSetTest*>(fixture)->setUpFlushAllErrorIntforInternalException();
        kit::expectNoInternalException([fixture] { Command::execute(fixture); });
    }
};

} // namespace duzo4rar

#endif
