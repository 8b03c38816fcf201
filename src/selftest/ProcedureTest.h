#ifndef DUZO4RAR_PROCEDURETEST_H
#define DUZO4RAR_PROCEDURETEST_H

#include "testhost/MockBaseData.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

// The self-test fixture of Procedure, the varnu::IProcedure of the session,
// against the procedure mock: what a run returns, argument counts checked
// before anything is sent, host failures in the three error modes, arguments
// handed out as the session's identifiers, changes delivered around a run
// (a failed one too), time-outs with and without waiting for the host's
// cancel confirmation, aborts from another thread and answers of an earlier
// run that the next run ignores.
//
// Every test uses the procedure "proc" (the mock session hands out its one
// procedure mock for any name), so every message begins with "proc: ".
//
// Threads: the test's thread, the mock's answer thread per run and, in the
// abort tests, one run thread; the session's call-back runs on the thread
// that runs. A run thread is joined before the test reads the messages; a
// test that fails on the way opens the gate and joins it all the same.
class ProcedureTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ProcedureTest);
    VARNU_SELFTEST(testRunNoChanges);
    VARNU_SELFTEST(testRunWithChanges);
    VARNU_SELFTEST(testRunWithError);
    VARNU_SELFTEST(testRunWithErrorAndChanges);
    VARNU_SELFTEST(testRunWithArgs);
    VARNU_SELFTEST(testTimeOut);
    VARNU_SELFTEST(testTimeOutNoWaitForCancel);
    VARNU_SELFTEST(testTimeOutThrow);
    VARNU_SELFTEST(testTimeOutSessionClose);
    VARNU_SELFTEST(testArguments);
    VARNU_SELFTEST(testErrorRunSessionClose);
    VARNU_SELFTEST(testErrorArgsSessionClose);
    VARNU_SELFTEST(testErrorGetArgSessionClose);
    VARNU_SELFTEST(testErrorRunIgnore);
    VARNU_SELFTEST(testErrorGetArgIgnore);
    VARNU_SELFTEST(testRunNr);
    VARNU_SELFTEST(testAbort);
    VARNU_SELFTEST(testAbortWhileNotRunning);
    VARNU_SELFTEST(testAbortTimeOut);
    VARNU_SELFTEST(testRunAfterAbortShouldBeOK);
    CPPUNIT_TEST_SUITE_END();

public:
    ProcedureTest();
    // Releases the argument mocks, the last declared first, then the base.
    ~ProcedureTest() override;

    // The three-dimensional domain world and the three argument mocks, each
    // replacing what its member held: m_ArgPar (one-dimensional doubles,
    // 12 = 7.0, 18 = 5.0), m_ArgSet (the label subset {12, 18} of "T1"),
    // m_ArgScalar (the integer scalar 42). None is registered with the mock
    // session: they reach the client only as the procedure's arguments.
    void setUpArgs();

    // Runs, the host's result and changes around a run.
    void testRunNoChanges();
    void testRunWithChanges();
    void testRunWithError();
    void testRunWithErrorAndChanges();
    // The argument count is checked before anything is sent.
    void testRunWithArgs();

    // A run whose deadline passes, in the three error modes and without
    // waiting for the cancel confirmation.
    void testTimeOut();
    void testTimeOutNoWaitForCancel();
    void testTimeOutThrow();
    void testTimeOutSessionClose();

    // Arguments as the session's identifiers.
    void testArguments();

    // Failures of a run, of its argument count and of an argument request in
    // the closing and the collecting error modes.
    void testErrorRunSessionClose();
    void testErrorArgsSessionClose();
    void testErrorGetArgSessionClose();
    void testErrorRunIgnore();
    void testErrorGetArgIgnore();

    // The late answer of a timed-out run does not reach the next run.
    void testRunNr();

    // Abort from the test's thread while another thread runs.
    void testAbort();
    void testAbortWhileNotRunning();
    void testAbortTimeOut();
    void testRunAfterAbortShouldBeOK();

    // The arguments setUpArgs builds; the MockData and MockScalar counted
    // references of the mocks.
    Common::SmartPtr<MockBaseData> m_ArgPar;
    Common::SmartPtr<MockBaseData> m_ArgSet;
    Common::SmartPtr<MockBaseData> m_ArgScalar;
};

} // namespace duzo4rar

#endif
