// The test host's session, driven through DUVE::ISession.
#include "testhost/FlushAllErrorCases.h"
#include "MockCallBacks.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockIterator.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"

#include <cppunit/extensions/HelperMacros.h>

using namespace duzo4rar;
using mocktest::message;
using mocktest::sameMessages;

namespace {

// Each element space built in these tests gets this array together with a literal count of 3, so
// the two must change together.
const char* kLabels[] = {"", "one", "two"};

} // namespace

// Checks what a MockSession hands out and what it reports through the caller's status. setUp
// registers a root set, a two-dimensional data mock and a scalar; tests add element spaces and a
// procedure where they need them. Lookups go through the interface calls, while getMockData and
// getMockES reach the same objects as mocks, so that the tests can compare pointers and look at
// fields. The session keeps a status of its own, into which errors are injected, and much of the
// checking is about when that status is copied out and when it is emptied.
class MockSessionTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MockSessionTest);
    CPPUNIT_TEST(testGetDataKindFilters);
    CPPUNIT_TEST(testInjectedErrorIsReportedByOneGetData);
    CPPUNIT_TEST(testClosedSessionAddsClosedError);
    CPPUNIT_TEST(testCloseAllDataForgetsWorldButKeepsProcedure);
    CPPUNIT_TEST(testGetChangedReportsAndEmpties);
    CPPUNIT_TEST(testGetProcedureAnyName);
    CPPUNIT_TEST(testGetElementSpaceTakesCallBack);
    CPPUNIT_TEST(testTearDownJoinsEveryThread);
    CPPUNIT_TEST(testReturnedObjectsActivatedWithSessionCore);
    CPPUNIT_TEST(testNothingActivatedInProcess);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        m_session->addData(createMockSubSet(m_session.get(), "S0", 0, nullptr, "", false, RemoteLabelRootSet),
                           nullptr);
        m_session->addData(new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", false, MockDouble), nullptr);
        m_session->addData(new MockScalar(RemoteDoubleScalar, m_session.get(), "scal", false, DUVE::Value(4.0)));
    }

    void tearDown() override
    {
        // The session stops its threads before its last reference here goes.
        // testTearDownJoinsEveryThread has already called this once, so a second call must do no
        // harm.
        m_session->tearDown();
        m_session = nullptr;
    }

    void testGetDataKindFilters()
    {
        // One lookup: filter is what the caller asks for, and expectedType is what the same
        // variable must hold afterwards. With "p" and RemoteMultiDim, type goes in as the general
        // kind and comes back as RemoteDoubleMultiDim. Names match without regard to case, and a
        // concrete filter such as RemoteIntMultiDim refuses data of another element type.
        struct Case {
            const char* name;
            int filter;
            int expectedType; // 0: refused
            const char* error;
        };
        const Case cases[] = {
            {"s0", RemoteAny, RemoteLabelRootSet, nullptr},
            {"S0", RemoteSets, RemoteLabelRootSet, nullptr},
            {"S0", RemoteScalars, 0, "identifier not of requested type"},
            {"P", RemoteSets, 0, "identifier not of requested type"},
            {"p", RemoteMultiDim, RemoteDoubleMultiDim, nullptr},
            {"P", RemoteDoubleMultiDim, RemoteDoubleMultiDim, nullptr},
            {"P", RemoteIntMultiDim, 0, "identifier not of requested type"},
            {"SCAL", RemoteScalars, RemoteDoubleScalar, nullptr},
            {"scal", RemoteMultiDim, 0, "identifier not of requested type"},
            {"nothing", RemoteAny, 0, "identifier not found"},
        };
        for (const Case& c : cases) {
            std::string name(c.name);
            int type = c.filter;
            DUVE::Status status;
            MockBaseData* registered = m_session->getMockData(c.name);
            // Marked closed beforehand, so that the check after a successful lookup shows that
            // getData opened it again. The last case has no mock at all, hence the test for null.
            if (registered)
                registered->closed = true;
            DUVE::IData* answer = m_session->getData(name, type, status);
            CPPUNIT_ASSERT_MESSAGE(c.name, (answer != nullptr) == (c.expectedType != 0));
            if (c.expectedType) {
                CPPUNIT_ASSERT(answer == static_cast<DUVE::IData*>(registered));
                CPPUNIT_ASSERT_EQUAL(c.expectedType, type);
                CPPUNIT_ASSERT_EQUAL(0, status.flags);
                CPPUNIT_ASSERT(status.messages.empty());
                CPPUNIT_ASSERT(!registered->closed);
            } else {
                // A refusal leaves the caller's filter in type, so type says something about the
                // data only when the answer is not null.
                CPPUNIT_ASSERT_EQUAL(c.filter, type);
                CPPUNIT_ASSERT_EQUAL(1, status.flags);
                CPPUNIT_ASSERT(sameMessages(status, {message(4, c.error)}));
            }
            // Whatever the lookup reported has gone to the caller; nothing may stay behind in the
            // session to colour the next case.
            CPPUNIT_ASSERT(sameMessages(m_session->status, {}));
        }
    }

    void testInjectedErrorIsReportedByOneGetData()
    {
        m_session->setDefaultError();
        DUVE::Status first = getData("P");
        CPPUNIT_ASSERT_EQUAL(1, first.flags);
        CPPUNIT_ASSERT(sameMessages(first, {message(666, "muhahahahahaha")}));
        // The first getData emptied the session's status as it reported it, so the same lookup is
        // now free of errors.
        DUVE::Status second = getData("P");
        CPPUNIT_ASSERT_EQUAL(0, second.flags);
        CPPUNIT_ASSERT(second.messages.empty());

        // The other operations report it every time.
        m_session->setDefaultError();
        for (int i = 0; i < 2; ++i) {
            std::vector<DUVE::DataChange> changes;
            std::vector<std::string> spaces;
            DUVE::Status status;
            m_session->getChanged(changes, spaces, status);
            CPPUNIT_ASSERT(sameMessages(status, {message(666, "muhahahahahaha")}));
        }
        // A failed lookup overwrites the injected first message.
        DUVE::Status failed = getData("nothing");
        CPPUNIT_ASSERT(sameMessages(failed, {message(4, "identifier not found")}));
        // The failed lookup also used up the injected error, so the session ends with an empty
        // status, as after any other getData in this test.
        CPPUNIT_ASSERT_EQUAL(0, m_session->status.flags);
        CPPUNIT_ASSERT(m_session->status.messages.empty());
    }

    void testClosedSessionAddsClosedError()
    {
        DUVE::Status status;
        m_session->close(status);
        CPPUNIT_ASSERT(status.messages.empty());
        // P was registered in setUp, yet it is not found: close made the session forget its data.
        // The lookup's own message comes first and the closed error is added after it.
        CPPUNIT_ASSERT(sameMessages(getData("P"),
                                    {message(4, "identifier not found"), message(6, "Incorrect Handle")}));
        m_session->open();
        // open ends the closed state but does not bring the data back, so one of the two messages
        // remains.
        CPPUNIT_ASSERT(sameMessages(getData("P"), {message(4, "identifier not found")}));

        m_session->close(status);
        DUVE::Status reopened;
        // openProject is the other way out of the closed state; a fresh status shows that it
        // reports nothing itself.
        m_session->openProject("project", DUVE::SessionOptions(), reopened);
        CPPUNIT_ASSERT_EQUAL(0, reopened.flags);
        CPPUNIT_ASSERT(!m_session->closed);
    }

    void testCloseAllDataForgetsWorldButKeepsProcedure()
    {
        // This reference keeps P alive after the session has dropped it, so that its closed flag
        // can still be read.
        Common::SmartPtr<MockBaseData> p(m_session->getMockData("P"));
        Common::SmartPtr<MockElementSpace> space(
            new MockElementSpace(nullptr, m_session.get(), "S0", 3, kLabels, 8, 0));
        m_session->addElementSpace(space.get());
        m_session->setProcedure(new MockProcedure(m_session.get(), 0, false));
        // Gives the list of changes an entry, without which the check that closeAllData empties it
        // would prove nothing.
        m_session->setChanged("P");

        DUVE::Status status;
        m_session->closeAllData(status);
        CPPUNIT_ASSERT(p->closed);
        CPPUNIT_ASSERT(m_session->getMockData("P") == nullptr);
        CPPUNIT_ASSERT(m_session->getMockES("S0") == nullptr);
        CPPUNIT_ASSERT(m_session->changedData.empty());
        CPPUNIT_ASSERT(!m_session->closed);

        DUVE::Status esStatus;
        CPPUNIT_ASSERT(m_session->getElementSpace("S0", nullptr, esStatus) == nullptr);
        CPPUNIT_ASSERT(sameMessages(esStatus, {message(4, "identifier not found")}));
        std::string name("proc");
        DUVE::Status procStatus;
        CPPUNIT_ASSERT(m_session->getProcedure(name, procStatus) != nullptr);
    }

    void testGetChangedReportsAndEmpties()
    {
        Coordinate<1> numbers[] = {{{1}}};
        m_session->addData(createMockSubSet(m_session.get(), "T0", 1, numbers, "S0", false, RemoteLabelSubSet),
                           nullptr);
        m_session->setChanged("T0");
        // The same name is noted twice on purpose. Changes are not merged, so two entries come
        // back, and both carry version 2, the count after both changes, rather than 1 and 2. The
        // unknown name that follows adds no entry.
        m_session->setChanged("T0");
        m_session->setChanged("unknown");
        m_session->newLabelNames.push_back("S0");

        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        DUVE::Status status;
        m_session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(2), changes.size());
        for (const DUVE::DataChange& change : changes) {
            CPPUNIT_ASSERT_EQUAL(std::string("T0"), change.DataName);
            CPPUNIT_ASSERT_EQUAL(2, change.DataVersion);
        }
        CPPUNIT_ASSERT(spaces == std::vector<std::string>{"S0"});

        // The same vectors are passed in still filled. They must come back empty, so getChanged
        // replaces their contents instead of appending, and the session has let go of what it
        // reported.
        m_session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT(changes.empty());
        CPPUNIT_ASSERT(spaces.empty());
    }

    void testGetProcedureAnyName()
    {
        Common::SmartPtr<MockProcedure> procedure(new MockProcedure(m_session.get(), 0, false));
        m_session->setProcedure(procedure.get());
        // Asking for the procedure must open it again, as getData does for data.
        procedure->closed = true;
        m_session->setDefaultError();
        std::string name("whatever");
        DUVE::Status status;
        DUVE::IProcedure* answer = m_session->getProcedure(name, status);
        CPPUNIT_ASSERT(answer == static_cast<DUVE::IProcedure*>(procedure.get()));
        CPPUNIT_ASSERT(!procedure->closed);
        CPPUNIT_ASSERT(sameMessages(status, {message(666, "muhahahahahaha")}));
    }

    void testGetElementSpaceTakesCallBack()
    {
        // Built without a call-back, so the one call counted below can only have gone to the
        // call-back handed to getElementSpace.
        Common::SmartPtr<MockElementSpace> space(
            new MockElementSpace(nullptr, m_session.get(), "S0", 3, kLabels, 8, 0));
        m_session->addElementSpace(space.get());
        Common::SmartPtr<mocktest::ElementSpaceCallBack> callBack(new mocktest::ElementSpaceCallBack);
        DUVE::Status status;
        DUVE::IElementSpace* answer = m_session->getElementSpace("s0", callBack.get(), status);
        CPPUNIT_ASSERT(answer == static_cast<DUVE::IElementSpace*>(space.get()));
        answer->getLabels(1);
        // Stopping the threads first makes the count final. All three labels fit in one call-back
        // here, since the block size given above is 8.
        space->stopThreads();
        CPPUNIT_ASSERT_EQUAL(size_t(1), callBack->names.size());
    }

    void testTearDownJoinsEveryThread()
    {
        RunThreadState dataGate;
        Common::SmartPtr<mocktest::DataCallBack> dataCallBack(new mocktest::DataCallBack);
        MockBaseData* p = m_session->getMockData("P");
        // setUp registered P without a gate; adding it again passes it dataGate.
        m_session->addData(p, &dataGate);
        DUVE::Status status;
        p->initData(dataCallBack.get(), status);
        p->flushDoubles(1, {1, 2}, {3.0});

        Common::SmartPtr<mocktest::ElementSpaceCallBack> esCallBack(new mocktest::ElementSpaceCallBack);
        // With a block size of 1 the three labels take three call-backs, which is the count
        // expected after tearDown.
        m_session->addElementSpace(new MockElementSpace(esCallBack.get(), m_session.get(), "S0", 3, kLabels, 1, 50));
        m_session->getMockES("S0")->getLabels(4);

        // A run held at a closed gate is ended without a call-back.
        RunThreadState procedureGate;
        procedureGate.open = false;
        Common::SmartPtr<mocktest::ProcedureCallBack> procCallBack(new mocktest::ProcedureCallBack);
        MockProcedure* procedure = new MockProcedure(m_session.get(), 0, false);
        procedure->setGate(&procedureGate);
        m_session->setProcedure(procedure);
        procedure->initProcedure(procCallBack.get(), status);
        procedure->run(9, {});

        // Every thread has made its call-back once tearDown returns.
        m_session->tearDown();
        // The counts are read at once, without polling. That is the point of the test: a thread
        // still running after tearDown would make them come out short.
        CPPUNIT_ASSERT_EQUAL(size_t(1), dataCallBack->flushes.size());
        CPPUNIT_ASSERT_EQUAL(size_t(3), esCallBack->names.size());
        CPPUNIT_ASSERT_EQUAL(size_t(0), procCallBack->answers.size());
        // The procedure holds the address of procedureGate, a local that is gone by the time the
        // fixture's own tearDown runs, so the session must drop the procedure here.
        m_session->setProcedure(nullptr);
    }

    void testReturnedObjectsActivatedWithSessionCore()
    {
        Common::SmartPtr<mocktest::RecordingCore> core(new mocktest::RecordingCore);
        m_session->setLocalObjectId(1, core.get());
        m_session->addElementSpace(new MockElementSpace(nullptr, m_session.get(), "S0", 3, kLabels, 8, 0));
        Common::SmartPtr<MockProcedure> procedure(new MockProcedure(m_session.get(), 0, false));
        procedure->addArg(m_session->getMockData("scal"));
        m_session->setProcedure(procedure.get());

        std::string name("P");
        int type = RemoteAny;
        DUVE::Status status;
        DUVE::IData* data = m_session->getData(name, type, status);
        assertServedBy(core.get(), m_session->getMockData("P"));
        // type now holds P's concrete type from the first call and serves as the filter for the
        // second. P is already active, so the count stays at 1.
        m_session->getData(name, type, status);
        CPPUNIT_ASSERT_EQUAL(1, core->activations);

        m_session->getElementSpace("S0", nullptr, status);
        assertServedBy(core.get(), m_session->getMockES("S0"));
        std::string procName("proc");
        m_session->getProcedure(procName, status);
        assertServedBy(core.get(), procedure.get());
        std::string argName;
        procedure->getArgument(0, type, argName, status);
        assertServedBy(core.get(), m_session->getMockData("scal"));
        // One activation each for P, the element space, the procedure and the scalar handed out as
        // its argument: 4 in all, with the repeated lookup of P adding none.
        CPPUNIT_ASSERT_EQUAL(4, core->activations);

        DUVE::Filter filter;
        filter.elements = {FreeElementNr, 4};
        filter.domains = {"", ""};
        DUVE::IData* view = data->openDataView(filter, nullptr, status);
        // The interface does not show the object id, so the view is cast back to its mock. A
        // failed cast gives null, which assertServedBy reports.
        assertServedBy(core.get(), dynamic_cast<MockBaseData*>(view));
        int blocksize = 4;
        int version = -1;
        DUVE::IIterator* iterator = data->openIterator(nullptr, blocksize, version, status);
        assertServedBy(core.get(), dynamic_cast<MockBaseIterator*>(iterator));
        int activations = core->activations;
        filter.elements = {FreeElementNr, FreeElementNr};
        Common::SmartPtr<DUVE::IIterator> filtered(data->openFilteredIterator(nullptr, filter, blocksize, version,
                                                                              status));
        // The view behind a filtered iterator is not handed out; the iterator is.
        CPPUNIT_ASSERT_EQUAL(activations + 1, core->activations);
        assertServedBy(core.get(), dynamic_cast<MockBaseIterator*>(filtered.get()));
        iterator->close();
        filtered->close();
        view->close();
    }

    void testNothingActivatedInProcess()
    {
        std::string name("P");
        int type = RemoteAny;
        DUVE::Status status;
        DUVE::IData* data = m_session->getData(name, type, status);
        // No setLocalObjectId was called here, unlike in the test above, so the objects handed out
        // carry no id.
        CPPUNIT_ASSERT(!m_session->getMockData("P")->hasValidObjectId());
        int blocksize = 4;
        int version = -1;
        Common::SmartPtr<DUVE::IIterator> iterator(data->openIterator(nullptr, blocksize, version, status));
        CPPUNIT_ASSERT(!dynamic_cast<MockBaseIterator*>(iterator.get())->hasValidObjectId());
        iterator->close();
    }

private:
    // Looks a name up with RemoteAny, so that no refusal for the wrong type can mix into the
    // status. The data pointer is dropped; callers want only the messages.
    DUVE::Status getData(const char* dataName)
    {
        std::string name(dataName);
        int type = RemoteAny;
        DUVE::Status status;
        m_session->getData(name, type, status);
        return status;
    }

    // A template because data, element spaces, procedures and iterators are all passed to it as
    // their mock types. The null check has to come first, as the other two use the object.
    template <class Served>
    void assertServedBy(TULK::ICore* core, Served* object)
    {
        CPPUNIT_ASSERT(object != nullptr);
        CPPUNIT_ASSERT(object->hasValidObjectId());
        CPPUNIT_ASSERT(object->getCore() == core);
    }

    Common::SmartPtr<MockSession> m_session;
};

CPPUNIT_TEST_SUITE_REGISTRATION(MockSessionTest);
