// The test host's procedure: runs answered from a thread held by a gate,
// cancelled, or ended without an answer.
#include "testhost/FlushAllErrorCases.h"
#include "MockCallBacks.h"
#include "testhost/MockData.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <thread>

using namespace duzo4rar;
using mocktest::ProcedureAnswer;
using mocktest::ProcedureCallBack;
using mocktest::message;
using mocktest::sameMessages;

// Drives a MockProcedure through its public calls and checks what reaches the call-back. Each test
// builds the procedure with makeProcedure, which hands it the gate and the call-back, and then
// starts runs whose answers the call-back collects from another thread. Closing the gate before a
// run holds that run, so that a cancel, a second run or a close is sure to meet it unfinished.
// Answers arrive asynchronously, so the tests wait for them before they look at their contents.
class MockProcedureTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MockProcedureTest);
    CPPUNIT_TEST(testRunFinishesWithResultAndStatus);
    CPPUNIT_TEST(testCancelAnswersHeldRun);
    CPPUNIT_TEST(testCancelIgnoredWhenNotCancellable);
    CPPUNIT_TEST(testNewRunEndsPreviousWithoutAnswer);
    CPPUNIT_TEST(testNewRunLetsPreviousAnswerFirst);
    CPPUNIT_TEST(testCloseEndsRunAndMarksAnswers);
    CPPUNIT_TEST(testInitAndArguments);
    CPPUNIT_TEST(testRunsReachingTheMock);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        m_callBack = new ProcedureCallBack();
    }

    void tearDown() override
    {
        // The gate opens first because a test may leave a run held at it, as
        // testCancelAnswersHeldRun does with run 5; waiting for the threads could otherwise last
        // until something else ends that run.
        m_gate.activate();
        if (m_procedure)
            m_procedure->waitForThreadsToStop();
        // The procedure is let go before the call-back and the session, both of which it was given
        // as bare pointers.
        m_procedure = nullptr;
        m_callBack = nullptr;
        m_session = nullptr;
    }

    void testRunFinishesWithResultAndStatus()
    {
        makeProcedure(0, false);
        m_procedure->result = 42;
        m_procedure->run(3, {"a"});
        ProcedureAnswer answer = waitForAnswer();
        CPPUNIT_ASSERT(!answer.cancelled);
        CPPUNIT_ASSERT_EQUAL(3, answer.requestNr);
        CPPUNIT_ASSERT_EQUAL(42, answer.result);
        CPPUNIT_ASSERT_EQUAL(0, answer.status.flags);

        m_procedure->setDefaultError();
        m_procedure->run(4, {});
        // waitForAnswer would return at once here with the answer to run 3, so the wait is for a
        // count of 2.
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->answers.size() == 2; }));
        CPPUNIT_ASSERT(sameMessages(m_callBack->answers.get()[1].status, {message(666, "muhahahahahaha")}));
    }

    void testCancelAnswersHeldRun()
    {
        makeProcedure(0, true);
        closeGate();
        m_procedure->run(4, {});
        // The gate stays closed, so the answer below can only come from the cancel waking the held
        // run.
        m_procedure->cancelRun();
        ProcedureAnswer answer = waitForAnswer();
        CPPUNIT_ASSERT(answer.cancelled);
        CPPUNIT_ASSERT_EQUAL(4, answer.requestNr);
        CPPUNIT_ASSERT(m_procedure->procedureWasStopped());
        // A new run starts unstopped.
        m_procedure->run(5, {});
        CPPUNIT_ASSERT(!m_procedure->procedureWasStopped());
    }

    void testCancelIgnoredWhenNotCancellable()
    {
        makeProcedure(0, false);
        closeGate();
        m_procedure->run(5, {});
        m_procedure->cancelRun();
        CPPUNIT_ASSERT(!m_procedure->procedureWasStopped());
        // The run is still held at the closed gate.
        Common::PlatformThread::Sleep(20);
        // Zero answers after the pause shows only that none came in that time, so a slow machine
        // cannot make this check fail.
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->answers.size());
        m_gate.activate();
        ProcedureAnswer answer = waitForAnswer();
        CPPUNIT_ASSERT(!answer.cancelled);
        CPPUNIT_ASSERT_EQUAL(5, answer.requestNr);
    }

    void testNewRunEndsPreviousWithoutAnswer()
    {
        makeProcedure(0, true);
        closeGate();
        m_procedure->run(1, {});
        m_procedure->run(2, {});
        m_gate.activate();
        waitForAnswer();
        // The threads are joined before the count, so that a stray answer from run 1 would be in
        // the list by then.
        m_procedure->waitForThreadsToStop();
        std::vector<ProcedureAnswer> answers = m_callBack->answers.get();
        CPPUNIT_ASSERT_EQUAL(size_t(1), answers.size());
        CPPUNIT_ASSERT_EQUAL(2, answers[0].requestNr);
        CPPUNIT_ASSERT(!answers[0].cancelled);
    }

    // With answerEarlierRunFirst the held run answers, with its own result,
    // before the new run's thread exists.
    void testNewRunLetsPreviousAnswerFirst()
    {
        makeProcedure(0, false);
        m_procedure->answerEarlierRunFirst = true;
        closeGate();
        m_procedure->result = 7;
        m_procedure->run(1, {});
        // Run 1 is still held when the result changes, yet it must answer 7: a run keeps the
        // result that was set when it started, and 42 belongs to run 2.
        m_procedure->result = 42;
        m_procedure->run(2, {});
        // Run 1's answer was made inside run 2's call, so it is there now,
        // and first.
        CPPUNIT_ASSERT(m_callBack->answers.size() >= 1);
        // The test does not open the gate itself, so run 2's answer relies on its own call having
        // let both runs through.
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->answers.size() == 2; }));
        std::vector<ProcedureAnswer> answers = m_callBack->answers.get();
        CPPUNIT_ASSERT_EQUAL(1, answers[0].requestNr);
        CPPUNIT_ASSERT_EQUAL(7, answers[0].result);
        CPPUNIT_ASSERT_EQUAL(2, answers[1].requestNr);
        CPPUNIT_ASSERT_EQUAL(42, answers[1].result);
    }

    void testCloseEndsRunAndMarksAnswers()
    {
        makeProcedure(0, true);
        closeGate();
        m_procedure->run(1, {});
        m_procedure->close();
        CPPUNIT_ASSERT(m_procedure->closed);
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->answers.size());

        // Runs of a closed mock report the closed error, one more per run.
        m_procedure->run(2, {});
        // Run 3 ends run 2 without an answer, but run 2 has already left its closed error in the
        // mock's status. The single answer therefore carries two messages, one for each run made
        // after the close.
        m_procedure->run(3, {});
        m_gate.activate();
        ProcedureAnswer answer = waitForAnswer();
        m_procedure->waitForThreadsToStop();
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_callBack->answers.size());
        CPPUNIT_ASSERT_EQUAL(3, answer.requestNr);
        CPPUNIT_ASSERT_EQUAL(1, answer.status.flags);
        CPPUNIT_ASSERT_EQUAL(size_t(2), answer.status.messages.size());
        CPPUNIT_ASSERT_EQUAL(6, answer.status.messages[1].code);
        DUVE::Status status;
        // The 0 is the number of arguments, as none was added; that the mock is closed shows only
        // in the status.
        CPPUNIT_ASSERT_EQUAL(0, m_procedure->initProcedure(m_callBack.get(), status));
        CPPUNIT_ASSERT_EQUAL(std::string("Incorrect Handle"), status.messages.back().message);
    }

    void testInitAndArguments()
    {
        makeProcedure(0, false);
        m_procedure->addArg(new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", false, MockDouble));
        m_procedure->addArg(new MockScalar(RemoteStringScalar, m_session.get(), "text", false, DUVE::Value("x")));
        m_procedure->addArg(createMockSubSet(m_session.get(), "T0", 0, nullptr, "S0", false, RemoteLabelSubSet));
        DUVE::Status status;
        CPPUNIT_ASSERT_EQUAL(3, m_procedure->initProcedure(m_callBack.get(), status));
        int type = 0;
        std::string name;
        DUVE::IData* argument = m_procedure->getArgument(1, type, name, status);
        CPPUNIT_ASSERT(argument != nullptr);
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(RemoteStringScalar), type);
        CPPUNIT_ASSERT_EQUAL(std::string("text"), name);
        // Positions count from 0, so 3 is one past the last of the three arguments. The answer is
        // null, and name keeps the text from the call before.
        CPPUNIT_ASSERT(m_procedure->getArgument(3, type, name, status) == nullptr);
        CPPUNIT_ASSERT_EQUAL(std::string("text"), name);
    }

    // A thread waiting for a run is released by the run from another thread;
    // the wait gives up at its deadline when no run comes.
    void testRunsReachingTheMock()
    {
        makeProcedure(0, true);
        closeGate();
        CPPUNIT_ASSERT(m_procedure->currentThread() == nullptr);
        CPPUNIT_ASSERT(!m_procedure->waitForRuns(1, 1));
        bool reached = false;
        // The waiter may get to waitForRuns before or after the run is made, and either order must
        // give true. The long deadline only bounds a failure, and the join lets reached be read
        // afterwards without a lock.
        std::thread waiter([&] { reached = m_procedure->waitForRuns(1, 60000); });
        m_procedure->run(1, {});
        waiter.join();
        CPPUNIT_ASSERT(reached);
        CPPUNIT_ASSERT(m_procedure->currentThread() != nullptr);
        CPPUNIT_ASSERT(!m_procedure->waitForRuns(2, 1));
        // The held run answers once cancelled.
        m_procedure->currentThread()->cancel();
        CPPUNIT_ASSERT(waitForAnswer().cancelled);
    }

private:
    void makeProcedure(int delayMs, bool cancellable)
    {
        m_procedure = new MockProcedure(m_session.get(), delayMs, cancellable);
        // Gate and call-back must both be in place before the first run, since the one may hold it
        // and the other receives its answer.
        m_procedure->setGate(&m_gate);
        DUVE::Status status;
        m_procedure->initProcedure(m_callBack.get(), status);
    }

    void closeGate()
    {
        // Run threads share the flag with the test, so it is changed under the gate's own lock.
        Common::ScopedLock guard(m_gate.lock);
        m_gate.open = false;
    }

    // Returns the newest answer as soon as there is at least one. It suits a test's first answer
    // only: with one already collected, a later call does not wait for another.
    ProcedureAnswer waitForAnswer()
    {
        size_t before = 0;
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return (before = m_callBack->answers.size()) > 0; }));
        return m_callBack->answers.get().back();
    }

    // Declared first and so destroyed last, because the procedure holds its address.
    RunThreadState m_gate;
    Common::SmartPtr<MockSession> m_session;
    Common::SmartPtr<ProcedureCallBack> m_callBack;
    Common::SmartPtr<MockProcedure> m_procedure;
};

CPPUNIT_TEST_SUITE_REGISTRATION(MockProcedureTest);
