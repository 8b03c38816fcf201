#ifndef DUZO4RAR_SESSIONTEST_H
#define DUZO4RAR_SESSIONTEST_H

#include "testhost/MockUserCallBack.h"
#include "testhost/RunThreadState.h"
#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of the session: each test drives a real Session on
// the in-process mock host through varnu::ISession and the objects it hands
// out, and reads or sets the session's internal state through
// SessionTestAccess. The tests cover identifier lookup, failing remote calls
// (throwing and closing twins, one table), the write-buffer budget and
// temporary numbers, change queries and flush errors, bounded and
// background flushes, time-outs and abandoned flush generations, the
// session's copy of its configuration, closing while labels arrive, and the
// character-encoding names.
//
// Beside the base fixture's gate the fixture has a gate of its own (open
// from construction), for mocks that must answer later than those behind
// the base gate, and a collecting call-back that lives as long as the
// fixture, for a test that installs it and leaves it to tear-down's close.
//
// Threads: the test's thread makes every call; mock threads deliver behind
// the gates. A test that closes a gate or starts a delay hands them to a
// GateGuard, so that the gate is open and the delay joined however the test
// ends. Set-up, tear-down, the running-test-name hook and life are the base
// fixture's; a test that closes the session itself forgets it, so that
// tear-down leaves it alone.
class SessionTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(SessionTest);
    VARNU_SELFTEST(testGetOptions);
    VARNU_SELFTEST(testBufferOverflow);
    VARNU_SELFTEST(testBoundedFlibUndelayed);
    VARNU_SELFTEST(testBoundedFlibDelayed);
    VARNU_SELFTEST(testMaxBufferSize);
    VARNU_SELFTEST(testMaxBufferSize2);
    VARNU_SELFTEST(testTimeOut);
    VARNU_SELFTEST(testUpdateDataTimeOut);
    VARNU_SELFTEST(testGetSameData);
    VARNU_SELFTEST(testCaseInsensitiveDataRetrieval);
    VARNU_SELFTEST(testCloseAllData);
    VARNU_SELFTEST(testGetSet);
    VARNU_SELFTEST(testGetProcedure);
    VARNU_SELFTEST(testGetChanges);
    VARNU_SELFTEST(testSetWrites);
    VARNU_SELFTEST(testCloseWhileLabelsComeIn);
    VARNU_SELFTEST(testErrorGetData_throw);
    VARNU_SELFTEST(testErrorInitData_throw);
    VARNU_SELFTEST(testErrorInitScalar_throw);
    VARNU_SELFTEST(testErrorInitSet_throw);
    VARNU_SELFTEST(testErrorInitProcedure_throw);
    VARNU_SELFTEST(testErrorGetProcedure_throw);
    VARNU_SELFTEST(testErrorGetElementSpace_throw);
    VARNU_SELFTEST(testErrorClose_throw);
    VARNU_SELFTEST(testGetSetNotSet_throw);
    VARNU_SELFTEST(testGetScalarNotScalar_throw);
    VARNU_SELFTEST(testGetMultiDimNotMultiDim_throw);
    VARNU_SELFTEST(testErrorGetData_close);
    VARNU_SELFTEST(testErrorInitData_close);
    VARNU_SELFTEST(testErrorInitScalar_close);
    VARNU_SELFTEST(testErrorInitSet_close);
    VARNU_SELFTEST(testErrorInitProcedure_close);
    VARNU_SELFTEST(testErrorGetProcedure_close);
    VARNU_SELFTEST(testErrorGetElementSpace_close);
    VARNU_SELFTEST(testErrorClose_close);
    VARNU_SELFTEST(testGetSetNotSet_close);
    VARNU_SELFTEST(testGetScalarNotScalar_close);
    VARNU_SELFTEST(testGetMultiDimNotMultiDim_close);
    VARNU_SELFTEST(testRefreshDataError_close_1);
    VARNU_SELFTEST(testRefreshDataError_close_3);
    VARNU_SELFTEST(testRefreshDataError_close_4);
    VARNU_SELFTEST(testRefreshDataError_close_5);
    VARNU_SELFTEST(testRefreshDataError_close_6);
    VARNU_SELFTEST(testRefreshData_MultipleError);
    // The two wrong-kind opens run a second time, each on a fixture of its
    // own.
    VARNU_SELFTEST(testGetSetNotSet_throw);
    VARNU_SELFTEST(testGetScalarNotScalar_throw);
    VARNU_SELFTEST(testFlushInReserve);
    VARNU_SELFTEST(testClearBuffers);
    VARNU_SELFTEST(testRequestNr_ElementData);
    VARNU_SELFTEST(testRequestNr_StringData);
    VARNU_SELFTEST(testRequestNr_DoubleData);
    VARNU_SELFTEST(testRequestNr_IntData);
    VARNU_SELFTEST(testRequestNr_Set);
    VARNU_SELFTEST(testRequestNr_IntSet);
    VARNU_SELFTEST(testRequestNr_renumber);
    VARNU_SELFTEST(testFlibAll);
    VARNU_SELFTEST(testLimitedFLIB_amount);
    VARNU_SELFTEST(testMutipleFlushError);
    VARNU_SELFTEST(testFlushAndOtherErrorCombi);
    VARNU_SELFTEST(testCharacterEncoding);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- lookup ---------------------------------------------------------------------
    // An identifier opened twice is one object; names match without regard
    // to case across every open; a set opened as set and as data is one
    // set; a procedure opens by name.
    void testGetSameData();
    void testCaseInsensitiveDataRetrieval();
    void testGetSet();
    void testGetProcedure();

    // --- failing remote calls and opens of the wrong kind --------------------------
    // Throwing twins: the failure leaves the call as an exception, and the
    // open succeeds once the cause is gone. Closing twins: the closing
    // call-back receives the messages and closes the session.
    void testErrorGetData_throw();
    void testErrorInitData_throw();
    void testErrorInitScalar_throw();
    void testErrorInitSet_throw();
    void testErrorInitProcedure_throw();
    void testErrorGetProcedure_throw();
    void testErrorGetElementSpace_throw();
    void testErrorClose_throw();
    void testGetSetNotSet_throw();
    void testGetScalarNotScalar_throw();
    void testGetMultiDimNotMultiDim_throw();
    void testErrorGetData_close();
    void testErrorInitData_close();
    void testErrorInitScalar_close();
    void testErrorInitSet_close();
    void testErrorInitProcedure_close();
    void testErrorGetProcedure_close();
    void testErrorGetElementSpace_close();
    // The throwing twin again: a failing close in closing mode would close
    // from inside its own close.
    void testErrorClose_close();
    void testGetSetNotSet_close();
    void testGetScalarNotScalar_close();
    void testGetMultiDimNotMultiDim_close();

    // --- write buffers --------------------------------------------------------------
    void testBufferOverflow();
    void testMaxBufferSize();
    void testMaxBufferSize2();
    void testFlushInReserve();
    void testClearBuffers();
    void testSetWrites();
    void testCloseAllData();

    // --- change queries and flush errors ----------------------------------------------
    void testGetChanges();
    // One failing step of the waiting flush in closing mode: the change
    // query (1), label realisation (3), an insert flush (4, 6), a delete
    // flush (5).
    void testRefreshDataError_close_1();
    void testRefreshDataError_close_3();
    void testRefreshDataError_close_4();
    void testRefreshDataError_close_5();
    void testRefreshDataError_close_6();
    void testRefreshData_MultipleError();
    void testFlushAndOtherErrorCombi();
    void testMutipleFlushError();

    // --- bounded and background flushes -----------------------------------------------
    void testLimitedFLIB_amount();
    void testBoundedFlibUndelayed();
    void testBoundedFlibDelayed();
    void testFlibAll();

    // --- time-outs, request numbers, options, encoding --------------------------------
    void testTimeOut();
    void testUpdateDataTimeOut();
    void testRequestNr_renumber();
    void testRequestNr_ElementData();
    void testRequestNr_StringData();
    void testRequestNr_DoubleData();
    void testRequestNr_IntData();
    void testRequestNr_Set();
    void testRequestNr_IntSet();
    void testGetOptions();
    void testCloseWhileLabelsComeIn();
    void testCharacterEncoding();

    // The request-number world: element space and root set "S0", label
    // subset "T0", integer subset "SubInt" and four one-dimensional data
    // mocks of every value kind, all under the base gate; MaxBufferSize of
    // the session's configuration 1048576.
    void setUpForRequestNrTest();
    // Pending writes of every kind: an integer insert into "SubInt", the new
    // label "eleven" into "T0", and one value in each data identifier at the
    // tuple ("eleven"). Sends nothing.
    void fillBuffersForRequestNrTest();
    // The common body of the six data request-number tests: the flush
    // answer of the named mock is held back past the session's time-out;
    // one message, and the late answer and a second flush add none.
    void testRequestNrData(const char* name);

    // The fixture's own gate, open unless a test closes it. Declared after
    // the base part, destroyed before it: every mock registered with it is
    // joined by the test (or its guard) first.
    RunThreadState m_OwnGate;
    // A collecting call-back for testGetChanges, which leaves it installed
    // for tear-down's close.
    MockUserCallBack m_ChangesCallBack;
};

} // namespace duzo4rar

#endif
