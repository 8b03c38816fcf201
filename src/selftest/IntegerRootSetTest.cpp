/*
 * Checks "Integers" through the set interface: what it is, what it makes, how it searches and
 * counts, and that it refuses changes. The set numbers its integers without gaps from element
 * number 2, so the number is the integer plus 1073741822 and the ordinal is the number minus 1.
 * Tests open the set by name and get the object the session keeps, which is why they can go on
 * using it after their own close.
 */
#include "selftest/IntegerRootSetTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/IntElement.h"
#include "sets/IntegerRootSet.h"
#include "sets/IntegerRootSetIterator.h"

namespace duzo4rar {

void IntegerRootSetTest::testConstruction()
{
    IntegerRootSet* set = dynamic_cast<IntegerRootSet*>(m_Session->openSet("Integers"));
    CPPUNIT_ASSERT(set);
    VARNU_ASSERT_EQUAL(varnu::DataType_Set, set->getType());
    set->close();
    // The session's own reference keeps the set.
    CPPUNIT_ASSERT(m_Session->openSet("Integers") == set);
}

void IntegerRootSetTest::testCreateElement()
{
    varnu::ISetData* set = m_Session->openSet("Integers");
    // The set is asked through its general interface, so the cast proves that it makes integer
    // elements and not just some element.
    IntElement* element = dynamic_cast<IntElement*>(set->createElement());
    CPPUNIT_ASSERT(element);
    VARNU_ASSERT_EQUAL(set, element->getSet());
}

void IntegerRootSetTest::testIterator()
{
    varnu::ISetData* set = m_Session->openSet("Integers");
    IntegerRootSetIterator* it = dynamic_cast<IntegerRootSetIterator*>(set->createIterator());
    CPPUNIT_ASSERT(it);
    IntElement* element = dynamic_cast<IntElement*>(it->createElement());
    CPPUNIT_ASSERT(element);
    // The rows run on one iterator in order: the search moves it to 1000, next goes on from there,
    // and reset puts it before the first integer, so the following step gives the smallest again.
    kit::checkIteratorRows<kit::ByInteger>(it, element,
                                           {
                                               kit::IteratorRow::step("first", -1073741820),
                                               kit::IteratorRow::search("search 1000", 1000, 1000),
                                               kit::IteratorRow::step("next", 1001),
                                               kit::IteratorRow::step("next again", 1002),
                                               kit::IteratorRow::reset(),
                                               kit::IteratorRow::step("first again", -1073741820),
                                           });
    // The rows compared integers; this checks the number side of the last position, 2 for
    // -1073741820.
    VARNU_ASSERT_EQUAL(MinIntegerElNr, element->getElementNr());
}

void IntegerRootSetTest::testFind()
{
    varnu::ISetData* set = m_Session->openSet("Integers");
    varnu::IElement* element = set->createElement();
    kit::checkAnswers({
        {"element 12", [&] { element->nocheck_setIntLabel(12); return set->contains(element); }, true},
        {"element 11", [&] { element->nocheck_setIntLabel(11); return set->contains(element); }, true},
        {"one below the smallest",
         [&] {
             // Ordinal 1 gives -1073741820, so the question is about -1073741821. contains answers
             // false for an integer outside the range and throws nothing.
             element->setOrdinal(1);
             return set->contains(element->getIntLabel() - 1);
         },
         false},
    });
    element->close();
    kit::checkAnswers({
        {"contains(2)", [&] { return set->contains(2); }, true},
        {"contains(5)", [&] { return set->contains(5); }, true},
    });
    // A text label is refused with an exception, not answered with false.
    kit::expectThrow<varnu::InvalidUseException>([&] { set->contains("one"); }, "expected a throw...");
}

void IntegerRootSetTest::testErrorOnWrite()
{
    initInt1D(false, "SubInt");
    varnu::ISetData* set = m_Session->openSet("Integers");
    // Failures must be collected from here on: a throw would end the test at the first refused
    // write.
    userIgnoreError();
    Element& element = kit::elementOf(set->createElement());
    element.setElementNr(MinIntegerElNr);
    CPPUNIT_ASSERT(set->contains(&element));
    // From 2 to 2147483641 that is 2147483640 integers, which still fits a signed 32-bit result.
    VARNU_ASSERT_EQUAL(MaxIntegerElNr - MinIntegerElNr + 1, set->getCardinality());
    VARNU_ASSERT_EQUAL(1, set->getDimension());
    CPPUNIT_ASSERT(set->createIterator());
    VARNU_ASSERT_EQUAL("Integers", set->getName());
    VARNU_ASSERT_EQUAL(varnu::DataType_Set, set->getType());
    VARNU_ASSERT_EQUAL(varnu::ValueType_Set, set->getValueType());
    CPPUNIT_ASSERT(set->elementCompatible(&element));
    set->close();
    VARNU_ASSERT_EQUAL(0ul, static_cast<unsigned long>(m_MockCB.m_messages.size()));

    IntegerRootSet* irs = dynamic_cast<IntegerRootSet*>(set);
    CPPUNIT_ASSERT(irs);
    // An element of the set itself with an integer the set holds, so a refusal is not due to a
    // foreign or missing element.
    IntElement local(irs, true);
    local.setIntLabel(-4785);
    kit::checkEachAddsOneMessage(m_MockCB.m_messages,
                                 {
                                     {"empty", [&] { set->empty(); }},
                                     {"add(15)", [&] { set->add(15); }},
                                     {"add(\"new.\")", [&] { set->add("new."); }},
                                     {"add element", [&] { set->add(&local); }},
                                     {"remove element", [&] { set->remove(&local); }},
                                     {"remove(5)", [&] { set->remove(5); }},
                                     {"remove(\"5\")", [&] { set->remove("5"); }},
                                 },
                                 varnu::InternalError, "Integers: The integer root set is readonly.");
    // "Integers" holds every integer still.
    CPPUNIT_ASSERT(set->contains(5) && set->contains(-4785));
}

void IntegerRootSetTest::testUsedFunctions()
{
    initInt1D(false, "SubInt");
    varnu::ISetData* set = m_Session->openSet("Integers");
    Element& element = kit::elementOf(set->createElement());
    element.setOrdinal(1);
    VARNU_ASSERT_EQUAL(MinIntegerElNr, element.getElementNr());
    element.setElementNr(10);
    VARNU_ASSERT_EQUAL(9, element.getOrdinal());
    // -2 differs from the expected 9, so the test sees whether the overload wrote its argument.
    int ordinal = -2;
    element.getOrdinal(ordinal);
    VARNU_ASSERT_EQUAL(9, ordinal);
}

} // namespace duzo4rar
