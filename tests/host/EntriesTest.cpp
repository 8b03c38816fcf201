// The entry table of the stand-in host's identifiers: writes keep the
// tuples ascending and unique, the later of two writes of a tuple wins.
#include "Entries.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>
#include <vector>

using e8host::Entries;
using e8host::ValueKind;

namespace {

// The tuples and values of a 2-D double table, row after row.
std::vector<int> tuplesOf(const Entries& entries)
{
    return std::vector<int>(entries.tuple(0), entries.tuple(0) + entries.size() * entries.dimension());
}

std::vector<double> valuesOf(const Entries& entries)
{
    std::vector<double> values;
    for (size_t i = 0; i < entries.size(); ++i)
        values.push_back(entries.doubleAt(i));
    return values;
}

} // namespace

class EntriesTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(EntriesTest);
    CPPUNIT_TEST(testWrites);
    CPPUNIT_TEST(testRemoveUnlessKeepsOrder);
    CPPUNIT_TEST_SUITE_END();

public:
    void testWrites()
    {
        const struct {
            const char* what;
            std::vector<int> tuples;
            std::vector<double> values;
            std::vector<int> expectedTuples;
            std::vector<double> expectedValues;
        } cases[] = {
            {"overwrite in order", {1, 1, 2, 2}, {10, 20}, {1, 1, 2, 2, 3, 3}, {10, 20, 3}},
            {"insert before, between, after", {0, 5, 1, 2, 9, 9}, {-1, -2, -3},
             {0, 5, 1, 1, 1, 2, 2, 2, 3, 3, 9, 9}, {-1, 1, -2, 2, 3, -3}},
            {"a new tuple twice: the later wins", {4, 4, 4, 4}, {1, 2}, {1, 1, 2, 2, 3, 3, 4, 4}, {1, 2, 3, 2}},
            {"an old tuple twice: the later wins", {3, 3, 1, 1, 3, 3}, {7, 8, 9}, {1, 1, 2, 2, 3, 3}, {8, 2, 9}},
            {"negative numbers order below", {-5, 0}, {4}, {-5, 0, 1, 1, 2, 2, 3, 3}, {4, 1, 2, 3}},
            {"nothing", {}, {}, {1, 1, 2, 2, 3, 3}, {1, 2, 3}},
        };
        for (const auto& c : cases) {
            Entries entries(2, ValueKind::Double);
            for (int i = 1; i <= 3; ++i) {
                const int tuple[2] = {i, i};
                entries.append(tuple, static_cast<double>(i));
            }
            entries.write(c.tuples, c.values);
            CPPUNIT_ASSERT_MESSAGE(c.what, tuplesOf(entries) == c.expectedTuples);
            CPPUNIT_ASSERT_MESSAGE(c.what, valuesOf(entries) == c.expectedValues);
            for (size_t i = 0; i < entries.size(); ++i) {
                size_t at = 0;
                CPPUNIT_ASSERT_MESSAGE(c.what, entries.find(entries.tuple(i), at) && at == i);
            }
        }
    }

    void testRemoveUnlessKeepsOrder()
    {
        Entries entries(1, ValueKind::String);
        entries.write(std::vector<int>{5, 1, 3, 2, 4}, std::vector<std::string>{"e", "a", "c", "b", "d"});
        CPPUNIT_ASSERT_EQUAL(size_t(2), entries.removeUnless([](const int* t) { return *t % 2 == 1; }));
        CPPUNIT_ASSERT_EQUAL(size_t(3), entries.size());
        const char* expected[] = {"a", "c", "e"};
        for (size_t i = 0; i < 3; ++i) {
            CPPUNIT_ASSERT_EQUAL(static_cast<int>(2 * i + 1), *entries.tuple(i));
            CPPUNIT_ASSERT_EQUAL(std::string(expected[i]), entries.stringAt(i));
        }
        CPPUNIT_ASSERT_THROW(entries.append(entries.tuple(0), std::string("x")), std::invalid_argument);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(EntriesTest);
