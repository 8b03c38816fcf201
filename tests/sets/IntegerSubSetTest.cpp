// Integer subsets against the in-process mock host: the edges of the integer
// range, integer lists sent in chunks, and emptying with inserts implied in
// the parent.
#include "SetTestSupport.h"

#include "sets/IntegerSubSet.h"

#include <algorithm>
#include <climits>

using duzo4rar::IntegerSubSet;

namespace SetTest {

class IntegerSubSetTest : public SetFixture {
    CPPUNIT_TEST_SUITE(IntegerSubSetTest);
    CPPUNIT_TEST(testRangeEdges);
    CPPUNIT_TEST(testListsInChunks);
    CPPUNIT_TEST(testEmptyKeepsInsertsImpliedInParent);
    CPPUNIT_TEST_SUITE_END();

public:
    // Valid values run from -1073741820 to 1073741819 (numbers 2 to
    // 0x7FFFFFF9); beyond them, and at the ends of int, there is no element.
    void testRangeEdges()
    {
        standardWorld();
        IntegerSubSet* set = open<IntegerSubSet>("SubInt");
        const struct {
            int value;
            bool element;
        } cases[] = {
            {-1073741820, true}, {1073741819, true}, {-1073741821, false},
            {1073741820, false}, {INT_MIN, false},   {INT_MAX, false},
        };
        int pending = 0;
        for (const auto& c : cases) {
            const std::string what = std::to_string(c.value);
            CPPUNIT_ASSERT_MESSAGE(what, !set->contains(c.value));
            if (!c.element) {
                // No element: nothing to send.
                set->remove(c.value);
                CPPUNIT_ASSERT_MESSAGE(what, takeMessages().empty());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, BaseSetTestAccess::deleteCount(*set));
            }
            set->add(c.value);
            if (c.element) {
                ++pending;
                CPPUNIT_ASSERT_MESSAGE(what, takeMessages().empty());
                CPPUNIT_ASSERT_MESSAGE(what, set->contains(c.value));
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(
                    what, std::vector<std::string>{"SubInt: The integer " + what + " is outside Integers (-1073741820 to 1073741819)."},
                    takeMessages());
                CPPUNIT_ASSERT_MESSAGE(what, !set->contains(c.value));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(pending), BaseSetTestAccess::real(*set).size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, BaseSetTestAccess::deleteCount(*set));
        }
        CPPUNIT_ASSERT_EQUAL(6 + pending, set->getCardinality());

        // A list with one value out of range is refused whole, before
        // anything changes or is sent.
        const int values[] = {1, 1073741820};
        set->setLabels(values, 2);
        set->appendLabels(values, 2);
        const std::string outside = "SubInt: The integer 1073741820 is outside Integers (-1073741820 to 1073741819).";
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{outside, outside}),
                             takeMessages());
        CPPUNIT_ASSERT_EQUAL(6 + pending, set->getCardinality());

        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("SubInt")->inserts.size());
        std::vector<int> sent = mock("SubInt")->inserts[0];
        std::sort(sent.begin(), sent.end());
        CPPUNIT_ASSERT_EQUAL((std::vector<int>{2, 0x7FFFFFF9}), sent);
        CPPUNIT_ASSERT(set->contains(-1073741820) && set->contains(1073741819));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // MaxTransmitSize 5120: 1280 numbers a call. Lists reserve no budget.
    void testListsInChunks()
    {
        answerInline();
        standardWorld();
        SessionTestAccess::config(*m_session).setMaxTransmitSize(5120);
        IntegerSubSet* set = open<IntegerSubSet>("SubInt");
        IntegerSubSet* child = open<IntegerSubSet>("SubSubInt");
        std::vector<int> values;
        for (int v = 0; v < 2561; ++v)
            values.push_back(v);

        // A list that takes more than one call clears nothing with its
        // calls (the host would drop the values of the members a later call
        // brings back): the member it leaves out is deleted after.
        const struct {
            const char* what;
            bool replace;
            int cardinality;
            std::vector<bool> clearFirsts;
            std::vector<std::vector<int> > deletes;
        } cases[] = {
            // The host's 2, 4, ... 12 are in the list, its -5 is not.
            {"appendLabels", false, 2561 + 1, {false, false, false}, {}},
            {"setLabels", true, 2561, {false, false, false}, {{duzo4rar::integerElNr(-5)}}},
        };
        set->add(-5);
        m_session->updateData(0);
        for (const auto& c : cases) {
            RecordingSetMock* host = mock("SubInt");
            host->inserts.clear();
            host->clearFirsts.clear();
            host->deletes.clear();
            if (c.replace)
                set->setLabels(values.data(), static_cast<int>(values.size()));
            else
                set->appendLabels(values.data(), static_cast<int>(values.size()));
            CPPUNIT_ASSERT_MESSAGE(c.what, takeMessages().empty());
            std::vector<size_t> sizes;
            for (const auto& chunk : host->inserts)
                sizes.push_back(chunk.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<size_t>{1280, 1280, 1}), sizes);
            CPPUNIT_ASSERT_MESSAGE(c.what, c.clearFirsts == host->clearFirsts);
            CPPUNIT_ASSERT_MESSAGE(c.what, c.deletes == host->deletes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.cardinality, set->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, m_session->getBufferSize());
        }
        // Replacing a set's contents empties its subsets.
        CPPUNIT_ASSERT_EQUAL(0, child->getCardinality());
        CPPUNIT_ASSERT(set->contains(2560) && !set->contains(-5));
    }

    // SubSubInt in SubInt in Integers.
    void testEmptyKeepsInsertsImpliedInParent()
    {
        standardWorld();
        IntegerSubSet* parent = open<IntegerSubSet>("SubInt");
        IntegerSubSet* child = open<IntegerSubSet>("SubSubInt");
        child->add(8);  // in the parent already
        child->add(22); // new to the parent: implied there
        CPPUNIT_ASSERT_EQUAL(3, child->getCardinality());
        CPPUNIT_ASSERT_EQUAL(7, parent->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0, BaseSetTestAccess::flag(BaseSetTestAccess::real(*parent), duzo4rar::integerElNr(22)));
        // 16 insert slots of 5 bytes in each set.
        CPPUNIT_ASSERT_EQUAL(160, m_session->getBufferSize());

        child->empty();
        CPPUNIT_ASSERT_EQUAL(0, child->getCardinality());
        CPPUNIT_ASSERT_EQUAL(1, mock("SubSubInt")->emptyCalls);
        // The parent sends 22 itself now; the child's bytes are back.
        CPPUNIT_ASSERT_EQUAL(7, parent->getCardinality());
        CPPUNIT_ASSERT_EQUAL(1, BaseSetTestAccess::flag(BaseSetTestAccess::real(*parent), duzo4rar::integerElNr(22)));
        CPPUNIT_ASSERT_EQUAL(80, m_session->getBufferSize());

        // Emptying a set whose only contents are pending inserts of a
        // subset sends nothing for them.
        child->add(30);
        parent->empty();
        CPPUNIT_ASSERT_EQUAL(1, mock("SubInt")->emptyCalls);
        CPPUNIT_ASSERT_EQUAL(0, parent->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0, child->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0, m_session->getBufferSize());
        m_session->updateData(0);
        CPPUNIT_ASSERT(mock("SubInt")->inserts.empty() && mock("SubSubInt")->inserts.empty());
        CPPUNIT_ASSERT(takeMessages().empty());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(IntegerSubSetTest);

} // namespace SetTest
