#include "selftest/ProcedureTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/TestWorld.h"

#include "Common/PlatformThread.h"
#include "Common/SmartPtr.h"
#include "Value.h"

#include <log4cxx/logger.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ProcedureTest"));

const char* const ProcName = "proc";
const char* const TimeOutText = "proc: Time out while waiting for procedure to finish.";
const char* const HostErrorText = "proc: muhahahahahaha";
const int TimeOutCode = 7;
const int AbortCode = 3;
const int NoDeadline = -1;
// How long a test waits for a run to reach the mock before it gives up: far
// beyond any run on a loaded machine.
const int ReachMockMs = 60000;

// "zero" to "nine" at element numbers 0 to 9: the element space "S0" of the
// change tests.
const char* const TenLabels[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

varnu::IProcedure* openProc(UnitBaseTest& f)
{
    return f.m_Session->openProcedure(ProcName);
}

varnu::IProcedure* openProcAsserted(UnitBaseTest& f)
{
    varnu::IProcedure* proc = openProc(f);
    CPPUNIT_ASSERT(proc);
    return proc;
}

// Run, no arguments: the eight-pointer form with eight null pointers.
int runNoArgs(varnu::IProcedure* proc, int timeoutMs = NoDeadline)
{
    return proc->run(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, timeoutMs);
}

// The element-space mock "S0" of the ten labels (chunk 8, no delay),
// registered; the label root set mock "S0" under the fixture gate.
MockElementSpace* initTenLabelS0(UnitBaseTest& f)
{
    MockElementSpace* space = TestWorld::makeElementSpace(f.m_MockSession.get(), "S0", TenLabels, 10);
    f.m_MockSession->addElementSpace(space);
    f.initThreadedRootSet("S0", false);
    return space;
}

// The host's changes a run's change query reports: the element space "S0"
// with "ten" and "eleven" appended, and the data mocks of these names.
void prepareChanges(UnitBaseTest& f, MockElementSpace& space, std::initializer_list<const char*> changedData)
{
    f.m_MockSession->newLabelNames.push_back("S0");
    for (const char* name : changedData)
        f.m_MockSession->setChanged(name);
    space.labels.push_back("ten");
    space.labels.push_back("eleven");
}

void expectRunThrows(varnu::IProcedure* proc)
{
    kit::expectThrow<varnu::Exception>([proc] { runNoArgs(proc); }, "run with error did not throw.");
}

// --- argument counts ------------------------------------------------------------

struct ArgRow {
    // The leading non-null arguments of the eight-pointer run.
    int arguments;
    // The test's text when the refusal did not come; null for a run that
    // returns normally.
    const char* noThrowText;
};

void runArgRows(varnu::IProcedure* proc, varnu::IData* aap, varnu::IData* noot, const std::vector<ArgRow>& rows)
{
    for (const ArgRow& row : rows) {
        varnu::IData* a1 = row.arguments >= 1 ? aap : nullptr;
        varnu::IData* a2 = row.arguments >= 2 ? noot : nullptr;
        auto run = [&] { proc->run(a1, a2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, NoDeadline); };
        if (row.noThrowText)
            kit::expectThrow<varnu::InvalidUseException>(run, row.noThrowText);
        else
            run();
    }
}

// --- the argument view of the error-mode tests -------------------------------------

// Argument 0 as a multi-dimensional identifier and a tuple of it whose
// position 0 holds element 5.
struct ArgumentView {
    varnu::IMultiDimData* data;
    varnu::ITuple* tuple;
};

ArgumentView argumentView(varnu::IProcedure* proc)
{
    ArgumentView view{dynamic_cast<varnu::IMultiDimData*>(proc->getArgument(0)), nullptr};
    CPPUNIT_ASSERT_MESSAGE("argument 0 is no multi-dimensional identifier", view.data);
    view.tuple = view.data->createTuple();
    Tuple* tuple = dynamic_cast<Tuple*>(view.tuple);
    CPPUNIT_ASSERT_MESSAGE("not a tuple of the library", tuple);
    tuple->internalGetElement(0)->setElementNr(5);
    return view;
}

// --- time-outs ------------------------------------------------------------------------

enum class Mode { Default, Ignore, Close };

struct TimeOutRow {
    Mode mode;
    bool cancellable;
    bool waitForProcedureCancel;
    // What the mock records of the client's cancel request.
    bool stopped;
};

// --- run threads --------------------------------------------------------------------

// A run on a thread of its own (eight null pointers, no deadline). On every
// way out of the test the gate is opened first, so the mock answers and the
// run ends, and then the thread is joined.
class RunThread {
public:
    RunThread(varnu::IProcedure*& proc, RunThreadState& gate)
        : m_gate(gate), m_lock(), m_ended(), m_done(false), m_thread([this, &proc] {
              runNoArgs(proc);
              std::lock_guard<std::mutex> guard(m_lock);
              m_done = true;
              m_ended.notify_all();
          })
    {
    }
    ~RunThread()
    {
        m_gate.activate();
        join();
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Joins the thread once its run has returned, waiting at most timeoutMs;
    // false (and the thread left to the destructor) when the run still
    // waits then.
    bool joinWithin(int timeoutMs)
    {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_done; }))
                return false;
        }
        join();
        return true;
    }

private:
    RunThreadState& m_gate;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done;
    std::thread m_thread;
};

void waitForRunAtMock(MockProcedure& mock)
{
    CPPUNIT_ASSERT_MESSAGE("the run did not reach the host", mock.waitForRuns(1, ReachMockMs));
}

} // namespace

ProcedureTest::ProcedureTest() : m_ArgPar(), m_ArgSet(), m_ArgScalar() {}

ProcedureTest::~ProcedureTest()
{
    m_ArgScalar = nullptr;
    m_ArgSet = nullptr;
    m_ArgPar = nullptr;
}

void ProcedureTest::setUpArgs()
{
    LOG4CXX_TRACE(logger, "setUpArgs");
    initDomainSets3D();

    Coordinate<1> tuples[] = {{{12}}, {{18}}};
    double values[] = {7.0, 5.0};
    m_ArgPar = new MockData<1>(RemoteDoubleMultiDim, m_MockSession.get(), "proc::argPar", 2, tuples, values, false);

    Coordinate<1> elements[] = {{{12}}, {{18}}};
    m_ArgSet = new MockData<1>(m_MockSession.get(), "proc::argSet", 2, elements, "T1", false, RemoteLabelSubSet);

    // The same name as the subset: the two never reach the client at once
    // (testArguments closes the scalar before it asks for the subset).
    DUVE::Value fortyTwo;
    fortyTwo.setInt(42);
    m_ArgScalar = new MockScalar(RemoteIntScalar, m_MockSession.get(), "proc::argSet", false, fortyTwo);
}

// --- runs -----------------------------------------------------------------------------

void ProcedureTest::testRunNoChanges()
{
    LOG4CXX_TRACE(logger, "testRunNoChanges");
    MockProcedure* mock = getMockProcedure(0, true);
    varnu::IProcedure* proc = openProcAsserted(*this);
    mock->result = 8;
    VARNU_ASSERT_EQUAL(8, runNoArgs(proc));
    proc->close();
}

void ProcedureTest::testRunWithChanges()
{
    LOG4CXX_TRACE(logger, "testRunWithChanges");
    userIgnoreError();
    MockElementSpace* space = initTenLabelS0(*this);
    varnu::ISetData* s0 = m_Session->openSet("S0");
    BaseSet* set = dynamic_cast<BaseSet*>(s0);
    CPPUNIT_ASSERT(set);
    getMockProcedure(0, true);

    // Registered: the session deletes it when it closes.
    Element* element = new Element(set, false);
    // Not on the host: the lookup loads the table again and holds the
    // label missing until a change report names the set.
    CPPUNIT_ASSERT(!element->check_setLabel("eleven"));
    prepareChanges(*this, *space, {"S0"});

    varnu::IProcedure* proc = openProcAsserted(*this);
    runNoArgs(proc);
    std::vector<varnu::IData*> changed;
    m_Session->updateData(changed, -1);
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(changed.size()));
    CPPUNIT_ASSERT(changed[0] == static_cast<varnu::IData*>(s0));
    // The run's change query had the element space load its labels again.
    CPPUNIT_ASSERT(element->check_setLabel("eleven"));
    proc->close();
}

void ProcedureTest::testRunWithError()
{
    LOG4CXX_TRACE(logger, "testRunWithError");
    MockProcedure* mock = getMockProcedure(0, true);
    varnu::IProcedure* proc = openProcAsserted(*this);
    kit::injectDefaultError(*mock);
    expectRunThrows(proc);
    proc->close();
}

void ProcedureTest::testRunWithErrorAndChanges()
{
    LOG4CXX_TRACE(logger, "testRunWithErrorAndChanges");
    MockElementSpace* space = initTenLabelS0(*this);
    Coordinate<1> elements[] = {{{3}}, {{4}}};
    m_MockSession->addData(
        new MockData<1>(m_MockSession.get(), "T0", 2, elements, "S0", false, RemoteLabelSubSet), &m_RunState);

    BaseSet* s0 = dynamic_cast<BaseSet*>(m_Session->openSet("S0"));
    varnu::ISetData* t0Set = m_Session->openSet("T0");
    BaseSet* t0 = dynamic_cast<BaseSet*>(t0Set);
    CPPUNIT_ASSERT(s0 && t0);
    // Registered: the session deletes them when it closes.
    Element* e1 = new Element(s0, false);
    Element* e2 = new Element(t0, false);

    MockProcedure* mock = getMockProcedure(0, true);

    CPPUNIT_ASSERT(!e1->check_setLabel("eleven"));
    CPPUNIT_ASSERT(e2->check_setLabel("three"));
    prepareChanges(*this, *space, {"S0", "T0"});

    // Emptying a subset makes the change query, which delivers the prepared
    // changes already.
    t0Set->empty();
    // A change that only the failed run's own change query can deliver:
    // the label is held missing until then.
    CPPUNIT_ASSERT(!e1->check_setLabel("twelve"));
    m_MockSession->newLabelNames.push_back("S0");
    space->labels.push_back("twelve");

    varnu::IProcedure* proc = openProcAsserted(*this);
    kit::injectDefaultError(*mock);
    expectRunThrows(proc);

    CPPUNIT_ASSERT(e1->check_setLabel("eleven"));
    CPPUNIT_ASSERT(!e2->check_setLabel("three"));
    CPPUNIT_ASSERT_MESSAGE("the failed run asked what changed", e1->check_setLabel("twelve"));
    proc->close();
}

void ProcedureTest::testRunWithArgs()
{
    LOG4CXX_TRACE(logger, "testRunWithArgs");
    m_MockSession->addData(TestWorld::makeDoubleScalar(m_MockSession.get(), "aap", 9.0));
    m_MockSession->addData(TestWorld::makeDoubleScalar(m_MockSession.get(), "noot", 11.0));
    varnu::IData* aap = m_Session->openData("aap");
    varnu::IData* noot = m_Session->openData("noot");
    CPPUNIT_ASSERT(aap && noot);

    setUpArgs();
    MockProcedure* mock = getMockProcedure(0, true);
    mock->addArg(m_ArgPar.get());
    varnu::IProcedure* proc = openProcAsserted(*this);
    runArgRows(proc, aap, noot,
               {{0, "no arguments; 1 required."}, {1, nullptr}, {2, "two arguments; 1 required."}});
    proc->close();

    // A second mock with two arguments: the procedure opened again asks it
    // for its count.
    mock = getMockProcedure(0, true);
    mock->addArg(m_ArgSet.get());
    mock->addArg(m_ArgPar.get());
    proc = openProcAsserted(*this);
    runArgRows(proc, aap, noot,
               {{0, "no arguments; 2 required."}, {1, "1 argument; 2 required."}, {2, nullptr}});
    proc->close();
}

// --- time-outs --------------------------------------------------------------------------

namespace {

// The common steps of the four time-out tests: the mode, the configuration
// flag, a mock of 10 ms whose answer waits at the closed gate, and a run of
// 1 ms with an empty argument vector. The gate is opened before the
// assertions on every way out.
void timeOutScenario(UnitBaseTest& f, const TimeOutRow& row)
{
    if (row.mode == Mode::Ignore)
        f.userIgnoreError();
    if (row.mode == Mode::Close)
        f.userCloseSessionOnError();
    if (!row.waitForProcedureCancel)
        SessionTestAccess::config(*f.m_Session).setWaitForProcedureCancel(false);
    MockProcedure* mock = f.getMockProcedure(10, row.cancellable);
    // A closing call-back's close drops the mock from the mock session: keep
    // it for the assertions (released after the guard opened the gate).
    Common::SmartPtr<MockProcedure> keep(mock);
    GateGuard guard(f.m_RunState);
    f.m_RunState.deactivate();
    varnu::IProcedure* proc = openProcAsserted(f);

    std::vector<varnu::IData*> none;
    int result = 0;
    if (row.mode == Mode::Default) {
        bool thrown = false;
        try {
            result = proc->run(none, 1);
        } catch (const varnu::CommunicationException&) {
            thrown = true;
        } catch (...) {
        }
        f.m_RunState.activate();
        CPPUNIT_ASSERT_MESSAGE("expected a CommunicationException", thrown);
    } else {
        result = proc->run(none, 1);
        f.m_RunState.activate();
        VARNU_ASSERT_EQUAL(1, result);
        const kit::Messages& messages =
            row.mode == Mode::Ignore ? f.m_MockCB.m_messages : f.m_MockCallBackSessionClose.m_messages;
        VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(messages.size()));
        VARNU_ASSERT_EQUAL(TimeOutCode, static_cast<int>(messages[0].code));
        if (row.mode == Mode::Ignore)
            VARNU_ASSERT_EQUAL(std::string(TimeOutText), messages[0].text);
    }
    VARNU_ASSERT_EQUAL(row.stopped, mock->procedureWasStopped());
    if (!row.cancellable && mock->currentThread())
        mock->currentThread()->cancel();
    // The closing call-back took the session, and the procedure with it.
    if (row.mode != Mode::Close)
        proc->close();
}

} // namespace

void ProcedureTest::testTimeOut()
{
    LOG4CXX_TRACE(logger, "testTimeOut");
    timeOutScenario(*this, {Mode::Ignore, true, true, true});
}

void ProcedureTest::testTimeOutNoWaitForCancel()
{
    LOG4CXX_TRACE(logger, "testTimeOutNoWaitForCancel");
    timeOutScenario(*this, {Mode::Ignore, false, false, false});
}

void ProcedureTest::testTimeOutThrow()
{
    LOG4CXX_TRACE(logger, "testTimeOutThrow");
    timeOutScenario(*this, {Mode::Default, true, true, true});
}

void ProcedureTest::testTimeOutSessionClose()
{
    LOG4CXX_TRACE(logger, "testTimeOutSessionClose");
    timeOutScenario(*this, {Mode::Close, true, true, true});
}

// --- arguments ----------------------------------------------------------------------------

void ProcedureTest::testArguments()
{
    LOG4CXX_TRACE(logger, "testArguments");
    setUpArgs();
    MockProcedure* mock = getMockProcedure(0, true);
    mock->addArg(m_ArgScalar.get());
    mock->addArg(m_ArgSet.get());
    varnu::IProcedure* proc = openProc(*this);
    VARNU_ASSERT_EQUAL(2, proc->getNumberOfArguments());

    varnu::IData* first = proc->getArgument(0);
    CPPUNIT_ASSERT(first);
    VARNU_ASSERT_EQUAL(0, first->getDimension());
    varnu::IData* second = proc->getArgument(0);
    CPPUNIT_ASSERT(first == second);
    // Each request added one user reference.
    second->close();
    first->close();
    proc->close();

    proc = openProc(*this);
    varnu::IData* set = proc->getArgument(1);
    CPPUNIT_ASSERT(set);
    VARNU_ASSERT_EQUAL(1, set->getDimension());
    set->close();
    proc->close();
}

// --- error modes ------------------------------------------------------------------------------

namespace {

// What an error-mode test does before the injection, and its operation.
enum class Before { Nothing, ArgumentView, ArgumentViewWritten };
enum class Operation { RunWithArgument, RunNoArguments, GetArgument };

struct ErrorRow {
    Mode mode;
    Before before;
    Operation operation;
};

// Installs the mode, builds the arguments and a procedure of one argument,
// prepares, injects the default error into the procedure mock and runs the
// operation. Exactly one message reaches the mode's call-back; in Ignore
// mode its text is the procedure's and the host's.
void errorScenario(ProcedureTest& f, const ErrorRow& row)
{
    if (row.mode == Mode::Ignore)
        f.userIgnoreError();
    else
        f.userCloseSessionOnError();
    f.setUpArgs();
    MockProcedure* mock = f.getMockProcedure(0, true);
    mock->addArg(f.m_ArgPar.get());
    varnu::IProcedure* proc = openProc(f);

    ArgumentView view{nullptr, nullptr};
    if (row.before != Before::Nothing)
        view = argumentView(proc);
    if (row.before == Before::ArgumentViewWritten)
        view.data->setValue(view.tuple, 7.14);
    kit::injectDefaultError(*mock);

    switch (row.operation) {
    case Operation::RunWithArgument:
        proc->run(view.data, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, NoDeadline);
        break;
    case Operation::RunNoArguments:
        runNoArgs(proc);
        break;
    case Operation::GetArgument:
        CPPUNIT_ASSERT(proc->getArgument(0) == nullptr);
        break;
    }

    if (row.mode == Mode::Close) {
        // The session is gone: nothing is closed.
        VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(f.m_MockCallBackSessionClose.m_messages.size()));
        return;
    }
    std::vector<varnu::IData*> changed;
    if (row.operation == Operation::RunWithArgument) {
        f.m_Session->getChangedData();
        f.m_Session->updateData(changed, -1);
    }
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(f.m_MockCB.m_messages.size()));
    VARNU_ASSERT_EQUAL(std::string(HostErrorText), f.m_MockCB.m_messages[0].text);
    if (row.operation == Operation::RunWithArgument) {
        // The run flushed the argument's value before it called the host.
        VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(changed.size()));
    }
}

} // namespace

void ProcedureTest::testErrorRunSessionClose()
{
    LOG4CXX_TRACE(logger, "testErrorRunSessionClose");
    errorScenario(*this, {Mode::Close, Before::ArgumentView, Operation::RunWithArgument});
}

void ProcedureTest::testErrorArgsSessionClose()
{
    LOG4CXX_TRACE(logger, "testErrorArgsSessionClose");
    errorScenario(*this, {Mode::Close, Before::ArgumentViewWritten, Operation::RunNoArguments});
}

void ProcedureTest::testErrorGetArgSessionClose()
{
    LOG4CXX_TRACE(logger, "testErrorGetArgSessionClose");
    errorScenario(*this, {Mode::Close, Before::Nothing, Operation::GetArgument});
}

void ProcedureTest::testErrorRunIgnore()
{
    LOG4CXX_TRACE(logger, "testErrorRunIgnore");
    errorScenario(*this, {Mode::Ignore, Before::ArgumentViewWritten, Operation::RunWithArgument});
}

void ProcedureTest::testErrorGetArgIgnore()
{
    LOG4CXX_TRACE(logger, "testErrorGetArgIgnore");
    errorScenario(*this, {Mode::Ignore, Before::Nothing, Operation::GetArgument});
}

// --- run numbers --------------------------------------------------------------------------------

void ProcedureTest::testRunNr()
{
    userIgnoreError();
    initSparse3D();
    // Ignores the cancel of run 1, so that run 1's answer is "finished",
    // with its result 0; the gate holds it until run 2 has begun, and then
    // it arrives first.
    MockProcedure* mock = getMockProcedure(40, false);
    mock->answerEarlierRunFirst = true;
    varnu::IProcedure* proc = openProcAsserted(*this);
    CPPUNIT_ASSERT(m_Session->openSet("T1") && m_Session->openSet("T0"));
    m_MockSession->setChanged("T0");

    GateGuard guard(m_RunState);
    m_RunState.deactivate();
    std::vector<varnu::IData*> none;
    VARNU_ASSERT_EQUAL(1, proc->run(none, 1));

    mock->result = 42;
    m_MockSession->setChanged("T1");
    VARNU_ASSERT_EQUAL_MESSAGE("run 2 returns its own result", 42, proc->run(none, NoDeadline));

    std::vector<varnu::IData*> changed;
    m_Session->updateData(changed, -1);
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    VARNU_ASSERT_EQUAL(std::string(TimeOutText), m_MockCB.m_messages[0].text);
    VARNU_ASSERT_EQUAL(2ul, static_cast<unsigned long>(changed.size()));
}

// --- abort ----------------------------------------------------------------------------------------

namespace {

// A run without deadline on its own thread whose answer the closed gate
// holds, aborted from the test's thread once it reached the mock (abort is
// true only while the run waits); a cancellable mock confirms the cancel
// past the closed gate, and only the cancel request lets the run end while
// the gate is closed: a run still waiting after a generous bound fails the
// test (and the gate opens on the way out). The run ends with the abort
// message, code 3.
varnu::IProcedure* abortScenario(UnitBaseTest& f, bool cancellable, int abortTimeoutMs)
{
    MockProcedure* mock = f.getMockProcedure(20, cancellable);
    varnu::IProcedure* proc = openProc(f);
    f.userIgnoreError();
    f.m_RunState.deactivate();
    {
        RunThread runner(proc, f.m_RunState);
        waitForRunAtMock(*mock);
        CPPUNIT_ASSERT(proc->abort(abortTimeoutMs));
        CPPUNIT_ASSERT_MESSAGE("the aborted run ended while the host held its answer",
                               runner.joinWithin(ReachMockMs));
    }
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(f.m_MockCB.m_messages.size()));
    VARNU_ASSERT_EQUAL(AbortCode, static_cast<int>(f.m_MockCB.m_messages[0].code));
    return proc;
}

} // namespace

void ProcedureTest::testAbort()
{
    abortScenario(*this, true, NoDeadline);
}

void ProcedureTest::testAbortWhileNotRunning()
{
    getMockProcedure(10, true);
    varnu::IProcedure* proc = openProc(*this);
    CPPUNIT_ASSERT(!proc->abort(NoDeadline));
}

void ProcedureTest::testAbortTimeOut()
{
    abortScenario(*this, false, 1)->close();
}

void ProcedureTest::testRunAfterAbortShouldBeOK()
{
    varnu::IProcedure* proc = abortScenario(*this, true, NoDeadline);
    m_MockCB.m_messages.clear();
    // The gate is open again: the new run's answer comes after the mock's
    // 20 ms.
    runNoArgs(proc);
    VARNU_ASSERT_EQUAL(0ul, static_cast<unsigned long>(m_MockCB.m_messages.size()));
}

} // namespace duzo4rar
