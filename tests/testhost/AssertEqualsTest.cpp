// The self-tests' two-type equality assertion: what compares equal, and what
// a mismatch reports.
#include "testhost/AssertEquals.h"

#include "Varnu.h"

#include "Common/Time.h"

#include <cppunit/Exception.h>
#include <cppunit/extensions/HelperMacros.h>

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What an assertion reported: nothing when it passed, else the failure's
// short description and details.
struct Outcome {
    // When false, description and details are empty, so a caller checks this flag before it
    // indexes details.
    bool failed;
    std::string description;
    std::vector<std::string> details;
};

// Runs the assertion and turns a CppUnit failure into a value, so a test can inspect a failure
// without failing itself. Another kind of exception is not caught here and still reaches the
// calling test.
Outcome outcomeOf(const std::function<void()>& assertion)
{
    try {
        assertion();
    } catch (const CppUnit::Exception& e) {
        // The texts are copied out because the exception object ends with this handler.
        Outcome outcome{true, e.message().shortDescription(), {}};
        for (int i = 0; i < e.message().detailCount(); ++i)
            outcome.details.push_back(e.message().detailAt(i));
        return outcome;
    }
    return Outcome{false, "", {}};
}

// Formats a pointer through the stream's const void* overload, which prints the address. Passing a
// Base* and a Derived* to the same object can therefore give two different texts.
std::string addressOf(const void* p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// Base is not nearly empty, so it lies apart from the rest of the object.
struct Base {
    virtual ~Base() {}
    int b = 0;
};
// Virtual inheritance makes the conversion to Base* depend on the object at run time, so the
// pointer cases cannot pass by comparing raw addresses.
struct Middle : virtual Base {
    int m = 0;
};
struct Derived : Middle {
    int d = 0;
};

} // namespace

class AssertEqualsTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(AssertEqualsTest);
    CPPUNIT_TEST(testEqualPairsPass);
    CPPUNIT_TEST(testMismatchesReportBothTexts);
    CPPUNIT_TEST(testPointersCompareTheObject);
    CPPUNIT_TEST(testMessageIsAFurtherDetail);
    CPPUNIT_TEST_SUITE_END();

public:
    void testEqualPairsPass()
    {
        // Two strings with the same content but separate buffers: their c_str() pointers differ,
        // so the const char* case passes by content alone.
        const std::string abc("abc");
        const std::string abcAgain("abc");
        // Three characters with no terminator. The comparison has to stop at the array's bound, as
        // a search for a NUL would read past its end.
        const char unterminated[3] = {'a', 'b', 'c'};
        const char* empty = "";
        struct Case {
            const char* what;
            std::function<void()> assertion;
        };
        // The first row follows the language's usual conversions: int -1 becomes ULONG_MAX when it
        // meets an unsigned long. The literal "ab\0cd" is an array of six chars, yet it counts as
        // "ab" because the text stops at its first NUL.
        const Case cases[] = {
            {"int -1 against the largest unsigned long", [] { VARNU_ASSERT_EQUAL(-1, ULONG_MAX); }},
            {"int against an enumeration", [] { VARNU_ASSERT_EQUAL(4, varnu::InvalidUse); }},
            {"const char* by content",
             [&] { VARNU_ASSERT_EQUAL(abc.c_str(), abcAgain.c_str()); }},
            {"literal against std::string", [&] { VARNU_ASSERT_EQUAL("abc", abc); }},
            {"std::string against std::string", [&] { VARNU_ASSERT_EQUAL(abc, abcAgain); }},
            {"literal up to its NUL", [] { VARNU_ASSERT_EQUAL("ab\0cd", std::string("ab")); }},
            {"array without NUL to its end", [&] { VARNU_ASSERT_EQUAL(abc, unterminated); }},
            {"empty literal against empty const char*", [&] { VARNU_ASSERT_EQUAL("", empty); }},
            {"positive and negative zero", [] { VARNU_ASSERT_EQUAL(0.0, -0.0); }},
            {"time spans", [] {
                 // 2 ms and 2000 microseconds are the same span built from different units.
                 VARNU_ASSERT_EQUAL(Common::TimeDelta::FromMilliseconds(2), Common::TimeDelta::FromMicroseconds(2000));
             }},
        };
        for (const Case& c : cases)
            CPPUNIT_ASSERT_MESSAGE(c.what, !outcomeOf(c.assertion).failed);
    }

    void testMismatchesReportBothTexts()
    {
        // The explicit length keeps all four characters: a, b, NUL, c. Without it the string would
        // stop at "ab", equal the other side, and the mismatch case would not fail.
        const std::string withNul("ab\0c", 4);
        struct Case {
            const char* what;
            std::function<void()> assertion;
            const char* expected;
            const char* actual;
        };
        // The report shows the operands as written, not as converted: -1 is compared as ULONG_MAX
        // but printed as "-1". Equal texts do not mean equal values either: 0.1 + 0.2 is slightly
        // above 0.3 as a double, and both print as 0.3.
        const Case cases[] = {
            {"int -1 against 1", [] { VARNU_ASSERT_EQUAL(-1, 1ul); }, "-1", "1"},
            {"enumerations as int", [] { VARNU_ASSERT_EQUAL(varnu::InvalidUse, varnu::RuntimeError); }, "4", "5"},
            {"bool", [] { VARNU_ASSERT_EQUAL(true, false); }, "1", "0"},
            {"NaN is never equal", [] { VARNU_ASSERT_EQUAL(std::nan(""), std::nan("")); }, "nan", "nan"},
            {"no tolerance", [] { VARNU_ASSERT_EQUAL(0.1 + 0.2, 0.3); }, "0.3", "0.3"},
            // Unequal although CppUnit's report ends the text at the NUL.
            {"a std::string in full length", [&] { VARNU_ASSERT_EQUAL(withNul, "ab"); }, "ab", "ab"},
            {"texts", [] { VARNU_ASSERT_EQUAL(std::string("pet"), "pit"); }, "pet", "pit"},
            {"spans by microsecond, printed in ms", [] {
                 // 1500 microseconds is one and a half milliseconds and prints as 1, the same as
                 // 1000, though the spans differ.
                 VARNU_ASSERT_EQUAL(Common::TimeDelta::FromMicroseconds(1000), Common::TimeDelta::FromMicroseconds(1500));
             },
             "1", "1"},
        };
        for (const Case& c : cases) {
            const Outcome outcome = outcomeOf(c.assertion);
            // Must come first: an assertion that passed leaves no details, and the checks below
            // index them.
            CPPUNIT_ASSERT_MESSAGE(c.what, outcome.failed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("equality assertion failed"), outcome.description);
            // Exactly two details, since no message was given. This also guards the two index
            // accesses that follow.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(2), outcome.details.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, "Expected: " + std::string(c.expected), outcome.details[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, "Actual  : " + std::string(c.actual), outcome.details[1]);
        }
    }

    // Pointers designate the same object through virtual bases; a mismatch
    // shows each pointer's own address.
    void testPointersCompareTheObject()
    {
        Derived object;
        Derived other;
        Derived* derived = &object;
        Base* base = &object;
        const Middle* middle = &object;
        // Precondition of this test: the Base part has its own address. The casts to void* stop
        // the compiler from adjusting the pointers, which would make them equal.
        CPPUNIT_ASSERT(static_cast<const void*>(base) != static_cast<const void*>(derived));
        CPPUNIT_ASSERT(!outcomeOf([&] { VARNU_ASSERT_EQUAL(derived, base); }).failed);
        CPPUNIT_ASSERT(!outcomeOf([&] { VARNU_ASSERT_EQUAL(base, middle); }).failed);
        Base* noBase = nullptr;
        Derived* noDerived = nullptr;
        // A null Derived* stays null when converted to Base*, so two null pointers of different
        // types are equal.
        CPPUNIT_ASSERT(!outcomeOf([&] { VARNU_ASSERT_EQUAL(noBase, noDerived); }).failed);
        CPPUNIT_ASSERT(outcomeOf([&] { VARNU_ASSERT_EQUAL(noBase, derived); }).failed);

        Base* otherBase = &other;
        // The actual side is reported as the Derived* it was passed as, not as the Base* it is
        // converted to for comparing.
        const Outcome outcome = outcomeOf([&] { VARNU_ASSERT_EQUAL(otherBase, derived); });
        CPPUNIT_ASSERT(outcome.failed);
        CPPUNIT_ASSERT_EQUAL("Expected: " + addressOf(otherBase), outcome.details[0]);
        CPPUNIT_ASSERT_EQUAL("Actual  : " + addressOf(derived), outcome.details[1]);
    }

    void testMessageIsAFurtherDetail()
    {
        // The message is appended after the expected and actual texts, which is why it is found at
        // index 2 of three details.
        const Outcome outcome = outcomeOf([] { VARNU_ASSERT_EQUAL_MESSAGE("2nd Flushcount U0", 2, 3); });
        CPPUNIT_ASSERT(outcome.failed);
        CPPUNIT_ASSERT_EQUAL(size_t(3), outcome.details.size());
        CPPUNIT_ASSERT_EQUAL(std::string("2nd Flushcount U0"), outcome.details[2]);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(AssertEqualsTest);
