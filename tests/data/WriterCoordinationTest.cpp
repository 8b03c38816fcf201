// The writes of a multi-dimensional identifier's views against the
// in-process test host: one writer view at a time, reads that wait for the
// host's answers (held at a closed gate), the writer-wait time-out, failed
// flushes, host objects closed while flushes are outstanding, a flush that
// cannot be sent, answers given inline on the sending thread, and the
// refusals a wait met before it failed.
#include "DataTestSupport.h"

#include "data/MultiDimView.h"
#include "sets/ElementSpace.h"
#include "sets/LabelElementSpace.h"
#include "testhost/GateGuard.h"
#include "testhost/MockProcedure.h"
#include "testhost/RunThreadState.h"

#include "CoreImpl.h"
#include "TestSupport.h"

#include <functional>

using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::closeGate;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;

namespace {

const char* const kBudgetFlushTimeOut = "7 Session: Timeout while waiting for flushes to return.";
const char* const kWriterTimeOut = "7 P: Timeout while waiting for flusher to finish flushing.";

DUVE::Status failedStatus(int code, const char* text)
{
    return ErrorTest::makeStatus(1, {{code, text}});
}

} // namespace

class WriterCoordinationTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(WriterCoordinationTest);
    CPPUNIT_TEST(testAlternatingWriterViews);
    CPPUNIT_TEST(testReadWaitsForTheHeldAnswer);
    CPPUNIT_TEST(testWriterWaitTimeOut);
    CPPUNIT_TEST(testFlushErrorReportedByTheNextRead);
    CPPUNIT_TEST(testFlushErrorOfAnotherViewReportedOnce);
    CPPUNIT_TEST(testClosingWhileAFlushIsHeld);
    CPPUNIT_TEST(testFlushThatCannotBeSent);
    CPPUNIT_TEST(testRefusalAfterAReportedSendFailureIsKept);
    CPPUNIT_TEST(testUnsentWritesOfAGoingIdentifierReported);
    CPPUNIT_TEST(testEmptyingAViewSendsTheOtherWriterFirst);
    CPPUNIT_TEST(testInlineAnswers);
    CPPUNIT_TEST(testRetiredViewStaysServedForItsLaterFlush);
    CPPUNIT_TEST(testOwnFailureAfterAWaitThatMetRefusalsReportsBoth);
    CPPUNIT_TEST(testTimeOutAfterAWaitThatMetRefusalsReportsBoth);
    CPPUNIT_TEST(testWriteFailingAfterItsAdmissionMetRefusalsReportsBoth);
    CPPUNIT_TEST_SUITE_END();

public:
    // An operation that first waits for the identifier's other writes goes
    // on when the host refused entries of them, and reports them after its
    // own work. When that work fails too (the host refuses the scalar
    // view's value, the view's or the identifier's empty), both failures
    // reach the call-back, the refusal first: neither is lost. Each road
    // that waits so and then does work of its own has a row.
    void testOwnFailureAfterAWaitThatMetRefusalsReportsBoth()
    {
        const char* const refusal = "1 of 1 entries refused; the first: 'two' at position 0 is not in the set T0";
        const struct {
            const char* what;
            // The refused entries on their way (the other view's writes
            // buffered or sent), and the host set to fail the operation.
            std::function<void(MultiDimAdmin*, RecordingData<3>&, varnu::IDataView* view)> prepare;
            std::function<void(MultiDimAdmin*, varnu::IScalarDataView* scalar, varnu::IDataView* view)> operation;
        } rows[] = {
            {"a scalar view's write",
             [&](MultiDimAdmin* p, RecordingData<3>& mock, varnu::IDataView*) {
                 p->setValue(labels("two", "dos", "tre"), 2.0);
                 mock.status = failedStatus(5, refusal);
                 mock.refuseScalarWrites = true;
             },
             [](MultiDimAdmin*, varnu::IScalarDataView* scalar, varnu::IDataView*) { scalar->setValue(3.5); }},
            {"a scalar view's empty",
             [&](MultiDimAdmin* p, RecordingData<3>& mock, varnu::IDataView*) {
                 p->setValue(labels("two", "dos", "tre"), 2.0);
                 mock.status = failedStatus(5, refusal);
                 mock.refuseScalarWrites = true;
             },
             [](MultiDimAdmin*, varnu::IScalarDataView* scalar, varnu::IDataView*) { scalar->empty(); }},
            {"a view's empty",
             [&](MultiDimAdmin* p, RecordingData<3>& mock, varnu::IDataView* view) {
                 CPPUNIT_ASSERT(view->getCardinality() > 0);
                 p->setValue(labels("two", "dos", "tre"), 2.0);
                 mock.status = failedStatus(5, refusal);
                 mock.children.back()->setDefaultError();
             },
             [](MultiDimAdmin*, varnu::IScalarDataView*, varnu::IDataView* view) { view->empty(); }},
            {"the identifier's empty",
             [&](MultiDimAdmin*, RecordingData<3>& mock, varnu::IDataView* view) {
                 view->setValue(labels("two", "dos", "tre"), 2.0);
                 mock.children.back()->status = failedStatus(5, refusal);
                 // Sent, not awaited: the empty's wait meets the answer.
                 CPPUNIT_ASSERT(view->flush());
                 mock.setDefaultError();
             },
             [](MultiDimAdmin* p, varnu::IScalarDataView*, varnu::IDataView*) { p->empty(); }},
        };
        for (const auto& row : rows) {
            DataTest::ScopedFixture scoped;
            DataTest::DataFixture& f = scoped.fixture;
            f.userIgnoreError();
            RecordingData<3>* mock = nullptr;
            MultiDimAdmin* p = f.openData3D("P", mock);
            varnu::IScalarDataView* scalar = DataTest::scalarView(p, {"one", "dos", "tre"});
            CPPUNIT_ASSERT_MESSAGE(row.what, scalar->getCardinality() > 0);
            varnu::IDataView* view = openFullView(p);
            row.prepare(p, *mock, view);
            row.operation(p, scalar, view);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, (Texts{std::string("5 P: ") + refusal, "666 P: muhahahahahaha"}),
                                         codesAndTexts(f.m_MockCB.m_messages));
            // Reported once: the session's next report has nothing left.
            f.m_MockCB.m_messages.clear();
            mock->status = DUVE::Status();
            for (auto& child : mock->children)
                child->status = DUVE::Status();
            f.m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), codesAndTexts(f.m_MockCB.m_messages));
        }
    }

    // The identifier's earlier writes went in two calls (frames of 4096
    // bytes: 153 and 47 entries): the host refused entries of the first
    // (answered at once) and holds the answer to the second at a closed
    // gate. An operation that waits for them first meets the refusal, keeps
    // it and waits on, and then times out: the refusal was taken from the
    // report state, so the time-out carries it, first. Both reach the
    // call-back in that order, and the next report has nothing left (the
    // refusal is reported once). Each road that waits so has a row.
    void testTimeOutAfterAWaitThatMetRefusalsReportsBoth()
    {
        const std::string refusal = "1 of 153 entries refused; the first: 'one' at position 0 is not in the set T0";
        // Told with the entries the write sent, both calls' (the host's
        // answer counts its own call's).
        const std::string reported = "1 of 200 entries refused; the first: 'one' at position 0 is not in the set T0";
        struct World {
            MultiDimAdmin* p;
            varnu::IDataView* view;
            varnu::IScalarDataView* scalar;
        };
        const struct {
            const char* what;
            // P is the argument of an open procedure, which holds it; the
            // application's close of it is then its last one.
            bool heldByAProcedure;
            // After the cut flush went: entries pending for the operation
            // to send first, if it sends any.
            std::function<void(World&)> prepare;
            std::function<void(World&)> operation;
        } rows[] = {
            {"the identifier's flush", false,
             [](World& w) { w.p->setValue(labels("two", "dos", "tre"), 2.0); },
             [](World& w) { CPPUNIT_ASSERT(!w.p->flush()); }},
            {"a view's write behind the identifier's pending entry", false,
             [](World& w) { w.p->setValue(labels("two", "dos", "tre"), 2.0); },
             [](World& w) { w.view->setValue(labels("three", "dos", "tre"), 3.0); }},
            {"a view's close, its own entry pending", false,
             [](World& w) { w.view->setValue(labels("three", "dos", "tre"), 3.0); },
             [](World& w) { w.view->close(); }},
            {"a view's empty", false, [](World&) {}, [](World& w) { w.view->empty(); }},
            {"the identifier's empty", false, [](World&) {}, [](World& w) { w.p->empty(); }},
            {"a scalar view's write", false, [](World&) {}, [](World& w) { w.scalar->setValue(3.5); }},
            {"a scalar view's empty", false, [](World&) {}, [](World& w) { w.scalar->empty(); }},
            {"the identifier's last close while a procedure holds it", true,
             [](World& w) { w.p->setValue(labels("two", "dos", "tre"), 2.0); },
             [](World& w) { w.p->close(); }},
        };
        for (const auto& row : rows) {
            duzo4rar::RunThreadState held;
            DataTest::ScopedFixture scoped("{\"maxFrameSize\": 4096}");
            DataTest::DataFixture& f = scoped.fixture;
            f.userIgnoreError();
            RecordingData<3>* mock = nullptr;
            World w{nullptr, nullptr, nullptr};
            varnu::IProcedure* procedure = nullptr;
            if (row.heldByAProcedure) {
                mock = f.makeData3D("P");
                f.m_MockSession->addData(mock, &f.m_RunState);
                f.getMockProcedure(0, true)->addArg(mock);
                procedure = f.m_Session->openProcedure("proc");
                CPPUNIT_ASSERT_MESSAGE(row.what, procedure);
                w.p = admin(dynamic_cast<varnu::IMultiDimData*>(procedure->getArgument(0)));
            } else {
                w.p = f.openData3D("P", mock);
                w.view = openFullView(w.p);
                w.scalar = DataTest::scalarView(w.p, {"one", "dos", "tre"});
                CPPUNIT_ASSERT_MESSAGE(row.what, w.scalar->getCardinality() > 0);
            }
            CPPUNIT_ASSERT_MESSAGE(row.what, w.p);
            duzo4rar::GateGuard guard(held);
            guard.joinOnExit(*mock);
            const char* const t0[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
            for (int k = 0; k < 200; ++k)
                w.p->setValue(labels(t0[k % 9], "dos", "tre"), 1.0 * k);
            closeGate(held);
            mock->plannedAnswers.push_back({failedStatus(5, refusal.c_str()), nullptr});
            mock->plannedAnswers.push_back({DUVE::Status(), &held});
            // Sent, not awaited.
            CPPUNIT_ASSERT_MESSAGE(row.what, w.p->flush());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, size_t(2), mock->flushes.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), codesAndTexts(f.m_MockCB.m_messages));
            row.prepare(w);
            // The held answer never comes in time: a closed gate, no race.
            f.setSessionTimeOut(300);

            row.operation(w);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, (Texts{"5 P: " + reported, kWriterTimeOut}),
                                         codesAndTexts(f.m_MockCB.m_messages));

            // Reported once: the late answer is ignored, and the session's
            // next report sends what is left and has nothing to say.
            f.m_MockCB.m_messages.clear();
            held.activate();
            f.setSessionTimeOut(10000);
            f.m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), codesAndTexts(f.m_MockCB.m_messages));
            if (procedure)
                procedure->close();
        }
    }

    // A buffered write through a view first sends the identifier's other
    // writer's entries; that admission waits for the identifier's earlier
    // flush, meets the host's refusal of some of its entries, keeps it and
    // goes on. The write's own step then fails: its buffer's first bytes
    // do not fit the budget, and the budget's flush times out waiting for
    // the admission's answer (held at a closed gate). The refusal was taken
    // from the report state: it is reported with the write's failure,
    // first, and once.
    void testWriteFailingAfterItsAdmissionMetRefusalsReportsBoth()
    {
        const std::string refusal = "1 of 153 entries refused; the first: 'one' at position 0 is not in the set T0";
        const std::string reported = "1 of 200 entries refused; the first: 'one' at position 0 is not in the set T0";
        duzo4rar::RunThreadState held;
        DataTest::ScopedFixture scoped("{\"maxFrameSize\": 4096}");
        DataTest::DataFixture& f = scoped.fixture;
        f.userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = f.openData3D("P", mock);
        varnu::IDataView* view = openFullView(p);
        duzo4rar::GateGuard guard(held);
        guard.joinOnExit(*mock);
        const char* const t0[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        for (int k = 0; k < 200; ++k)
            p->setValue(labels(t0[k % 9], "dos", "tre"), 1.0 * k);
        // Two calls, both answered at once, the first refusing an entry.
        mock->plannedAnswers.push_back({failedStatus(5, refusal.c_str()), nullptr});
        mock->plannedAnswers.push_back({DUVE::Status(), nullptr});
        // Sent, not awaited.
        CPPUNIT_ASSERT(p->flush());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(f.m_MockCB.m_messages));
        // The identifier's own view writes again; the admission sends this
        // entry, whose answer the gate holds.
        p->setValue(labels("two", "dos", "tre"), 2.0);
        closeGate(held);
        mock->plannedAnswers.push_back({DUVE::Status(), &held});
        // Other writes hold the whole budget.
        duzo4rar::Session& session = *f.m_Session;
        SessionTestAccess::setBufferSize(session, SessionTestAccess::config(session).getMaxBufferSize() + 1);
        // The held answer never comes in time: a closed gate, no race.
        f.setSessionTimeOut(300);

        view->setValue(labels("three", "dos", "tre"), 3.0);

        CPPUNIT_ASSERT_EQUAL((Texts{"5 P: " + reported, kBudgetFlushTimeOut}), codesAndTexts(f.m_MockCB.m_messages));
        // Reported once: the session's next report has nothing to say.
        f.m_MockCB.m_messages.clear();
        held.activate();
        SessionTestAccess::setBufferSize(session, 0);
        f.setSessionTimeOut(10000);
        f.m_Session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(f.m_MockCB.m_messages));
    }

    // Every change of writer sends the previous writer's entries first, so
    // the host receives the writes in the order they were made.
    void testAlternatingWriterViews()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IDataView* first = openFullView(p);
        varnu::IDataView* second = openFullView(p);
        duzo4rar::MockBaseData* firstMock = mock->children[0].get();
        duzo4rar::MockBaseData* secondMock = mock->children[1].get();
        m_MockSession->changedData.clear();
        varnu::IDataView* writers[] = {first, second, first, second, second};
        for (varnu::IDataView* view : writers)
            view->setValue(labels("one", "uno", "en"), 1.5);
        // The last writer's entries are still pending; sync sends them.
        CPPUNIT_ASSERT_EQUAL(size_t(3), m_MockSession->changedData.size());
        CPPUNIT_ASSERT_EQUAL(2, bufferOf(second)->getCard());
        p->sync();
        std::vector<duzo4rar::MockBaseData*> order;
        for (const auto& changed : m_MockSession->changedData)
            order.push_back(changed.get());
        CPPUNIT_ASSERT(std::vector<duzo4rar::MockBaseData*>({firstMock, secondMock, firstMock, secondMock}) == order);
        CPPUNIT_ASSERT(mock->flushes.empty());
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
    }

    void testReadWaitsForTheHeldAnswer()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->setValue(labels("one", "uno", "en"), 2.0);
        closeGate(m_RunState);
        duzo4rar::ThreadDelay opener(&m_RunState, 300);
        opener.start();
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        // The read ended only after the gate let the answer through (the
        // opener marks itself done only after that, so its gate is asked).
        CPPUNIT_ASSERT(m_RunState.isOpen());
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        opener.join();
    }

    // With the answer held past the session time-out, the read fails with
    // code 7; the other buffering identifier forgets its outstanding flush
    // too, and the answers that come late change nothing (not even a
    // failure they carry).
    void testWriterWaitTimeOut()
    {
        userIgnoreError();
        RecordingData<3>* pMock = nullptr;
        RecordingData<3>* qMock = nullptr;
        MultiDimAdmin* p = openData3D("P", pMock);
        MultiDimAdmin* q = openData3D("Q", qMock);
        setSessionTimeOut(1000);
        // Written before the gate closes: the domain sets load their
        // contents through it.
        q->setValue(labels("one", "uno", "en"), 3.0);
        p->setValue(labels("one", "uno", "en"), 2.0);
        closeGate(m_RunState);
        qMock->status = failedStatus(5, "late failure of Q");
        CPPUNIT_ASSERT(q->flush());
        qMock->status = DUVE::Status();
        const int requestNr = SessionTestAccess::requestNr(*m_Session);

        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(Texts{kWriterTimeOut}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(requestNr + 1, SessionTestAccess::requestNr(*m_Session));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        CPPUNIT_ASSERT_EQUAL(0, pending(q));

        m_RunState.activate();
        m_MockSession->tearDown();
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(1.0, q->getDouble(labels("one", "uno", "en")));
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
    }

    // The host refused an earlier flush (code 5): the next read reports it,
    // once it read, and answers the host's value all the same.
    void testFlushErrorReportedByTheNextRead()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->setValue(labels("one", "uno", "en"), 2.0);
        mock->status = failedStatus(5, "Error in flushing P");
        // Sent without a wait: nothing to report yet.
        CPPUNIT_ASSERT(p->flush());
        mock->status = DUVE::Status();
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(Texts{"5 P: Error in flushing P"}, codesAndTexts(m_MockCB.m_messages));
        // Reported once: neither the next read nor the session's waiting
        // flush reports it again.
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
    }

    // A view's host object answers its flushes inline: the failure is
    // stored, reported by the next wait of the identifier (here a read
    // through another view), and by no later one.
    void testFlushErrorOfAnotherViewReportedOnce()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IDataView* first = openFullView(p);
        varnu::IDataView* second = openFullView(p);
        mock->children[0]->setDefaultError();
        first->setValue(labels("four", "cuatro", "fyra"), 5.0);
        CPPUNIT_ASSERT_EQUAL(-1, second->getCardinality());
        CPPUNIT_ASSERT_EQUAL(Texts{"666 P: muhahahahahaha"}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(90, second->getCardinality());
        m_Session->updateData(-1);
        p->close();
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
    }

    // Views, and then the identifier, closed while a flush is held: each
    // host object is closed once, after the answer or by the session's
    // time-out, whichever comes first; a later answer closes nothing again.
    // (The host closes a closed identifier's views with it, so the views are
    // closed first, while the identifier stays open.)
    void testClosingWhileAFlushIsHeld()
    {
        const struct {
            const char* what;
            bool timeOut;
        } cases[] = {{"answered", false}, {"timed out", true}};
        for (const auto& c : cases) {
            userIgnoreError();
            RecordingData<3>* mock = nullptr;
            MultiDimAdmin* p = openData3D("P", mock);
            varnu::IDataView* views[] = {openFullView(p), openFullView(p)};
            const std::vector<Common::SmartPtr<duzo4rar::MockBaseData> > viewMocks = mock->children;
            // Sends a write of P whose answer waits at the closed gate.
            const auto holdAFlush = [&] {
                p->setValue(labels("one", "uno", "en"), 2.0);
                closeGate(m_RunState);
                CPPUNIT_ASSERT_MESSAGE(c.what, p->flush());
            };
            // Lets the held answer come, or the session's wait give up first.
            const auto release = [&] {
                if (c.timeOut) {
                    setSessionTimeOut(200);
                    m_Session->updateData(-1);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(
                        c.what, Texts{"7 Session: Timeout while waiting for flushes to return."},
                        codesAndTexts(m_MockCB.m_messages));
                    m_MockCB.m_messages.clear();
                    setSessionTimeOut(10000);
                }
                m_RunState.activate();
                m_MockSession->tearDown();
            };

            holdAFlush();
            for (varnu::IDataView* view : views)
                view->close();
            for (const auto& viewMock : viewMocks)
                CPPUNIT_ASSERT_MESSAGE(c.what, !viewMock->closed);
            release();
            for (const auto& viewMock : viewMocks)
                CPPUNIT_ASSERT_MESSAGE(c.what, viewMock->closed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, mock->closes);

            holdAFlush();
            p->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, mock->closes);
            release();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, mock->closes);
            CPPUNIT_ASSERT_MESSAGE(c.what, m_MockCB.m_messages.empty());
        }
    }

    // The host's transport refuses a flush (here the test host refuses a
    // temporary element number): the admission and the outstanding count
    // are taken back, the entries stay, and the next wait reports code 9.
    void testFlushThatCannotBeSent()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        duzo4rar::LabelElementSpace* s0 =
            dynamic_cast<duzo4rar::LabelElementSpace*>(m_Session->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT(s0->obtainElement("brandnew"));
        varnu::ITuple* tuple = p->createTuple();
        dynamic_cast<duzo4rar::Tuple*>(tuple)->internalGetElement(0)->setElementNr(getStoredElement());
        tuple->getElement(1)->setLabel("uno");
        tuple->getElement(2)->setLabel("en");
        p->setValue(tuple, 4.0);

        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(Texts{"9 P.flushDoubles: flushed temporary numbers"}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        CPPUNIT_ASSERT_EQUAL(1, mainView(p).getBuffer()->getCard());

        // The session's flush realises the label and sends the entry; the
        // failure is not reported a second time.
        mock->status = DUVE::Status();
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(10, mock->flushes.back().tuples[0]);
        tuple->close();
    }

    // A send the transport failed, reported by the read of its identifier,
    // leaves no mark behind it: the next flush, the one of updateData, whose
    // answer refuses an entry, keeps that refusal for updateData's caller as
    // any other, goes on to its change query, and the changed list names
    // the identifier written.
    void testRefusalAfterAReportedSendFailureIsKept()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->setValue(labels("one", "uno", "en"), 4.0);
        mock->failSends = true;
        p->getDouble(labels("two", "dos", "tre"));
        CPPUNIT_ASSERT_EQUAL(Texts{"9 P.flushDoubles: connection to host lost"}, codesAndTexts(m_MockCB.m_messages));
        m_MockCB.m_messages.clear();

        mock->failSends = false;
        const char* const refusal = "1 of 1 entries refused; the first: 'one' at position 0 is not in the set T0";
        mock->status = ErrorTest::makeStatus(1, {{5, refusal}});
        std::vector<varnu::IData*> changed;
        m_Session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(Texts{std::string("5 P: ") + refusal}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT(changed == std::vector<varnu::IData*>{p});
    }

    // Writes still buffered when their identifier goes, whose send fails in
    // the remote layer: each road that gives the identifier back reports
    // the failure to the call-back, once, with code 9 and the transport's
    // text. closeAllData ends at its failed flush and keeps the identifier
    // with its writes, which the next flush sends.
    void testUnsentWritesOfAGoingIdentifierReported()
    {
        userIgnoreError();
        const struct {
            const char* name;
            bool procedureArgument;
            std::function<void(varnu::IVarnuObject* owner)> giveBack;
        } cases[] = {
            {"Own", false, [](varnu::IVarnuObject* p) { p->close(); }},
            {"AllData", false, [this](varnu::IVarnuObject*) { m_Session->closeAllData(); }},
            {"Argument", true, [](varnu::IVarnuObject* procedure) { procedure->close(); }},
        };
        for (const auto& c : cases) {
            RecordingData<3>* mock = makeData3D(c.name);
            varnu::IVarnuObject* owner = nullptr;
            MultiDimAdmin* p = nullptr;
            if (c.procedureArgument) {
                m_MockSession->addData(mock, &m_RunState);
                getMockProcedure(0, true)->addArg(mock);
                varnu::IProcedure* procedure = m_Session->openProcedure("proc");
                CPPUNIT_ASSERT_MESSAGE(c.name, procedure);
                p = admin(dynamic_cast<varnu::IMultiDimData*>(procedure->getArgument(0)));
                owner = procedure;
            } else {
                m_MockSession->addData(mock, &m_RunState);
                p = admin(m_Session->openMultiDim(c.name));
                owner = p;
            }
            CPPUNIT_ASSERT_MESSAGE(c.name, p);
            p->setValue(labels("one", "dos", "tre"), 4.0);
            mock->failSends = true;

            c.giveBack(owner);

            const Texts failure{std::string("9 ") + c.name + ".flushDoubles: connection to host lost"};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, failure, codesAndTexts(m_MockCB.m_messages));
            mock->failSends = false;
            m_Session->updateData(-1);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, failure, codesAndTexts(m_MockCB.m_messages));
            const bool kept = std::string(c.name) == "AllData";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, size_t(kept ? 1 : 0), mock->flushes.size());
            m_MockCB.m_messages.clear();
        }
    }

    // An emptied view whose cardinality was cached as 0 still sends the
    // identifier's other writer first: those writes may land in its part.
    void testEmptyingAViewSendsTheOtherWriterFirst()
    {
        RecordingData<3>* mock = new RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(), "P",
                                                      false, duzo4rar::MockDouble);
        m_MockSession->addData(mock, &m_RunState);
        MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        varnu::IDataView* view = openFullView(p);
        CPPUNIT_ASSERT_EQUAL(0, view->getCardinality());
        p->setValue(labels("one", "uno", "en"), 2.0);
        view->empty();
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(0, mainView(p).getBuffer()->getCard());
        CPPUNIT_ASSERT(!duzo4rar::MultiDimAdminTestAccess::writer(*p));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
    }

    // A host that answers each flush inline, on the sending thread, inside
    // the flush call (run under ThreadSanitizer, this shows the lock order).
    void testInlineAnswers()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock, nullptr);
        varnu::IDataView* view = openFullView(p);
        for (int i = 0; i < 40; ++i) {
            (i % 2 ? view : static_cast<varnu::IDataView*>(p))->setValue(labels("one", "uno", "en"), 1.0 * i);
            if (i % 5 == 0)
                CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        }
        m_Session->updateData(-1);
        view->close();
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(20), mock->flushes.size());
    }

    // A view's flush is answered, and the answer's thread is still on its
    // way out (here: closing a host object that waited for that answer)
    // when the view writes again and closes: the close sends the write and
    // retires the view's call-back object, to be deactivated by the answer
    // that leaves nothing pending. The earlier answer, finishing now, must
    // not take that for its own: deactivated, the object would no longer
    // receive the later answer, and the session would wait for it until
    // its time-out.
    void testRetiredViewStaysServedForItsLaterFlush()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        duzo4rar::RunThreadState closeHeld;
        closeGate(closeHeld);
        mock->scalarCloseGate = &closeHeld;
        varnu::IFilter* filter = DataTest::fixedFilter(p, {"two"});
        varnu::IDataView* two = p->openView(filter);
        filter->close();
        const Common::SmartPtr<duzo4rar::MockBaseData> twoMock = mock->children.back();
        // Its answers come from threads at the fixture's gate.
        twoMock->gate = &m_RunState;
        TULK::ISkeletonObject* twoCallBack = dynamic_cast<TULK::ISkeletonObject*>(twoMock->callBack.get());
        CPPUNIT_ASSERT(twoCallBack && served(twoCallBack));
        varnu::IScalarDataView* scalar = DataTest::scalarView(p, {"one", "uno", "en"});
        varnu::Tuple first;
        first.add("uno").add("en");
        varnu::Tuple second;
        second.add("dos").add("en");

        two->setValue(first, 1.5);
        closeGate(m_RunState);
        CPPUNIT_ASSERT(two->flush());
        // Its host object waits for the flush's answer.
        scalar->close();
        CPPUNIT_ASSERT_EQUAL(0, mock->scalarCloses);
        m_RunState.activate();
        CPPUNIT_ASSERT(TestSupport::waitFor([&] {
            Common::ScopedLock guard(closeHeld.lock);
            return mock->scalarClosesAtGate == 1;
        }));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));

        closeGate(m_RunState);
        two->setValue(second, 2.5);
        two->close();
        CPPUNIT_ASSERT_EQUAL(1, pending(p));
        closeHeld.activate();
        twoMock->joinFirstThreads(1);
        CPPUNIT_ASSERT_EQUAL(1, mock->scalarCloses);
        CPPUNIT_ASSERT_MESSAGE("the retired call-back receives its flush's answer", served(twoCallBack));

        m_RunState.activate();
        twoMock->waitForThreadsToStop();
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_Session));
        CPPUNIT_ASSERT_MESSAGE("deactivated once nothing is pending", !served(twoCallBack));
        CPPUNIT_ASSERT(twoMock->closed);
        m_Session->updateData(-1);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(2), twoMock->flushed.size());
    }

private:
    // Whether the session's core still serves the object (answers reach it).
    bool served(TULK::ISkeletonObject* object) const
    {
        TULK::impl::CoreImpl* core = dynamic_cast<TULK::impl::CoreImpl*>(m_Session->getCore());
        CPPUNIT_ASSERT(core);
        return core->findServed(object->getLocalObjectId()).get() == object;
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(WriterCoordinationTest);
