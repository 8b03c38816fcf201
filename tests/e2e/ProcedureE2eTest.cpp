// Procedures across processes, through the shared library as an application
// uses it: a run on the stand-in host, and a host that dies or hangs while a
// run waits, which ends the run after two failed liveness checks without
// leaving a thread or a process behind.
#include "HostProcess.h"
#include "TestSupport.h"

#include "Common/Time.h"
#include "CollectingCallBack.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <dirent.h>
#include <signal.h>

#include <fstream>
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

std::unique_ptr<varnu::IConfig> startConfig(const char* hostArguments)
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    config->setHostCommandLine(hostArguments);
    config->setCommunicationConfig(
        ("{\"heartbeatInterval\": " + std::to_string(kHeartbeatIntervalMs) + ", \"heartbeatTimeout\": 1000}").c_str());
    return config;
}

// Whether the host process has a thread answering a procedure run: the test
// host names those threads (cut to the 15 characters a thread name holds).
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
        if (std::getline(comm, name) && name == "duzo4rar.MockPr")
            found = true;
    }
    ::closedir(dir);
    return found;
}

} // namespace

class ProcedureE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ProcedureE2eTest);
    CPPUNIT_TEST(testRunOnTheHost);
    CPPUNIT_TEST(testHostGoneDuringRun);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { CPPUNIT_ASSERT(childProcesses().empty()); }

    void testRunOnTheHost()
    {
        std::unique_ptr<varnu::IConfig> config = startConfig("");
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        varnu::IProcedure* proc = session->openProcedure("Solve");
        CPPUNIT_ASSERT(proc);
        CPPUNIT_ASSERT_EQUAL(std::string("Solve"), std::string(proc->getName()));
        CPPUNIT_ASSERT_EQUAL(0, proc->getNumberOfArguments());
        CPPUNIT_ASSERT_EQUAL(0, proc->run());
        std::vector<varnu::IData*> none;
        CPPUNIT_ASSERT_EQUAL(0, proc->run(none, kRunLimitMs));
        CPPUNIT_ASSERT(!proc->abort());
        proc->close();
        session->close();
        CPPUNIT_ASSERT(childProcesses().empty());
    }

    void testHostGoneDuringRun()
    {
        const struct {
            const char* what;
            int signal;
        } cases[] = {
            {"killed", SIGKILL},
            // A hung host: its heartbeats time out.
            {"stopped", SIGSTOP},
        };
        for (const auto& c : cases) {
            const int threads = TestSupport::threadCount();
            // The demonstration procedure's runs never finish by themselves.
            std::unique_ptr<varnu::IConfig> config = startConfig("--test-procedure-hold");
            varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
            TestSupport::CollectingCallBack callBack;
            session->setCallBack(&callBack);
            varnu::IProcedure* proc = session->openProcedure("Solve");
            CPPUNIT_ASSERT_MESSAGE(c.what, proc);
            const std::vector<int> children = childProcesses();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), children.size());
            const int host = children[0];

            // The host is hit once it holds the run; should it never hold
            // it, the run is aborted rather than left waiting.
            bool hit = false;
            std::thread killer([&] {
                if (TestSupport::waitFor([&] { return holdsRun(host); }))
                    hit = ::kill(host, c.signal) == 0;
                if (!hit)
                    proc->abort();
            });
            const Common::Time start = Common::Time::Now();
            const int result = proc->run();
            const Common::TimeDelta took = Common::Time::Now() - start;
            killer.join();

            CPPUNIT_ASSERT_MESSAGE(c.what, hit);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, result);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::CommunicationError, callBack.received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("Solve: VARNU session does not respond."),
                                         callBack.received[0].text);
            // Two checks, one interval apart, came after the run began.
            CPPUNIT_ASSERT_MESSAGE(c.what, took >= Common::TimeDelta::FromMilliseconds(2 * kHeartbeatIntervalMs));
            CPPUNIT_ASSERT_MESSAGE(c.what, took < Common::TimeDelta::FromMilliseconds(kRunLimitMs));

            // The session still closes, and takes its threads and the host
            // process with it.
            session->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), callBack.received.size());
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([] { return childProcesses().empty(); }));
            // (At most as many as before: a thread of an earlier test may
            // have been ending when they were counted.)
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&] { return TestSupport::threadCount() <= threads; }));
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ProcedureE2eTest);
