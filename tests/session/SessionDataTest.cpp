// The session's close and its procedures with the library's own identifiers
// (multi-dimensional identifiers with write buffers, scalars) against the
// in-process test host: what is left in write buffers reaches the host before
// its objects are closed, a failing flush is reported with the other failures
// of close, and procedure arguments share the session's registry with the
// identifiers the application opens.
#include "DataTestSupport.h"

#include "CollectingCallBack.h"

#include "session/InternalObject.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockProcedure.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using DataTest::codesAndTexts;
using DataTest::Texts;
using duzo4rar::InternalObject;
using duzo4rar::MockProcedure;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

namespace {

const char* const kHostError = "muhahahahahaha";

InternalObject* internal(varnu::IVarnuObject* object)
{
    return dynamic_cast<InternalObject*>(object);
}

// A three-dimensional double mock that also notes, for every value flush,
// whether the host had closed it or its session by then.
class ClosingWatch : public DataTest::RecordingData<3> {
public:
    ClosingWatch(duzo4rar::MockSession* session, const char* name)
        : DataTest::RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, session, name, false, duzo4rar::MockDouble)
    {
    }
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override
    {
        closedAtFlush.push_back(closed || session->closed);
        DataTest::RecordingData<3>::flushDoubles(requestNr, tuples, values);
    }

    std::vector<bool> closedAtFlush;
};

// A procedure mock that notes the argument names of every run that arrives,
// changes the named identifiers on the host, as a run of the project would,
// and calls onRun, before it runs as the procedure mock does.
class WatchingProcedure : public MockProcedure {
public:
    WatchingProcedure(duzo4rar::MockSession* session, duzo4rar::RunThreadState* gate)
        : MockProcedure(session, 0, true), m_session(session)
    {
        setGate(gate);
    }
    void run(const int& requestNr, const std::vector<std::string>& arguments) override
    {
        runArguments.push_back(arguments);
        for (const char* name : changes)
            m_session->setChanged(name);
        if (onRun)
            onRun();
        MockProcedure::run(requestNr, arguments);
    }

    std::vector<const char*> changes;
    std::function<void()> onRun;
    std::vector<std::vector<std::string> > runArguments;

private:
    duzo4rar::MockSession* m_session;
};

// The values of every flush the mock received, in order.
std::vector<double> flushedValues(const DataTest::RecordingData<3>& mock)
{
    std::vector<double> values;
    for (const DataTest::Flush& flush : mock.flushes)
        values.insert(values.end(), flush.doubles.begin(), flush.doubles.end());
    return values;
}

} // namespace

class SessionDataTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(SessionDataTest);
    CPPUNIT_TEST(testCloseSendsBufferedValuesFirst);
    CPPUNIT_TEST(testCloseWithFailingFlushUnderEachCallBack);
    CPPUNIT_TEST(testCloseWithUnansweredFlush);
    CPPUNIT_TEST(testCloseAllDataClosesAfterARefusedEntry);
    CPPUNIT_TEST(testTimedOutCloseAllDataKeepsWhatStaysOpen);
    CPPUNIT_TEST(testHeldObjectsOutliveCloseAllData);
    CPPUNIT_TEST(testNewArgumentIsRegisteredAndShared);
    CPPUNIT_TEST(testCloseAllDataLeavesNoDeletedArgument);
    CPPUNIT_TEST(testArgumentFailingAsTheProcedureCloses);
    CPPUNIT_TEST(testRunFlushesArgumentsFirst);
    CPPUNIT_TEST(testRunWithFailingFlushSendsNothing);
    CPPUNIT_TEST(testChangedArgumentsReportedByUpdateData);
    CPPUNIT_TEST_SUITE_END();

public:
    // Values left in the write buffers of views reach the host while its
    // objects are open (a flush to a closed host object would fail); nothing
    // fails.
    void testCloseSendsBufferedValuesFirst()
    {
        userIgnoreError();
        const Pending pending = writeAndKeepBuffered();

        closeOwnSession();

        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL((std::vector<double>{2.5, 3.5}), flushedValues(*pending.p));
        CPPUNIT_ASSERT_EQUAL(std::vector<bool>{false}, pending.p->closedAtFlush);
        CPPUNIT_ASSERT_EQUAL(1, pending.qView().flushCount);
        CPPUNIT_ASSERT(m_MockSession->closed);
        // Every client object that held a host object is gone.
        CPPUNIT_ASSERT_EQUAL(1, pending.p->getRefCount());
        CPPUNIT_ASSERT_EQUAL(1, pending.qView().getRefCount());
    }

    // The flush of the buffered writes fails and so does the host's close:
    // both messages reach the call-back in one call, and the session with
    // every object made through it is deleted, whether the call-back
    // returns, closes the session again from inside, or throws.
    void testCloseWithFailingFlushUnderEachCallBack()
    {
        // Counts its calls; the closing call-back would close a deleted
        // session on a second call (the sanitizer build checks).
        TestSupport::CollectingCallBack collecting;
        const struct {
            const char* what;
            std::function<void()> install;
            bool throws;
            const std::vector<varnu::VarnuMessage>* received;
        } cases[] = {
            {"collecting call-back", [&] { m_Session->setCallBack(&collecting); }, false, &collecting.received},
            {"call-back that closes again", [this] { userCloseSessionOnError(); }, false,
             &m_MockCallBackSessionClose.m_messages},
            {"default call-back", [] {}, true, nullptr},
        };
        for (const auto& c : cases) {
            if (!m_Session)
                reopenSession();
            c.install();
            const Pending pending = writeAndKeepBuffered();
            pending.p->setDefaultError();
            m_MockSession->setDefaultError();

            std::vector<std::string> thrown;
            try {
                m_Session->close();
            } catch (const varnu::Exception& e) {
                thrown.push_back(e.what());
            }
            m_Session = nullptr;
            const Texts expected{std::string("666 P: ") + kHostError, std::string("666 Session: ") + kHostError};
            if (c.throws) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), thrown.size());
                CPPUNIT_ASSERT_MESSAGE(c.what, thrown[0].find(std::string("P: ") + kHostError) != std::string::npos);
            } else {
                CPPUNIT_ASSERT_MESSAGE(c.what, thrown.empty());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, codesAndTexts(*c.received));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), pending.p->flushes.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, pending.qView().flushCount);
            CPPUNIT_ASSERT_MESSAGE(c.what, m_MockSession->closed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, pending.p->getRefCount());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, pending.qView().getRefCount());
        }
        CPPUNIT_ASSERT_EQUAL(1, collecting.calls);
    }

    // The host holds its flush answers back (closed gate): close gives up at
    // the session time-out, reports it and deletes everything; the answers
    // that arrive afterwards find nothing of the session (the sanitizer
    // build checks).
    void testCloseWithUnansweredFlush()
    {
        userIgnoreError();
        const Pending pending = writeAndKeepBuffered();
        setSessionTimeOut(100);
        DataTest::closeGate(m_RunState);

        closeOwnSession();

        CPPUNIT_ASSERT_EQUAL(Texts{"7 Session: Timeout while waiting for flushes to return."},
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(size_t(1), pending.p->flushes.size());
        CPPUNIT_ASSERT(m_MockSession->closed);
        m_RunState.activate();
        m_MockSession->tearDown();
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
    }

    // A closeAllData whose flush meets an entry the host refused sends the
    // rest all the same, closes every identifier (and the objects they
    // hold) and then reports the refusal, once.
    void testCloseAllDataClosesAfterARefusedEntry()
    {
        userIgnoreError();
        const Pending pending = writeAndKeepBuffered();
        pending.p->setDefaultError();

        m_Session->closeAllData();

        CPPUNIT_ASSERT_EQUAL(Texts{std::string("666 P: ") + kHostError}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(1, pending.qView().flushCount);
        CPPUNIT_ASSERT(pending.p->closed && pending.q->closed);
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::tupleCount(*m_Session));
        m_MockCB.m_messages.clear();
        m_Session->updateData(0);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
    }

    // A closeAllData whose flush times out ends before any identifier is
    // closed: the identifiers stay open together with every object they
    // hold (the tuples of their views), so they go on working; the next
    // closeAllData closes them.
    void testTimedOutCloseAllDataKeepsWhatStaysOpen()
    {
        userIgnoreError();
        const Pending pending = writeAndKeepBuffered();
        const size_t identifiers = SessionTestAccess::dataCount(*m_Session);
        const size_t tuples = SessionTestAccess::tupleCount(*m_Session);
        setSessionTimeOut(100);
        DataTest::closeGate(m_RunState);

        m_Session->closeAllData();

        CPPUNIT_ASSERT_EQUAL(Texts{"7 Session: Timeout while waiting for flushes to return."},
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(identifiers, SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(tuples, SessionTestAccess::tupleCount(*m_Session));
        CPPUNIT_ASSERT(!pending.p->closed);

        // P writes and reads through the tuple of its default view. Their
        // answers come from the host's threads: the session's own time-out
        // again (10 s), not the 100 ms the closed gate ended.
        setSessionTimeOut(10000);
        m_RunState.activate();
        m_MockCB.m_messages.clear();
        varnu::IMultiDimData* p = m_Session->openMultiDim("P");
        p->setValue(labels("three", "tres", "tre"), 5.5);
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(5.5, flushedValues(*pending.p).back());

        m_Session->closeAllData();
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::tupleCount(*m_Session));
        userIgnoreError();
    }

    // Whatever the application holds at closeAllData (an identifier opened
    // twice, a set with an iterator and an element object, a filter, a view
    // with a value iterator, a scalar view, a tuple) is closed but stays for
    // its close(), in any order: the identifier before what it made or
    // after. Nothing reaches the host or the call-back, the session opens
    // the names anew, and the ended objects go with their last close (a
    // second closeAllData meanwhile keeps its own); a closeAllData of
    // nothing held keeps nothing. The rows that hold a few objects alone
    // make each the last one of its generation: an identifier opened twice
    // is kept for its second close, a set's iterator outlives the set's
    // close, and a scalar view's close counts as one of the generation's
    // (the identifier's last close would close it too, so it is held).
    // The count of kept generations is asserted before every close, so a
    // generation deleted too early fails here, before a later close would
    // touch freed memory (the sanitizer build checks every access, and that
    // nothing is left behind).
    void testHeldObjectsOutliveCloseAllData()
    {
        const std::vector<std::string> everything = {"values", "view", "scalar view", "filter", "tuple",
                                                     "element", "elements", "again", "p", "t0"};
        std::vector<std::string> identifiersFirst(everything.rbegin(), everything.rend());
        const struct {
            const char* what;
            // Held across closeAllData, in the order they are closed after
            // it; the others are closed before it.
            std::vector<std::string> held;
        } cases[] = {
            {"identifiers closed first", identifiersFirst},
            {"identifiers closed last", everything},
            {"nothing held", {}},
            {"an identifier opened twice, alone", {"again", "p"}},
            {"a set, then its iterator", {"t0", "elements"}},
            {"a scalar view, then its identifier", {"scalar view", "p"}},
        };
        for (const auto& c : cases) {
            DataTest::ScopedFixture scoped;
            DataTest::DataFixture& f = scoped.fixture;
            f.userIgnoreError();
            DataTest::RecordingData<3>* mock = nullptr;
            varnu::IMultiDimData* p = f.openData3D("P", mock);
            // Counted after the client and the host forgot it.
            const Common::SmartPtr<DataTest::RecordingData<3> > host(mock);
            varnu::IMultiDimData* again = f.m_Session->openMultiDim("P");
            varnu::ISetData* t0 = f.m_Session->openSet("T0");
            varnu::ISetIterator* elements = t0->createIterator();
            varnu::IElement* element = t0->createElement();
            varnu::IFilter* filter = p->createFilter();
            filter->restrict(0, "one");
            varnu::IDataView* view = p->openView(filter);
            varnu::IIterator* values = view->createIterator(4);
            varnu::IScalarDataView* scalar = DataTest::scalarView(p, {"one", "uno", "en"});
            varnu::ITuple* tuple = p->createTuple();
            CPPUNIT_ASSERT_MESSAGE(c.what, again == p && elements && element && view && values && scalar && tuple);
            const std::map<std::string, std::function<void()> > closeOf = {
                {"values", [&] { values->close(); }},   {"view", [&] { view->close(); }},
                {"scalar view", [&] { scalar->close(); }}, {"filter", [&] { filter->close(); }},
                {"tuple", [&] { tuple->close(); }},     {"element", [&] { element->close(); }},
                {"elements", [&] { elements->close(); }}, {"again", [&] { again->close(); }},
                {"p", [&] { p->close(); }},             {"t0", [&] { t0->close(); }}};
            for (const std::string& name : everything) {
                if (std::find(c.held.begin(), c.held.end(), name) == c.held.end())
                    closeOf.at(name)();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(f.m_MockCB.m_messages));
            const int hostCloses = mock->closes;

            f.m_Session->closeAllData();
            const size_t kept = c.held.empty() ? 0 : 1;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, kept, SessionTestAccess::endedCount(*f.m_Session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), SessionTestAccess::dataCount(*f.m_Session));
            // The names open anew (the host forgot its world with
            // closeAllData; it serves it again), and a second closeAllData
            // ends them on its own.
            f.initDomainSets3D();
            varnu::ISetData* newT0 = f.m_Session->openSet("T0");
            CPPUNIT_ASSERT_MESSAGE(c.what, newT0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 9, newT0->getCardinality());
            f.m_Session->closeAllData();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, kept + 1, SessionTestAccess::endedCount(*f.m_Session));
            newT0->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, kept, SessionTestAccess::endedCount(*f.m_Session));

            for (const std::string& name : c.held) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what + (": before " + name), size_t(1),
                                             SessionTestAccess::endedCount(*f.m_Session));
                closeOf.at(name)();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(0), SessionTestAccess::endedCount(*f.m_Session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, hostCloses, mock->closes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(f.m_MockCB.m_messages));
        }
    }

    // An argument the application has not opened is made, registered and
    // kept by the procedure; an open of its name finds that object. An
    // identifier open before is handed out as the argument. Closing the
    // procedure gives back what the procedure made, and only that.
    void testNewArgumentIsRegisteredAndShared()
    {
        RecordingDataPtr p = addData3D("P");
        duzo4rar::MockScalar* scalar = getMockScalar(4.5);
        m_MockSession->addData(scalar);
        const struct {
            const char* what;
            duzo4rar::MockBaseData* hostObject;
            std::function<varnu::IData*()> open;
            bool openFirst;
        } cases[] = {
            {"multi-dimensional, argument first", p.get(), [this] { return m_Session->openMultiDim("p"); }, false},
            {"scalar, argument first", scalar, [this] { return m_Session->openScalar("SCALAR"); }, false},
            {"multi-dimensional, open first", p.get(), [this] { return m_Session->openData("P"); }, true},
            {"scalar, open first", scalar, [this] { return m_Session->openData("Scalar"); }, true},
        };
        for (const auto& c : cases) {
            MockProcedure* mock = getMockProcedure(0, true);
            mock->addArg(c.hostObject);
            varnu::IProcedure* proc = m_Session->openProcedure("proc");
            CPPUNIT_ASSERT_MESSAGE(c.what, proc);
            const size_t before = SessionTestAccess::dataCount(*m_Session);

            varnu::IData* opened = c.openFirst ? c.open() : nullptr;
            varnu::IData* argument = proc->getArgument(0);
            CPPUNIT_ASSERT_MESSAGE(c.what, argument);
            CPPUNIT_ASSERT_MESSAGE(c.what, proc->getArgument(0) == argument);
            if (!c.openFirst)
                opened = c.open();
            CPPUNIT_ASSERT_MESSAGE(c.what, opened == argument);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 3, internal(argument)->getUserRefCount());
            const size_t registered = SessionTestAccess::dataCount(*m_Session);
            std::vector<varnu::IData*> arguments{argument};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, proc->run(arguments, -1));
            CPPUNIT_ASSERT_MESSAGE(c.what, !c.hostObject->closed);

            if (c.openFirst) {
                // The procedure's two references go back; the application's
                // open keeps the identifier.
                argument->close();
                argument->close();
                proc->close();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, internal(argument)->getUserRefCount());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, registered, SessionTestAccess::dataCount(*m_Session));
                CPPUNIT_ASSERT_MESSAGE(c.what, !c.hostObject->closed);
                argument->close();
            } else {
                // Made by the procedure: every reference handed out for it
                // goes back with the procedure.
                proc->close();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, before, SessionTestAccess::dataCount(*m_Session));
            CPPUNIT_ASSERT_MESSAGE(c.what, c.hostObject->closed);
        }
    }

    // closeAllData deletes the arguments the procedure made; the procedure
    // stays usable, asks the host again and is closed without touching the
    // deleted objects (the sanitizer build checks).
    void testCloseAllDataLeavesNoDeletedArgument()
    {
        RecordingDataPtr p = addData3D("P");
        duzo4rar::MockScalar* scalar = getMockScalar(4.5);
        m_MockSession->addData(scalar);
        WatchingProcedure* mock = installProcedure();
        mock->addArg(p.get());
        mock->addArg(scalar);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::IData* first = proc->getArgument(0);
        CPPUNIT_ASSERT(first);
        CPPUNIT_ASSERT(proc->getArgument(1));
        dynamic_cast<varnu::IMultiDimData*>(first)->setValue(labels("two", "dos", "tre"), 7.5);

        m_Session->closeAllData();
        // The pending write went out first.
        CPPUNIT_ASSERT_EQUAL(std::vector<double>{7.5}, flushedValues(*p));
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));

        // The host forgot its world with closeAllData; it serves it again.
        initDomainSets3D();
        p->closed = false;
        scalar->closed = false;
        varnu::IData* again = proc->getArgument(0);
        CPPUNIT_ASSERT(again);
        CPPUNIT_ASSERT_EQUAL(1, internal(again)->getUserRefCount());
        std::vector<varnu::IData*> arguments{again, proc->getArgument(1)};
        CPPUNIT_ASSERT_EQUAL(0, proc->run(arguments, -1));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"P", "scalar"}), mock->runArguments.back());

        m_Session->closeAllData();
        proc->close();
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::procedureCount(*m_Session));
    }

    // Closing the procedure gives back the two arguments it made. The first
    // fails as it goes (its new element cannot be sent), and the call-back
    // that receives the failure closes all data, which deletes the second:
    // the procedure must not give that one back (the sanitizer build
    // checks). The session and the procedure's own end go on.
    void testArgumentFailingAsTheProcedureCloses()
    {
        struct ClosingAllData : public varnu::ICallBack {
            duzo4rar::Session* session = nullptr;
            std::vector<varnu::VarnuMessage> received;
            void onMessages(std::vector<varnu::VarnuMessage>& messages) override
            {
                received.insert(received.end(), messages.begin(), messages.end());
                session->closeAllData();
            }
        } closing;
        closing.session = m_Session;
        duzo4rar::MockScalar* scalar = getMockScalar(4.5);
        m_MockSession->addData(scalar);
        WatchingProcedure* mock = installProcedure();
        duzo4rar::MockBaseData* t0 = m_MockSession->getMockData("T0");
        mock->addArg(t0);
        mock->addArg(scalar);
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        varnu::ISetData* set = dynamic_cast<varnu::ISetData*>(proc->getArgument(0));
        CPPUNIT_ASSERT(set);
        CPPUNIT_ASSERT(proc->getArgument(1));
        set->add("brandnew");
        t0->setDefaultError();
        m_Session->setCallBack(&closing);

        proc->close();

        CPPUNIT_ASSERT_EQUAL(Texts{std::string("666 Session: ") + kHostError}, codesAndTexts(closing.received));
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::procedureCount(*m_Session));
        userIgnoreError();
    }

    // Writes pending in the views of the arguments reach the host before the
    // run does.
    void testRunFlushesArgumentsFirst()
    {
        const Pending pending = writeAndKeepBuffered();
        WatchingProcedure* mock = installProcedure();
        mock->addArg(pending.p.get());
        mock->addArg(pending.q.get());
        mock->result = 8;
        std::vector<int> arrivedFirst;
        mock->onRun = [&] {
            arrivedFirst.push_back(static_cast<int>(pending.p->flushes.size()));
            arrivedFirst.push_back(pending.qView().flushCount);
        };
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);

        CPPUNIT_ASSERT_EQUAL(8, proc->run(proc->getArgument(0), proc->getArgument(1)));
        CPPUNIT_ASSERT_EQUAL((std::vector<int>{1, 1}), arrivedFirst);
        CPPUNIT_ASSERT_EQUAL((std::vector<double>{2.5, 3.5}), flushedValues(*pending.p));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"P", "Q"}), mock->runArguments.at(0));
    }

    // A flush the host refuses fails the run with the host's message; the
    // run is not sent and the next run goes ahead.
    void testRunWithFailingFlushSendsNothing()
    {
        userIgnoreError();
        const Pending pending = writeAndKeepBuffered();
        pending.p->setDefaultError();
        WatchingProcedure* mock = installProcedure();
        mock->addArg(pending.p.get());
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::IData* argument = proc->getArgument(0);
        CPPUNIT_ASSERT(argument);

        CPPUNIT_ASSERT_EQUAL(1, proc->run(argument));
        CPPUNIT_ASSERT_EQUAL(Texts{std::string("666 P: ") + kHostError}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->runArguments.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), pending.p->flushes.size());

        m_MockCB.m_messages.clear();
        pending.p->status = DUVE::Status();
        mock->result = 3;
        CPPUNIT_ASSERT_EQUAL(3, proc->run(argument));
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->runArguments.size());
    }

    // The identifiers a run changed on the host are told after the run and
    // listed by updateData; an open identifier the run left alone is not.
    void testChangedArgumentsReportedByUpdateData()
    {
        RecordingDataPtr p = addData3D("P");
        RecordingDataPtr q = addData3D("Q");
        duzo4rar::MockScalar* scalar = getMockScalar(4.5);
        m_MockSession->addData(scalar);
        WatchingProcedure* mock = installProcedure();
        mock->addArg(p.get());
        mock->addArg(scalar);
        mock->changes = {"P", "scalar"};
        mock->onRun = [scalar] { scalar->value = DUVE::Value(6.5); };
        varnu::IProcedure* proc = m_Session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        varnu::IData* first = proc->getArgument(0);
        varnu::IScalarData* second = dynamic_cast<varnu::IScalarData*>(proc->getArgument(1));
        CPPUNIT_ASSERT(second);
        CPPUNIT_ASSERT_EQUAL(4.5, second->asDouble());
        varnu::IMultiDimData* other = m_Session->openMultiDim("Q");
        CPPUNIT_ASSERT(other);

        std::vector<varnu::IData*> arguments{first, second};
        CPPUNIT_ASSERT_EQUAL(0, proc->run(arguments, -1));
        std::vector<varnu::IData*> changed;
        m_Session->updateData(changed, 10);
        CPPUNIT_ASSERT_EQUAL(size_t(2), changed.size());
        CPPUNIT_ASSERT(changed[0] == first);
        CPPUNIT_ASSERT(changed[1] == second);
        CPPUNIT_ASSERT_EQUAL(6.5, second->asDouble());

        changed.clear();
        m_Session->updateData(changed, 10);
        CPPUNIT_ASSERT(changed.empty());
    }

private:
    typedef Common::SmartPtr<DataTest::RecordingData<3> > RecordingDataPtr;

    // The standard world's three-dimensional double identifier under name,
    // answering at the fixture's gate; registered with the host, not opened.
    RecordingDataPtr addData3D(const char* name)
    {
        RecordingDataPtr mock(new DataTest::RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(),
                                                             name, false, duzo4rar::MockDouble));
        fillWorld3D(*mock, name);
        m_MockSession->addData(mock.get(), &m_RunState);
        return mock;
    }

    void fillWorld3D(duzo4rar::MockData<3>& mock, const char* name)
    {
        Common::SmartPtr<duzo4rar::MockData<3> > world(
            duzo4rar::TestWorld::makeData3D(m_MockSession.get(), name, false));
        mock.coordinates = world->coordinates;
        mock.values = world->values;
    }

    // Writes left in write buffers, nothing sent yet: 2.5 and 3.5 in the
    // default view of "P", 4.5 in a view over every position of "Q" (whose
    // host object is the first child of Q's).
    struct Pending {
        Common::SmartPtr<ClosingWatch> p;
        Common::SmartPtr<ClosingWatch> q;
        duzo4rar::MockBaseData& qView() const { return *q->children.at(0); }
    };
    Pending writeAndKeepBuffered()
    {
        Pending pending;
        pending.p = new ClosingWatch(m_MockSession.get(), "P");
        pending.q = new ClosingWatch(m_MockSession.get(), "Q");
        for (ClosingWatch* mock : {pending.p.get(), pending.q.get()}) {
            fillWorld3D(*mock, mock->name.c_str());
            m_MockSession->addData(mock, &m_RunState);
        }
        duzo4rar::MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        CPPUNIT_ASSERT(p);
        p->setValue(labels("two", "dos", "tre"), 2.5);
        p->setValue(labels("one", "uno", "en"), 3.5);
        varnu::IDataView* view = openFullView(m_Session->openMultiDim("Q"));
        CPPUNIT_ASSERT(view);
        view->setValue(labels("one", "dos", "en"), 4.5);
        CPPUNIT_ASSERT(pending.p->flushes.empty());
        CPPUNIT_ASSERT_EQUAL(0, pending.qView().flushCount);
        CPPUNIT_ASSERT(sessionBufferSize() > 0);
        return pending;
    }

    WatchingProcedure* installProcedure()
    {
        WatchingProcedure* procedure = new WatchingProcedure(m_MockSession.get(), &m_RunState);
        m_MockSession->setProcedure(procedure);
        return procedure;
    }

    // Closes the session as the application does; the tear-down then has
    // only the host left to end.
    void closeOwnSession()
    {
        duzo4rar::Session* session = m_Session;
        m_Session = nullptr;
        session->close();
    }

    // A new session on a fresh host, as setUp builds it, with the domain
    // world.
    void reopenSession()
    {
        m_RunState.activate();
        m_MockSession->tearDown();
        m_MockSession = nullptr;
        m_CloseOnError = false;
        m_MockCB.m_messages.clear();
        m_MockCallBackSessionClose.m_messages.clear();
        setUp();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SessionDataTest);

} // namespace SessionTest
