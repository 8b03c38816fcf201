/*
 * Runs a session against a fake host in the same process and checks how it opens, updates and
 * closes identifiers. A test sets the host's answers on m_remote, calls a public operation, then
 * looks at the messages in m_callBack, the requests the fake recorded and the session's inner
 * state through SessionTestAccess. Errors are expected as messages, and as exceptions only once
 * the default call-back is restored. The fixture makes a new session for each test and closes it
 * afterwards, so a test that closes the session itself must first clear m_session.
 */
#include "ClientDoubles.h"
#include "ErrorTestSupport.h"
#include "SessionTestSupport.h"

#include "sets/IntegerRootSet.h"
#include "session/InternalObject.h"

#include "TULK/Exceptions.h"


#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using duzo4rar::Session;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

class SessionObjectTest : public SessionFixtureBase {
    // CppUnit runs only the methods listed here: a test method added below without its line
    // compiles but is never run.
    CPPUNIT_TEST_SUITE(SessionObjectTest);
    CPPUNIT_TEST(testIntegersOpensWithoutHost);
    CPPUNIT_TEST(testIntegersSurvivesApplicationClose);
    CPPUNIT_TEST(testOpenOfAnotherKind);
    CPPUNIT_TEST(testKindFilterAndHostError);
    CPPUNIT_TEST(testUnexpectedTypeCode);
    CPPUNIT_TEST(testOpenAnsweredWithAnotherKind);
    CPPUNIT_TEST(testTransportFailures);
    CPPUNIT_TEST(testDefaultCallBackRestored);
    CPPUNIT_TEST(testOpenProject);
    CPPUNIT_TEST(testEmptyProjectPath);
    CPPUNIT_TEST(testConfigIsACopy);
    CPPUNIT_TEST(testLargeTimeout);
    CPPUNIT_TEST(testUpdateDataAppends);
    CPPUNIT_TEST(testClearBuffers);
    CPPUNIT_TEST(testCloseAllDataRebuildsIntegers);
    CPPUNIT_TEST(testCloseDeliversHostErrors);
    CPPUNIT_TEST(testCloseFromCallBackReturns);
    CPPUNIT_TEST(testCloseWithDefaultCallBackThrows);
    CPPUNIT_TEST(testStandardExceptionsReachTheCallBack);
    CPPUNIT_TEST(testCloseAllDataTellsTheHostWhateverFailed);
    CPPUNIT_TEST_SUITE_END();

public:
    void testIntegersOpensWithoutHost()
    {
        varnu::ISetData* set = m_session->openSet("Integers");
        CPPUNIT_ASSERT(set);
        // The lookup ignores case: another spelling gives the same object, which keeps the name
        // "Integers".
        varnu::IData* data = m_session->openData("iNTEGERS");
        CPPUNIT_ASSERT(data == static_cast<varnu::IData*>(set));
        CPPUNIT_ASSERT(m_remote->requestedNames.empty());
        // The baseline for the other tests: the session holds Integers from the start, so a count
        // of 1 means that nothing else is registered.
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        duzo4rar::InternalObject* object = dynamic_cast<duzo4rar::InternalObject*>(set);
        // User and internal references are counted apart: the two opens above make 2, while the
        // internal count stays at 1.
        CPPUNIT_ASSERT_EQUAL(2, object->getUserRefCount());
        CPPUNIT_ASSERT_EQUAL(1, object->getInternalRefCount());
        CPPUNIT_ASSERT_EQUAL(std::string("Integers"), std::string(set->getName()));
        CPPUNIT_ASSERT_EQUAL(varnu::DataType_Set, set->getType());
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Set, set->getValueType());
        CPPUNIT_ASSERT_EQUAL(1, set->getDimension());
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    // An identifier fails to close during closeAllData: the ones after it
    // are still told and deleted, the host still forgets its objects, and
    // the call-back receives both failures in one call.
    void testCloseAllDataTellsTheHostWhateverFailed()
    {
        EventLog log;
        for (const char* name : {"A", "B", "C"}) {
            // addLocal hands the object over to the session. The test must not delete it: the
            // "deleted:" entries in the log show that closeAllData does.
            RecordingData* data = new RecordingData(m_session, name, &log);
            data->failOnSessionClose = std::string(name) == "B";
            m_session->addLocal(data);
        }
        // The fake's closeAllData answers with this status, so the host fails as well as B.
        m_remote->answer = failedStatus(5, "host refused");

        m_session->closeAllData();

        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeAllDataCalls);
        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        // Messages keep the order in which things failed: B while the identifiers are closed, then
        // the host, which is told after them.
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"9 B: cannot close", "5 Session: host refused"}),
                             ErrorTest::codesAndTexts(m_callBack.received));
        // Each identifier is told and deleted before the next one is told, and B is deleted
        // although it failed.
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"told:A", "deleted:A", "told:B", "deleted:B", "told:C",
                                                       "deleted:C"}),
                             log.take());
        // A, B and C are gone; the one entry left is Integers.
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
    }

    // A standard exception raised inside a public operation (here by the
    // flush of buffered writes) reaches the call-back as code 9 with its
    // text; it does not leave the operation.
    void testStandardExceptionsReachTheCallBack()
    {
        class Failing : public RecordingBuffers {
        public:
            Failing(EventLog& log, Session* session) : RecordingBuffers("A", log, session) {}
            void flushBuffers(int, const Common::Time&) override { throw std::length_error("vector too long"); }
        };
        EventLog log;
        Failing buffers(log, m_session);
        for (const FlushingCall& c : flushingCalls()) {
            // Set again for each operation, so that none depends on what the one before left
            // behind; clearBuffers, for example, resets this size to 0.
            SessionTestAccess::setBufferSize(*m_session, 64);
            // onlyMessage checks totals since the last reset, so both the list and the call
            // counter must start from zero in each round.
            m_callBack.received.clear();
            m_callBack.calls = 0;
            // The checks stay outside this try: a CppUnit failure is itself a std::exception, and
            // the handler would report it as an error let through by the operation.
            try {
                c.call(*m_session);
            } catch (const std::exception& e) {
                CPPUNIT_FAIL(std::string(c.what) + " let through: " + e.what());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, m_callBack.calls);
            const varnu::VarnuMessage message = onlyMessage();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InternalError, message.code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("Session: vector too long"), message.text);
        }
    }

    void testIntegersSurvivesApplicationClose()
    {
        varnu::ISetData* set = m_session->openSet("Integers");
        set->close();
        set->close(); // one more than opened: the session still holds it
        varnu::ISetData* again = m_session->openSet("integers");
        // The cardinality is read as well as the pointer compared, so the object has to be still
        // usable after the extra close, not just found at the same address.
        CPPUNIT_ASSERT(again == set);
        CPPUNIT_ASSERT_EQUAL(2147483640, again->getCardinality());
    }

    void testOpenOfAnotherKind()
    {
        CPPUNIT_ASSERT(!m_session->openScalar("Integers"));
        CPPUNIT_ASSERT(!m_session->openMultiDim("INTEGERS"));
        // Each refused open delivers its own call; messages of separate operations are not
        // gathered.
        CPPUNIT_ASSERT_EQUAL(2, m_callBack.calls);
        for (const varnu::VarnuMessage& message : m_callBack.received) {
            CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, message.code);
            CPPUNIT_ASSERT_EQUAL(std::string("Session: Symbol (already retrieved) is not of requested type."), message.text);
        }
        // The session already holds Integers and knows its kind, so it refuses without asking the
        // host.
        CPPUNIT_ASSERT(m_remote->requestedNames.empty());
    }

    void testKindFilterAndHostError()
    {
        struct Case {
            std::function<bool(Session&)> open;
            int filter;
        };
        // The number is the filter that the open call must send as the type argument of getData.
        // The fake records it before answering: openSet("X"), for example, must leave exactly {8}
        // in requestedTypes.
        const Case cases[] = {
            {[](Session& s) { return s.openData("X") != nullptr; }, 1},
            {[](Session& s) { return s.openSet("X") != nullptr; }, 8},
            {[](Session& s) { return s.openScalar("X") != nullptr; }, 16},
            {[](Session& s) { return s.openMultiDim("X") != nullptr; }, 32},
        };
        m_remote->answer = failedStatus(666, "identifier not found");
        for (const Case& c : cases) {
            m_callBack.received.clear();
            m_callBack.calls = 0;
            m_remote->requestedTypes.clear();
            CPPUNIT_ASSERT(!c.open(*m_session));
            CPPUNIT_ASSERT(std::vector<int>{c.filter} == m_remote->requestedTypes);
            varnu::VarnuMessage message = onlyMessage();
            // The host's own code reaches the message unchanged, hence the comparison as a plain
            // int.
            CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(message.code));
            CPPUNIT_ASSERT_EQUAL(std::string("Session: identifier not found"), message.text);
        }
        // A failed open leaves no entry for X behind.
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
    }

    void testUnexpectedTypeCode()
    {
        // The host reports success here, but the fake's getData returns null with the type code
        // replaced by answerType. Code 12 is refused for the code itself; the others pass that
        // check and fail on the missing object.
        const struct {
            int type;
            const char* text;
        } cases[] = {
            {12, "Session: Unexpected identifier type: 12 for identifier P."},
            // A set or scalar answer without a data object (the fake host
            // gives none).
            {9, "Session: The host gave no data object for P."},
            {11, "Session: The host gave no data object for P."},
            {19, "Session: The host gave no data object for P."},
            {20, "Session: The host gave no data object for P."},
            {34, "Session: The host gave no data object for P."},
            {35, "Session: The host gave no data object for P."},
        };
        for (const auto& c : cases) {
            m_callBack.calls = 0;
            m_callBack.received.clear();
            m_remote->answerType = c.type;
            CPPUNIT_ASSERT(!m_session->openData("P"));
            varnu::VarnuMessage message = onlyMessage();
            CPPUNIT_ASSERT_EQUAL(varnu::InternalError, message.code);
            CPPUNIT_ASSERT_EQUAL(std::string(c.text), message.text);
            CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        }
    }

    // A host that answers openScalar or openMultiDim with an identifier of
    // another kind: refused before anything is built.
    void testOpenAnsweredWithAnotherKind()
    {
        // The answers 9, 11 and 19 are codes that openData accepts in testUnexpectedTypeCode,
        // where only the missing object is reported. Here the text must name the type instead,
        // which shows that the kind is checked before the object.
        const struct {
            const char* what;
            std::function<bool(varnu::ISession&)> open;
            int filter;
            int answer;
        } cases[] = {
            {"openScalar", [](varnu::ISession& s) { return s.openScalar("X") != nullptr; }, 16, 9},
            {"openMultiDim", [](varnu::ISession& s) { return s.openMultiDim("X") != nullptr; }, 32, 11},
            {"openMultiDim", [](varnu::ISession& s) { return s.openMultiDim("X") != nullptr; }, 32, 19},
        };
        for (const auto& c : cases) {
            m_callBack.calls = 0;
            m_callBack.received.clear();
            m_remote->requestedTypes.clear();
            m_remote->answerType = c.answer;
            CPPUNIT_ASSERT_MESSAGE(c.what, !c.open(*m_session));
            CPPUNIT_ASSERT(std::vector<int>{c.filter} == m_remote->requestedTypes);
            varnu::VarnuMessage message = onlyMessage();
            CPPUNIT_ASSERT_EQUAL(varnu::InternalError, message.code);
            CPPUNIT_ASSERT_EQUAL("Session: Unexpected identifier type: " + std::to_string(c.answer) +
                                     " for identifier X.",
                                 message.text);
            CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        }
    }

    void testTransportFailures()
    {
        // failWith runs inside getData, after the request is recorded and before any answer, so
        // the exception leaves the host call itself. The messages are not cleared between the
        // three opens: received[0] to received[2] follow their order.
        m_remote->failWith = []() { throw TULK::TimeOutException("no reply"); };
        CPPUNIT_ASSERT(!m_session->openData("X"));
        m_remote->failWith = []() { throw TULK::ConnectionLostException("gone"); };
        CPPUNIT_ASSERT(!m_session->openSet("X"));
        // An int has no text and no exception base class, so only a catch-all handler can stop it;
        // the message can then name no more than the operation.
        m_remote->failWith = []() { throw 42; };
        CPPUNIT_ASSERT(!m_session->openScalar("X"));
        CPPUNIT_ASSERT_EQUAL(3, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(varnu::CommunicationError, m_callBack.received[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session.openData: no reply"), m_callBack.received[0].text);
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, m_callBack.received[1].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session.internalGetSet: gone"), m_callBack.received[1].text);
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, m_callBack.received[2].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: openScalar"), m_callBack.received[2].text);
    }

    void testDefaultCallBackRestored()
    {
        // A null call-back brings back the default one, which throws the error to the caller.
        // closeSession later sets m_callBack again, so tearDown does not depend on this.
        m_session->setCallBack(nullptr);
        CPPUNIT_ASSERT_THROW(m_session->openScalar("Integers"), varnu::InvalidUseException);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testOpenProject()
    {
        // Changed after the session was built: the options sent to the host must still carry the
        // earlier command line.
        m_appConfig->setVarnuCommandLine("--changed-after-open");
        m_session->openProject("/projects/p.prj");
        CPPUNIT_ASSERT(std::vector<std::string>{"/projects/p.prj"} == m_remote->openedProjects);
        CPPUNIT_ASSERT_EQUAL(std::string(""), m_remote->lastOptions.VarnuCommandline);
        CPPUNIT_ASSERT_EQUAL(1048576, m_remote->lastOptions.MaxTransmitSize);

        m_remote->answer = failedStatus(5, "project is broken");
        m_session->openProject("/projects/q.prj");
        // Also proves that the first, successful open reported nothing, since the counters were
        // not reset in between.
        CPPUNIT_ASSERT_EQUAL(std::string("Session: project is broken"), onlyMessage().text);
    }

    void testEmptyProjectPath()
    {
        m_session->openProject("");
        // Null must be stopped before the host call: the fake makes a std::string from the name,
        // which is undefined for a null pointer.
        m_session->openProject(nullptr);
        CPPUNIT_ASSERT(m_remote->openedProjects.empty());
        CPPUNIT_ASSERT_EQUAL(2, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, m_callBack.received[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: No projectname provided."), m_callBack.received[0].text);
    }

    void testConfigIsACopy()
    {
        const varnu::IConfig* copy = m_session->getConfig();
        CPPUNIT_ASSERT(copy != m_appConfig.get());
        // Changes only the application's object: the session's copy and the timeout derived from
        // it both stay at 10 seconds.
        m_appConfig->setTimeout(99);
        CPPUNIT_ASSERT_EQUAL(10, copy->getTimeout());
        CPPUNIT_ASSERT(duzo4rar::SessionTestAccess::timeout(*m_session) == Common::TimeDelta::FromSeconds(10));
    }

    void testLargeTimeout()
    {
        std::unique_ptr<varnu::IConfig> config(quietConfig());
        config->setTimeout(INT_MAX);
        Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
        Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
        Common::SmartPtr<FakeRemoteSession> remote(new FakeRemoteSession());
        // The timeout is taken from the configuration at construction, so the fixture's session
        // cannot serve here. This one is closed by hand, and close also deletes it.
        Session* session = new Session(config.get(), core.get(), remote.get());
        // Widened before multiplying: 2147483647 seconds are 2147483647000000 microseconds, far
        // beyond a 32-bit int.
        const int64_t expected = int64_t(INT_MAX) * 1000000;
        CPPUNIT_ASSERT_EQUAL(expected, SessionTestAccess::timeout(*session).InMicroseconds());
        session->close();
    }

    void testUpdateDataAppends()
    {
        varnu::ISetData* integers = m_session->openSet("Integers");
        // The list starts with one entry to show that updateData adds to it and neither clears it
        // nor drops duplicates. Its size goes 1, 1 with nothing changed, 2 after markChanged with
        // the same pointer twice, and 2 again because reporting a change uses up the mark.
        std::vector<varnu::IData*> changed{integers};
        m_session->updateData(changed, -1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changed.size());

        SessionTestAccess::markChanged(*m_session, "integers");
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(size_t(2), changed.size());
        CPPUNIT_ASSERT(changed[1] == static_cast<varnu::IData*>(integers));
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(size_t(2), changed.size());
        // Nothing was buffered or written: no request at all.
        CPPUNIT_ASSERT_EQUAL(0, m_remote->changeQueries);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testClearBuffers()
    {
        SessionTestAccess::setBufferSize(*m_session, 640);
        // A negative count must also come back to 0, just as the buffer size does.
        SessionTestAccess::setTemporaryCount(*m_session, -3);
        m_session->clearBuffers();
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::bufferSize(*m_session));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        CPPUNIT_ASSERT(m_remote->requestedNames.empty());
    }

    void testCloseAllDataRebuildsIntegers()
    {
        varnu::ISetData* before = m_session->openSet("Integers");
        CPPUNIT_ASSERT(before);
        // Integers is deleted and built anew, so before must not be used from here on.
        m_session->closeAllData();
        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeAllDataCalls);
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::elementSpaceCount(*m_session));
        varnu::ISetData* after = m_session->openSet("Integers");
        CPPUNIT_ASSERT(after);
        // The proof of a new object: had the old one survived, its earlier open would make this 2.
        // Comparing addresses would prove nothing, since memory can be reused.
        CPPUNIT_ASSERT_EQUAL(1, dynamic_cast<duzo4rar::InternalObject*>(after)->getUserRefCount());
        CPPUNIT_ASSERT(after->contains(0));
        CPPUNIT_ASSERT(m_remote->requestedNames.empty());

        m_remote->answer = failedStatus(5, "cannot close");
        m_session->closeAllData();
        CPPUNIT_ASSERT_EQUAL(std::string("Session: cannot close"), onlyMessage().text);
    }

    void testCloseDeliversHostErrors()
    {
        m_remote->closeAnswer = failedStatus(5, "close failed");
        // The call-back belongs to the fixture and outlives the session, so the messages of the
        // close can be read after the session is gone.
        closeSession();
        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeCalls);
        varnu::VarnuMessage message = onlyMessage();
        CPPUNIT_ASSERT_EQUAL(varnu::RuntimeError, message.code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: close failed"), message.text);
    }

    void testCloseFromCallBackReturns()
    {
        // A call-back that closes the session again while it receives the
        // close's messages: the inner close returns at once.
        struct Reentering : public varnu::ICallBack {
            Session* session = nullptr;
            int calls = 0;
            void onMessages(std::vector<varnu::VarnuMessage>&) override
            {
                ++calls;
                // If the inner close did its work again, the host would be asked twice and its
                // failure would lead back into this method; both counts of 1 below rule that out.
                session->close();
            }
        } reentering;
        reentering.session = m_session;
        m_remote->closeAnswer = failedStatus(5, "close failed");
        Session* session = m_session;
        // Cleared before closing: close deletes the session, and tearDown would otherwise use the
        // dangling pointer.
        m_session = nullptr;
        session->setCallBack(&reentering);
        session->close();
        CPPUNIT_ASSERT_EQUAL(1, reentering.calls);
        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeCalls);
    }

    void testCloseWithDefaultCallBackThrows()
    {
        m_remote->closeAnswer = failedStatus(5, "close failed");
        Session* session = m_session;
        // Must come before the close, which leaves by an exception here; the fixture must not
        // close the deleted session again.
        m_session = nullptr;
        session->setCallBack(nullptr);
        // The session is deleted all the same (the sanitizer build sees a
        // leak otherwise).
        CPPUNIT_ASSERT_THROW(session->close(), varnu::RuntimeException);
        // m_remote is still valid because the fixture holds its own reference to the fake host.
        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeCalls);
    }
};

// Adds the suite to CppUnit's registry, where a runner that builds its tests from the registry
// finds it.
CPPUNIT_TEST_SUITE_REGISTRATION(SessionObjectTest);

} // namespace SessionTest
