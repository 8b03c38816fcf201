// Every method of the interface table over the real transport: client core
// and server core in this process, and the server in a process of its own.
#include "EchoCases.generated.h"
#include "RecordingSink.h"
#include "TestSupport.h"

#include "TULK/TULK.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Starts a program with its own path as the single argument and with no environment variables of
// its own to add. The getters ignore their index: there is one argument, and with a count of 0 no
// variable to ask for.
class StartInfo : public TULK::IProcessStartInfo {
public:
    explicit StartInfo(const std::string& executable) : m_executable(executable) {}
    size_t getNumberOfArguments() const override { return 1; }
    // The pointer is valid only as long as this object lives.
    const char* getArgument(size_t) const override { return m_executable.c_str(); }
    bool getMergeEnvironment() const override { return true; }
    size_t getNumberOfEnvVars() const override { return 0; }
    const char* getEnvVarsKey(size_t) const override { return nullptr; }
    const char* getEnvVarsVal(size_t) const override { return nullptr; }
    EnvVarMode getEnvVarsMode(size_t) const override { return EnvVarMode_Replace; }

private:
    std::string m_executable;
};

// Each call makes a separate core, which lets testInProcess have a serving and a calling side in
// one process.
Common::SmartPtr<TULK::ICore> makeCore()
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    return TULK::ICore::createInstance(nullptr, config.get());
}

std::string tempSocketUrl()
{
    // The process id keeps test runs at the same time apart, and the random number tells calls
    // within one process apart.
    return "unix:///tmp/duve-test-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ".sock";
}

// Runs every case against the peer's echo objects, passing call-back
// objects served by the client core.
void runAllCases(TULK::ICore* clientCore, TULK::IObjectRegister& peer, RecordingSink& client)
{
    // These objects are activated before the first case, because the cases hand them to the peer,
    // which calls them back through the client core.
    EchoTest::EchoObjects local;
    EchoTest::createEchoObjects(client, local);
    EchoTest::activateEchoObjects(clientCore, local);
    EchoTest::EchoObjects remote;
    CPPUNIT_ASSERT(EchoTest::lookupEchoObjects(peer, remote));
    for (size_t i = 0; i < EchoTest::kEchoCaseCount; ++i) {
        const EchoTest::EchoCase& c = EchoTest::kEchoCases[i];
        try {
            c.run(remote, local, client);
        } catch (const std::exception& e) {
            // A case that throws is noted as a mismatch, such as "Data.find threw: ...", and the
            // loop goes on, so one run reports all failing cases. The caller has to check
            // client.mismatches() to see them.
            client.mismatch(std::string(c.interfaceName) + "." + c.methodName + " threw: " + e.what());
        }
    }
    EchoTest::deactivateEchoObjects(local);
}

} // namespace

class TransportRoundTripTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(TransportRoundTripTest);
    CPPUNIT_TEST(testInProcess);
    CPPUNIT_TEST(testAcrossProcesses);
    CPPUNIT_TEST_SUITE_END();

public:
    void testInProcess()
    {
        Common::SmartPtr<TULK::ICore> server = makeCore();
        Common::SmartPtr<TULK::ICore> clientCore = makeCore();
        RecordingSink served;
        EchoTest::EchoObjects objects;
        EchoTest::createEchoObjects(served, objects);
        EchoTest::activateEchoObjects(server.get(), objects);
        // The client connects to the address that listen() returns, not to the one asked for.
        std::string url = server->listen(tempSocketUrl().c_str());
        RecordingSink client;
        {
            // The inner block releases the connection's register before the cores are shut down.
            Common::SmartPtr<TULK::IObjectRegister> peer(clientCore->connect(url.c_str(), 0));
            runAllCases(clientCore.get(), *peer, client);
        }
        // One-way calls return once queued: wait until every call arrived.
        const int expected = static_cast<int>(EchoTest::kEchoCaseCount);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return served.calls() >= expected; }));
        // The wait ends at expected or more, so this second check is what catches a surplus call.
        CPPUNIT_ASSERT_EQUAL(expected, served.calls());
        CPPUNIT_ASSERT_EQUAL(std::string(), served.mismatches());
        CPPUNIT_ASSERT_EQUAL(std::string(), client.mismatches());
        EchoTest::deactivateEchoObjects(objects);
        clientCore->shutdown(0);
        server->shutdown(0);
    }

    void testAcrossProcesses()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        Common::SmartPtr<StartInfo> info(new StartInfo(DUVE_ECHO_SERVER));
        Common::SmartPtr<TULK::IChildProcessFactory> factory(core->getChildProcessFactory());
        Common::SmartPtr<TULK::IChildProcess> child(factory->startProcess(info.get()));
        Common::SmartPtr<TULK::IObjectRegister> peer(child->getObjectRegister());
        RecordingSink client;
        runAllCases(core.get(), *peer, client);
        CPPUNIT_ASSERT_EQUAL(std::string(), client.mismatches());

        Common::SmartPtr<TULK::IRemoteObject> reportObject(peer->lookup("EchoReport"));
        CPPUNIT_ASSERT(reportObject);
        // The report travels over the same transport: the object is called as a Server, and its
        // version string carries the report text.
        Common::SmartPtr<DUVE::IServer> report(DUVE::IServer::narrow(reportObject.get()));
        const std::string expected = std::to_string(EchoTest::kEchoCaseCount) + "\n";
        std::string answer;
        // Asked again and again, since one-way calls may still be arriving at the child. The line
        // break is part of the comparison, so with 7 cases a count of 70 does not match. The
        // result of the wait is not needed: the assertion below shows the last answer if it never
        // matched.
        TestSupport::waitFor([&] {
            answer = report->getVersion();
            return answer.compare(0, expected.size(), expected) == 0;
        });
        // The count of calls, then the mismatches the server saw (none).
        CPPUNIT_ASSERT_EQUAL(expected, answer);
        child->stop();
        CPPUNIT_ASSERT(!child->isRunning());
        core->shutdown(0);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(TransportRoundTripTest);
