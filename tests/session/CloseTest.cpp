// The end of a session: close goes through every step whatever fails, hands
// the messages of all failing steps to the call-back at once and deletes the
// session; a session whose host was dropped fails its requests with code 7
// and still closes.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"

#include "TULK/Core.h"

#include <functional>
#include <stdexcept>

using duzo4rar::Session;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

namespace {

// A core that serves nothing and whose shut-down steps fail: deactivation
// with a standard exception, shutdown with something else.
class FailingCore : public TULK::ICore {
public:
    TULK::IConfig* getConfig() override { return m_config.get(); }
    TULK::IChildProcessFactory* getChildProcessFactory() override { return nullptr; }
    TULK::IObjectRegister* connect(const char*, int) override { return nullptr; }
    void activate(TULK::ISkeletonObject* object, const char*, int) override { object->setLocalObjectId(1, this); }
    void deactivate(TULK::ISkeletonObject*) override { throw std::runtime_error("deactivation refused"); }
    TULK::IRemoteObject* lookupRemoteObject(TULK::IConnection*, int) override { return nullptr; }
    std::string listen(const char*) override { return std::string(); }
    TULK::IConnection* acceptParent() override { return nullptr; }
    bool waitForNoConnections(int64_t) override { return true; }
    bool waitForFirstConnection(int64_t) override { return false; }
    bool waitForFirstClient(int64_t) override { return false; }
    bool waitForNoClients(int64_t) override { return true; }
    void shutdown(int) override
    {
        ++shutdowns;
        throw 42;
    }

    int shutdowns = 0;

private:
    Common::SmartPtr<TULK::IConfig> m_config{TULK::ICore::standardConfig()};
};

} // namespace

class CloseTest : public SessionFixtureBase {
    CPPUNIT_TEST_SUITE(CloseTest);
    CPPUNIT_TEST(testFailingStepsDeliveredTogether);
    CPPUNIT_TEST(testShutdownFailuresDoNotStopClose);
    CPPUNIT_TEST(testDroppedHost);
    CPPUNIT_TEST(testInProcessHostIsAlive);
    CPPUNIT_TEST_SUITE_END();

public:
    void testFailingStepsDeliveredTogether()
    {
        EventLog log;
        // A buffered write whose flush the host never answers: the flush
        // fails at the session time-out (nothing races it).
        RecordingBuffers buffers("P", log, m_session);
        buffers.admitTo = m_session;
        SessionTestAccess::setBufferSize(*m_session, 64);
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(50));
        RecordingData* failing = nullptr;
        for (const char* name : {"A", "B", "C"}) {
            RecordingData* data = new RecordingData(m_session, name, &log);
            m_session->addLocal(data);
            if (std::string(name) == "B")
                failing = data;
        }
        failing->failOnSessionClose = true;
        m_remote->closeAnswer = failedStatus(5, "close failed");

        closeSession();
        buffers.sessionGone();

        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        const std::vector<std::string> expected = {"7 Session: Timeout while waiting for flushes to return.",
                                                   "9 B: cannot close", "5 Session: close failed"};
        CPPUNIT_ASSERT_EQUAL(expected, ErrorTest::codesAndTexts(m_callBack.received));
        std::vector<std::string> disposal;
        for (const std::string& event : log.take())
            if (event.compare(0, 5, "told:") == 0 || event.compare(0, 8, "deleted:") == 0)
                disposal.push_back(event);
        const std::vector<std::string> order = {"told:A", "deleted:A", "told:B", "deleted:B", "told:C", "deleted:C"};
        CPPUNIT_ASSERT_EQUAL(order, disposal);
        CPPUNIT_ASSERT_EQUAL(1, m_remote->closeCalls);
        // Only the test still holds the host session: the session was deleted.
        CPPUNIT_ASSERT_EQUAL(1, m_remote->getRefCount());
    }

    void testShutdownFailuresDoNotStopClose()
    {
        Common::SmartPtr<FailingCore> core(new FailingCore());
        Session* session = new Session(m_appConfig.get(), core.get(), m_remote.get());
        session->setCallBack(&m_callBack);
        m_remote->closeAnswer = failedStatus(5, "close failed");
        // The fixture's own session holds the host session too.
        const int holders = m_remote->getRefCount();

        session->close();

        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        const std::vector<std::string> expected = {"5 Session: close failed",
                                                   "9 Session.deactivate: deactivation refused", "9 Session: shutdown"};
        CPPUNIT_ASSERT_EQUAL(expected, ErrorTest::codesAndTexts(m_callBack.received));
        CPPUNIT_ASSERT_EQUAL(1, core->shutdowns);
        // The session and its call-back object let go of both: deleted.
        CPPUNIT_ASSERT_EQUAL(1, core->getRefCount());
        CPPUNIT_ASSERT_EQUAL(holders - 1, m_remote->getRefCount());
    }

    void testDroppedHost()
    {
        m_session->throwAwaySession();
        CPPUNIT_ASSERT(!m_session->hasRemoteSession());
        CPPUNIT_ASSERT(!m_session->isRemoteAlive());

        const struct {
            const char* what;
            std::function<void(Session&)> call;
        } requests[] = {
            {"openData", [](Session& s) { CPPUNIT_ASSERT(!s.openData("X")); }},
            {"openSet", [](Session& s) { CPPUNIT_ASSERT(!s.openSet("X")); }},
            {"openProcedure", [](Session& s) { CPPUNIT_ASSERT(!s.openProcedure("P")); }},
            {"openProject", [](Session& s) { s.openProject("p.prj"); }},
            {"closeAllData", [](Session& s) { s.closeAllData(); }},
        };
        for (const auto& r : requests) {
            m_callBack.received.clear();
            m_callBack.calls = 0;
            r.call(*m_session);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>{"7 Session: VARNU session does not respond."},
                                         ErrorTest::codesAndTexts(m_callBack.received));
        }
        CPPUNIT_ASSERT(m_remote->requestedNames.empty());
        CPPUNIT_ASSERT_EQUAL(0, m_remote->heartbeats);

        m_callBack.calls = 0;
        closeSession();
        // Nothing asked of the host, nothing to report, and the session is
        // gone all the same.
        CPPUNIT_ASSERT_EQUAL(0, m_remote->closeCalls);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(1, m_remote->getRefCount());
    }

    void testInProcessHostIsAlive()
    {
        // A host session in this process needs no heartbeat.
        CPPUNIT_ASSERT(m_session->isRemoteAlive());
        CPPUNIT_ASSERT_EQUAL(0, m_remote->heartbeats);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(CloseTest);

} // namespace SessionTest
