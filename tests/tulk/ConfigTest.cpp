// The configuration: defaults, the JSON communication configuration and the
// character encoding.
#include "TULK/TULK.h"

#include <cppunit/extensions/HelperMacros.h>

#include <sstream>

namespace {

// Each call makes a configuration of its own. The smart pointer holds a count on the raw pointer
// that standardConfig() gives, so the object is released when the test leaves its scope, also when
// an assertion throws.
Common::SmartPtr<TULK::IConfig> standard()
{
    return Common::SmartPtr<TULK::IConfig>(TULK::ICore::standardConfig());
}

// The JSON form as one string, which the tests compare as a snapshot before and after a read. It
// holds just the nine communication keys: the time-outs and the character encoding are not part of
// it, so a change to those has to be checked through their getters.
std::string written(TULK::IConfig& config)
{
    std::ostringstream out;
    config.write(out);
    return out.str();
}

} // namespace

// Each test starts from a fresh standard() configuration, so none depends on what another set or
// on their order. The values are checked through the getters and through the text of written(),
// and a refusal is expected as an InvalidUseException that leaves the old values in place.
class ConfigTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ConfigTest);
    CPPUNIT_TEST(testDefaults);
    CPPUNIT_TEST(testReadAppliesWhatItNames);
    CPPUNIT_TEST(testBadTextChangesNothing);
    CPPUNIT_TEST(testTimeoutsAndEncoding);
    CPPUNIT_TEST(testCoreKeepsAFrozenCopy);
    CPPUNIT_TEST_SUITE_END();

public:
    void testDefaults()
    {
        auto config = standard();
        CPPUNIT_ASSERT_EQUAL(int64_t(10000), config->getTimeout());
        CPPUNIT_ASSERT_EQUAL(int64_t(30000), config->getConnectTimeout());
        CPPUNIT_ASSERT_EQUAL(std::string("UTF-8"), std::string(config->getCharacterEncoding()));
        CPPUNIT_ASSERT_EQUAL(int64_t(5000), config->getHeartbeatInterval());
        CPPUNIT_ASSERT_EQUAL(int64_t(3000), config->getHeartbeatTimeout());
        CPPUNIT_ASSERT_EQUAL(4, config->getWorkerThreads());
        // 64 << 20 is 67108864, the number the JSON text below shows for maxFrameSize.
        CPPUNIT_ASSERT_EQUAL(int64_t(64) << 20, config->getMaxFrameSize());
        CPPUNIT_ASSERT(!config->getSerialDispatch());
        CPPUNIT_ASSERT(!config->getSerialPerConnection());
        CPPUNIT_ASSERT_EQUAL(0, config->getMaxConnections());
        CPPUNIT_ASSERT_EQUAL(int64_t(0), config->getIdleTimeout());
        CPPUNIT_ASSERT_EQUAL(int64_t(0), config->getFrameBudget());
        // The whole text is compared: keys in alphabetical order, no blanks. A new key or a
        // changed default has to be entered here too.
        CPPUNIT_ASSERT_EQUAL(
            std::string(
                "{\"frameBudget\":0,\"heartbeatInterval\":5000,\"heartbeatTimeout\":3000,\"idleTimeout\":0,"
                "\"maxConnections\":0,\"maxFrameSize\":67108864,"
                "\"serialDispatch\":false,\"serialPerConnection\":false,\"workerThreads\":4}"),
            written(*config));
    }

    void testReadAppliesWhatItNames()
    {
        auto config = standard();
        const std::string before = written(*config);
        // An empty or blank text counts as one that names no key, like "{}", and is not a JSON
        // error. A lone "{" is one, as testBadTextChangesNothing shows.
        for (const char* nothing : {"{}", "", "  \n"}) {
            std::istringstream in(nothing);
            config->read(in);
            CPPUNIT_ASSERT_EQUAL(before, written(*config));
        }
        // Seven of the nine keys are named, with values other than the defaults; heartbeatInterval
        // and maxFrameSize are left out. The blanks around the object must not matter.
        std::istringstream in(
            " {\"workerThreads\": 2, \"heartbeatTimeout\": 250, \"serialDispatch\": true, \"serialPerConnection\": true,"
            " \"maxConnections\": 64, \"idleTimeout\": 30000, \"frameBudget\": 268435456} ");
        config->read(in);
        CPPUNIT_ASSERT_EQUAL(64, config->getMaxConnections());
        CPPUNIT_ASSERT_EQUAL(int64_t(30000), config->getIdleTimeout());
        // 256 << 20 is the 268435456 given in the text.
        CPPUNIT_ASSERT_EQUAL(int64_t(256) << 20, config->getFrameBudget());
        CPPUNIT_ASSERT_EQUAL(2, config->getWorkerThreads());
        CPPUNIT_ASSERT(config->getSerialDispatch());
        CPPUNIT_ASSERT(config->getSerialPerConnection());
        CPPUNIT_ASSERT_EQUAL(int64_t(250), config->getHeartbeatTimeout());
        // Not named in the text, so the default stays.
        CPPUNIT_ASSERT_EQUAL(int64_t(5000), config->getHeartbeatInterval());

        // What write gives, read gives back.
        auto copy = standard();
        std::istringstream again(written(*config));
        copy->read(again);
        CPPUNIT_ASSERT_EQUAL(written(*config), written(*copy));
    }

    void testBadTextChangesNothing()
    {
        // Each refusal names the key or value refused (its text reaches the
        // application when a session cannot be opened).
        struct Case {
            const char* text;
            // A part of the expected message, not all of it: where the upper limit is left out, as
            // for heartbeatInterval, the test does not fix it.
            const char* named;
        } bad[] = {
            {"{", "not valid JSON: parse error at line 1, column 2"},
            {"{\"workerThreads\": 2,}", "not valid JSON: parse error at line 1, column 21"},
            {"[1, 2]", "must be a JSON object, not [1,2]"},
            {"\"text\"", "must be a JSON object, not \"text\""},
            {"{\"workers\": 2}", "unknown key \"workers\""},
            {"{\"workerThreads\": 0}", "\"workerThreads\" must be between 1 and 256, not 0"},
            {"{\"workerThreads\": 100000}", "\"workerThreads\" must be between 1 and 256, not 100000"},
            {"{\"workerThreads\": 2.5}", "\"workerThreads\" must be an integer, not 2.5"},
            {"{\"workerThreads\": \"2\"}", "\"workerThreads\" must be an integer, not \"2\""},
            {"{\"heartbeatInterval\": -1}", "\"heartbeatInterval\" must be between 1 and"},
            {"{\"maxFrameSize\": 12}", "\"maxFrameSize\" must be between 4096 and 1073741824, not 12"},
            {"{\"maxFrameSize\": 18446744073709551615}", "not 18446744073709551615"},
            {"{\"heartbeatTimeout\": 100, \"bogus\": 1}", "unknown key \"bogus\""},
            {"{\"serialDispatch\": 1}", "\"serialDispatch\" must be true or false, not 1"},
            {"{\"serialDispatch\": \"true\"}", "\"serialDispatch\" must be true or false, not \"true\""},
            {"{\"serialPerConnection\": 0}", "\"serialPerConnection\" must be true or false, not 0"},
            {"{\"maxConnections\": -1}", "\"maxConnections\" must be between 0 and 1000000, not -1"},
            {"{\"maxConnections\": 1e3}", "\"maxConnections\" must be an integer, not 1000.0"},
            {"{\"idleTimeout\": -1}", "\"idleTimeout\" must be between 0 and"},
            {"{\"frameBudget\": -1}", "\"frameBudget\" must be between 0 and 1099511627776, not -1"},
        };
        // Some cases are there for one detail. In "{\"workerThreads\": 2,}" the brace after the
        // comma is the 21st character, hence column 21. 18446744073709551615 is above the int64_t
        // range and must be reported as written, not wrapped to a negative number. 1e3 is refused
        // although it equals 1000, because JSON reads it as a floating-point number.
        for (const Case& c : bad) {
            auto config = standard();
            const std::string before = written(*config);
            std::istringstream in(c.text);
            // Stays empty when read() accepts the text, and then the search for the named part
            // fails. An exception of another type is not caught here and ends the test.
            std::string what;
            try {
                config->read(in);
            } catch (const TULK::InvalidUseException& e) {
                what = e.what();
            }
            CPPUNIT_ASSERT_MESSAGE(std::string(c.text) + " gave: " + what, what.find(c.named) != std::string::npos);
            CPPUNIT_ASSERT_MESSAGE(what, what.find("communication configuration") != std::string::npos);
            // All or nothing: in the case with "bogus", the valid heartbeatTimeout of 100 beside
            // it must not be applied either.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.text, before, written(*config));
        }
    }

    void testTimeoutsAndEncoding()
    {
        auto config = standard();
        config->setTimeout(200);
        config->setConnectTimeout(3000);
        CPPUNIT_ASSERT_EQUAL(int64_t(200), config->getTimeout());
        CPPUNIT_ASSERT_EQUAL(int64_t(3000), config->getConnectTimeout());
        CPPUNIT_ASSERT_THROW(config->setTimeout(0), TULK::InvalidUseException);
        CPPUNIT_ASSERT_THROW(config->setConnectTimeout(-5), TULK::InvalidUseException);
        // The refused 0 did not replace the 200 set before.
        CPPUNIT_ASSERT_EQUAL(int64_t(200), config->getTimeout());
        // The largest setting in seconds an application can give, in
        // milliseconds, is accepted; one more is not.
        const int64_t longest = int64_t(2147483647) * 1000;
        config->setTimeout(longest);
        CPPUNIT_ASSERT_EQUAL(longest, config->getTimeout());
        // 2147483647000 is the limit itself, so 2147483647001 is the first value refused.
        CPPUNIT_ASSERT_THROW(config->setTimeout(longest + 1), TULK::InvalidUseException);

        config->setCharacterEncoding("ISO-8859-1");
        CPPUNIT_ASSERT_EQUAL(std::string("ISO-8859-1"), std::string(config->getCharacterEncoding()));
        CPPUNIT_ASSERT_THROW(config->setCharacterEncoding("NO-SUCH-ENCODING"), TULK::InvalidUseException);
        CPPUNIT_ASSERT_THROW(config->setCharacterEncoding(nullptr), TULK::InvalidUseException);
        // Neither the unknown name nor the null pointer replaced the encoding set before.
        CPPUNIT_ASSERT_EQUAL(std::string("ISO-8859-1"), std::string(config->getCharacterEncoding()));
    }

    void testCoreKeepsAFrozenCopy()
    {
        auto config = standard();
        config->setTimeout(1234);
        std::istringstream in("{\"workerThreads\": 3, \"idleTimeout\": 700, \"frameBudget\": 1048576}");
        config->read(in);
        Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, config.get()));
        config->setTimeout(99); // the core's copy is not affected
        // A plain pointer to the core's own configuration, used here only while the core is held
        // and before its shutdown.
        TULK::IConfig* own = core->getConfig();
        CPPUNIT_ASSERT_EQUAL(int64_t(1234), own->getTimeout());
        CPPUNIT_ASSERT_EQUAL(3, own->getWorkerThreads());
        CPPUNIT_ASSERT_EQUAL(int64_t(700), own->getIdleTimeout());
        CPPUNIT_ASSERT_EQUAL(int64_t(1) << 20, own->getFrameBudget());
        // 5 would be a valid time-out, so the refusal comes from the copy being frozen, not from
        // the value.
        CPPUNIT_ASSERT_THROW(own->setTimeout(5), TULK::InvalidUseException);
        core->shutdown(0);

        // A configuration handed over uncounted is freed by the core (the
        // leak checker watches this).
        Common::SmartPtr<TULK::ICore> second(TULK::ICore::createInstance(nullptr, TULK::ICore::standardConfig()));
        CPPUNIT_ASSERT(second.get());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ConfigTest);
