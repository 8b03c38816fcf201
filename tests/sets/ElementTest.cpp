// Element objects against the in-process mock host: the setters by label,
// integer and ordinal of both kinds, reads of an element that holds none,
// labels and ordinals, copies and clones, adds renumbered by the next flush,
// and the set reference an element object holds until it closes.
#include "SetTestSupport.h"
#include "WritesAfterLastClose.h"

#include "sets/Element.h"
#include "sets/IntElement.h"
#include "sets/Tuple.h"
#include "testhost/MockCallBackSessionClose.h"

#include <climits>
#include <functional>
#include <sstream>

using duzo4rar::DeletedElementNr;
using duzo4rar::Element;
using duzo4rar::ElementTestAccess;
using duzo4rar::NoElementNr;
using duzo4rar::UnassignedElementNr;
using duzo4rar::integerElNr;

namespace SetTest {

namespace {

// Turns the public interface pointer into the implementation's Element, through which the tests
// read what the interface does not give: the element number, the set and the cached ordinal. A
// null result ends the test at the assertion, before the dereference.
const Element& own(const varnu::IElement* e)
{
    const Element* element = Element::of(e);
    CPPUNIT_ASSERT(element);
    return *element;
}

} // namespace

// Each test gets a fixture of its own, with setUp run before it. Taking the messages also empties
// them, so a test that compares them after each step proves both that the step reported what it
// should and that it reported nothing more. takeCodedMessages puts the code in front ("4 T0:
// Invalid element."), takeMessages leaves it out.
class ElementTest : public SetFixture {
    // A test method runs only if it is listed here: one that is merely written below compiles and
    // is silently skipped.
    CPPUNIT_TEST_SUITE(ElementTest);
    CPPUNIT_TEST(testSetters);
    CPPUNIT_TEST(testLongLabelsAreShortenedInMessages);
    CPPUNIT_TEST(testReadsWithoutAnElement);
    CPPUNIT_TEST(testLabelsOrdinalsAndPrinting);
    CPPUNIT_TEST(testCopyAndClone);
    CPPUNIT_TEST(testAddsAndDeletesRenumbered);
    CPPUNIT_TEST(testCloseGivesTheSetBack);
    CPPUNIT_TEST(testElementCloseWhoseSetFailsClosesTheSession);
    CPPUNIT_TEST(testTupleCloseWhoseSetFailsClosesTheSession);
    CPPUNIT_TEST_SUITE_END();

public:
    // The world's sets, opened (T1 is left to the test that closes it).
    void setUp() override
    {
        // The base comes first, as the world is built in what it sets up, and the sets can be
        // opened only once that world exists.
        SetFixture::setUp();
        standardWorld();
        for (const char* name : {"S0", "T0", "S1", "SubInt", "Integers"})
            open<BaseSet>(name);
    }

    // A label of 1,500 bytes that a set lacks is named in its refusal as the
    // refusal texts name labels: its first 64 bytes, "..." and its length
    // (in the session's encoding, UTF-8 here: its "é" as it is), on every
    // road that looks a label up.
    void testLongLabelsAreShortenedInMessages()
    {
        // The "é" takes two bytes, so 2 + 1498 makes the 1500 bytes that the message names. The
        // length counts bytes, not characters.
        const std::string unknown = "\xC3\xA9" + std::string(1498, 'u');
        const std::string added(1500, 'a');
        // The same count for the part that is shown: 2 + 62 = 64 bytes.
        const std::string shownUnknown = "\xC3\xA9" + std::string(62, 'u') + "... (1500 bytes)";
        const std::string shownAdded = std::string(64, 'a') + "... (1500 bytes)";
        BaseSet* s0 = registered("S0");
        // Added to the root set alone. T0 then finds the label in its root set but not in itself,
        // which leads to the other refusal ("does not exist in the set"), while the unknown label
        // fails already in the root set.
        s0->add(added.c_str());
        // The add itself must be silent, and taking the messages here lets the first case start
        // from none.
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), takeCodedMessages());
        const struct {
            const char* what;
            std::function<void()> op;
            std::string message;
        } cases[] = {
            {"setLabel", [&] { registered("T0")->createElement()->setLabel(unknown.c_str()); },
             "5 T0: The label '" + shownUnknown + "' does not exist in the root set."},
            {"setLabel of the root set only", [&] { registered("T0")->createElement()->setLabel(added.c_str()); },
             "5 T0: The label '" + shownAdded + "' does not exist in the set."},
            {"nocheck_setLabel", [&] { registered("T0")->createElement()->nocheck_setLabel(unknown.c_str()); },
             "5 T0: The label '" + shownUnknown + "' does not exist in the root set."},
            {"a set's remove", [&] { static_cast<varnu::ISetData*>(s0)->remove(unknown.c_str()); },
             "5 S0: The label '" + shownUnknown + "' does not exist in the root set."},
            {"a tuple's setTuple", [&] {
                 // A tuple of one dimension over T0. Its labels are looked up by the tuple's
                 // element, so the refusal names T0 and reads the same as that of setLabel.
                 std::vector<Common::SmartPtr<BaseSet> > domain{registered("T0")};
                 duzo4rar::Tuple* tuple = new duzo4rar::Tuple(1, domain);
                 varnu::Tuple labels;
                 labels.add(unknown.c_str());
                 tuple->setTuple(labels);
                 tuple->close();
             },
             "5 T0: The label '" + shownUnknown + "' does not exist in the root set."},
        };
        // Each case must leave exactly one message. A road that reported the same failure twice
        // would fail the comparison as well.
        for (const auto& c : cases) {
            c.op();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{c.message}, takeCodedMessages());
        }
    }

    // Every setter from a fresh element (unassigned): the number it leaves,
    // what it answers (true for the setters without an answer) and the
    // messages. T0 = {1, 2, 3, 5, 6} of S0 (holes 0 and 4); SubInt = {2, 4,
    // ..., 12}.
    void testSetters()
    {
        using Op = std::function<bool(varnu::IElement&)>;
        // Wraps a setter that returns nothing, so that it fits the table beside the check_
        // setters, which do answer. The captures are by value because the parameters f and label
        // are gone by the time the loop calls the Op.
        const auto set = [](void (varnu::IElement::*f)(const char*), const char* label) -> Op {
            return [=](varnu::IElement& e) { (e.*f)(label); return true; };
        };
        // The same for setters that take an int, which serves both integer labels and ordinals.
        const auto setInt = [](void (varnu::IElement::*f)(int), int value) -> Op {
            return [=](varnu::IElement& e) { (e.*f)(value); return true; };
        };
        // The table shows three families. The plain setters report a label that only the root set
        // has, yet keep its number (7 for "seven"). The nocheck_ setters keep it without a
        // message. The check_ setters keep it too, report nothing and answer false.
        const struct Case {
            const char* what;
            const char* set;
            Op op;
            // Two failures differ here. A value of the wrong kind, such as 3 on T0, is turned away
            // before any lookup and leaves UnassignedElementNr. A lookup that finds nothing, such
            // as "ten" or ordinal 6, leaves NoElementNr. With ordinal 4 on T0 the members 1, 2, 3,
            // 5, 6 are counted, so the fourth is number 5.
            ElNr number;
            bool answer;
            // In the order reported; an empty list demands silence. The refusal of a wrong kind
            // has code 4, that of a label or integer not found has code 5.
            std::vector<std::string> messages;
        } cases[] = {
            {"label", "T0", set(&varnu::IElement::setLabel, "Two"), 2, true, {}},
            {"empty label", "T0", set(&varnu::IElement::setLabel, ""), 0, true, {}},
            {"null label", "T0", set(&varnu::IElement::setLabel, nullptr), 0, true, {}},
            {"label of the root set only", "T0", set(&varnu::IElement::setLabel, "seven"), 7, true,
             {"5 T0: The label 'seven' does not exist in the set."}},
            {"unknown label", "T0", set(&varnu::IElement::setLabel, "ten"), NoElementNr, true,
             {"5 T0: The label 'ten' does not exist in the root set."}},
            {"integer on labels", "T0", setInt(&varnu::IElement::setIntLabel, 3), UnassignedElementNr, true,
             {"4 T0: Setting 3: Set is no subset of Integers."}},
            {"ordinal", "T0", setInt(&varnu::IElement::setOrdinal, 4), 5, true, {}},
            {"ordinal over holes", "S0", setInt(&varnu::IElement::setOrdinal, 4), 5, true, {}},
            {"ordinal 0", "T0", setInt(&varnu::IElement::setOrdinal, 0), NoElementNr, true,
             {"4 T0: Ordinals must be positive."}},
            {"ordinal beyond", "T0", setInt(&varnu::IElement::setOrdinal, 6), NoElementNr, true,
             {"5 T0: Set contains less than 6 elements."}},
            {"nocheck label", "T0", set(&varnu::IElement::nocheck_setLabel, "seven"), 7, true, {}},
            {"nocheck unknown label", "T0", set(&varnu::IElement::nocheck_setLabel, "ten"), NoElementNr, true,
             {"5 T0: The label 'ten' does not exist in the root set."}},
            {"nocheck integer on labels", "T0", setInt(&varnu::IElement::nocheck_setIntLabel, 3),
             UnassignedElementNr, true, {"4 T0: Setting 3: The set is not a subset of integers."}},
            {"check label", "T0", [](varnu::IElement& e) { return e.check_setLabel("THREE"); }, 3, true, {}},
            {"check label of the root set only", "T0", [](varnu::IElement& e) { return e.check_setLabel("seven"); },
             7, false, {}},
            {"check unknown label", "T0", [](varnu::IElement& e) { return e.check_setLabel("ten"); }, NoElementNr,
             false, {}},
            {"check integer on labels", "T0", [](varnu::IElement& e) { return e.check_setIntLabel(3); },
             UnassignedElementNr, false, {}},
            {"check ordinal beyond", "T0", [](varnu::IElement& e) { return e.check_setOrdinal(6); }, NoElementNr,
             false, {}},
            {"integer", "SubInt", setInt(&varnu::IElement::setIntLabel, 4), integerElNr(4), true, {}},
            {"integer not in the set", "SubInt", setInt(&varnu::IElement::setIntLabel, 5), integerElNr(5), true,
             {"5 SubInt: The element '5' is not in the set."}},
            {"integer beyond the range", "SubInt", setInt(&varnu::IElement::setIntLabel, INT_MAX), NoElementNr, true,
             {"5 SubInt: The element '2147483647' is not in the set."}},
            {"label on integers", "SubInt", set(&varnu::IElement::setLabel, "x"), UnassignedElementNr, true,
             {"4 SubInt: Setting 'x': Set is a subset of integers."}},
            {"empty label on integers", "SubInt", set(&varnu::IElement::setLabel, ""), 0, true, {}},
            {"integer ordinal", "SubInt", setInt(&varnu::IElement::setOrdinal, 2), integerElNr(4), true, {}},
            {"nocheck integer", "SubInt", setInt(&varnu::IElement::nocheck_setIntLabel, 5), integerElNr(5), true, {}},
            {"nocheck integer beyond the range", "SubInt", setInt(&varnu::IElement::nocheck_setIntLabel, INT_MIN),
             NoElementNr, true, {}},
            {"nocheck label on integers", "SubInt", set(&varnu::IElement::nocheck_setLabel, "x"), UnassignedElementNr,
             true, {"4 SubInt: Setting 'x': The set is a subset of integers."}},
            {"check integer", "SubInt", [](varnu::IElement& e) { return e.check_setIntLabel(12); }, integerElNr(12),
             true, {}},
            {"check integer not in the set", "SubInt", [](varnu::IElement& e) { return e.check_setIntLabel(5); },
             integerElNr(5), false, {}},
            {"check label on integers", "SubInt", [](varnu::IElement& e) { return e.check_setLabel("x"); },
             UnassignedElementNr, false, {}},
            {"last integer", "Integers", setInt(&varnu::IElement::setIntLabel, 1073741819), duzo4rar::MaxIntegerElNr,
             true, {}},
            {"integer past the last", "Integers", setInt(&varnu::IElement::setIntLabel, 1073741820), NoElementNr,
             true, {"5 Integers: The element '1073741820' is not in the set."}},
            {"first ordinal of Integers", "Integers", setInt(&varnu::IElement::setOrdinal, 1),
             duzo4rar::MinIntegerElNr, true, {}},
        };
        for (const Case& c : cases) {
            // A new element for every case, since an expected UnassignedElementNr means "left
            // untouched" only if no earlier case has set a number.
            varnu::IElement* e = registered(c.set)->createElement();
            CPPUNIT_ASSERT_MESSAGE(c.what, e);
            // The answer is kept in a variable because the setter must have run before the number
            // is read on the next line.
            const bool answer = c.op(*e);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.number, own(e).getElementNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.answer, answer);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.messages, takeCodedMessages());
            e->close();
        }
    }

    // An element that holds no element (never set, not found, deleted)
    // reads nothing; each kind refuses the reads of the other.
    void testReadsWithoutAnElement()
    {
        // Both elements stay unset through the whole table. The cases share them, so a read that
        // assigned a number would upset the cases after it.
        varnu::IElement* label = registered("T0")->createElement();
        varnu::IElement* integer = registered("SubInt")->createElement();
        // Marker values for the reads that write into an argument: finding "kept" and 77 again
        // proves that a refused read leaves the caller's variable alone.
        std::string text = "kept";
        int value = 77;
        // Shared by the print cases of both kinds, so it must still be empty after the second one.
        std::ostringstream printed;
        const struct {
            const char* what;
            // Does the read and tells whether its result was the neutral one: null, empty, -1, 0
            // or an untouched argument. The two integer reads that return true without a test are
            // checked by their message only.
            std::function<bool()> neutral;
            const char* message;
        } cases[] = {
            {"label", [&] { return label->getLabel() == nullptr; }, "4 T0: Invalid element."},
            {"label cast", [&] { return static_cast<const char*>(*label) == nullptr; }, "4 T0: Invalid element."},
            {"label into", [&] { label->getLabel(text); return text == "kept"; }, "4 T0: Invalid element."},
            {"label reference", [&] { return label->asString().empty(); }, "4 T0: Invalid element."},
            {"ordinal", [&] { return label->getOrdinal() == -1; }, "4 T0: Invalid element."},
            {"clone", [&] { return label->clone() == nullptr; }, "4 T0: Invalid element."},
            {"print", [&] { label->printLabel(printed); return printed.str().empty(); }, "4 T0: Invalid element."},
            {"integer of a label", [&] { return label->getIntLabel() == 0; }, "4 T0: Set is no subset of Integers."},
            {"integer of a label into", [&] { label->getIntLabel(value); return value == 77; },
             "4 T0: Set is no subset of Integers."},
            {"integer value", [&] { integer->getIntLabel(value); return value == 77; },
             "4 SubInt: Element is not assigned."},
            {"integer reference", [&] { integer->asInt(); return true; }, "4 SubInt: Element is not assigned."},
            {"integer unset", [&] { integer->getIntLabel(); return true; }, "4 SubInt: Element is not initialized."},
            {"integer print", [&] { integer->printLabel(printed); return printed.str().empty(); },
             "4 SubInt: Element is not assigned."},
            {"integer ordinal", [&] { return integer->getOrdinal() == -1; }, "4 SubInt: Invalid element."},
            {"label of an integer", [&] { return integer->getLabel() == nullptr; },
             "4 SubInt: Set is a subset of Integers."},
            {"label cast of an integer", [&] { return static_cast<const char*>(*integer) == nullptr; },
             "4 SubInt: Cannot retieve the label from the integer set, use printLabel."},
            {"label reference of an integer", [&] { return integer->asString().empty(); },
             "4 SubInt: Cannot retieve the label from the integer set, use printLabel."},
        };
        // neutral() has to be called before the messages are taken, because the call is what
        // produces the message.
        for (const auto& c : cases) {
            CPPUNIT_ASSERT_MESSAGE(c.what, c.neutral());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{c.message}, takeCodedMessages());
        }
        // A failed lookup leaves no element either.
        label->setLabel("ten");
        // Drops the report of the failed lookup, so that the comparison below sees only what the
        // read reports.
        takeMessages();
        CPPUNIT_ASSERT(!label->getLabel());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"T0: Invalid element."}, takeMessages());
    }

    void testLabelsOrdinalsAndPrinting()
    {
        varnu::IElement* e = registered("S0")->createElement();
        // The lookup ignores case, and getLabel gives the spelling of the set, not the one passed
        // in.
        e->setLabel("FIVE");
        CPPUNIT_ASSERT_EQUAL(std::string("five"), std::string(e->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("five"), e->asString());
        // Ordinals leave out the holes 0 and 4.
        CPPUNIT_ASSERT_EQUAL(4, e->getOrdinal());
        int ordinal = 0;
        // The overload that writes into its argument must agree with the one that returns the
        // ordinal. S0 counts 1, 2, 3, 5, which makes "five" the fourth.
        e->getOrdinal(ordinal);
        CPPUNIT_ASSERT_EQUAL(4, ordinal);
        std::ostringstream out;
        // Streaming an element pointer prints the label in quotes, and a null pointer prints
        // nothing. The cast gives the null the pointer type that selects this operator.
        out << static_cast<const varnu::IElement*>(e) << static_cast<const varnu::IElement*>(nullptr);
        CPPUNIT_ASSERT_EQUAL(std::string("'five'"), out.str());
        CPPUNIT_ASSERT(!e->isEmpty());
        // The empty element is label 0 of the table, a hole here.
        e->setEmpty();
        // Empty is not the same as unassigned: the label reads as "" instead of null. As the hole
        // has no place among the ordinals the answer is -1, and the check at the end of the test
        // shows that neither read reports anything.
        CPPUNIT_ASSERT(e->isEmpty());
        CPPUNIT_ASSERT_EQUAL(std::string(), std::string(e->getLabel()));
        CPPUNIT_ASSERT_EQUAL(-1, e->getOrdinal());

        // Integer 0 has number 0x3FFFFFFE and prints as a number.
        varnu::IElement* i = registered("Integers")->createElement();
        i->setIntLabel(0);
        CPPUNIT_ASSERT_EQUAL(0x3FFFFFFE, own(i).getElementNr());
        CPPUNIT_ASSERT_EQUAL(0, i->getIntLabel());
        CPPUNIT_ASSERT_EQUAL(0, i->asInt());
        std::ostringstream number;
        i->printLabel(number);
        CPPUNIT_ASSERT_EQUAL(std::string("0"), number.str());
        // The lowest value that Integers holds, hence ordinal 1. Ordinals count from the start of
        // the range, not from integer 0.
        i->setIntLabel(-1073741820);
        CPPUNIT_ASSERT_EQUAL(1, i->getOrdinal());
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    void testCopyAndClone()
    {
        varnu::IElement* t0 = registered("T0")->createElement();
        varnu::IElement* s0 = registered("S0")->createElement();
        varnu::IElement* s1 = registered("S1")->createElement();
        // S1's element gets a label so that the copy is refused for its set and not for a missing
        // element. The next copy is the reverse: S0 is compatible with T0, but its element is
        // still unassigned.
        s1->setLabel("alpha");
        t0->copy(s1);
        t0->copy(s0);
        t0->copy(nullptr);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"4 T0: The elements are not compatible.",
                                                       "4 T0: Invalid element.",
                                                       "4 T0: The elements are not compatible."}),
                             takeCodedMessages());
        // None of the three refused copies may have changed the target.
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, own(t0).getElementNr());

        // Across a root set and its subset; an equal number keeps the
        // cached ordinal (of the other set).
        s0->setLabel("six");
        t0->setLabel("six");
        // Reading the ordinal is what fills the cache: number 6 is the fifth of 1, 2, 3, 5, 6.
        CPPUNIT_ASSERT_EQUAL(5, t0->getOrdinal());
        // s0 already holds number 6 and has never been asked for its ordinal. It stays at -1, so
        // the 5 that t0 has cached does not travel with the copy.
        s0->copy(t0);
        CPPUNIT_ASSERT_EQUAL(-1, ElementTestAccess::cachedOrdinal(own(s0)));
        t0->copy(s0);
        CPPUNIT_ASSERT_EQUAL(5, ElementTestAccess::cachedOrdinal(own(t0)));
        s0->setLabel("three");
        // Now the number changes from 6 to 3. The cached 5 belonged to number 6, so it has to go,
        // or getOrdinal would answer for the old element.
        t0->copy(s0);
        CPPUNIT_ASSERT_EQUAL(3, own(t0).getElementNr());
        CPPUNIT_ASSERT_EQUAL(-1, ElementTestAccess::cachedOrdinal(own(t0)));

        // A clone is a new element object of the same set and number.
        varnu::IElement* integer = registered("SubInt")->createElement();
        integer->setIntLabel(6);
        // Counted after all four elements exist, so that the only differences seen below come from
        // the clones.
        const size_t before = SessionTestAccess::elementCount(*m_session);
        varnu::IElement* clone = t0->clone();
        CPPUNIT_ASSERT(clone && clone != t0);
        // The number reached t0 by a copy from s0, but the clone belongs to T0, the set of the
        // element it was made from.
        CPPUNIT_ASSERT_EQUAL(registered("T0"), own(clone).getSet());
        CPPUNIT_ASSERT_EQUAL(std::string("three"), std::string(clone->getLabel()));
        CPPUNIT_ASSERT_EQUAL(before + 1, SessionTestAccess::elementCount(*m_session));
        varnu::IElement* integerClone = integer->clone();
        // The clone must be of the integer class as well, since a label element would refuse the
        // getIntLabel that follows.
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::IntElement*>(integerClone));
        CPPUNIT_ASSERT_EQUAL(6, integerClone->getIntLabel());
        clone->close();
        integerClone->close();
        // Closing takes an element object out of the session's register, so both clones are gone
        // from the count.
        CPPUNIT_ASSERT_EQUAL(before, SessionTestAccess::elementCount(*m_session));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // A label new to the host holds a temporary number until the flush
    // gives it the host's; an element whose root-set element is deleted
    // holds DeletedElementNr after the flush; clearBuffers unsets all.
    void testAddsAndDeletesRenumbered()
    {
        varnu::IElement* added = registered("T0")->createElement();
        added->add("brandnew");
        CPPUNIT_ASSERT(duzo4rar::isTemporaryElNr(own(added).getElementNr()));
        CPPUNIT_ASSERT_EQUAL(std::string("brandnew"), std::string(added->getLabel()));
        varnu::IElement* doomed = registered("S0")->createElement();
        doomed->setLabel("eight");
        // Removes the label from the root set by way of another openSet. Until the flush the
        // element knows nothing of it.
        m_session->openSet("S0")->remove("eight");
        varnu::IElement* integer = registered("SubInt")->createElement();
        integer->add(14);
        // An integer's number follows from its value, so it is final at once and needs no answer
        // from the host, unlike that of a new label.
        CPPUNIT_ASSERT_EQUAL(integerElNr(14), own(integer).getElementNr());
        // Adds of the wrong kind are refused with code 4. This one must also leave the element on
        // "brandnew", or it could not take the host's number after the flush.
        added->add(3);
        integer->add("x");
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"4 T0: Adding 3: Set is no subset of Integers.",
                                                       "4 SubInt: Adding 'x': Set is a subset of integers."}),
                             takeCodedMessages());

        // The flush that does both: the host numbers the new label, and the removal of "eight"
        // takes effect in the elements that hold it.
        m_session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(10, own(added).getElementNr());
        CPPUNIT_ASSERT_EQUAL(std::string("brandnew"), std::string(added->getLabel()));
        // T0 is now 1, 2, 3, 5, 6, 10, so the added label comes sixth. Its ordinal follows the
        // host's number.
        CPPUNIT_ASSERT_EQUAL(6, added->getOrdinal());
        CPPUNIT_ASSERT_EQUAL(DeletedElementNr, own(doomed).getElementNr());
        CPPUNIT_ASSERT(!doomed->getLabel());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"S0: Invalid element."}, takeMessages());
        CPPUNIT_ASSERT(registered("SubInt")->contains(14));

        // Unsets the elements whatever they held: a host number, DeletedElementNr or an integer.
        m_session->clearBuffers();
        for (const varnu::IElement* e : {added, doomed, integer})
            CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, own(e).getElementNr());
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // An element object keeps its set open after the application closed it;
    // its close gives the set back. A tuple's element does not close.
    void testCloseGivesTheSetBack()
    {
        // T1 has two holders after the next line, the application and the element. The host sees
        // the close only when the last of them lets go, so closeCalls stays 0 after the first and
        // becomes 1 after the second.
        varnu::ISetData* t1 = m_session->openSet("T1");
        varnu::IElement* e = t1->createElement();
        e->setLabel("alpha");
        t1->close();
        CPPUNIT_ASSERT_EQUAL(0, mock("T1")->closeCalls);
        CPPUNIT_ASSERT_EQUAL(std::string("alpha"), std::string(e->getLabel()));
        e->close();
        CPPUNIT_ASSERT_EQUAL(1, mock("T1")->closeCalls);
        // With the last holder gone the session no longer knows the set under its name.
        CPPUNIT_ASSERT(!m_session->getLocalData<BaseSet>("T1"));

        duzo4rar::Tuple* tuple = new duzo4rar::Tuple(1, {Common::SmartPtr<BaseSet>(registered("T0"))});
        // Counted with the tuple's own element included, so an equal count further down means that
        // element was not removed.
        const size_t elements = SessionTestAccess::elementCount(*m_session);
        // The element belongs to the tuple, so this close does nothing. Setting and reading it
        // afterwards proves that it still lives.
        tuple->getElement(0)->close();
        tuple->getElement(0)->setLabel("one");
        CPPUNIT_ASSERT_EQUAL(1, own(tuple->getElement(0)).getElementNr());
        CPPUNIT_ASSERT_EQUAL(elements, SessionTestAccess::elementCount(*m_session));
        tuple->close();
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    void testElementCloseWhoseSetFailsClosesTheSession()
    {
        // The function returned holds a bare pointer to the element and no reference to the set.
        // The element must be the last holder, or its close would not set off the flush.
        checkLastHolderClosesTheSession([](BaseSet* set) {
            varnu::IElement* e = set->createElement();
            return std::function<void()>([e] { e->close(); });
        });
    }

    void testTupleCloseWhoseSetFailsClosesTheSession()
    {
        // The smart pointer passed in is a temporary that ends with its statement, which leaves
        // the tuple's domain as the holder of the set.
        checkLastHolderClosesTheSession([](BaseSet* set) {
            duzo4rar::Tuple* tuple = new duzo4rar::Tuple(1, {Common::SmartPtr<BaseSet>(set)});
            return std::function<void()>([tuple] { tuple->close(); });
        });
    }

private:
    // A holder (made by hold, ended by the function it returns) keeps T1
    // after the application closed it; T1 has an insert whose flush the host
    // fails when the set goes with the holder's end. The call-back that
    // receives the failure closes the session, which deletes every element
    // object and tuple still registered: the holder must neither touch
    // itself nor the session once it let the set go.
    void checkLastHolderClosesTheSession(const std::function<std::function<void()>(BaseSet*)>& hold)
    {
        // Kept by the fixture after the host's session forgot it.
        RecordingSetMock* host = mock("T1");
        varnu::ISetData* t1 = m_session->openSet("T1");
        // The holder has to be made while the application still has T1 open; from then on it is
        // what keeps the set alive.
        const std::function<void()> end = hold(registered("T1"));
        TestSupport::addAfterTheLastClose(t1, "beta");
        // The set is still open at the host, so the insert of "beta" is waiting for the holder's
        // end.
        CPPUNIT_ASSERT_EQUAL(0, host->closeCalls);
        // Set only now, so that the opening and the add above go through and the failure falls on
        // the flush.
        host->setDefaultError();
        duzo4rar::MockCallBackSessionClose closer;
        // The call-back needs its own pointer to the session, as m_session is cleared before the
        // end is run. The fixture must not keep a pointer to a session that someone else closes.
        closer.m_SessionToClose = m_session;
        m_session->setCallBack(&closer);
        // Closed by the call-back.
        m_session = nullptr;
        // The whole chain runs inside this call: the holder lets the set go, the set flushes
        // "beta", the host fails it, the call-back closes the session, and the session deletes the
        // holder. Control then returns into the close of an object that no longer exists.
        end();
        // One failure gives one report: closing the session from within the call-back must not
        // bring a second.
        CPPUNIT_ASSERT_EQUAL(size_t(1), closer.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(closer.m_messages[0].code));
        // The set goes with its last holder while the session is being closed as well, yet the
        // host must see a single close.
        CPPUNIT_ASSERT_EQUAL(1, host->closeCalls);
    }
};

// Enters the suite in CppUnit's registry, from which a runner can collect it without naming this
// class.
CPPUNIT_TEST_SUITE_REGISTRATION(ElementTest);

} // namespace SetTest
