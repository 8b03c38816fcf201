#ifndef DUZO4RAR_LABELROOTSETITERATORTEST_H
#define DUZO4RAR_LABELROOTSETITERATORTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class LabelRootSetIterator;

// The self-test fixture of LabelRootSetIterator over a label table with
// many holes: next through the labelled numbers only (0 included), the
// searches, a read-only root set, a search whose cardinality request fails,
// and the end.
//
// The base fixture's set-up, tear-down and (throwing) error mode; the gate
// stays open. Life and threads as UnitBaseTest.
class LabelRootSetIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(LabelRootSetIteratorTest);
    VARNU_SELFTEST(testElement);
    VARNU_SELFTEST(testNext);
    VARNU_SELFTEST(testSearch);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testSearchErrorInCard);
    VARNU_SELFTEST(testAfterLast);
    CPPUNIT_TEST_SUITE_END();

public:
    // The element space "S0" of the fixture's table (0, 1, 3, 7, 8, 16, 19
    // and 20 labelled, 21 numbers), its root set mock, "S0" opened into
    // openedSet; its iterator.
    LabelRootSetIterator* createIterator();

    void testElement();
    void testNext();
    // A search skips the holes; beyond the table it answers false.
    void testSearch();
    void testReadOnly();
    // Under the closing call-back, a search whose cardinality request fails
    // answers false with exactly one message.
    void testSearchErrorInCard();
    void testAfterLast();

    // The root set the last create method opened; left to the session.
    varnu::ISetData* openedSet = nullptr;

private:
    LabelRootSetIterator* createIterator(bool readOnly);
};

} // namespace duzo4rar

#endif
