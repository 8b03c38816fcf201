#include "Common/CharSetConverter.h"
#include "Common/ci_char_traits.h"

#include <cppunit/extensions/HelperMacros.h>

#include <map>
#include <string>

class CharSetTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(CharSetTest);
    CPPUNIT_TEST(testOpenKnownAndUnknownEncodings);
    CPPUNIT_TEST(testConvertRoundTrip);
    CPPUNIT_TEST(testConvertRefusesInvalidInput);
    CPPUNIT_TEST(testConvertRefusesSubstitutions);
    CPPUNIT_TEST(testLocaleCharSet);
    CPPUNIT_TEST(testCaseInsensitiveCompare);
    CPPUNIT_TEST(testCaseInsensitiveOrderWithHighBytes);
    CPPUNIT_TEST_SUITE_END();

public:
    void testOpenKnownAndUnknownEncodings()
    {
        struct Case {
            const char* name;
            bool opens;
        } cases[] = {{"UTF-8", true}, {"ASCII", true}, {"WINDOWS-1250", true}, {"Floor", false}};
        for (const Case& c : cases) {
            Common::CharSetConverter conv;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.opens, conv.open(c.name, "UTF-8"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.opens, conv.open("UTF-8", c.name));
        }
    }

    void testConvertRoundTrip()
    {
        // "Žluťoučký" in UTF-8 and in WINDOWS-1250.
        const std::string utf8 = "\xC5\xBD" "lu\xC5\xA5ou\xC4\x8Dk\xC3\xBD";
        const std::string cp1250 = "\x8E" "lu\x9Dou\xE8k\xFD";
        Common::CharSetConverter toNarrow;
        CPPUNIT_ASSERT(toNarrow.open("UTF-8", "WINDOWS-1250"));
        std::string out;
        CPPUNIT_ASSERT(toNarrow.convert(utf8, out));
        CPPUNIT_ASSERT_EQUAL(cp1250, out);
        Common::CharSetConverter toWide;
        CPPUNIT_ASSERT(toWide.open("WINDOWS-1250", "UTF-8"));
        CPPUNIT_ASSERT(toWide.convert(cp1250, out));
        CPPUNIT_ASSERT_EQUAL(utf8, out);
        // A long text crosses the converter's internal buffer.
        std::string longText(5000, 'x');
        longText += utf8;
        CPPUNIT_ASSERT(toNarrow.convert(longText, out));
        CPPUNIT_ASSERT_EQUAL(std::string(5000, 'x') + cp1250, out);
    }

    void testConvertRefusesInvalidInput()
    {
        Common::CharSetConverter conv;
        CPPUNIT_ASSERT(conv.open("UTF-8", "ASCII"));
        std::string out;
        CPPUNIT_ASSERT(!conv.convert("caf\xC3\xA9", out)); // é has no ASCII form
        CPPUNIT_ASSERT(conv.open("UTF-8", "UTF-16LE"));
        CPPUNIT_ASSERT(!conv.convert("bad \xFF byte", out));
        Common::CharSetConverter closed;
        CPPUNIT_ASSERT(!closed.convert("x", out));
    }

    // A target named with transliteration substitutes what it cannot hold
    // ('?' for an 'é', 'O' for an omega) and counts the substitution: that is
    // no conversion of the text, and is refused like one that stops.
    void testConvertRefusesSubstitutions()
    {
        const struct {
            const char* what;
            const char* in;
            bool converts;
        } cases[] = {
            {"ASCII text", "cafe", true},
            {"a letter ASCII lacks", "caf\xC3\xA9", false},
            {"a letter transliterated", "\xCE\xA9mega", false},
        };
        for (const auto& c : cases) {
            Common::CharSetConverter conv;
            CPPUNIT_ASSERT_MESSAGE(c.what, conv.open("UTF-8", "ASCII//TRANSLIT"));
            std::string out;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.converts, conv.convert(c.in, out));
        }
    }

    void testLocaleCharSet()
    {
        std::string name;
        Common::CharSetConverter::getCurrentLocaleCharSet(name);
        CPPUNIT_ASSERT(!name.empty());
        Common::CharSetConverter conv;
        CPPUNIT_ASSERT(conv.open(name.c_str(), "UTF-8"));
    }

    void testCaseInsensitiveCompare()
    {
        typedef Common::ci_string S;
        CPPUNIT_ASSERT(S("Integers") == S("iNTEGERS"));
        CPPUNIT_ASSERT(S("abc") != S("abd"));
        CPPUNIT_ASSERT(S("ab") < S("AbC"));
        CPPUNIT_ASSERT(S("Zeta") > S("alpha"));
        CPPUNIT_ASSERT_EQUAL(static_cast<size_t>(2), S("xYz").find('Z'));
        // Only ASCII letters fold: 'É' (0xC9) and 'é' (0xE9) stay distinct.
        CPPUNIT_ASSERT(S("caf\xC9") != S("caf\xE9"));
        // '[' (0x5B) lies between 'Z' and 'a'; after folding it sorts below letters.
        CPPUNIT_ASSERT(S("[") < S("a"));
        CPPUNIT_ASSERT(S("[") < S("A"));
    }

    void testCaseInsensitiveOrderWithHighBytes()
    {
        // Bytes above 0x7F must order above ASCII (unsigned), not below it as a
        // signed char would; a map keyed case-insensitively relies on it.
        typedef Common::ci_string S;
        CPPUNIT_ASSERT(S("z") < S("\xE9"));
        CPPUNIT_ASSERT(S("\x80") < S("\xFF"));
        std::map<S, int> m;
        m[S("Beta")] = 1;
        m[S("\xC3\xA9t\xC3\xA9")] = 2;
        m[S("ALPHA")] = 3;
        m[S("beta")] = 4; // same key as "Beta"
        CPPUNIT_ASSERT_EQUAL(static_cast<size_t>(3), m.size());
        auto it = m.begin();
        CPPUNIT_ASSERT(it->first == S("alpha"));
        ++it;
        CPPUNIT_ASSERT_EQUAL(4, it->second);
        ++it;
        CPPUNIT_ASSERT_EQUAL(2, it->second);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(CharSetTest);
