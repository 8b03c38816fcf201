#ifndef DUZO4RAR_UNITBASETEST_H
#define DUZO4RAR_UNITBASETEST_H

#include "selftest/NamingTestCaller.h"
#include "testhost/AssertEquals.h"
#include "testhost/MockCallBackSessionClose.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/MockUserCallBack.h"
#include "testhost/RunThreadState.h"

#include "Common/SmartPtr.h"
#include "Varnu.h"

#include <cppunit/TestAssert.h>
#include <cppunit/TestFixture.h>
#include <cppunit/extensions/HelperMacros.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace duzo4rar {

class BaseData;
class BaseSet;
class IntegerSubSet;
class MockBaseData;
class MockProcedure;
class MockScalar;
class MultiDimAdmin;
class Session;
class Tuple;

// The base of every self-test fixture, and a registered fixture of its own
// (one test, testTest). For each test it builds a real client Session in
// process, on a fresh in-process test host (MockSession) and a real TULK core
// that opens no listener, so the client classes run unchanged without a host
// process. Derived fixtures build their test world with the builders below
// (one call per piece), drive the client through its public interface and
// inspect the outcome through the accessors, which reach the client's
// internal state directly.
//
// Failures of the client reach the test by the error mode in force: the
// session's default call-back throws (after setUp); userIgnoreError collects
// the messages in m_MockCB; userCloseSessionOnError collects them in
// m_MockCallBackSessionClose and closes the session on the first failure.
//
// Life: one fixture per test; the test caller names it (currentTestName),
// then setUp, the test method, tearDown, and the fixture is deleted with its
// suite. The fixture owns its gate and one reference to the mock session;
// the session owns itself (close deletes it).
//
// Threads: every operation, the test method and both user call-backs run on
// the test's thread; nothing here is locked. Mock threads of the data mocks
// and the procedure mock wait at m_RunState before they call into the
// client; the element-space mocks' threads at gates of their own. A test may
// close m_RunState; tearDown opens it again before it joins the mock threads,
// so a test that fails with the gate closed ends instead of hanging.
class UnitBaseTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(UnitBaseTest);
    VARNU_SELFTEST(testTest);
    CPPUNIT_TEST_SUITE_END();

public:
    UnitBaseTest();
    // Opens the gate, joins the threads of the mock session's mocks and
    // releases the fixture's reference to it, all before the gate is
    // destroyed; does not touch m_Session.
    ~UnitBaseTest() override;

    // A fresh mock session, a TULK core (its communication configuration
    // read from m_TransportConfig when that is set), the configuration
    // (MaxTransmitSize 5120, MaxBufferSize 8192, Timeout 10) and a new
    // session on them.
    // Throws what building the session throws; the mock session stays with
    // the fixture then.
    void setUp() override;
    // Unless the session closed itself on an error (the closing call-back
    // ran): opens the gate, joins every mock thread, releases the mock
    // session and closes the session. Reports nothing.
    void tearDown() override;
    // The running-test-name hook: the test caller hands over the test's full
    // name just before setUp; it is kept for the set-up and tear-down log
    // lines.
    virtual void currentTestName(const std::string& name);

    // The fixture's own test; cannot fail.
    void testTest();

    // --- error modes -----------------------------------------------------------
    // m_MockCB becomes the session's call-back: failures are collected, the
    // failed operation returns its neutral value.
    void userIgnoreError();
    // m_MockCallBackSessionClose becomes the session's call-back: the first
    // failure is collected and closes the session, which deletes itself; the
    // test must not use m_Session afterwards, and tearDown then leaves the
    // session and the mock session alone.
    void userCloseSessionOnError();

    // Whether the closing call-back has closed the session: the test must not
    // touch the session or anything made through it any more, and the
    // tear-down leaves them alone.
    bool sessionClosedOnError() const;

    // --- error-policy tests ------------------------------------------------------
    // A registered test method: the policy installs its error mode, runs its
    // command on this fixture and checks how the failure showed. Instances
    // are registered under their own text, as "error<General<EmptyWithError> >".
    template <class Policy>
    void error()
    {
        Policy::run(this);
    }

    // The general policies, each a class template over a command: a class
    // with `static void execute(UnitBaseTest*)` that provokes one failure
    // (and may assert things of its own). A policy holds no state; `run` is
    // its one operation. Defined below the class.
    //
    // No error mode installed: the command must throw a varnu::Exception
    // (any class of the family); else "expected an Exception".
    template <class Command>
    struct General;
    // No error mode installed: the command must throw a
    // varnu::InvalidUseException; else "expected an InvalidUseException". An
    // exception of another class passes through and ends the test as an
    // error.
    template <class Command>
    struct InvalidUse;
    // userIgnoreError, the command, then exactly one message in m_MockCB.
    template <class Command>
    struct Ignore;
    // userCloseSessionOnError, the command, then exactly one message in
    // m_MockCallBackSessionClose.
    template <class Command>
    struct Close;

    // The checks the policies share. The command must throw Thrown; when it
    // returns, the test fails with text ("Expression: false"). Other
    // exceptions pass through.
    template <class Thrown, class Command>
    static void expectThrown(UnitBaseTest* fixture, const char* text);
    // Runs the command, then asserts that messages (one of the fixture's
    // call-backs' lists) holds exactly one message.
    template <class Command>
    static void expectOneMessage(UnitBaseTest* fixture, const std::vector<varnu::VarnuMessage>& messages);


    // --- accessors into the client ---------------------------------------------
    // The budget bytes the session's write buffers hold.
    int sessionBufferSize();
    // The wait time-out of the session (not its configuration), in ms.
    void setSessionTimeOut(int milliseconds);
    // Setters of the session's own configuration; they validate and throw
    // varnu::InvalidUseException as the configuration does.
    void setSessionMaxTransmitSize(int bytes);
    void setSessionMaxBufferSize(int bytes);
    // The temporary (negative) element numbers among the tuples' numbers in
    // the write buffer of the identifier's default view; 0 without a
    // buffer. Element values are not counted.
    int tempNrsInBuffer(MultiDimAdmin* data);
    // The element number the set operations carry across calls
    // (ElementSpace::s_StackElementNr).
    int getStoredElement();
    void setStoredElement(int elementNumber);

    // --- the mocks -----------------------------------------------------------------
    // The data mock of the client object's name gets the default error
    // {666, "muhahahahahaha"}; without one of that name the test fails.
    void setDefaultError(BaseData* data);
    // openSet of the name on the session, as a BaseSet (null when the open
    // fails under a user call-back, or the set is no BaseSet). Each call adds
    // a user reference that is not given back.
    BaseSet* getBaseSet(const char* name);

    // --- the standard test world (TestWorld's tables) -------------------------
    // Every set mock is registered with m_RunState; element-space mocks
    // answer from threads behind gates of their own. Nothing is checked.
    //
    // An element-space mock of the name with the first n labels, registered
    // with the mock session.
    void createElementSpace(const char* name, const char* const* labels, int n);
    // "S0"; "S0" and "S1"; "S0", "S1" and "S2"; each with the first n labels
    // of its table.
    void initElementSpace1D(int n);
    void initElementSpace2D(int n);
    void initElementSpace3D(int n);
    // A label root set mock (type 9) holding every labelled index of the
    // element-space mock of the same name, which must exist first.
    MockBaseData* initThreadedRootSet(const char* name, bool readOnly);
    // m_S0; m_S0 and m_S1 (writable); m_S0, m_S1 and m_S2 (writable).
    void initRootSets1D(bool readOnly);
    void initRootSets2D();
    void initRootSets3D();
    // A label subset mock (type 10) of the parent set holding 12 and 18.
    MockBaseData* initThreadedSet(const char* name, const char* parentSetName, bool readOnly);
    // m_U0 of "T0" and m_U1 of "T1".
    void initSubSub2D();
    // "S0" of 21 labels, its root set, and the sparse m_T0.
    void initSparse1D(bool subsetReadOnly, bool rootReadOnly);
    // "S0", "S1", "S2" of 21 labels, their root sets, and the sparse m_T0,
    // m_T1, m_T2.
    void initSparse3D();
    // "S0", "S1", "S2" of 10 labels, their root sets, and "T0", "T1", "T2"
    // holding 1 to 9 each (m_T0 to m_T2 are not set).
    void initDomainSets3D();
    // The integer subset mock (type 11) of the name in "Integers" holding
    // 2, 4, 6, 8, 10, 12, then the client's set opened (one user reference,
    // kept); null when the open failed under a user call-back or the set is
    // no integer subset.
    IntegerSubSet* initInt1D(bool readOnly, const char* name);

    // Tuples over the world's sets, every position unassigned: "T0"; "T0"
    // and "T1"; "T0", "T1" and "T2"; the integer subset "SubInt". Each set is
    // opened (one user reference each, kept) and must exist. The tuple is
    // registered with the session; the caller ends it with close(), or the
    // session deletes it when it closes.
    Tuple* createTuple1D();
    Tuple* createTuple2D();
    Tuple* createTuple3D();
    Tuple* createIntTuple1D();

    // --- flush-error set-ups ------------------------------------------------------
    // Each leaves exactly one pending write in the client and loads the mock
    // that will receive it with the default error, so that the next
    // session-wide flush fails at that step. They send nothing themselves and
    // install no error mode (the test installs its own first); a client
    // failure while preparing reaches the mode in force.
    //
    // No pending write, only the mark of a written scalar: the double scalar
    // "scal" (4.0, writable) opened and set to 5.0, which reaches the mock at
    // once; the mock session carries the error, so the change query after
    // the next flush fails, and so do its later calls.
    void faec_dirtyScalarErrorSession();
    // A set delete: initSparse1D(false, false), "T0" opened and "ten"
    // removed from it; the "T0" mock (m_T0) carries the error.
    void faec_deleteSetErrorSet();
    // A set insert: the element space "Gs" (gadget, gentle, giant, gold,
    // guess, gym at 0 to 5), its root set "Gs" and the empty label subset
    // "subG", both set mocks gated; "subG" opened and "giant" added to it;
    // the "subG" mock carries the error.
    void faec_insertSetErrorSet();
    // A buffered value: initSparse1D(false, false) and the empty,
    // one-dimensional double identifier "data" over "T0" (gated), opened;
    // "ten" (element 10, set directly) written with 3.14; the "data" mock
    // carries the error.
    void faec_bufferDataErrorData();
    // A new label: the empty element-space mock "elspace" and the session's
    // element space of it, which takes "monkey" as a new label with a
    // temporary number (left in getStoredElement()); the "elspace" mock
    // carries the error, so realising the label fails. Fails the test when
    // the element space cannot be made ("This is not what this test is
    // about") or the label is not new with a negative number.
    void faec_newLabelErrorElementSpace();

    // Mock builders: a new mock, not registered (the caller registers it with
    // m_MockSession), except getMockProcedure.
    MockData<2>* getMockData2D(const char* name);
    MockData<3>* getMockData3D(const char* name, bool readOnly);
    MockData<2>* getMockElementData2D(const char* name, bool readOnly, const char* rangeSetName);
    MockData<2>* getMockIntData2D(const char* name, bool readOnly);
    MockData<2>* getMockStringData2D(const char* name, bool readOnly);
    // A writable double scalar mock "scalar" holding value.
    MockScalar* getMockScalar(double value);
    // A procedure mock waiting at m_RunState, installed as the mock
    // session's procedure (replacing the one before).
    MockProcedure* getMockProcedure(int delayMs, bool cancellable);

    // "label1" to "label500", in this order: the label lists of the bulk
    // writes. Static storage; any thread may read them.
    static constexpr int LabelListSize = 500;
    static const char* const* const m_Labels;

    // The client session under test: null until setUp and after tearDown.
    Session* m_Session;
    // The fixture's gate, open unless a test closes it. Declared before the
    // mock session, so that it is destroyed after it: the mocks' threads may
    // wait at it until they are joined.
    RunThreadState m_RunState;
    Common::SmartPtr<MockSession> m_MockSession;
    // Filled by the world builders; not owned (the mock session's registry
    // keeps the mocks).
    MockBaseData* m_S0;
    MockBaseData* m_S1;
    MockBaseData* m_S2;
    MockBaseData* m_T0;
    MockBaseData* m_T1;
    MockBaseData* m_T2;
    MockBaseData* m_U0;
    MockBaseData* m_U1;
    MockUserCallBack m_MockCB;
    MockCallBackSessionClose m_MockCallBackSessionClose;
    // Set by userCloseSessionOnError.
    bool m_CloseOnError;
    std::string m_TestName;
    // The TULK core's communication configuration (JSON; empty: the
    // standard one), say a smaller frame limit; a fixture sets it before
    // setUp.
    std::string m_TransportConfig;

private:
    MockBaseData* registerWithGate(MockBaseData* mock);
    // A tuple over the sets of these names, in this order.
    Tuple* createTuple(std::initializer_list<const char*> setNames);
};

template <class Thrown, class Command>
void UnitBaseTest::expectThrown(UnitBaseTest* fixture, const char* text)
{
    try {
        Command::execute(fixture);
    } catch (Thrown&) {
        return;
    }
    CPPUNIT_ASSERT_MESSAGE(text, false);
}

template <class Command>
void UnitBaseTest::expectOneMessage(UnitBaseTest* fixture, const std::vector<varnu::VarnuMessage>& messages)
{
    Command::execute(fixture);
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(messages.size()));
}

template <class Command>
struct UnitBaseTest::General {
    static void run(UnitBaseTest* fixture) { expectThrown<varnu::Exception, Command>(fixture, "expected an Exception"); }
};

template <class Command>
struct UnitBaseTest::InvalidUse {
    static void run(UnitBaseTest* fixture)
    {
        expectThrown<varnu::InvalidUseException, Command>(fixture, "expected an InvalidUseException");
    }
};

template <class Command>
struct UnitBaseTest::Ignore {
    static void run(UnitBaseTest* fixture)
    {
        fixture->userIgnoreError();
        expectOneMessage<Command>(fixture, fixture->m_MockCB.m_messages);
    }
};

template <class Command>
struct UnitBaseTest::Close {
    static void run(UnitBaseTest* fixture)
    {
        fixture->userCloseSessionOnError();
        expectOneMessage<Command>(fixture, fixture->m_MockCallBackSessionClose.m_messages);
    }
};

} // namespace duzo4rar

#endif
