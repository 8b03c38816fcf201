// Set iterators against the in-process mock host: walks over root sets with
// holes, subsets, an empty subset, an integer subset and "Integers" with its
// end; the searches and the endless cycle; iterators out of date after a
// change notice; and the set references an iterator gives back when it goes.
#include "SetTestSupport.h"

#include "sets/BaseSetIterator.h"
#include "sets/Element.h"
#include "testhost/MockElementSpace.h"

#include <climits>
#include <functional>

using duzo4rar::BaseSetIterator;
using duzo4rar::Element;
using duzo4rar::integerElNr;

namespace SetTest {

namespace {

ElNr numberOf(const varnu::IElement* e)
{
    const Element* element = Element::of(e);
    CPPUNIT_ASSERT(element);
    return element->getElementNr();
}

BaseSetIterator& internal(varnu::ISetIterator* it)
{
    BaseSetIterator* iterator = dynamic_cast<BaseSetIterator*>(it);
    CPPUNIT_ASSERT(iterator);
    return *iterator;
}

} // namespace

class SetIteratorTest : public SetFixture {
    CPPUNIT_TEST_SUITE(SetIteratorTest);
    CPPUNIT_TEST(testWalks);
    CPPUNIT_TEST(testIntegers);
    CPPUNIT_TEST(testSearches);
    CPPUNIT_TEST(testCycle);
    CPPUNIT_TEST(testOutOfDateAfterAChangeNotice);
    CPPUNIT_TEST(testGoneIteratorsGiveTheSetBack);
    CPPUNIT_TEST(testRootSetCountedBeyondItsLoadedTable);
    CPPUNIT_TEST_SUITE_END();

public:
    // Besides the standard world: "R" with a real label at number 0, holes
    // in a row and a hole at the end; "E0", an empty subset of S0.
    void setUp() override
    {
        SetFixture::setUp();
        standardWorld();
        addLabelSpace("R", {"a", "", "", "b", ""});
        addSubSet("E0", "S0", {});
        for (const char* name : {"S0", "T0", "SubInt"})
            open<BaseSet>(name);
    }

    // Each iterator from before its first element to past its end: the
    // numbers it stands on, what element() and getElement report off a
    // position, and the step past the end.
    void testWalks()
    {
        const struct {
            const char* set;
            std::vector<ElNr> numbers;
            const char* offPosition;
        } cases[] = {
            {"S0", {1, 2, 3, 5, 6, 7, 8, 9}, "5 S0: Not currently on position."},
            {"R", {0, 3}, "5 R: Not currently on position."},
            {"T0", {1, 2, 3, 5, 6}, "4 T0: Not currently on a position."},
            {"E0", {}, "4 E0: Not currently on a position."},
            {"SubInt", integers({2, 4, 6, 8, 10, 12}), "4 SubInt: Not currently on a position."},
        };
        for (const auto& c : cases) {
            varnu::ISetData* set = m_session->openSet(c.set);
            varnu::ISetIterator* it = set->createIterator();
            CPPUNIT_ASSERT_MESSAGE(c.set, it);
            varnu::IElement* mine = it->createElement();
            CPPUNIT_ASSERT_MESSAGE(c.set, it->elementCompatible(mine));
            CPPUNIT_ASSERT_MESSAGE(c.set, !it->element());
            it->getElement(mine);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, (std::vector<std::string>{c.offPosition, c.offPosition}),
                                         takeCodedMessages());
            std::vector<ElNr> walked;
            while (it->next()) {
                walked.push_back(numberOf(it->element()));
                it->getElement(mine);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, walked.back(), numberOf(mine));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, c.numbers, walked);
            CPPUNIT_ASSERT_MESSAGE(c.set, takeMessages().empty());
            CPPUNIT_ASSERT_MESSAGE(c.set, !it->element());
            CPPUNIT_ASSERT_MESSAGE(c.set, !it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(
                c.set, (std::vector<std::string>{c.offPosition, std::string("4 ") + c.set + ": Iterator already at end."}),
                takeCodedMessages());
            // reset starts again.
            it->reset();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, !c.numbers.empty(), it->next());
            mine->close();
            it->close();
        }

        // The root set's labels in number order, the holes left out.
        varnu::ISetIterator* it = m_session->openSet("S0")->createIterator();
        std::vector<std::string> labels;
        while (it->next())
            labels.push_back(it->element()->getLabel());
        CPPUNIT_ASSERT_EQUAL(
            (std::vector<std::string>{"one", "two", "three", "five", "six", "seven", "eight", "nine"}), labels);
        // An element of another root set takes no number.
        varnu::IElement* other = m_session->openSet("S1")->createElement();
        it->reset();
        it->next();
        it->getElement(other);
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"4 S0: The elements are not compatible."},
                             takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(duzo4rar::UnassignedElementNr, numberOf(other));
    }

    // "Integers" computes its numbers, 2 to 0x7FFFFFF9, and never goes out
    // of date.
    void testIntegers()
    {
        varnu::ISetIterator* it = m_session->openSet("Integers")->createIterator();
        BaseSetIterator& search = internal(it);
        CPPUNIT_ASSERT(!it->element());
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(-1073741820, it->element()->getIntLabel());
        CPPUNIT_ASSERT(search.lowerBoundLabel(1073741819));
        CPPUNIT_ASSERT_EQUAL(duzo4rar::MaxIntegerElNr, numberOf(it->element()));
        CPPUNIT_ASSERT(!it->next());
        CPPUNIT_ASSERT(!it->next());
        CPPUNIT_ASSERT(!it->element());
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 integers: Not currently on position.",
                                                       "4 integers: Iterator already at end.",
                                                       "5 integers: Not currently on position."}),
                             takeCodedMessages());
        CPPUNIT_ASSERT(!search.lowerBoundLabel(1073741820));
        CPPUNIT_ASSERT(!search.lowerBoundLabel(INT_MAX));
        CPPUNIT_ASSERT_EQUAL(BaseSetIterator::AtEnd, search.getState());
        CPPUNIT_ASSERT(search.lowerBound(&element(registered("SubInt"), integerElNr(7))));
        CPPUNIT_ASSERT_EQUAL(7, it->element()->getIntLabel());
        CPPUNIT_ASSERT(search.lowerBound(&element(registered("SubInt"), 0)));
        CPPUNIT_ASSERT_EQUAL(duzo4rar::MinIntegerElNr, numberOf(it->element()));
        // Past the end, reset starts at the first integer again.
        search.lowerBoundLabel(INT_MAX);
        it->reset();
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(duzo4rar::MinIntegerElNr, numberOf(it->element()));
        registered("Integers")->onChanged(3);
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT(!search.lowerBoundLabel("one"));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"4 integers: Label type is integer."}, takeCodedMessages());
    }

    // lowerBound and the label searches: the answer, where the iterator
    // then stands (0: at end), and the message of a refused search.
    void testSearches()
    {
        using Search = std::function<bool(BaseSetIterator&)>;
        const auto byNumber = [this](const char* set, ElNr n) -> Search {
            Element* e = &element(registered(set), n);
            return [e](BaseSetIterator& it) { return it.lowerBound(e); };
        };
        const auto byLabel = [](const char* label) -> Search {
            return [label](BaseSetIterator& it) { return it.lowerBoundLabel(label); };
        };
        const auto byValue = [](int value) -> Search {
            return [value](BaseSetIterator& it) { return it.lowerBoundLabel(value); };
        };
        const struct {
            const char* what;
            const char* set;
            Search search;
            bool found;
            ElNr on;
            const char* message;
        } cases[] = {
            {"subset, number between", "T0", byNumber("T0", 4), true, 5, nullptr},
            {"subset, below the first", "T0", byNumber("S0", 0), true, 1, nullptr},
            {"subset, past the last", "T0", byNumber("S0", 7), false, 0, nullptr},
            {"subset, label", "T0", byLabel("SIX"), true, 6, nullptr},
            {"subset, integer", "T0", byValue(3), false, 0, "4 T0: Iterator on label set."},
            {"root set, hole", "S0", byNumber("S0", 4), true, 5, nullptr},
            {"root set, label", "S0", byLabel("nine"), true, 9, nullptr},
            {"root set, past the table", "S0", byNumber("S0", 10), false, 0, nullptr},
            {"root set, integer", "S0", byValue(1), false, 0, "4 S0: Label type is not integer."},
            {"integer subset, value between", "SubInt", byValue(7), true, integerElNr(8), nullptr},
            {"integer subset, past every int", "SubInt", byValue(INT_MAX), false, 0, nullptr},
            {"integer subset, label", "SubInt", byLabel("x"), false, 0, "4 SubInt: Iterator on integer set."},
        };
        for (const auto& c : cases) {
            varnu::ISetIterator* it = m_session->openSet(c.set)->createIterator();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.found, c.search(internal(it)));
            if (c.found) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.on, numberOf(it->element()));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, BaseSetIterator::Running, internal(it).getState());
            }
            const std::vector<std::string> expected =
                c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, takeCodedMessages());
            if (!c.found && !c.message) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, BaseSetIterator::AtEnd, internal(it).getState());
                CPPUNIT_ASSERT_MESSAGE(c.what, !it->next());
                takeMessages();
            }
            it->close();
        }
    }

    // The endless cycle of the whole-domain writers: 0 after the last.
    void testCycle()
    {
        addSubSet("U2", "S0", {4, 8});
        const struct {
            const char* set;
            std::vector<ElNr> cycle;
        } cases[] = {
            {"U2", {4, 8, 0, 4, 8, 0}},
            {"E0", {0, 0}},
            {"S0", {1, 2, 3, 5, 6, 7, 8, 9, 0, 1}},
            {"Integers", {0, 0}},
        };
        for (const auto& c : cases) {
            BaseSetIterator& it = internal(m_session->openSet(c.set)->createIterator());
            std::vector<ElNr> cycle;
            for (size_t i = 0; i < c.cycle.size(); ++i)
                cycle.push_back(it.cyclicNextElNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, c.cycle, cycle);
        }
    }

    // The host reports a change: the iterators of the set fail until reset,
    // which reads the new contents. (The notice marks them whatever the
    // data version.)
    void testOutOfDateAfterAChangeNotice()
    {
        const struct {
            const char* set;
            ElNr added;
            std::vector<ElNr> after;
        } cases[] = {
            {"T0", 9, {1, 2, 3, 5, 6, 9}},
            {"SubInt", integerElNr(14), integers({2, 4, 6, 8, 10, 12, 14})},
            {"S0", 10, {1, 2, 3, 5, 6, 7, 8, 9, 10}},
        };
        for (const auto& c : cases) {
            varnu::ISetIterator* it = m_session->openSet(c.set)->createIterator();
            varnu::IElement* mine = it->createElement();
            CPPUNIT_ASSERT_MESSAGE(c.set, it->next());

            RecordingSetMock* host = mock(c.set);
            host->coordinates.push_back(duzo4rar::Coordinate<1>{{c.added}});
            if (std::string(c.set) == "S0") {
                m_mock->getMockES("S0")->labels.push_back("ten");
                m_mock->newLabelNames.push_back("S0");
            }
            host->setChanged();
            m_session->getChangedData();

            CPPUNIT_ASSERT_MESSAGE(c.set, !it->next());
            CPPUNIT_ASSERT_MESSAGE(c.set, !it->element());
            it->getElement(mine);
            const std::string outOfDate = std::string("5 ") + c.set + ": Iterator out of date.";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, (std::vector<std::string>(3, outOfDate)), takeCodedMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, duzo4rar::UnassignedElementNr, numberOf(mine));

            it->reset();
            std::vector<ElNr> walked;
            while (it->next())
                walked.push_back(numberOf(it->element()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, c.after, walked);
            CPPUNIT_ASSERT_MESSAGE(c.set, takeMessages().empty());
        }
    }

    // An iterator and its current element each hold the set: once the
    // iterator is gone (closed, or deleted as the application gives the set
    // back), the set closes.
    void testGoneIteratorsGiveTheSetBack()
    {
        const struct {
            const char* set;
            bool closeIteratorFirst;
        } cases[] = {{"T1", true}, {"SubSubInt", false}, {"R", false}};
        for (const auto& c : cases) {
            varnu::ISetData* set = m_session->openSet(c.set);
            varnu::ISetIterator* it = set->createIterator();
            CPPUNIT_ASSERT_MESSAGE(c.set, it->next() && it->element());
            if (c.closeIteratorFirst)
                it->close();
            set->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.set, 1, mock(c.set)->closeCalls);
            CPPUNIT_ASSERT_MESSAGE(c.set, !m_session->getLocalData<BaseSet>(c.set));
        }
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // The host's root set "G" gained elements after this session loaded its
    // label table (another session's adds): a label realised without
    // joining the set (a hole, 3) and one that joined (4). The cardinality,
    // asked afterwards, counts it: the iterator and the ordinals walk the
    // table loaded again, landing on 1, 2 and 4, never on the hole.
    void testRootSetCountedBeyondItsLoadedTable()
    {
        const struct {
            const char* what;
            std::function<std::vector<std::string>(varnu::ISetData*)> read;
        } cases[] = {
            {"an iterator",
             [](varnu::ISetData* g) {
                 std::vector<std::string> labels;
                 varnu::ISetIterator* it = g->createIterator();
                 while (it->next())
                     labels.push_back(it->element()->getLabel());
                 it->close();
                 return labels;
             }},
            {"the ordinals",
             [](varnu::ISetData* g) {
                 std::vector<std::string> labels;
                 varnu::IElement* e = g->createElement();
                 for (int ordinal = 1; ordinal <= g->getCardinality(); ++ordinal) {
                     e->setOrdinal(ordinal);
                     labels.push_back(e->getLabel() ? e->getLabel() : "(none)");
                 }
                 e->close();
                 return labels;
             }},
        };
        int k = 0;
        for (const auto& c : cases) {
            const std::string name = "G" + std::to_string(k++);
            RecordingSetMock* mock = addLabelSpace(name.c_str(), {"", "a", "b"});
            varnu::ISetData* g = m_session->openSet(name.c_str());
            CPPUNIT_ASSERT_MESSAGE(c.what, g->contains("a"));
            space(name.c_str())->labels = {"", "a", "b", "", "d"};
            mock->insert(4);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 3, g->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<std::string>{"a", "b", "d"}), c.read(g));
            CPPUNIT_ASSERT_MESSAGE(c.what, takeMessages().empty());
            g->close();
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SetIteratorTest);

} // namespace SetTest
