/*
 * Checks the rules of the library's session configuration: default values, which values each
 * setter accepts or refuses, and how copyFrom and clone treat a source they can take only in part.
 * A refusal shows as varnu::InvalidUseException, and its exact text is part of what is checked.
 * Most comparisons go through snapshot, which turns a configuration into one string; setter checks
 * run from a table of cases, while rules that need several calls in order have tests of their own.
 * Each test builds its own configurations, so the tests share no state and can run in any order.
 */
#include "NotOurConfig.h"
#include "session/Config.h"
#include "Varnu.h"

#include "Common/CharSetConverter.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Every setting in one line, to see that a refused setter changed nothing.
std::string snapshot(const varnu::IConfig& c)
{
    std::ostringstream out;
    // The order printed here is not the order in which copyFrom works, which takes the transmit
    // size before the buffer size. The flag behind getHostFolderWasSet is not part of the text, so
    // tests that care about it ask for it separately. Booleans print as 1 and 0.
    out << c.getTimeout() << '|' << c.getMaxBufferSize() << '|' << c.getMaxFlush() << '|' << c.getMaxTransmitSize()
        << '|' << c.getCommunicationConfig() << '|' << c.getVarnuCommandLine() << '|' << c.getInitLogger() << '|'
        << c.getLogFileName() << '|' << c.getLogConfigFileName() << '|' << c.getHostLogConfigFileName() << '|'
        << c.getHostFolder() << '|' << c.getConnectTimeout() << '|' << c.getCharacterEncoding() << '|'
        << c.getHostCommandLine() << '|' << c.getWaitForProcedureCancel();
    return out.str();
}

// One row of the setter table. Exactly one of value and error is non-null, and testSetters relies
// on that to tell an expected acceptance from an expected refusal.
struct SetterCase {
    const char* label;
    std::function<void(varnu::IConfig&)> set;
    // Reads the setting back as text, so that numeric and text settings share one value column and
    // one comparison.
    std::function<std::string(const varnu::IConfig&)> get;
    const char* value; // expected value afterwards when accepted
    const char* error; // the exact refusal, or null when accepted
};

std::string number(int n)
{
    return std::to_string(n);
}

} // namespace

class ConfigTest : public CppUnit::TestFixture {
    // A test method runs only if it is also named in this list; one that is left out still
    // compiles but is never called.
    CPPUNIT_TEST_SUITE(ConfigTest);
    CPPUNIT_TEST(testDefaults);
    CPPUNIT_TEST(testSetters);
    CPPUNIT_TEST(testBufferAndTransmitSizeOrder);
    CPPUNIT_TEST(testCopyFromOrder);
    CPPUNIT_TEST(testCopyFromHostFolder);
    CPPUNIT_TEST(testCopyFromForeignConfig);
    CPPUNIT_TEST(testCurrentLocaleEncoding);
    CPPUNIT_TEST_SUITE_END();

public:
    void testDefaults()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        // The fields follow snapshot's order: timeout 10, buffer size 33554432, 128 flushes,
        // transmit size 1048576 and so on. The empty fields are text settings that default to an
        // empty string, such as the three log file names between the 1 of getInitLogger and the
        // "." of the host folder.
        CPPUNIT_ASSERT_EQUAL(std::string("10|33554432|128|1048576|{}||1||||.|30|UTF-8||1"), snapshot(*config));
        // The default "." must not count as a folder that was set, or copyFrom would overwrite the
        // target's folder with it. The flag belongs to duzo4rar::Config and not to the interface,
        // hence the cast.
        CPPUNIT_ASSERT(!dynamic_cast<duzo4rar::Config&>(*config).getHostFolderWasSet());
    }

    // Runs each row against a fresh default configuration, so limits that depend on another
    // setting are known: the buffer may not go below 1048576, nor the transmit size above
    // 33554432.
    void testSetters()
    {
        auto timeout = [](const varnu::IConfig& c) { return number(c.getTimeout()); };
        auto maxFlush = [](const varnu::IConfig& c) { return number(c.getMaxFlush()); };
        auto connect = [](const varnu::IConfig& c) { return number(c.getConnectTimeout()); };
        auto buffer = [](const varnu::IConfig& c) { return number(c.getMaxBufferSize()); };
        auto transmit = [](const varnu::IConfig& c) { return number(c.getMaxTransmitSize()); };
        auto encoding = [](const varnu::IConfig& c) { return std::string(c.getCharacterEncoding()); };
        // Numeric rows sit on both sides of a limit, such as transmit size 5119 refused and 5120
        // accepted, or 33554433 refused and 33554432 accepted. Encoding rows show that the width
        // of the code unit decides, not the digits in the name: ISO-8859-16 and the multi-byte
        // SHIFT_JIS pass, UCS-2 does not. An unknown name is reported as unknown even when it
        // contains UTF-16. An empty or null encoding gives UTF-8, whereas a null host folder gives
        // an empty string and not the default ".".
        const std::vector<SetterCase> cases = {
            {"timeout 0", [](varnu::IConfig& c) { c.setTimeout(0); }, timeout, nullptr,
             "Timeout must be at least 1 second."},
            {"timeout -5", [](varnu::IConfig& c) { c.setTimeout(-5); }, timeout, nullptr,
             "Timeout must be at least 1 second."},
            {"timeout 1", [](varnu::IConfig& c) { c.setTimeout(1); }, timeout, "1", nullptr},
            {"timeout max", [](varnu::IConfig& c) { c.setTimeout(2147483647); }, timeout, "2147483647", nullptr},
            {"max flush -1", [](varnu::IConfig& c) { c.setMaxFlush(-1); }, maxFlush, nullptr,
             "Maximum number of flushes in background must be positive."},
            {"max flush 0", [](varnu::IConfig& c) { c.setMaxFlush(0); }, maxFlush, nullptr,
             "Maximum number of flushes in background must be positive."},
            {"max flush 1", [](varnu::IConfig& c) { c.setMaxFlush(1); }, maxFlush, "1", nullptr},
            {"connect 0", [](varnu::IConfig& c) { c.setConnectTimeout(0); }, connect, nullptr,
             "Open Session Timeout must be positive."},
            {"connect 1", [](varnu::IConfig& c) { c.setConnectTimeout(1); }, connect, "1", nullptr},
            {"buffer below transmit", [](varnu::IConfig& c) { c.setMaxBufferSize(1000000); }, buffer, nullptr,
             "Buffer size must be at least equal to max transmit size (currently 1048576 bytes)."},
            {"buffer equal to transmit", [](varnu::IConfig& c) { c.setMaxBufferSize(1048576); }, buffer, "1048576",
             nullptr},
            {"transmit 5119", [](varnu::IConfig& c) { c.setMaxTransmitSize(5119); }, transmit, nullptr,
             "Transmit size must be at least 5120 bytes."},
            {"transmit 5120", [](varnu::IConfig& c) { c.setMaxTransmitSize(5120); }, transmit, "5120", nullptr},
            {"transmit above buffer", [](varnu::IConfig& c) { c.setMaxTransmitSize(33554433); }, transmit, nullptr,
             "Max Transmit size cannot be higher than max buffer size (currently 33554432 bytes)."},
            {"transmit equal to buffer", [](varnu::IConfig& c) { c.setMaxTransmitSize(33554432); }, transmit,
             "33554432", nullptr},
            {"encoding empty", [](varnu::IConfig& c) { c.setCharacterEncoding(""); }, encoding, "UTF-8", nullptr},
            {"encoding null", [](varnu::IConfig& c) { c.setCharacterEncoding(nullptr); }, encoding, "UTF-8",
             nullptr},
            {"encoding latin-1", [](varnu::IConfig& c) { c.setCharacterEncoding("ISO-8859-1"); }, encoding,
             "ISO-8859-1", nullptr},
            {"encoding with 16 but no UTF", [](varnu::IConfig& c) { c.setCharacterEncoding("ISO-8859-16"); },
             encoding, "ISO-8859-16", nullptr},
            {"encoding utf-16le", [](varnu::IConfig& c) { c.setCharacterEncoding("utf-16le"); }, encoding, nullptr,
             "utf-16le: Character encoding must be 8-bit or smaller."},
            {"encoding UTF-32", [](varnu::IConfig& c) { c.setCharacterEncoding("UTF-32"); }, encoding, nullptr,
             "UTF-32: Character encoding must be 8-bit or smaller."},
            {"encoding UCS-2", [](varnu::IConfig& c) { c.setCharacterEncoding("UCS-2"); }, encoding, nullptr,
             "UCS-2: Character encoding must be 8-bit or smaller."},
            {"encoding UCS-2LE", [](varnu::IConfig& c) { c.setCharacterEncoding("UCS-2LE"); }, encoding, nullptr,
             "UCS-2LE: Character encoding must be 8-bit or smaller."},
            {"encoding UCS-4", [](varnu::IConfig& c) { c.setCharacterEncoding("UCS-4"); }, encoding, nullptr,
             "UCS-4: Character encoding must be 8-bit or smaller."},
            {"encoding UCS-4LE", [](varnu::IConfig& c) { c.setCharacterEncoding("UCS-4LE"); }, encoding, nullptr,
             "UCS-4LE: Character encoding must be 8-bit or smaller."},
            {"encoding UNICODE", [](varnu::IConfig& c) { c.setCharacterEncoding("UNICODE"); }, encoding, nullptr,
             "UNICODE: Character encoding must be 8-bit or smaller."},
            {"encoding UTF-7", [](varnu::IConfig& c) { c.setCharacterEncoding("UTF-7"); }, encoding, "UTF-7",
             nullptr},
            {"encoding of several bytes a letter", [](varnu::IConfig& c) { c.setCharacterEncoding("SHIFT_JIS"); },
             encoding, "SHIFT_JIS", nullptr},
            {"encoding unknown", [](varnu::IConfig& c) { c.setCharacterEncoding("NO-SUCH-CHARSET"); }, encoding,
             nullptr, "NO-SUCH-CHARSET: Unknown character encoding."},
            {"encoding unknown with UTF-16", [](varnu::IConfig& c) { c.setCharacterEncoding("NO-SUCH-UTF-16"); },
             encoding, nullptr, "NO-SUCH-UTF-16: Unknown character encoding."},
            // Conversion options make a text the encoding cannot hold change
            // silently (substituted, or left out) instead of being refused.
            {"encoding with transliteration", [](varnu::IConfig& c) { c.setCharacterEncoding("ASCII//TRANSLIT"); },
             encoding, nullptr, "ASCII//TRANSLIT: Unknown character encoding."},
            {"encoding that drops", [](varnu::IConfig& c) { c.setCharacterEncoding("ISO-8859-1//IGNORE"); },
             encoding, nullptr, "ISO-8859-1//IGNORE: Unknown character encoding."},
            {"text null", [](varnu::IConfig& c) { c.setHostFolder(nullptr); },
             [](const varnu::IConfig& c) { return std::string(c.getHostFolder()); }, "", nullptr},
            {"command line null", [](varnu::IConfig& c) { c.setVarnuCommandLine(nullptr); },
             [](const varnu::IConfig& c) { return std::string(c.getVarnuCommandLine()); }, "", nullptr},
        };
        for (const SetterCase& c : cases) {
            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            // The default command line is already empty, so without this the row "command line
            // null" would pass even if the setter did nothing. It has to come before the snapshot,
            // which must show the state just ahead of the tested call.
            config->setVarnuCommandLine("-x");
            std::string before = snapshot(*config);
            try {
                c.set(*config);
                // Reached only when the setter did not throw. This check must precede the next
                // line, because a refusal row has a null value, from which no std::string may be
                // built. A failed assertion throws CppUnit's own exception, which the handler
                // below does not catch, so it reaches the runner.
                CPPUNIT_ASSERT_MESSAGE(c.label, c.error == nullptr);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, std::string(c.value), c.get(*config));
            } catch (const varnu::InvalidUseException& e) {
                // Guards the next line in the same way: an accepted row that is refused after all
                // has a null error.
                CPPUNIT_ASSERT_MESSAGE(c.label, c.error != nullptr);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, std::string(c.error), std::string(e.what()));
                // A refusal must leave the whole configuration as it was, not just the setting
                // concerned.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, before, snapshot(*config));
            }
        }
    }

    // Each of the two setters checks against the other's current value, so the transmit size never
    // exceeds the buffer size, even between two calls. Which setter must come first therefore
    // depends on whether the sizes go down or up.
    void testBufferAndTransmitSizeOrder()
    {
        // Going down, the transmit size comes first: 5120 is below the default buffer, and then
        // 8192 is enough to hold 5120.
        duzo4rar::Config small;
        small.setMaxTransmitSize(5120);
        small.setMaxBufferSize(8192);
        CPPUNIT_ASSERT_EQUAL(8192, small.getMaxBufferSize());

        // The same buffer size set first is compared with the default transmit size, 1048576, and
        // refused; the old value stays.
        duzo4rar::Config wrongOrder;
        CPPUNIT_ASSERT_THROW(wrongOrder.setMaxBufferSize(8192), varnu::InvalidUseException);
        CPPUNIT_ASSERT_EQUAL(33554432, wrongOrder.getMaxBufferSize());

        // Going up, the buffer comes first: 40000000 exceeds the default buffer of 33554432, but
        // fits once that is 67108864.
        duzo4rar::Config big;
        CPPUNIT_ASSERT_THROW(big.setMaxTransmitSize(40000000), varnu::InvalidUseException);
        big.setMaxBufferSize(67108864);
        big.setMaxTransmitSize(40000000);
        CPPUNIT_ASSERT_EQUAL(40000000, big.getMaxTransmitSize());
    }

    // The copy sets MaxTransmitSize before MaxBufferSize and stops at the
    // first refusal: a large transmit size cannot be copied into a default
    // object, and neither can it be cloned.
    void testCopyFromOrder()
    {
        duzo4rar::Config source;
        source.setTimeout(77);
        source.setMaxBufferSize(67108864);
        source.setMaxTransmitSize(40000000);
        // Differs from the default "{}", so the target can show that the copy stopped before
        // reaching it.
        source.setCommunicationConfig("{\"workerThreads\":2}");
        const std::string refusal =
            "Max Transmit size cannot be higher than max buffer size (currently 33554432 bytes).";

        duzo4rar::Config target;
        try {
            target.copyFrom(source);
            CPPUNIT_FAIL("copy accepted");
        } catch (const varnu::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(refusal, std::string(e.what()));
        }
        // Nothing is rolled back: after a refused copy the target holds a mixture of copied and
        // old settings, and a caller should not go on using it as either configuration.
        CPPUNIT_ASSERT_EQUAL(77, target.getTimeout());                          // before: copied
        CPPUNIT_ASSERT_EQUAL(1048576, target.getMaxTransmitSize());             // refused
        CPPUNIT_ASSERT_EQUAL(33554432, target.getMaxBufferSize());              // after: not copied
        CPPUNIT_ASSERT_EQUAL(std::string("{}"), std::string(target.getCommunicationConfig()));

        try {
            // The refusal names 33554432, the default buffer size, and not the source's 67108864:
            // the check runs against the new object, not the source.
            std::unique_ptr<varnu::IConfig> copy(source.clone());
            CPPUNIT_FAIL("clone accepted");
        } catch (const varnu::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(refusal, std::string(e.what()));
        }

        // A copy of a copyable configuration takes every setting.
        duzo4rar::Config full;
        // Every setting gets a value other than its default, so one that the copy forgets shows up
        // as a difference in the snapshots. The sizes suit the order of the copy: 5120 fits the
        // default buffer, and 10240 then covers 5120. A setting added to the configuration needs a
        // line here and a field in snapshot.
        full.setTimeout(3);
        full.setMaxTransmitSize(5120);
        full.setMaxBufferSize(10240);
        full.setMaxFlush(4);
        full.setCommunicationConfig("{\"heartbeatInterval\":1000}");
        full.setVarnuCommandLine("-a b");
        full.setInitLogger(false);
        full.setLogFileName("l.log");
        full.setLogConfigFileName("l.xml");
        full.setHostLogConfigFileName("h.xml");
        full.setHostFolder("/opt/host");
        full.setConnectTimeout(5);
        full.setCharacterEncoding("ISO-8859-1");
        full.setHostCommandLine("-x");
        full.setWaitForProcedureCancel(false);
        std::unique_ptr<varnu::IConfig> copy(full.clone());
        CPPUNIT_ASSERT_EQUAL(snapshot(full), snapshot(*copy));
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::Config&>(*copy).getHostFolderWasSet());
        // The clone holds its own values; a later change to the source does not reach it.
        full.setTimeout(4);
        CPPUNIT_ASSERT_EQUAL(3, copy->getTimeout());
    }

    // The host folder is copied only when it was set explicitly; setting it
    // marks it, also to its default value.
    void testCopyFromHostFolder()
    {
        duzo4rar::Config unset;
        duzo4rar::Config target;
        // Setting "/mine" makes a wrong copy visible, since the source's folder reads as the
        // default ".".
        target.setHostFolder("/mine");
        target.copyFrom(unset);
        CPPUNIT_ASSERT_EQUAL(std::string("/mine"), std::string(target.getHostFolder()));

        duzo4rar::Config dot;
        dot.setHostFolder(".");
        CPPUNIT_ASSERT(dot.getHostFolderWasSet());
        duzo4rar::Config fresh;
        fresh.copyFrom(dot);
        // The flag is the telling check here, because the folder reads "." whether or not it was
        // copied.
        CPPUNIT_ASSERT(fresh.getHostFolderWasSet());
        CPPUNIT_ASSERT_EQUAL(std::string("."), std::string(fresh.getHostFolder()));
    }

    // Only the library's configurations can be copied; a foreign one fails
    // when the copy reaches the host folder, after the settings before it.
    void testCopyFromForeignConfig()
    {
        TestSupport::NotOurConfig foreign;
        duzo4rar::Config target;
        // The assertion swallows the expected std::bad_cast, so the half-filled target can be
        // examined below.
        CPPUNIT_ASSERT_THROW(target.copyFrom(foreign), std::bad_cast);
        // Timeout and encoding have come over from the foreign object; host folder and connect
        // timeout still have the target's defaults.
        CPPUNIT_ASSERT_EQUAL(42, target.getTimeout());
        CPPUNIT_ASSERT_EQUAL(std::string("ISO-8859-1"), std::string(target.getCharacterEncoding()));
        CPPUNIT_ASSERT_EQUAL(std::string("."), std::string(target.getHostFolder()));
        CPPUNIT_ASSERT_EQUAL(30, target.getConnectTimeout());
    }

    void testCurrentLocaleEncoding()
    {
        duzo4rar::Config config;
        // Moves the encoding off its default first; otherwise, where the locale uses UTF-8, the
        // test could not tell whether the next call did anything.
        config.setCharacterEncoding("ISO-8859-1");
        config.setCurrentLocaleCharacterEncoding();
        // The expected name is asked of the converter and not written out, since it depends on the
        // locale the test runs under.
        std::string expected;
        Common::CharSetConverter::getCurrentLocaleCharSet(expected);
        CPPUNIT_ASSERT_EQUAL(expected, std::string(config.getCharacterEncoding()));
    }
};

// Adds the suite to CppUnit's default registry during static initialisation, so no other code has
// to name the class.
CPPUNIT_TEST_SUITE_REGISTRATION(ConfigTest);
