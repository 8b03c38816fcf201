/*
 * Steps and searches the iterator of "Integers" by element number, where the smallest integer
 * -1073741820 has number 2 and each later integer the next number. The tests list the expected
 * positions as rows, and the kit checks the iterator against them in that order. createIterator
 * gives each test a new iterator that stands before the first position.
 */
#include "selftest/IntegerRootSetIteratorTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/ElNr.h"
#include "sets/IntegerRootSetIterator.h"

namespace duzo4rar {

namespace {

typedef kit::IteratorRow Row;

} // namespace

IntegerRootSetIterator* IntegerRootSetIteratorTest::createIterator()
{
    return kit::openIterator<IntegerRootSetIterator>(*m_Session, "Integers", openedSet);
}

void IntegerRootSetIteratorTest::testTuple()
{
    IntegerRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    kit::checkIteratorRows<kit::ByNumber>(sit, element, {Row::step("first", MinIntegerElNr)});
    VARNU_ASSERT_EQUAL(-1073741820, sit->element()->getIntLabel());
    sit->close();
    element->close();
}

void IntegerRootSetIteratorTest::testNext()
{
    // The first next on a new iterator gives number 2, so the eight rows cover 2 to 9, the
    // integers -1073741820 to -1073741813.
    std::vector<Row> rows;
    for (ElNr number = 2; number <= 9; ++number)
        rows.push_back(Row::step("next", number));
    kit::checkIteratorRowsAndClose<kit::ByNumber>(createIterator(), rows);
}

void IntegerRootSetIteratorTest::testSearch()
{
    IntegerRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    kit::checkIteratorRows<kit::ByNumber>(sit, element,
                                          {
                                              Row::search("number 3", 3, 3),
                                              Row::search("number 5555", 5555, 5555),
                                              Row::step("next", 5556),
                                              Row::notFound("one past the last", MaxIntegerElNr + 1),
                                          });
    // The failed search left no position to read, so getElement throws; the search for -5 that
    // follows gives the iterator a position again.
    kit::expectThrow<varnu::RuntimeException>([&] { sit->getElement(element); }, "expected throw");
    kit::checkIteratorRows<kit::ByNumber>(sit, element, {Row::searchInteger("integer -5", -5, integerElNr(-5))});
    VARNU_ASSERT_EQUAL(-5, element->getIntLabel());
    kit::expectThrow<varnu::InvalidUseException>([&] { sit->lowerBoundLabel("label"); }, "expected throw");
    sit->next();
    element->close();
    sit->close();
}

void IntegerRootSetIteratorTest::testAfterLast()
{
    IntegerRootSetIterator* sit = createIterator();
    // Starts close to the end, since a walk from the first integer would take over two billion
    // steps.
    sit->lowerBoundLabel(1073741808);
    // 1073741809 to the last integer 1073741819.
    kit::checkAfterLast(sit, 11, [](varnu::IElement* element) { element->nocheck_setIntLabel(0); });
}

} // namespace duzo4rar
