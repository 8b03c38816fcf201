#include "selftest/IntegerRootSetIteratorTest.h"

#include "selftest/SetChecks.h"
#include "session/Session.h"
#include "sets/ElNr.h"
#include "sets/IntegerRootSetIterator.h"

namespace duzo4rar {

namespace {

typedef IteratorRow Row;

} // namespace

IntegerRootSetIterator* IntegerRootSetIteratorTest::createIterator()
{
    return openIterator<IntegerRootSetIterator>(*m_Session, "Integers", openedSet);
}

void IntegerRootSetIteratorTest::testTuple()
{
    IntegerRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    checkIteratorRows<ByNumber>(sit, element, {Row::step("first", MinIntegerElNr)});
    VARNU_ASSERT_EQUAL(-1073741820, sit->element()->getIntLabel());
    sit->close();
    element->close();
}

void IntegerRootSetIteratorTest::testNext()
{
    std::vector<Row> rows;
    for (ElNr number = 2; number <= 9; ++number)
        rows.push_back(Row::step("next", number));
    checkIteratorRowsAndClose<ByNumber>(createIterator(), rows);
}

void IntegerRootSetIteratorTest::testSearch()
{
    IntegerRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    checkIteratorRows<ByNumber>(sit, element,
                                {
                                    Row::search("number 3", 3, 3),
                                    Row::search("number 5555", 5555, 5555),
                                    Row::step("next", 5556),
                                    Row::notFound("one past the last", MaxIntegerElNr + 1),
                                });
    expectThrow<varnu::RuntimeException>("expected throw", [&] { sit->getElement(element); });
    checkIteratorRows<ByNumber>(sit, element, {Row::searchInteger("integer -5", -5, integerElNr(-5))});
    VARNU_ASSERT_EQUAL(-5, element->getIntLabel());
    expectThrow<varnu::InvalidUseException>("expected throw", [&] { sit->lowerBoundLabel("label"); });
    sit->next();
    element->close();
    sit->close();
}

void IntegerRootSetIteratorTest::testAfterLast()
{
    IntegerRootSetIterator* sit = createIterator();
    sit->lowerBoundLabel(1073741808);
    // 1073741809 to the last integer 1073741819.
    checkAfterLast(sit, 11, [](varnu::IElement* element) { element->nocheck_setIntLabel(0); });
}

} // namespace duzo4rar
