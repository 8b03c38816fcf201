// The host's liveness over a real connection (host and client cores in this
// process): the heartbeat check and what it logs, a waiting run that ends
// after two failed checks in a row, and a failure count that starts again
// after a check that succeeds.
#include "ClientDoubles.h"
#include "TestSupport.h"

#include "session/Session.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"
#include "testhost/SessionTestAccess.h"
#include "ConnectionLoss.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Remote.h"
#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace log4cxx;

// Keeps the text of every event it receives.
class CapturedLines : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(CapturedLines)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(CapturedLines)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }

protected:
    void append(const spi::LoggingEventPtr& event, helpers::Pool&) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(event->getRenderedMessage());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

IMPLEMENT_LOG4CXX_OBJECT(CapturedLines)

namespace SessionTest {

namespace {

// Short heartbeats for the client; a held heartbeat fails after 500 ms.
const char* const kClientCommunication = "{\"heartbeatInterval\": 100, \"heartbeatTimeout\": 500}";
// The same with room for a heartbeat that is answered: a loaded machine may
// take far longer than 500 ms for it.
const char* const kPatientCommunication = "{\"heartbeatInterval\": 100, \"heartbeatTimeout\": 60000}";
const int kResult = 5;
const char* const kNoResponse = "7 proc: VARNU session does not respond.";

// The test host's session whose answers to heartbeats follow a script:
// answer, refuse (the host reports a failure at once) or hold the answer
// until released. Heartbeats run on the host core's threads.
class ScriptedHost : public duzo4rar::MockSession {
public:
    enum Heartbeat { Answer, Refuse, Hold };

    // The answers from the next heartbeat on; after them, otherwise. The
    // heartbeat numbered hookAt (counted from 1) first runs hook.
    void setScript(std::vector<Heartbeat> script, Heartbeat otherwise, size_t hookAt = 0,
                   std::function<void()> hook = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_script = std::move(script);
        m_otherwise = otherwise;
        m_hookAt = hookAt;
        m_hook = std::move(hook);
        m_next = 0;
    }
    int heartbeats()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_heartbeats;
    }
    int closes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_closes;
    }
    // Lets every held heartbeat answer, now and later.
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_releasedChanged.notify_all();
    }

    void heartbeat() override
    {
        Heartbeat answer;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_heartbeats;
            answer = m_next < m_script.size() ? m_script[m_next] : m_otherwise;
            if (++m_next == m_hookAt)
                hook = m_hook;
        }
        if (hook)
            hook();
        if (answer == Refuse)
            throw std::runtime_error("heartbeat refused");
        if (answer == Hold) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_releasedChanged.wait(lock, [this] { return m_released; });
        }
    }
    void close(DUVE::Status& status) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_closes;
        }
        MockSession::close(status);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    std::vector<Heartbeat> m_script;
    Heartbeat m_otherwise = Answer;
    size_t m_next = 0;
    size_t m_hookAt = 0;
    std::function<void()> m_hook;
    int m_heartbeats = 0;
    int m_closes = 0;
    bool m_released = false;
};

Common::SmartPtr<TULK::ICore> makeCore(const char* communication)
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    std::istringstream in(communication);
    config->read(in);
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

// A host core serving a scripted host session, and a client session over a
// connection to it, with the procedure "proc" whose runs wait at a closed
// gate; the client's core takes communication. The destructor ends
// everything, the client first.
struct Wire {
    explicit Wire(const char* communication = kClientCommunication)
        : host(makeCore("{}")), hostSession(new ScriptedHost()), procedure(), client(makeCore(communication)),
          appConfig(varnu::createDefaultConfig()), session(nullptr)
    {
        {
            Common::ScopedLock guard(gate.lock);
            gate.open = false;
        }
        procedure = new duzo4rar::MockProcedure(hostSession.get(), 0, true);
        procedure->setGate(&gate);
        procedure->result = kResult;
        hostSession->setProcedure(procedure.get());
        host->activate(hostSession.get(), "Session", 0);
        url = host->listen(TestSupport::tempSocketUrl().c_str());
        Common::SmartPtr<TULK::IObjectRegister> peer(client->connect(url.c_str(), 0));
        Common::SmartPtr<TULK::IRemoteObject> remote(peer->lookup("Session"));
        connection = remote->getConnection();
        Common::SmartPtr<DUVE::ISession> stub(DUVE::ISession::narrow(remote.get()));
        appConfig->setInitLogger(false);
        session = new duzo4rar::Session(appConfig.get(), client.get(), stub.get());
        session->setCallBack(&callBack);
    }

    ~Wire()
    {
        hostSession->release();
        closeSession();
        // The host's threads are joined before the test reads or ends the
        // mocks they used; a run held at the gate ends without an answer.
        host->shutdown(0);
        hostSession->tearDown();
    }

    void closeSession()
    {
        if (session) {
            duzo4rar::Session* closing = session;
            session = nullptr;
            closing->close();
        }
    }

    Common::SmartPtr<TULK::ICore> host;
    Common::SmartPtr<ScriptedHost> hostSession;
    duzo4rar::RunThreadState gate;
    Common::SmartPtr<duzo4rar::MockProcedure> procedure;
    Common::SmartPtr<TULK::ICore> client;
    std::unique_ptr<varnu::IConfig> appConfig;
    duzo4rar::Session* session;
    TestSupport::CollectingCallBack callBack;
    std::string url;
    // The client's end of the connection.
    Common::SmartPtr<TULK::IConnection> connection;
};

} // namespace

class LivenessTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(LivenessTest);
    CPPUNIT_TEST(testHeartbeatOverTheWire);
    CPPUNIT_TEST(testTwoFailedChecksEndTheRun);
    CPPUNIT_TEST(testFailureCountStartsAgain);
    CPPUNIT_TEST(testLostConnectionEndsTheRunAtOnce);
    CPPUNIT_TEST(testCheckBoundedByADeadline);
    CPPUNIT_TEST(testCheckCutShortByTheRunsDeadlineIsNoFailure);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_lines = std::make_shared<CapturedLines>();
        m_logger = Logger::getLogger("duzo4rar.Session");
        m_logger->setLevel(Level::getError());
        m_logger->addAppender(m_lines);
    }

    void tearDown() override
    {
        m_logger->removeAppender(m_lines);
        m_logger->setLevel(nullptr);
    }

    // Each case on a wire of its own: only the held heartbeat needs the
    // short time-out, every other one is given ample room.
    void testHeartbeatOverTheWire()
    {
        const struct {
            const char* what;
            const char* communication;
            std::function<void(Wire&)> before;
            int heartbeats;
            // The ERROR line's beginning; none when null.
            const char* line;
        } cases[] = {
            {"answered", kPatientCommunication, [](Wire& w) { w.hostSession->setScript({}, ScriptedHost::Answer); }, 1,
             nullptr},
            {"refused", kPatientCommunication, [](Wire& w) { w.hostSession->setScript({}, ScriptedHost::Refuse); }, 1,
             "isRemoteAlive: exception occured: heartbeat refused"},
            {"not answered in time", kClientCommunication,
             [](Wire& w) { w.hostSession->setScript({}, ScriptedHost::Hold); }, 1, "isRemoteAlive: timeout: "},
            {"the host is gone", kPatientCommunication,
             [](Wire& w) {
                 w.hostSession->release();
                 w.host->shutdown(0);
             },
             0, "isRemoteAlive: connection lost: "},
            {"the session dropped the host", kPatientCommunication, [](Wire& w) { w.session->throwAwaySession(); }, 0,
             nullptr},
        };
        for (const auto& c : cases) {
            Wire wire(c.communication);
            c.before(wire);
            const int before = wire.hostSession->heartbeats();
            const bool alive = wire.session->isRemoteAlive();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.what) == "answered", alive);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.heartbeats, wire.hostSession->heartbeats() - before);
            const std::vector<std::string> lines = m_lines->take();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(c.line ? 1 : 0), lines.size());
            if (c.line)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.line), lines[0].substr(0, std::strlen(c.line)));
        }
    }

    void testTwoFailedChecksEndTheRun()
    {
        // Also a run with a deadline checks the host at every interval.
        for (int timeoutMs : {-1, 600000}) {
            const std::string what = "time-out " + std::to_string(timeoutMs);
            Wire wire;
            varnu::IProcedure* proc = wire.session->openProcedure("proc");
            CPPUNIT_ASSERT_MESSAGE(what, proc);
            wire.hostSession->setScript({}, ScriptedHost::Refuse);
            std::vector<varnu::IData*> none;

            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, proc->run(none, timeoutMs));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::vector<std::string>{kNoResponse},
                                         ErrorTest::codesAndTexts(wire.callBack.received));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2, wire.hostSession->heartbeats());
            CPPUNIT_ASSERT_MESSAGE(what, !wire.session->hasRemoteSession());

            // The dropped host is not asked to close; nothing more fails.
            wire.closeSession();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, wire.hostSession->closes());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), wire.callBack.received.size());
        }
    }

    void testFailureCountStartsAgain()
    {
        // The answered checks must not time out on a loaded machine: two in
        // a row would end the run.
        Wire wire(kPatientCommunication);
        varnu::IProcedure* proc = wire.session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        // Every other check fails; the sixth lets the run finish.
        duzo4rar::RunThreadState* gate = &wire.gate;
        wire.hostSession->setScript({ScriptedHost::Refuse, ScriptedHost::Answer, ScriptedHost::Refuse,
                                     ScriptedHost::Answer, ScriptedHost::Refuse},
                                    ScriptedHost::Answer, 6, [gate] { gate->activate(); });

        CPPUNIT_ASSERT_EQUAL(kResult, proc->run());
        CPPUNIT_ASSERT(wire.callBack.received.empty());
        CPPUNIT_ASSERT(wire.hostSession->heartbeats() >= 6);
        CPPUNIT_ASSERT(wire.session->hasRemoteSession());
    }

    // A run whose connection is lost ends at once with code 9 and the
    // transport's text: lost while the run waits, while one of its liveness
    // checks waits for a host that holds its answer (the check must not
    // count as one a silent host failed), or before the run is sent. The
    // run has no time-out and the checks are answered or held: without the
    // loss only two failed checks (code 7) could end it. The session keeps
    // its host session: a lost connection is not a silent host.
    void testLostConnectionEndsTheRunAtOnce()
    {
        enum When { WhileWaiting, WhileChecking, BeforeTheRun };
        const struct {
            const char* what;
            When when;
        } cases[] = {
            {"while the run waits", WhileWaiting},
            {"while a liveness check waits", WhileChecking},
            {"before the run", BeforeTheRun},
        };
        for (const auto& c : cases) {
            Wire wire(kPatientCommunication);
            varnu::IProcedure* proc = wire.session->openProcedure("proc");
            CPPUNIT_ASSERT_MESSAGE(c.what, proc);
            wire.hostSession->setScript({}, c.when == WhileChecking ? ScriptedHost::Hold : ScriptedHost::Answer);
            const std::string lost = "connection to " + wire.url + " lost: connection closed by this side";
            std::unique_ptr<TestSupport::WhenWaiting> loss;
            if (c.when == BeforeTheRun) {
                wire.connection->close();
            } else {
                ScriptedHost* host = wire.hostSession.get();
                const bool checking = c.when == WhileChecking;
                loss.reset(new TestSupport::WhenWaiting(
                    duzo4rar::SessionTestAccess::connectionWatch(*wire.session), [&] { wire.connection->close(); },
                    [host, checking] { return !checking || host->heartbeats() > 0; }));
            }
            std::vector<varnu::IData*> none;

            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, proc->run(none, -1));
            if (loss)
                CPPUNIT_ASSERT_MESSAGE(c.what, loss->ran());
            const std::string expected = c.when == BeforeTheRun
                                             ? "9 proc.run: " + lost
                                             : "9 proc: Connection lost while waiting for procedure to finish: " + lost;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{expected},
                                         ErrorTest::codesAndTexts(wire.callBack.received));
            CPPUNIT_ASSERT_MESSAGE(c.what, wire.session->hasRemoteSession());
            // Asking the host now fails the same way, at once.
            CPPUNIT_ASSERT_MESSAGE(c.what, !wire.session->openScalar("count"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(2), wire.callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InternalError, wire.callBack.received[1].code);
        }
    }

    // A check with a deadline: one whose deadline has passed sends nothing
    // and is no verdict (a request without time left would wait the
    // transport's own time-out, 10 s here); one the deadline cuts short,
    // ended unanswered before the heartbeat time-out, is no verdict either
    // and no error; one the host refuses within the deadline is a failed
    // check, and one it answers a good one.
    void testCheckBoundedByADeadline()
    {
        using duzo4rar::Session;
        const struct {
            const char* what;
            ScriptedHost::Heartbeat answer;
            int deadlineMs; // from now; negative: passed
            Session::Liveness expected;
            int heartbeats;
            size_t errorLines;
        } cases[] = {
            {"a deadline already passed", ScriptedHost::Hold, -1, Session::CutShort, 0, 0},
            {"cut short by the deadline", ScriptedHost::Hold, 300, Session::CutShort, 1, 0},
            {"refused within the deadline", ScriptedHost::Refuse, 60000, Session::NotAlive, 1, 1},
            {"answered within the deadline", ScriptedHost::Answer, 60000, Session::Alive, 1, 0},
        };
        for (const auto& c : cases) {
            Wire wire(kPatientCommunication);
            wire.hostSession->setScript({}, c.answer);
            const Common::Time start = Common::Time::Now();
            const Session::Liveness found =
                wire.session->checkLiveness(start + Common::TimeDelta::FromMilliseconds(c.deadlineMs));
            const int64_t tookMs = (Common::Time::Now() - start).InMilliseconds();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, found);
            // The host counts a heartbeat as it takes it, on its own thread.
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&] { return wire.hostSession->heartbeats() >= c.heartbeats; }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.heartbeats, wire.hostSession->heartbeats());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.errorLines, m_lines->take().size());
            // Never past its deadline by more than a loaded machine's delay.
            if (c.answer == ScriptedHost::Hold)
                CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": took ") + std::to_string(tookMs) + " ms",
                                       tookMs < std::max(c.deadlineMs, 0) + 5000);
        }
    }

    // A run with a deadline on a host that stopped answering: its first
    // check is refused (a failed check, in full), the next one is still
    // unanswered when the run's deadline passes. That second check is no
    // verdict on the host: the run times out (code 7, its time-out's text)
    // and the session keeps the host, where two failed checks would have
    // dropped it ("does not respond"). The deadline leaves the second check
    // nearly 3 s, against the 100 ms it takes to begin.
    void testCheckCutShortByTheRunsDeadlineIsNoFailure()
    {
        Wire wire(kPatientCommunication);
        varnu::IProcedure* proc = wire.session->openProcedure("proc");
        CPPUNIT_ASSERT(proc);
        wire.hostSession->setScript({ScriptedHost::Refuse}, ScriptedHost::Hold);
        std::vector<varnu::IData*> none;

        CPPUNIT_ASSERT_EQUAL(1, proc->run(none, 3000));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"7 proc: Time out while waiting for procedure to finish."},
                             ErrorTest::codesAndTexts(wire.callBack.received));
        CPPUNIT_ASSERT(wire.hostSession->heartbeats() >= 2);
        CPPUNIT_ASSERT(wire.session->hasRemoteSession());
        // The host's session is asked to close: it was never dropped.
        wire.hostSession->release();
        wire.closeSession();
        CPPUNIT_ASSERT_EQUAL(1, wire.hostSession->closes());
    }

private:
    std::shared_ptr<CapturedLines> m_lines;
    LoggerPtr m_logger;
};

CPPUNIT_TEST_SUITE_REGISTRATION(LivenessTest);

} // namespace SessionTest
