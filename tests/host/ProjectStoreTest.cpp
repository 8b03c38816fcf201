// The stand-in host's project store, in process: a flush is checked against
// the domain sets (dense and sparse integer subsets, label subsets, a label
// root set) as the sets are now, its entries outside them refused (named by
// the first offending number) and the others applied in place; iterator blocks cut into one reused block
// read back exactly what was written.
#include "ProjectStore.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using e8host::ElementNumbers::ofInteger;
using e8host::Entries;
using e8host::ProjectDescription;
using e8host::ProjectStore;
using e8host::Refusal;
using e8host::ValueKind;

namespace {

// "L": labels a to d (numbers 1 to 4); "LS" = {a, c}; "I" = the integers 1
// to 10 (flags by number); "S" = {1, 100000, 5000000} (too sparse for flags:
// searched); "X" doubles over (I, LS); "Y" doubles over S; "Z" doubles over L;
// "W" texts over L; "E" elements of the range LS over L.
std::shared_ptr<ProjectStore> newStore()
{
    ProjectDescription d;
    d.name = "store";
    d.rootSets.push_back({"L", {"", "a", "b", "c", "d"}});
    d.subSets.push_back({"LS", "L", {1, 3}});
    std::vector<int> dense;
    for (int i = 1; i <= 10; ++i)
        dense.push_back(ofInteger(i));
    d.subSets.push_back({"I", "Integers", dense});
    d.subSets.push_back({"S", "Integers", {ofInteger(1), ofInteger(100000), ofInteger(5000000)}});
    auto identifier = [&](const char* name, std::vector<std::string> domains, ValueKind kind,
                          const char* range = "") {
        ProjectDescription::Identifier id;
        id.name = name;
        id.domains = domains;
        id.range = range;
        id.entries = std::make_shared<Entries>(static_cast<int>(domains.size()), kind);
        d.identifiers.push_back(id);
    };
    identifier("X", {"I", "LS"}, ValueKind::Double);
    identifier("Y", {"S"}, ValueKind::Double);
    identifier("Z", {"L"}, ValueKind::Double);
    identifier("W", {"L"}, ValueKind::String);
    identifier("E", {"L"}, ValueKind::Element, "LS");
    return std::make_shared<ProjectStore>(d);
}

// What a flush of one value per tuple into a view was refused: code 0 and
// "" when the store took every entry, code 5 and the text of the refused
// entries when it took only some, the code and text of the refusal when it
// took none.
std::pair<int, std::string> attempt(ProjectStore& store, const ProjectStore::Selection& view,
                                    const std::vector<int>& tuples)
{
    const size_t count = tuples.size() / static_cast<size_t>(view.freeCount());
    try {
        const ProjectStore::Refused refused = store.write(view, tuples, std::vector<double>(count, 1.5));
        if (refused.count)
            return {Refusal::kRuntime, refused.text()};
    } catch (const Refusal& r) {
        return {r.code(), r.what()};
    }
    return {0, ""};
}

// attempt on the identifier of that name, every position free.
std::pair<int, std::string> flush(ProjectStore& store, const char* name, const std::vector<int>& tuples)
{
    const ProjectStore::Item* item = store.lookup(name, e8host::kAnyKind);
    return attempt(store, store.select(item, nullptr, nullptr), tuples);
}

// Every entry of an identifier, read in blocks of at most max entries into
// one block, each block from after the last tuple of the one before.
std::map<std::vector<int>, double> readAll(ProjectStore& store, const char* name, size_t max, size_t& blocks)
{
    const ProjectStore::Item* item = store.lookup(name, e8host::kAnyKind);
    const ProjectStore::Selection whole = store.select(item, nullptr, nullptr);
    const size_t d = item->domains.size();
    std::map<std::vector<int>, double> read;
    ProjectStore::Block block;
    std::vector<int> last;
    blocks = 0;
    for (;;) {
        store.readBlock(whole, last.empty() ? nullptr : last.data(), !last.empty(), max, block);
        if (block.size() == 0)
            return read;
        ++blocks;
        CPPUNIT_ASSERT(block.size() <= max);
        CPPUNIT_ASSERT_EQUAL(block.size() * d, block.tuples.size());
        for (size_t i = 0; i < block.size(); ++i) {
            const std::vector<int> tuple(block.tuples.begin() + i * d, block.tuples.begin() + (i + 1) * d);
            CPPUNIT_ASSERT_MESSAGE("ascending, each once", read.empty() || read.rbegin()->first < tuple);
            read[tuple] = block.doubles[i];
        }
        last.assign(block.tuples.end() - d, block.tuples.end());
    }
}

// The labels of space's table, and which numbers are elements of its root
// set.
std::vector<std::string> labelsOf(ProjectStore& store, const std::string& space)
{
    std::vector<std::string> labels;
    std::vector<bool> members;
    store.labelTable(space, labels, members);
    return labels;
}

std::vector<bool> membersOf(ProjectStore& store, const std::string& space)
{
    std::vector<std::string> labels;
    std::vector<bool> members;
    store.labelTable(space, labels, members);
    return members;
}

} // namespace

class ProjectStoreTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ProjectStoreTest);
    CPPUNIT_TEST(testFlushChecksEveryNumberAgainstItsDomain);
    CPPUNIT_TEST(testPartlyRefusedFlushTakesTheRightValues);
    CPPUNIT_TEST(testElementValueOutsideTheRangeRefusesItsEntryOnly);
    CPPUNIT_TEST(testMembershipFollowsSetChanges);
    CPPUNIT_TEST(testWritesReadBackThroughReusedBlocks);
    CPPUNIT_TEST(testRestrictedViewWritesOnlyInsideTheDomain);
    CPPUNIT_TEST(testRestrictedViewReadsCountsAndEmptiesItsSetOnly);
    CPPUNIT_TEST(testFilterRestrictsOnlyBySetsOfTheRoot);
    CPPUNIT_TEST(testNamesAndLabelsAreTakenWhole);
    CPPUNIT_TEST(testSetInsertsTakeOnlyElementsOfTheSpace);
    CPPUNIT_TEST(testLabelRealisedTwiceKeepsItsNumber);
    CPPUNIT_TEST(testEmptyFlushOfEachKindChangesNothing);
    CPPUNIT_TEST(testLabelsAreShortUtf8Text);
    CPPUNIT_TEST(testBlocksOfOneVersionWithinTheirBytes);
    CPPUNIT_TEST_SUITE_END();

public:
    // Every number of a flush is checked against its domain: the entries
    // outside it are refused, named by the first in payload order, and the
    // others taken; a temporary number refuses the whole flush.
    void testFlushChecksEveryNumberAgainstItsDomain()
    {
        const int i1 = ofInteger(1);
        const int i10 = ofInteger(10);
        const int i11 = ofInteger(11);
        auto refused = [](const char* counted, const std::string& first) {
            return std::string(counted) + " entries refused; the first: " + first;
        };
        const struct {
            const char* what;
            const char* name;
            std::vector<int> tuples;
            int code;
            std::string text;
            int taken; // entries written
        } cases[] = {
            {"dense subset and label subset", "X", {i1, 1, i10, 3}, 0, "", 2},
            {"one past the dense subset", "X", {i1, 1, i11, 1}, Refusal::kRuntime,
             refused("1 of 2", "the integer 11 at position 0 is not in the set I"), 1},
            {"below the dense subset", "X", {ofInteger(0), 1}, Refusal::kRuntime,
             refused("1 of 1", "the integer 0 at position 0 is not in the set I"), 0},
            {"a label of the root outside the label subset", "X", {i1, 3, i1, 2}, Refusal::kRuntime,
             refused("1 of 2", "'b' at position 1 is not in the set LS"), 1},
            {"the empty element", "X", {i1, 0}, Refusal::kRuntime,
             refused("1 of 1", "the empty element at position 1 is not in the set LS"), 0},
            {"a temporary number", "X", {i1, 1, -3, 1}, Refusal::kInternal,
             "flushed temporary element number -3: it was never realised", 0},
            {"a temporary number behind an entry outside", "X", {i11, 1, i1, 1, -3, 1}, Refusal::kInternal,
             "flushed temporary element number -3: it was never realised", 0},
            {"the first offender in payload order", "X", {i1, 2, i11, 1, i1, 1}, Refusal::kRuntime,
             refused("2 of 3", "'b' at position 1 is not in the set LS"), 1},
            {"sparse subset: members", "Y", {ofInteger(1), ofInteger(5000000), ofInteger(100000)}, 0, "", 3},
            {"sparse subset: between members", "Y", {ofInteger(1), ofInteger(99999)}, Refusal::kRuntime,
             refused("1 of 2", "the integer 99999 at position 0 is not in the set S"), 1},
            {"label root: members", "Z", {4, 1, 2}, 0, "", 3},
            {"label root: past its labels", "Z", {4, 5}, Refusal::kRuntime,
             refused("1 of 2", "element number 5 at position 0 is not in the set L"), 1},
            {"label root: the empty element", "Z", {0}, Refusal::kRuntime,
             refused("1 of 1", "the empty element at position 0 is not in the set L"), 0},
        };
        for (const auto& c : cases) {
            std::shared_ptr<ProjectStore> store = newStore();
            const ProjectStore::Item* item = store->lookup(c.name, e8host::kAnyKind);
            const int version = store->dataVersion(item);
            const std::pair<int, std::string> refusal = flush(*store, c.name, c.tuples);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, refusal.first);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, refusal.second);
            // The data changes (its version with it) only when an entry was
            // taken.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.taken, store->cardinality(item));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.taken ? version + 1 : version, store->dataVersion(item));
        }
    }

    // The entries taken from a flush that was refused in part hold their
    // own values, however the refused ones lay between them.
    void testPartlyRefusedFlushTakesTheRightValues()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Item* x = store->lookup("X", e8host::kAnyKind);
        const ProjectStore::Selection whole = store->select(x, nullptr, nullptr);
        const int i1 = ofInteger(1);
        const int i2 = ofInteger(2);
        const ProjectStore::Refused refused =
            store->write(whole, {i1, 2, i1, 1, ofInteger(11), 3, i2, 3, i2, 4}, std::vector<double>{1, 2, 3, 4, 5});
        CPPUNIT_ASSERT_EQUAL(size_t(3), refused.count);
        CPPUNIT_ASSERT_EQUAL(size_t(5), refused.of);
        size_t blocks = 0;
        const std::map<std::vector<int>, double> expected = {{{i1, 1}, 2.0}, {{i2, 3}, 4.0}};
        CPPUNIT_ASSERT(expected == readAll(*store, "X", 10, blocks));
    }

    // An element value outside the identifier's range is refused with its
    // entry, like a tuple outside the domain, and the flush's other entries
    // are taken with their own values: a session's copy of the range may
    // still hold an element another session removed. The message names the
    // first refused entry in payload order, whichever check refused it; a
    // temporary number still refuses the whole flush.
    void testElementValueOutsideTheRangeRefusesItsEntryOnly()
    {
        auto refused = [](const char* counted, const std::string& first) {
            return std::string(counted) + " entries refused; the first: " + first;
        };
        // Elements of L: a 1, b 2, c 3, d 4; the range LS holds a and c.
        const struct {
            const char* what;
            std::vector<int> tuples;
            std::vector<int> values;
            int code;
            std::string text;
            std::map<int, int> held; // tuple to value, afterwards
        } cases[] = {
            {"inside the range, and the empty element", {1, 2, 3}, {1, 0, 3}, 0, "", {{1, 1}, {3, 3}}},
            {"one value outside the range among others", {1, 2, 3, 4}, {3, 2, 1, 1}, Refusal::kRuntime,
             refused("1 of 4", "'b' is not an element of the range LS"), {{1, 3}, {3, 1}, {4, 1}}},
            {"every value outside the range", {1, 2}, {2, 4}, Refusal::kRuntime,
             refused("2 of 2", "'b' is not an element of the range LS"), {}},
            {"a value outside before a tuple outside", {1, 2, 5}, {1, 4, 3}, Refusal::kRuntime,
             refused("2 of 3", "'d' is not an element of the range LS"), {{1, 1}}},
            {"a tuple outside before a value outside", {5, 2, 3}, {1, 4, 3}, Refusal::kRuntime,
             refused("2 of 3", "element number 5 at position 0 is not in the set L"), {{3, 3}}},
            {"a temporary number behind a value outside", {1, 2}, {2, -3}, Refusal::kInternal,
             "flushed temporary element number -3: it was never realised", {}},
        };
        for (const auto& c : cases) {
            std::shared_ptr<ProjectStore> store = newStore();
            const ProjectStore::Item* e = store->lookup("E", e8host::kAnyKind);
            const ProjectStore::Selection whole = store->select(e, nullptr, nullptr);
            std::pair<int, std::string> refusal(0, "");
            try {
                const ProjectStore::Refused r = store->write(whole, c.tuples, c.values);
                if (r.count)
                    refusal = {Refusal::kRuntime, r.text()};
            } catch (const Refusal& r) {
                refusal = {r.code(), r.what()};
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, refusal.first);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, refusal.second);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<int>(c.held.size()), store->cardinality(e));
            for (const auto& entry : c.held) {
                DUVE::Valuerecord value;
                CPPUNIT_ASSERT_MESSAGE(c.what, store->find(whole, {entry.first}, value));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, entry.second, value.ival);
            }
        }
    }

    // The flags of a subset are rebuilt with its elements: an inserted
    // element is taken at once, a deleted one refused again (and its
    // entries gone), also when the subset grows too sparse for flags.
    void testMembershipFollowsSetChanges()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        ProjectStore::Item* i = store->lookup("I", e8host::kAnyKind);
        const ProjectStore::Item* x = store->lookup("X", e8host::kAnyKind);
        const int i11 = ofInteger(11);
        const int far = ofInteger(2000000);
        CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, flush(*store, "X", {i11, 1}).first);
        store->insertElements(i, {i11}, false);
        CPPUNIT_ASSERT_EQUAL(0, flush(*store, "X", {ofInteger(1), 1, i11, 1, i11, 3}).first);
        store->insertElements(i, {far}, false);
        CPPUNIT_ASSERT_EQUAL(0, flush(*store, "X", {far, 3}).first);
        CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, flush(*store, "X", {ofInteger(12), 3}).first);
        CPPUNIT_ASSERT_EQUAL(4, store->cardinality(x));
        store->deleteElements(i, {i11, far});
        CPPUNIT_ASSERT_EQUAL(1, store->cardinality(x));
        CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, flush(*store, "X", {i11, 1}).first);
        CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, flush(*store, "X", {far, 1}).first);
        CPPUNIT_ASSERT_EQUAL(0, flush(*store, "X", {ofInteger(10), 1}).first);
        // Cleared and refilled as a set flush with clearFirst does.
        store->insertElements(i, {ofInteger(5)}, true);
        CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, flush(*store, "X", {ofInteger(1), 1}).first);
        CPPUNIT_ASSERT_EQUAL(0, flush(*store, "X", {ofInteger(5), 1}).first);
    }

    // The whole array in tuple order (new, then again in place), a flush
    // mixing stored and new tuples, and entries removed with an element
    // and written again: blocks of 7 read back exactly the last values.
    void testWritesReadBackThroughReusedBlocks()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Item* x = store->lookup("X", e8host::kAnyKind);
        const ProjectStore::Selection whole = store->select(x, nullptr, nullptr);
        std::map<std::vector<int>, double> expected;
        auto write = [&](const std::vector<int>& tuples, double base) {
            std::vector<double> values;
            for (size_t k = 0; k < tuples.size() / 2; ++k) {
                values.push_back(base + static_cast<double>(k));
                expected[{tuples[2 * k], tuples[2 * k + 1]}] = values.back();
            }
            store->write(whole, tuples, values);
        };
        std::vector<int> array;
        for (int i = 1; i <= 10; ++i) {
            for (int label : {1, 3}) {
                array.push_back(ofInteger(i));
                array.push_back(label);
            }
        }
        const std::vector<int> firstHalf(array.begin(), array.begin() + 20);
        write(firstHalf, 100);
        write(array, 200);
        write(array, 300);
        write({ofInteger(3), 3, ofInteger(3), 1, ofInteger(1), 1}, 400);
        store->deleteElements(store->lookup("I", e8host::kAnyKind), {ofInteger(4)});
        expected.erase({ofInteger(4), 1});
        expected.erase({ofInteger(4), 3});
        size_t blocks = 0;
        CPPUNIT_ASSERT(expected == readAll(*store, "X", 7, blocks));
        CPPUNIT_ASSERT_EQUAL(size_t(3), blocks); // 18 entries
        store->insertElements(store->lookup("I", e8host::kAnyKind), {ofInteger(4)}, false);
        write(array, 500);
        CPPUNIT_ASSERT(expected == readAll(*store, "X", 7, blocks));
        CPPUNIT_ASSERT_EQUAL(size_t(3), blocks); // 20 entries
        CPPUNIT_ASSERT(expected == readAll(*store, "X", 100, blocks));
        CPPUNIT_ASSERT_EQUAL(size_t(1), blocks);
    }

    // A view may restrict a position to any set of the domain's root, also
    // one larger than the domain: what it writes must still lie in the
    // domain (and in the restricting set).
    void testRestrictedViewWritesOnlyInsideTheDomain()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Item* x = store->lookup("X", e8host::kAnyKind);
        DUVE::Filter filter;
        filter.elements = {e8host::ElementNumbers::kFree, e8host::ElementNumbers::kFree};
        filter.domains = {"", "L"};
        const ProjectStore::Selection byRoot = store->select(x, &filter, nullptr);
        const int i1 = ofInteger(1);
        const struct {
            const char* what;
            const ProjectStore::Selection& view;
            std::vector<int> tuples;
            int code;
            std::string text;
        } cases[] = {
            {"in the domain through the root", byRoot, {i1, 1, i1, 3}, 0, ""},
            {"in the root, outside the domain", byRoot, {i1, 2, i1, 1}, Refusal::kRuntime,
             "1 of 2 entries refused; the first: 'b' at position 1 is not in the set LS"},
            {"outside the domain of an unrestricted position", byRoot, {ofInteger(11), 1}, Refusal::kRuntime,
             "1 of 1 entries refused; the first: the integer 11 at position 0 is not in the set I"},
        };
        for (const auto& c : cases) {
            const std::pair<int, std::string> refusal = attempt(*store, c.view, c.tuples);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, refusal.first);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, refusal.second);
        }
        // What was refused was not written: (1, a) and (1, c) only.
        CPPUNIT_ASSERT_EQUAL(2, store->cardinality(x));
    }

    // A view whose free position is restricted to a subset ("LS", of "Z"'s
    // domain "L") sees the entries inside it only: its count, its reads by
    // tuple, its iterator blocks, and its empty, which leaves the entries
    // outside it.
    void testRestrictedViewReadsCountsAndEmptiesItsSetOnly()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        ProjectStore::Item* z = store->lookup("Z", e8host::kAnyKind);
        CPPUNIT_ASSERT(flush(*store, "Z", {1, 2, 3, 4}) == std::make_pair(0, std::string()));
        DUVE::Filter filter;
        filter.elements = {e8host::ElementNumbers::kFree};
        filter.domains = {"LS"};
        const ProjectStore::Selection view = store->select(z, &filter, nullptr);
        CPPUNIT_ASSERT_EQUAL(2, store->cardinality(view));
        for (int n = 1; n <= 4; ++n) {
            DUVE::Valuerecord value;
            const bool inside = n == 1 || n == 3;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(n), inside, store->find(view, {n}, value));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(n), inside ? 1.5 : 0.0, value.dval);
        }
        ProjectStore::Block block;
        store->readBlock(view, nullptr, false, 10, block);
        CPPUNIT_ASSERT(std::vector<int>({1, 3}) == block.tuples);
        const int from = 2;
        store->readBlock(view, &from, false, 10, block);
        CPPUNIT_ASSERT(std::vector<int>({3}) == block.tuples);

        store->empty(view);
        CPPUNIT_ASSERT_EQUAL(0, store->cardinality(view));
        CPPUNIT_ASSERT_EQUAL(2, store->cardinality(z));
        const ProjectStore::Selection whole = store->select(z, nullptr, nullptr);
        store->readBlock(whole, nullptr, false, 10, block);
        CPPUNIT_ASSERT(std::vector<int>({2, 4}) == block.tuples);
    }

    // A free position may be restricted to any set of its domain's root, a
    // set of another root (whose numbers mean other elements) is refused.
    void testFilterRestrictsOnlyBySetsOfTheRoot()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Item* x = store->lookup("X", e8host::kAnyKind); // over (I, LS)
        const struct {
            const char* domains[2];
            std::string refusal; // empty: taken
        } cases[] = {
            {{"S", "L"}, ""},
            {{"Integers", "LS"}, ""},
            {{"integers", ""}, ""},
            {{"L", ""}, "the set 'L' cannot restrict position 0: it is not a set of Integers"},
            {{"LS", ""}, "the set 'LS' cannot restrict position 0: it is not a set of Integers"},
            {{"", "I"}, "the set 'I' cannot restrict position 1: it is not a set of L"},
            {{"", "Integers"}, "the set 'Integers' cannot restrict position 1: it is not a set of L"},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.domains[0]) + ", " + c.domains[1];
            DUVE::Filter filter;
            filter.elements.assign(2, e8host::ElementNumbers::kFree);
            filter.domains = {c.domains[0], c.domains[1]};
            std::string refusal;
            try {
                store->select(x, &filter, nullptr);
            } catch (const Refusal& r) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Refusal::kInvalidUse, r.code());
                refusal = r.what();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.refusal, refusal);
        }
    }

    // Names and labels are compared whole: one with a NUL in it names
    // nothing, and is no label.
    void testNamesAndLabelsAreTakenWhole()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        const std::string withNul("X\0y", 3);
        CPPUNIT_ASSERT_THROW_MESSAGE("X\\0y found", store->lookup(withNul, e8host::kAnyKind), Refusal);
        CPPUNIT_ASSERT(!store->hasElementSpace(std::string("L\0", 2)));
        DUVE::Filter filter;
        filter.elements.assign(2, e8host::ElementNumbers::kFree);
        filter.domains = {std::string("Integers\0", 9), ""};
        CPPUNIT_ASSERT_THROW(store->select(store->lookup("X", e8host::kAnyKind), &filter, nullptr), Refusal);

        const std::vector<std::string> refused[] = {
            {std::string("abc\0x", 5)}, {std::string("\0", 1)}, {"fine", std::string("b\0", 2)}};
        for (const std::vector<std::string>& labels : refused) {
            try {
                store->realiseLabels("L", labels);
                CPPUNIT_FAIL("a label with a NUL realised");
            } catch (const Refusal& r) {
                CPPUNIT_ASSERT_EQUAL(Refusal::kRuntime, r.code());
                CPPUNIT_ASSERT_EQUAL(std::string("a label cannot hold a NUL character"), std::string(r.what()));
            }
        }
        // Nothing of a refused list was given a number: "fine" gets the
        // next one now.
        CPPUNIT_ASSERT(std::vector<int>({5}) == store->realiseLabels("L", {"fine"}));
    }

    // A set insert names element numbers, each of which must be an element
    // of the set's space: a label realised for it (an integer for a subset
    // of Integers). Any other number refuses the whole insert, and no set
    // changes: the label root set's membership is kept by number, so an
    // unchecked number past the label table would be written out of bounds.
    void testSetInsertsTakeOnlyElementsOfTheSpace()
    {
        const std::string none = "has no element: no label was realised for it";
        const struct {
            const char* what;
            const char* set;
            std::vector<int> numbers;
            int code; // 0: taken
            std::string text;
        } cases[] = {
            {"a realised label into the label subset", "LS", {5, 2}, 0, ""},
            {"a realised label into the root set", "L", {5}, 0, ""},
            {"one past the labels, behind a member", "LS", {1, 6}, Refusal::kRuntime, "element number 6 " + none},
            {"far past the labels", "L", {1 << 20}, Refusal::kRuntime, "element number 1048576 " + none},
            {"the empty element", "LS", {0}, Refusal::kRuntime, "element number 0 " + none},
            {"a temporary number", "LS", {2, -2}, Refusal::kInternal,
             "flushed temporary element number -2: it was never realised"},
            {"a number below the integers into a subset of Integers", "I", {1}, Refusal::kRuntime,
             "element number 1 has no element: not an integer"},
        };
        for (const auto& c : cases) {
            std::shared_ptr<ProjectStore> store = newStore();
            CPPUNIT_ASSERT(std::vector<int>({5}) == store->realiseLabels("L", {"e"}));
            ProjectStore::Item* set = store->lookup(c.set, e8host::kAnyKind);
            const ProjectStore::Item* root = store->lookup("L", e8host::kAnyKind);
            const std::vector<int> before = store->setElements(set);
            const int rootCount = store->cardinality(root);
            std::string text;
            int code = 0;
            try {
                store->insertElements(set, c.numbers, false);
            } catch (const Refusal& r) {
                code = r.code();
                text = r.what();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, text);
            if (code != 0) {
                CPPUNIT_ASSERT_MESSAGE(c.what, before == store->setElements(set));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, rootCount, store->cardinality(root));
            } else {
                // The new element lies in the set and in the root set.
                const std::vector<int> after = store->setElements(set);
                CPPUNIT_ASSERT_MESSAGE(c.what, std::find(after.begin(), after.end(), 5) != after.end());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, rootCount + 1, store->cardinality(root));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("e"), labelsOf(*store, "L").at(5));
            }
        }
    }

    // A label the space knows keeps its number, whoever realises it again
    // and in whatever case: twice in one list, in a later list, and a label
    // that is already an element. Realised labels are numbers only: they
    // become elements when an insert names them. A label that leaves the
    // root set keeps its number and text in the table, and comes back with
    // them. The table names every label numbered, membership apart.
    void testLabelRealisedTwiceKeepsItsNumber()
    {
        typedef std::vector<std::string> Labels;
        typedef std::vector<bool> Members;
        std::shared_ptr<ProjectStore> store = newStore();
        const ProjectStore::Item* root = store->lookup("L", e8host::kAnyKind);
        CPPUNIT_ASSERT(std::vector<int>({5, 2, 5, 6}) == store->realiseLabels("L", {"e", "b", "E", "f"}));
        CPPUNIT_ASSERT(std::vector<int>({6, 5, 1}) == store->realiseLabels("L", {"F", "e", "A"}));
        CPPUNIT_ASSERT_EQUAL(4, store->cardinality(root));
        CPPUNIT_ASSERT(Labels({"", "a", "b", "c", "d", "e", "f"}) == labelsOf(*store, "L"));
        CPPUNIT_ASSERT(Members({false, true, true, true, true, false, false}) == membersOf(*store, "L"));
        store->insertElements(store->lookup("LS", e8host::kAnyKind), {6}, false);
        CPPUNIT_ASSERT(Members({false, true, true, true, true, false, true}) == membersOf(*store, "L"));
        store->deleteElements(store->lookup("L", e8host::kAnyKind), {2});
        CPPUNIT_ASSERT(Labels({"", "a", "b", "c", "d", "e", "f"}) == labelsOf(*store, "L"));
        CPPUNIT_ASSERT(Members({false, true, false, true, true, false, true}) == membersOf(*store, "L"));
        CPPUNIT_ASSERT(std::vector<int>({2}) == store->realiseLabels("L", {"B"}));
        // The next new label takes the next number.
        CPPUNIT_ASSERT(std::vector<int>({7}) == store->realiseLabels("L", {"g"}));
    }

    // A flush without entries (its tuples without storage) of each value
    // kind, into an identifier and into a view with a fixed position, over
    // sets that are not ranges of numbers (checked position by position):
    // taken, nothing refused and nothing changed.
    void testEmptyFlushOfEachKindChangesNothing()
    {
        ProjectDescription d;
        d.name = "kinds";
        d.rootSets.push_back({"L", {"", "a", "b", "c"}});
        d.subSets.push_back({"LS", "L", {1, 3}});
        d.subSets.push_back({"S", "Integers", {ofInteger(1), ofInteger(100000), ofInteger(5000000)}});
        const struct {
            const char* name;
            ValueKind kind;
        } kinds[] = {{"D", ValueKind::Double}, {"N", ValueKind::Int}, {"E", ValueKind::Element},
                     {"T", ValueKind::String}};
        for (const auto& k : kinds) {
            ProjectDescription::Identifier id;
            id.name = k.name;
            id.domains = {"LS", "S", "L"};
            id.range = "L";
            id.entries = std::make_shared<Entries>(3, k.kind);
            d.identifiers.push_back(id);
        }
        ProjectStore store(d);
        const std::vector<int> none;
        for (const auto& k : kinds) {
            const ProjectStore::Item* item = store.lookup(k.name, e8host::kAnyKind);
            DUVE::Filter fixFirst;
            fixFirst.elements = {3, e8host::ElementNumbers::kFree, e8host::ElementNumbers::kFree};
            fixFirst.domains.assign(3, std::string());
            const ProjectStore::Selection selections[] = {store.select(item, nullptr, nullptr),
                                                          store.select(item, &fixFirst, nullptr)};
            for (const ProjectStore::Selection& selection : selections) {
                const std::string what = std::string(k.name) + (selection.whole() ? "" : " in a view");
                const int version = store.dataVersion(item);
                ProjectStore::Refused refused;
                switch (k.kind) {
                case ValueKind::Double:
                    refused = store.write(selection, none, std::vector<double>());
                    break;
                case ValueKind::String:
                    refused = store.write(selection, none, std::vector<std::string>());
                    break;
                default:
                    refused = store.write(selection, none, std::vector<int>());
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(0), refused.count);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, version, store.dataVersion(item));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, store.cardinality(item));
            }
        }
    }

    // A label is kept for the project's life: one longer than the limit, or
    // not well-formed UTF-8, is refused with the list it came in, and the
    // message says which and why without echoing its bytes.
    void testLabelsAreShortUtf8Text()
    {
        const size_t limit = ProjectStore::kMaxLabelBytes;
        auto tooLong = [](size_t size) {
            return "a label is at most " + std::to_string(ProjectStore::kMaxLabelBytes) +
                   " bytes long: label 1 of the request has " +
                   std::to_string(size);
        };
        const std::string notText = "a label must be UTF-8 text: label 1 of the request is not (at byte ";
        const struct {
            const char* what;
            std::string label;
            std::string refusal; // empty: realised
        } cases[] = {
            {"two-byte letters", "Z\xC3\xBCrich", ""},
            {"three-byte letters", "\xE6\x97\xA5\xE6\x9C\xAC", ""},
            {"a four-byte character", "x\xF0\x9F\x98\x80", ""},
            {"the last code point", "\xF4\x8F\xBF\xBF", ""},
            {"exactly the limit", std::string(limit - 2, 'a') + "\xC3\xA9", ""},
            {"one byte over the limit", std::string(limit + 1, 'b'), tooLong(limit + 1)},
            {"8 MiB", std::string(8u << 20, 'c'), tooLong(8u << 20)},
            {"a lone continuation byte", "ab\x80", notText + "2)"},
            {"a cut sequence at the end", "ab\xE6\x97", notText + "2)"},
            {"a cut sequence before ASCII", "\xC3x", notText + "0)"},
            {"an overlong slash", "\xC0\xAF", notText + "0)"},
            {"an overlong three-byte form", "\xE0\x80\xAF", notText + "0)"},
            {"a surrogate", "a\xED\xA0\x80", notText + "1)"},
            {"past U+10FFFF", "\xF4\x90\x80\x80", notText + "0)"},
            {"a byte never in UTF-8", "\xFF", notText + "0)"},
            {"Latin-1", "Z\xFCrich", notText + "1)"},
        };
        std::shared_ptr<ProjectStore> store = newStore();
        int next = 5;
        for (const auto& c : cases) {
            const size_t known = labelsOf(*store, "L").size();
            std::string refusal;
            std::vector<int> numbers;
            try {
                numbers = store->realiseLabels("L", {"first" + std::to_string(next), c.label});
            } catch (const Refusal& r) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Refusal::kRuntime, r.code());
                refusal = r.what();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.refusal, refusal);
            if (c.refusal.empty()) {
                CPPUNIT_ASSERT_MESSAGE(c.what, std::vector<int>({next, next + 1}) == numbers);
                next += 2;
            } else {
                // Not even the good label before it was realised.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, known, labelsOf(*store, "L").size());
            }
        }
    }

    // An iterator's block is of the data version it began with, or none: a
    // write in between makes readBlockAt read nothing. Its entries stop
    // before the one that would take the block past its wire bytes (4 a
    // number, 8 a double, 4 and the bytes of a text), whole identifier or
    // restricted view alike; the first entry comes whatever its size.
    void testBlocksOfOneVersionWithinTheirBytes()
    {
        std::shared_ptr<ProjectStore> store = newStore();
        ProjectStore::Item* w = store->lookup("W", e8host::kAnyKind);
        const ProjectStore::Selection texts = store->select(w, nullptr, nullptr);
        // Entries of 18, 28, 38 and 48 bytes.
        store->write(texts, {1, 2, 3, 4},
                     std::vector<std::string>{std::string(10, 'a'), std::string(20, 'b'), std::string(30, 'c'),
                                              std::string(40, 'd')});
        CPPUNIT_ASSERT(flush(*store, "Z", {1, 2, 3, 4}) == std::make_pair(0, std::string()));
        DUVE::Filter filter;
        filter.elements = {e8host::ElementNumbers::kFree};
        filter.domains = {"LS"};
        const ProjectStore::Selection textsInLS = store->select(w, &filter, nullptr);
        const ProjectStore::Selection doubles = store->select(store->lookup("Z", e8host::kAnyKind), nullptr, nullptr);
        const int two = 2;
        const struct {
            const char* what;
            const ProjectStore::Selection& selection;
            const int* from;
            size_t maxBytes;
            std::vector<int> tuples;
        } cases[] = {
            {"texts, no bound", texts, nullptr, 0, {1, 2, 3, 4}},
            {"texts, 46 bytes fit two", texts, nullptr, 46, {1, 2}},
            {"texts, 45 bytes fit one", texts, nullptr, 45, {1}},
            {"texts, fewer bytes than the first", texts, nullptr, 10, {1}},
            {"texts after 2, 86 bytes fit two", texts, &two, 86, {3, 4}},
            {"texts in LS, 55 bytes fit one", textsInLS, nullptr, 55, {1}},
            {"texts in LS, 56 bytes fit two", textsInLS, nullptr, 56, {1, 3}},
            {"doubles, 36 bytes fit three", doubles, nullptr, 36, {1, 2, 3}},
            {"doubles, 35 bytes fit two", doubles, nullptr, 35, {1, 2}},
        };
        for (const auto& c : cases) {
            ProjectStore::Block block;
            const int version = store->dataVersion(c.selection.identifier);
            CPPUNIT_ASSERT_MESSAGE(c.what, store->readBlockAt(c.selection, version, c.from, c.from != nullptr, 10,
                                                              c.maxBytes, block));
            CPPUNIT_ASSERT_MESSAGE(c.what, c.tuples == block.tuples);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.tuples.size(), block.size());
            if (c.selection.identifier == w)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(10) * c.tuples.back(), block.strings.back().size());
        }

        const int before = store->dataVersion(w);
        ProjectStore::Block block;
        CPPUNIT_ASSERT(store->readBlockAt(texts, before, nullptr, false, 10, 0, block));
        store->write(texts, {2}, std::vector<std::string>{"new"});
        CPPUNIT_ASSERT(!store->readBlockAt(texts, before, nullptr, false, 10, 0, block));
        CPPUNIT_ASSERT_EQUAL(size_t(0), block.size());
        CPPUNIT_ASSERT(block.tuples.empty());
        CPPUNIT_ASSERT(store->readBlockAt(texts, store->dataVersion(w), nullptr, false, 10, 0, block));
        CPPUNIT_ASSERT_EQUAL(std::string("new"), block.strings[1]);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ProjectStoreTest);
