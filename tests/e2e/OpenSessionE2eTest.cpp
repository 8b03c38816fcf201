// openSession on both roads against the stand-in host in a separate process,
// through the shared library as an application uses it.
#include "HostProcess.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using E2e::childProcesses;
using E2e::HostProcess;
using E2e::TempFolder;

namespace {

const char* const kProject = "demo";
// What the client's "Server" check expects (the version of the remote
// interface the library was built with).
const char* const kServerVersion = "f0f0e164b7f345f06af6264ff4b1d00873d189d8";
const int kIntegersCardinality = 0x7FFFFFF8;

// A configuration for the start road on the stand-in installation, with these
// host arguments.
std::unique_ptr<varnu::IConfig> startConfig(const char* hostArguments = "")
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    config->setHostCommandLine(hostArguments);
    return config;
}

std::string childList()
{
    std::ostringstream text;
    for (int pid : childProcesses())
        text << pid << " ";
    return text.str();
}

// The session works: the built-in set through the public interface, and a
// round trip to the host's session.
void checkOpen(varnu::ISession* session)
{
    CPPUNIT_ASSERT(session);
    varnu::ISetData* integers = session->openSet("Integers");
    CPPUNIT_ASSERT(integers);
    CPPUNIT_ASSERT_EQUAL(std::string("Integers"), std::string(integers->getName()));
    CPPUNIT_ASSERT_EQUAL(kIntegersCardinality, integers->getCardinality());
    integers->close();
    session->closeAllData();
}

// The text with which a start of the host fails.
std::string startFailure(const char* hostArguments)
{
    std::unique_ptr<varnu::IConfig> config = startConfig(hostArguments);
    try {
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        session->close();
    } catch (const varnu::RuntimeException& e) {
        return e.what();
    }
    CPPUNIT_FAIL(std::string("the host started with ") + hostArguments);
    return "";
}

} // namespace

class OpenSessionE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(OpenSessionE2eTest);
    CPPUNIT_TEST(testStartRoad);
    CPPUNIT_TEST(testAttachRoad);
    CPPUNIT_TEST(testVersionMismatch);
    CPPUNIT_TEST(testHostDiesDuringStartUp);
    CPPUNIT_TEST(testSessionsAtOnce);
    CPPUNIT_TEST(testHostLogConfiguration);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { CPPUNIT_ASSERT_EQUAL_MESSAGE("children left by an earlier test", std::string(), childList()); }

    void testStartRoad()
    {
        const std::string installation = VARNU_STANDIN_INSTALLATION;
        for (const std::string& location : {installation, "file://" + installation, installation + "/"}) {
            std::unique_ptr<varnu::IConfig> config = startConfig();
            varnu::ISession* session = varnu::openSession(location.c_str(), kProject, config.get());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(location, size_t(1), childProcesses().size());
            checkOpen(session);
            session->close();
            // The host was stopped and reaped by the close.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(location, std::string(), childList());
        }
    }

    void testAttachRoad()
    {
        TempFolder folder;
        const std::string unixUrl = "unix://" + folder.path() + "/host.sock";
        const struct {
            std::string listen;
            std::string expectedPrefix; // of the URL the host reports
        } cases[] = {
            {unixUrl, unixUrl},
            {"tcp://127.0.0.1:0", "tcp://127.0.0.1:"},
        };
        for (const auto& c : cases) {
            HostProcess host({"--listen", c.listen});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(c.listen + ": " + host.errorOutput(), host.readLine(url));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(url, 0u, static_cast<unsigned>(url.find(c.expectedPrefix)));
            CPPUNIT_ASSERT_MESSAGE(url, url != "tcp://127.0.0.1:0");

            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            varnu::ISession* session = varnu::openSession(url.c_str(), kProject, config.get());
            checkOpen(session);
            session->close();
            // Its only client gone, the host ends by itself, cleanly.
            CPPUNIT_ASSERT_MESSAGE(url, host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(url + ": " + host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
        }
    }

    void testVersionMismatch()
    {
        CPPUNIT_ASSERT_EQUAL(std::string("Remote version ('0123') for object 'Server' does not match the expected "
                                         "version '") +
                                 kServerVersion + "'",
                             startFailure("--test-server-version 0123"));
        CPPUNIT_ASSERT_EQUAL(std::string(), childList());
    }

    void testHostDiesDuringStartUp()
    {
        const std::string text = startFailure("--test-exit-at-start");
        // The transport's text for a lost connection to the child it started.
        CPPUNIT_ASSERT_MESSAGE(text, text.find("connection to child process ") == 0);
        CPPUNIT_ASSERT_MESSAGE(text, text.find(E2e::hostExecutable()) != std::string::npos);
        CPPUNIT_ASSERT_MESSAGE(text, text.find(" lost: ") != std::string::npos);
        CPPUNIT_ASSERT_EQUAL(std::string(), childList());
    }

    void testSessionsAtOnce()
    {
        TempFolder folder;
        HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));

        std::unique_ptr<varnu::IConfig> config = startConfig();
        varnu::ISession* started = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        varnu::ISession* first = varnu::openSession(url.c_str(), kProject, config.get());
        varnu::ISession* second = varnu::openSession(url.c_str(), kProject, config.get());
        CPPUNIT_ASSERT(started != first && first != second && started != second);
        checkOpen(started);
        checkOpen(first);
        checkOpen(second);

        // One client left: the host goes on serving it.
        first->close();
        checkOpen(second);
        CPPUNIT_ASSERT(!host.hasExited());
        second->close();
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));

        checkOpen(started);
        started->close();
        CPPUNIT_ASSERT_EQUAL(std::string(), childList());
    }

    void testHostLogConfiguration()
    {
        TempFolder folder;
        const std::string logFile = folder.path() + "/host.log";
        const std::string logConfig = folder.path() + "/host-log.xml";
        std::ofstream(logConfig)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
               "  <appender name=\"file\" class=\"org.apache.log4j.FileAppender\">\n"
               "    <param name=\"File\" value=\""
            << logFile
            << "\"/>\n"
               "    <param name=\"Append\" value=\"false\"/>\n"
               "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
               "      <param name=\"ConversionPattern\" value=\"%c %m%n\"/>\n"
               "    </layout>\n"
               "  </appender>\n"
               "  <root><priority value=\"info\"/><appender-ref ref=\"file\"/></root>\n"
               "</log4j:configuration>\n";
        std::unique_ptr<varnu::IConfig> config = startConfig();
        config->setHostLogConfigFileName(logConfig.c_str());
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
        checkOpen(session);
        session->close();

        std::ifstream in(logFile);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CPPUNIT_ASSERT_MESSAGE(log, log.find("e8host.Host serving the parent process\n") != std::string::npos);
        CPPUNIT_ASSERT_MESSAGE(log, log.find("e8host.HostServer createSession(apiVersion='current')\n") !=
                                        std::string::npos);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(OpenSessionE2eTest);
