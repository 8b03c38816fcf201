#include "session/Config.h"
#include "session/LoggerSetup.h"

#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include <cppunit/extensions/HelperMacros.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace duzo4rar {

// Lets a test start over as a fresh process would.
class LoggerSetupTestAccess {
public:
    static void forgetInitialization() { LoggerSetup::s_initialized = false; }
};

} // namespace duzo4rar

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        result.push_back(line);
    return result;
}

// A file appender with the message alone on each line, as an application
// would have set up before opening a session.
log4cxx::AppenderPtr plainFileAppender(const std::string& path)
{
    auto appender = std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::PatternLayout>("%m%n"), path,
                                                            false);
    return appender;
}

} // namespace

class LoggerSetupTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(LoggerSetupTest);
    CPPUNIT_TEST(testXmlConfigurationWins);
    CPPUNIT_TEST(testRollingLogFile);
    CPPUNIT_TEST(testNothingWrittenWithoutFiles);
    CPPUNIT_TEST(testFirstCallWithInitLoggerClearedDecides);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        log4cxx::LogManager::resetConfiguration();
        duzo4rar::LoggerSetupTestAccess::forgetInitialization();
        char pattern[] = "/tmp/varnu-logging-XXXXXX";
        CPPUNIT_ASSERT(::mkdtemp(pattern) != nullptr);
        m_dir = pattern;
    }

    void tearDown() override
    {
        // Closes the appenders (and their files) and leaves log4cxx as the
        // other tests of this program expect it.
        log4cxx::LogManager::resetConfiguration();
        duzo4rar::LoggerSetupTestAccess::forgetInitialization();
        for (const char* name : {"config.xml", "xml.log", "rolling.log", "before.log", "unused.log"})
            ::unlink((m_dir + "/" + name).c_str());
        ::rmdir(m_dir.c_str());
    }

    // With both file names set only the XML configuration is read.
    void testXmlConfigurationWins()
    {
        std::ofstream(m_dir + "/config.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
               "  <appender name=\"F\" class=\"org.apache.log4j.FileAppender\">\n"
               "    <param name=\"File\" value=\""
            << m_dir
            << "/xml.log\"/>\n"
               "    <param name=\"Append\" value=\"false\"/>\n"
               "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
               "      <param name=\"ConversionPattern\" value=\"%c %m%n\"/>\n"
               "    </layout>\n"
               "  </appender>\n"
               "  <root><priority value=\"info\"/><appender-ref ref=\"F\"/></root>\n"
               "</log4j:configuration>\n";
        duzo4rar::Config config;
        config.setLogConfigFileName((m_dir + "/config.xml").c_str());
        config.setLogFileName((m_dir + "/rolling.log").c_str());
        duzo4rar::LoggerSetup::initializeOnce(&config);
        duzo4rar::LoggerSetup::logStartLines("/opt/inst", "p.prj", &config);
        log4cxx::LogManager::resetConfiguration();

        std::vector<std::string> written = lines(readFile(m_dir + "/xml.log"));
        CPPUNIT_ASSERT_EQUAL(size_t(14), written.size());
        CPPUNIT_ASSERT_EQUAL(std::string("varnu.VARNU configuration in use:"), written[1]);
        CPPUNIT_ASSERT(!exists(m_dir + "/rolling.log"));
    }

    // The rolling file gets the start lines at INFO in the fixed pattern,
    // after what the file already held.
    void testRollingLogFile()
    {
        const std::string path = m_dir + "/rolling.log";
        std::ofstream(path) << "earlier line\n";
        duzo4rar::Config config;
        config.setLogFileName(path.c_str());
        config.setHostFolder("/opt/host");
        config.setHostCommandLine("-a b");
        duzo4rar::LoggerSetup::setupLogger(&config);

        log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
        CPPUNIT_ASSERT_EQUAL(size_t(1), root->getAllAppenders().size());
        CPPUNIT_ASSERT(root->getLevel() == log4cxx::Level::getInfo());
        duzo4rar::LoggerSetup::logStartLines("/opt/inst", "p.prj", &config);
        LOG4CXX_DEBUG(log4cxx::Logger::getLogger("duzo4rar.Session"), "below INFO");
        log4cxx::LogManager::resetConfiguration();

        ProductVersion::Description description;
        const std::vector<std::string> expected = {
            std::string("VARNU SDK C++ ") + description.getDescription(ProductVersion::Info::instance()),
            "configuration in use:",
            "  VarnuLocation='/opt/inst'",
            "  ProjectLocation='p.prj'",
            "  Timeout=10",
            "  MaxBufferSize=33554432",
            "  MaxFlush=128",
            "  CommunicationConfig='{}'",
            "  VarnuCommandLine=''",
            "  HostFolder='/opt/host'",
            "  HostCommandLineOptions =-a b",
            "  ConnectTimeout=30",
            "  Character set=UTF-8",
            "  Wait for procedure cancel =1",
        };
        std::vector<std::string> written = lines(readFile(path));
        CPPUNIT_ASSERT_EQUAL(expected.size() + 1, written.size());
        CPPUNIT_ASSERT_EQUAL(std::string("earlier line"), written[0]);
        const std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} \\S+ \\[INFO\\] \\{varnu\\.VARNU\\} (.*)");
        for (size_t i = 0; i < expected.size(); ++i) {
            std::smatch match;
            CPPUNIT_ASSERT_MESSAGE(written[i + 1], std::regex_match(written[i + 1], match, line));
            CPPUNIT_ASSERT_EQUAL(expected[i], match[1].str());
        }
    }

    // Neither file set: the root is OFF with one appender that drops events,
    // and what the application had put on the root is gone.
    void testNothingWrittenWithoutFiles()
    {
        const std::string before = m_dir + "/before.log";
        log4cxx::Logger::getRootLogger()->addAppender(plainFileAppender(before));
        duzo4rar::Config config;
        duzo4rar::LoggerSetup::initializeOnce(&config);

        log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
        CPPUNIT_ASSERT(root->getLevel() == log4cxx::Level::getOff());
        log4cxx::AppenderList appenders = root->getAllAppenders();
        CPPUNIT_ASSERT_EQUAL(size_t(1), appenders.size());
        CPPUNIT_ASSERT_EQUAL(std::string("NilAppender"), appenders[0]->getClass().getName());
        LOG4CXX_FATAL(log4cxx::Logger::getLogger("duzo4rar.ErrorHandler"), "not written");
        duzo4rar::LoggerSetup::logStartLines("/opt/inst", "p.prj", &config);
        log4cxx::LogManager::resetConfiguration();
        CPPUNIT_ASSERT_EQUAL(std::string(), readFile(before));
    }

    // A first opening with InitLogger cleared leaves log4cxx alone for the
    // whole process, also when a later one sets it.
    void testFirstCallWithInitLoggerClearedDecides()
    {
        const std::string before = m_dir + "/before.log";
        log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
        root->setLevel(log4cxx::Level::getInfo());
        root->addAppender(plainFileAppender(before));

        duzo4rar::Config first;
        first.setInitLogger(false);
        first.setLogFileName((m_dir + "/unused.log").c_str());
        duzo4rar::LoggerSetup::initializeOnce(&first);
        duzo4rar::Config second;
        second.setLogFileName((m_dir + "/unused.log").c_str());
        duzo4rar::LoggerSetup::initializeOnce(&second);

        CPPUNIT_ASSERT_EQUAL(size_t(1), root->getAllAppenders().size());
        CPPUNIT_ASSERT(root->getLevel() == log4cxx::Level::getInfo());
        duzo4rar::LoggerSetup::logStartLines("/opt/inst", "p.prj", &second);
        log4cxx::LogManager::resetConfiguration();
        std::vector<std::string> written = lines(readFile(before));
        CPPUNIT_ASSERT_EQUAL(size_t(14), written.size());
        CPPUNIT_ASSERT_EQUAL(std::string("  VarnuLocation='/opt/inst'"), written[2]);
        CPPUNIT_ASSERT(!exists(m_dir + "/unused.log"));
    }

private:
    std::string m_dir;
};

CPPUNIT_TEST_SUITE_REGISTRATION(LoggerSetupTest);

// log4cxx 1.0.0 deletes the private part of its FixedWindowRollingPolicy
// through a base without a virtual destructor: a sized-delete mismatch of
// the library itself (its members are trivially destructible, so nothing
// leaks), reported whenever a rolling file appender is destroyed. Only that
// check is switched off, and only in this program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
