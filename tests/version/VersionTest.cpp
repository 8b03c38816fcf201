/*
 * Checks the build's version record and the text formatted from it. Both tests fetch the shared
 * Info instance; the second passes it to separate Description objects and compares their results.
 * The expected numbers are fixed here, so a version change must update both tests.
 */
#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cstring>
#include <regex>
#include <string>

class VersionTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(VersionTest);
    CPPUNIT_TEST(testRecord);
    CPPUNIT_TEST(testDescription);
    CPPUNIT_TEST_SUITE_END();

public:
    void testRecord()
    {
        const ProductVersion::Info& info = ProductVersion::Info::instance();
        CPPUNIT_ASSERT(&info == &ProductVersion::Info::instance());
        CPPUNIT_ASSERT_EQUAL(1, info.getMajor());
        CPPUNIT_ASSERT_EQUAL(4, info.getMinor());
        CPPUNIT_ASSERT_EQUAL(2, info.getRelease());
        CPPUNIT_ASSERT_EQUAL(16, info.getPatch());
        // regex_match must cover the whole string, so a shortened hash or uppercase digits fail.
        CPPUNIT_ASSERT(std::regex_match(info.getHash(), std::regex("[0-9a-f]{40}")));
        CPPUNIT_ASSERT(std::regex_match(info.getBuildDate(),
                                        std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(UTC\\)")));
        CPPUNIT_ASSERT_EQUAL(std::string("x64"), std::string(info.getArchitecture()));
        CPPUNIT_ASSERT(info.getPlatform() == ProductVersion::Info::Platform_Linux);
    }

    void testDescription()
    {
        const ProductVersion::Info& info = ProductVersion::Info::instance();
        ProductVersion::Description first;
        std::string expected = std::string(" 1.4.2.16") + (first.isDebug() ? "-debug" : "") + " linux x64";
        const char* text = first.getDescription(info);
        CPPUNIT_ASSERT_EQUAL(expected, std::string(text));
        // A repeated call must give the same text, not append to the earlier result.
        CPPUNIT_ASSERT_EQUAL(expected, std::string(first.getDescription(info)));
        ProductVersion::Description second;
        const char* other = second.getDescription(info);
        // Different pointers with equal contents show that two Description objects do not hand out
        // the same buffer.
        CPPUNIT_ASSERT(other != first.getDescription(info));
        CPPUNIT_ASSERT_EQUAL(0, std::strcmp(other, first.getDescription(info)));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(VersionTest);
