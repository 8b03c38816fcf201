#include "session/ServerVersionCheck.h"
#include "SessionTestSupport.h"

#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <climits>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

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

} // namespace

class OpenSessionTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(OpenSessionTest);
    CPPUNIT_TEST(testNullArguments);
    CPPUNIT_TEST(testStartRoadChecksInstallation);
    CPPUNIT_TEST(testConnectToNobody);
    CPPUNIT_TEST(testSchemeIsCaseSensitive);
    CPPUNIT_TEST(testBadCommunicationConfig);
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
        // "FILE" is not the file scheme: the whole text is a URL to attach to.
        const std::string url = "FILE://" + m_root + "/inst";
        const std::string expected = connectFailure(url.c_str());
        try {
            varnu::openSession(url.c_str(), "p", m_config.get());
            CPPUNIT_FAIL("attached to " + url);
        } catch (const varnu::RuntimeException& e) {
            CPPUNIT_ASSERT_EQUAL(expected, std::string(e.what()));
        }
    }

    void testBadCommunicationConfig()
    {
        m_config->setCommunicationConfig("{\"noSuchSetting\": 1}");
        try {
            varnu::openSession(("unix://" + m_root + "/nobody.sock").c_str(), "p", m_config.get());
            CPPUNIT_FAIL("a configuration the core refuses was accepted");
        } catch (const std::exception& e) {
            CPPUNIT_ASSERT(typeid(e) == typeid(std::exception));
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
