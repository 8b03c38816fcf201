// Procedures against the in-process test host: opening, arguments, runs and
// their outcomes, time-outs, abort from another thread, answers that belong
// to an earlier run, and a call-back that closes the session from inside a
// failing call.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"
#include "DataTestSupport.h"
#include "TestSupport.h"
#include "UnreadableCall.h"

#include "session/InternalObject.h"
#include "session/ProcedureCallBack.h"
#include "session/ProcedureShared.h"
#include "session/Session.h"
#include "testhost/MockProcedure.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/TestWorld.h"
#include "testhost/UnitBaseTest.h"

#include "TULK/Exceptions.h"
#include "duveIds.h"

#include <functional>
#include <thread>

using duzo4rar::InternalObject;
using duzo4rar::MockProcedure;
using duzo4rar::ProcedureShared;
using duzo4rar::SessionTestAccess;
using duzo4rar::TestWorld;
using ErrorTest::codesAndTexts;
using ErrorTest::RecordingCallBack;

namespace SessionTest {

namespace {

const int kResult = 8;
const char* const kTimeOut = "7 proc: Time out while waiting for procedure to finish.";
const char* const kHostError = "666 proc: muhahahahahaha";
const char* const kWrongCount = "4 proc: Incorrect number of arguments.";

typedef std::vector<std::string> Texts;

InternalObject* internal(varnu::IVarnuObject* object)
{
    return dynamic_cast<InternalObject*>(object);
}

// A procedure mock that answers a cancel on the caller's thread, inside
// cancelRun, so that the answer is in before the session waits for it: the
// mock's own run thread answers at once too, but a loaded machine may hold
// that thread past the session's wait (a run's time-out more). With
// finishOnCancel the run's result answers, otherwise the confirmation.
class CancelAnsweringProcedure : public MockProcedure {
public:
    explicit CancelAnsweringProcedure(duzo4rar::MockSession* session) : MockProcedure(session, 0, true) {}

    int initProcedure(DUVE::IProcedureCallBack* callBack, DUVE::Status& out) override
    {
        m_answers = callBack;
        return MockProcedure::initProcedure(callBack, out);
    }
    void run(const int& requestNr, const std::vector<std::string>& arguments) override
    {
        m_runNr = requestNr;
        m_runResult = result;
        m_runStatus = status;
        MockProcedure::run(requestNr, arguments);
    }
    void cancelRun() override
    {
        // The run's thread goes without a word; the base notes the cancel.
        waitForThreadsToStop();
        const bool finish = finishOnCancel;
        finishOnCancel = false;
        MockProcedure::cancelRun();
        finishOnCancel = finish;
        if (finish)
            m_answers->onProcedureFinished(m_runNr, m_runResult, m_runStatus);
        else
            m_answers->onProcedureCancelled(m_runNr);
    }

private:
    Common::SmartPtr<DUVE::IProcedureCallBack> m_answers;
    int m_runNr = 0;
    int m_runResult = 0;
    DUVE::Status m_runStatus;
};

// A failing call whose call-back closes the session.
struct ClosingCase {
    // The procedure's arguments on the host.
    int arguments;
    // Prepares the host's procedure once the procedure is open.
    std::function<void(MockProcedure&, duzo4rar::RunThreadState& gate)> prepare;
    // Makes the call; true when it returned its neutral value.
    std::function<bool(varnu::IProcedure&)> call;
    const char* message;
};

} // namespace

class ProcedureRunTest : public duzo4rar::UnitBaseTest {
    CPPUNIT_TEST_SUITE(ProcedureRunTest);
    CPPUNIT_TEST(testOpenRunClose);
    CPPUNIT_TEST(testOpenFailures);
    CPPUNIT_TEST(testRunOutcomes);
    CPPUNIT_TEST(testDefaultCallBackExceptions);
    CPPUNIT_TEST(testRefusedRunsSendNothing);
    CPPUNIT_TEST(testNoteDeliveredWithNextFailure);
    CPPUNIT_TEST(testArgumentRefusals);
    CPPUNIT_TEST(testOpenIdentifierIsReusedAsArgument);
    CPPUNIT_TEST(testArgumentOfAnUnknownKind);
    CPPUNIT_TEST(testCloseAllDataForgetsArguments);
    CPPUNIT_TEST(testTimeOut);
    CPPUNIT_TEST(testAbortFromAnotherThread);
    CPPUNIT_TEST(testLateCancelOfEarlierRunIgnored);
    CPPUNIT_TEST(testStaleAnswersIgnored);
    CPPUNIT_TEST(testUnreadableFinishReportEndsTheRun);
    CPPUNIT_TEST(testCloseFromCallBackInFailedRun);
    CPPUNIT_TEST(testCloseFromCallBackInTimedOutRun);
    CPPUNIT_TEST(testCloseFromCallBackInGetArgument);
    CPPUNIT_TEST(testCloseFromCallBackWhenAnArgumentGoes);
    CPPUNIT_TEST(testAllDataAndSessionClosedWhenAnArgumentGoes);
    CPPUNIT_TEST(testTwoArgumentsFailingAsTheyGo);
    CPPUNIT_TEST(testFailedCloseStillUnregisters);
    CPPUNIT_TEST_SUITE_END();

public:
    void testOpenRunClose()
    {
        MockProcedure* mock = getMockProcedure(0, true);
        mock->result = kResult;
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT(proc == m_Session->openProcedure("PROC"));
        CPPUNIT_ASSERT_EQUAL(2, internal(proc)->getUserRefCount());
        CPPUNIT_ASSERT_EQUAL(std::string("proc"), std::string(proc->getName()));
        CPPUNIT_ASSERT_EQUAL(0, proc->getNumberOfArguments());
        CPPUNIT_ASSERT_EQUAL(kResult, proc->run());
        CPPUNIT_ASSERT(!mock->procedureWasStopped());

        proc->close();
        CPPUNIT_ASSERT(!mock->closed);
        // The last reference: closed on the host and unregistered.
        proc->close();
        CPPUNIT_ASSERT(mock->closed);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::procedureCount(*m_Session));

        // The next open asks the host again; the session disposes of what is
        // left open when it closes.
        varnu::IProcedure* again = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(again);
        CPPUNIT_ASSERT(!mock->closed);
        CPPUNIT_ASSERT_EQUAL(kResult, again->run());
    }

    void testOpenFailures()
    {
        userIgnoreError();
        MockProcedure* initRefused = nullptr;
        const struct {
            const char* what;
            std::function<void()> prepare;
            const char* message;
        } cases[] = {
            {"no procedure on the host", [] {}, "9 Session: Procedure proc could not be retrieved."},
            {"the host refuses it",
             [this] {
                 getMockProcedure(0, true);
                 m_MockSession->setDefaultError();
             },
             "666 Session: muhahahahahaha"},
            {"its initialisation fails",
             [&] {
                 initRefused = getMockProcedure(0, true);
                 initRefused->setDefaultError();
             },
             kHostError},
        };
        for (const auto& c : cases) {
            c.prepare();
            CPPUNIT_ASSERT_MESSAGE(c.what, !m_Session->openProcedure("proc"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{c.message}, codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(0), SessionTestAccess::procedureCount(*m_Session));
            m_MockCB.m_messages.clear();
            m_MockSession->status = DUVE::Status();
        }
        // The failed initialisation closed the host's procedure; a new open
        // asks the host again.
        CPPUNIT_ASSERT(initRefused->closed);
        initRefused->status = DUVE::Status();
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT(!initRefused->closed);
        CPPUNIT_ASSERT_EQUAL(0, proc->run());
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
    }

    void testRunOutcomes()
    {
        userIgnoreError();
        // A change on the host that every run's change query must deliver,
        // also after a failed or timed-out run: at once when the host
        // answered the run (its result, or the confirmation of its cancel),
        // otherwise at the next updateData, since a host that did not
        // confirm the cancel in time may still be running it (or hang).
        m_MockSession->addData(TestWorld::makeData2D(m_MockSession.get(), "D"), &m_RunState);
        RecordingData* data = new RecordingData(m_Session, "D");
        m_Session->addLocal(data);
        CancelAnsweringProcedure* mock = new CancelAnsweringProcedure(m_MockSession.get());
        mock->setGate(&m_RunState);
        m_MockSession->setProcedure(mock);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);

        const struct {
            const char* what;
            std::function<void()> prepare;
            int timeoutMs;
            int result;
            Texts messages;
            bool cancelled;
            bool askedByTheRun;
        } cases[] = {
            {"finished", [mock] { mock->result = kResult; }, -1, kResult, {}, false, true},
            {"finished within its time-out", [mock] { mock->result = kResult; }, 60000, kResult, {}, false, true},
            {"failed on the host", [mock] { mock->setDefaultError(); }, -1, 1, {kHostError}, false, true},
            {"failure flag without a message", [mock] { mock->status.flags = 1; }, -1, 1,
             {"9 proc: Host answer reported a failure without a message."}, false, true},
            // The gate holds the result; the mock confirms the cancel before
            // the session waits for the confirmation.
            {"timed out, the cancel confirmed", [this] { m_RunState.deactivate(); }, 1000, 1, {kTimeOut}, true, true},
            // The host ends the run as the cancel comes: its result answers
            // the run as a confirmation would.
            {"timed out, the cancel answered with the result",
             [this, mock] {
                 m_RunState.deactivate();
                 mock->result = kResult;
                 mock->finishOnCancel = true;
             },
             1000, 1, {kTimeOut}, true, true},
            // The session does not wait for the confirmation (which the
            // mock may give at once).
            {"timed out, the cancel not awaited",
             [this] {
                 m_RunState.deactivate();
                 SessionTestAccess::config(*m_Session).setWaitForProcedureCancel(false);
             },
             0, 1, {kTimeOut}, true, false},
        };
        for (const auto& c : cases) {
            c.prepare();
            m_MockSession->setChanged("D");
            const size_t notices = data->versions.size();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.result, proc->run(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                         nullptr, nullptr, nullptr, c.timeoutMs));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.messages, codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, notices + (c.askedByTheRun ? 1 : 0), data->versions.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, !c.askedByTheRun, SessionTestAccess::dirty(*m_Session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.cancelled, mock->procedureWasStopped());
            m_MockCB.m_messages.clear();
            mock->status = DUVE::Status();
            mock->finishOnCancel = false;
            m_RunState.activate();
            SessionTestAccess::config(*m_Session).setWaitForProcedureCancel(true);
            // Nothing written: only a run that left its question asks now.
            m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, notices + 1, data->versions.size());
            CPPUNIT_ASSERT_MESSAGE(c.what, !SessionTestAccess::dirty(*m_Session));
        }
    }

    void testDefaultCallBackExceptions()
    {
        MockProcedure* mock = getMockProcedure(0, true);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        RecordingData* data = new RecordingData(m_Session, "A");
        m_Session->addLocal(data);

        m_RunState.deactivate();
        CPPUNIT_ASSERT_THROW(proc->run(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
                             varnu::CommunicationException);
        m_RunState.activate();
        CPPUNIT_ASSERT_THROW(proc->run(data), varnu::InvalidUseException);
        mock->setDefaultError();
        try {
            proc->run();
            CPPUNIT_FAIL("a failed run returned");
        } catch (const varnu::Exception& e) {
            CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(e.which()));
            CPPUNIT_ASSERT_EQUAL(std::string("proc: muhahahahahaha"), std::string(e.what()));
        }
    }

    void testRefusedRunsSendNothing()
    {
        userIgnoreError();
        MockProcedure* mock = getMockProcedure(0, true);
        mock->addArg(TestWorld::makeData2D(m_MockSession.get(), "argPar"));
        mock->result = kResult;
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT_EQUAL(1, proc->getNumberOfArguments());
        RecordingData* a = new RecordingData(m_Session, "A");
        RecordingData* b = new RecordingData(m_Session, "B");
        m_Session->addLocal(a);
        m_Session->addLocal(b);
        EventLog log;
        // Pending writes: a run flushes them before it sends its request,
        // so a refused run leaves them untouched.
        RecordingBuffers buffers("P", log, m_Session);

        const struct {
            const char* what;
            std::function<int()> run;
            int result;
            const char* message;
        } cases[] = {
            {"no identifier", [&] { return proc->run(); }, 1, kWrongCount},
            {"two identifiers",
             [&] {
                 std::vector<varnu::IData*> two{a, b};
                 return proc->run(two, -1);
             },
             1, kWrongCount},
            {"a null entry",
             [&] {
                 std::vector<varnu::IData*> one{nullptr};
                 return proc->run(one, -1);
             },
             1, "4 proc: Argument 0 is a null pointer."},
            {"a null first pointer", [&] { return proc->run(nullptr, a); }, 1, kWrongCount},
            {"the pointers before the first null", [&] { return proc->run(a, nullptr, b); }, kResult, nullptr},
        };
        for (const auto& c : cases) {
            SessionTestAccess::setBufferSize(*m_Session, 64);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.result, c.run());
            const Texts expected = c.message ? Texts{c.message} : Texts{};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, codesAndTexts(m_MockCB.m_messages));
            const Texts flushed = c.message ? Texts{} : Texts{"buffers:P"};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, flushed, log.take());
            m_MockCB.m_messages.clear();
        }
        SessionTestAccess::setBufferSize(*m_Session, 0);
    }

    void testNoteDeliveredWithNextFailure()
    {
        userIgnoreError();
        MockProcedure* mock = getMockProcedure(0, true);
        mock->result = kResult;
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        // A message without a failure does not fail the run ...
        mock->status.messages.resize(1);
        mock->status.messages[0].code = 5;
        mock->status.messages[0].message = "note";
        CPPUNIT_ASSERT_EQUAL(kResult, proc->run());
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        // ... it comes with the procedure's next failure.
        mock->status = DUVE::Status();
        std::vector<varnu::IData*> one{m_Session->openSet("Integers")};
        CPPUNIT_ASSERT_EQUAL(1, proc->run(one, -1));
        CPPUNIT_ASSERT_EQUAL((Texts{"5 proc: note", kWrongCount}), codesAndTexts(m_MockCB.m_messages));
    }

    void testArgumentRefusals()
    {
        userIgnoreError();
        const struct {
            const char* what;
            int arguments;
            bool hostError;
            int index;
            const char* message;
        } cases[] = {
            {"no arguments", 0, false, 0, "4 proc: Procedure has no arguments."},
            {"no arguments, negative index", 0, false, -1, "4 proc: Procedure has no arguments."},
            {"negative index", 2, false, -1, "4 proc: Argument index out of bounds."},
            {"index past the last", 2, false, 2, "4 proc: Argument index out of bounds."},
            {"the host refuses", 2, true, 0, kHostError},
        };
        for (const auto& c : cases) {
            MockProcedure* mock = getMockProcedure(0, true);
            for (int i = 0; i < c.arguments; ++i)
                mock->addArg(TestWorld::makeData2D(m_MockSession.get(), ("arg" + std::to_string(i)).c_str()));
            varnu::IProcedure* proc = m_Session->openProcedure("proc");
            CPPUNIT_ASSERT_MESSAGE(c.what, proc);
            if (c.hostError)
                mock->setDefaultError();
            CPPUNIT_ASSERT_MESSAGE(c.what, !proc->getArgument(c.index));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{c.message}, codesAndTexts(m_MockCB.m_messages));
            m_MockCB.m_messages.clear();
            proc->close();
        }
    }

    void testOpenIdentifierIsReusedAsArgument()
    {
        varnu::ISetData* integers = m_Session->openSet("Integers");
        CPPUNIT_ASSERT(integers);
        MockProcedure* mock = getMockProcedure(0, true);
        // The host writes the name in its own letter case.
        mock->addArg(TestWorld::makeIntSubSet(m_MockSession.get(), "INTEGERS", false));
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        const size_t registered = SessionTestAccess::dataCount(*m_Session);

        varnu::IData* first = proc->getArgument(0);
        CPPUNIT_ASSERT(first == static_cast<varnu::IData*>(integers));
        CPPUNIT_ASSERT(proc->getArgument(0) == first);
        CPPUNIT_ASSERT_EQUAL(registered, SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(3, internal(integers)->getUserRefCount());
        CPPUNIT_ASSERT_EQUAL(2, internal(integers)->getInternalRefCount());
        std::vector<varnu::IData*> arguments{first};
        CPPUNIT_ASSERT_EQUAL(0, proc->run(arguments, -1));

        // The identifier was open before the procedure asked for it: closing
        // the procedure leaves the application's references alone.
        proc->close();
        CPPUNIT_ASSERT_EQUAL(3, internal(integers)->getUserRefCount());
        CPPUNIT_ASSERT_EQUAL(1, internal(integers)->getInternalRefCount());
        CPPUNIT_ASSERT(m_Session->openSet("integers") == integers);
    }

    void testArgumentOfAnUnknownKind()
    {
        userIgnoreError();
        MockProcedure* mock = getMockProcedure(0, true);
        duzo4rar::MockData<2>* argument = TestWorld::makeData2D(m_MockSession.get(), "odd");
        argument->remoteType = static_cast<duzo4rar::RemoteDataType>(12);
        mock->addArg(argument);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        const size_t registered = SessionTestAccess::dataCount(*m_Session);
        CPPUNIT_ASSERT(!proc->getArgument(0));
        CPPUNIT_ASSERT_EQUAL(Texts{"9 Session: Unexpected identifier type: 12 for identifier odd."},
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(registered, SessionTestAccess::dataCount(*m_Session));
    }

    void testCloseAllDataForgetsArguments()
    {
        userIgnoreError();
        EventLog log;
        RecordingData* before = new RecordingData(m_Session, "Arg", &log);
        m_Session->addLocal(before);
        MockProcedure* mock = getMockProcedure(0, true);
        mock->addArg(TestWorld::makeData2D(m_MockSession.get(), "Arg"));
        mock->result = kResult;
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT(proc->getArgument(0) == before);

        // The application holds the argument getArgument gave: it stays,
        // ended, until that reference is given back.
        m_Session->closeAllData();
        CPPUNIT_ASSERT_EQUAL(Texts(), log.take());
        before->close();
        CPPUNIT_ASSERT_EQUAL((Texts{"told:Arg", "deleted:Arg"}), log.take());

        // The procedure stays usable and asks the host again; nothing of it
        // refers to the deleted identifier (the sanitizer build checks).
        CPPUNIT_ASSERT_EQUAL(1, proc->getNumberOfArguments());
        RecordingData* after = new RecordingData(m_Session, "Arg");
        m_Session->addLocal(after);
        CPPUNIT_ASSERT(proc->getArgument(0) == after);
        std::vector<varnu::IData*> arguments{after};
        CPPUNIT_ASSERT_EQUAL(kResult, proc->run(arguments, -1));
        proc->close();
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
    }

    void testTimeOut()
    {
        userIgnoreError();
        MockProcedure* mock = getMockProcedure(10, true);
        m_RunState.deactivate();
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        std::vector<varnu::IData*> none;
        CPPUNIT_ASSERT_EQUAL(1, proc->run(none, 1));
        CPPUNIT_ASSERT_EQUAL(Texts{kTimeOut}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->procedureWasStopped());
    }

    void testAbortFromAnotherThread()
    {
        userIgnoreError();
        MockProcedure* mock = getMockProcedure(0, true);
        mock->result = kResult;
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        // Without a run abort changes nothing.
        CPPUNIT_ASSERT(!proc->abort());

        // The run has no deadline and the gate holds its answer: only abort
        // ends it. Abort answers true once the run is in progress.
        m_RunState.deactivate();
        int result = 0;
        std::thread runner([&] { result = proc->run(); });
        const bool aborted = TestSupport::waitFor([&] { return proc->abort(); });
        runner.join();
        CPPUNIT_ASSERT(aborted);
        CPPUNIT_ASSERT_EQUAL(1, result);
        CPPUNIT_ASSERT_EQUAL(Texts{"3 proc: Procedure was aborted."}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->procedureWasStopped());

        // Over: abort finds no run, and the next run is not affected.
        CPPUNIT_ASSERT(!proc->abort());
        m_RunState.activate();
        m_MockCB.m_messages.clear();
        CPPUNIT_ASSERT_EQUAL(kResult, proc->run());
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
    }

    void testLateCancelOfEarlierRunIgnored()
    {
        userIgnoreError();
        SessionTestAccess::config(*m_Session).setWaitForProcedureCancel(false);
        // Each run's answer comes after 200 ms; the first run gives up after
        // 1 ms and asks for a cancel, which the host confirms only when the
        // second run has begun (the host ends the earlier run's thread before
        // it starts the next).
        MockProcedure* mock = getMockProcedure(200, true);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        std::vector<varnu::IData*> none;
        CPPUNIT_ASSERT_EQUAL(1, proc->run(none, 1));
        mock->result = 42;
        CPPUNIT_ASSERT_EQUAL(42, proc->run(none, -1));
        CPPUNIT_ASSERT_EQUAL(Texts{kTimeOut}, codesAndTexts(m_MockCB.m_messages));
    }

    void testStaleAnswersIgnored()
    {
        Common::SmartPtr<ProcedureShared> shared(
            new ProcedureShared(m_Session, "proc", m_Session->getUserCallBackSlot()));
        CPPUNIT_ASSERT_EQUAL(1, shared->prepareNewRun());
        CPPUNIT_ASSERT_EQUAL(2, shared->prepareNewRun());
        shared->finished(1, 7, failedStatus(5, "old failure"));
        shared->cancelled(1);
        int result = -5;
        CPPUNIT_ASSERT_EQUAL(ProcedureShared::TimedOut, shared->waitForFinish(0, result));
        CPPUNIT_ASSERT_EQUAL(-5, result);
        CPPUNIT_ASSERT(!shared->hasError());
        CPPUNIT_ASSERT(!shared->waitForCancel(0));

        shared->finished(2, 42, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(ProcedureShared::Finished, shared->waitForFinish(-1, result));
        CPPUNIT_ASSERT_EQUAL(42, result);
        CPPUNIT_ASSERT(!shared->abort());

        // A failure reported for a run that has ended does not fail the next.
        shared->finished(2, 3, failedStatus(5, "late failure"));
        CPPUNIT_ASSERT(shared->hasError());
        CPPUNIT_ASSERT_EQUAL(3, shared->prepareNewRun());
        CPPUNIT_ASSERT(!shared->hasError());
        CPPUNIT_ASSERT(shared->abort());
    }

    // A finish report the transport cannot read (a message the session's
    // encoding cannot hold) ends the waiting run at once, failed with code 9
    // and the transport's reason; the exception goes on to the transport.
    // One of an earlier run changes nothing.
    void testUnreadableFinishReportEndsTheRun()
    {
        Common::SmartPtr<ProcedureShared> shared(
            new ProcedureShared(m_Session, "proc", m_Session->getUserCallBackSlot()));
        Common::SmartPtr<duzo4rar::ProcedureCallBack> callBack(new duzo4rar::ProcedureCallBack(shared.get()));
        const int onProcedureFinished = DUVE::ProcedureCallBackIds::Method::Info::onProcedureFinished.id;
        const std::string reason = "received string cannot be converted from UTF-8 to ISO-8859-1";
        CPPUNIT_ASSERT_EQUAL(1, shared->prepareNewRun());
        CPPUNIT_ASSERT_EQUAL(2, shared->prepareNewRun());

        TestSupport::UnreadableCall earlier({1}, reason);
        CPPUNIT_ASSERT_THROW(callBack->notifyPacket(onProcedureFinished, earlier), TULK::RuntimeException);
        int result = -5;
        CPPUNIT_ASSERT_EQUAL(ProcedureShared::TimedOut, shared->waitForFinish(0, result));
        CPPUNIT_ASSERT(!shared->hasError());

        CPPUNIT_ASSERT_EQUAL(3, shared->prepareNewRun());
        TestSupport::UnreadableCall current({3}, reason);
        CPPUNIT_ASSERT_THROW(callBack->notifyPacket(onProcedureFinished, current), TULK::RuntimeException);
        // Ample room: the report ended the run already.
        CPPUNIT_ASSERT_EQUAL(ProcedureShared::Finished, shared->waitForFinish(60000, result));
        CPPUNIT_ASSERT_EQUAL(-1, result);
        CPPUNIT_ASSERT_EQUAL(Texts{"9 proc: " + reason},
                             codesAndTexts(internalMessages([&] { shared->handleMessages(); })));
    }

    // The call-back closes the session, and so deletes the procedure, inside
    // the failing call; the sanitizer build checks that nothing is used
    // afterwards.
    void testCloseFromCallBackInFailedRun()
    {
        closeFromCallBack({0, [](MockProcedure& mock, duzo4rar::RunThreadState&) { mock.setDefaultError(); },
                           [](varnu::IProcedure& proc) { return proc.run() == 1; }, "proc: muhahahahahaha"});
    }

    void testCloseFromCallBackInTimedOutRun()
    {
        closeFromCallBack({0, [](MockProcedure&, duzo4rar::RunThreadState& gate) { gate.deactivate(); },
                           [](varnu::IProcedure& proc) {
                               std::vector<varnu::IData*> none;
                               return proc.run(none, 0) == 1;
                           },
                           "proc: Time out while waiting for procedure to finish."});
    }

    void testCloseFromCallBackInGetArgument()
    {
        closeFromCallBack({1, [](MockProcedure& mock, duzo4rar::RunThreadState&) { mock.setDefaultError(); },
                           [](varnu::IProcedure& proc) { return proc.getArgument(0) == nullptr; },
                           "proc: muhahahahahaha"});
    }

    // The procedure goes alone and takes the argument it made with it; the
    // argument's insert fails to flush as it goes, and the call-back that
    // receives the failure closes the session, which deletes every
    // procedure and identifier still registered: the procedure's close must
    // touch neither itself nor the session afterwards.
    void testCloseFromCallBackWhenAnArgumentGoes()
    {
        // Held here: the host's session lets it go when the session closes.
        Common::SmartPtr<duzo4rar::MockData<1> > host;
        varnu::IProcedure* proc = openWithFailingArgument(*getMockProcedure(0, true), host);
        userCloseSessionOnError();
        proc->close();
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCallBackSessionClose.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(m_MockCallBackSessionClose.m_messages[0].code));
        CPPUNIT_ASSERT(host->closed);
    }

    // As above, but the call-back closes all data first and then the
    // session, and the procedure's own close on the host fails afterwards,
    // as it does once the connection is gone: the procedure finishes its
    // destruction without reaching the deleted session, and nothing is
    // left to report its own failure to.
    void testAllDataAndSessionClosedWhenAnArgumentGoes()
    {
        // Held here: the host's session lets them go when the session closes.
        Common::SmartPtr<MockProcedure> mock(getMockProcedure(0, true));
        Common::SmartPtr<duzo4rar::MockData<1> > host;
        varnu::IProcedure* proc = openWithFailingArgument(*mock, host);
        mock->failClose = true;
        RecordingCallBack closing(m_Session, RecordingCallBack::CloseAllDataThenSession, false);
        m_Session->setCallBack(&closing);
        // Closed by the call-back.
        m_Session = nullptr;
        proc->close();
        CPPUNIT_ASSERT_EQUAL(1, closing.calls);
        CPPUNIT_ASSERT_EQUAL(Texts{"666 Session: muhahahahahaha"}, codesAndTexts(closing.received));
        CPPUNIT_ASSERT(mock->closed);
    }

    // Both arguments the procedure made fail as they go: the first's writes
    // cannot be sent, the host refuses the second's insert. Each failure
    // reaches the call-back once; the caller gets the first, with its own
    // code and text, not the call-back's exception wrapped.
    void testTwoArgumentsFailingAsTheyGo()
    {
        initDomainSets3D();
        MockProcedure* mock = getMockProcedure(0, true);
        DataTest::RecordingData<3>* writes = new DataTest::RecordingData<3>(
            duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(), "W", false, duzo4rar::MockDouble);
        Common::SmartPtr<duzo4rar::MockData<3> > world(TestWorld::makeData3D(m_MockSession.get(), "W", false));
        writes->coordinates = world->coordinates;
        writes->values = world->values;
        mock->addArg(writes);
        Common::SmartPtr<duzo4rar::MockData<1> > hostB(TestWorld::makeIntSubSet(m_MockSession.get(), "SubB", false));
        mock->addArg(hostB.get());
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::IMultiDimData* w = dynamic_cast<varnu::IMultiDimData*>(proc->getArgument(0));
        varnu::ISetData* b = dynamic_cast<varnu::ISetData*>(proc->getArgument(1));
        CPPUNIT_ASSERT(w && b);
        varnu::Tuple at;
        at.add("one").add("dos").add("tre");
        w->setValue(at, 4.0);
        b->add(16);
        writes->failSends = true;
        hostB->status = ErrorTest::makeStatus(1, {{55, "second"}});
        RecordingCallBack throwing(m_Session, RecordingCallBack::CloseNothing, true);
        m_Session->setCallBack(&throwing);
        ErrorTest::CallBackRestore restore{m_Session, &m_MockCB};

        int code = 0;
        std::string text;
        try {
            proc->close();
        } catch (const varnu::Exception& e) {
            code = static_cast<int>(e.which());
            text = e.what();
        }
        CPPUNIT_ASSERT_EQUAL((Texts{"9 W.flushDoubles: connection to host lost", "55 Session: second"}),
                             codesAndTexts(throwing.received));
        CPPUNIT_ASSERT_EQUAL(9, code);
        CPPUNIT_ASSERT_EQUAL(std::string("W.flushDoubles: connection to host lost"), text);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::procedureCount(*m_Session));
    }

    // An argument fails as the procedure closes, under the default
    // call-back: the procedure still leaves the session and is deleted
    // before the exception leaves close(); the next open asks the host
    // again and gives a working procedure.
    void testFailedCloseStillUnregisters()
    {
        Common::SmartPtr<duzo4rar::MockData<1> > hostA;
        Common::SmartPtr<duzo4rar::MockData<1> > hostB;
        varnu::IProcedure* proc = openWithSubsetArguments(hostA, hostB);
        hostA->setDefaultError();
        CPPUNIT_ASSERT_THROW(proc->close(), varnu::Exception);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::procedureCount(*m_Session));

        // The host's objects were closed with them; made usable again.
        hostA->status = DUVE::Status();
        hostA->closed = false;
        hostB->closed = false;
        varnu::IProcedure* again = m_Session->openProcedure("proc");
        // A new object, which may well take the deleted one's address.
        CPPUNIT_ASSERT(again);
        CPPUNIT_ASSERT_EQUAL(2, again->getNumberOfArguments());
        std::vector<varnu::IData*> arguments{again->getArgument(0), again->getArgument(1)};
        CPPUNIT_ASSERT(arguments[0] && arguments[1]);
        CPPUNIT_ASSERT_EQUAL(0, again->run(arguments, -1));
    }

private:
    // The procedure of mock with one argument, the subset "SubArg" of the
    // integers (host) that it made, holding an insert that the host refuses
    // when the argument goes.
    varnu::IProcedure* openWithFailingArgument(MockProcedure& mock, Common::SmartPtr<duzo4rar::MockData<1> >& host)
    {
        host = TestWorld::makeIntSubSet(m_MockSession.get(), "SubArg", false);
        mock.addArg(host.get());
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::ISetData* argument = dynamic_cast<varnu::ISetData*>(proc->getArgument(0));
        CPPUNIT_ASSERT(argument);
        argument->add(14);
        host->setDefaultError();
        return proc;
    }
    // A procedure with the subsets "SubA" and "SubB" of the integers as its
    // arguments, both made by it; "SubA" holds a pending insert.
    varnu::IProcedure* openWithSubsetArguments(Common::SmartPtr<duzo4rar::MockData<1> >& hostA,
                                               Common::SmartPtr<duzo4rar::MockData<1> >& hostB)
    {
        MockProcedure* mock = getMockProcedure(0, true);
        hostA = TestWorld::makeIntSubSet(m_MockSession.get(), "SubA", false);
        hostB = TestWorld::makeIntSubSet(m_MockSession.get(), "SubB", false);
        mock->addArg(hostA.get());
        mock->addArg(hostB.get());
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::ISetData* a = dynamic_cast<varnu::ISetData*>(proc->getArgument(0));
        CPPUNIT_ASSERT(a && proc->getArgument(1));
        a->add(14);
        return proc;
    }

    void closeFromCallBack(const ClosingCase& c)
    {
        MockProcedure* mock = getMockProcedure(0, true);
        for (int i = 0; i < c.arguments; ++i)
            mock->addArg(TestWorld::makeData2D(m_MockSession.get(), "arg"));
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        userCloseSessionOnError();
        c.prepare(*mock, m_RunState);
        CPPUNIT_ASSERT(c.call(*proc));
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCallBackSessionClose.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(std::string(c.message), m_MockCallBackSessionClose.m_messages[0].text);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ProcedureRunTest);

} // namespace SessionTest
