// Procedures across processes, through the shared library as an application
// uses it: a run that sums an identifier into a scalar on the stand-in host,
// a run that is timed out or aborted, and a host that dies while a run waits
// (which ends the run at once) or hangs (which ends it after two failed
// liveness checks), without leaving a thread or a process behind.
#include "AttachedHost.h"
#include "HostProcess.h"
#include "TestSupport.h"

#include "Common/Time.h"
#include "CollectingCallBack.h"
#include "VectorAssertions.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using E2e::childProcesses;

namespace {

const char* const kProject = "demo";
const int kHeartbeatIntervalMs = 200;
// Far beyond two heartbeat intervals and their checks, however loaded the
// machine: a run that takes longer has hung.
const int kRunLimitMs = 60000;

std::unique_ptr<varnu::IConfig> startConfig(const char* hostArguments, int heartbeatIntervalMs = kHeartbeatIntervalMs)
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    config->setHostCommandLine(hostArguments);
    config->setCommunicationConfig(
        ("{\"heartbeatInterval\": " + std::to_string(heartbeatIntervalMs) + ", \"heartbeatTimeout\": 1000}").c_str());
    return config;
}

// Whether the host process has a thread running a procedure: the host names
// those threads.
bool holdsRun(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "e8host.run")
            found = true;
    }
    ::closedir(dir);
    return found;
}

// The sum of the demo project's "P": its 90 tuples hold 1 to 90.
const double kSumOfP = 4095.0;

// "Wait" with its one argument, the integer scalar of the milliseconds it
// runs, set to ms.
varnu::IData* waitArgument(varnu::IProcedure* wait, int ms)
{
    varnu::IData* argument = wait->getArgument(0);
    CPPUNIT_ASSERT(argument);
    varnu::IScalarData* scalar = dynamic_cast<varnu::IScalarData*>(argument);
    CPPUNIT_ASSERT(scalar);
    scalar->setValue(ms);
    return argument;
}

} // namespace

class ProcedureE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ProcedureE2eTest);
    CPPUNIT_TEST(testRunOnTheHost);
    CPPUNIT_TEST(testTimeOutAndAbort);
    CPPUNIT_TEST(testHostGoneDuringRun);
    CPPUNIT_TEST(testWaitsOfARunEndByItsDeadline);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        CPPUNIT_ASSERT(childProcesses().empty());
        // A sanitizer's runtime may start a thread of its own with the
        // process's first thread and keep it: it starts here, before a test
        // counts the threads it must not leave behind.
        std::thread([] {}).join();
    }

    void testRunOnTheHost()
    {
        std::unique_ptr<varnu::IConfig> config = startConfig("");
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        varnu::IScalarData* total = session->openScalar("total");
        CPPUNIT_ASSERT(total);
        CPPUNIT_ASSERT_EQUAL(0.0, total->asDouble());
        varnu::IProcedure* proc = session->openProcedure("solve");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT_EQUAL(std::string("Solve"), std::string(proc->getName()));
        CPPUNIT_ASSERT_EQUAL(0, proc->getNumberOfArguments());
        CPPUNIT_ASSERT_EQUAL(0, proc->run());
        // The run changed "total" on the host; the session learnt it.
        CPPUNIT_ASSERT_EQUAL(kSumOfP, total->asDouble());
        std::vector<varnu::IData*> none;
        CPPUNIT_ASSERT_EQUAL(0, proc->run(none, kRunLimitMs));
        CPPUNIT_ASSERT(!proc->abort());
        // A name the project lacks is named in the refusal.
        std::string refused;
        try {
            session->openProcedure("NoSuch");
        } catch (const varnu::InvalidUseException& e) {
            refused = e.what();
        }
        CPPUNIT_ASSERT_EQUAL(std::string("Session: procedure 'NoSuch' not found"), refused);
        proc->close();
        total->close();
        session->close();
        CPPUNIT_ASSERT(childProcesses().empty());
    }

    void testTimeOutAndAbort()
    {
        std::unique_ptr<varnu::IConfig> config = startConfig("");
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        TestSupport::CollectingCallBack callBack;
        session->setCallBack(&callBack);
        varnu::IProcedure* wait = session->openProcedure("Wait");
        CPPUNIT_ASSERT(wait);
        CPPUNIT_ASSERT_EQUAL(1, wait->getNumberOfArguments());
        const int host = childProcesses().at(0);

        // A short run finishes by itself.
        CPPUNIT_ASSERT_EQUAL(0, wait->run(waitArgument(wait, 50)));
        CPPUNIT_ASSERT_EQUAL(size_t(0), callBack.received.size());

        // A run far longer than its time-out is cancelled on the host.
        varnu::IData* argument = waitArgument(wait, kRunLimitMs);
        std::vector<varnu::IData*> arguments{argument};
        CPPUNIT_ASSERT_EQUAL(1, wait->run(arguments, 200));
        CPPUNIT_ASSERT_EQUAL(size_t(1), callBack.received.size());
        CPPUNIT_ASSERT_EQUAL(varnu::CommunicationError, callBack.received[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Wait: Time out while waiting for procedure to finish."),
                             callBack.received[0].text);
        CPPUNIT_ASSERT(TestSupport::waitFor([host] { return !holdsRun(host); }));

        // Aborted from another thread once the host runs it.
        std::thread aborter([&] {
            TestSupport::waitFor([host] { return holdsRun(host); });
            wait->abort();
        });
        CPPUNIT_ASSERT_EQUAL(1, wait->run(argument));
        aborter.join();
        CPPUNIT_ASSERT_EQUAL(size_t(2), callBack.received.size());
        CPPUNIT_ASSERT_EQUAL(std::string("Wait: Procedure was aborted."), callBack.received[1].text);
        CPPUNIT_ASSERT(TestSupport::waitFor([host] { return !holdsRun(host); }));

        argument->close();
        argument->close();
        wait->close();
        session->close();
        CPPUNIT_ASSERT(childProcesses().empty());
    }

    void testHostGoneDuringRun()
    {
        // A killed host takes its connection with it: the run ends at once,
        // with code 9 and the transport's text, and so does what the session
        // asks the host later. A hung host keeps the connection: the run
        // ends after two failed liveness checks, the session drops the host,
        // and what it would ask the host later fails with code 7.
        const struct {
            const char* what;
            int signal;
            // The liveness checks' interval: for the killed host a minute,
            // so that a run ended by anything but the loss itself (a check
            // that falls due) takes far longer than the loaded machine's
            // delays.
            int heartbeatIntervalMs;
            varnu::VarnuMessageCode code;
            std::string text;  // the run's message (up to the transport's text)
            std::string later; // how opening an identifier fails afterwards
            bool dropped;
        } cases[] = {
            {"killed", SIGKILL, kRunLimitMs, varnu::InternalError,
             "Wait: Connection lost while waiting for procedure to finish: connection to ",
             "Session.openScalar: connection to ", false},
            // A hung host: its heartbeats time out.
            {"stopped", SIGSTOP, kHeartbeatIntervalMs, varnu::CommunicationError,
             "Wait: VARNU session does not respond.", "Session: VARNU session does not respond.", true},
        };
        for (const auto& c : cases) {
            const int threads = TestSupport::threadCount();
            std::unique_ptr<varnu::IConfig> config = startConfig("", c.heartbeatIntervalMs);
            varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
            TestSupport::CollectingCallBack callBack;
            session->setCallBack(&callBack);
            // "Wait" runs a minute: far longer than the test.
            varnu::IProcedure* proc = session->openProcedure("Wait");
            CPPUNIT_ASSERT_MESSAGE(c.what, proc);
            varnu::IData* argument = waitArgument(proc, kRunLimitMs);
            const std::vector<int> children = childProcesses();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), children.size());
            const int host = children[0];

            // The host is hit once it holds the run; should it never hold
            // it, the run is aborted rather than left waiting.
            bool hit = false;
            Common::Time hitAt;
            std::thread killer([&] {
                if (TestSupport::waitFor([&] { return holdsRun(host); })) {
                    hitAt = Common::Time::Now();
                    hit = ::kill(host, c.signal) == 0;
                }
                if (!hit)
                    proc->abort();
            });
            const Common::Time start = Common::Time::Now();
            const int result = proc->run(argument);
            const Common::Time ended = Common::Time::Now();
            killer.join();

            CPPUNIT_ASSERT_MESSAGE(c.what, hit);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, result);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, callBack.received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, callBack.received[0].text.substr(0, c.text.size()));
            if (c.dropped) {
                // Two checks, one interval apart, came after the run began.
                CPPUNIT_ASSERT_MESSAGE(c.what,
                                       ended - start >= Common::TimeDelta::FromMilliseconds(2 * kHeartbeatIntervalMs));
            } else {
                // At once: no liveness check (a minute apart) came first.
                CPPUNIT_ASSERT_MESSAGE(c.what,
                                       ended - hitAt < Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs));
            }
            CPPUNIT_ASSERT_MESSAGE(c.what, ended - start < Common::TimeDelta::FromMilliseconds(kRunLimitMs));

            // What the session would ask the host itself fails the same way
            // from now on.
            CPPUNIT_ASSERT_MESSAGE(c.what, !session->openScalar("count"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(2), callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, callBack.received[1].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.later, callBack.received[1].text.substr(0, c.later.size()));

            // The session still closes, and takes its threads and the host
            // process with it. A dropped host is not asked to close; the
            // lost connection fails the close of the host's session.
            session->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(c.dropped ? 2 : 3), callBack.received.size());
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([] { return childProcesses().empty(); }));
            // (At most as many as before: a thread of an earlier test may
            // have been ending when they were counted.)
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&] { return TestSupport::threadCount() <= threads; }));
        }
    }

    // A host that stopped (SIGSTOP) holds a run no longer than its own
    // time-out, or the abort's: the flush before it, a liveness check that
    // falls due, the wait for its result and the wait for the cancel's
    // confirmation all end by it, and the change query, which such a host
    // would hold for the session time-out (a minute here), is left to the
    // next updateData. Each row's deadlines add up to at most 600 ms; a wait
    // they do not bound waits a minute or more (the session time-out, the
    // liveness row's two-minute check), so each row allows the generous wait
    // of the tests, counted from the call (a time-out) or from the abort,
    // and checks the order: the run ends after the abort.
    void testWaitsOfARunEndByItsDeadline()
    {
        const int deadlineMs = 300;
        const char* const quiet = "{\"heartbeatInterval\": 600000}";
        const struct {
            const char* what;
            const char* communication;
            bool waitForCancel;
            // What is buffered before the host stops.
            std::function<void(varnu::ISession&)> pending;
            // abortMs: the abort's time-out; none for a run ended by its own.
            bool aborted;
            int abortMs;
            std::string message; // "<code> <text>"
        } rows[] = {
            {"nothing pending", quiet, true, [](varnu::ISession&) {}, false, 0,
             "7 Wait: Time out while waiting for procedure to finish."},
            {"a value pending", quiet, true,
             [](varnu::ISession& session) {
                 varnu::IMultiDimData* p = session.openMultiDim("P");
                 p->setValue(varnu::Tuple().add("one").add("uno").add("en"), -1.5);
             },
             false, 0, "7 Session: Timeout while waiting for flushes to return."},
            {"a new label pending", quiet, true,
             [](varnu::ISession& session) { session.openSet("T0")->add("brandnew"); }, false, 0,
             "7 Session: Timeout while waiting for new elementnumbers: 1 new label was not realised and is dropped; "
             "no buffered write needed it."},
            // Checks fall due every 50 ms; one would wait two minutes.
            {"a liveness check due", "{\"heartbeatInterval\": 50, \"heartbeatTimeout\": 120000}", true,
             [](varnu::ISession&) {}, false, 0, "7 Wait: Time out while waiting for procedure to finish."},
            {"aborted", quiet, true, [](varnu::ISession&) {}, true, deadlineMs, "3 Wait: Procedure was aborted."},
            {"aborted, the cancel not awaited", quiet, false, [](varnu::ISession&) {}, true, -1,
             "3 Wait: Procedure was aborted."},
        };
        for (const auto& r : rows) {
            // Outlives the host's sessions, which the host closes at the end.
            TestSupport::CollectingCallBack callBack;
            E2e::AttachedHost host;
            // The host goes on before it is closed, also after a failure.
            struct Resume {
                E2e::HostProcess& process;
                ~Resume() { process.signal(SIGCONT); }
            } resume{host.process()};
            varnu::ISession* session = host.open("UTF-8", &callBack, r.communication, [&](varnu::IConfig& config) {
                config.setTimeout(60);
                config.setWaitForProcedureCancel(r.waitForCancel);
            });
            varnu::IProcedure* wait = session->openProcedure("Wait");
            CPPUNIT_ASSERT_MESSAGE(r.what, wait);
            std::vector<varnu::IData*> arguments{waitArgument(wait, kRunLimitMs)};
            r.pending(*session);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>(), TestSupport::takeCodedTexts(callBack));

            host.process().signal(SIGSTOP);
            CPPUNIT_ASSERT_MESSAGE(r.what, TestSupport::waitFor([&] { return host.process().isStopped(); }));
            Common::Time from = Common::Time::Now();
            int result = 0;
            if (r.aborted) {
                // abort() answers true once the run is under way.
                std::thread aborter([&] {
                    if (TestSupport::waitFor([&] { return wait->abort(r.abortMs); }))
                        from = Common::Time::Now();
                });
                result = wait->run(arguments);
                aborter.join();
            } else {
                result = wait->run(arguments, deadlineMs);
            }
            const Common::Time ended = Common::Time::Now();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, 1, result);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>{r.message},
                                         TestSupport::takeCodedTexts(callBack));
            CPPUNIT_ASSERT_MESSAGE(r.what, from <= ended);
            CPPUNIT_ASSERT_MESSAGE(r.what + std::string(": ") + std::to_string((ended - from).InMilliseconds()) + " ms",
                                   ended - from < Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs));

            // The host goes on; so does the session.
            host.process().signal(SIGCONT);
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>(), TestSupport::takeCodedTexts(callBack));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, 0, wait->run(waitArgument(wait, 0)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>(), TestSupport::takeCodedTexts(callBack));
            host.close(session);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ProcedureE2eTest);
