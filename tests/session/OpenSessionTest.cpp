#include "NotOurConfig.h"
#include "session/ServerVersionCheck.h"
#include "SessionTestSupport.h"
#include "TestSupport.h"

#include "TULK/Exceptions.h"
#include "duveSkel.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <climits>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text with which a fresh core refuses to connect to url.
std::string connectFailure(const char* url)
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    config->setConnectTimeout(1000);
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, config.get()));
    std::string text;
    try {
        Common::SmartPtr<TULK::IObjectRegister> objects(core->connect(url, 0));
        text = "connected";
    } catch (const std::exception& e) {
        text = e.what();
    }
    core->shutdown(0);
    return text;
}

// A host "Server" answering getVersion as the test says.
class FakeServer : public DUVE::IServer {
public:
    explicit FakeServer(std::function<std::string()> version) : m_version(std::move(version)) {}
    const int& getLocalObjectId() const override { return m_id; }
    void heartbeat() override {}
    bool refersToSameObject(const TULK::IObject* other) const override { return other == this; }
    std::string getVersion() override
    {
        ++versionRequests;
        return m_version();
    }
    DUVE::ISession* createSession(const char*, DUVE::ISessionCallback*, DUVE::Status&) override
    {
        ++sessionRequests;
        return nullptr;
    }
    int versionRequests = 0;
    int sessionRequests = 0;

private:
    std::function<std::string()> m_version;
    int m_id = 0;
};

// A "Server" served to the library: answers createSession with a null
// session and the status the test sets. Called on the transport's threads.
class ScriptedServer : public DUVE::ServerSkeleton {
public:
    explicit ScriptedServer(const DUVE::Status& answer) : m_answer(answer) {}
    DUVE::ISession* createSession(const char*, DUVE::ISessionCallback*, DUVE::Status& status) override
    {
        ++sessionRequests;
        status = m_answer;
        return nullptr;
    }
    std::atomic<int> sessionRequests{0};

private:
    const DUVE::Status m_answer;
};

// A host in this process, listening at a unix socket, that serves the given
// "Server" (or none).
class ListeningHost {
public:
    ListeningHost(const std::string& url, DUVE::ServerSkeleton* server)
    {
        Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
        m_core = TULK::ICore::createInstance(nullptr, config.get());
        if (server)
            m_core->activate(server, "Server", 0);
        m_url = m_core->listen(url.c_str());
    }
    ~ListeningHost() { m_core->shutdown(0); }
    ListeningHost(const ListeningHost&) = delete;
    ListeningHost& operator=(const ListeningHost&) = delete;

    const std::string& url() const { return m_url; }
    // Whether the clients that came have all gone again: a client's core
    // that was shut down has closed its connection.
    bool clientsGone() { return m_core->waitForNoConnections(TestSupport::kWaitMs); }

private:
    Common::SmartPtr<TULK::ICore> m_core;
    std::string m_url;
};

} // namespace

class OpenSessionTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(OpenSessionTest);
    CPPUNIT_TEST(testNullArguments);
    CPPUNIT_TEST(testStartRoadChecksInstallation);
    CPPUNIT_TEST(testConnectToNobody);
    CPPUNIT_TEST(testSchemeIsCaseSensitive);
    CPPUNIT_TEST(testBadCommunicationConfig);
    CPPUNIT_TEST(testRefusedUrl);
    CPPUNIT_TEST(testStartUpFailuresShutTheCoreDown);
    CPPUNIT_TEST(testVersionCheck);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        char pattern[] = "/tmp/varnu-open-XXXXXX";
        CPPUNIT_ASSERT(mkdtemp(pattern));
        m_root = pattern;
        m_config.reset(SessionTest::quietConfig());
        m_config->setConnectTimeout(1);
    }

    void tearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void testNullArguments()
    {
        const struct {
            const char* location;
            const char* project;
            bool config;
            const char* message;
        } cases[] = {
            {nullptr, "p", true, "The szVarnuLocation argument cannot be null."},
            {"/opt/inst", nullptr, true, "The szProjectLocation argument cannot be null."},
            {"/opt/inst", "p", false, "The sessionConfig argument cannot be null."},
            {nullptr, nullptr, false, "The szVarnuLocation argument cannot be null."},
        };
        for (const auto& c : cases) {
            try {
                varnu::openSession(c.location, c.project, c.config ? m_config.get() : nullptr);
                CPPUNIT_FAIL("openSession accepted a null argument");
            } catch (const varnu::InvalidUseException& e) {
                CPPUNIT_ASSERT_EQUAL(std::string(c.message), std::string(e.what()));
                CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, e.which());
            }
        }
    }

    void testStartRoadChecksInstallation()
    {
        const std::string missing = m_root + "/missing";
        const struct {
            std::string location;
            std::string folder;
        } cases[] = {
            {missing, missing},
            {"file://" + missing, missing},
            {"://" + missing, "://" + missing},
            {"file://", ""},
        };
        for (const auto& c : cases) {
            try {
                varnu::openSession(c.location.c_str(), "p", m_config.get());
                CPPUNIT_FAIL("openSession accepted " + c.location);
            } catch (const varnu::Exception& e) {
                CPPUNIT_FAIL(c.location + " took the attach road: " + e.what());
            } catch (const std::runtime_error& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.location, "Unable to access VARNU folder '" + c.folder + "'.",
                                             std::string(e.what()));
            }
        }
    }

    void testConnectToNobody()
    {
        const std::string url = "unix://" + m_root + "/nobody.sock";
        const std::string expected = connectFailure(url.c_str());
        CPPUNIT_ASSERT(expected != "connected");
        try {
            varnu::openSession(url.c_str(), "p", m_config.get());
            CPPUNIT_FAIL("connected to nobody");
        } catch (const varnu::RuntimeException& e) {
            CPPUNIT_ASSERT_EQUAL(expected, std::string(e.what()));
        }
        // The effective communication configuration of the core was written
        // back into the application's object.
        Common::SmartPtr<TULK::IConfig> standard(TULK::ICore::standardConfig());
        std::istringstream in("{}");
        standard->read(in);
        std::ostringstream out;
        standard->write(out);
        CPPUNIT_ASSERT_EQUAL(out.str(), std::string(m_config->getCommunicationConfig()));

        // The longest session time-out still reaches the core (in 64-bit
        // milliseconds): the attempt fails at the connect, not at the
        // transfer of the configuration.
        m_config->setTimeout(INT_MAX);
        try {
            varnu::openSession(url.c_str(), "p", m_config.get());
            CPPUNIT_FAIL("connected to nobody");
        } catch (const varnu::RuntimeException& e) {
            CPPUNIT_ASSERT_EQUAL(expected, std::string(e.what()));
        }
    }

    void testSchemeIsCaseSensitive()
    {
        // "FILE" is not the file scheme: the whole text is a URL to attach to,
        // which the transport refuses.
        const std::string url = "FILE://" + m_root + "/inst";
        const std::string expected = connectFailure(url.c_str());
        try {
            varnu::openSession(url.c_str(), "p", m_config.get());
            CPPUNIT_FAIL("attached to " + url);
        } catch (const varnu::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(expected, std::string(e.what()));
        }
    }

    // A communication configuration the transport refuses: a
    // RuntimeException whose text names what was refused, before anything
    // was started or reached; the application's text stays as it was.
    void testBadCommunicationConfig()
    {
        const struct {
            const char* text;
            const char* named; // what the refusal must name
        } cases[] = {
            {"{\"noSuchSetting\": 1}", "noSuchSetting"},
            {"{\"workerThreads\": 0}", "workerThreads"},
            {"{\"heartbeatInterval\": \"often\"}", "heartbeatInterval"},
            {"{\"serialDispatch\": 1}", "serialDispatch"},
            {"{\"workerThreads\": }", "JSON"},
            {"[1, 2]", "JSON object"},
        };
        for (const auto& c : cases) {
            m_config->setCommunicationConfig(c.text);
            std::string text;
            try {
                varnu::openSession(("unix://" + m_root + "/nobody.sock").c_str(), "p", m_config.get());
                CPPUNIT_FAIL(std::string("accepted ") + c.text);
            } catch (const varnu::RuntimeException& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.text, varnu::RuntimeError, e.which());
                text = e.what();
            }
            CPPUNIT_ASSERT_MESSAGE(std::string(c.text) + " gave: " + text, text.find(c.named) != std::string::npos);
            CPPUNIT_ASSERT_EQUAL(std::string(c.text), std::string(m_config->getCommunicationConfig()));
        }
    }

    // A URL the transport cannot use is the caller's wrong use: code 4, with
    // the transport's text, which names the URL.
    void testRefusedUrl()
    {
        for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:80", "tcp://127.0.0.1", "unix://", "ftp:///" + m_root}) {
            const std::string expected = connectFailure(url.c_str());
            CPPUNIT_ASSERT_MESSAGE(expected, expected.find(url) != std::string::npos);
            try {
                varnu::openSession(url.c_str(), "p", m_config.get());
                CPPUNIT_FAIL("attached to " + url);
            } catch (const varnu::InvalidUseException& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(url, varnu::InvalidUse, e.which());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(url, expected, std::string(e.what()));
            }
        }
    }

    // Failures after the core exists and before the project opens: each
    // reaches the caller as RuntimeException with its own text, and the
    // core is shut down (its connection to the host closed), whether the
    // session object was built or not.
    void testStartUpFailuresShutTheCoreDown()
    {
        // Each host answers at once; the connect time-out only bounds a
        // greeting that a loaded machine may take long to exchange.
        m_config->setConnectTimeout(TestSupport::kWaitMs / 1000);
        TestSupport::NotOurConfig foreign;
        const struct {
            const char* what;
            bool served;              // a "Server" in the host's register
            DUVE::Status answer;      // of createSession
            varnu::IConfig* config;
            std::string message;
            int sessionRequests;
        } cases[] = {
            {"no Server", false, DUVE::Status(), m_config.get(), "unable to startup host", 0},
            // The session constructor cannot copy a configuration the library
            // did not make.
            {"session constructor", true, DUVE::Status(), &foreign, "std::bad_cast", 0},
            {"activate", true, SessionTest::failedStatus(5, "no more sessions"), m_config.get(),
             "Session: no more sessions", 1},
        };
        for (const auto& c : cases) {
            Common::SmartPtr<ScriptedServer> server(new ScriptedServer(c.answer));
            ListeningHost host("unix://" + m_root + "/host.sock", c.served ? server.get() : nullptr);
            std::string message;
            try {
                varnu::openSession(host.url().c_str(), "p", c.config);
                CPPUNIT_FAIL(std::string(c.what) + ": opened");
            } catch (const varnu::RuntimeException& e) {
                message = e.what();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.message, message);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.sessionRequests, server->sessionRequests.load());
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": the client's core is still connected", host.clientsGone());
        }
    }

    void testVersionCheck()
    {
        const std::string expected(DUVE::ServerIds::Version);
        const struct {
            const char* name;
            std::function<std::string()> answer;
            std::string message; // empty: accepted
        } cases[] = {
            {"same", [=]() { return expected; }, ""},
            {"other", []() { return std::string("0123"); },
             "Remote version ('0123') for object 'Server' does not match the expected version '" + expected + "'"},
            {"prefix", [=]() { return expected.substr(0, 10); },
             "Remote version ('" + expected.substr(0, 10) + "') for object 'Server' does not match the expected version '" +
                 expected + "'"},
            {"time-out", []() -> std::string { throw TULK::TimeOutException("late"); },
             "Unable to determine version for object 'Server', due to TimeOutException 'late'"},
            {"lost", []() -> std::string { throw TULK::ConnectionLostException("gone"); },
             "Unable to determine version for object 'Server', due to exception 'gone'"},
        };
        for (const auto& c : cases) {
            Common::SmartPtr<FakeServer> server(new FakeServer(c.answer));
            std::string message;
            try {
                duzo4rar::ServerVersionCheck::check(server.get());
            } catch (const TULK::VersionMismatchException& e) {
                message = e.what();
                CPPUNIT_ASSERT(e.getFlag());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.message, message);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, 1, server->versionRequests);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, 0, server->sessionRequests);
        }
    }

private:
    std::string m_root;
    std::unique_ptr<varnu::IConfig> m_config;
};

CPPUNIT_TEST_SUITE_REGISTRATION(OpenSessionTest);
