// The entry table of the stand-in host's identifiers: writes keep the
// tuples ascending and unique, the later of two writes of a tuple wins, and
// a tuple whose value ends as the default is no entry.
#include "Entries.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using e8host::Entries;
using e8host::ValueKind;

namespace {

// The tuples and values of a 2-D double table, row after row.
std::vector<int> tuplesOf(const Entries& entries)
{
    if (entries.empty())
        return {};
    return std::vector<int>(entries.tuple(0), entries.tuple(0) + entries.size() * entries.dimension());
}

std::vector<double> valuesOf(const Entries& entries)
{
    std::vector<double> values;
    for (size_t i = 0; i < entries.size(); ++i)
        values.push_back(entries.doubleAt(i));
    return values;
}

// A 2-D double table holding (i,i) = i for i from 1 to n.
Entries diagonal(int n)
{
    Entries entries(2, ValueKind::Double);
    for (int i = 1; i <= n; ++i) {
        const int tuple[2] = {i, i};
        entries.append(tuple, static_cast<double>(i));
    }
    return entries;
}

// The 2-D double table holds exactly these tuples (row after row) and
// values, each found where it is.
void checkHolds(const char* what, const Entries& entries, const std::vector<int>& tuples,
                const std::vector<double>& values)
{
    CPPUNIT_ASSERT_MESSAGE(what, tuplesOf(entries) == tuples);
    CPPUNIT_ASSERT_MESSAGE(what, valuesOf(entries) == values);
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t at = 0;
        CPPUNIT_ASSERT_MESSAGE(what, entries.find(entries.tuple(i), at) && at == i);
    }
}

// What the entries must hold: tuple -> value, ordered as Entries orders.
template <class T>
using Model = std::map<std::vector<int>, T>;

template <class T>
T valueAt(const Entries& entries, size_t i);
template <>
double valueAt<double>(const Entries& entries, size_t i)
{
    return entries.doubleAt(i);
}
template <>
std::string valueAt<std::string>(const Entries& entries, size_t i)
{
    return entries.stringAt(i);
}

// Every entry against the model, in order, and each found where it is.
template <class T>
void checkAgainst(const char* what, const Entries& entries, const Model<T>& model)
{
    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, model.size(), entries.size());
    size_t i = 0;
    for (const auto& m : model) {
        const std::vector<int> tuple(entries.tuple(i), entries.tuple(i) + entries.dimension());
        CPPUNIT_ASSERT_MESSAGE(what, tuple == m.first);
        CPPUNIT_ASSERT_MESSAGE(what, valueAt<T>(entries, i) == m.second);
        size_t at = 0;
        CPPUNIT_ASSERT_MESSAGE(what, entries.find(m.first.data(), at) && at == i);
        ++i;
    }
}

// A batch: tuples row after row and their values.
template <class T>
struct Batch {
    std::vector<int> tuples;
    std::vector<T> values;
    void add(int a, int b, const T& value)
    {
        tuples.push_back(a);
        tuples.push_back(b);
        values.push_back(value);
    }
};

} // namespace

class EntriesTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(EntriesTest);
    CPPUNIT_TEST(testWrites);
    CPPUNIT_TEST(testRemoveDefaults);
    CPPUNIT_TEST(testRemoveUnlessKeepsOrder);
    CPPUNIT_TEST(testLargeBatchesInPlaceAndMerged<double>);
    CPPUNIT_TEST(testLargeBatchesInPlaceAndMerged<std::string>);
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
            Entries entries = diagonal(3);
            entries.write(c.tuples, c.values);
            checkHolds(c.what, entries, c.expectedTuples, c.expectedValues);
        }
    }

    // A batch's defaults remove their entries: by the value a tuple holds
    // after the whole batch (the later of its writes), each tuple once
    // however often the batch wrote it, and none of the others, whose order
    // stays. Stored: (1,1)=1, (2,2)=2, (3,3)=3, (4,4)=4.
    void testRemoveDefaults()
    {
        const struct {
            const char* what;
            std::vector<int> tuples;
            std::vector<double> values;
            size_t removed;
            std::vector<int> expectedTuples;
            std::vector<double> expectedValues;
        } cases[] = {
            {"a default removes its entry", {2, 2}, {0}, 1, {1, 1, 3, 3, 4, 4}, {1, 3, 4}},
            {"the default, then a value: the value stays", {3, 3, 3, 3}, {0, 3}, 0,
             {1, 1, 2, 2, 3, 3, 4, 4}, {1, 2, 3, 4}},
            {"a value, then the default: removed", {3, 3, 3, 3}, {5, 0}, 1, {1, 1, 2, 2, 4, 4}, {1, 2, 4}},
            {"the default twice, and another one behind it", {2, 2, 2, 2, 4, 4}, {0, 0, 0}, 2, {1, 1, 3, 3},
             {1, 3}},
            {"defaults of every entry, out of order and twice", {4, 4, 1, 1, 3, 3, 2, 2, 1, 1}, {0, 0, 0, 0, 0},
             4, {}, {}},
            {"the default of a new tuple adds nothing", {9, 9}, {0}, 1, {1, 1, 2, 2, 3, 3, 4, 4}, {1, 2, 3, 4}},
            {"no default", {1, 1, 5, 5}, {7, 8}, 0, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, {7, 2, 3, 4, 8}},
        };
        for (const auto& c : cases) {
            Entries entries = diagonal(4);
            entries.write(c.tuples, c.values);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.removed, entries.removeDefaults(c.tuples, c.values));
            checkHolds(c.what, entries, c.expectedTuples, c.expectedValues);
        }
        // Strings: the empty text is the default.
        Entries texts(1, ValueKind::String);
        texts.write(std::vector<int>{1, 2, 3}, std::vector<std::string>{"a", "b", "c"});
        const std::vector<int> tuples{2, 2, 3, 1};
        const std::vector<std::string> values{"", "", "", "again"};
        texts.write(tuples, values);
        CPPUNIT_ASSERT_EQUAL(size_t(2), texts.removeDefaults(tuples, values));
        CPPUNIT_ASSERT_EQUAL(size_t(1), texts.size());
        CPPUNIT_ASSERT_EQUAL(std::string("again"), texts.stringAt(0));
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

    // Batches long enough for the block-wise run comparison (256 tuples a
    // block), over a 40 x 40 grid stored with holes: every run that matches
    // the stored tuples is written in place, anything new merged in, and the
    // result is exactly the model's. Strings check that merged entries move
    // their values, not lose them.
    template <class T>
    void testLargeBatchesInPlaceAndMerged()
    {
        auto value = [](int a, int b, int round) { return makeValue<T>(a * 1000 + b + round * 1000000); };
        // Stored: the grid without the tuples whose b is a multiple of 7.
        auto stored = [](int, int b) { return b % 7 != 0; };
        const struct {
            const char* what;
            std::function<void(Batch<T>&, int round)> fill;
        } cases[] = {
            {"every stored tuple, in order: in place",
             [&](Batch<T>& batch, int round) {
                 for (int a = 0; a < 40; ++a)
                     for (int b = 0; b < 40; ++b)
                         if (stored(a, b))
                             batch.add(a, b, value(a, b, round));
             }},
            {"the whole grid: runs broken by the holes, which are merged",
             [&](Batch<T>& batch, int round) {
                 for (int a = 0; a < 40; ++a)
                     for (int b = 0; b < 40; ++b)
                         batch.add(a, b, value(a, b, round));
             }},
            {"a row shifted past the grid: half new, at the end",
             [&](Batch<T>& batch, int round) {
                 for (int a = 20; a < 60; ++a)
                     for (int b = 0; b < 40; ++b)
                         batch.add(a, b, value(a, b, round));
             }},
            {"new tuples before the first and between rows",
             [&](Batch<T>& batch, int round) {
                 for (int b = 0; b < 300; ++b)
                     batch.add(-1, b, value(-1, b, round));
                 for (int a = 0; a < 40; ++a)
                     batch.add(a, 100, value(a, 100, round));
             }},
            {"backwards, with every tuple twice: the later value stays",
             [&](Batch<T>& batch, int round) {
                 for (int a = 39; a >= 0; --a)
                     for (int b = 39; b >= 0; --b) {
                         batch.add(a, b, value(a, b, round + 50));
                         batch.add(a, b, value(a, b, round));
                     }
             }},
            {"one mismatch in the middle of a long run",
             [&](Batch<T>& batch, int round) {
                 for (int a = 0; a < 40; ++a)
                     for (int b = 0; b < 40; ++b)
                         if (stored(a, b) || (a == 17 && b == 14))
                             batch.add(a, b, value(a, b, round));
             }},
        };
        for (const auto& c : cases) {
            Entries entries(2, kindOf<T>());
            Model<T> model;
            for (int a = 0; a < 40; ++a)
                for (int b = 0; b < 40; ++b)
                    if (stored(a, b)) {
                        const int tuple[2] = {a, b};
                        entries.append(tuple, value(a, b, 0));
                        model[{a, b}] = value(a, b, 0);
                    }
            // Twice: the second round writes over what the first one added.
            for (int round = 1; round <= 2; ++round) {
                Batch<T> batch;
                c.fill(batch, round);
                entries.write(batch.tuples, batch.values);
                for (size_t k = 0; k < batch.values.size(); ++k)
                    model[{batch.tuples[2 * k], batch.tuples[2 * k + 1]}] = batch.values[k];
                checkAgainst(c.what, entries, model);
            }
            // Removed entries come back as new ones.
            entries.removeUnless([](const int* t) { return t[0] % 3 != 0; });
            for (auto it = model.begin(); it != model.end();)
                it = it->first[0] % 3 == 0 ? model.erase(it) : std::next(it);
            checkAgainst(c.what, entries, model);
            Batch<T> batch;
            c.fill(batch, 3);
            entries.write(batch.tuples, batch.values);
            for (size_t k = 0; k < batch.values.size(); ++k)
                model[{batch.tuples[2 * k], batch.tuples[2 * k + 1]}] = batch.values[k];
            checkAgainst(c.what, entries, model);
        }
        // Into nothing: every batch appends behind the last.
        Entries empty(2, kindOf<T>());
        Model<T> model;
        for (int a = 0; a < 40; ++a) {
            Batch<T> batch;
            for (int b = 0; b < 40; ++b) {
                batch.add(a, b, value(a, b, 0));
                model[{a, b}] = value(a, b, 0);
            }
            empty.write(batch.tuples, batch.values);
        }
        checkAgainst("appended batch by batch", empty, model);
    }

private:
    template <class T>
    static T makeValue(int n);
    template <class T>
    static ValueKind kindOf();
};

template <>
double EntriesTest::makeValue<double>(int n)
{
    return n + 0.5;
}
template <>
std::string EntriesTest::makeValue<std::string>(int n)
{
    // Longer than a short string: moving must carry the heap storage.
    return "value number " + std::to_string(n) + " of the entries";
}
template <>
ValueKind EntriesTest::kindOf<double>()
{
    return ValueKind::Double;
}
template <>
ValueKind EntriesTest::kindOf<std::string>()
{
    return ValueKind::String;
}

CPPUNIT_TEST_SUITE_REGISTRATION(EntriesTest);
