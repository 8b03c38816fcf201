/*
 * Steps, resets and searches subset iterators over label and integer sets and compares where each
 * move lands with a table of expected rows. The create methods build the set on the mock host,
 * open it into openedSet and return its iterator; the rows then run in order on that one iterator.
 * Sets with other contents or flags are built in the test itself, before the iterator is opened.
 */
#include "selftest/SubSetIteratorTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSubSetIterator.h"
#include "testhost/MockData.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.SubSetIteratorTest"));

typedef kit::IteratorRow Row;

} // namespace

LabelSubSetIterator* SubSetIteratorTest::createIterator()
{
    initSparse1D(false, false);
    return kit::openIterator<LabelSubSetIterator>(*m_Session, "T0", openedSet);
}

IntegerSubSetIterator* SubSetIteratorTest::createIntegerIterator()
{
    initInt1D(true, "SubInt");
    return kit::openIterator<IntegerSubSetIterator>(*m_Session, "SubInt", openedSet);
}

void SubSetIteratorTest::testElement()
{
    kit::checkIteratorRowsAndClose<kit::ByNumber>(createIterator(), {Row::step("first", 3, "three")});
}

void SubSetIteratorTest::testNext()
{
    LabelSubSetIterator* sit = createIterator();
    // The cardinality is pinned to 10 on its own, so the step count cannot agree with it by both
    // being wrong.
    const int cardinality = openedSet->getCardinality();
    VARNU_ASSERT_EQUAL(10, cardinality);
    VARNU_ASSERT_EQUAL(cardinality, kit::countSteps(sit, cardinality));
    // The iterator has used up its elements here, so the reset row must come first; the next step
    // then gives 3 again.
    kit::checkIteratorRows<kit::ByNumber>(sit, sit->createElement(),
                                          {Row::reset(), Row::step("first", 3), Row::step("second", 4)});
}

void SubSetIteratorTest::testSearch()
{
    LabelSubSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    // A search lands on the first number not below the one asked for: 9 is absent, so it gives 10,
    // and the step after it 12. The search for 6 goes back, and "four" is found although the
    // search before it failed.
    kit::checkIteratorRows<kit::ByNumber>(sit, element,
                                          {
                                              Row::search("between 8 and 10", 9, 10),
                                              Row::step("next", 12),
                                              Row::search("an element itself", 6, 6),
                                              Row::notFound("after the last", 25),
                                              Row::searchLabel("four", 4),
                                          });
    sit->next();
    element->close();
    sit->close();
}

void SubSetIteratorTest::testIteratorAfterInsertInSet()
{
    initElementSpace1D(10);
    initRootSets1D(false);
    Coordinate<1> numbers[] = {{{3}}, {{4}}, {{6}}, {{7}}, {{8}}, {{10}}, {{12}}, {{17}}, {{18}}, {{20}}};
    MockData<1>* t0 = new MockData<1>(m_MockSession.get(), "T0", 10, numbers, "S0", false, RemoteLabelSubSet);
    m_MockSession->addData(t0, &m_RunState);
    // Opened before the host's change; the second open below must return this same object and
    // still show the new element.
    varnu::ISetData* set = m_Session->openSet("T0");
    CPPUNIT_ASSERT(set);
    m_MockSession->setChanged("T0");
    // The host inserts 5, at its sorted place.
    const Coordinate<1> five = {{5}};
    // lower_bound needs sorted coordinates; 5 goes between 4 and 6 and so becomes the third step.
    t0->coordinates.insert(std::lower_bound(t0->coordinates.begin(), t0->coordinates.end(), five), five);

    LabelSubSetIterator* sit = kit::openIterator<LabelSubSetIterator>(*m_Session, "T0", openedSet);
    VARNU_ASSERT_EQUAL(set, openedSet);
    kit::checkIteratorRows<kit::ByNumber>(sit, sit->createElement(),
                                          {Row::step("first", 3), Row::step("second", 4), Row::step("the host's insert", 5)});
}

void SubSetIteratorTest::testReadOnly()
{
    initSparse1D(true, true);
    kit::checkReadOnlyIterator(kit::openIterator<LabelSubSetIterator>(*m_Session, "T0", openedSet), 3);
}

void SubSetIteratorTest::testAfterLast()
{
    // "one" is in the root set but not in T0; setLabel would refuse it, so the unchecked setter is
    // used.
    kit::checkAfterLast(createIterator(), 10, [](varnu::IElement* element) { element->nocheck_setLabel("one"); });
}

void SubSetIteratorTest::testIntegerSearch()
{
    IntegerSubSetIterator* sit = createIntegerIterator();
    varnu::IElement* element = sit->createElement();
    kit::checkIteratorRows<kit::ByInteger>(sit, element,
                                           {
                                               Row::search("between 8 and 10", 9, 10),
                                               Row::step("next", 12),
                                               Row::search("an element itself", 6, 6),
                                               Row::notFound("after the last", 25),
                                               Row::searchInteger("integer 4", 4, 4),
                                           });
    // The iterator's element, copied.
    element->setEmpty();
    // The element was emptied first, so the 4 comes from the copy and not from the last search
    // row, which left the iterator on 4.
    element->copy(sit->element());
    VARNU_ASSERT_EQUAL(4, element->getIntLabel());
    element->close();
    sit->close();
}

} // namespace duzo4rar
