// openSession on both roads against the stand-in host in a separate process,
// through the shared library as an application uses it.
#include "HostProcess.h"
#include "HttpPeer.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using E2e::childProcesses;
using E2e::HostProcess;
using E2e::HttpPeer;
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

// Opens a session on the start road, with the host logging to a file ("%c %m%n"
// per line) and the configuration adjusted as given, and closes it; returns
// the host's log.
std::string hostLogOf(const std::function<void(varnu::IConfig&)>& adjust)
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
    adjust(*config);
    varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
    checkOpen(session);
    session->close();

    std::ifstream in(logFile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    CPPUNIT_TEST(testVarnuCommandLineReachesTheHost);
    CPPUNIT_TEST(testProjectThatFailsToOpen);
    CPPUNIT_TEST(testMessagesSayWhatIsWrong);
    CPPUNIT_TEST(testNotAVarnuHost);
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

    // A host that ends before it serves: the failure says so, with its exit
    // status and its first line on standard error, and all it wrote there
    // still reaches the application's standard error.
    void testHostDiesDuringStartUp()
    {
        const struct {
            const char* arguments;
            std::string how; // after the host's process id and executable
            const char* written;
        } cases[] = {
            {"--test-exit-at-start", " exited with status 3, writing nothing on standard error", ""},
            {"--bogus-option",
             " exited with status 2; its first line on standard error: varnusdk_e8host: unknown argument "
             "'--bogus-option'",
             "varnusdk_e8host: unknown argument '--bogus-option'\nusage: varnusdk_e8host (--service | --listen"},
        };
        for (const auto& c : cases) {
            TestSupport::CapturedStandardError captured;
            const std::string text = startFailure(c.arguments);
            const std::string start = "the host ended before the session was open: child process ";
            CPPUNIT_ASSERT_MESSAGE(text, text.compare(0, start.size(), start) == 0);
            const std::string end = " (" + E2e::hostExecutable() + ")" + c.how;
            CPPUNIT_ASSERT_MESSAGE(text, text.size() > end.size() &&
                                             text.compare(text.size() - end.size(), end.size(), end) == 0);
            CPPUNIT_ASSERT_MESSAGE(captured.text(), captured.text().find(c.written) != std::string::npos);
            CPPUNIT_ASSERT_EQUAL(std::string(), childList());
        }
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
        const std::string log = hostLogOf([](varnu::IConfig&) {});
        CPPUNIT_ASSERT_MESSAGE(log, log.find("e8host.Host serving the parent process\n") != std::string::npos);
        CPPUNIT_ASSERT_MESSAGE(log, log.find("e8host.HostServer createSession(apiVersion='current')\n") !=
                                        std::string::npos);
    }

    // The configured command line travels with the project options to the
    // host, as the application wrote it.
    void testVarnuCommandLineReachesTheHost()
    {
        const std::string log = hostLogOf([](varnu::IConfig& config) {
            config.setVarnuCommandLine("-solver  fast --name='a b'");
            config.setMaxTransmitSize(65536);
        });
        const std::string expected =
            "e8host.HostSession openProject('demo', VarnuCommandline='-solver  fast --name='a b'', "
            "MaxTransmitSize=65536)\n";
        CPPUNIT_ASSERT_MESSAGE(log, log.find(expected) != std::string::npos);
    }

    // A project the host does not serve: the caller gets the exception the
    // library raises for the host's message, and the session is gone on
    // either road (the attached host is left without a client and ends; the
    // started one was stopped).
    void testProjectThatFailsToOpen()
    {
        const std::string expected = "Session: project 'nosuch' not found: this host serves 'demo', 'bench', 'bench100k' and 'bench10m'";
        TempFolder folder;
        HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
        std::unique_ptr<varnu::IConfig> config = startConfig();
        for (const std::string& location : {url, std::string(VARNU_STANDIN_INSTALLATION)}) {
            try {
                varnu::openSession(location.c_str(), "nosuch", config.get());
                CPPUNIT_FAIL(location + ": opened a project the host does not serve");
            } catch (const varnu::RuntimeException& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(location, expected, std::string(e.what()));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(location, varnu::RuntimeError, e.which());
            }
            // The attached host is the only child left.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(location, std::to_string(host.pid()) + " ", childList());
        }
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // What a new user meets first: each mistake is named in the message.
    void testMessagesSayWhatIsWrong()
    {
        TempFolder folder;
        const std::string nobody = "unix://" + folder.path() + "/nobody.sock";
        const struct {
            std::string location;
            const char* communicationConfig;
            varnu::VarnuMessageCode code;
            std::vector<std::string> named; // what the message must contain
        } cases[] = {
            {nobody, "{\"workerThread\": 2}", varnu::RuntimeError, {"workerThread"}},
            {nobody, "{\"heartbeatTimeout\": -5}", varnu::RuntimeError, {"heartbeatTimeout"}},
            {nobody, "{\"workerThreads\": 2,}", varnu::RuntimeError, {"JSON"}},
            {"http://127.0.0.1:8080", "{}", varnu::InvalidUse, {"http://127.0.0.1:8080", "scheme"}},
            {"tcp://127.0.0.1", "{}", varnu::InvalidUse, {"tcp://127.0.0.1", "port"}},
            {nobody, "{}", varnu::RuntimeError, {nobody}},
        };
        for (const auto& c : cases) {
            const std::string what = c.location + " with " + c.communicationConfig;
            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            config->setCommunicationConfig(c.communicationConfig);
            std::string message;
            try {
                varnu::openSession(c.location.c_str(), kProject, config.get());
                CPPUNIT_FAIL(what + ": opened");
            } catch (const varnu::Exception& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + e.what(), c.code, e.which());
                message = e.what();
            }
            for (const std::string& part : c.named)
                CPPUNIT_ASSERT_MESSAGE(what + ": " + message, message.find(part) != std::string::npos);
        }
    }

    // A peer that does not speak the transport (a web server) is reported as
    // such, at once.
    void testNotAVarnuHost()
    {
        HttpPeer web;
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        std::string message;
        try {
            varnu::openSession(web.url().c_str(), kProject, config.get());
            CPPUNIT_FAIL("opened a session on a web server");
        } catch (const varnu::RuntimeException& e) {
            message = e.what();
        }
        CPPUNIT_ASSERT_EQUAL(1, web.connections());
        CPPUNIT_ASSERT_MESSAGE(message, message.find("not a varnu host at " + web.url()) != std::string::npos);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(OpenSessionE2eTest);
