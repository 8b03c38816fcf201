/*
 * Drives a label root set's iterator over a 21-number table in which eight numbers carry a text.
 * createIterator builds the element space, the root set on top of it and the iterator, and leaves
 * the opened set in openedSet, so it has to run before a test uses openedSet or asks the session
 * for the "S0" mock. The tests then compare the iterator's positions with rows of expected
 * numbers, through shared checkers or step by step. The error test ends with a closed session and
 * from then on looks at the call-back's messages alone.
 */
#include "selftest/LabelRootSetIteratorTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/LabelRootSetIterator.h"
#include "testhost/MockBaseData.h"

namespace duzo4rar {

namespace {

typedef kit::IteratorRow Row;

// Indexed by element number; every empty text is a hole.
const char* const kLabels[] = {"zero", "one", "",  "three", "", "", "", "seven", "eight", "", "",
                               "",     "",    "",  "",      "", "sixteen", "", "", "nineteen", "twenty"};
const int kLabelCount = static_cast<int>(sizeof kLabels / sizeof kLabels[0]);
// The index is the element number, so an entry added or dropped in the middle shifts the numbers
// the tests expect, such as 16 and 19.
static_assert(sizeof kLabels / sizeof kLabels[0] == 21, "21 numbers");

} // namespace

LabelRootSetIterator* LabelRootSetIteratorTest::createIterator()
{
    return createIterator(false);
}

LabelRootSetIterator* LabelRootSetIteratorTest::createIterator(bool readOnly)
{
    createElementSpace("S0", kLabels, kLabelCount);
    initThreadedRootSet("S0", readOnly);
    return kit::openIterator<LabelRootSetIterator>(*m_Session, "S0", openedSet);
}

void LabelRootSetIteratorTest::testElement()
{
    kit::checkIteratorRowsAndClose<kit::ByNumber>(createIterator(),
                                                  {Row::step("zero, at number 0", 0, "zero"), Row::step("one", 1, "one")});
}

void LabelRootSetIteratorTest::testNext()
{
    std::vector<Row> rows;
    // These are the labelled entries of kLabels. Each step has to jump the holes between them, for
    // instance from 8 straight to 16, and the end row must follow 20 directly.
    for (int number : {0, 1, 3, 7, 8, 16, 19, 20})
        rows.push_back(Row::step(kLabels[number], number, kLabels[number]));
    rows.push_back(Row::end("after the last"));
    kit::checkIteratorRowsAndClose<kit::ByNumber>(createIterator(), rows);
}

void LabelRootSetIteratorTest::testSearch()
{
    LabelRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    // The rows share one iterator, so each starts where the row before left it. Searching for 9
    // lands on 16, the next labelled number, and the step after it gives 19 because 17 and 18 are
    // holes. The search for 3 then has to go backwards.
    kit::checkIteratorRows<kit::ByNumber>(sit, element,
                                          {
                                              Row::search("over the holes 9 to 15", 9, 16),
                                              Row::step("next", 19),
                                              Row::search("an element itself", 3, 3),
                                              Row::search("the last but one", 19, 19),
                                              Row::notFound("beyond the table", 25),
                                              Row::searchLabel("one", 1),
                                          });
    // The set holds text labels, so an integer label is a misuse and throws, unlike the number 25,
    // which is merely not found.
    kit::expectThrow<varnu::InvalidUseException>([&] { sit->lowerBoundLabel(1234); }, "expected throw");
    // The result is not compared; the iterator just has to accept a step after the refused search
    // without throwing.
    sit->next();
    element->close();
    sit->close();
}

void LabelRootSetIteratorTest::testReadOnly()
{
    kit::checkReadOnlyIterator(createIterator(true), 0);
}

void LabelRootSetIteratorTest::testSearchErrorInCard()
{
    LabelRootSetIterator* sit = createIterator();
    varnu::IElement* element = sit->createElement();
    openedSet->add("twentytwo");
    userCloseSessionOnError();
    // Realises the label, sends the insert, and the change query drops the
    // root set's cached cardinality.
    m_Session->updateData(-1);
    // No message may have arrived yet, otherwise the single one counted at the end could stem from
    // the update and not from the search.
    CPPUNIT_ASSERT(m_MockCallBackSessionClose.m_messages.empty());
    MockBaseData* mock = m_MockSession->getMockData("S0");
    CPPUNIT_ASSERT(mock);
    // Set after updateData, so that the insert still goes through and the error meets the requests
    // of the search.
    mock->setDefaultError();
    kit::elementOf(element).setElementNr(9);
    const bool ret = sit->lowerBound(element);
    // The session is closed now: nothing of it may be touched.
    CPPUNIT_ASSERT(!ret);
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(m_MockCallBackSessionClose.m_messages.size()));
    VARNU_ASSERT_EQUAL(static_cast<varnu::VarnuMessageCode>(666), m_MockCallBackSessionClose.m_messages[0].code);
}

void LabelRootSetIteratorTest::testAfterLast()
{
    // "one" is a label of the table, at number 1, so the element is given a label that exists in
    // the set.
    kit::checkAfterLast(createIterator(), 8, [](varnu::IElement* element) { element->nocheck_setLabel("one"); });
}

} // namespace duzo4rar
